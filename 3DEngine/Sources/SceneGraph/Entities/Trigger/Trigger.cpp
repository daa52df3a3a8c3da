/*
 * Keeps a set of volumes attached to a node and reports how objects enter, face, turn within and
 * leave them. The geometric tests read m_volumes, while UpdateRememberedState compares the present
 * inside and facing answers with the entry kept in m_states and turns the difference into one
 * event. It therefore has to be called for an object after it has left as well, or the entry
 * stays. Chunks replace the volumes, angles and active flag through ReadBody, and the stored image
 * also carries the object states.
 */
#include "3DEngine/Sources/SceneGraph/Entities/Trigger/Trigger.h"

#include <cmath>
#include <new>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Needed ahead of the descriptor, which stores its address; the definition in turn uses functions
// that refer to the descriptor.
void InitTriggerClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_triggerDescriptor(VYN_STRING(""), TRIGGER::CLASS_ID, nullptr,
                                                  static_cast<int32_t>(sizeof(TRIGGER)), &InitTriggerClass,
                                                  VYN_STRING(""), ENTITY_ABC::GetClassDescriptor());

int32_t ConstructTrigger(void* self, void*, void* arguments) {
  new (self) TRIGGER(&s_triggerDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Ends the object's life without freeing its memory, which ConstructTrigger did not allocate
// either.
int32_t DestructTrigger(void* self, void*, void*) {
  static_cast<TRIGGER*>(static_cast<KCOM::COMMUNICATOR*>(self))->~TRIGGER();
  return 0;
}

// Unlike the construct and destruct functions, self is here a COM_INSTANCE, and the trigger is
// obtained from it. A null self or a communicator of another class is ignored, and the result is 0
// in each case.
int32_t TriggerMethod16(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  auto* trigger = dynamic_cast<TRIGGER*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
  if (trigger != nullptr) trigger->CallMethod(16, arguments, result);
  return 0;
}

void InitTriggerClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructTrigger, &DestructTrigger);
  // The trailing space is part of the chunk name. Both versions end in ReadBody; version 2 adds
  // the active flag.
  descriptor->AddChunkReader("TRIGGER ", 1, &TRIGGER::ReadChunkV1);
  descriptor->AddChunkReader("TRIGGER ", 2, &TRIGGER::ReadChunkV2);
  KSERV::AddScriptMethod(descriptor, 16, &TriggerMethod16);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_triggerImage(KCORE::IMAGE_FAMILY_CLASS, TRIGGER::CLASS_ID, TRIGGER::IMAGE_SIZE,
                                                    "TRIGGER", &TRIGGER::BuildImageLayout);

constexpr float TRIGGER_PI = 3.1415927f;
constexpr float TRIGGER_TWO_PI = 6.2831855f;
// Bytes of a volume's stream form: six planes of four floats.
constexpr int32_t TRIGGER_VOLUME_BYTES = 96;

}  // namespace

TRIGGER::TRIGGER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ENTITY_ABC(descriptor, handle, KIND_TRIGGER) {}

TRIGGER::~TRIGGER() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* TRIGGER::GetClassDescriptor() { return &s_triggerDescriptor; }

// ---------------------------------------------------------------- volumes

void TRIGGER::AddVolume(const HEXAHEDRON& shape, COLOR colour) {
  m_volumes.push_back(VOLUME{colour, shape});
  VolumesChanged();
}

void TRIGGER::SetSingleVolume(const KCORE::OBB& box) {
  ClearVolumes();
  HEXAHEDRON shape;
  shape.SetFromOBB(box);
  AddVolumeDefault(shape);
}

// An index out of range is ignored. Later volumes move down by one, so indices held by a caller no
// longer match.
void TRIGGER::RemoveVolume(int32_t index) {
  if (index < 0 || index >= GetVolumeCount()) return;
  m_volumes.erase(m_volumes.begin() + index);
  VolumesChanged();
}

bool TRIGGER::SetVolumeShape(int32_t index, const HEXAHEDRON& shape) {
  if (index < 0 || index >= GetVolumeCount()) return false;
  m_volumes[static_cast<size_t>(index)].shape = shape;
  // Called after a change of shape or number, but not by the setters that change only a colour.
  VolumesChanged();
  return true;
}

bool TRIGGER::SetVolumeValue(int32_t index, COLOR colour) {
  if (index < 0 || index >= GetVolumeCount()) return false;
  m_volumes[static_cast<size_t>(index)].colour = colour;
  return true;
}

void TRIGGER::SetAllVolumeValues(COLOR colour) {
  for (VOLUME& volume : m_volumes) volume.colour = colour;
}

const HEXAHEDRON* TRIGGER::GetVolumeShape(int32_t index) const {
  if (index < 0 || index >= GetVolumeCount()) return nullptr;
  return &m_volumes[static_cast<size_t>(index)].shape;
}

// The stored colour is used unless the trigger is active and that colour equals the default; then
// the colour shows whether any object is remembered inside. A volume given the default colour on
// purpose is treated the same way.
COLOR TRIGGER::GetVolumeDisplayColor(int32_t index) const {
  if (index < 0 || index >= GetVolumeCount()) return DEFAULT_COLOR;
  const COLOR colour = m_volumes[static_cast<size_t>(index)].colour;
  if (m_active && colour.value == DEFAULT_COLOR.value) return m_states.empty() ? EMPTY_COLOR : OCCUPIED_COLOR;
  return colour;
}

void TRIGGER::TransformVolumes(const MATRIX& matrix) {
  for (VOLUME& volume : m_volumes) volume.shape.Transform(matrix);
  VolumesChanged();
}

// The plain mean of the volume centres, not weighted by size: centres at x = 0, 0 and 6 give 2. On
// failure out is left untouched, including when a single volume has no centre.
bool TRIGGER::GetVolumesCenter(VECTOR& out) const {
  if (m_volumes.empty()) return false;
  VECTOR sum(0.0f, 0.0f, 0.0f);
  for (const VOLUME& volume : m_volumes) {
    VECTOR centre;
    if (!volume.shape.GetCenter(centre)) return false;
    sum += centre;
  }
  out = sum * (1.0f / static_cast<float>(m_volumes.size()));
  return true;
}

bool TRIGGER::ContainsPoint(const VECTOR& point, NODE& node) const {
  const MATRIX& global = node.GetGlobalMatrix();
  for (const VOLUME& volume : m_volumes) {
    // A copy, because Transform works in place and the stored shape must stay in the node's space.
    HEXAHEDRON placed = volume.shape;
    placed.Transform(global);
    if (placed.IsPointInside(point)) return true;
  }
  return false;
}

void TRIGGER::AppendVolumeShapes(std::vector<HEXAHEDRON>& out) const {
  for (const VOLUME& volume : m_volumes) out.push_back(volume.shape);
}

bool TRIGGER::IntersectsBox(NODE& node, const KCORE::AABB& box) const {
  return IntersectsBoxAt(node.GetGlobalPosition(), box);
}

bool TRIGGER::IntersectsBoxAt(const VECTOR& position, const KCORE::AABB& box) const {
  // Moves the box into the volumes' space instead of moving each volume: a node at x = 10 and a
  // box centred at 12 give 2. Only the position enters this test, whereas ContainsPoint applies
  // the whole global matrix.
  const VECTOR centre = box.GetCenter() + -position;
  const VECTOR& size = box.GetSizeVector();
  for (const VOLUME& volume : m_volumes)
    if (volume.shape.MeetsBox(centre, size)) return true;
  return false;
}

// ---------------------------------------------------------------- angles

void TRIGGER::SetAngle(float angle) {
  // The remainder keeps the sign of its input, hence the correction: 7 becomes about 0.717, while
  // -1 stays -1 and is then raised to about 5.283.
  float a = std::fmod(angle, TRIGGER_TWO_PI);
  if (a < 0.0f) a += TRIGGER_TWO_PI;
  m_angle = a;
}

// Pi is the largest useful value, because the difference it is compared with is never more than
// half a turn.
void TRIGGER::SetAngleTolerance(float tolerance) {
  if (tolerance < 0.0f) tolerance = 0.0f;
  if (tolerance > TRIGGER_PI) tolerance = TRIGGER_PI;
  m_tolerance = tolerance;
}

void TRIGGER::SetActive(bool active) {
  m_active = active;
  // Forgets the objects without reporting that they left; one still inside is reported as entered
  // at its next update.
  if (!active) m_states.clear();
}

// Tests whether heading b points against heading a, which is why pi is added: a = 0 and b = pi
// give a difference of 0. The last comparison is strict, so a difference equal to the tolerance
// fails.
bool TRIGGER::AngleWithinTolerance(float a, float b, float tolerance) {
  if (static_cast<double>(tolerance) >= ALWAYS_FACING) return true;
  const float sum = a + TRIGGER_PI;
  const float difference = sum - b;
  // The remainder lies within one turn either way, so a single correction brings it to the shorter
  // way round. With a = 1 and b = 0.5 the difference is about 3.642, which becomes -2.642.
  float d = std::fmod(difference, TRIGGER_TWO_PI);
  if (d > TRIGGER_PI) d -= TRIGGER_TWO_PI;
  if (d < -TRIGGER_PI) d += TRIGGER_TWO_PI;
  return tolerance > std::fabs(d);
}

// ---------------------------------------------------------------- object states

TRIGGER::OBJECT_STATE* TRIGGER::FindState(uint32_t key) {
  // The pointer returned leads into the vector and is valid only until an entry is added or
  // removed.
  for (OBJECT_STATE& state : m_states)
    if (state.key == key) return &state;
  return nullptr;
}

// Reads the node's position once, so that one placement can serve several updates; the heading is
// read only when first needed.
TRIGGER::PLACEMENT::PLACEMENT(NODE& placed) : node(&placed), position(placed.GetGlobalPosition()) {}

int32_t TRIGGER::UpdateObjectState(uint32_t key, NODE& node, const KCORE::AABB& box, float heading) {
  PLACEMENT placement(node);
  OBJECT_HEADING given(heading);
  return UpdateObjectState(key, placement, box, given);
}

float TRIGGER::OBJECT_HEADING::Get() {
  // The flag makes later calls return the stored value, so a heading is computed at most once, and
  // not at all for an object that stays outside.
  if (!read) {
    value = memo != nullptr ? node->GetGlobalHeadingAngle(*memo) : node->GetGlobalHeadingAngle();
    read = true;
  }
  return value;
}

// An object that enters turned away gives EVENT_ENTERED_NOT_FACING and is stored with 0; once it
// turns, EVENT_STARTED_FACING and 1; unchanged, EVENT_STILL_FACING; on leaving, EVENT_LEFT_FACING,
// and its entry is removed. An unknown object outside gives EVENT_NONE and stores nothing.
int32_t TRIGGER::UpdateRememberedState(uint32_t key, PLACEMENT& placement, bool inside, OBJECT_HEADING& heading) {
  bool facing = false;
  // Headings matter only inside, so neither one is read for an object outside.
  if (inside) {
    if (!placement.headingRead) {
      placement.heading = placement.headingMemo != nullptr
                              ? placement.node->GetGlobalHeadingAngle(*placement.headingMemo)
                              : placement.node->GetGlobalHeadingAngle();
      placement.headingRead = true;
    }
    facing = AngleWithinTolerance(placement.heading + m_angle, heading.Get(), m_tolerance);
  }
  OBJECT_STATE* state = FindState(key);
  if (state == nullptr) {
    if (!inside) return EVENT_NONE;
    m_states.push_back(OBJECT_STATE{static_cast<uint8_t>(facing ? 1 : 0), key});
    return facing ? EVENT_ENTERED_FACING : EVENT_ENTERED_NOT_FACING;
  }
  // Taken before the entry can be erased or changed. Leaving is reported with this remembered
  // value, since facing is not worked out for an object outside.
  const bool wasFacing = state->facing == 1;
  if (!inside) {
    // The distance from the start of the vector turns the pointer into the iterator erase needs.
    m_states.erase(m_states.begin() + (state - m_states.data()));
    return wasFacing ? EVENT_LEFT_FACING : EVENT_LEFT_NOT_FACING;
  }
  if (wasFacing == facing) return facing ? EVENT_STILL_FACING : EVENT_STILL_NOT_FACING;
  state->facing = facing ? 1 : 0;
  return facing ? EVENT_STARTED_FACING : EVENT_STOPPED_FACING;
}

// 0 means not remembered, 1 inside and facing, 2 inside but not facing.
int32_t TRIGGER::GetObjectState(uint32_t key) const {
  for (const OBJECT_STATE& state : m_states)
    if (state.key == key) return state.facing == 1 ? 1 : 2;
  return 0;
}

// No event results; if the object is still inside, its next update reports it as entering.
void TRIGGER::RemoveObjectState(uint32_t key) {
  if (OBJECT_STATE* state = FindState(key)) m_states.erase(m_states.begin() + (state - m_states.data()));
}

void TRIGGER::Assign(const TRIGGER& other) {
  // Without this, ClearVolumes would act on the very list that is about to be copied.
  if (&other == this) return;
  m_tolerance = other.m_tolerance;
  m_angle = other.m_angle;
  ClearVolumes();
  for (int32_t i = 0; i < other.GetVolumeCount(); ++i)
    AddVolume(other.m_volumes[static_cast<size_t>(i)].shape, other.GetVolumeDisplayColor(i));
}

void TRIGGER::CallMethod(int32_t number, const void* arguments, void*) {
  KSERV::ARGUMENT_READER reader(arguments);
  // The integer argument is taken as a packed colour for all volumes; other method numbers do
  // nothing.
  if (number == 16) SetAllVolumeValues(COLOR(static_cast<uint32_t>(reader.Int())));
}

// ---------------------------------------------------------------- loading

bool TRIGGER::ReadBody(KCORE::IO_STREAM& stream, int32_t version) {
  const int32_t id = GetHandle() != nullptr ? GetHandle()->GetObjectId() : -1;
  // Two floats and the count make 12 bytes; the active flag of version 2 adds one.
  const int32_t header = version >= 2 ? 13 : 12;
  const int32_t left = stream.GetSize() - stream.GetPos();
  if (left < header) {
    LogWarning("TRIGGER %d : \"TRIGGER \" version %d chunk cut short", id, version);
    return false;
  }
  float angle = 0.0f;
  float tolerance = 0.0f;
  // Starts from the present value, so a version 1 chunk leaves the flag as it was.
  bool active = m_active;
  int32_t count = 0;
  stream.GetFloat(angle);
  stream.GetFloat(tolerance);
  if (version >= 2) stream.GetBool(active);
  stream.GetInt(count);
  // Dividing the bytes left avoids the overflow that multiplying a large count could cause. With
  // 205 bytes in version 2, (205 - 13) / 96 = 2 volumes are the most accepted. The test must come
  // before the count sizes the vectors.
  if (count < 0 || count > (left - header) / TRIGGER_VOLUME_BYTES) {
    LogWarning("TRIGGER %d : \"TRIGGER \" version %d chunk with %d volumes in %d bytes", id, version, count,
               left - header);
    return false;
  }
  // Filled apart from the members, which change only after both checks have passed; a refused
  // chunk leaves the trigger as it was.
  std::vector<VOLUME> volumes(static_cast<size_t>(count));
  // Gathers the corners of all volumes, so that one sphere can be fitted around them together.
  std::vector<VECTOR> corners;
  corners.reserve(static_cast<size_t>(count) * 8);
  for (VOLUME& volume : volumes) {
    volume.colour = DEFAULT_COLOR;
    volume.shape.Read(stream);
    volume.shape.GetCornerList(corners);
  }
  m_volumes.swap(volumes);
  VolumesChanged();
  m_angle = angle;
  m_tolerance = tolerance;
  m_active = active;
  m_sphere.SetFromPointArray(static_cast<int32_t>(corners.size()), corners.data());
  return true;
}

// Writes the version 2 form, so the order must stay that of ReadBody. Colours are not written, and
// volumes read back have the default one.
void TRIGGER::WriteBody(KCORE::IO_STREAM& stream) const {
  stream.PutFloat(m_angle);
  stream.PutFloat(m_tolerance);
  stream.PutBool(m_active);
  stream.PutInt(GetVolumeCount());
  for (const VOLUME& volume : m_volumes) volume.shape.Write(stream);
}

void TRIGGER::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  auto* trigger = dynamic_cast<TRIGGER*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && trigger != nullptr) trigger->ReadBody(*stream, 1);
}

void TRIGGER::ReadChunkV2(KCORE::IO_STREAM* stream, void* instance) {
  auto* trigger = dynamic_cast<TRIGGER*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && trigger != nullptr) trigger->ReadBody(*stream, 2);
}

// ---------------------------------------------------------------- stored image

// The 32-bit layout: the entity part (24 bytes), the volume vector (records
// of a colour and six planes, 100 bytes), the object-state vector (a byte
// and a key, 8 bytes), the bounding sphere in its 16-byte slot at 48, the
// angle, the tolerance and the active byte.
struct TRIGGER_IMAGE {
  static constexpr uint32_t VOLUMES = 24;
  static constexpr uint32_t STATES = 36;
  static constexpr uint32_t SPHERE = 48;
  static constexpr uint32_t ANGLE = 80;
  static constexpr uint32_t TOLERANCE = 84;
  static constexpr uint32_t ACTIVE = 88;

  // Built once at first use and then shared. The 4-byte colour and the 96 bytes of planes fill the
  // 100-byte record.
  static const KCORE::IMAGE_LAYOUT& Volume() {
    static const KCORE::IMAGE_LAYOUT layout = [] {
      KCORE::IMAGE_LAYOUT element(0, 100, "TRIGGER volume");
      element.AddField(KCORE::IMAGE_FIELDS<TRIGGER::VOLUME>::Value<&TRIGGER::VOLUME::colour>(0));
      element.AddField(KCORE::IMAGE_FIELDS<TRIGGER::VOLUME>::Value<&TRIGGER::VOLUME::shape>(4));
      return element;
    }();
    return layout;
  }
  static const KCORE::IMAGE_LAYOUT& State() {
    static const KCORE::IMAGE_LAYOUT layout = [] {
      KCORE::IMAGE_LAYOUT element(0, 8, "TRIGGER object state");
      element.AddField(KCORE::IMAGE_FIELDS<TRIGGER::OBJECT_STATE>::Value<&TRIGGER::OBJECT_STATE::facing>(0));
      // The key starts at 4 because the facing byte is padded to a 32-bit boundary.
      element.AddField(KCORE::IMAGE_FIELDS<TRIGGER::OBJECT_STATE>::Value<&TRIGGER::OBJECT_STATE::key>(4));
      return element;
    }();
    return layout;
  }
  static const KCORE::IMAGE_LAYOUT& Sphere() {
    return *KCORE::BOUNDING_VOLUME::GetImageLayout(KCORE::BOUNDING_VOLUME::KIND_SPHERE);
  }
  // A stored bool: any byte other than 0 reads as true.
  static KCORE::IMAGE_FIELD Active() {
    return KCORE::IMAGE_FIELD{ACTIVE, 1, KCORE::IMAGE_FIELD_KIND::VALUE,
                              [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
                                static_cast<TRIGGER*>(live)->m_active = source[0] != 0;
                              },
                              [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
                                destination[0] = static_cast<const TRIGGER*>(live)->m_active ? 1 : 0;
                              }};
  }
  static void Build(KCORE::IMAGE_LAYOUT& layout) {
    using F = KCORE::IMAGE_FIELDS<TRIGGER>;
    layout.AddField(F::VTable(0));
    layout.AddField(F::Vector<&TRIGGER::m_volumes, &Volume>(VOLUMES));
    // Remembered objects are kept in the image, unlike in the chunk, so a trigger restored from it
    // goes on from the same states.
    layout.AddField(F::Vector<&TRIGGER::m_states, &State>(STATES));
    layout.AddField(F::Embedded<&TRIGGER::m_sphere, &Sphere>(SPHERE));
    layout.AddField(F::Value<&TRIGGER::m_angle>(ANGLE));
    layout.AddField(F::Value<&TRIGGER::m_tolerance>(TOLERANCE));
    layout.AddField(Active());
  }
};

void TRIGGER::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) { TRIGGER_IMAGE::Build(layout); }

}  // namespace VYN::M3D
