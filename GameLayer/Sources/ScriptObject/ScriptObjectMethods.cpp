// Script methods 118 to 125 of SCRIPT_OBJECT. A reference argument naming
// an object of another class than the method takes (or a word that names
// no object) counts as null and is warned about.
#include <utility>

#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Connects script method numbers to SCRIPT_OBJECT calls. Registration makes one function per
// number from a template; when called, it finds the object behind the self reference and passes
// its number to CallMethod, which reads the arguments and switches on it. The table's length
// decides how many functions are registered, so enum, table and switch have to change together.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE OBJECT_METHODS[] = {
    {118, "r", '-'}, {119, "r", '-'}, {120, "r", '-'}, {121, "", '-'},
    {122, "", '-'},  {123, "b", '-'}, {124, "b", '-'}, {125, "", 'b'},
};
constexpr int32_t OBJECT_METHOD_COUNT = static_cast<int32_t>(sizeof(OBJECT_METHODS) / sizeof(OBJECT_METHODS[0]));
// 125 - 118 + 1 = 8 has to equal the number of rows. Only the count is checked, not the numbers
// written in the rows.
static_assert(OBJECT_METHOD_COUNT == SCRIPT_OBJECT::METHOD_GET_USER_FLAG - SCRIPT_OBJECT::METHOD_SET_NODE + 1);

// The number is a template argument because the registered function receives none at run time. The
// return value is 0 in every case; a method's answer goes through result.
template <int32_t N>
int32_t ScriptObjectMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  if (SCRIPT_OBJECT* object = SCRIPT_OBJECT::From(reference)) object->CallMethod(N, arguments, result);
  return 0;
}

// N runs from 0 to 7, so the fold registers 118 + 0 up to 118 + 7 = 125.
template <int32_t... N>
void AddScriptObjectMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, SCRIPT_OBJECT::METHOD_SET_NODE + N,
                          &ScriptObjectMethod<SCRIPT_OBJECT::METHOD_SET_NODE + N>),
   ...);
}

}  // namespace

void SCRIPT_OBJECT::RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR* descriptor) {
  AddScriptObjectMethods(descriptor, std::make_integer_sequence<int32_t, OBJECT_METHOD_COUNT>());
}

const KSERV::SCRIPT_METHOD_SIGNATURE* SCRIPT_OBJECT::GetMethodSignatures(int32_t& count) {
  count = OBJECT_METHOD_COUNT;
  return OBJECT_METHODS;
}

void SCRIPT_OBJECT::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_SET_NODE:
    case METHOD_SET_NODE_WITHOUT_REZONING: {
      // An empty reference also differs from a bound node, so passing null takes an opening apart
      // too. Passing the node already bound keeps the links.
      const COM_INSTANCE node = in.ObjectOfClass(NODE_CLASS_ID);
      // The links of an opening go with the node they were made with.
      if (!(node == GetNodeHandle()) && (GetPortalLinkCount() > 0 || !GetPartner().IsNull())) UnlinkPortals();
      // Binding comes after UnlinkPortals, which still needs the old node to take the attached
      // displayables off it.
      BindNode(node, number == METHOD_SET_NODE);
      return;
    }
    case METHOD_SET_LINKED_OBJECT: SetLinkedObject(in.ObjectOfClass(CATALOG_CLASS_ID)); return;
    case METHOD_CONNECT_PORTALS: ConnectPortals(); return;
    case METHOD_DISCONNECT_PORTALS: DisconnectPortals(); return;
    case METHOD_SET_COLLISION_ACTIVE: SetCollisionActive(in.Bool()); return;
    case METHOD_SET_USER_FLAG: SetUserFlag(in.Bool()); return;
    case METHOD_GET_USER_FLAG: KSERV::StoreBoolResult(result, GetUserFlag()); return;
    default: return;
  }
}

}  // namespace VYN::SINT
