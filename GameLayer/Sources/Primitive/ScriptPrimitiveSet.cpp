/*
 * Gives scripts and game code one entity through which lines, boxes, spheres and other shapes
 * reach an engine primitive set. Class set-up registers one small handler per script method; a
 * call goes from that handler to CallOwnMethod, which unpacks the arguments and calls the same
 * drawing operations that game code uses directly. Those operations look up the engine set and
 * forward the shape, or do nothing when it is missing. The signature table, the method numbers and
 * the order in which CallOwnMethod reads its arguments must be changed together.
 */
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"

#include <algorithm>
#include <new>
#include <utility>

#include "3DEngine/Sources/SceneGraph/Entities/PrimitiveSet/PrimitiveSet.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

void InitPrimitiveSetClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_primitiveSetDescriptor(
    VYN_STRING(""), SCRIPT_PRIMITIVE_SET::CLASS_ID, nullptr, static_cast<int32_t>(sizeof(SCRIPT_PRIMITIVE_SET)),
    &InitPrimitiveSetClass, VYN_STRING(""), SCRIPT_ENTITY_ABC::GetClassDescriptor());

// The base's image size and layout function are registered as they stand, because this class adds
// no data members. A stored field added here would need a layout of its own.
const KCORE::REGISTERED_IMAGE_LAYOUT s_primitiveSetImage(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_PRIMITIVE_SET::CLASS_ID,
                                                         SCRIPT_ENTITY_ABC::IMAGE_SIZE, "SCRIPT_PRIMITIVE_SET",
                                                         &SCRIPT_ENTITY_ABC::BuildImageLayout);

// Arguments of methods 118 to 125 ('v' point or vector, 'i' int or colour).
constexpr KSERV::SCRIPT_METHOD_SIGNATURE PRIMITIVE_SET_METHODS[] = {
    {118, "vvi", '-'}, {119, "vvffi", '-'}, {120, "vvffi", '-'}, {121, "vvvi", '-'},
    {122, "vvi", '-'}, {123, "vfii", '-'},  {124, "vvfii", '-'}, {125, "", '-'},
};
constexpr int32_t PRIMITIVE_SET_METHOD_COUNT =
    static_cast<int32_t>(sizeof(PRIMITIVE_SET_METHODS) / sizeof(PRIMITIVE_SET_METHODS[0]));
// Numbers start at 118, so METHOD_CLEAR, 125, requires 125 - 117 = 8 rows. The same count drives
// the handler registration, so a method added to the enum without its row stops the build.
static_assert(PRIMITIVE_SET_METHOD_COUNT == SCRIPT_PRIMITIVE_SET::METHOD_CLEAR - 117);

int32_t ConstructPrimitiveSet(void* self, void*, void* arguments) {
  new (self) SCRIPT_PRIMITIVE_SET(&s_primitiveSetDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructPrimitiveSet(void* self, void*, void*) {
  static_cast<SCRIPT_PRIMITIVE_SET*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SCRIPT_PRIMITIVE_SET();
  return 0;
}

// The handler signature has no room for a method number, so the number is baked in as a template
// argument and each method gets its own instance.
template <int32_t N>
int32_t PrimitiveSetMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  // Here self points to the reference the method was called on, not to the object itself as in the
  // construct and destruct callbacks.
  const COM_INSTANCE& reference = *static_cast<COM_INSTANCE*>(self);
  // The handle's address is checked before From follows it. A bad reference ends the call quietly
  // with 0, the same value a successful call returns.
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return 0;
  if (SCRIPT_PRIMITIVE_SET* set = SCRIPT_PRIMITIVE_SET::From(reference)) set->CallOwnMethod(N, arguments, result);
  return 0;
}

// N runs from 0 to 7, and the fold over the comma operator registers 118 to 125 in that order.
template <int32_t... N>
void AddPrimitiveSetMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 118 + N, &PrimitiveSetMethod<118 + N>), ...);
}

void InitPrimitiveSetClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructPrimitiveSet, &DestructPrimitiveSet);
  AddPrimitiveSetMethods(descriptor, std::make_integer_sequence<int32_t, PRIMITIVE_SET_METHOD_COUNT>());
}

// Scripts pass a colour as a signed int; the cast keeps its bits, so -1 becomes 0xFFFFFFFF.
COLOR PrimitiveColour(KSERV::ARGUMENT_READER& in) { return COLOR(static_cast<uint32_t>(in.Int())); }

// Only the upper end is limited: 1000 becomes 256, while 0 or -5 passes through unchanged to the
// engine set.
int32_t ScriptSegments(int32_t segments) { return std::min(segments, SCRIPT_PRIMITIVE_SET::MAX_SCRIPT_SEGMENTS); }

}  // namespace

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* SCRIPT_PRIMITIVE_SET::GetClassDescriptor() {
  return &s_primitiveSetDescriptor;
}

const KSERV::SCRIPT_METHOD_SIGNATURE* SCRIPT_PRIMITIVE_SET::GetMethodSignatures(int32_t& count) {
  count = PRIMITIVE_SET_METHOD_COUNT;
  return PRIMITIVE_SET_METHODS;
}

COM_INSTANCE SCRIPT_PRIMITIVE_SET::Create() {
  COM_INSTANCE set;
  set.CreateNewFromDescriptor(&s_primitiveSetDescriptor, VYN_STRING(""));
  return set;
}

SCRIPT_PRIMITIVE_SET* SCRIPT_PRIMITIVE_SET::From(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  return KCOM::OfClass<SCRIPT_PRIMITIVE_SET>(reference.GetCommunicator(0));
}

SCRIPT_PRIMITIVE_SET::SCRIPT_PRIMITIVE_SET(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : SCRIPT_ENTITY_ABC(descriptor, handle) {
  // The node and its engine set are made together, so a freshly built object can be drawn into at
  // once.
  CreateNodeWithEntity(M3D::PRIMITIVE_SET::GetClassDescriptor());
}

M3D::PRIMITIVE_SET* SCRIPT_PRIMITIVE_SET::GetPrimitiveSet() {
  // The engine set is looked up and class-checked on every call rather than cached, so an entity
  // that was replaced or taken away is noticed by the next drawing request.
  const COM_INSTANCE entity = GetEntityHandle();
  if (entity.IsNull()) return nullptr;
  return KCOM::OfClass<M3D::PRIMITIVE_SET>(entity.GetCommunicator(0));
}

void SCRIPT_PRIMITIVE_SET::AddLine(const VECTOR& from, const VECTOR& to, COLOR colour, bool pickable) {
  if (M3D::PRIMITIVE_SET* set = GetPrimitiveSet()) set->AddLine(from, to, colour, pickable);
}

// The engine's triangle takes no pick flag: a triangle is never picked.
void SCRIPT_PRIMITIVE_SET::AddTriangle(const VECTOR& a, const VECTOR& b, const VECTOR& c, COLOR colour, bool) {
  if (M3D::PRIMITIVE_SET* set = GetPrimitiveSet()) set->AddTriangle(a, b, c, colour);
}

void SCRIPT_PRIMITIVE_SET::AddBox(const VECTOR& corner, const VECTOR& opposite, COLOR colour, bool pickable) {
  if (M3D::PRIMITIVE_SET* set = GetPrimitiveSet()) set->AddBox(corner, opposite, colour, pickable);
}

void SCRIPT_PRIMITIVE_SET::AddSphere(const VECTOR& centre, float radius, int32_t segments, COLOR colour,
                                     bool pickable) {
  if (M3D::PRIMITIVE_SET* set = GetPrimitiveSet()) set->AddSphere(centre, radius, segments, colour, pickable);
}

void SCRIPT_PRIMITIVE_SET::AddCircle(const VECTOR& centre, const VECTOR& normal, float radius, COLOR colour,
                                     int32_t segments, bool pickable) {
  if (M3D::PRIMITIVE_SET* set = GetPrimitiveSet()) set->AddCircle(centre, normal, radius, colour, segments, pickable);
}

void SCRIPT_PRIMITIVE_SET::AddCone(const VECTOR& apex, const VECTOR& axis, float diameter, float length,
                                   COLOR colour, bool pickable) {
  // The size given here is a diameter, whereas AddCylinder takes a radius. Both use the fixed
  // segment count.
  if (M3D::PRIMITIVE_SET* set = GetPrimitiveSet())
    set->AddCone(apex, axis, diameter, length, CONE_SEGMENTS, colour, pickable);
}

void SCRIPT_PRIMITIVE_SET::AddCylinder(const VECTOR& base, const VECTOR& axis, float radius, float height,
                                       COLOR colour, bool pickable) {
  if (M3D::PRIMITIVE_SET* set = GetPrimitiveSet())
    set->AddCylinder(base, axis, radius, height, CONE_SEGMENTS, colour, pickable);
}

void SCRIPT_PRIMITIVE_SET::Clear() {
  if (M3D::PRIMITIVE_SET* set = GetPrimitiveSet()) set->Clear();
}

void SCRIPT_PRIMITIVE_SET::CallOwnMethod(int32_t number, const void* arguments, void* result) {
  // The reader hands out arguments one after another, so the reads must follow the signature table
  // exactly. Values are read into locals first because C++ does not fix the order in which call
  // arguments are evaluated; a call below contains at most one read of its own.
  KSERV::ARGUMENT_READER in(arguments);
  switch (number) {
    case METHOD_ADD_BOX: {
      const VECTOR corner = in.Vector();
      const VECTOR opposite = in.Vector();
      AddBox(corner, opposite, PrimitiveColour(in), false);
      return;
    }
    // Both methods share the layout vvffi, so they are unpacked together. The first float goes on
    // as a diameter for the cone and as a radius for the cylinder.
    case METHOD_ADD_CONE:
    case METHOD_ADD_CYLINDER: {
      const VECTOR point = in.Vector();
      const VECTOR axis = in.Vector();
      const float size = in.Float();
      const float length = in.Float();
      const COLOR colour = PrimitiveColour(in);
      if (number == METHOD_ADD_CONE)
        AddCone(point, axis, size, length, colour, false);
      else
        AddCylinder(point, axis, size, length, colour, false);
      return;
    }
    case METHOD_ADD_TRIANGLE: {
      const VECTOR a = in.Vector();
      const VECTOR b = in.Vector();
      const VECTOR c = in.Vector();
      AddTriangle(a, b, c, PrimitiveColour(in), false);
      return;
    }
    case METHOD_ADD_LINE: {
      const VECTOR from = in.Vector();
      const VECTOR to = in.Vector();
      AddLine(from, to, PrimitiveColour(in), false);
      return;
    }
    case METHOD_ADD_SPHERE: {
      const VECTOR centre = in.Vector();
      const float radius = in.Float();
      // For a sphere the segment count comes before the colour. Both are plain ints, so swapping
      // the reads would compile and still draw wrongly.
      const int32_t segments = in.Int();
      AddSphere(centre, radius, ScriptSegments(segments), PrimitiveColour(in), false);
      return;
    }
    case METHOD_ADD_CIRCLE: {
      const VECTOR centre = in.Vector();
      const VECTOR normal = in.Vector();
      const float radius = in.Float();
      // For a circle the order is the reverse of the sphere's: colour first, then segments.
      const COLOR colour = PrimitiveColour(in);
      AddCircle(centre, normal, radius, colour, ScriptSegments(in.Int()), false);
      return;
    }
    case METHOD_CLEAR: Clear(); return;
    // An unknown number is ignored without reading any argument.
    default: return;
  }
  (void)result;
}

}  // namespace VYN::SINT
