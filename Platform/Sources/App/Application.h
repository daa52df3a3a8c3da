#pragma once
// The application object of the framework: the program's one object that the
// framework starts (InitInstance), runs (Run: the message loop with idle
// processing) and ends (ExitInstance). The program derives its application
// from it and constructs one, usually as a global object; its entry point
// hands the command line to Start.

#include <cstdint>

#include "Platform/Sources/App/Messages.h"

namespace VYN::PLATFORM {

class WINDOW;

class APPLICATION {
 public:
  APPLICATION();
  virtual ~APPLICATION();
  APPLICATION(const APPLICATION&) = delete;
  APPLICATION& operator=(const APPLICATION&) = delete;

  // The application object constructed last, null once it is destroyed.
  static APPLICATION* GetApp();

  // The framework's start-up: keeps the command line, runs InitInstance, then
  // Run when it succeeded, else ExitInstance; answers the exit code.
  int32_t Start(int argc, const char* const* argv);

  // Start-up of the program; the framework's own answers true.
  virtual bool InitInstance();
  // The message loop: while no message waits, OnIdle with a count rising from
  // 0 until it answers false; then every waiting message is handled through
  // PumpMessage, and a message that IsIdleMessage accepts restarts idle
  // processing at count 0. The quit message ends the loop: Run answers
  // ExitInstance.
  virtual int32_t Run();
  // Work between messages; true asks for another call. The framework's own
  // has nothing to do and answers false.
  virtual bool OnIdle(int32_t count);
  // End of the program; the framework's own answers the exit code of the quit
  // message (0 when the loop never ran).
  virtual int32_t ExitInstance();
  // Waits for one message and handles it: PreTranslateMessage, then the
  // window procedure. False when the message was the quit message.
  virtual bool PumpMessage();
  // True when handling the message should start idle processing again (every
  // message but WM_PAINT).
  virtual bool IsIdleMessage(const MESSAGE& message);
  // A look at every message before it is dispatched; true keeps it from
  // being dispatched. The framework's own answers false.
  virtual bool PreTranslateMessage(const MESSAGE& message);

  // The message handled last (the quit message once the loop ended).
  const MESSAGE& GetCurrentMessage() const { return m_currentMessage; }

  // The main window object (not owned); may have no system window.
  void SetMainWindow(WINDOW* window) { m_mainWindow = window; }
  WINDOW* GetMainWindow() const { return m_mainWindow; }

  // The command line given to Start: argument 0 is the program.
  int32_t GetArgumentCount() const { return m_argumentCount; }
  // The argument, or null past the last.
  const char* GetArgument(int32_t index) const;

 protected:
  MESSAGE m_currentMessage;

 private:
  WINDOW* m_mainWindow = nullptr;
  int32_t m_argumentCount = 0;
  const char* const* m_arguments = nullptr;
};

// Suspends the calling thread for at least the given time; 0 hands the rest
// of its time slice to other threads.
void Sleep(uint32_t milliseconds);

// The next idle count: counts stop rising at the largest value instead of
// overflowing.
constexpr int32_t NextIdleCount(int32_t count) { return count < INT32_MAX ? count + 1 : count; }

}  // namespace VYN::PLATFORM
