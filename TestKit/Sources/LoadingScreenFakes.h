#pragma once
// A recording stand-in for what the script loading screen shows: a
// loading-screen interface class (a LOADING_SCREEN_UI_ABC under a test class
// id) whose Open, Close and Update append to one event list. Header only:
// used by the game layer's tests, which link the game layer.

#include <new>
#include <string>
#include <vector>

#include "GameLayer/Sources/LoadingScreen/LoadingScreenUiAbc.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"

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
    static auto* descriptor = [] {
      auto* d = new KCOM::COMMUNICATOR_DESCRIPTOR(VYN_STRING(""), CLASS_ID, nullptr,
                                                  static_cast<int32_t>(sizeof(RECORDING_LOADING_SCREEN_UI)),
                                                  &InitClass, VYN_STRING(""), LOADING_SCREEN_UI_ABC::GetDescriptor());
      d->Init();
      return d;
    }();
    return descriptor;
  }

  // A new run-time screen.
  static COM_INSTANCE Create() {
    COM_INSTANCE reference;
    reference.CreateNewFromDescriptor(GetClassDescriptor(), VYN_STRING(""));
    return reference;
  }

 private:
  static int32_t Construct(void* self, void*, void* arguments) {
    new (self) RECORDING_LOADING_SCREEN_UI(GetClassDescriptor(), static_cast<COM_HANDLE*>(arguments));
    return 0;
  }
  static int32_t Destruct(void* self, void*, void*) {
    static_cast<RECORDING_LOADING_SCREEN_UI*>(static_cast<KCOM::COMMUNICATOR*>(self))->~RECORDING_LOADING_SCREEN_UI();
    return 0;
  }
  static void InitClass(KCOM::CLASS_DESCRIPTOR* descriptor) { descriptor->SetConstructDestruct(&Construct, &Destruct); }
};

}  // namespace VYN::TEST
