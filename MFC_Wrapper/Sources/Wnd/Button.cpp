/*
 * Passes the check state through window messages and keeps no copy of its own.
 */
#include "MFC_Wrapper/Sources/Wnd/Button.h"

namespace VYN::WMFC {

void BUTTON::SetCheck(bool checked) { SendMessage(PLATFORM::BM_SETCHECK, checked ? 1 : 0, 0); }

bool BUTTON::IsChecked() { return SendMessage(PLATFORM::BM_GETCHECK, 0, 0) == 1; }

}  // namespace VYN::WMFC
