#pragma once
// The engine's check-box button: reads and sets its check state through the
// framework's button messages. The indeterminate state reads as unchecked.

#include "Platform/Sources/App/Controls.h"

namespace VYN::WMFC {

class BUTTON : public PLATFORM::BUTTON_BASE {
 public:
  BUTTON() = default;
  ~BUTTON() override = default;

  // BM_SETCHECK with wParam 1 when checked, else 0, and lParam 0.
  void SetCheck(bool checked);
  // BM_GETCHECK; true only for the answer 1.
  bool IsChecked();
};

}  // namespace VYN::WMFC
