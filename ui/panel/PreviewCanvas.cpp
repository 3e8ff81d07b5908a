#include "ui/panel/PreviewCanvas.h"

#include <algorithm>
#include <cstring>

#include <wx/dcclient.h>

#include "batch/input/InputCheck.h"
#include "engine/SharedPicture.h"

namespace quillon {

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

bool PreviewCanvas::LoadFile(const wxString& path)
{
    // Quiet and never blocking: a missing logo or a file that vanished from
    // the list simply leaves the picture as it was.
    wxImage loaded;
    if (!LoadInputImage(path, loaded))
        return false;
    image = loaded;
    shared.reset();
    virtualWidth = image.GetWidth();
    virtualHeight = image.GetHeight();
    SetVirtualSize(virtualWidth, virtualHeight);
    SetScrollRate(20, 20);
    Scroll(0, 0);
    Recalculate();
    return true;
}

void PreviewCanvas::SetImage(wxImage* img)
{
    if (img != nullptr) {
        if (!image.IsSameAs(*img))
            image = *img;
        shared.reset();
        virtualWidth = image.GetWidth();
        virtualHeight = image.GetHeight();
    }
    Recalculate();
}

void PreviewCanvas::SetSharedImage(std::shared_ptr<SharedPicture> picture)
{
    if (picture == nullptr)
        return;
    shared = std::move(picture);
    image = wxImage();
    virtualWidth = shared->Width();
    virtualHeight = shared->Height();
    Recalculate();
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

wxImage PreviewCanvas::CopyPixels(const ViewRect& region, bool whole)
{
    if (!shared) {
        if (whole)
            return image.Scale(region.width, region.height);
        return image.GetSubImage(wxRect(region.x, region.y, region.width, region.height));
    }
    // Copy only under the guard, then scale outside it. In the whole-picture
    // case the picture is at most about twice the window, so the copy is small.
    const ViewRect from = whole ? ViewRect{0, 0, shared->Width(), shared->Height()} : region;
    wxImage part(from.width, from.height, false);
    unsigned char* to = part.GetData();
    const SharedPicture::Read read =
        shared->TryReadPixels([&](const unsigned char* rgb, int width, int) {
            const size_t rowBytes = size_t(from.width) * 3;
            for (int row = 0; row < from.height; ++row)
                std::memcpy(to + row * rowBytes,
                            rgb + (size_t(from.y + row) * size_t(width) + size_t(from.x)) * 3,
                            rowBytes);
        });
    if (read == SharedPicture::Read::busy)
        retry.StartOnce(40); // a writer is at work: look again shortly
    if (read != SharedPicture::Read::done)
        return wxImage();
    return whole ? part.Scale(region.width, region.height) : part;
}

void PreviewCanvas::RebuildView()
{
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
    const wxImage pixels =
        CopyPixels(region, SqueezesWholePicture(region, virtualWidth, virtualHeight));
    if (!pixels.IsOk())
        return; // busy or let go of: keep what is shown
    viewX = region.x;
    viewY = region.y;
    delete bitmap;
    bitmap = new wxBitmap(pixels);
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
