// The desktop program. It reads no command-line arguments.
#include "ui/shell/Quillon.h"

wxIMPLEMENT_APP(quillon::Quillon);
