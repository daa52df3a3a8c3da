#pragma once
// SINT::MOUSE (class id 4020): the script mouse. It binds at construction to
// the first device of the mouse kind (INPUT_MANAGER); with no mouse counted
// it stays unbound and hears nothing. Events: relative X movement calls
// OnMoveX, relative Y OnMoveY, a button OnPress (non-zero value) or
// OnRelease (zero); anything else, the wheel included, reaches only the
// observer's callbacks. The four operations post script methods 16 to 19
// with their argument, always (there is no mouse switch). Buttons: 0 left,
// 1 right, 2 middle, 3 fourth.
//
// Script methods:
//   16 (int button) event: button pressed; does nothing unless overridden
//   17 (int button) event: button released
//   18 (int delta) event: horizontal movement
//   19 (int delta) event: vertical movement
//   20 -> POINT2D: the cursor position (OS::GetMousePosition) as floats.
// Main thread only.

#include <cstdint>

#include "GameLayer/Sources/Input/ScriptInputDevice.h"

namespace VYN {
struct POINT2D;
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}

namespace SINT {

class MOUSE : public SCRIPT_INPUT_DEVICE_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4020;
  enum METHOD : int32_t {
    METHOD_ON_PRESS = 16,
    METHOD_ON_RELEASE,
    METHOD_ON_MOVE_X,
    METHOD_ON_MOVE_Y,
    METHOD_GET_POSITION,
  };

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // Methods 16 to 20, for tools and the method fuzz harness.
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static MOUSE* From(const COM_INSTANCE& reference);

  // Binds to the first mouse.
  MOUSE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~MOUSE() override = default;

  // ---- device ----
  int32_t GetDeviceKind() override { return KIND_MOUSE; }
  void OnInput(int32_t type, int32_t number, int32_t value) override;
  virtual void OnPress(int32_t button);
  virtual void OnRelease(int32_t button);
  virtual void OnMoveX(int32_t delta);
  virtual void OnMoveY(int32_t delta);

  // Method 20.
  static POINT2D GetPosition();
};

}  // namespace SINT
}  // namespace VYN
