// What the main panel needs of the window that holds it. The panel knows the
// frame only through this, so the shell builds on the panel and never the
// other way round.
#pragma once

namespace quillon {

class PanelHost {
public:
    /// Enables or disables the commands outside the panel that a batch run
    /// must not meet. GUI thread.
    virtual void EnableMenus(bool enable) = 0;

protected:
    ~PanelHost() = default;
};

} // namespace quillon
