#pragma once
// The engine's frame window: the framework's window, created dynamically from
// its run-time class record "FRAME_WINDOW".

#include "Platform/Sources/App/Window.h"

namespace VYN::WMFC {

class FRAME_WINDOW : public PLATFORM::WINDOW {
 public:
  FRAME_WINDOW() = default;
  ~FRAME_WINDOW() override = default;

  static const PLATFORM::RUNTIME_CLASS s_runtimeClass;  // "FRAME_WINDOW", dynamically creatable
  const PLATFORM::RUNTIME_CLASS* GetRuntimeClass() const override;
  // A new frame window from the engine heap, without a system window.
  static PLATFORM::OBJECT* CreateObject();
};

}  // namespace VYN::WMFC
