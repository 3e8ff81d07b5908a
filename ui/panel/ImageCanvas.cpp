/*
 * Paints in a fixed order: cached bitmap, white around it, then the notice if there is no picture.
 * The bitmap may cover only part of the picture, so viewX and viewY place it while virtualWidth
 * and virtualHeight give the full extent. VisibleRect and CachedRect report in the same picture
 * coordinates and can be compared directly.
 */
#include "ui/panel/ImageCanvas.h"

#include <algorithm>
#include <vector>

#include <wx/arrstr.h>
#include <wx/control.h>
#include <wx/dcclient.h>

namespace quillon {

namespace {

// `text` broken at spaces into lines no wider than `room`; a word wider than
// that stays whole on its own line.
std::vector<wxString> Wrapped(wxDC& dc, const wxString& text, int room)
{
    std::vector<wxString> lines;
    wxString line;
    // The '\0' turns off wxSplit's escape character, so backslashes in the text survive.
    for (const wxString& word : wxSplit(text, ' ', '\0')) {
        const wxString longer = line.empty() ? word : line + ' ' + word;
        // An empty line takes its first word unmeasured, which is how an overlong word gets a line
        // of its own.
        if (!line.empty() && dc.GetTextExtent(longer).x > room) {
            lines.push_back(line);
            line = word;
        } else {
            line = longer;
        }
    }
    // The last line is still pending here; empty text thus yields one empty line, keeping its
    // height in the notice.
    lines.push_back(line);
    return lines;
}

} // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(ImageCanvas, wxScrolledWindow)
    EVT_PAINT(ImageCanvas::OnPaint)
    EVT_ERASE_BACKGROUND(ImageCanvas::OnEraseBackground)
wxEND_EVENT_TABLE()
    // clang-format on

    ImageCanvas::ImageCanvas(wxWindow* parent, wxWindowID id)
    : wxScrolledWindow(parent, id, wxDefaultPosition, wxDefaultSize,
                       wxHSCROLL | wxVSCROLL | wxSUNKEN_BORDER, wxPanelNameStr),
      bitmap(new wxBitmap)
{
    // The paint covers every pixel; GTK must not clear the window first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // One scroll unit is one pixel, so view positions can be any pixel.
    SetScrollRate(1, 1);
}

ImageCanvas::~ImageCanvas()
{
    delete bitmap;
}

ViewRect ImageCanvas::VisibleRect() const
{
    int unitX = 0, unitY = 0, startX = 0, startY = 0;
    GetScrollPixelsPerUnit(&unitX, &unitY);
    GetViewStart(&startX, &startY);
    const wxSize client = GetClientSize();
    return {startX * unitX, startY * unitY, client.x, client.y};
}

ViewRect ImageCanvas::CachedRect() const
{
    // The bitmap starts out invalid and has no size to ask for; it counts as 0 by 0.
    const bool empty = !bitmap->IsOk();
    return {viewX, viewY, empty ? 0 : bitmap->GetWidth(), empty ? 0 : bitmap->GetHeight()};
}

void ImageCanvas::OnPaint(wxPaintEvent&)
{
    // The scroll range is set before DoPrepareDC shifts the origin by the scroll position; from
    // there on drawing uses picture coordinates.
    SetVirtualSize(virtualWidth, virtualHeight);
    wxPaintDC dc(this);
    DoPrepareDC(dc);
    if (bitmap->IsOk())
        dc.DrawBitmap(*bitmap, viewX, viewY, false);

    // White right of and below the picture, with room to spare at the bottom.
    const wxSize client = GetClientSize();
    const int right = std::max(virtualWidth, client.x);
    const int bottom = std::max(virtualHeight, client.y);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    // A 300x200 picture in a 500x400 client gets a strip 200 wide and 450 high at its right, then
    // one 500 wide and 250 high from y = 200 down.
    dc.DrawRectangle(virtualWidth, 0, right - virtualWidth, bottom + 50);
    dc.DrawRectangle(0, virtualHeight, right, bottom - virtualHeight + 50);

    // With no picture the white covers the whole client area, so the notice has to be drawn after
    // it.
    if (notice.empty() || virtualWidth > 0 || virtualHeight > 0)
        return;
    constexpr int kMargin = 12;
    dc.SetFont(GetFont());
    dc.SetTextForeground(wxColour(60, 60, 60));
    // A client narrower than both margins would give a negative width.
    const int room = std::max(client.x - 2 * kMargin, 0);
    const wxArrayString lines = wxSplit(notice, '\n', '\0');
    int y = kMargin;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<wxString> shown = i == 0 ? std::vector<wxString>{wxControl::Ellipsize(
                                                         lines[i], dc, wxELLIPSIZE_MIDDLE, room)}
                                                   : Wrapped(dc, lines[i], room);
        for (const wxString& part : shown) {
            dc.DrawText(part, kMargin, y);
            y += dc.GetCharHeight() + 2;
        }
    }
}

} // namespace quillon
