#include "ui/panel/MyStaticText.h"

namespace quillon {

// clang-format off
wxBEGIN_EVENT_TABLE(MyStaticText, wxStaticText)
    EVT_ERASE_BACKGROUND(MyStaticText::OnEraseBackground)
wxEND_EVENT_TABLE()
// clang-format on

} // namespace quillon
