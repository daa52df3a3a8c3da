/*
 * Emits, ages, moves and draws the sprite particles of a scene node, and ties this to the engine's
 * script calls, stream chunks and stored images. Life span and spawn rate size a particle array,
 * over which a batch is built for drawing, so the array is made before the batch and outlives it.
 * Display drives the simulation: when the emitter is visible and an update is due, Update moves
 * the living particles and then adds new ones. Both passes refill one table of force fields that
 * the emitters share, so two emitters must not be updated at once.
 */
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleEmitter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/SceneGraph/Entities/ForceFields/ForceFields.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleShape.h"
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleSystem.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Display/ParticleShapeSpriteData.h"
#include "KernelCore/Sources/Display/ParticleSpriteArray.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/SpriteTableAbc.h"
#include "KernelCore/Sources/Math/BvFactory.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Random.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

void InitEmitterClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_emitterDescriptor(VYN_STRING(""), PARTICLE_EMITTER::CLASS_ID, nullptr,
                                                  static_cast<int32_t>(sizeof(PARTICLE_EMITTER)), &InitEmitterClass,
                                                  VYN_STRING(""), ENTITY_ABC::GetClassDescriptor());

// The object is built by placement new in storage the caller provides, so nothing is allocated
// here. The third argument is taken as the object's handle.
int32_t ConstructEmitter(void* self, void*, void* arguments) {
  new (self) PARTICLE_EMITTER(&s_emitterDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}
// Ends the object's life without releasing its storage, to match the placement new of
// ConstructEmitter. The untyped pointer is read as a COMMUNICATOR and cast down from there, so
// callers must pass the COMMUNICATOR address.
int32_t DestructEmitter(void* self, void*, void*) {
  static_cast<PARTICLE_EMITTER*>(static_cast<KCOM::COMMUNICATOR*>(self))->~PARTICLE_EMITTER();
  return 0;
}

// The callback signature carries no method number, so N is fixed at compile time and handed to
// CallMethod. A null object or one that is not an emitter is ignored and the result left
// unwritten. The return value is 0 in every case, even when CallMethod answers false.
template <int32_t N>
int32_t EmitterMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  auto* emitter = dynamic_cast<PARTICLE_EMITTER*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
  if (emitter != nullptr) emitter->CallMethod(N, arguments, result);
  return 0;
}

// Class of the object a method returns, null for the other numbers. It must agree with what
// CallMethod stores: 17 answers the shape, 31 and 36 a vector.
KCOM::CLASS_DESCRIPTOR* EmitterResultClass(int32_t n) {
  if (n == 17) return PARTICLE_SHAPE::GetClassDescriptor();
  if (n == 31 || n == 36) return GetVectorType();
  return nullptr;
}

// Registers a contiguous run of numbers by folding over the sequence: index 0 becomes
// FIRST_METHOD, index 1 becomes FIRST_METHOD + 1, and so on. A new method needs a case in
// CallMethod and a number within FIRST_METHOD to LAST_METHOD; a number without a case does nothing
// when called.
template <int32_t... N>
void AddEmitterMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  constexpr int32_t first = PARTICLE_EMITTER::FIRST_METHOD;
  (KSERV::AddScriptMethod(descriptor, first + N, &EmitterMethod<first + N>, EmitterResultClass(first + N)), ...);
}

// The reader callback is given no version, so the version is part of the function itself. An
// object of another class or a null stream is passed over silently.
template <int32_t VERSION>
void ReadEmitterChunk(KCORE::IO_STREAM* stream, void* instance) {
  auto* emitter = dynamic_cast<PARTICLE_EMITTER*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && emitter != nullptr) emitter->ReadBody(*stream, VERSION);
}

// A property is a pair of CallMethod numbers, getter first: <19, 18> reads through method 19 and
// writes through method 18. Both are bound to the same callbacks that the numbered methods use.
template <int32_t GET, int32_t SET>
void AddEmitterProperty(KCOM::CLASS_DESCRIPTOR* descriptor, const char* name, KCOM::CLASS_DESCRIPTOR* type) {
  KSERV::AddScriptProperty(descriptor, name, type, &EmitterMethod<GET>, &EmitterMethod<SET>);
}

void InitEmitterClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructEmitter, &DestructEmitter);
  // Both versions end in ReadBody; version 1 differs by one more float, the view distance.
  descriptor->AddChunkReader("PARTICLE SHAPE SPRITE", 0, &ReadEmitterChunk<0>);
  descriptor->AddChunkReader("PARTICLE SHAPE SPRITE", 1, &ReadEmitterChunk<1>);
  AddEmitterProperty<17, 16>(descriptor, "ParticleShape", PARTICLE_SHAPE::GetClassDescriptor());
  AddEmitterProperty<19, 18>(descriptor, "spawnRate", GetFloatType());
  AddEmitterProperty<26, 25>(descriptor, "speed", GetFloatType());
  AddEmitterProperty<33, 32>(descriptor, "spinAngleSpeed", GetFloatType());
  AddEmitterProperty<45, 44>(descriptor, "bActive", GetBoolType());
  AddEmitterProperty<28, 27>(descriptor, "spinAngle", GetFloatType());
  AddEmitterProperty<48, 47>(descriptor, "emitterScaleX", GetFloatType());
  AddEmitterProperty<50, 49>(descriptor, "emitterScaleY", GetFloatType());
  AddEmitterProperty<52, 51>(descriptor, "emitterScaleZ", GetFloatType());
  AddEmitterMethods(descriptor, std::make_integer_sequence<int32_t, PARTICLE_EMITTER::LAST_METHOD -
                                                                         PARTICLE_EMITTER::FIRST_METHOD + 1>());
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_emitterImage(KCORE::IMAGE_FAMILY_CLASS, PARTICLE_EMITTER::CLASS_ID,
                                                    PARTICLE_EMITTER::IMAGE_SIZE, "PARTICLE_EMITTER",
                                                    &PARTICLE_EMITTER::BuildImageLayout);

// The force-field table every emitter fills anew at the start of each
// update and emission (main thread only).
struct EMITTER_FIELD_TABLE {
  // Filled from index 0 without gaps. A new fill resets count but does not clear the entries, so
  // those at or past count are leftovers and must not be read.
  FORCE_FIELD_ABC* fields[PARTICLE_EMITTER::MAX_FIELDS] = {};
  // The same fields as the particle passes read them, made once the table
  // is complete.
  FORCE_FIELD_PASS passes[PARTICLE_EMITTER::MAX_FIELDS];
  int32_t count = 0;
  // No field of field kind 1 or 2.
  bool uniform = true;
};
EMITTER_FIELD_TABLE s_fieldTable;

constexpr float EMITTER_DEGREES = 0.01745329f;
constexpr float EMITTER_TWO_PI = 6.2831855f;
constexpr float EMITTER_EPSILON = 1e-6f;
// A field of this kind exerts no force: a particle found inside it has its remaining life set to
// 0.
constexpr int32_t FIELD_KIND_LIFE = 3;
// An emitter's own field of this kind is left out of the table made for emission, but takes part
// in the one made for the update.
constexpr int32_t FIELD_KIND_SKIPPED_AT_SPAWN = 4;

float EmitterUnit() { return static_cast<float>(VYN::rand()) / static_cast<float>(VYN_RAND_MAX); }

// For log messages; -1 stands for an object without a handle.
int32_t EmitterObjectId(const KCOM::COMMUNICATOR& object) {
  return object.GetHandle() != nullptr ? object.GetHandle()->GetObjectId() : -1;
}

// A field of one of these kinds clears the table's uniform flag, which moves the update from the
// whole-array path to the one that evaluates and steps particle by particle.
bool IsFieldKindSpaceVarying(int32_t kind) { return kind == 1 || kind == 2; }

// The node behind a reference whose handle is loaded; nothing is loaded.
NODE* LoadedNode(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  COM_HANDLE* handle = reference.GetHandle();
  if (handle == nullptr || !handle->IsLoaded()) return nullptr;
  return NODE::From(reference);
}

// Recomputes the matrix when the node's valid flag is down, so that a node moved since the last
// computation does not place its field or its particles with a stale matrix.
const MATRIX& FreshGlobalMatrix(NODE& node) {
  if (!node.HasFlag(NODE::FLAG_GLOBAL_VALID)) return node.UpdateGlobalMatrix();
  return node.GetGlobalMatrix();
}

// The field a loaded node carries, or null.
FORCE_FIELD_ABC* FieldOfNode(NODE* node) {
  return node != nullptr ? KCOM::OfClass<FORCE_FIELD_ABC>(node->GetEntity()) : nullptr;
}

// Keeps a zone field that the emitter also lists itself from acting twice.
bool FieldTableHas(const FORCE_FIELD_ABC* field) {
  for (int32_t i = 0; i < s_fieldTable.count; ++i)
    if (s_fieldTable.fields[i] == field) return true;
  return false;
}

// The caller must have checked that count is below MAX_FIELDS, since the table bound is not tested
// here. The field is placed with its node's up-to-date matrix before particles are tested against
// it.
void AppendField(FORCE_FIELD_ABC& field, NODE& node) {
  field.Place(FreshGlobalMatrix(node));
  s_fieldTable.fields[s_fieldTable.count++] = &field;
  if (IsFieldKindSpaceVarying(field.GetFieldKind())) s_fieldTable.uniform = false;
}

VECTOR ReadEmitterVector(KCORE::IO_STREAM& stream) {
  VECTOR v;
  stream.GetFloat(v.x);
  stream.GetFloat(v.y);
  stream.GetFloat(v.z);
  return v;
}

void WriteEmitterVector(KCORE::IO_STREAM& stream, const VECTOR& v) { stream.PutFloat(v.x).PutFloat(v.y).PutFloat(v.z); }

// The stream forms of the volumes: a box's centre, axes and half extents; a
// sphere's centre and radius.
void WriteEmitterBox(KCORE::IO_STREAM& stream, const KCORE::OBB& box) {
  WriteEmitterVector(stream, box.GetCenter());
  for (int32_t i = 0; i < 3; ++i) WriteEmitterVector(stream, box.GetAxis(i));
  for (int32_t i = 0; i < 3; ++i) stream.PutFloat(box.GetExtent(i));
}

// The box is tried first, and another volume that is not null goes out as a sphere. Null writes
// nothing, as dynamic_cast of null gives null.
void WriteEmitterVolume(KCORE::IO_STREAM& stream, const KCORE::BOUNDING_VOLUME* volume) {
  if (const auto* box = dynamic_cast<const KCORE::OBB*>(volume)) {
    WriteEmitterBox(stream, *box);
  } else if (volume != nullptr) {
    WriteEmitterVector(stream, volume->GetCenter());
    stream.PutFloat(volume->GetRadius());
  }
}

// The view matrix of the view being drawn, else the inverse of the current
// camera node's matrix; false with neither.
bool CurrentCameraView(MATRIX& view) {
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
  if (display == nullptr) return false;
  if (const SORTED_PORTAL_ZONE* record = display->GetCurrentRecord()) {
    view = record->GetViewMatrix();
    return true;
  }
  if (NODE* camera = display->GetCurrentCameraNode()) {
    view.SetInverseAffine(camera->GetGlobalMatrix());
    return true;
  }
  return false;
}

// Bytes of the stream forms of the emission records and volumes.
int32_t EmissionRecordBytes(int32_t kind) {
  switch (kind) {
    case PARTICLE_EMITTER::EMIT_POINT: return 12;
    case PARTICLE_EMITTER::EMIT_SEGMENT: return 24;
    case PARTICLE_EMITTER::EMIT_TRIANGLE: return 36;
    case PARTICLE_EMITTER::EMIT_BOX: return 60;
    case PARTICLE_EMITTER::EMIT_SPHERE: return 16;
    case PARTICLE_EMITTER::EMIT_CIRCLE: return 12;
    case PARTICLE_EMITTER::EMIT_DISC: return 28;
    default: return 0;
  }
}

}  // namespace

// ---------------------------------------------------------------- life

PARTICLE_EMITTER::PARTICLE_EMITTER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : ENTITY_ABC(descriptor, handle, KIND_PARTICLE_EMITTER) {}

// The batch goes first because it refers to the arrays, which the emitter owns.
PARTICLE_EMITTER::~PARTICLE_EMITTER() {
  FreeBatch();
  delete m_arrays;
  m_arrays = nullptr;
  FreeEmission();
}

KCOM::COMMUNICATOR_DESCRIPTOR* PARTICLE_EMITTER::GetClassDescriptor() { return &s_emitterDescriptor; }

// Size of the shared table as it was last filled, by whichever emitter last updated or emitted.
int32_t PARTICLE_EMITTER::GetFieldTableCount() { return s_fieldTable.count; }

// Null for an index outside the filled part, so stale entries past the count cannot be read
// through here.
FORCE_FIELD_ABC* PARTICLE_EMITTER::GetFieldTableEntry(int32_t i) {
  return i >= 0 && i < s_fieldTable.count ? s_fieldTable.fields[i] : nullptr;
}

// Returns the emitter to emission from its origin. It resets the kind and the record as well as
// the volume, so callers must run it before they set the new kind; afterwards no volume of an
// earlier shape is left beside a new record.
void PARTICLE_EMITTER::FreeEmission() {
  delete m_volume;
  m_volume = nullptr;
  m_record = EMISSION_RECORD();
  m_emissionKind = EMIT_ORIGIN;
}

// Detaching comes before the delete so that the batch no longer refers to the arrays when it is
// destroyed. Calling this without a batch is harmless, and other methods rely on that.
void PARTICLE_EMITTER::FreeBatch() {
  if (m_batch == nullptr) return;
  // The arrays stay with the emitter.
  m_batch->DetachParticleArray();
  delete m_batch;
  m_batch = nullptr;
}

// The capacity is not worked out again here: after a change to a shape with a longer life span,
// the arrays keep their number of slots and emission stops when these are full.
void PARTICLE_EMITTER::SetShape(const COM_INSTANCE& shape) {
  m_shape = shape;
  // The arrays and the batch follow the new shape's data (they would keep
  // pointing at the data of a shape that may be gone).
  if (m_arrays == nullptr && m_batch == nullptr) return;
  KCORE::PARTICLE_SHAPE_SPRITE_DATA* data = GetSpriteData();
  if (m_arrays != nullptr) m_arrays->SetShape(data);
  if (m_batch != nullptr) {
    m_batch->SetShape(data);
    m_batch->SetShader(data != nullptr ? data->GetKey() : nullptr);
  }
}

// Looked up anew from the reference at each call, and null when the reference gives no particle
// shape. Callers must test it.
KCORE::PARTICLE_SHAPE_SPRITE_DATA* PARTICLE_EMITTER::GetSpriteData() const {
  auto* shape = KCOM::ReferencedOfClass<PARTICLE_SHAPE>(m_shape);
  return shape != nullptr ? shape->GetSpriteData() : nullptr;
}

// m_fieldCount repeats the size of the list because the image stores it and CollectFieldTable
// tests it; the two have to change together.
void PARTICLE_EMITTER::AddFieldNode(const COM_INSTANCE& node) {
  m_fieldNodes.push_back(node);
  m_fieldCount = static_cast<int32_t>(m_fieldNodes.size());
}

// Rebuilds the axis-aligned bounds from the eight corners at each call. The result points to a
// member, so the next call overwrites it. It is in the emitter's own space, as m_box is; IsVisible
// is where the node's matrix is applied.
const KCORE::AABB* PARTICLE_EMITTER::GetEmitterBox() const {
  VECTOR corners[8];
  m_box.GetCorners(corners);
  m_boxBounds = KCORE::AABB();
  for (const VECTOR& corner : corners) m_boxBounds.AddPoint(corner);
  return &m_boxBounds;
}

bool PARTICLE_EMITTER::HasOrientedSprites() const {
  const KCORE::PARTICLE_SHAPE_SPRITE_DATA* data = GetSpriteData();
  return data != nullptr && data->IsOriented();
}

// Writes into the sprite data of the shape itself, so other emitters that refer to the same shape
// get these axes too.
void PARTICLE_EMITTER::SetDefaultSpriteAxes(const VECTOR& right, const VECTOR& up) {
  if (KCORE::PARTICLE_SHAPE_SPRITE_DATA* data = GetSpriteData()) data->SetDefaultAxes(right, up);
}

// ---------------------------------------------------------------- arrays and batch

void PARTICLE_EMITTER::CreateParticleArrays() {
  // About life span times spawn rate particles are alive at once, and one slot is added for the
  // fraction cut off: 2 seconds at 50 a second gives a product of 100 and 101 slots. Without shape
  // data the life span counts as 0.
  KCORE::PARTICLE_SHAPE_SPRITE_DATA* data = GetSpriteData();
  const float product = (data != nullptr ? data->GetLifeSpan() : 0.0f) * m_spawnRate;
  int64_t wanted = MIN_CAPACITY;
  // The negated test also lets NaN in, which then asks for more than the maximum. A negative
  // product is bounded at -1e9 before the cast, because a float outside the integer's range must
  // not be converted: -5 gives -4, which the clamp raises to MIN_CAPACITY.
  if (!(product >= 0.0f)) {
    wanted = product < 0.0f ? static_cast<int64_t>(std::max(product, -1e9f)) + 1 : int64_t(MAX_CAPACITY) + 1;
  } else if (product < float(MAX_CAPACITY)) {
    wanted = static_cast<int64_t>(product) + 1;
  } else {
    // One above the limit, so that the clamp changes the value and the warning below is logged.
    wanted = int64_t(MAX_CAPACITY) + 1;
  }
  int32_t capacity = static_cast<int32_t>(std::clamp<int64_t>(wanted, MIN_CAPACITY, MAX_CAPACITY));
  if (capacity != wanted)
    LogWarning("PARTICLE_EMITTER %d : %g particles asked (life span x spawn rate); %d kept", EmitterObjectId(*this),
               static_cast<double>(product), capacity);
  // The batch still refers to the old arrays, so it is freed before they are. Particles alive in
  // the old arrays are lost, and the caller has to make a new batch with CreateBatch.
  FreeBatch();
  delete m_arrays;
  m_capacity = capacity;
  m_arrays = new KCORE::PARTICLE_SPRITE_ARRAY(capacity, data);
}

// Leaves the emitter without a batch when arrays or sprite data are missing, and Display then
// draws nothing. It uses m_arrays and m_capacity as CreateParticleArrays left them, so that must
// have run first.
void PARTICLE_EMITTER::CreateBatch() {
  FreeBatch();
  KCORE::PARTICLE_SHAPE_SPRITE_DATA* data = GetSpriteData();
  if (m_arrays == nullptr || data == nullptr) return;
  m_batch = CreateSpriteBatch();
  if (m_batch == nullptr) return;
  m_batch->SetShape(data);
  m_batch->SetParticleArray(m_arrays);
  m_batch->SetCapacity(m_capacity);
  m_batch->SetShader(data->GetKey());
  // The buffers come last, once shape, arrays, capacity and shader are set. The flag is decided
  // from the spin angle and spin speed as they stand now; the script methods that change these do
  // not call CreateBatch.
  m_batch->CreateBuffers(m_spinAngle != 0.0f || m_spinSpeed != 0.0f);
}

// ---------------------------------------------------------------- references

void PARTICLE_EMITTER::InstanciateReferences(int32_t) {
  // References decoded from a stored image are still packed ids. They are turned into instances
  // before the arrays are made, since the capacity needs the shape's life span, and the flag keeps
  // this from being done twice.
  if (m_packed) {
    m_shape.InstanciateFromPackedID();
    for (COM_INSTANCE& node : m_fieldNodes) node.InstanciateFromPackedID();
    m_zoneNode.InstanciateFromPackedID();
    m_packed = false;
  }
  m_fieldCount = static_cast<int32_t>(m_fieldNodes.size());
  COM_HANDLE* handle = GetHandle();
  // The instance its handle names, or one without a handle, counts as primary. When arrays already
  // exist they are kept with their particles, and the primary one just points them at the shape's
  // data again.
  const bool primary = handle == nullptr || handle->GetInstance() == this;
  if (m_arrays == nullptr) {
    CreateParticleArrays();
  } else if (primary) {
    m_arrays->SetShape(GetSpriteData());
  }
  CreateBatch();
}

// The batch is freed while the shape is still referenced, and the running parameters are handed on
// before the references are cleared. The arrays stay allocated but lose their shape, so
// InstanciateReferences can take them up again.
void PARTICLE_EMITTER::ReleaseReferences() {
  FreeBatch();
  COM_HANDLE* handle = GetHandle();
  if (handle != nullptr && handle->GetInstance() == this) {
    // A further instance chained after this one takes over its parameters.
    for (KCOM::COMMUNICATOR* next = GetNextInstance(); next != nullptr; next = nullptr) {
      auto* copy = dynamic_cast<PARTICLE_EMITTER*>(next);
      if (copy == nullptr) break;
      // The shape is not copied: the next instance keeps its own, and its arrays are pointed at
      // that shape's data on the following line. The loop sets next to null after one pass, so
      // just the direct successor is served.
      copy->CopyParameters(*this, false);
      if (copy->m_arrays != nullptr) copy->m_arrays->SetShape(copy->GetSpriteData());
    }
  }
  m_shape.Clear();
  for (COM_INSTANCE& node : m_fieldNodes) node.Clear();
  m_zoneNode.Clear();
  // The sprite data belongs to the shape released above, so the arrays must not go on pointing at
  // it.
  if (m_arrays != nullptr) m_arrays->SetShape(nullptr);
}

// Carries over spawning, direction, speed, spin, the two vectors and the active flag. The emission
// shape, the box, the field nodes and the view distance are left as they are. The arrays also keep
// their capacity, even if the new rate is higher.
void PARTICLE_EMITTER::CopyParameters(const PARTICLE_EMITTER& source, bool withShape) {
  m_spawnRemainder = source.m_spawnRemainder;
  m_spawnRate = source.m_spawnRate;
  m_minAngles = source.m_minAngles;
  m_maxAngles = source.m_maxAngles;
  m_speed = source.m_speed;
  m_spinAngle = source.m_spinAngle;
  m_vectorA = source.m_vectorA;
  m_spinSpeed = source.m_spinSpeed;
  m_vectorB = source.m_vectorB;
  m_active = source.m_active;
  if (withShape) SetShape(source.m_shape);
}

// ---------------------------------------------------------------- emission shapes

void PARTICLE_EMITTER::SetEmissionPoint(const VECTOR& p) {
  FreeEmission();
  m_emissionKind = EMIT_POINT;
  m_record.a = p;
}

void PARTICLE_EMITTER::SetEmissionSegment(const VECTOR& start, const VECTOR& end) {
  FreeEmission();
  m_emissionKind = EMIT_SEGMENT;
  m_record.a = start;
  m_record.b = end;
}

void PARTICLE_EMITTER::SetEmissionTriangle(const VECTOR& p0, const VECTOR& p1, const VECTOR& p2) {
  FreeEmission();
  m_emissionKind = EMIT_TRIANGLE;
  m_record.a = p0;
  m_record.b = p1;
  m_record.c = p2;
}

void PARTICLE_EMITTER::SetEmissionBox(const KCORE::OBB& box) {
  FreeEmission();
  m_emissionKind = EMIT_BOX;
  // The emitter owns this copy; FreeEmission deletes it.
  m_volume = new KCORE::OBB(box);
}

void PARTICLE_EMITTER::SetEmissionSphere(const KCORE::SPHERE& sphere) {
  FreeEmission();
  m_emissionKind = EMIT_SPHERE;
  m_volume = new KCORE::SPHERE(sphere);
}

void PARTICLE_EMITTER::SetEmissionCircle(const POINT2D& centre, float radius) {
  FreeEmission();
  m_emissionKind = EMIT_CIRCLE;
  m_record.centre2D = centre;
  m_record.radius = radius;
}

void PARTICLE_EMITTER::SetEmissionDisc(const VECTOR& centre, float radius, const VECTOR& normal) {
  FreeEmission();
  m_emissionKind = EMIT_DISC;
  m_record.a = centre;
  m_record.radius = radius;
  m_record.b = normal;
}

// Draws a random point in the emitter's own space; NewParticle takes it through the placement
// matrix. An emission kind without a case gives the origin.
VECTOR PARTICLE_EMITTER::GetEmissionPoint() const {
  switch (m_emissionKind) {
    case EMIT_POINT: return m_record.a;
    case EMIT_SEGMENT: {
      VECTOR d(m_record.b.x - m_record.a.x, m_record.b.y - m_record.a.y, m_record.b.z - m_record.a.z);
      // The difference is rescaled to a random share of its own length. With u = 0.25 on a segment
      // from (0, 0, 0) to (4, 0, 0), d gets length 1 and the point is (1, 0, 0).
      const float u = EmitterUnit();
      // A segment too short to scale gives its end.
      d.Normalize(u * d.GetLength());
      return VECTOR(m_record.a.x + d.x, m_record.a.y + d.y, m_record.a.z + d.z);
    }
    case EMIT_TRIANGLE: {
      // Three weights that sum to 1 keep the point inside the triangle, because the second draw is
      // scaled to what the first left over. Draws of 0.5 and 0.5 give w0 = 0.5, w1 = 0.25 and w2 =
      // 0.25.
      const float w0 = EmitterUnit();
      const float w1 = EmitterUnit() * (1.0f - w0);
      const float w2 = 1.0f - w0 - w1;
      const VECTOR& p0 = m_record.a;
      const VECTOR& p1 = m_record.b;
      const VECTOR& p2 = m_record.c;
      return VECTOR(w0 * p0.x + w1 * p1.x + w2 * p2.x, w0 * p0.y + w1 * p1.y + w2 * p2.y,
                    w0 * p0.z + w1 * p1.z + w2 * p2.z);
    }
    case EMIT_BOX: {
      // The record's volume told by its kind.
      if (m_volume == nullptr || m_volume->GetKind() != KCORE::BOUNDING_VOLUME::KIND_OBB)
        return VECTOR(0.0f, 0.0f, 0.0f);
      const auto* box = static_cast<const KCORE::OBB*>(m_volume);
      const float hx = box->GetExtent(0), hy = box->GetExtent(1), hz = box->GetExtent(2);
      const float u1 = EmitterUnit();
      const float u2 = EmitterUnit();
      const float u3 = EmitterUnit();
      // Maps a draw from 0..1 to -h..+h on its axis: u = 0.75 with a half extent of 2 gives 3 - 2
      // = 1.
      return VECTOR(u1 * 2.0f * hx - hx, u2 * 2.0f * hy - hy, u3 * 2.0f * hz - hz);
    }
    case EMIT_SPHERE: {
      VECTOR p(0.0f, 0.0f, 0.0f);
      if (m_volume != nullptr && m_volume->GetKind() == KCORE::BOUNDING_VOLUME::KIND_SPHERE)
        static_cast<const KCORE::SPHERE*>(m_volume)->GetRandomPoint(p);
      return p;
    }
    case EMIT_CIRCLE: {
      // The point lies on the ring itself, in the XZ plane around the local Y axis.
      const float theta = EmitterUnit() * EMITTER_TWO_PI;
      return VECTOR(std::cos(theta) * m_record.radius, 0.0f, std::sin(theta) * m_record.radius);
    }
    case EMIT_DISC: {
      const float theta = EmitterUnit() * EMITTER_TWO_PI;
      // The square root spreads the points evenly over the area. A draw of 0.25 gives half the
      // radius, and the inner half of the radius holds just a quarter of the disc; without the
      // root the points would crowd at the centre.
      const float r = m_record.radius * std::sqrt(EmitterUnit());
      return VECTOR(std::cos(theta) * r, 0.0f, std::sin(theta) * r);
    }
    default: return VECTOR(0.0f, 0.0f, 0.0f);
  }
}

VECTOR PARTICLE_EMITTER::GetEmissionVelocity() const {
  // Written as a negation so that a NaN speed also gives a particle at rest.
  if (!(m_speed > 0.0f)) return VECTOR(0.0f, 0.0f, 0.0f);
  const float u1 = EmitterUnit();
  const float u2 = EmitterUnit();
  const float u3 = EmitterUnit();
  // The angles are in radians, and each axis is drawn on its own between its two bounds. Equal
  // bounds fix the angle, so equal vectors give one single direction.
  const VECTOR a(m_minAngles.x + u1 * (m_maxAngles.x - m_minAngles.x),
                 m_minAngles.y + u2 * (m_maxAngles.y - m_minAngles.y),
                 m_minAngles.z + u3 * (m_maxAngles.z - m_minAngles.z));
  MATRIX r = MATRIX::IDENTITY;
  r.SetRotationXYZ(a.x, a.y, a.z);
  VECTOR v;
  // The direction is the local Z axis turned by the drawn angles, then scaled to the speed. With
  // zero angles and a speed of 3 the velocity is (0, 0, 3).
  r.TransformVector(VECTOR(0.0f, 0.0f, 1.0f), v);
  v.Normalize(m_speed);
  return v;
}

// ---------------------------------------------------------------- simulation

void PARTICLE_EMITTER::CollectFields(NODE* node, bool forSpawn) {
  // The passes are built from fields that AppendField has already placed, so they have to follow
  // the whole collection.
  CollectFieldTable(node, forSpawn);
  for (int32_t f = 0; f < s_fieldTable.count; ++f) s_fieldTable.passes[f] = FORCE_FIELD_PASS(*s_fieldTable.fields[f]);
}

void PARTICLE_EMITTER::CollectFieldTable(NODE* node, bool forSpawn) {
  s_fieldTable.count = 0;
  s_fieldTable.uniform = true;
  // The emitter's own fields come first and can fill the table by themselves. There is no test for
  // duplicates here, so a field listed twice enters twice. Nodes that are not loaded, carry no
  // field or have it disabled are skipped.
  const size_t own = std::min<size_t>(m_fieldNodes.size(), MAX_FIELDS);
  for (size_t i = 0; i < own && s_fieldTable.count < MAX_FIELDS; ++i) {
    NODE* fieldNode = LoadedNode(m_fieldNodes[i]);
    FORCE_FIELD_ABC* field = FieldOfNode(fieldNode);
    if (field == nullptr || !field->IsEnabled()) continue;
    if (forSpawn && field->GetFieldKind() == FIELD_KIND_SKIPPED_AT_SPAWN) continue;
    AppendField(*field, *fieldNode);
  }
  // m_fieldCount counts the listed nodes, usable or not: with 7 or more listed the zone's fields
  // are left out, even if some of those nodes gave no field to the table.
  if (!m_zoneLifeFields || m_fieldCount > 6 || node == nullptr) return;
  NODE* zoneNode = node->FindZoneFatherNode();
  auto* zone = zoneNode != nullptr ? KCOM::OfClass<ZONE>(zoneNode->GetEntity()) : nullptr;
  if (zone == nullptr) return;
  // The zone's list is copied: placing a field refreshes node matrices,
  // which must not change the list being walked.
  const ZONE::NODE_LIST fieldNodes = zone->GetContainer(ZONE::FORCE_FIELDS);
  for (NODE* fieldNode : fieldNodes) {
    if (s_fieldTable.count >= MAX_FIELDS) break;
    // From the zone just the life fields are taken, which end particles rather than push them.
    // Those already in the table from the emitter's own list are skipped.
    if (fieldNode == nullptr || fieldNode->GetEntityClassId() != CLASS_ID_LIFE_FIELD) continue;
    FORCE_FIELD_ABC* field = FieldOfNode(fieldNode);
    if (field == nullptr || !field->IsEnabled() || FieldTableHas(field)) continue;
    AppendField(*field, *fieldNode);
  }
}

inline void PARTICLE_EMITTER::EvaluateForces(int32_t j, float h) {
  KCORE::PARTICLE_SPRITE_ARRAY& arrays = *m_arrays;
  // The spare column serves as a countdown to the next evaluation. While it runs, the particle
  // keeps the acceleration found last time, which saves testing the fields at each step.
  const float timer = arrays.GetSpare(j);
  if (timer > 0.0f) {
    arrays.SetSpare(j, timer - h);
    return;
  }
  EvaluateFieldForces(j);
}

// Sums the forces of the fields that contain the particle, stores the result as its acceleration
// and restarts the countdown. A particle outside all fields gets zero acceleration, so an earlier
// push does not linger.
void PARTICLE_EMITTER::EvaluateFieldForces(int32_t j) {
  KCORE::PARTICLE_SPRITE_ARRAY& arrays = *m_arrays;
  VECTOR force(0.0f, 0.0f, 0.0f);
  for (int32_t f = 0; f < s_fieldTable.count; ++f) {
    const FORCE_FIELD_PASS& field = s_fieldTable.passes[f];
    if (!field.Contains(arrays, j)) continue;
    if (field.GetFieldKind() == FIELD_KIND_LIFE) {
      // The particle is not removed here, because callers are still working on slot j. Its life of
      // 0 drops below 0 when the next update subtracts the frame time, and it is removed then.
      arrays.SetRemainingLife(j, 0.0f);
      continue;
    }
    VECTOR add(0.0f, 0.0f, 0.0f);
    field.Force(arrays, j, add);
    force = VECTOR(force.x + add.x, force.y + add.y, force.z + add.z);
  }
  // The inverse mass is one value for the whole array, not one for each particle.
  const float inverseMass = arrays.GetInverseMass();
  arrays.SetAcceleration(j, VECTOR(force.x * inverseMass, force.y * inverseMass, force.z * inverseMass));
  arrays.SetSpare(j, FORCE_INTERVAL);
}

// Shortcut for a table holding a single life field: it keeps the same countdown as EvaluateForces
// but leaves the acceleration alone. It reads passes[0], so it may be called only when that entry
// is a life field.
inline void PARTICLE_EMITTER::UpdateLifeFieldOnly(int32_t j, float h) {
  KCORE::PARTICLE_SPRITE_ARRAY& arrays = *m_arrays;
  if (arrays.GetSpare(j) <= 0.0f) {
    if (s_fieldTable.passes[0].Contains(arrays, j)) arrays.SetRemainingLife(j, 0.0f);
    arrays.SetSpare(j, FORCE_INTERVAL);
  } else {
    arrays.SetSpare(j, arrays.GetSpare(j) - h);
  }
}

inline void PARTICLE_EMITTER::IntegrateOne(int32_t j, float h) {
  KCORE::PARTICLE_SPRITE_ARRAY& arrays = *m_arrays;
  const VECTOR a = arrays.GetAcceleration(j);
  VECTOR v = arrays.GetVelocity(j);
  // The velocity is advanced first and the new velocity then moves the particle. From rest with an
  // acceleration of 10 and h = 0.1, the velocity becomes 1 and the position moves by 0.1 in this
  // same step.
  v = VECTOR(v.x + a.x * h, v.y + a.y * h, v.z + a.z * h);
  arrays.SetVelocity(j, v);
  const VECTOR p = arrays.GetPosition(j);
  arrays.SetPosition(j, VECTOR(p.x + v.x * h, p.y + v.y * h, p.z + v.z * h));
  arrays.SetAngle(j, arrays.GetAngle(j) + arrays.GetRotationSpeed() * h);
}

inline void PARTICLE_EMITTER::StepParticle(int32_t j, float span, float h, bool subSteps) {
  float r = span;
  // Cuts a long span into steps of h and leaves the rest for the step after the loop. A span of
  // 0.05 with h = 0.02 runs the loop twice and leaves r = 0.01. A span of 0.04 runs it once and
  // leaves 0.02, so the final step is not an empty one.
  if (subSteps && span > h) {
    float t = h;
    do {
      EvaluateForces(j, h);
      IntegrateOne(j, h);
      r -= h;
      t += h;
    } while (t < span);
  }
  EvaluateForces(j, r);
  IntegrateOne(j, r);
}

void PARTICLE_EMITTER::UpdateParticles(float dt, NODE* node) {
  if (m_arrays == nullptr) return;
  KCORE::PARTICLE_SPRITE_ARRAY& arrays = *m_arrays;
  // Length of a sub-step: one frame at the clock's frame rate. Longer updates are cut into steps
  // of this size when the fields vary in space.
  const float h = 1.0f / KCORE::TIME::Instance()->GetFrameRate();
  // Refills the shared table, which may still hold the fields of another emitter or of an emission
  // pass.
  CollectFields(node, false);
  if (s_fieldTable.uniform) {
    // Stays false when the table is empty or holds nothing but life fields, as these add no force
    // to integrate.
    bool withForces = false;
    for (int32_t f = 0; f < s_fieldTable.count; ++f)
      if (s_fieldTable.fields[f]->GetFieldKind() != FIELD_KIND_LIFE) withForces = true;
    const bool lifeOnly = s_fieldTable.count == 1 && s_fieldTable.fields[0]->GetFieldKind() == FIELD_KIND_LIFE;
    for (int32_t j = 0; j < arrays.GetCount();) {
      const float life = arrays.GetRemainingLife(j) - dt;
      arrays.SetRemainingLife(j, life);
      // A life of exactly 0 survives this frame. After a removal j is not advanced, since the slot
      // now holds another particle that has not been aged yet.
      if (life < 0.0f) {
        // The last particle moves into this slot, which is examined next.
        arrays.RemoveParticle(j);
        continue;
      }
      if (s_fieldTable.count == 0) {
        const float timer = arrays.GetSpare(j);
        // Without fields the countdown still runs and restarts by itself, with no evaluation.
        arrays.SetSpare(j, timer <= 0.0f ? FORCE_INTERVAL : timer - dt);
      } else if (lifeOnly) {
        UpdateLifeFieldOnly(j, dt);
      } else {
        EvaluateForces(j, dt);
      }
      ++j;
    }
    // In this branch the loop above just ages particles and sets accelerations; the motion is done
    // here for the whole array, after the dead ones are gone.
    arrays.Integrate(dt, withForces);
    arrays.Rotate(dt);
    return;
  }
  // With space-varying fields the force changes along the path, so a frame longer than h is cut
  // into sub-steps, particle by particle.
  if (dt > h) {
    for (int32_t j = 0; j < arrays.GetCount();) {
      const float life = arrays.GetRemainingLife(j) - dt;
      arrays.SetRemainingLife(j, life);
      if (life < 0.0f) {
        arrays.RemoveParticle(j);
        continue;
      }
      StepParticle(j, dt, h, true);
      ++j;
    }
    return;
  }
  // A frame no longer than a sub-step: each particle takes one step of dt,
  // EvaluateForces then IntegrateOne. The forces of a particle read only
  // its own position, so every particle's forces come first and the whole
  // set is integrated after, at once.
  float* const lives = arrays.GetColumns().life;
  float* const timers = arrays.GetColumns().spare;
  for (int32_t j = 0; j < arrays.GetCount();) {
    const size_t i = size_t(j);
    const float life = lives[i] - dt;
    lives[i] = life;
    if (life < 0.0f) {
      arrays.RemoveParticle(j);
      continue;
    }
    // The same countdown as in EvaluateForces, written directly on the columns.
    if (timers[i] > 0.0f)
      timers[i] = timers[i] - dt;
    else
      EvaluateFieldForces(j);
    ++j;
  }
  // Must stay behind the loop: a particle moved down into a freed slot is aged and evaluated there
  // before the array is moved, so each particle is integrated once.
  arrays.IntegrateAndTurn(dt);
}

// Adds one particle and sets its start values; returns its index, or -1 when the array gives no
// slot. With rotate false the matrix places just the position, while the velocity and the sprite
// axes stay as drawn. m_arrays must not be null.
int32_t PARTICLE_EMITTER::NewParticle(const MATRIX& m, bool rotate) {
  KCORE::PARTICLE_SPRITE_ARRAY& arrays = *m_arrays;
  const int32_t j = arrays.AddParticle();
  if (j < 0) return -1;
  VECTOR position;
  m.TransformPoint(GetEmissionPoint(), position);
  arrays.SetPosition(j, position);
  VECTOR velocity = GetEmissionVelocity();
  if (rotate) m.TransformVectorInPlace(velocity);
  arrays.SetVelocity(j, velocity);
  arrays.SetAngle(j, m_spinAngle);
  // Takes no index: the spin speed belongs to the whole array, so this also changes it for the
  // particles already alive.
  arrays.SetRotationSpeed(m_spinSpeed);
  const KCORE::PARTICLE_SHAPE_SPRITE_DATA* data = arrays.GetShape();
  if (data != nullptr && data->IsOriented()) {
    VECTOR right = data->GetDefaultRight(), up = data->GetDefaultUp();
    if (rotate) {
      m.TransformVectorInPlace(right);
      m.TransformVectorInPlace(up);
    }
    arrays.SetAxes(j, right, up);
  }
  return j;
}

void PARTICLE_EMITTER::EmitParticles(float dt, NODE* node) {
  if (m_arrays == nullptr || node == nullptr) return;
  KCORE::PARTICLE_SPRITE_ARRAY& arrays = *m_arrays;
  const float h = 1.0f / KCORE::TIME::Instance()->GetFrameRate();
  const MATRIX m = FreshGlobalMatrix(*node);
  const KCORE::PARTICLE_SHAPE_SPRITE_DATA* data = arrays.GetShape();
  const float lifeSpan = data != nullptr ? data->GetLifeSpan() : 0.0f;
  // Emission covers at most one life span, because particles born earlier in a long frame would
  // already be dead. With a life of 0.5 and a dt of 2, only 0.5 seconds' worth is made.
  const float g = lifeSpan < dt ? lifeSpan : dt;
  // The fraction that makes no whole particle is carried to the next frame. A rate of 50 over 0.05
  // seconds with 0.2 carried gives 2.7: two particles now and 0.7 kept. Without the carry, low
  // rates at short frames would emit nothing.
  const float wanted = m_spawnRate * g + m_spawnRemainder;
  const float whole = std::floor(wanted);
  // The range is tested before the cast, as a float beyond the integer's range or NaN must not be
  // converted; such a value emits nothing.
  int64_t k = whole >= 0.0f && whole < 2e9f ? static_cast<int64_t>(whole) : 0;
  m_spawnRemainder = wanted - whole;
  // An infinite or NaN remainder would spoil the count of each later frame, so it is dropped.
  if (!std::isfinite(m_spawnRemainder)) m_spawnRemainder = 0.0f;
  CollectFields(node, true);
  // No more than the array can hold. What is cut off here is lost, because the remainder keeps
  // just the fraction.
  k = std::min<int64_t>(k, m_capacity);
  if (k <= 0) return;
  // Spreads the births over the time covered: 2 particles over 0.05 seconds lie 0.025 apart.
  // Division by zero is ruled out by the return above.
  const float interval = g / static_cast<float>(k);
  // Only sprite data emits.
  if (data == nullptr || data->GetShapeKind() != KCORE::PARTICLE_SHAPE_SPRITE) return;
  for (int64_t i = 0; i < k; ++i) {
    if (arrays.GetCount() >= arrays.GetCapacity()) continue;  // dropped
    const int32_t j = NewParticle(m, true);
    if (j < 0) continue;
    // Gives the new particle an acceleration before its first step, provided its countdown is not
    // running. A life field that contains the birth point sets its life to 0 here.
    EvaluateForces(j, 0.0f);
    // The particle is treated as born o seconds ago: its life is shortened by o and it is moved on
    // by o. Thus a frame's particles form a stream instead of a clump at the emitter. The first
    // has o = 0.
    const float o = static_cast<float>(i) * interval;
    const float life = arrays.GetRemainingLife(j) - o;
    arrays.SetRemainingLife(j, life);
    if (life < 0.0f) {
      arrays.RemoveParticle(j);
      continue;
    }
    // Sub-steps are used just when the table holds a field of kind 1 or 2; otherwise a single step
    // of o is taken.
    StepParticle(j, o, h, !s_fieldTable.uniform);
  }
}

// Adds a single particle at a given placement, apart from the spawn rate and the active flag. It
// is neither aged nor moved ahead, the fields are not consulted, and a full array makes the call
// do nothing.
void PARTICLE_EMITTER::EmitOne(const MATRIX* placement) {
  if (placement == nullptr || m_arrays == nullptr) return;
  const KCORE::PARTICLE_SHAPE_SPRITE_DATA* data = m_arrays->GetShape();
  if (data == nullptr || data->GetShapeKind() != KCORE::PARTICLE_SHAPE_SPRITE) return;
  if (m_arrays->GetCount() >= m_arrays->GetCapacity()) return;
  NewParticle(*placement, false);
}

void PARTICLE_EMITTER::Update(float dt, NODE* node) {
  // A rate that is zero, negative or NaN stops the whole simulation, so living particles stay
  // where they are. The active flag is milder: it stops the births while the living particles go
  // on.
  if (!(m_spawnRate > 0.0f) || dt == 0.0f) return;
  // The living particles are moved before the new ones are added, because EmitParticles has
  // already moved these by their share of the frame. In the other order they would be moved twice.
  UpdateParticles(dt, node);
  if (m_active) EmitParticles(dt, node);
}

// ---------------------------------------------------------------- display

bool PARTICLE_EMITTER::IsVisible(void* context) {
  auto* view = static_cast<::VYN::DISPLAY_PARAMETERS*>(context);
  // A missing view or node answers false, and Display relies on this: once IsVisible is true it
  // uses both without testing them again.
  NODE* node = view != nullptr ? view->GetPointer<NODE>(::VYN::DISPLAY_PARAMETERS::WORD_CURRENT_NODE) : nullptr;
  if (node == nullptr) return false;
  if (!m_zoneNode.IsNull()) {
    NODE* zoneNode = LoadedNode(m_zoneNode);
    if (zoneNode == nullptr) return false;
    // The zone is looked up slightly below the node, and the emitter is hidden unless that zone is
    // the one it is bound to. A bound zone that is not loaded hides it too.
    VECTOR probe = node->GetGlobalPosition();
    probe.y -= ZONE_PROBE_DROP;
    if (node->FindZoneAtPosition(probe) != zoneNode) return false;
  }
  // A copy is transformed, since m_box must stay in the emitter's own space for the next call.
  KCORE::OBB box(m_box);
  box.Transform(node->GetGlobalMatrix());
  const MESH_DISPLAY_HOOKS& hooks = GetMeshDisplayHooks();
  MESH_VIEW mode;
  if (hooks.getView != nullptr) hooks.getView(mode);
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
  bool inside = false, crosses = false;
  // Without the hook no volume counts as touched.
  const auto touches = [&](const void* volume, bool portalTest) {
    return hooks.testCullingVolume != nullptr && hooks.testCullingVolume(volume, box, portalTest, crosses);
  };
  if (mode.cullingMode == 0) {
    // The lists are asked just when there is an active one; the box then still has to meet the
    // frustum, the portal's own if one is set.
    if (display != nullptr && display->GetFirstActiveCullingList() < display->GetCullingListCount() &&
        !display->EveryCullingListPasses([&](const void* volume) { return touches(volume, false); }))
      return false;
    const FRUSTRUM& frustum = mode.portalFrustum != nullptr ? *mode.portalFrustum : view->GetFrustum();
    return box.TestHexahedron(frustum.hexahedron, inside, crosses);
  }
  if (mode.cullingMode == 1) {
    // Without an open portal entry nothing is seen in this mode.
    if (mode.portalFrustum == nullptr || display == nullptr) return false;
    // A negative first index is raised to 0 before the volumes are searched.
    const int32_t first = display->GetFirstActiveCullingList();
    if (!display->AnyCullingVolumePasses(first > 0 ? first : 0,
                                         [&](const void* volume) { return touches(volume, true); }))
      return false;
    return box.TestHexahedronCrossing(mode.portalFrustum->hexahedron, crosses);
  }
  // The remaining modes test against the view's frustum. A negative view distance means no limit
  // of its own; otherwise the far plane is drawn in on a copy, so the caller's view is unchanged.
  if (m_viewDistance < 0.0f) return box.TestHexahedron(view->GetFrustum().hexahedron, inside, crosses);
  ::VYN::DISPLAY_PARAMETERS limited(*view);
  limited.SetFarDistance(m_viewDistance);
  return box.TestHexahedron(limited.GetFrustum().hexahedron, inside, crosses);
}

void PARTICLE_EMITTER::Display(void* context) {
  if (!IsVisible(context)) return;
  auto* view = static_cast<::VYN::DISPLAY_PARAMETERS*>(context);
  NODE* node = view->GetPointer<NODE>(::VYN::DISPLAY_PARAMETERS::WORD_CURRENT_NODE);
  // The flag makes several calls to Display share one update: the first visible one advances the
  // particles and clears it, and later ones just draw until it is set again. While the emitter is
  // hidden the flag stays set and no time is simulated here.
  if (m_updateDue) {
    KCORE::TIME* time = KCORE::TIME::Instance();
    Update(time != nullptr ? time->GetMainClock().GetDeltaSeconds() : 0.0f, node);
    m_updateDue = false;
  }
  if (m_batch == nullptr) return;
  RENDER_CONTEXT* render = RENDER_MANAGER::CurrentContext();
  if (render == nullptr) return;
  // Of the states changed here the cull mode is the one put back to its former value at the end; z
  // writing is simply switched on again.
  const int32_t savedCull = render->GetCullMode();
  render->SetLightingEnable(false);
  render->SetZWriteEnable(false);
  render->GetStateCache().SetAlphaTestEnable(false);
  render->SetCullMode(0);
  render->SetCurrentAmbient(COLOR_FLOAT(1.0f, 0.0f, 0.0f, 0.0f));  // black, alpha 1
  render->SetWorldMatrix(nullptr);
  render->SetVertexBlend(3, false);
  MATRIX camera = MATRIX::IDENTITY;
  const bool haveCamera = CurrentCameraView(camera);
  // camera is a local variable, so the batch's transformation is set back to null before this
  // method returns.
  m_batch->SetTransformation(haveCamera ? &camera : nullptr);
  const KCORE::PARTICLE_SHAPE_SPRITE_DATA* data = m_arrays != nullptr ? m_arrays->GetShape() : nullptr;
  if (data != nullptr && data->IsOriented()) {
    m_batch->DisplayArrayOriented();
  } else {
    // The batch has the camera matrix through SetTransformation, so the render context gets none
    // during this draw. It is given the camera again afterwards, if there was one.
    render->SetViewMatrix(nullptr);
    RENDER_STATE_CACHE& states = render->GetStateCache();
    // The four fog states are read before the first change, so they can be put back exactly for
    // whatever is drawn next.
    const bool fog = states.IsFogEnabled();
    const uint32_t fogColour = states.GetFogColor();
    const float fogStart = states.GetFogStart(), fogEnd = states.GetFogEnd();
    // The scene's fog is replaced just when the view distance ends before it. With a view distance
    // of 100 and a fog end of 400, the particles get fog from 90 to 100.
    const bool fade = m_viewDistance < fogEnd;
    if (fade) {
      // The particles fade to black over the last tenth of the view
      // distance.
      states.SetFogColor(0x01000000u);
      states.SetFogEnd(m_viewDistance);
      states.SetFogStart(0.9f * m_viewDistance);
      states.SetFogEnable(true);
    }
    m_batch->DisplayArray();
    if (fade) {
      states.SetFogEnable(fog);
      states.SetFogColor(fogColour);
      states.SetFogStart(fogStart);
      states.SetFogEnd(fogEnd);
    }
    if (haveCamera) render->SetViewMatrix(&camera);
  }
  m_batch->SetTransformation(nullptr);
  render->SetZWriteEnable(true);
  render->SetCullMode(savedCull);
}

// ---------------------------------------------------------------- script

bool PARTICLE_EMITTER::CallMethod(int32_t n, const void* arguments, void* result) {
  // Arguments are taken from the block in the order of the calls to the reader, so that order is
  // part of each method's signature. A known number answers true even if its argument was refused;
  // false means an unknown number.
  KSERV::ARGUMENT_READER reader(arguments);
  const auto vector = [&reader] {
    // Read into named values because these are initialised from left to right. Written as
    // arguments of one call, the three reads could happen in an unspecified order.
    const float x = reader.Float(), y = reader.Float(), z = reader.Float();
    return VECTOR(x, y, z);
  };
  // Getters that answer through three floats passed by reference.
  const auto putReferences = [&reader](const VECTOR& v) {
    for (float value : {v.x, v.y, v.z})
      if (auto* out = reader.Pointer<float>()) *out = value;
  };
  switch (n) {
    case 16: {
      // Only a particle shape is taken: any other object is refused, warned,
      // and the emitter keeps its shape.
      bool refused = false;
      const COM_INSTANCE shape = reader.ObjectOfClass(PARTICLE_SHAPE::CLASS_ID, &refused);
      if (!refused) SetShape(shape);
      return true;
    }
    case 17:
      KSERV::StoreReferenceResult(result, m_shape);
      return true;
    // Changes the rate alone: the arrays keep the capacity worked out when they were made, and
    // births beyond it are dropped.
    case 18: m_spawnRate = reader.Float(); return true;
    case 19: KSERV::StoreResult(result, m_spawnRate); return true;
    case 20: {
      const VECTOR d = vector();
      // Scripts give degrees while the emitter keeps radians: 90 becomes about 1.5708.
      m_minAngles = VECTOR(d.x * EMITTER_DEGREES, d.y * EMITTER_DEGREES, d.z * EMITTER_DEGREES);
      return true;
    }
    case 21: putReferences(m_minAngles); return true;
    case 22: {
      const VECTOR d = vector();
      m_maxAngles = VECTOR(d.x * EMITTER_DEGREES, d.y * EMITTER_DEGREES, d.z * EMITTER_DEGREES);
      return true;
    }
    case 23: putReferences(m_maxAngles); return true;
    case 24: {
      const float x = reader.Float(), y = reader.Float(), s = reader.Float();
      // Sets both bounds at once as a spread s around the angles x and y. With x = 90, y = 0 and s
      // = 10, x is drawn between 80 and 100 degrees and y between -10 and 10; z is fixed at 0.
      m_minAngles = VECTOR((x - s) * EMITTER_DEGREES, (y - s) * EMITTER_DEGREES, 0.0f);
      m_maxAngles = VECTOR((x + s) * EMITTER_DEGREES, (y + s) * EMITTER_DEGREES, 0.0f);
      return true;
    }
    case 25: m_speed = reader.Float(); return true;
    case 26: KSERV::StoreResult(result, m_speed); return true;
    case 27: m_spinAngle = reader.Float(); return true;
    case 28: KSERV::StoreResult(result, m_spinAngle); return true;
    case 29:
    case 30: m_vectorA = vector(); return true;
    case 31: KSERV::StoreVectorResult(result, m_vectorA); return true;
    case 32: m_spinSpeed = reader.Float(); return true;
    case 33: KSERV::StoreResult(result, m_spinSpeed); return true;
    case 34:
    case 35: m_vectorB = vector(); return true;
    case 36: KSERV::StoreVectorResult(result, m_vectorB); return true;
    case 37: SetEmissionPoint(vector()); return true;
    // Vectors passed by value: each fills a 16-byte slot of the block.
    case 38: {
      const VECTOR start = reader.Vector();
      // The start is read by a statement of its own so that it surely comes before the end; just
      // one read is left inside the call.
      SetEmissionSegment(start, reader.Vector());
      return true;
    }
    case 39: {
      const VECTOR p0 = reader.Vector();
      const VECTOR p1 = reader.Vector();
      SetEmissionTriangle(p0, p1, reader.Vector());
      return true;
    }
    case 40: {
      const float a = reader.Float(), b = reader.Float(), c = reader.Float();
      KCORE::OBB box;
      // Full sizes become half extents, and the first argument goes to the Y axis while the second
      // goes to X: 2, 4, 6 gives half extents of 2, 1 and 3.
      box.Set(VECTOR(0.0f, 0.0f, 0.0f), VECTOR(1.0f, 0.0f, 0.0f), VECTOR(0.0f, 1.0f, 0.0f), VECTOR(0.0f, 0.0f, 1.0f),
              b * 0.5f, a * 0.5f, c * 0.5f);
      SetEmissionBox(box);
      return true;
    }
    case 41: SetEmissionSphere(KCORE::SPHERE(VECTOR(0.0f, 0.0f, 0.0f), reader.Float())); return true;
    // The normal is the Y axis, which agrees with the XZ plane in which GetEmissionPoint draws the
    // disc's points.
    case 42: SetEmissionDisc(VECTOR(0.0f, 0.0f, 0.0f), reader.Float(), VECTOR(0.0f, 1.0f, 0.0f)); return true;
    case 43: SetEmissionCircle(POINT2D(0.0f, 0.0f), reader.Float()); return true;
    case 44: m_active = reader.Bool(); return true;
    case 45: KSERV::StoreBoolResult(result, m_active); return true;
    case 46: {
      // Another emitter's parameters: any other object, or a word that names
      // none, was warned by the reader.
      bool refused = false;
      const COM_INSTANCE other = reader.ObjectOfClass(CLASS_ID, &refused);
      if (refused) return true;
      auto* source = KCOM::ReferencedOfClass<PARTICLE_EMITTER>(other);
      if (source == nullptr) {
        LogWarning("PARTICLE_EMITTER %d : method 46 was given no particle emitter", EmitterObjectId(*this));
        return true;
      }
      // Copying from itself is skipped. The emission shape is not part of the copy.
      if (source != this) CopyParameters(*source, true);
      return true;
    }
    case 47:
    case 49:
    case 51: {
      const float value = reader.Float();
      // 47, 49 and 51 give the axes 0, 1 and 2. For a box the value is the half extent itself, not
      // halved as in method 40. Round shapes have just a radius, which method 47 sets; the other
      // two leave them alone, and points, segments and triangles ignore all three.
      const int32_t axis = (n - 47) / 2;
      if (m_emissionKind == EMIT_BOX) {
        if (auto* box = dynamic_cast<KCORE::OBB*>(m_volume)) {
          float e[3] = {box->GetExtent(0), box->GetExtent(1), box->GetExtent(2)};
          e[axis] = value;
          box->Set(box->GetCenter(), box->GetAxis(0), box->GetAxis(1), box->GetAxis(2), e[0], e[1], e[2]);
        }
      } else if (axis == 0 && (m_emissionKind == EMIT_SPHERE)) {
        if (auto* sphere = dynamic_cast<KCORE::SPHERE*>(m_volume)) sphere->SetRadius(value);
      } else if (axis == 0 && (m_emissionKind == EMIT_CIRCLE || m_emissionKind == EMIT_DISC)) {
        m_record.radius = value;
      }
      return true;
    }
    case 48:
    case 50:
    case 52: {
      // The getters answer what their setters set (0 where they set nothing).
      const int32_t axis = (n - 48) / 2;
      float value = 0.0f;
      if (m_emissionKind == EMIT_BOX) {
        if (const auto* box = dynamic_cast<const KCORE::OBB*>(m_volume)) value = box->GetExtent(axis);
      } else if (axis == 0 && m_emissionKind == EMIT_SPHERE && m_volume != nullptr) {
        value = m_volume->GetRadius();
      } else if (axis == 0 && (m_emissionKind == EMIT_CIRCLE || m_emissionKind == EMIT_DISC)) {
        value = m_record.radius;
      }
      KSERV::StoreResult(result, value);
      return true;
    }
    case 53: m_zoneLifeFields = reader.Bool(); return true;
    case 54: {
      // A node (the zone the particles live in): any other object is
      // refused, warned, and the emitter keeps its node.
      bool refused = false;
      COM_INSTANCE node = reader.ObjectOfClass(NODE::CLASS_ID, &refused);
      if (refused) return true;
      m_zoneNode = std::move(node);
      NODE::NoteHeldByEntity(*this, m_zoneNode);
      return true;
    }
    default: return false;
  }
}

// ---------------------------------------------------------------- loading

bool PARTICLE_EMITTER::ReadBody(KCORE::IO_STREAM& stream, int32_t version) {
  // The chunk is read into local variables and the emitter is changed only after the last check,
  // so a refused chunk leaves it as it was. A volume read before a refusal is freed by its
  // unique_ptr.
  const int32_t id = EmitterObjectId(*this);
  auto refuse = [id, version](const char* why) {
    LogWarning("PARTICLE_EMITTER %d : \"PARTICLE\" version %d chunk %s", id, version, why);
    return false;
  };
  if (version != 0 && version != 1) return refuse("of an unknown version");
  auto left = [&stream]() { return StreamBytesLeft(stream); };
  // The remainder, the rate and the emission kind take 12 bytes. Sizes are tested before each
  // group is read, so no value comes from beyond the end.
  if (left() < 12) return refuse("cut short");
  float remainder = 0.0f, rate = 0.0f;
  int32_t kind = 0;
  stream.GetFloat(remainder);
  stream.GetFloat(rate);
  stream.GetInt(kind);
  // Tested before the kind is used to choose a record size and a layout.
  if (kind < EMIT_ORIGIN || kind > EMIT_DISC) return refuse("with an emission shape of an unknown kind");
  if (left() < EmissionRecordBytes(kind)) return refuse("cut short");
  EMISSION_RECORD record;
  std::unique_ptr<KCORE::BOUNDING_VOLUME> volume;
  switch (kind) {
    case EMIT_POINT: record.a = ReadEmitterVector(stream); break;
    case EMIT_SEGMENT:
      record.a = ReadEmitterVector(stream);
      record.b = ReadEmitterVector(stream);
      break;
    case EMIT_TRIANGLE:
      record.a = ReadEmitterVector(stream);
      record.b = ReadEmitterVector(stream);
      record.c = ReadEmitterVector(stream);
      break;
    case EMIT_BOX:
      volume = std::make_unique<KCORE::OBB>();
      volume->Read(stream);
      break;
    case EMIT_SPHERE:
      volume = std::make_unique<KCORE::SPHERE>();
      volume->Read(stream);
      break;
    case EMIT_CIRCLE:
      stream.GetFloat(record.centre2D.x);
      stream.GetFloat(record.centre2D.y);
      stream.GetFloat(record.radius);
      break;
    case EMIT_DISC:
      record.a = ReadEmitterVector(stream);
      stream.GetFloat(record.radius);
      record.b = ReadEmitterVector(stream);
      break;
    default: break;
  }
  // Angles, speed, spin, vectors, shape, active, a spare byte, the box.
  constexpr int32_t middle = 12 + 12 + 4 + 4 + 12 + 4 + 12 + 8 + 1 + 1 + 60;
  // middle adds up to 130 bytes. The field count adds 4 and version 1 another 4 for the view
  // distance, so 134 bytes must be left for version 0 and 138 for version 1. A change to the reads
  // below must change this sum too.
  if (left() < middle + (version >= 1 ? 4 : 0) + 4) return refuse("cut short");
  const VECTOR minAngles = ReadEmitterVector(stream);
  const VECTOR maxAngles = ReadEmitterVector(stream);
  float speed = 0.0f, spinAngle = 0.0f, spinSpeed = 0.0f;
  stream.GetFloat(speed);
  stream.GetFloat(spinAngle);
  const VECTOR vectorA = ReadEmitterVector(stream);
  stream.GetFloat(spinSpeed);
  const VECTOR vectorB = ReadEmitterVector(stream);
  COM_INSTANCE shape;
  ReadComInstance(stream, shape);
  bool active = true;
  stream.GetBool(active);
  uint8_t ignored = 0;
  stream.GetUChar(ignored);
  KCORE::OBB box;
  box.Read(stream);
  // Version 0 has no view distance and keeps -1, which IsVisible takes as no limit.
  float viewDistance = -1.0f;
  if (version >= 1) stream.GetFloat(viewDistance);
  int32_t fieldCount = 0;
  stream.GetInt(fieldCount);
  // A reference takes 8 bytes. The product is made in 64 bits, since 536870912 x 8 would not fit
  // in 32. The test comes before the vector is sized, so a corrupt count cannot ask for a huge
  // allocation.
  if (fieldCount < 0 || int64_t(fieldCount) * 8 > left()) return refuse("with more field references than bytes");
  std::vector<COM_INSTANCE> fieldNodes(static_cast<size_t>(fieldCount));
  for (COM_INSTANCE& node : fieldNodes) ReadComInstance(stream, node);

  m_spawnRemainder = remainder;
  m_spawnRate = rate;
  // Must come before the three lines below, as it deletes the old volume and resets the kind and
  // the record.
  FreeEmission();
  m_emissionKind = kind;
  m_record = record;
  m_volume = volume.release();
  m_minAngles = minAngles;
  m_maxAngles = maxAngles;
  m_speed = speed;
  m_spinAngle = spinAngle;
  m_vectorA = vectorA;
  m_spinSpeed = spinSpeed;
  m_vectorB = vectorB;
  m_shape = shape;
  m_active = active;
  m_box = box;
  m_viewDistance = viewDistance;
  m_fieldNodes = std::move(fieldNodes);
  m_fieldCount = fieldCount;
  // Needs the shape and the rate set above, and the batch in turn needs the arrays. Particles that
  // were alive before the load are gone.
  CreateParticleArrays();
  CreateBatch();
  return true;
}

// Writes the version 1 layout, with the view distance before the field count. The order and sizes
// must match ReadBody value for value; the byte after the active flag is the one ReadBody
// discards.
void PARTICLE_EMITTER::WriteBody(KCORE::IO_STREAM& stream) const {
  stream.PutFloat(m_spawnRemainder).PutFloat(m_spawnRate).PutInt(m_emissionKind);
  switch (m_emissionKind) {
    case EMIT_POINT: WriteEmitterVector(stream, m_record.a); break;
    case EMIT_SEGMENT:
      WriteEmitterVector(stream, m_record.a);
      WriteEmitterVector(stream, m_record.b);
      break;
    case EMIT_TRIANGLE:
      WriteEmitterVector(stream, m_record.a);
      WriteEmitterVector(stream, m_record.b);
      WriteEmitterVector(stream, m_record.c);
      break;
    case EMIT_BOX:
    case EMIT_SPHERE:
      WriteEmitterVolume(stream, m_volume);
      break;
    case EMIT_CIRCLE: stream.PutFloat(m_record.centre2D.x).PutFloat(m_record.centre2D.y).PutFloat(m_record.radius); break;
    case EMIT_DISC:
      WriteEmitterVector(stream, m_record.a);
      stream.PutFloat(m_record.radius);
      WriteEmitterVector(stream, m_record.b);
      break;
    default: break;
  }
  WriteEmitterVector(stream, m_minAngles);
  WriteEmitterVector(stream, m_maxAngles);
  stream.PutFloat(m_speed).PutFloat(m_spinAngle);
  WriteEmitterVector(stream, m_vectorA);
  stream.PutFloat(m_spinSpeed);
  WriteEmitterVector(stream, m_vectorB);
  WriteStoredReference(stream, m_shape);
  stream.PutBool(m_active).PutUChar(0);
  WriteEmitterBox(stream, m_box);
  stream.PutFloat(m_viewDistance);
  stream.PutInt(static_cast<int32_t>(m_fieldNodes.size()));
  for (const COM_INSTANCE& node : m_fieldNodes) WriteStoredReference(stream, node);
}

// ---------------------------------------------------------------- stored image

// Image offsets (the entity part takes the first 24 bytes; the box and the
// vectors sit in 16-byte slots).
struct PARTICLE_EMITTER::IMAGE {
  // These offsets fix the stored format, so a member that changes place no longer matches existing
  // images. The gaps between the vectors come from their 16-byte slots, of which 12 bytes are
  // used.
  static constexpr uint32_t BOX = 32;
  static constexpr uint32_t MIN_ANGLES = 176;
  static constexpr uint32_t MAX_ANGLES = 192;
  static constexpr uint32_t VECTOR_A = 208;
  static constexpr uint32_t VECTOR_B = 224;
  static constexpr uint32_t SHAPE = 240;
  static constexpr uint32_t FIELD_NODES = 244;
  static constexpr uint32_t SPEED = 256;
  static constexpr uint32_t SPIN_ANGLE = 260;
  static constexpr uint32_t SPIN_SPEED = 264;
  static constexpr uint32_t VIEW_DISTANCE = 268;
  static constexpr uint32_t REMAINDER = 272;
  static constexpr uint32_t RATE = 276;
  static constexpr uint32_t FIELD_COUNT = 280;
  static constexpr uint32_t CAPACITY = 284;
  static constexpr uint32_t BATCH = 288;
  static constexpr uint32_t ARRAYS = 292;
  // Must stay 4 bytes before EMISSION, because DecodeEmission finds the kind by stepping back from
  // the emission field.
  static constexpr uint32_t EMISSION_KIND = 296;
  static constexpr uint32_t EMISSION = 300;
  static constexpr uint32_t ACTIVE = 304;
  static constexpr uint32_t UPDATE_DUE = 305;
  static constexpr uint32_t ZONE_NODE = 308;
  static constexpr uint32_t ZONE_LIFE_FIELDS = 312;

  // The image of a plain emission record: its size, and its floats at
  // their places (vectors in 16-byte slots).
  static uint32_t RecordBytes(int32_t kind) {
    // Three vectors make 48 bytes. A disc also takes 48: centre at 0, radius at 16, normal at 32.
    // A circle is three packed floats. Kinds that return 0 have no plain record, and 48 is the
    // size of the buffer in EncodeEmission.
    switch (kind) {
      case EMIT_POINT: return 16;
      case EMIT_SEGMENT: return 32;
      case EMIT_TRIANGLE: return 48;
      case EMIT_CIRCLE: return 12;
      case EMIT_DISC: return 48;
      default: return 0;
    }
  }
  static void PutVector(uint8_t* at, const VECTOR& v) {
    const float f[3] = {v.x, v.y, v.z};
    // Copied byte by byte through memcpy, because the image address need not be aligned for a
    // float.
    std::memcpy(at, f, 12);
  }
  static VECTOR GetVector(const uint8_t* at) {
    float f[3];
    std::memcpy(f, at, 12);
    return VECTOR(f[0], f[1], f[2]);
  }
  static float GetFloat(const uint8_t* at) {
    float f;
    std::memcpy(&f, at, 4);
    return f;
  }

  template <COM_INSTANCE PARTICLE_EMITTER::*Member>
  static KCORE::IMAGE_FIELD Reference(uint32_t offset) {
    return KCORE::IMAGE_FIELD{offset, 4, KCORE::IMAGE_FIELD_KIND::PACKED_ID,
                              [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
                                auto& emitter = *static_cast<PARTICLE_EMITTER*>(live);
                                KCOM::DATA_BANK_IMAGE::DecodeReference(emitter.*Member, source, context);
                                // Marks the references as packed ids still to be bound;
                                // InstanciateReferences then binds the shape, the zone node and
                                // the field nodes together.
                                emitter.m_packed = true;
                              },
                              [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
                                KCOM::DATA_BANK_IMAGE::EncodeReference(
                                    static_cast<const PARTICLE_EMITTER*>(live)->*Member, destination);
                              }};
  }

  static void DecodeEmission(PARTICLE_EMITTER& emitter, const uint8_t* source, KCORE::IMAGE_DECODE_CONTEXT* context) {
    int32_t kind = 0;
    std::memcpy(&kind, source - 4, 4);
    uint32_t stored = 0;
    std::memcpy(&stored, source, 4);
    // Freed before the checks, so each early return below leaves a valid emitter that emits from
    // its origin instead of one whose kind has no data.
    emitter.FreeEmission();
    if (kind < EMIT_ORIGIN || kind > EMIT_DISC) {
      LogWarning("PARTICLE_EMITTER %d : a stored emission shape of kind %d is dropped", EmitterObjectId(emitter), kind);
      return;
    }
    if (kind == EMIT_ORIGIN) return;
    if (kind == EMIT_BOX || kind == EMIT_SPHERE) {
      KCORE::BOUNDING_VOLUME* volume =
          stored != 0 ? KCORE::BV_FACTORY::GetInstance().DecodeOwned(stored, context) : nullptr;
      // The decoded class has to agree with the stored kind, since GetEmissionPoint casts by kind.
      // A null volume fails as well, and deleting null does nothing.
      const bool fits = kind == EMIT_BOX ? dynamic_cast<KCORE::OBB*>(volume) != nullptr
                                         : dynamic_cast<KCORE::SPHERE*>(volume) != nullptr;
      if (!fits) {
        delete volume;
        LogWarning("PARTICLE_EMITTER %d : the stored emission volume does not fit its kind %d",
                   EmitterObjectId(emitter), kind);
        return;
      }
      emitter.m_emissionKind = kind;
      emitter.m_volume = volume;
      return;
    }
    // A zero reference, a missing context or a block that cannot be resolved at the full record
    // size all end in null and the warning below.
    const uint8_t* record = stored != 0 && context != nullptr ? context->ResolveBlock(stored, RecordBytes(kind)) : nullptr;
    if (record == nullptr) {
      LogWarning("PARTICLE_EMITTER %d : the stored emission record of kind %d does not fit the data",
                 EmitterObjectId(emitter), kind);
      return;
    }
    EMISSION_RECORD& r = emitter.m_record;
    switch (kind) {
      // The cases fall through on purpose: a triangle reads c, then b, then a; a segment enters at
      // b; a point reads just a.
      case EMIT_TRIANGLE: r.c = GetVector(record + 32); [[fallthrough]];
      case EMIT_SEGMENT: r.b = GetVector(record + 16); [[fallthrough]];
      case EMIT_POINT: r.a = GetVector(record); break;
      case EMIT_CIRCLE:
        r.centre2D = POINT2D(GetFloat(record), GetFloat(record + 4));
        r.radius = GetFloat(record + 8);
        break;
      case EMIT_DISC:
        r.a = GetVector(record);
        r.radius = GetFloat(record + 16);
        r.b = GetVector(record + 32);
        break;
      default: break;
    }
    // Set last, once the record is complete.
    emitter.m_emissionKind = kind;
  }

  static void EncodeEmission(const PARTICLE_EMITTER& emitter, uint8_t* destination,
                             KCORE::IMAGE_ENCODE_CONTEXT* context) {
    uint32_t stored = 0;
    const int32_t kind = emitter.m_emissionKind;
    // Without a context there is nowhere to put the data, and the reference is written as 0. The
    // same holds for emission from the origin, which needs no record.
    if (context != nullptr) {
      if (kind == EMIT_BOX || kind == EMIT_SPHERE) {
        stored = KCORE::BV_FACTORY::GetInstance().EncodeOwned(emitter.m_volume, context);
      } else if (const uint32_t size = RecordBytes(kind)) {
        // Zeroed first so that the unused bytes of the 16-byte slots are stored with fixed values.
        // The layout mirrors the one DecodeEmission reads, and the two must change together.
        uint8_t record[48] = {};
        const EMISSION_RECORD& r = emitter.m_record;
        switch (kind) {
          case EMIT_TRIANGLE: PutVector(record + 32, r.c); [[fallthrough]];
          case EMIT_SEGMENT: PutVector(record + 16, r.b); [[fallthrough]];
          case EMIT_POINT: PutVector(record, r.a); break;
          case EMIT_CIRCLE: {
            const float f[3] = {r.centre2D.x, r.centre2D.y, r.radius};
            std::memcpy(record, f, 12);
            break;
          }
          case EMIT_DISC:
            PutVector(record, r.a);
            std::memcpy(record + 16, &r.radius, 4);
            PutVector(record + 32, r.b);
            break;
          default: break;
        }
        uint32_t end = 0;
        context->EncodeBlock(record, size, stored, end);
      }
    }
    std::memcpy(destination, &stored, 4);
  }
};

void PARTICLE_EMITTER::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<PARTICLE_EMITTER>;
  using VOLUMES = KCORE::BV_MEMBER_IMAGE_FIELD<PARTICLE_EMITTER>;
  layout.AddField(FIELDS::VTable(0));
  // Pairs each stored member with its offset in IMAGE, for reading and writing alike. A member
  // left out here, such as the packed flag, is not part of the image.
  layout.AddField(VOLUMES::Volume<&PARTICLE_EMITTER::m_box>(IMAGE::BOX, KCORE::OBB::IMAGE_SIZE));
  layout.AddField(FIELDS::Value<&PARTICLE_EMITTER::m_minAngles>(IMAGE::MIN_ANGLES, 12));
  layout.AddField(FIELDS::Value<&PARTICLE_EMITTER::m_maxAngles>(IMAGE::MAX_ANGLES, 12));
  layout.AddField(FIELDS::Value<&PARTICLE_EMITTER::m_vectorA>(IMAGE::VECTOR_A, 12));
  layout.AddField(FIELDS::Value<&PARTICLE_EMITTER::m_vectorB>(IMAGE::VECTOR_B, 12));
  layout.AddField(IMAGE::Reference<&PARTICLE_EMITTER::m_shape>(IMAGE::SHAPE));
  layout.AddField(FIELDS::Vector<&PARTICLE_EMITTER::m_fieldNodes, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(
      IMAGE::FIELD_NODES));
  layout.AddField(FIELDS::Value<&PARTICLE_EMITTER::m_speed>(IMAGE::SPEED));
  layout.AddField(FIELDS::Value<&PARTICLE_EMITTER::m_spinAngle>(IMAGE::SPIN_ANGLE));
  layout.AddField(FIELDS::Value<&PARTICLE_EMITTER::m_spinSpeed>(IMAGE::SPIN_SPEED));
  layout.AddField(FIELDS::Value<&PARTICLE_EMITTER::m_viewDistance>(IMAGE::VIEW_DISTANCE));
  layout.AddField(FIELDS::Value<&PARTICLE_EMITTER::m_spawnRemainder>(IMAGE::REMAINDER));
  layout.AddField(FIELDS::Value<&PARTICLE_EMITTER::m_spawnRate>(IMAGE::RATE));
  layout.AddField(FIELDS::Value<&PARTICLE_EMITTER::m_fieldCount>(IMAGE::FIELD_COUNT));
  // Stored, but worked out again by CreateParticleArrays when the emitter has no arrays yet.
  layout.AddField(FIELDS::Value<&PARTICLE_EMITTER::m_capacity>(IMAGE::CAPACITY));
  // The batch and the arrays are this run's: stored as 0, made again when
  // the references are bound.
  layout.AddField(FIELDS::VTable(IMAGE::BATCH));
  layout.AddField(FIELDS::VTable(IMAGE::ARRAYS));
  layout.AddField(FIELDS::Value<&PARTICLE_EMITTER::m_emissionKind>(IMAGE::EMISSION_KIND));
  // The emission data needs its own pair of functions, because its form depends on the kind stored
  // just before it: an owned volume, a plain record or nothing.
  layout.AddField(KCORE::IMAGE_FIELD{
      IMAGE::EMISSION, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
        IMAGE::DecodeEmission(*static_cast<PARTICLE_EMITTER*>(live), source, context);
      },
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
        IMAGE::EncodeEmission(*static_cast<const PARTICLE_EMITTER*>(live), destination, context);
      }});
  layout.AddField(FIELDS::Bool<&PARTICLE_EMITTER::m_active>(IMAGE::ACTIVE));
  layout.AddField(FIELDS::Bool<&PARTICLE_EMITTER::m_updateDue>(IMAGE::UPDATE_DUE));
  layout.AddField(IMAGE::Reference<&PARTICLE_EMITTER::m_zoneNode>(IMAGE::ZONE_NODE));
  layout.AddField(FIELDS::Bool<&PARTICLE_EMITTER::m_zoneLifeFields>(IMAGE::ZONE_LIFE_FIELDS));
}

}  // namespace VYN::M3D
