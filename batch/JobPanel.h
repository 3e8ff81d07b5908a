// What the per-file job needs of the window it works for: everything the
// engine needs, plus the target print resolution recorded in every output.
#pragma once

#include "engine/EnginePanel.h"

namespace quillon {

class JobPanel : public EnginePanel {
public:
    /// The target print resolution in dots per inch, read once per file when
    /// its save options are set. Called on the batch thread.
    virtual int TargetDpi() const = 0;

protected:
    ~JobPanel() = default;
};

} // namespace quillon
