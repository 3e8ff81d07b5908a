// What the enlargement engine needs of the window that shows its work: the
// per-file progress value, whether a live preview is wanted, and showing a
// picture. The main panel implements it; the command-line front end and the
// tests implement it too. The engine never reaches the outside otherwise.
#pragma once

#include "core/ProgressTarget.h"

class wxImage;

namespace quillon {

class EnginePanel : public ProgressTarget {
public:
    /// Whether the picture should be shown growing pass by pass. Read once
    /// per image, on the engine's thread.
    virtual bool PreviewEnabled() const = 0;
    /// Shows a picture. Called on the engine's thread; the image stays
    /// alive and unchanged until the next call or the end of the image, so an
    /// implementation that shows it later copies what it needs first.
    virtual void ShowPreview(const wxImage& image) = 0;

protected:
    ~EnginePanel() = default;
};

} // namespace quillon
