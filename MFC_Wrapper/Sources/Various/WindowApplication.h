#pragma once
// The engine's application base: the framework's application object plus one
// step of the message pump that a long operation can run to keep the
// application alive.

#include "Platform/Sources/App/Application.h"

namespace VYN::WMFC {

class WINDOW_APPLICATION : public PLATFORM::APPLICATION {
 public:
  WINDOW_APPLICATION() = default;
  ~WINDOW_APPLICATION() override = default;

  // One step of the pump. While no message waits, OnIdle with a count from 0
  // rising by one per call, stopping early when it answers false; then every
  // waiting message is handled (PumpMessage, IsIdleMessage) until none waits.
  // Answers false; true only when the quit message arrived, which the step
  // queues again for the application's message loop and stops at.
  virtual bool PumpStep();
};

}  // namespace VYN::WMFC
