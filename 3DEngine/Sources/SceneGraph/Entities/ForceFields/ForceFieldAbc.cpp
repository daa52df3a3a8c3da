/*
 * Keeps the state the concrete force fields share and serves it to scripts, the stream reader and
 * the stored image. Script calls enter through ForceFieldMethod and end in CallMethod; loaded data
 * enters through ReadChunk and ends in ReadBody. Both set a magnitude, a direction and an owned
 * shape in the field's own frame. Place then carries these through a node's matrix into a second
 * owned shape, the only one ContainsPoint tests. So a shape set or read takes effect on
 * containment only after the next Place.
 */
#include "3DEngine/Sources/SceneGraph/Entities/ForceFields/ForceFieldAbc.h"

#include <cstring>
#include <memory>
#include <utility>

#include "3DEngine/Sources/SceneGraph/Entities/ForceFields/ForceFields.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelCore/Sources/Display/ParticleSpriteArray.h"
#include "KernelCore/Sources/Math/BvFactory.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// The class is abstract: its construct and destruct callbacks do nothing.
int32_t ForceFieldNothing(void*, void*, void*) { return 0; }

// The callback signature has no room for a method number, so each number gets its own
// instantiation that passes N on to CallMethod. An object that is not a force field is passed
// over, and the callback answers 0 whether or not CallMethod knew the number.
template <int32_t N>
int32_t ForceFieldMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  auto* field = dynamic_cast<FORCE_FIELD_ABC*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
  if (field != nullptr) field->CallMethod(N, arguments, result);
  return 0;
}

// N runs from 0 while script numbers start at FIRST_METHOD, so N = 3 registers method 19, the one
// given a vector result type.
template <int32_t... N>
void AddForceFieldMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  constexpr int32_t first = FORCE_FIELD_ABC::FIRST_METHOD;
  // Methods 17 and 19 answer a float and a vector.
  (KSERV::AddScriptMethod(descriptor, first + N, &ForceFieldMethod<first + N>,
                          first + N == 19 ? GetVectorType() : nullptr),
   ...);
}

void InitForceFieldClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ForceFieldNothing, &ForceFieldNothing);
  // With FIRST_METHOD 16 and LAST_METHOD 25 the sequence has 25 - 16 + 1 = 10 entries. A new
  // method needs both a higher LAST_METHOD and a case in CallMethod, or it is either not
  // registered or does nothing when called.
  descriptor->SetAbstract();
  AddForceFieldMethods(descriptor, std::make_integer_sequence<int32_t, FORCE_FIELD_ABC::LAST_METHOD -
                                                                          FORCE_FIELD_ABC::FIRST_METHOD + 1>());
  // The attribute goes through the same two callbacks as the script methods: 17 reads it and 16
  // writes it.
  KSERV::AddScriptProperty(descriptor, "magnitude", GetFloatType(), &ForceFieldMethod<17>,
                           &ForceFieldMethod<16>);
}

KCOM::COMMUNICATOR_DESCRIPTOR s_forceFieldDescriptor(VYN_STRING(""), FORCE_FIELD_ABC::CLASS_ID, nullptr,
                                                     static_cast<int32_t>(sizeof(FORCE_FIELD_ABC)),
                                                     &InitForceFieldClass, VYN_STRING(""),
                                                     ENTITY_ABC::GetClassDescriptor());

// Image offsets (the entity part takes the first 24 bytes; vectors sit in
// 16-byte slots).
constexpr uint32_t FIELD_KIND_OFFSET = 24;
constexpr uint32_t FIELD_MAGNITUDE_OFFSET = 28;
constexpr uint32_t FIELD_DIRECTION_OFFSET = 32;
constexpr uint32_t FIELD_SHAPE_KIND_OFFSET = 48;
// The shape pointer is followed by a gap: the centre is a vector and starts at the next multiple
// of 16, which is 64. These offsets describe stored data, so they must not follow a reordering of
// the class members.
constexpr uint32_t FIELD_SHAPE_OFFSET = 52;
constexpr uint32_t FIELD_CENTER_OFFSET = 64;
constexpr uint32_t FIELD_PLACED_DIRECTION_OFFSET = 80;
constexpr uint32_t FIELD_PLACED_SHAPE_OFFSET = 96;
constexpr uint32_t FIELD_PLACED_OFFSET = 100;
constexpr uint32_t FIELD_ENABLED_OFFSET = 101;

// Bytes of the stream form before the shape, of the shapes, and the field
// kind after it.
constexpr int32_t FIELD_HEAD_BYTES = 4 + 12 + 4;
constexpr int32_t FIELD_BOX_BYTES = 60;
constexpr int32_t FIELD_SPHERE_BYTES = 16;

}  // namespace

// The kind given here is the entity kind of the concrete class. It is separate from m_fieldKind,
// which stays -1 until ReadBody or SetFieldKind sets it.
FORCE_FIELD_ABC::FORCE_FIELD_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, int32_t kind)
    : ENTITY_ABC(descriptor, handle, kind) {}

FORCE_FIELD_ABC::~FORCE_FIELD_ABC() { FreeShapes(); }

KCOM::COMMUNICATOR_DESCRIPTOR* FORCE_FIELD_ABC::GetClassDescriptor() { return &s_forceFieldDescriptor; }

// Leaves m_shapeKind as it was, so a caller that does not end the object must set the kind itself.
// Both pointers are nulled so that a second call deletes nothing twice.
void FORCE_FIELD_ABC::FreeShapes() {
  delete m_shape;
  m_shape = nullptr;
  delete m_placedShape;
  m_placedShape = nullptr;
}

// The argument must not be the field's own shape, since FreeShapes deletes that before the copy is
// made. The placed sphere is only a default one, made so that Place can assign into it without
// allocating.
void FORCE_FIELD_ABC::SetSphereShape(const KCORE::SPHERE& sphere) {
  FreeShapes();
  m_shapeKind = SHAPE_SPHERE;
  m_shape = new KCORE::SPHERE(sphere);
  m_placedShape = new KCORE::SPHERE();
}

void FORCE_FIELD_ABC::SetBoxShape(const KCORE::OBB& box) {
  FreeShapes();
  m_shapeKind = SHAPE_BOX;
  m_shape = new KCORE::OBB(box);
  m_placedShape = new KCORE::OBB();
}

// Needs a matrix with its translation in the fourth row, which becomes the centre. Without a shape
// the centre and direction are still placed, which is what an unbounded use of the forces relies
// on.
void FORCE_FIELD_ABC::Place(const MATRIX& world) {
  m_center = VECTOR(world.m[3][0], world.m[3][1], world.m[3][2]);
  world.TransformVector(m_direction, m_placedDirection);
  if ((m_shapeKind == SHAPE_BOX || m_shapeKind == SHAPE_SPHERE) && m_shape != nullptr) {
    // A placed shape of the same kind takes the shape's values in place (a
    // copy is made of them just the same): placing runs every frame.
    if (m_placedShape != nullptr && m_placedShape->GetKind() == m_shape->GetKind()) {
      m_placedShape->Assign(*m_shape);
    } else {
      delete m_placedShape;
      m_placedShape = KCORE::BV_FACTORY::GetInstance().CreateCopy(*m_shape);
    }
    // Transform changes the volume in place. Because the placed shape was reset from m_shape just
    // above, the matrices of successive frames do not pile up on one another.
    if (m_placedShape != nullptr) m_placedShape->Transform(world);
  }
  // Stays set until the per-frame Update clears it. Nothing here tests it: ContainsPoint answers
  // from the last placed shape even after Update.
  m_placed = 1;
}

// A field without a shape contains no point, rather than every point. A shape kind other than box
// or sphere also answers false.
bool FORCE_FIELD_ABC::ContainsPoint(const VECTOR& p) const {
  if (m_placedShape == nullptr) return false;
  if (m_shapeKind == SHAPE_BOX) return m_placedShape->IsPointInside(p);
  if (m_shapeKind == SHAPE_SPHERE)
    return FORCE_FIELD_PASS::SphereContains(p, m_placedShape->GetCenter(), m_placedShape->GetRadius());
  return false;
}

bool FORCE_FIELD_ABC::ContainsParticle(const KCORE::PARTICLE_SPRITE_ARRAY& arrays, int32_t i) const {
  // The index is checked before the position arrays are read, as they are indexed directly.
  if (i < 0 || i >= arrays.GetCount()) return false;
  return ContainsPoint(VECTOR(arrays.GetPositionsX()[i], arrays.GetPositionsY()[i], arrays.GetPositionsZ()[i]));
}

bool FORCE_FIELD_ABC::CallMethod(int32_t n, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  const auto vector = [&reader] {
    // Separate declarations fix the order in which the reader advances. Calling Float three times
    // as arguments of VECTOR would leave the order to the compiler and could swap the components.
    const float x = reader.Float(), y = reader.Float(), z = reader.Float();
    return VECTOR(x, y, z);
  };
  switch (n) {
    // Goes through the virtual SetMagnitude, so a field that overrides it sees script changes;
    // ReadBody writes the member directly.
    case 16: SetMagnitude(reader.Float()); return true;
    case 17: KSERV::StoreResult(result, m_magnitude); return true;
    case 18:
    case 20: m_direction = vector(); return true;
    case 19: {
      // Copied through a plain array so that exactly 12 bytes reach the result, whatever the size
      // of VECTOR.
      const float d[3] = {m_direction.x, m_direction.y, m_direction.z};
      if (result != nullptr) std::memcpy(result, d, sizeof(d));
      return true;
    }
    case 21: {
      // Three floats passed by reference.
      auto* x = reader.Pointer<float>();
      // All three pointers are read before any is written, and each may be null on its own: a
      // script can ask for one component only.
      auto* y = reader.Pointer<float>();
      auto* z = reader.Pointer<float>();
      if (x != nullptr) *x = m_direction.x;
      if (y != nullptr) *y = m_direction.y;
      if (z != nullptr) *z = m_direction.z;
      return true;
    }
    case 22: SetSphereShape(KCORE::SPHERE(VECTOR(0.0f, 0.0f, 0.0f), reader.Float())); return true;
    case 23: {
      // The script gives full edge lengths while the box takes half ones: a size of (4, 2, 6)
      // gives half extents 2, 1 and 3 around the field's origin.
      const VECTOR size = vector();
      KCORE::OBB box;
      box.Set(VECTOR(0.0f, 0.0f, 0.0f), VECTOR(1.0f, 0.0f, 0.0f), VECTOR(0.0f, 1.0f, 0.0f), VECTOR(0.0f, 0.0f, 1.0f),
              size.x * 0.5f, size.y * 0.5f, size.z * 0.5f);
      SetBoxShape(box);
      return true;
    }
    case 24: SetEnabled(reader.Bool()); return true;
    case 25: KSERV::StoreBoolResult(result, IsEnabled()); return true;
    default: return false;
  }
}

bool FORCE_FIELD_ABC::ReadBody(KCORE::IO_STREAM& stream) {
  // Only used to name the field in the warning; -1 stands for a field without a handle.
  const int32_t id = GetHandle() != nullptr ? GetHandle()->GetObjectId() : -1;
  auto refuse = [id]() {
    LogWarning("FORCE_FIELD %d : force-field chunk cut short", id);
    return false;
  };
  // Everything is read into locals, with the remaining size checked before each part, so a refusal
  // at any point leaves the members untouched. A complete body takes 20 + 4 = 24 bytes without a
  // shape, 40 with a sphere and 84 with a box.
  if (stream.GetSize() - stream.GetPos() < FIELD_HEAD_BYTES) return refuse();
  float magnitude = 0.0f;
  VECTOR direction;
  int32_t shapeKind = 0;
  stream.GetFloat(magnitude);
  stream.GetFloat(direction.x);
  stream.GetFloat(direction.y);
  stream.GetFloat(direction.z);
  stream.GetInt(shapeKind);
  std::unique_ptr<KCORE::OBB> box;
  std::unique_ptr<KCORE::SPHERE> sphere;
  if (shapeKind == SHAPE_BOX) {
    if (stream.GetSize() - stream.GetPos() < FIELD_BOX_BYTES) return refuse();
    box = std::make_unique<KCORE::OBB>();
    box->Read(stream);
  } else if (shapeKind == SHAPE_SPHERE) {
    if (stream.GetSize() - stream.GetPos() < FIELD_SPHERE_BYTES) return refuse();
    sphere = std::make_unique<KCORE::SPHERE>();
    sphere->Read(stream);
  }
  // The field kind comes after the shape, so its room can be checked only once the shape has been
  // consumed.
  if (stream.GetSize() - stream.GetPos() < 4) return refuse();
  int32_t fieldKind = -1;
  stream.GetInt(fieldKind);
  m_magnitude = magnitude;
  m_direction = direction;
  // From here on nothing can refuse the chunk. The setters copy the shape and drop the old ones;
  // the local is freed on return.
  if (box != nullptr) {
    SetBoxShape(*box);
  } else if (sphere != nullptr) {
    SetSphereShape(*sphere);
  } else {
    FreeShapes();
    // An unknown kind is kept as read but has no shape, so ContainsPoint answers false for it.
    m_shapeKind = shapeKind;
  }
  m_fieldKind = fieldKind;
  return true;
}

// The instance must point at the COMMUNICATOR part of the object. The result of ReadBody is
// dropped, since the reader callback returns nothing: a refused chunk shows only in the log.
void FORCE_FIELD_ABC::ReadChunk(KCORE::IO_STREAM* stream, void* instance) {
  auto* field = dynamic_cast<FORCE_FIELD_ABC*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || field == nullptr) return;
  field->ReadBody(*stream);
}

void FORCE_FIELD_ABC::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<FORCE_FIELD_ABC>;
  using OWNED = KCORE::BV_OWNED_IMAGE_FIELD<FORCE_FIELD_ABC>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Value<&FORCE_FIELD_ABC::m_fieldKind>(FIELD_KIND_OFFSET));
  layout.AddField(FIELDS::Value<&FORCE_FIELD_ABC::m_magnitude>(FIELD_MAGNITUDE_OFFSET));
  // Vectors are given an explicit size of 12, the three floats, leaving the last 4 bytes of each
  // 16-byte slot out of the field.
  layout.AddField(FIELDS::Value<&FORCE_FIELD_ABC::m_direction>(FIELD_DIRECTION_OFFSET, 12));
  layout.AddField(FIELDS::Value<&FORCE_FIELD_ABC::m_shapeKind>(FIELD_SHAPE_KIND_OFFSET));
  layout.AddField(OWNED::Pointer<&FORCE_FIELD_ABC::m_shape>(FIELD_SHAPE_OFFSET));
  layout.AddField(FIELDS::Value<&FORCE_FIELD_ABC::m_center>(FIELD_CENTER_OFFSET, 12));
  layout.AddField(FIELDS::Value<&FORCE_FIELD_ABC::m_placedDirection>(FIELD_PLACED_DIRECTION_OFFSET, 12));
  layout.AddField(OWNED::Pointer<&FORCE_FIELD_ABC::m_placedShape>(FIELD_PLACED_SHAPE_OFFSET));
  layout.AddField(FIELDS::Value<&FORCE_FIELD_ABC::m_placed>(FIELD_PLACED_OFFSET));
  layout.AddField(FIELDS::Value<&FORCE_FIELD_ABC::m_enabled>(FIELD_ENABLED_OFFSET));
}

}  // namespace VYN::M3D
