/*
 * Gives the four concrete force fields their forces and registers their classes, chunk readers and
 * stored images. Construction, destruction and loading run through callbacks held by each class's
 * descriptor, and loading uses the base's reader since the fields add no stream data. The forces
 * read the base's magnitude, direction and placed centre, so the radial and vortex fields need
 * Place to have run first. FORCE_FIELD_PASS picks the containment test and force path once for a
 * run over many particles and copies the values the quick paths need.
 */
#include "3DEngine/Sources/SceneGraph/Entities/ForceFields/ForceFields.h"

#include <new>

#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Display/ParticleSpriteArray.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/VynString.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// One descriptor, construct and destruct callbacks, chunk reader and image
// layout per concrete field class.
template <typename FIELD>
struct FIELD_CLASS {
  // Builds the field in memory the caller supplies, with the handle passed as the callback's
  // argument.
  static int32_t Construct(void* self, void*, void* arguments) {
    new (self) FIELD(Descriptor(), static_cast<COM_HANDLE*>(arguments));
    return 0;
  }
  // Ends the object without freeing its memory, which stays with the caller; the base destructor
  // deletes the two shapes. The pointer is read back as a COMMUNICATOR, so that part must lie at
  // the address Construct was given.
  static int32_t Destruct(void* self, void*, void*) {
    static_cast<FIELD*>(static_cast<KCOM::COMMUNICATOR*>(self))->~FIELD();
    return 0;
  }
  // Has no general body: each field class specialises it below, once its descriptor object is
  // declared. The two depend on each other, as the descriptor's initialiser names Construct and
  // Construct needs the descriptor.
  static KCOM::COMMUNICATOR_DESCRIPTOR* Descriptor();
};

// TAG is a template argument, so it must be a named array with static storage; a string literal
// cannot be passed in its place.
template <typename FIELD, const char* TAG>
void InitFieldClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&FIELD_CLASS<FIELD>::Construct, &FIELD_CLASS<FIELD>::Destruct);
  descriptor->AddChunkReader(TAG, 1, &FORCE_FIELD_ABC::ReadChunk);
}

// Chunk tags (padded to eight letters by the reader registration).
constexpr char UNIFORM_TAG[] = "UNIF_F";
// RADIAL_F and VORTEX_F already fill the eight letters, while UNIF_F and LIFE_F have six and take
// two of padding.
constexpr char RADIAL_TAG[] = "RADIAL_F";
constexpr char VORTEX_TAG[] = "VORTEX_F";
constexpr char LIFE_TAG[] = "LIFE_F";

// The parent descriptor is a global of another source file and may not be constructed yet when
// this one is. GetClassDescriptor only hands over its address, which is valid either way.
KCOM::COMMUNICATOR_DESCRIPTOR s_uniformDescriptor(VYN_STRING(""), UNIFORM_FIELD::CLASS_ID, nullptr,
                                                  static_cast<int32_t>(sizeof(UNIFORM_FIELD)),
                                                  &InitFieldClass<UNIFORM_FIELD, UNIFORM_TAG>, VYN_STRING(""),
                                                  FORCE_FIELD_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_radialDescriptor(VYN_STRING(""), RADIAL_FIELD::CLASS_ID, nullptr,
                                                 static_cast<int32_t>(sizeof(RADIAL_FIELD)),
                                                 &InitFieldClass<RADIAL_FIELD, RADIAL_TAG>, VYN_STRING(""),
                                                 FORCE_FIELD_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_vortexDescriptor(VYN_STRING(""), VORTEX_FIELD::CLASS_ID, nullptr,
                                                 static_cast<int32_t>(sizeof(VORTEX_FIELD)),
                                                 &InitFieldClass<VORTEX_FIELD, VORTEX_TAG>, VYN_STRING(""),
                                                 FORCE_FIELD_ABC::GetClassDescriptor());
KCOM::COMMUNICATOR_DESCRIPTOR s_lifeDescriptor(VYN_STRING(""), LIFE_FIELD::CLASS_ID, nullptr,
                                               static_cast<int32_t>(sizeof(LIFE_FIELD)),
                                               &InitFieldClass<LIFE_FIELD, LIFE_TAG>, VYN_STRING(""),
                                               FORCE_FIELD_ABC::GetClassDescriptor());

template <>
KCOM::COMMUNICATOR_DESCRIPTOR* FIELD_CLASS<UNIFORM_FIELD>::Descriptor() {
  return &s_uniformDescriptor;
}
template <>
KCOM::COMMUNICATOR_DESCRIPTOR* FIELD_CLASS<RADIAL_FIELD>::Descriptor() {
  return &s_radialDescriptor;
}
template <>
KCOM::COMMUNICATOR_DESCRIPTOR* FIELD_CLASS<VORTEX_FIELD>::Descriptor() {
  return &s_vortexDescriptor;
}
template <>
KCOM::COMMUNICATOR_DESCRIPTOR* FIELD_CLASS<LIFE_FIELD>::Descriptor() {
  return &s_lifeDescriptor;
}

// Every field stores the base's image.
const KCORE::REGISTERED_IMAGE_LAYOUT s_uniformImage(KCORE::IMAGE_FAMILY_CLASS, UNIFORM_FIELD::CLASS_ID,
                                                    FORCE_FIELD_ABC::IMAGE_SIZE, "UNIFORM_FIELD",
                                                    &FORCE_FIELD_ABC::BuildImageLayout);
// A data member added to a concrete field would not be stored, as the four layouts share the
// base's size and builder.
const KCORE::REGISTERED_IMAGE_LAYOUT s_radialImage(KCORE::IMAGE_FAMILY_CLASS, RADIAL_FIELD::CLASS_ID,
                                                   FORCE_FIELD_ABC::IMAGE_SIZE, "RADIAL_FIELD",
                                                   &FORCE_FIELD_ABC::BuildImageLayout);
const KCORE::REGISTERED_IMAGE_LAYOUT s_vortexImage(KCORE::IMAGE_FAMILY_CLASS, VORTEX_FIELD::CLASS_ID,
                                                   FORCE_FIELD_ABC::IMAGE_SIZE, "VORTEX_FIELD",
                                                   &FORCE_FIELD_ABC::BuildImageLayout);
const KCORE::REGISTERED_IMAGE_LAYOUT s_lifeImage(KCORE::IMAGE_FAMILY_CLASS, LIFE_FIELD::CLASS_ID,
                                                 FORCE_FIELD_ABC::IMAGE_SIZE, "LIFE_FIELD",
                                                 &FORCE_FIELD_ABC::BuildImageLayout);

VECTOR ParticlePosition(const KCORE::PARTICLE_SPRITE_ARRAY& arrays, int32_t i) { return arrays.GetPosition(i); }

bool IsLiveParticle(const KCORE::PARTICLE_SPRITE_ARRAY& arrays, int32_t i) { return i >= 0 && i < arrays.GetCount(); }

}  // namespace

// ---- uniform

UNIFORM_FIELD::UNIFORM_FIELD(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : FORCE_FIELD_ABC(descriptor, handle, KIND_UNIFORM_FIELD) {}

KCOM::COMMUNICATOR_DESCRIPTOR* UNIFORM_FIELD::GetClassDescriptor() { return &s_uniformDescriptor; }

// The point plays no part. The direction is the field's own, not the placed one, so turning the
// node does not turn the force.
void UNIFORM_FIELD::ForceAtPoint(const VECTOR&, VECTOR& out) { out = Force(GetDirection(), GetMagnitude()); }

// For an index outside the live particles out is left as it was, so the caller must give it a
// value beforehand. The radial, vortex and life versions keep the same rule.
void UNIFORM_FIELD::ForceOnParticle(const KCORE::PARTICLE_SPRITE_ARRAY& arrays, int32_t i, VECTOR& out) {
  if (IsLiveParticle(arrays, i)) ForceAtPoint(ParticlePosition(arrays, i), out);
}

// ---- radial

RADIAL_FIELD::RADIAL_FIELD(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : FORCE_FIELD_ABC(descriptor, handle, KIND_RADIAL_FIELD) {}

KCOM::COMMUNICATOR_DESCRIPTOR* RADIAL_FIELD::GetClassDescriptor() { return &s_radialDescriptor; }

// Before the first Place the centre is still at its initial zero, and the force is worked out from
// the world origin.
void RADIAL_FIELD::ForceAtPoint(const VECTOR& p, VECTOR& out) { out = Force(p, GetPlacedCenter(), GetMagnitude()); }

void RADIAL_FIELD::ForceOnParticle(const KCORE::PARTICLE_SPRITE_ARRAY& arrays, int32_t i, VECTOR& out) {
  if (IsLiveParticle(arrays, i)) ForceAtPoint(ParticlePosition(arrays, i), out);
}

// ---- vortex

VORTEX_FIELD::VORTEX_FIELD(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : FORCE_FIELD_ABC(descriptor, handle, KIND_VORTEX_FIELD) {}

KCOM::COMMUNICATOR_DESCRIPTOR* VORTEX_FIELD::GetClassDescriptor() { return &s_vortexDescriptor; }

// The cross product is at right angles to both the axis and the offset from the centre, which
// makes particles circle. With direction (0, 0, 1) and offset (2, 0, 0) it lies along y with
// length 2, before Normalize is handed the magnitude. On the axis the product is zero, so the
// outcome there rests on how Normalize treats a zero vector.
void VORTEX_FIELD::ForceAtPoint(const VECTOR& p, VECTOR& out) {
  const VECTOR& c = GetPlacedCenter();
  out.Cross(GetDirection(), VECTOR(p.x - c.x, p.y - c.y, p.z - c.z));
  out.Normalize(GetMagnitude());
}

void VORTEX_FIELD::ForceOnParticle(const KCORE::PARTICLE_SPRITE_ARRAY& arrays, int32_t i, VECTOR& out) {
  if (IsLiveParticle(arrays, i)) ForceAtPoint(ParticlePosition(arrays, i), out);
}

// ---- life

LIFE_FIELD::LIFE_FIELD(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : FORCE_FIELD_ABC(descriptor, handle, KIND_LIFE_FIELD) {}

KCOM::COMMUNICATOR_DESCRIPTOR* LIFE_FIELD::GetClassDescriptor() { return &s_lifeDescriptor; }

// A life field never pushes, but it still writes a zero so that out does not keep an earlier
// field's force.
void LIFE_FIELD::ForceAtPoint(const VECTOR&, VECTOR& out) { out = VECTOR(0.0f, 0.0f, 0.0f); }

void LIFE_FIELD::ForceOnParticle(const KCORE::PARTICLE_SPRITE_ARRAY& arrays, int32_t i, VECTOR& out) {
  if (IsLiveParticle(arrays, i)) out = VECTOR(0.0f, 0.0f, 0.0f);
}

// ---- a pass over particles

FORCE_FIELD_PASS::FORCE_FIELD_PASS(FORCE_FIELD_ABC& field) : m_field(&field), m_fieldKind(field.GetFieldKind()) {
  // Takes a snapshot: the sphere, the uniform force and the radial centre and magnitude are copied
  // here. Build the pass after Place and after any change to the field, or those paths work on old
  // values. The field is kept by address and must outlive the pass.
  const KCORE::BOUNDING_VOLUME* placed = field.GetPlacedShape();
  if (placed == nullptr) {
    // Agrees with ContainsPoint, which also answers false without a placed shape.
    m_contains = CONTAINS_NONE;
  } else if (field.GetShapeKind() == FORCE_FIELD_ABC::SHAPE_SPHERE &&
             placed->GetKind() == KCORE::BOUNDING_VOLUME::KIND_SPHERE) {
    // The quick path needs both the declared kind and the placed volume to be a sphere, since only
    // then do the copied centre and radius describe the whole shape.
    m_contains = CONTAINS_SPHERE;
    m_shapeCenter = placed->GetCenter();
    m_radius = placed->GetRadius();
  } else if (field.GetShapeKind() == FORCE_FIELD_ABC::SHAPE_BOX || field.GetShapeKind() == FORCE_FIELD_ABC::SHAPE_SPHERE) {
    // Boxes come here, and so does a field declared a sphere whose placed volume is of another
    // kind.
    m_contains = CONTAINS_FIELD;
  } else {
    m_contains = CONTAINS_NONE;
  }
  // The class the object was made as, told by its descriptor.
  const KCOM::CLASS_DESCRIPTOR* descriptor = field.GetDescriptor(true);
  // Without a descriptor the id is 0, which matches neither quick path and leads to the general
  // one.
  const int32_t classId = descriptor != nullptr ? descriptor->GetClassId() : 0;
  if (classId == UNIFORM_FIELD::CLASS_ID) {
    m_force = FORCE_UNIFORM;
    // The uniform force is the same at each point, so it is worked out once for the whole pass.
    m_uniform = UNIFORM_FIELD::Force(field.GetDirection(), field.GetMagnitude());
  } else if (classId == RADIAL_FIELD::CLASS_ID) {
    m_force = FORCE_RADIAL;
    // The radial force depends on the point, so only its inputs are copied.
    m_placedCenter = field.GetPlacedCenter();
    m_magnitude = field.GetMagnitude();
  } else {
    // Vortex and life fields take this path, as does a class with an id of its own derived from
    // the uniform or radial field, which may compute its force differently.
    m_force = FORCE_FIELD;
  }
}

}  // namespace VYN::M3D
