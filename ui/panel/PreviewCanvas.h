// The preview: the scrollable picture area of the main panel.
//
// Pictures are shown one image pixel per screen pixel and may be far larger
// than the window, so only a region around the visible area, twice its width
// and height, is turned into a screen bitmap; it is rebuilt when the view
// leaves it or the picture changes. Every operation runs on the GUI thread.
#pragma once

#include <memory>

#include <wx/image.h>
#include <wx/timer.h>

#include "ui/panel/ImageCanvas.h"

namespace quillon {

class SharedPicture;

/// Shows a picture from a file, one the GUI thread owns, or one that other
/// threads are still writing.
class PreviewCanvas : public ImageCanvas {
public:
    PreviewCanvas(wxWindow* parent, wxWindowID id);

    /// Shows the picture in a file (format taken from its contents) from its
    /// top-left corner. False, with nothing changed, when it cannot be read.
    bool LoadFile(const wxString& path);
    /// Shows `img`, sharing its pixels. The image must belong to the GUI
    /// thread. Null keeps the picture and only forces a rebuild.
    virtual void SetImage(wxImage* img);
    /// Shows a picture that other threads may still be writing; its pixels
    /// are read only under the picture's guard, and when a writer has it the
    /// view is rebuilt a moment later.
    void SetSharedImage(std::shared_ptr<SharedPicture> picture);
    /// Marks the cached view stale and asks for a full repaint.
    virtual void Recalculate();
    /// Rebuilds the cached bitmap around the visible area.
    virtual void RebuildView();

    void OnPaint(wxPaintEvent& event) override;
    void Update() override { Recalculate(); }

    /// The picture shown, when it belongs to the GUI thread.
    const wxImage& Image() const { return image; }
    bool IsStale() const { return stale; }

private:
    void OnSize(wxSizeEvent& event);
    int PictureWidth() const;
    int PictureHeight() const;
    wxImage CopyPixels(const ViewRect& region, bool whole);

    wxImage image;
    std::shared_ptr<SharedPicture> shared;
    bool stale = false;
    wxTimer retry; // when a writer held the shared picture at the last paint

    wxDECLARE_EVENT_TABLE();
};

} // namespace quillon
