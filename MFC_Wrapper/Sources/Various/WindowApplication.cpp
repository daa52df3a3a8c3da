#include "MFC_Wrapper/Sources/Various/WindowApplication.h"

namespace VYN::WMFC {

bool WINDOW_APPLICATION::PumpStep() {
  int32_t idleCount = 0;
  while (!PLATFORM::PeekMessage(nullptr, false)) {
    const bool more = OnIdle(idleCount);
    idleCount = PLATFORM::NextIdleCount(idleCount);
    if (!more) break;
  }
  do {
    if (!PumpMessage()) {
      // The quit message belongs to the message loop: hand it back, or the
      // application would never end.
      PLATFORM::PostQuitMessage(static_cast<int32_t>(static_cast<uint32_t>(m_currentMessage.wParam)));
      return true;
    }
    IsIdleMessage(m_currentMessage);
  } while (PLATFORM::PeekMessage(nullptr, false));
  return false;
}

}  // namespace VYN::WMFC
