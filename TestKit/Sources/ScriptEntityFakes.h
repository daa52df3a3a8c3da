#pragma once
// A concrete script entity for tests, fuzz targets and benchmarks: a
// SCRIPT_ENTITY_ABC under a test class id with nothing of its own (the base
// is abstract). Its descriptor, made on first use once the game layer's
// classes are initialised, inherits the base's script methods and chunk
// readers. Header only: its users link the game layer.


#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "TestKit/Sources/TestClass.h"

namespace VYN::TEST {

class PLAIN_SCRIPT_ENTITY : public SINT::SCRIPT_ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 9474;

  using SCRIPT_ENTITY_ABC::SCRIPT_ENTITY_ABC;

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor() {
    return TEST_CLASS<PLAIN_SCRIPT_ENTITY, KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR>::Descriptor(
        CLASS_ID, nullptr, SCRIPT_ENTITY_ABC::GetClassDescriptor());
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
};

}  // namespace VYN::TEST
