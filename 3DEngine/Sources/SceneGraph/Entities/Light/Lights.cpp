/*
 * Gives the three concrete lights their class registration, range upkeep, reach tests, script
 * calls and chunk tails. For spot and point lights, SetAttenuation stores the kind, sets the
 * record's coefficients and calls Refresh, which writes one computed range to both the render
 * record and the cone or sphere used by the tests. Code that changes an input of the range must
 * therefore end in Refresh, or record and shape keep the old range. Script numbers a kind does not
 * handle pass down to its base class, and tails hold the attenuation kind before the spot angles.
 */
#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"

#include <cmath>
#include <cstring>
#include <new>

#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Declared ahead because the descriptors below take its address, while its definition needs
// functions that refer back to those descriptors.
template <typename LIGHT>
void InitLightKind(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_spotDescriptor(VYN_STRING(""), SPOT_LIGHT::CLASS_ID, nullptr,
                                               static_cast<int32_t>(sizeof(SPOT_LIGHT)), &InitLightKind<SPOT_LIGHT>,
                                               VYN_STRING(""), LIGHT_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_pointDescriptor(VYN_STRING(""), POINT_LIGHT::CLASS_ID, nullptr,
                                                static_cast<int32_t>(sizeof(POINT_LIGHT)), &InitLightKind<POINT_LIGHT>,
                                                VYN_STRING(""), LIGHT_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_directionalDescriptor(VYN_STRING(""), DIRECTIONAL_LIGHT::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(DIRECTIONAL_LIGHT)),
                                                      &InitLightKind<DIRECTIONAL_LIGHT>, VYN_STRING(""),
                                                      LIGHT_ABC::GetClassDescriptor());

template <typename LIGHT>
KCOM::CLASS_DESCRIPTOR* LightKindDescriptor() {
  // A new light kind needs a branch here and one in InitLightKind, since both choose by exact
  // type.
  if constexpr (std::is_same_v<LIGHT, SPOT_LIGHT>) return &s_spotDescriptor;
  if constexpr (std::is_same_v<LIGHT, POINT_LIGHT>) return &s_pointDescriptor;
  if constexpr (std::is_same_v<LIGHT, DIRECTIONAL_LIGHT>) return &s_directionalDescriptor;
}

template <typename LIGHT>
int32_t ConstructLightKind(void* self, void*, void* arguments) {
  // Constructs in storage the caller provides, which must hold at least sizeof(LIGHT), the size
  // given to the descriptor.
  new (self) LIGHT(LightKindDescriptor<LIGHT>(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

template <typename LIGHT>
int32_t DestructLightKind(void* self, void*, void*) {
  // The pointer is read as a COMMUNICATOR and then cast down, so that any base offset is applied.
  // Only the destructor runs; the storage stays with the caller.
  static_cast<LIGHT*>(static_cast<KCOM::COMMUNICATOR*>(self))->~LIGHT();
  return 0;
}

template <typename LIGHT>
void InitLightKind(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructLightKind<LIGHT>, &DestructLightKind<LIGHT>);
  // The last method numbers 36, 32 and 30 match the upper limits in each kind's HasMethod and have
  // to change with them.
  if constexpr (std::is_same_v<LIGHT, SPOT_LIGHT>) LIGHT_ABC::RegisterKind(descriptor, "SPTLIGHT", 36);
  if constexpr (std::is_same_v<LIGHT, POINT_LIGHT>) LIGHT_ABC::RegisterKind(descriptor, "PTLIGHT", 32);
  if constexpr (std::is_same_v<LIGHT, DIRECTIONAL_LIGHT>) LIGHT_ABC::RegisterKind(descriptor, "DIRLIGHT", 30);
}

}  // namespace

// ---------------------------------------------------------------- attenuation

void ATTENUATED_LIGHT::SetAttenuation(uint32_t kind) {
  m_attenuation = kind;
  // The coefficients are constant, linear and quadratic. Kind 7, say, is stored as 7 but gets
  // constant attenuation.
  switch (kind) {
    case 1: GetRecord().SetAttenuation(0.0f, 1.0f, 0.0f); break;
    case 2: GetRecord().SetAttenuation(0.0f, 0.0f, 1.0f); break;
    case 3: GetRecord().SetAttenuation(0.0f, 0.0f, 2.0f); break;
    default: GetRecord().SetAttenuation(1.0f, 0.0f, 0.0f); break;
  }
  // Virtual, so the cone or the sphere follows the new range as well as the record.
  Refresh();
}

void ATTENUATED_LIGHT::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  if (number == 31) {
    SetAttenuation(uint32_t(reader.Int()));
  } else if (number == 32) {
    KSERV::StoreResult(result, int32_t(m_attenuation));
  } else {
    LIGHT_ABC::CallMethod(number, arguments, result);
  }
}

bool ATTENUATED_LIGHT::ReadTail(KCORE::IO_STREAM& stream) {
  // The subtraction is signed and 64-bit, so a position past the end gives a negative remainder
  // instead of a huge one.
  if (int64_t(stream.GetSize()) - stream.GetPos() < 4) return false;
  uint32_t kind = 0;
  stream.GetULong(kind);
  // Unlike a direct SetAttenuation, a stored kind of 7 is kept as 0.
  SetAttenuation(kind >= 1 && kind <= 3 ? kind : 0);
  return true;
}

void ATTENUATED_LIGHT::WriteTail(KCORE::IO_STREAM& stream) const { stream.PutULong(m_attenuation); }

// ---------------------------------------------------------------- spot

SPOT_LIGHT::SPOT_LIGHT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ATTENUATED_LIGHT(descriptor, handle, KIND_SPOT_LIGHT, KCORE::LIGHT_SOURCE::SPOT) {
  GetRecord().SetFalloff(1.0f);
  // The object is already a SPOT_LIGHT in this body, so Refresh reaches its own version and the
  // cone length goes from -1 to 1,000,000.
  SetAttenuation(0);
}

KCOM::COMMUNICATOR_DESCRIPTOR* SPOT_LIGHT::GetClassDescriptor() { return &s_spotDescriptor; }

bool SPOT_LIGHT::IntersectsVolume(const KCORE::BOUNDING_VOLUME& volume, const MATRIX& world) {
  KCORE::CONE cone = m_cone;
  // The apex moves as a point and the axis turns as a direction, without translation; length and
  // angle come from the local copy unchanged.
  world.TransformPoint(m_cone.apex, cone.apex);
  world.TransformVector(m_cone.axis, cone.axis);
  return volume.IntersectsCone(cone);
}

bool SPOT_LIGHT::Reaches(NODE* entityNode, const KCORE::BOUNDING_VOLUME& volume, const MATRIX& world) {
  if (!IntersectsVolume(volume, world)) return false;
  // Only after a hit, so entities outside the cone add no shadow receivers.
  RegisterSkin(entityNode);
  return true;
}

void SPOT_LIGHT::Refresh() {
  // With brightness, intensity and brightest channel all 1, the base value is 1 / 0.05 = 20: kind
  // 1 gives a range of 20, kind 2 about 4.47, kind 3 about 2.71.
  const float range = ComputeRange(m_attenuation);
  GetRecord().SetRange(range);
  m_cone.range = range;
}

void SPOT_LIGHT::SetInnerAngle(float half) { GetRecord().SetInnerAngle(2.0f * half); }

void SPOT_LIGHT::SetOuterAngle(float half) {
  GetRecord().SetOuterAngle(2.0f * half);
  m_cone.reserved = half;
  // Cosine and sine are kept with the cone so that tests need not compute them; they must change
  // together with the half angle.
  m_cone.cosHalfAngle = std::cos(half);
  m_cone.sinHalfAngle = std::sin(half);
}

void SPOT_LIGHT::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case 33: SetInnerAngle(reader.Float()); return;
    case 34: KSERV::StoreResult(result, GetInnerAngle()); return;
    case 35: SetOuterAngle(reader.Float()); return;
    case 36: KSERV::StoreResult(result, GetOuterAngle()); return;
    default: ATTENUATED_LIGHT::CallMethod(number, arguments, result); return;
  }
}

bool SPOT_LIGHT::ReadTail(KCORE::IO_STREAM& stream) {
  // Twelve bytes are the kind and two floats. Checking them all first means a short tail changes
  // nothing, and the base read below cannot run short.
  if (int64_t(stream.GetSize()) - stream.GetPos() < 12) return false;
  ATTENUATED_LIGHT::ReadTail(stream);
  float inner = 0.0f, outer = 0.0f;
  stream.GetFloat(inner);
  stream.GetFloat(outer);
  SetInnerAngle(inner);
  SetOuterAngle(outer);
  return true;
}

void SPOT_LIGHT::WriteTail(KCORE::IO_STREAM& stream) const {
  ATTENUATED_LIGHT::WriteTail(stream);
  // The getters return full angles while the chunk holds halves: 0.8 is written as 0.4, and
  // ReadTail's setters double it again.
  stream.PutFloat(GetInnerAngle() * 0.5f);
  stream.PutFloat(GetOuterAngle() * 0.5f);
}

// ---------------------------------------------------------------- point

POINT_LIGHT::POINT_LIGHT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ATTENUATED_LIGHT(descriptor, handle, KIND_POINT_LIGHT, KCORE::LIGHT_SOURCE::POINT) {
  SetAttenuation(0);
}

KCOM::COMMUNICATOR_DESCRIPTOR* POINT_LIGHT::GetClassDescriptor() { return &s_pointDescriptor; }

bool POINT_LIGHT::IntersectsVolume(const KCORE::BOUNDING_VOLUME& volume, const MATRIX& world) {
  VECTOR centre;
  world.TransformPoint(m_sphere.GetCenter(), centre);
  const KCORE::SPHERE moved(centre, m_sphere.GetRadius());
  return volume.IntersectsSphere(moved);
}

bool POINT_LIGHT::Reaches(NODE* entityNode, const KCORE::BOUNDING_VOLUME& volume, const MATRIX& world) {
  VECTOR centre;
  world.TransformPoint(m_sphere.GetCenter(), centre);
  const float radius = m_sphere.GetRadius();
  // Compares squares to avoid a root. With radius 5 and an offset of (3, 4, 0), 25 > 25 is false,
  // so the volume is reached. The volume's own size plays no part, unlike in IntersectsVolume.
  if (SquareDistance(centre, volume.GetCenter()) > radius * radius) return false;
  RegisterSkin(entityNode);
  return true;
}

void POINT_LIGHT::Refresh() {
  const float range = ComputeRange(m_attenuation);
  GetRecord().SetRange(range);
  // The same range goes to the sphere, replacing its initial radius of 10000 as early as the
  // constructor.
  m_sphere.SetRadius(range);
}

// ---------------------------------------------------------------- directional

DIRECTIONAL_LIGHT::DIRECTIONAL_LIGHT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : LIGHT_ABC(descriptor, handle, KIND_DIRECTIONAL_LIGHT, KCORE::LIGHT_SOURCE::DIRECTIONAL) {}

KCOM::COMMUNICATOR_DESCRIPTOR* DIRECTIONAL_LIGHT::GetClassDescriptor() { return &s_directionalDescriptor; }

bool DIRECTIONAL_LIGHT::Reaches(NODE* entityNode, const KCORE::BOUNDING_VOLUME&, const MATRIX&) {
  // Runs before the colour test, so registration does not depend on the answer returned.
  RegisterSkin(entityNode);
  const COLOR_FLOAT& c = GetColourFloat();
  const float i = GetIntensity();
  // One positive channel is enough: intensity 2 with blue 0.1 gives 0.2 and reaches, while
  // intensity 0 never does. Alpha is not considered.
  return i * c.r > 0.0f || i * c.g > 0.0f || i * c.b > 0.0f;
}

}  // namespace VYN::M3D
