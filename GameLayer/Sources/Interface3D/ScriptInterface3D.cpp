/*
 * Exposes an engine interface panel to scripts as a scene entity. The constructor creates the node
 * and its engine object, and every accessor then looks that object up again through GetInterface,
 * so no size, switch or element list is held here. A script call arrives at a small callback
 * generated for its method number, which finds the native object and passes the number to
 * CallOwnMethod; that reads the arguments and calls the matching accessor. Properties reuse the
 * same callbacks, so both routes give the same behaviour.
 */
#include "GameLayer/Sources/Interface3D/ScriptInterface3D.h"

#include <new>
#include <utility>

#include "3DEngine/Sources/Interface2D3D/IhmElement.h"
#include "3DEngine/Sources/SceneGraph/Entities/Interface3D/Interface3D.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Declared ahead because of a cycle: the descriptor below needs this function's address, while the
// construct callback that the function installs needs the descriptor.
void InitInterface3DClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_interface3DDescriptor(VYN_STRING(""), SCRIPT_INTERFACE_3D::CLASS_ID,
                                                                nullptr,
                                                                static_cast<int32_t>(sizeof(SCRIPT_INTERFACE_3D)),
                                                                &InitInterface3DClass, VYN_STRING(""),
                                                                SCRIPT_ENTITY_ABC::GetClassDescriptor());

// Uses the script entity's size and layout builder unchanged, which fits as long as this class
// adds no stored field of its own.
const KCORE::REGISTERED_IMAGE_LAYOUT s_interface3DImage(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_INTERFACE_3D::CLASS_ID,
                                                        SCRIPT_ENTITY_ABC::IMAGE_SIZE, "SCRIPT_INTERFACE_3D",
                                                        &SCRIPT_ENTITY_ABC::BuildImageLayout);

// Each row gives number, argument letters and result letter. The letters have to agree with what
// CallOwnMethod reads and stores: f with Float, b with Bool, r with ObjectOfClass.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE INTERFACE_3D_METHODS[] = {
    {118, "", 'f'}, {119, "", 'f'}, {120, "f", '-'}, {121, "f", '-'}, {122, "r", '-'}, {123, "r", '-'}, {124, "b", '-'},
};
constexpr int32_t INTERFACE_3D_METHOD_COUNT =
    static_cast<int32_t>(sizeof(INTERFACE_3D_METHODS) / sizeof(INTERFACE_3D_METHODS[0]));
// Ties the table to the enum: 124 - 117 = 7 rows. A method added at the end of the enum without
// its row stops the build.
static_assert(INTERFACE_3D_METHOD_COUNT == SCRIPT_INTERFACE_3D::METHOD_SET_ENABLED - 117);

int32_t ConstructInterface3D(void* self, void*, void* arguments) {
  new (self) SCRIPT_INTERFACE_3D(&s_interface3DDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructInterface3D(void* self, void*, void*) {
  static_cast<SCRIPT_INTERFACE_3D*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SCRIPT_INTERFACE_3D();
  return 0;
}

// The callback form has no room for the method number, so each number gets its own instance with N
// built in. Here self addresses a COM_INSTANCE, not the object's storage as in the construct and
// destruct callbacks. A reference that fails a test returns 0 as well, with the result left
// unwritten.
template <int32_t N>
int32_t Interface3DMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return 0;
  if (SCRIPT_INTERFACE_3D* panel = SCRIPT_INTERFACE_3D::From(reference)) panel->CallOwnMethod(N, arguments, result);
  return 0;
}

// Expands to one registration per table row: N runs from 0 to 6, giving methods 118 to 124.
template <int32_t... N>
void AddInterface3DMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 118 + N, &Interface3DMethod<118 + N>), ...);
}

void InitInterface3DClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructInterface3D, &DestructInterface3D);
  AddInterface3DMethods(descriptor, std::make_integer_sequence<int32_t, INTERFACE_3D_METHOD_COUNT>());
  KSERV::AddScriptProperty(descriptor, "_rSizeX", GetFloatType(),
                           &Interface3DMethod<SCRIPT_INTERFACE_3D::METHOD_GET_SIZE_X>,
                           &Interface3DMethod<SCRIPT_INTERFACE_3D::METHOD_SET_SIZE_X>);
  KSERV::AddScriptProperty(descriptor, "_rSizeY", GetFloatType(),
                           &Interface3DMethod<SCRIPT_INTERFACE_3D::METHOD_GET_SIZE_Y>,
                           &Interface3DMethod<SCRIPT_INTERFACE_3D::METHOD_SET_SIZE_Y>);
}

}  // namespace

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* SCRIPT_INTERFACE_3D::GetClassDescriptor() { return &s_interface3DDescriptor; }

const KSERV::SCRIPT_METHOD_SIGNATURE* SCRIPT_INTERFACE_3D::GetMethodSignatures(int32_t& count) {
  count = INTERFACE_3D_METHOD_COUNT;
  return INTERFACE_3D_METHODS;
}

COM_INSTANCE SCRIPT_INTERFACE_3D::Create() {
  COM_INSTANCE panel;
  panel.CreateNewFromDescriptor(&s_interface3DDescriptor, VYN_STRING(""));
  return panel;
}

SCRIPT_INTERFACE_3D* SCRIPT_INTERFACE_3D::From(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  return KCOM::OfClass<SCRIPT_INTERFACE_3D>(reference.GetCommunicator(0));
}

SCRIPT_INTERFACE_3D::SCRIPT_INTERFACE_3D(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_ENTITY_ABC(descriptor, handle) {
  // Has to happen at construction, because the accessors look for this entity and do nothing, or
  // answer 0, without it.
  CreateNodeWithEntity(M3D::INTERFACE_3D::GetClassDescriptor());
}

// The local reference is released on return, so the raw pointer is good only while something else
// holds the entity. Fetch it for each use and do not store it.
M3D::INTERFACE_3D* SCRIPT_INTERFACE_3D::GetInterface() {
  const COM_INSTANCE entity = GetEntityHandle();
  if (entity.IsNull()) return nullptr;
  return KCOM::OfClass<M3D::INTERFACE_3D>(entity.GetCommunicator(0));
}

// A 0 can also mean that there is no engine interface, so it does not prove an empty width.
float SCRIPT_INTERFACE_3D::GetSizeX() {
  M3D::INTERFACE_3D* panel = GetInterface();
  return panel != nullptr ? panel->GetWidth() : 0.0f;
}

float SCRIPT_INTERFACE_3D::GetSizeY() {
  M3D::INTERFACE_3D* panel = GetInterface();
  return panel != nullptr ? panel->GetHeight() : 0.0f;
}

void SCRIPT_INTERFACE_3D::SetSizeX(float width) {
  if (M3D::INTERFACE_3D* panel = GetInterface()) panel->SetWidth(width);
}

void SCRIPT_INTERFACE_3D::SetSizeY(float height) {
  if (M3D::INTERFACE_3D* panel = GetInterface()) panel->SetHeight(height);
}

void SCRIPT_INTERFACE_3D::AddElement(const COM_INSTANCE& element) {
  if (element.IsNull()) return;
  if (M3D::INTERFACE_3D* panel = GetInterface()) panel->AddElement(element);
}

void SCRIPT_INTERFACE_3D::RemoveElement(const COM_INSTANCE& element) {
  if (element.IsNull()) return;
  if (M3D::INTERFACE_3D* panel = GetInterface()) panel->RemoveElement(element);
}

void SCRIPT_INTERFACE_3D::SetEnabled(bool enabled) {
  if (M3D::INTERFACE_3D* panel = GetInterface()) panel->SetEnabled(enabled);
}

// The reader hands out arguments in sequence from the start of the block. An unknown number does
// nothing and leaves the result as the caller set it.
void SCRIPT_INTERFACE_3D::CallOwnMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_GET_SIZE_X: KSERV::StoreResult<float>(result, GetSizeX()); return;
    case METHOD_GET_SIZE_Y: KSERV::StoreResult<float>(result, GetSizeY()); return;
    case METHOD_SET_SIZE_X: SetSizeX(in.Float()); return;
    case METHOD_SET_SIZE_Y: SetSizeY(in.Float()); return;
    case METHOD_ADD_ELEMENT:
    case METHOD_REMOVE_ELEMENT: {
      // The class filter turns an object of another class into a null reference, which the next
      // line drops. The local reference holds the element until the add or remove is done.
      const COM_INSTANCE element = in.ObjectOfClass(M3D::IHM_ELEMENT_ABC::CLASS_ID);
      if (element.IsNull()) return;
      if (number == METHOD_ADD_ELEMENT)
        AddElement(element);
      else
        RemoveElement(element);
      return;
    }
    case METHOD_SET_ENABLED: SetEnabled(in.Bool()); return;
    default: return;
  }
}

}  // namespace VYN::SINT
