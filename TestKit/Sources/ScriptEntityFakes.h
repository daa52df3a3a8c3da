#pragma once
// A concrete script entity for tests, fuzz targets and benchmarks: a
// SCRIPT_ENTITY_ABC under a test class id with nothing of its own (the base
// is abstract). Its descriptor, made on first use once the game layer's
// classes are initialised, inherits the base's script methods and chunk
// readers. Header only: its users link the game layer.

#include <new>

#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"

namespace VYN::TEST {

class PLAIN_SCRIPT_ENTITY : public SINT::SCRIPT_ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 9474;

  using SCRIPT_ENTITY_ABC::SCRIPT_ENTITY_ABC;

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor() {
    static auto* descriptor = [] {
      auto* d = new KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR(
          VYN_STRING(""), CLASS_ID, nullptr, static_cast<int32_t>(sizeof(PLAIN_SCRIPT_ENTITY)), &InitClass,
          VYN_STRING(""), SCRIPT_ENTITY_ABC::GetClassDescriptor());
      d->Init();
      return d;
    }();
    return descriptor;
  }

  // A new run-time entity.
  static COM_INSTANCE Create() {
    COM_INSTANCE reference;
    reference.CreateNewFromDescriptor(GetClassDescriptor(), VYN_STRING(""));
    return reference;
  }
  static PLAIN_SCRIPT_ENTITY* From(const COM_INSTANCE& reference) {
    if (reference.IsNull()) return nullptr;
    return dynamic_cast<PLAIN_SCRIPT_ENTITY*>(reference.GetCommunicator(0));
  }

 private:
  static int32_t Construct(void* self, void*, void* arguments) {
    new (self) PLAIN_SCRIPT_ENTITY(GetClassDescriptor(), static_cast<COM_HANDLE*>(arguments));
    return 0;
  }
  static int32_t Destruct(void* self, void*, void*) {
    static_cast<PLAIN_SCRIPT_ENTITY*>(static_cast<KCOM::COMMUNICATOR*>(self))->~PLAIN_SCRIPT_ENTITY();
    return 0;
  }
  static void InitClass(KCOM::CLASS_DESCRIPTOR* descriptor) { descriptor->SetConstructDestruct(&Construct, &Destruct); }
};

}  // namespace VYN::TEST
