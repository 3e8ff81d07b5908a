// What the per-file job needs of the window it works for: everything the
// engine needs, plus the target print resolution recorded in every output.
#pragma once

#include <cstdint>
#include <memory>

#include <wx/image.h>

#include "engine/EnginePanel.h"
#include "engine/SharedPicture.h"

namespace quillon {

class JobPanel : public EnginePanel {
public:
    /// The target print resolution in dots per inch, read once per file when
    /// its save options are set. Called on the batch thread.
    virtual int TargetDpi() const = 0;

    /// Whether this panel shows the output pictures, so the job hands them
    /// over (ShowPicture, KeepPicture). A panel that does not gets neither,
    /// and a file written row by row is then never held whole.
    virtual bool KeepsPictures() const { return false; }
    /// The output picture of the file about to be enlarged, for a window that
    /// shows it as it grows; its pixels may be read only under its guard.
    /// `shrink` 1: the output itself; otherwise the output reduced by that
    /// factor (an output too large for one toolkit image, reduced as its
    /// rows come: engine/ReducingRowSink.h). Called on the batch thread
    /// before the enlarging starts.
    virtual void ShowPicture(std::shared_ptr<SharedPicture> picture, std::uint32_t shrink = 1)
    {
        (void)picture;
        (void)shrink;
    }
    /// The finished output picture, handed over once the file has been saved
    /// (with `shrink` over 1, the output reduced by that factor): the job
    /// never touches it again. Called on the batch thread.
    virtual void KeepPicture(std::unique_ptr<wxImage> picture, std::uint32_t shrink = 1)
    {
        (void)picture;
        (void)shrink;
    }

protected:
    ~JobPanel() = default;
};

} // namespace quillon
