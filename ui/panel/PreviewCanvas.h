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
//
// A picture too large to be held whole is shown reduced (by a power of two,
// engine/ReducingRowSink.h), one reduced pixel per screen pixel and
// scrollable like any other, with a caption over the view that says so.
#pragma once

#include <cstdint>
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
    /// Opens a file the user asked to see, loaded on a background thread:
    /// meanwhile the canvas says Loading "<name>"... under a busy pointer; a
    /// picture that cannot be shown leaves a line saying why in its place. A
    /// newer request replaces one still loading. A picture over the output
    /// limit, or too large for the memory available, is shown reduced
    /// (ui/panel/PictureLoad.h).
    void OpenFile(const wxString& path);
    /// Whether a file asked for with OpenFile is still loading.
    bool IsLoading() const { return loadingNow != nullptr; }
    /// The text shown in place of a picture (while loading, or why the last
    /// file could not be shown); empty otherwise.
    const wxString& Notice() const { return notice; }

    /// Shows `img`, sharing its pixels, as the canvas's own picture. The
    /// image must belong to the GUI thread. Null keeps the picture and only
    /// forces a rebuild. `shrink` over 1: `img` is the picture called `name`
    /// reduced by that factor, and the caption says so.
    virtual void SetImage(wxImage* img, std::uint32_t shrink = 1,
                          const wxString& name = wxString());
    /// Takes a picture that other threads are about to write. Its pixels are
    /// read only under the picture's guard, and it is shown only from the
    /// first FrameFilled on: until then the canvas keeps what it shows.
    /// `shrink` and `name` as for SetImage.
    void SetSharedImage(std::shared_ptr<SharedPicture> picture, std::uint32_t shrink = 1,
                        const wxString& name = wxString());
    /// A writer has filled the whole shared picture (again): it is shown, or
    /// looked at again.
    void FrameFilled();
    /// The shared picture's file ended without it being kept: the canvas's
    /// own picture is shown again. Also happens by itself when the owner
    /// lets go of the pixels.
    void DropSharedImage();
    /// Whether a shared picture is what the canvas shows.
    bool ShowsSharedImage() const { return shared != nullptr; }
    /// The caption over the picture shown: that it is shown reduced, and by
    /// how much; empty for a picture at its own size.
    const wxString& Caption() const { return caption; }
    /// What the picture shown is reduced by: 1 at its own size.
    std::uint32_t Shrink() const { return (shared ? sharedReduction : ownReduction).shrink; }
    /// The file the canvas's own picture was named after in its caption is
    /// called `to` now.
    void RenamePicture(const wxString& from, const wxString& to);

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
    void ShowOwnPicture(const wxImage& picture, std::uint32_t shrink = 1,
                        const wxString& name = wxString());
    /// The caption of what is shown now.
    void UpdateCaption();
    void Loaded(Load* load);
    int PictureWidth() const;
    int PictureHeight() const;
    wxImage CopyPixels(const ViewRect& region, bool whole, bool& detached);

    wxImage image;
    std::shared_ptr<SharedPicture> shared;  // shown
    std::shared_ptr<SharedPicture> pending; // not yet filled
    /// What a picture is reduced by, and the name its caption gives it.
    struct Reduction {
        std::uint32_t shrink = 1;
        wxString name;
    };
    Reduction ownReduction;     // of `image`
    Reduction sharedReduction;  // of `shared`
    Reduction pendingReduction; // of `pending`
    bool stale = false;
    wxTimer retry; // when a writer held the shared picture at the last paint
    std::vector<std::unique_ptr<Load>> loads; // each joined once its result is in
    Load* loadingNow = nullptr;               // the one whose result is wanted

    wxDECLARE_EVENT_TABLE();
};

} // namespace quillon
