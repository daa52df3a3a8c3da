/*
 * Runs a program from start-up to exit code around a message loop with idle processing. Start
 * stores the command line and enters Run, which alternates between OnIdle and PumpMessage until
 * the quit message arrives. m_currentMessage links the steps: PumpMessage fills it, IsIdleMessage
 * judges it and ExitInstance takes the exit code from it.
 */
#include "Platform/Sources/App/Application.h"

#include <chrono>
#include <thread>

#include "Platform/Sources/App/Window.h"

namespace VYN::PLATFORM {

namespace {
APPLICATION* g_application = nullptr;
}  // namespace

APPLICATION::APPLICATION() { g_application = this; }

APPLICATION::~APPLICATION() {
  // A newer application may have taken the place: if A and then B are constructed, destroying A
  // must leave B registered.
  if (g_application == this) g_application = nullptr;
}

APPLICATION* APPLICATION::GetApp() { return g_application; }

int32_t APPLICATION::Start(int argc, const char* const* argv) {
  // A null array or a count below 1 gives 0 arguments, so GetArgument never indexes a null
  // pointer. The array itself is not copied and must outlive this object.
  m_argumentCount = argv != nullptr && argc > 0 ? argc : 0;
  m_arguments = argv;
  if (!InitInstance()) return ExitInstance();
  return Run();
}

bool APPLICATION::InitInstance() { return true; }

int32_t APPLICATION::Run() {
  bool idle = true;
  int32_t idleCount = 0;
  MESSAGE waiting;
  for (;;) {
    // The peek leaves the message queued for PumpMessage. Once idle is false, this loop is skipped
    // and PumpMessage blocks until a message comes.
    while (idle && !PeekMessage(&waiting, false)) {
      if (!OnIdle(idleCount)) idle = false;
      idleCount = NextIdleCount(idleCount);
    }
    do {
      if (!PumpMessage()) return ExitInstance();
      if (IsIdleMessage(m_currentMessage)) {
        idle = true;
        idleCount = 0;
      }
    } while (PeekMessage(&waiting, false));
  }
}

bool APPLICATION::OnIdle(int32_t count) { return false; }

int32_t APPLICATION::ExitInstance() {
  // Only the low 32 bits of wParam count, so 0xFFFFFFFF becomes exit code -1.
  return m_currentMessage.message == WM_QUIT ? static_cast<int32_t>(static_cast<uint32_t>(m_currentMessage.wParam))
                                             : 0;
}

bool APPLICATION::PumpMessage() {
  if (!GetMessage(&m_currentMessage)) return false;
  if (!PreTranslateMessage(m_currentMessage)) WINDOW::DispatchMessage(m_currentMessage);
  return true;
}

bool APPLICATION::IsIdleMessage(const MESSAGE& message) { return message.message != WM_PAINT; }

bool APPLICATION::PreTranslateMessage(const MESSAGE& message) { return false; }

const char* APPLICATION::GetArgument(int32_t index) const {
  if (index < 0 || index >= m_argumentCount) return nullptr;
  return m_arguments[index];
}

void Sleep(uint32_t milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

}  // namespace VYN::PLATFORM
