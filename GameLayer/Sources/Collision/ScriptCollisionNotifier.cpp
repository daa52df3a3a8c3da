/*
 * Carries collision contacts to scripts and lets scripts bind the notifier to characters. The
 * collision manager calls the contact overrides; each packs its references into an argument
 * record, and RaiseEvent calls the matching method number on the notifier's own reference. The
 * engine's entry for a number is NotifierMethod, registered by InitNotifierClass, which goes on to
 * CallMethod and, for contacts, to the empty default bodies. Numbers 19 to 22 take the same way
 * through CallMethod, but set or clear a node's notifier in the collision manager.
 */
#include "GameLayer/Sources/Collision/ScriptCollisionNotifier.h"

#include <new>

#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

void InitNotifierClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_notifierDescriptor(VYN_STRING(""), SCRIPT_COLLISION_NOTIFIER::CLASS_ID, nullptr,
                                                   static_cast<int32_t>(sizeof(SCRIPT_COLLISION_NOTIFIER)),
                                                   &InitNotifierClass, VYN_STRING(""),
                                                   M3D::COLLISION_NOTIFIER::GetDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_notifierImage(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_COLLISION_NOTIFIER::CLASS_ID,
                                                     SCRIPT_COLLISION_NOTIFIER::IMAGE_SIZE,
                                                     "SCRIPT_COLLISION_NOTIFIER",
                                                     &SCRIPT_COLLISION_NOTIFIER::BuildImageLayout);

// The letters must stay in step with what CallMethod reads: "rr" of 16 is two Object reads, "ri"
// of 18 an Object and then an Int, and "r" of 19 to 22 one Object.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE NOTIFIER_METHODS[] = {
    {16, "rr", '-'}, {17, "r", '-'}, {18, "ri", '-'}, {19, "r", '-'}, {20, "r", '-'}, {21, "r", '-'}, {22, "r", '-'},
};
constexpr int32_t NOTIFIER_METHOD_COUNT = static_cast<int32_t>(sizeof(NOTIFIER_METHODS) / sizeof(NOTIFIER_METHODS[0]));

int32_t ConstructNotifier(void* self, void*, void* arguments) {
  // The object is built in memory that the caller supplies, which is why DestructNotifier runs the
  // destructor without freeing anything.
  new (self) SCRIPT_COLLISION_NOTIFIER(&s_notifierDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructNotifier(void* self, void*, void*) {
  static_cast<SCRIPT_COLLISION_NOTIFIER*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SCRIPT_COLLISION_NOTIFIER();
  return 0;
}

// A registered method is a plain function pointer with no room for its number, so the template
// makes one function per number. Here self is a reference to the notifier, not the object itself
// as in the two functions above.
template <int32_t N>
int32_t NotifierMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  if (SCRIPT_COLLISION_NOTIFIER* notifier = SCRIPT_COLLISION_NOTIFIER::From(*static_cast<COM_INSTANCE*>(self)))
    notifier->CallMethod(N, arguments, result);
  return 0;
}

void InitNotifierClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructNotifier, &DestructNotifier);
  // The contacts reach scripts as events: the node references of their
  // argument blocks stay held while the threads they start run.
  KSERV::AddScriptEventMethod(descriptor, 16, &NotifierMethod<16>, {0, 4});
  KSERV::AddScriptEventMethod(descriptor, 17, &NotifierMethod<17>, {0});
  // The list gives the byte offsets of the references in the argument block. Offset 4 is left out
  // here because that word is the run length, an integer, whereas in method 16 it is the second
  // node.
  KSERV::AddScriptEventMethod(descriptor, 18, &NotifierMethod<18>, {0});
  KSERV::AddScriptMethod(descriptor, 19, &NotifierMethod<19>);
  KSERV::AddScriptMethod(descriptor, 20, &NotifierMethod<20>);
  KSERV::AddScriptMethod(descriptor, 21, &NotifierMethod<21>);
  KSERV::AddScriptMethod(descriptor, 22, &NotifierMethod<22>);
}

}  // namespace

KCOM::COMMUNICATOR_DESCRIPTOR* SCRIPT_COLLISION_NOTIFIER::GetClassDescriptor() { return &s_notifierDescriptor; }

const KSERV::SCRIPT_METHOD_SIGNATURE* SCRIPT_COLLISION_NOTIFIER::GetMethodSignatures(int32_t& count) {
  count = NOTIFIER_METHOD_COUNT;
  return NOTIFIER_METHODS;
}

void SCRIPT_COLLISION_NOTIFIER::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  layout.AddField(KCORE::IMAGE_FIELDS<SCRIPT_COLLISION_NOTIFIER>::VTable(0));
}

SCRIPT_COLLISION_NOTIFIER* SCRIPT_COLLISION_NOTIFIER::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return dynamic_cast<SCRIPT_COLLISION_NOTIFIER*>(reference.GetCommunicator(0));
}

SCRIPT_COLLISION_NOTIFIER::SCRIPT_COLLISION_NOTIFIER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : M3D::COLLISION_NOTIFIER(descriptor, handle) {}

SCRIPT_COLLISION_NOTIFIER::~SCRIPT_COLLISION_NOTIFIER() = default;

// ---------------------------------------------------------------- notifications

void SCRIPT_COLLISION_NOTIFIER::RaiseEvent(int32_t number, void* arguments, int32_t bytes) {
  COM_HANDLE* handle = GetHandle();
  if (handle == nullptr) return;
  BORROWED_INSTANCE self(handle);
  self.CallWithBlock(number, arguments, bytes, nullptr);
}

void SCRIPT_COLLISION_NOTIFIER::OnFloorContact(COM_INSTANCE& node, int32_t pointIndex, float height) {
  // The script receives only the node; the point index and the height are kept back for the
  // placing of the auxiliary node, which follows the event.
  POINT_CONTACT_ARGUMENTS arguments{node};
  RaiseEvent(METHOD_ON_POINT_CONTACT, &arguments, sizeof arguments);
  // The node through the arguments' own reference: the entity whose field
  // `node` is may be gone once the script has run.
  if (!arguments.node.IsNull())
    if (M3D::NODE* contact = M3D::NODE::From(arguments.node)) contact->PlaceAuxiliaryNode(pointIndex, height);
}

void SCRIPT_COLLISION_NOTIFIER::OnWallContact(COM_INSTANCE& node, int32_t counter) {
  // The flag is set before the event so that the script already finds it on the node. The
  // parameter can still be used directly at this point, as no script has run yet.
  GEOMETRY_CONTACT_ARGUMENTS arguments{node, counter};
  if (!node.IsNull())
    if (M3D::NODE* contact = M3D::NODE::From(node)) contact->SetFlag(NODE_GEOMETRY_CONTACT, true);
  RaiseEvent(METHOD_ON_GEOMETRY_CONTACT, &arguments, sizeof arguments);
}

void SCRIPT_COLLISION_NOTIFIER::OnEntityContact(COM_INSTANCE& node, COM_INSTANCE& other) {
  ENTITY_COLLISION_ARGUMENTS arguments{node, other};
  RaiseEvent(METHOD_ON_ENTITY_COLLISION, &arguments, sizeof arguments);
}

// ---------------------------------------------------------------- characters

M3D::NODE* SCRIPT_COLLISION_NOTIFIER::CharacterNodeOf(const COM_INSTANCE& object) {
  if (!IsReferenceOfClass(object, CHARACTER_CLASS_ID)) return nullptr;
  SCRIPT_ENTITY_ABC* character = SCRIPT_ENTITY_ABC::From(object);
  return character != nullptr ? character->GetNode() : nullptr;
}

void SCRIPT_COLLISION_NOTIFIER::AttachToCharacter(const COM_INSTANCE& object) {
  M3D::NODE* node = CharacterNodeOf(object);
  if (node == nullptr) return;
  // The manager is given this object's address and not a counted reference, so the binding by
  // itself does not keep the notifier alive.
  if (M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::GetInstancePointer())
    manager->SetEntityNotifier(node, this);
}

void SCRIPT_COLLISION_NOTIFIER::DetachFromCharacter(const COM_INSTANCE& object) {
  M3D::NODE* node = CharacterNodeOf(object);
  if (node == nullptr) return;
  if (M3D::COLLISION_MANAGER* manager = M3D::COLLISION_MANAGER::GetInstancePointer())
    manager->ClearEntityNotifier(node);
}

void SCRIPT_COLLISION_NOTIFIER::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_ON_ENTITY_COLLISION: {
      // The braces matter: a braced list is evaluated from left to right, so the first Object read
      // is the node and the second the other node. Function arguments in parentheses would have no
      // such fixed order.
      ENTITY_COLLISION_ARGUMENTS record{in.Object(), in.Object()};
      EntityCollisionDefault(record);
      return;
    }
    case METHOD_ON_POINT_CONTACT: PointContactDefault(); return;
    case METHOD_ON_GEOMETRY_CONTACT: {
      // Filled field by field so that the reads follow the block: the reference first, then the
      // integer.
      GEOMETRY_CONTACT_ARGUMENTS record;
      record.node = in.Object();
      record.runLength = in.Int();
      GeometryContactDefault(record);
      return;
    }
    case METHOD_ATTACH_TO_CHARACTER:
    // Both attach numbers share one body, and so do both detach numbers, so the entity variants
    // accept characters only, through CharacterNodeOf.
    case METHOD_ATTACH_TO_ENTITY: AttachToCharacter(in.Object()); return;
    case METHOD_DETACH_FROM_CHARACTER:
    case METHOD_DETACH_FROM_ENTITY: DetachFromCharacter(in.Object()); return;
    default: return;
  }
}

}  // namespace VYN::SINT
