#include "ui/panel/PreviewCanvas.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

#include <wx/cursor.h>
#include <wx/dcclient.h>
#include <wx/filename.h>

#include "batch/StraightAlpha.h"
#include "batch/input/InputCheck.h"
#include "engine/SharedPicture.h"
#include "ui/panel/Checkerboard.h"
#include "ui/panel/PictureLoad.h"

namespace quillon {

// A file being loaded for OpenFile. The thread fills `picture` and `why`,
// then hands the Load back to the GUI thread, which alone reads them after
// that and joins the thread.
struct PreviewCanvas::Load {
    std::thread thread;
    std::atomic<bool> stop{false};
    wxString name;
    wxImage picture;
    std::uint32_t shrink = 1;
    wxString why;
};

// clang-format off
wxBEGIN_EVENT_TABLE(PreviewCanvas, ImageCanvas)
    EVT_SIZE(PreviewCanvas::OnSize)
wxEND_EVENT_TABLE()
    // clang-format on

    PreviewCanvas::PreviewCanvas(wxWindow* parent, wxWindowID id)
    : ImageCanvas(parent, id), retry(this)
{
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Recalculate(); });
}

PreviewCanvas::~PreviewCanvas()
{
    // A result handed back meanwhile is dropped with the canvas's events.
    for (const auto& load : loads)
        load->stop = true;
    for (const auto& load : loads)
        load->thread.join();
}

void PreviewCanvas::ShowOwnPicture(const wxImage& picture, std::uint32_t shrink,
                                   const wxString& name)
{
    image = picture;
    ownReduction = {shrink, name};
    shared.reset();
    pending.reset();
    notice.clear();
    UpdateCaption();
    virtualWidth = PictureWidth();
    virtualHeight = PictureHeight();
    SetVirtualSize(virtualWidth, virtualHeight);
    SetScrollRate(20, 20);
    Scroll(0, 0);
    Recalculate();
}

bool PreviewCanvas::LoadFile(const wxString& path)
{
    // Quiet and never blocking: a missing logo simply leaves the picture as
    // it was.
    wxImage loaded;
    if (!LoadInputImage(path, loaded))
        return false;
    KeepStoredColour(loaded, path);
    ShowOwnPicture(loaded);
    return true;
}

void PreviewCanvas::AbandonLoad()
{
    if (loadingNow == nullptr)
        return;
    loadingNow->stop = true; // its thread ends soon and is joined then
    loadingNow = nullptr;
    SetCursor(wxNullCursor);
}

void PreviewCanvas::OpenFile(const wxString& path)
{
    AbandonLoad();
    // The picture shown goes first: a large one would otherwise stay in
    // memory beside the one being loaded.
    ShowOwnPicture(wxImage());
    auto load = std::make_unique<Load>();
    load->name = wxFileName(path).GetFullName();
    Load* handed = load.get();
    try {
        load->thread = std::thread([this, handed, path] {
            LoadPictureToShow(path, handed->stop, handed->picture, handed->shrink, handed->why);
            CallAfter([this, handed] { Loaded(handed); });
        });
    } catch (const std::system_error&) {
        notice = wxString::Format(_("Cannot show \"%s\":\n%s"), load->name,
                                  _("The system refused to start a thread for loading it."));
        Recalculate();
        return;
    }
    loads.push_back(std::move(load));
    loadingNow = handed;
    notice = wxString::Format(_("Loading \"%s\"..."), handed->name);
    SetCursor(wxCursor(wxCURSOR_WAIT));
    Recalculate();
}

void PreviewCanvas::Loaded(Load* load)
{
    const auto found = std::find_if(loads.begin(), loads.end(),
                                    [load](const auto& owned) { return owned.get() == load; });
    if (found == loads.end())
        return;
    std::unique_ptr<Load> done = std::move(*found);
    loads.erase(found);
    done->thread.join(); // it has only to return
    if (done.get() != loadingNow)
        return; // a newer request replaced it
    loadingNow = nullptr;
    SetCursor(wxNullCursor);
    if (done->picture.IsOk()) {
        ShowOwnPicture(done->picture, done->shrink, done->name);
    } else {
        notice = wxString::Format(_("Cannot show \"%s\":\n%s"), done->name, done->why);
        Recalculate();
    }
}

void PreviewCanvas::SetImage(wxImage* img, std::uint32_t shrink, const wxString& name)
{
    if (img != nullptr) {
        AbandonLoad(); // this picture is newer than the one asked for
        if (!image.IsSameAs(*img))
            image = *img;
        ownReduction = {shrink, name};
        shared.reset();
        pending.reset();
        notice.clear();
        virtualWidth = PictureWidth();
        virtualHeight = PictureHeight();
        UpdateCaption();
    }
    Recalculate();
}

void PreviewCanvas::SetSharedImage(std::shared_ptr<SharedPicture> picture, std::uint32_t shrink,
                                   const wxString& name)
{
    pending = std::move(picture);
    pendingReduction = {shrink, name};
}

void PreviewCanvas::FrameFilled()
{
    if (pending) {
        AbandonLoad(); // this picture is newer than the one asked for
        shared = std::move(pending);
        sharedReduction = pendingReduction;
        pending.reset();
        virtualWidth = shared->Width();
        virtualHeight = shared->Height();
        UpdateCaption();
    }
    Recalculate();
}

void PreviewCanvas::DropSharedImage()
{
    pending.reset();
    if (!shared)
        return;
    shared.reset();
    virtualWidth = PictureWidth();
    virtualHeight = PictureHeight();
    UpdateCaption();
    Recalculate();
}

void PreviewCanvas::RenamePicture(const wxString& from, const wxString& to)
{
    if (from == to || ownReduction.name != from)
        return;
    ownReduction.name = to;
    UpdateCaption();
    Refresh(false); // only the caption changes
}

void PreviewCanvas::UpdateCaption()
{
    const Reduction& shown = shared ? sharedReduction : ownReduction;
    if (shown.shrink <= 1) {
        caption.clear();
        return;
    }
    // The name is the file's; the factor is what its width and height are
    // divided by to fit in memory.
    caption = shown.name.empty()
                  ? wxString::Format(_("Shown at 1/%u of its width and height"), shown.shrink)
                  : wxString::Format(_("\"%s\" shown at 1/%u of its width and height"), shown.name,
                                     shown.shrink);
}

void PreviewCanvas::Recalculate()
{
    stale = true;
    Refresh(true);
}

int PreviewCanvas::PictureWidth() const
{
    return shared ? shared->Width() : image.IsOk() ? image.GetWidth() : 0;
}

int PreviewCanvas::PictureHeight() const
{
    return shared ? shared->Height() : image.IsOk() ? image.GetHeight() : 0;
}

wxImage PreviewCanvas::CopyPixels(const ViewRect& region, bool whole, bool& detached)
{
    detached = false;
    if (!shared) {
        if (whole)
            return image.Scale(region.width, region.height);
        return image.GetSubImage(wxRect(region.x, region.y, region.width, region.height));
    }
    // Copy only under the guard, then scale outside it. In the whole-picture
    // case the picture is at most about twice the window, so the copy is small.
    const ViewRect from = whole ? ViewRect{0, 0, shared->Width(), shared->Height()} : region;
    wxImage part(from.width, from.height, false);
    if (shared->HasAlpha())
        part.InitAlpha();
    unsigned char* to = part.GetData();
    const SharedPicture::Read read = shared->TryReadPixels(
        [&](const unsigned char* rgb, const unsigned char* alpha, int width, int) {
            const size_t rowBytes = size_t(from.width) * 3;
            for (int row = 0; row < from.height; ++row) {
                const size_t at = size_t(from.y + row) * size_t(width) + size_t(from.x);
                std::memcpy(to + row * rowBytes, rgb + at * 3, rowBytes);
                if (alpha != nullptr)
                    std::memcpy(part.GetAlpha() + row * size_t(from.width), alpha + at,
                                size_t(from.width));
            }
        });
    if (read == SharedPicture::Read::busy)
        retry.StartOnce(40); // a writer is at work: look again shortly
    detached = read == SharedPicture::Read::detached;
    if (read != SharedPicture::Read::done)
        return wxImage();
    return whole ? part.Scale(region.width, region.height) : part;
}

void PreviewCanvas::RebuildView()
{
    for (;;) {
        virtualWidth = PictureWidth();
        virtualHeight = PictureHeight();
        if (virtualWidth == 0 || virtualHeight == 0) {
            delete bitmap;
            bitmap = new wxBitmap;
            return;
        }
        const ViewRect region = CachedRegion(VisibleRect(), virtualWidth, virtualHeight);
        if (region.width <= 0 || region.height <= 0) {
            delete bitmap;
            bitmap = new wxBitmap;
            viewX = region.x;
            viewY = region.y;
            return;
        }
        bool detached = false;
        const wxImage pixels =
            CopyPixels(region, SqueezesWholePicture(region, virtualWidth, virtualHeight), detached);
        if (detached) {
            // The owner let go of the pixels: show the canvas's own picture.
            shared.reset();
            UpdateCaption();
            continue;
        }
        if (!pixels.IsOk())
            return; // busy: keep what is shown
        viewX = region.x;
        viewY = region.y;
        delete bitmap;
        bitmap = new wxBitmap(OverCheckerboard(pixels, region.x, region.y));
        return;
    }
}

void PreviewCanvas::OnPaint(wxPaintEvent& event)
{
    const ViewRect visible = ClipToPicture(VisibleRect(), virtualWidth, virtualHeight);
    if (stale || !InsideCached(visible, CachedRect())) {
        RebuildView();
        stale = retry.IsRunning(); // still owed a rebuild when a writer was busy
    }
    ImageCanvas::OnPaint(event);
}

void PreviewCanvas::OnSize(wxSizeEvent& event)
{
    Recalculate();
    event.Skip();
}

} // namespace quillon
