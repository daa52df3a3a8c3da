#pragma once
// SINT::SCRIPTABLE_LOADING_SCREEN_UI (class id 4188): a loading screen drawn
// by a script class derived from it. Open, Close and Update call its own
// script methods 16, 17 and 18 (no arguments) through a reference to itself,
// so the derived class's methods answer; the class's own bodies do nothing.
// Update runs method 18 with the script machine's run-events-immediately
// flag set, and clears the flag afterwards.
//
// Stored image: the communicator's 20 bytes, nothing of its own. Main
// thread only.

#include <cstdint>

#include "GameLayer/Sources/LoadingScreen/LoadingScreenUiAbc.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
}
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace SINT {

class SCRIPTABLE_LOADING_SCREEN_UI : public LOADING_SCREEN_UI_ABC {
 public:
  static constexpr int32_t CLASS_ID = SCRIPTABLE_CLASS_ID;
  static constexpr uint32_t IMAGE_SIZE = 20;

  enum METHOD : int32_t {
    METHOD_ON_OPEN = 16,
    METHOD_ON_CLOSE,
    METHOD_ON_UPDATE,
  };

  SCRIPTABLE_LOADING_SCREEN_UI(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static SCRIPTABLE_LOADING_SCREEN_UI* From(const COM_INSTANCE& reference);

  void Open() override;
  void Close() override;
  void Update() override;

  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  // Method n of this object's class, through a reference to itself; nothing
  // without a handle.
  void CallOwnMethod(int32_t number);
};

}  // namespace SINT
}  // namespace VYN
