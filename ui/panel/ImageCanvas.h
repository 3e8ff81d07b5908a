// The painting part of the main panel's picture area; PreviewCanvas builds
// on it. Every operation runs on the GUI thread.
#pragma once

#include <wx/bitmap.h>
#include <wx/scrolwin.h>

#include "ui/panel/ViewRegion.h"

namespace quillon {

/// Paints the cached bitmap at its place in the picture and white around it,
/// or, when there is no picture, a notice in its place; over a picture, a
/// caption in the top left corner of the view, if it has one.
class ImageCanvas : public wxScrolledWindow {
public:
    ImageCanvas(wxWindow* parent, wxWindowID id);
    ~ImageCanvas() override;

    /// The visible part in picture coordinates.
    ViewRect VisibleRect() const;
    /// Where the cached bitmap lies in the picture, and its size.
    ViewRect CachedRect() const;
    const wxBitmap& CachedBitmap() const { return *bitmap; }

    virtual void OnPaint(wxPaintEvent& event);
    void Update() override {}
    /// Scrolls the picture; the caption stays where it is.
    void ScrollWindow(int dx, int dy, const wxRect* rect = nullptr) override;
    /// Where the caption was last painted, in client coordinates; empty
    /// when none was.
    const wxRect& CaptionRect() const { return captionRect; }

protected:
    wxBitmap* bitmap;
    int viewX = 0;
    int viewY = 0;
    int virtualWidth = 0;
    int virtualHeight = 0;
    /// Lines shown at the top left while there is no picture; the first
    /// (a file name) is shortened in the middle to fit.
    wxString notice;
    /// One line over the picture, shortened in the middle to fit.
    wxString caption;

private:
    void OnEraseBackground(wxEraseEvent&) {}
    void PaintCaption(wxDC& dc);

    wxRect captionRect;

    wxDECLARE_EVENT_TABLE();
};

} // namespace quillon
