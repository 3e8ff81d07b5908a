// Where the program keeps its settings on a Linux desktop:
// $XDG_CONFIG_HOME/Corvane/Quillon.conf, or ~/.config/Corvane/Quillon.conf.
#pragma once

#include <wx/string.h>

namespace quillon {

/// The settings file for the vendor and application names already set on the
/// application object.
wxString SettingsFilePath();

/// Makes that file the toolkit's default configuration object, creating its
/// directory first (the toolkit silently writes nothing into a missing one).
void InstallSettingsStore();

} // namespace quillon
