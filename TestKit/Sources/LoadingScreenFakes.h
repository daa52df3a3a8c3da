#pragma once
// A recording stand-in for what the script loading screen shows: a
// loading-screen interface class (a LOADING_SCREEN_UI_ABC under a test class
// id) whose Open, Close and Update append to one event list. Header only:
// used by the game layer's tests, which link the game layer.

#include <string>
#include <vector>

#include "GameLayer/Sources/LoadingScreen/LoadingScreenUiAbc.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "TestKit/Sources/TestClass.h"

namespace VYN::TEST {

class RECORDING_LOADING_SCREEN_UI : public SINT::LOADING_SCREEN_UI_ABC {
 public:
  static constexpr int32_t CLASS_ID = 9487;

  using LOADING_SCREEN_UI_ABC::LOADING_SCREEN_UI_ABC;
  void Open() override { Events().push_back("open"); }
  void Close() override { Events().push_back("close"); }
  void Update() override { Events().push_back("update"); }

  static std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
  }

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor() {
    return TEST_CLASS<RECORDING_LOADING_SCREEN_UI>::Descriptor(CLASS_ID, nullptr,
                                                               LOADING_SCREEN_UI_ABC::GetDescriptor());
  }

  // A new run-time screen.
  static COM_INSTANCE Create() {
    COM_INSTANCE reference;
    reference.CreateNewFromDescriptor(GetClassDescriptor(), VYN_STRING(""));
    return reference;
  }
};

}  // namespace VYN::TEST
