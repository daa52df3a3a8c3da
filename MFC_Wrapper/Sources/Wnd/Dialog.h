#pragma once
// The engine's dialog base (run-time class record "DIALOG"): the framework's
// dialog made from a numbered template; modeless dialogs are made with Create
// (template number, parent window).

#include <cstdint>

#include "Platform/Sources/App/DialogBase.h"

namespace VYN::WMFC {

class DIALOG : public PLATFORM::DIALOG_BASE {
 public:
  DIALOG() = default;
  DIALOG(uint32_t templateId, PLATFORM::WINDOW* parent) : DIALOG_BASE(templateId, parent) {}
  ~DIALOG() override = default;

  static const PLATFORM::RUNTIME_CLASS s_runtimeClass;  // "DIALOG"
  const PLATFORM::RUNTIME_CLASS* GetRuntimeClass() const override;
};

}  // namespace VYN::WMFC
