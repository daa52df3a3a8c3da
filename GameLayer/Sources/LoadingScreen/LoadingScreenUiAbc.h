#pragma once
// SINT::LOADING_SCREEN_UI_ABC (class id 4187): what the script loading
// screen shows while data is read. Three operations: Open when the outermost
// loading phase begins, Update once per loading step while it is shown, Close
// when the last phase ends. The built-in screen (BASIC_LOADING_SCREEN_UI,
// 4189) and the scriptable one (4188) derive from it; the loading screen
// creates the built-in one by class id when asked for the default. The class
// is abstract: its construct and destruct methods do nothing. Main thread
// only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
class COM_INSTANCE;
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace SINT {

class LOADING_SCREEN_UI_ABC : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4187;
  static constexpr int32_t BASIC_CLASS_ID = 4189;
  static constexpr int32_t SCRIPTABLE_CLASS_ID = 4188;

  using COMMUNICATOR::COMMUNICATOR;

  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual void Update() = 0;

  // The loaded screen a reference names, or null (unset, not loaded, or of
  // another class).
  static LOADING_SCREEN_UI_ABC* From(const COM_INSTANCE& reference);

  // The parent descriptor of the screens.
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetDescriptor();
};

}  // namespace SINT
}  // namespace VYN
