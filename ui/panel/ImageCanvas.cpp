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

void ImageCanvas::ScrollWindow(int dx, int dy, const wxRect* rect)
{
    wxScrolledWindow::ScrollWindow(dx, dy, rect);
    // Where the toolkit scrolls by moving the window's pixels, the caption's
    // move too: it is painted again where it belongs, and the picture where
    // its copy went.
    if (!captionRect.IsEmpty()) {
        wxRect moved = captionRect;
        moved.Offset(dx, dy);
        RefreshRect(captionRect, false);
        RefreshRect(moved, false);
    }
}

void ImageCanvas::PaintCaption(wxDC& dc)
{
    captionRect = wxRect();
    if (caption.empty() || virtualWidth <= 0 || virtualHeight <= 0)
        return;
    constexpr int kMargin = 8;
    constexpr int kPadding = 6;
    const wxSize client = GetClientSize();
    const int room = client.x - 2 * (kMargin + kPadding);
    if (room <= 0)
        return;
    dc.SetFont(GetFont());
    const wxString shown = wxControl::Ellipsize(caption, dc, wxELLIPSIZE_MIDDLE, room);
    const wxSize text = dc.GetTextExtent(shown);
    captionRect = wxRect(kMargin, kMargin, text.x + 2 * kPadding, text.y + 2 * kPadding);
    // In the view's corner whatever part of the picture is shown: drawn in
    // picture coordinates at the scrolled position.
    const wxPoint at = CalcUnscrolledPosition(captionRect.GetPosition());
    dc.SetPen(wxPen(wxColour(90, 90, 90)));
    dc.SetBrush(wxBrush(wxColour(255, 255, 225)));
    dc.DrawRoundedRectangle(at.x, at.y, captionRect.width, captionRect.height, 4);
    dc.SetTextForeground(wxColour(30, 30, 30));
    dc.DrawText(shown, at.x + kPadding, at.y + kPadding);
}

void ImageCanvas::OnPaint(wxPaintEvent&)
{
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
    dc.DrawRectangle(virtualWidth, 0, right - virtualWidth, bottom + 50);
    dc.DrawRectangle(0, virtualHeight, right, bottom - virtualHeight + 50);
    PaintCaption(dc);

    if (notice.empty() || virtualWidth > 0 || virtualHeight > 0)
        return;
    constexpr int kMargin = 12;
    dc.SetFont(GetFont());
    dc.SetTextForeground(wxColour(60, 60, 60));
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
