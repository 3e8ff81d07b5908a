// The preview: the scrollable picture area of the main panel.
//
// Pictures are shown one image pixel per screen pixel and may be far larger
// than the window, so only a region around the visible area, twice its width
// and height, is turned into a screen bitmap; it is rebuilt when the view
// leaves it or the picture changes. Every operation runs on the GUI thread.
//
// The canvas keeps a picture of its own (the logo, a file opened by a double
// click, the last finished output). A picture that other threads are still
// writing is shown in its place from its first filled frame on, and until its
// file ends: kept, it becomes the canvas's own; not kept (cancelled, failed),
// the canvas's own picture is shown again. So what the canvas shows between
// files is always backed by pixels it owns, scrollable all over.
#pragma once

#include <memory>
#include <vector>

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
    ~PreviewCanvas() override;

    /// Shows the picture in a file (format taken from its contents) from its
    /// top-left corner, loaded at once and quietly, as the logo is. False,
    /// with nothing changed, when it cannot be read.
    bool LoadFile(const wxString& path);
    /// Opens a file the user asked to see, up to the output limit, loaded on
    /// a background thread: meanwhile the canvas says Loading "<name>"...
    /// under a busy pointer; a picture that cannot be shown leaves a line
    /// saying why in its place. A newer request replaces one still loading.
    void OpenFile(const wxString& path);
    /// Whether a file asked for with OpenFile is still loading.
    bool IsLoading() const { return loadingNow != nullptr; }
    /// The text shown in place of a picture (while loading, or why the last
    /// file could not be shown); empty otherwise.
    const wxString& Notice() const { return notice; }

    /// Shows `img`, sharing its pixels, as the canvas's own picture. The
    /// image must belong to the GUI thread. Null keeps the picture and only
    /// forces a rebuild.
    virtual void SetImage(wxImage* img);
    /// Takes a picture that other threads are about to write. Its pixels are
    /// read only under the picture's guard, and it is shown only from the
    /// first FrameFilled on: until then the canvas keeps what it shows.
    void SetSharedImage(std::shared_ptr<SharedPicture> picture);
    /// A writer has filled the whole shared picture (again): it is shown, or
    /// looked at again.
    void FrameFilled();
    /// The shared picture's file ended without it being kept: the canvas's
    /// own picture is shown again. Also happens by itself when the owner
    /// lets go of the pixels.
    void DropSharedImage();
    /// Whether a shared picture is what the canvas shows.
    bool ShowsSharedImage() const { return shared != nullptr; }

    /// Marks the cached view stale and asks for a full repaint.
    virtual void Recalculate();
    /// Rebuilds the cached bitmap around the visible area.
    virtual void RebuildView();

    void OnPaint(wxPaintEvent& event) override;
    void Update() override { Recalculate(); }

    /// The canvas's own picture.
    const wxImage& Image() const { return image; }
    bool IsStale() const { return stale; }

private:
    struct Load;

    void OnSize(wxSizeEvent& event);
    /// The file being loaded is no longer wanted.
    void AbandonLoad();
    void ShowOwnPicture(const wxImage& picture);
    void Loaded(Load* load);
    int PictureWidth() const;
    int PictureHeight() const;
    wxImage CopyPixels(const ViewRect& region, bool whole, bool& detached);

    wxImage image;
    std::shared_ptr<SharedPicture> shared;  // shown
    std::shared_ptr<SharedPicture> pending; // not yet filled
    bool stale = false;
    wxTimer retry; // when a writer held the shared picture at the last paint
    std::vector<std::unique_ptr<Load>> loads; // each joined once its result is in
    Load* loadingNow = nullptr;               // the one whose result is wanted

    wxDECLARE_EVENT_TABLE();
};

} // namespace quillon
