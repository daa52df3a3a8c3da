/*
 * Keeps the set-up of a cloth mesh (colliders, forces, colliding entities, frozen points,
 * coefficients) and pushes it into the mesh's soft body on request. The data comes from chunks,
 * from a stored image or from the editor methods, and none of these touches the cloth itself.
 * Apply sends everything, the other script methods a part; all go through GetClothMesh, which
 * yields a mesh only if it has a soft body. m_forcesApplied is shared by the force methods so that
 * winds are not added twice. Live presets stand in a registry, where AttachCharacter looks for the
 * one that names a character.
 */
#include "GameLayer/Sources/Motion/ClothesPreset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/SoftBody.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Math/ParticleExchanger.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "KernelServ/Sources/Physic/PhysicalParticleSolver.h"

namespace VYN::SINT {

namespace {

void InitClothesPresetClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_clothesPresetDescriptor(VYN_STRING(""), CLOTHES_PRESET::CLASS_ID, nullptr,
                                                        static_cast<int32_t>(sizeof(CLOTHES_PRESET)),
                                                        &InitClothesPresetClass, VYN_STRING(""),
                                                        KCOM::COMMUNICATOR::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_clothesPresetImage(KCORE::IMAGE_FAMILY_CLASS, CLOTHES_PRESET::CLASS_ID,
                                                          CLOTHES_PRESET::IMAGE_SIZE, "CLOTHES_PRESET",
                                                          &CLOTHES_PRESET::BuildImageLayout);

// Methods 16 to 21: no arguments, no result.
constexpr KSERV::SCRIPT_METHOD_SIGNATURE CLOTHES_PRESET_METHODS[] = {
    {16, "", '-'}, {17, "", '-'}, {18, "", '-'}, {19, "", '-'}, {20, "", '-'}, {21, "", '-'},
};
// Six entries give 6, which also drives the registration of methods 16 to 21. The table must
// therefore stay in order and without gaps from 16.
constexpr int32_t CLOTHES_PRESET_METHOD_COUNT =
    static_cast<int32_t>(sizeof(CLOTHES_PRESET_METHODS) / sizeof(CLOTHES_PRESET_METHODS[0]));

// With six entries N runs from 0 to 5, and the fold registers 16 + N for each.
template <int32_t... N>
void AddClothesPresetMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 16 + N, &KCOM::CLASS_REGISTRATION::Method<CLOTHES_PRESET, 16 + N>), ...);
}

// The descriptor takes plain functions, so the member reader and the version are template
// arguments: each pair becomes its own function. An instance that is not a CLOTHES_PRESET is left
// alone and the stream unread.
template <void (CLOTHES_PRESET::*Read)(KCORE::IO_STREAM&, int32_t), int32_t V>
void ReadClothesPresetChunk(KCORE::IO_STREAM* stream, void* instance) {
  if (stream == nullptr || instance == nullptr) return;
  if (auto* preset = KCOM::OfClass<CLOTHES_PRESET>(static_cast<KCOM::COMMUNICATOR*>(instance)))
    (preset->*Read)(*stream, V);
}

void InitClothesPresetClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<CLOTHES_PRESET, &s_clothesPresetDescriptor>(descriptor);
  AddClothesPresetMethods(descriptor, std::make_integer_sequence<int32_t, CLOTHES_PRESET_METHOD_COUNT>());
  descriptor->AddChunkReader("CPS_BNDV", 1, &ReadClothesPresetChunk<&CLOTHES_PRESET::ReadBounds, 1>);
  descriptor->AddChunkReader("CPS_FRCS", 1, &ReadClothesPresetChunk<&CLOTHES_PRESET::ReadForces, 1>);
  // Three versions share one reader, which picks the layout from the version number it is given.
  descriptor->AddChunkReader("CPS_MISC", 1, &ReadClothesPresetChunk<&CLOTHES_PRESET::ReadMisc, 1>);
  descriptor->AddChunkReader("CPS_MISC", 2, &ReadClothesPresetChunk<&CLOTHES_PRESET::ReadMisc, 2>);
  descriptor->AddChunkReader("CPS_MISC", 3, &ReadClothesPresetChunk<&CLOTHES_PRESET::ReadMisc, 3>);
  descriptor->AddChunkReader("CPS_FRZE", 1, &ReadClothesPresetChunk<&CLOTHES_PRESET::ReadFrozen, 1>);
  descriptor->AddChunkReader("CPS_COEF", 1, &ReadClothesPresetChunk<&CLOTHES_PRESET::ReadCoefficients, 1>);
  descriptor->AddChunkReader("CPS_ACTC", 1, &ReadClothesPresetChunk<&CLOTHES_PRESET::ReadActuators, 1>);
  descriptor->AddChunkReader("CPS_ENTT", 1, &ReadClothesPresetChunk<&CLOTHES_PRESET::ReadEntities, 1>);
}

// Every live preset, in construction order. Never destroyed: presets of
// static lifetime may go after it at exit.
std::vector<CLOTHES_PRESET*>& ClothesPresetRegistry() {
  // Built on first use, so a preset constructed during static initialisation finds it ready
  // whatever the order of the source files.
  static auto* registry = new std::vector<CLOTHES_PRESET*>();
  return *registry;
}

// One infinity or NaN is enough to refuse the whole set.
bool ClothesValuesFinite(std::initializer_list<float> values) {
  for (float v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// The solver's damping value: the damping truncated towards zero, held
// within int32 (a value that is not a number takes the default).
int32_t ClothesDampingValue(float damping) {
  // The range is tested before the cast because converting a float outside int32 is undefined.
  // 2147483648.0f is 2^31, which a float holds exactly, whereas the largest int32 would round up
  // to it; hence the >= test. 3.9 becomes 3 and -3.9 becomes -3.
  if (std::isnan(damping)) return static_cast<int32_t>(CLOTHES_PRESET::DEFAULT_DAMPING);
  if (damping >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (damping <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(damping);
}

// ---- chunk reading ----

// Reads a chunk's values in order, as long as the bytes left hold them; the
// first value that does not fit marks the chunk short and reads nothing more.
class CPS_READER {
 public:
  explicit CPS_READER(KCORE::IO_STREAM& stream) : m_stream(stream) {}

  // The failure sticks: with 6 bytes left, one Int succeeds, the next fails, and even a Byte is
  // refused after that. Values read from then on are zero or empty, so a chunk reader can run
  // through to its end and test IsShort once.
  bool Has(int64_t bytes) {
    if (m_short || bytes < 0 || StreamBytesLeft(m_stream) < bytes) m_short = true;
    return !m_short;
  }
  int32_t Int() {
    int32_t value = 0;
    if (Has(4)) m_stream.GetInt(value);
    return value;
  }
  float Float() {
    float value = 0.0f;
    if (Has(4)) m_stream.GetFloat(value);
    return value;
  }
  uint8_t Byte() {
    uint8_t value = 0;
    if (Has(1)) m_stream.GetUChar(value);
    return value;
  }
  VECTOR Vector() {
    // x and y are read into locals first because C++ does not fix the order in which arguments are
    // evaluated. Three reads inside the call could swap the coordinates.
    const float x = Float();
    const float y = Float();
    return VECTOR(x, y, Float());
  }
  COM_INSTANCE Reference() {
    COM_INSTANCE reference;
    if (Has(8)) ReadComInstance(m_stream, reference);
    return reference;
  }
  // A count of records of recordSize bytes: refused (the chunk marked
  // short) when negative or when the bytes left cannot hold them.
  int32_t Count(int64_t recordSize) {
    // A chunk that ends before the count itself gives 0 through the m_short test, without being
    // reported as a negative count.
    const int32_t count = Int();
    if (m_short) return 0;
    if (count < 0) {
      m_bad = true;
      m_short = true;
      return 0;
    }
    // The product is formed in 64 bits: 200,000,000 records of 32 bytes are 6.4 billion bytes,
    // which would wrap in 32 bits and pass the test. Checking here also means that callers never
    // size a vector beyond what the stream can fill.
    return Has(int64_t(count) * recordSize) ? count : 0;
  }
  bool IsShort() const { return m_short; }
  bool IsBadCount() const { return m_bad; }

 private:
  KCORE::IO_STREAM& m_stream;
  bool m_short = false;
  bool m_bad = false;
};

// Sizes in the chunk, not in memory: a box is six floats, a sphere a centre and a radius, a
// cylinder two vectors and two floats, a plane four floats, a wind a vector and two floats, an
// entity an 8-byte reference and a 4-byte kind. Each must match what its read loop consumes, or
// Count would let through too many records or refuse good ones.
constexpr int64_t CPS_BOX_BYTES = 24;
constexpr int64_t CPS_SPHERE_BYTES = 16;
constexpr int64_t CPS_CYLINDER_BYTES = 32;
constexpr int64_t CPS_PLANE_BYTES = 16;
constexpr int64_t CPS_WIND_BYTES = 20;
constexpr int64_t CPS_ENTITY_BYTES = 12;

}  // namespace

// ---------------------------------------------------------------- life

CLOTHES_PRESET::CLOTHES_PRESET(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {
  // The registry holds plain pointers and owns nothing.
  ClothesPresetRegistry().push_back(this);
}

CLOTHES_PRESET::~CLOTHES_PRESET() {
  std::vector<CLOTHES_PRESET*>& registry = ClothesPresetRegistry();
  // Taken out before anything is released, so that AttachCharacter cannot come upon a preset that
  // is being destroyed.
  registry.erase(std::remove(registry.begin(), registry.end(), this), registry.end());
  ReleaseReferences();
}

KCOM::COMMUNICATOR_DESCRIPTOR* CLOTHES_PRESET::GetClassDescriptor() { return &s_clothesPresetDescriptor; }

const KSERV::SCRIPT_METHOD_SIGNATURE* CLOTHES_PRESET::GetMethodSignatures(int32_t& count) {
  count = CLOTHES_PRESET_METHOD_COUNT;
  return CLOTHES_PRESET_METHODS;
}

const std::vector<CLOTHES_PRESET*>& CLOTHES_PRESET::GetRegistry() { return ClothesPresetRegistry(); }

CLOTHES_PRESET* CLOTHES_PRESET::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<CLOTHES_PRESET>(reference.GetCommunicator(0));
}

// Has to run after the chunks or the image are read, since those may leave packed ids in the
// references.
void CLOTHES_PRESET::InstanciateReferences(int32_t) {
  for (ENTITY_RECORD& record : m_entities) record.entity.InstanciateFromPackedID();
  m_skeletonNode.InstanciateFromPackedID();
  m_mesh.InstanciateFromPackedID();
}

void CLOTHES_PRESET::ReleaseReferences() {
  // Only the references are emptied. The records stay, and ApplyEntities passes over them from
  // then on.
  for (ENTITY_RECORD& record : m_entities) record.entity.Clear();
  m_skeletonNode.Clear();
  m_mesh.Clear();
}

// ---------------------------------------------------------------- the cloth

M3D::MESH* CLOTHES_PRESET::GetClothMesh() const {
  const COM_HANDLE* handle = m_mesh.IsNull() ? nullptr : m_mesh.GetHandle();
  // The handle's class id is compared before GetCommunicator is called, so a reference to another
  // class is turned away without asking for its object.
  if (handle == nullptr || !COM_HANDLE::IsHandleAddress(handle) || handle->GetClassId() != MESH_CLASS_ID) return nullptr;
  auto* mesh = KCOM::OfClass<M3D::MESH>(m_mesh.GetCommunicator(0));
  // A mesh without a soft body counts as no cloth. This is why the callers use GetSoftBody without
  // testing it again.
  return mesh != nullptr && mesh->GetSoftBody() != nullptr ? mesh : nullptr;
}

// ApplyColliderSet runs before ApplyEntities because it begins by clearing the body's colliders.
// Each step replaces or adds to what the body holds, and nothing happens at all without a cloth
// mesh.
void CLOTHES_PRESET::Apply() {
  M3D::MESH* mesh = GetClothMesh();
  if (mesh == nullptr) return;
  ApplyColliderSet(*mesh);
  ApplyForces(*mesh);
  ApplyEntities(*mesh);
  ApplyFrozenPoints(*mesh);
  ApplyCoefficients(*mesh);
  M3D::SOFT_BODY& body = *mesh->GetSoftBody();
  body.SetGravity(m_gravity);
  body.SetMode(m_softBodyMode ? 1 : 0);
  // Thawed last, so that the solver resumes with the whole set-up in place. This also ends a
  // Suspend.
  if (KSERV::PHYSICAL_PARTICLE_SOLVER* solver = body.GetSolver()) solver->SetFrozen(false);
}

void CLOTHES_PRESET::Suspend() {
  M3D::MESH* mesh = GetClothMesh();
  if (mesh == nullptr) return;
  KSERV::PHYSICAL_PARTICLE_SOLVER* solver = mesh->GetSoftBody()->GetSolver();
  if (solver == nullptr) return;
  // Reset first and then frozen, so the cloth is held in its bind pose until Apply thaws it.
  solver->ResetToBindPose();
  solver->SetFrozen(true);
}

namespace {
// Winds are forces made with AddForce(1), gravity strengths those made with AddForce(0). A
// negative id means that no force was made, and that wind is passed over.
void AddClothesWinds(M3D::SOFT_BODY& body, const std::vector<CpsWind>& winds) {
  for (const CpsWind& wind : winds) {
    const int32_t id = body.AddForce(1);
    if (id >= 0) body.SetWind(wind.GetDirection(), id, wind.GetMinimum(), wind.GetMaximum());
  }
}
}  // namespace

// Adds the winds only, not the scalar forces. The flag is set after a mesh has been found, so a
// call that came too early can be repeated.
void CLOTHES_PRESET::ApplyForcesOnce() {
  if (m_forcesApplied) return;
  M3D::MESH* mesh = GetClothMesh();
  if (mesh == nullptr) return;
  AddClothesWinds(*mesh->GetSoftBody(), m_directionalForces);
  m_forcesApplied = true;
}

void CLOTHES_PRESET::ResetForces() {
  if (!m_forcesApplied) return;
  M3D::MESH* mesh = GetClothMesh();
  if (mesh == nullptr) return;
  // Takes out every wind of the body, while the scalar forces remain. Without a cloth mesh the
  // flag stays set, so a later call tries again.
  mesh->GetSoftBody()->RemoveAllWinds();
  m_forcesApplied = false;
}

// Sends the preset's own volumes and driving bones. Entities are not added here; Apply and
// AttachCharacter do that.
void CLOTHES_PRESET::ApplyColliders() {
  if (M3D::MESH* mesh = GetClothMesh()) ApplyColliderSet(*mesh);
}

void CLOTHES_PRESET::ClearColliders() {
  if (M3D::MESH* mesh = GetClothMesh()) mesh->GetSoftBody()->ClearColliders();
}

void CLOTHES_PRESET::ApplyColliderSet(M3D::MESH& mesh) {
  M3D::SOFT_BODY& body = *mesh.GetSoftBody();
  // Cleared first, so applying the set again replaces the volumes instead of piling them up.
  body.ClearColliders();
  for (const KCORE::AABB& box : m_boxes) body.AddBoxCollider(box.GetMinimum(), box.GetMaximum());
  for (const KCORE::SPHERE& sphere : m_spheres) body.AddSphereCollider(sphere.GetCenter(), sphere.GetRadius());
  for (const CpsCylinder& cylinder : m_cylinders)
    body.AddCylinderCollider(cylinder.GetAxis(), cylinder.GetBasePoint(), cylinder.GetRadius(), cylinder.GetHeight());
  for (const PLANE& plane : m_planes) body.AddPlaneConstraint(plane.a, plane.b, plane.c, plane.d);
  // Without bones or a skeleton node SetDriver is not called, so the body keeps the driver it had.
  if (m_boneCount <= 0 || m_bones.empty() || m_skeletonNode.IsNull()) return;
  // The array never holds more than the count says, nor the count more than
  // the array.
  const size_t count = std::min(size_t(m_boneCount), m_bones.size());
  // Works on a copy, so slots dropped for this skeleton stay in m_bones and are tried again at the
  // next call.
  std::vector<int32_t> bones(m_bones.begin(), m_bones.begin() + std::ptrdiff_t(count));
  M3D::NODE* node = M3D::NODE::From(m_skeletonNode);
  const M3D::SKELETON* skeleton = node != nullptr ? KCOM::OfClass<M3D::SKELETON>(node->GetEntity()) : nullptr;
  if (skeleton != nullptr) {
    const size_t before = bones.size();
    // Keeps the slots that the skeleton answers with a bone. If 2 of 5 are unknown, 3 go to the
    // driver in their old order and the warning says 2 of 5. Without a skeleton the list goes
    // through unfiltered.
    bones.erase(std::remove_if(bones.begin(), bones.end(),
                               [skeleton](int32_t slot) { return skeleton->GetSpecialBone(slot) == nullptr; }),
                bones.end());
    if (bones.size() != before)
      LogWarning("CLOTHES_PRESET %d : %d of its %d driving bones are not bones of the skeleton; they are left out",
                 LogId(), int32_t(before - bones.size()), int32_t(before));
  }
  body.SetDriver(int32_t(bones.size()), bones.data(), node);
}

void CLOTHES_PRESET::ApplyForces(M3D::MESH& mesh) {
  M3D::SOFT_BODY& body = *mesh.GetSoftBody();
  // All forces go first, so the preset's set replaces whatever the body had and repeated calls do
  // not add up.
  body.RemoveAllForces();
  for (float value : m_scalarForces) {
    const int32_t id = body.AddForce(0);
    if (id >= 0) body.SetGravityStrength(id, value);
  }
  AddClothesWinds(body, m_directionalForces);
  // Keeps a later ApplyForcesOnce from adding the same winds again.
  m_forcesApplied = true;
}

void CLOTHES_PRESET::AddEntityCollider(M3D::MESH& mesh, const ENTITY_RECORD& record) const {
  SCRIPT_ENTITY_ABC* entity = SCRIPT_ENTITY_ABC::From(record.entity);
  // Only a reference to something other than a script entity is warned about. An entity without a
  // node, or whose node has no entity, is passed over silently; for a character, AttachCharacter
  // can add the collider later.
  if (entity == nullptr) {
    const COM_HANDLE* handle = record.entity.GetHandle();
    LogWarning("CLOTHES_PRESET %d : its entity %d of class %d is no script entity; the cloth does not collide with it",
               LogId(), handle != nullptr ? handle->GetObjectId() : -1, handle != nullptr ? handle->GetClassId() : -1);
    return;
  }
  M3D::NODE* node = entity->GetNode();
  if (node == nullptr || node->GetEntity() == nullptr) return;
  mesh.GetSoftBody()->AddEntityCollider(node, record.colliderKind, 0.0f);
}

void CLOTHES_PRESET::ApplyEntities(M3D::MESH& mesh) {
  for (size_t i = 0; i < m_entities.size(); ++i)
    if (!m_entities[i].entity.IsNull()) AddEntityCollider(mesh, m_entities[i]);
}

void CLOTHES_PRESET::ApplyFrozenPoints(M3D::MESH& mesh) {
  M3D::SOFT_BODY& body = *mesh.GetSoftBody();
  KCORE::PARTICLE_EXCHANGER* particles = body.GetExchanger();
  // All or nothing: the stored count, the number of points and the number of particles must agree.
  // With 100 points for a cloth of 120 particles none is moved, since the points belong to
  // particles by index.
  if (m_frozenCount <= 0 || size_t(m_frozenCount) != m_frozenPoints.size() || particles == nullptr ||
      particles->GetParticleCount() != m_frozenCount || particles->GetPositions() == nullptr)
    return;
  VECTOR* positions = particles->GetPositions();
  for (int32_t i = 0; i < m_frozenCount; ++i) positions[i] = m_frozenPoints[size_t(i)];
  // The particles start from the frozen points at rest: their last step
  // would otherwise count the jump as a velocity.
  if (KSERV::PHYSICAL_PARTICLE_SOLVER* solver = body.GetSolver()) solver->ClearVelocities();
}

void CLOTHES_PRESET::ApplyCoefficients(M3D::MESH& mesh) {
  M3D::SOFT_BODY& body = *mesh.GetSoftBody();
  // The solver takes a whole number, so a damping of 2.7 reaches it as 2.
  if (KSERV::PHYSICAL_PARTICLE_SOLVER* solver = body.GetSolver()) solver->SetFriction(ClothesDampingValue(m_damping));
  body.SetSpringStrength(m_springStrength);
  body.SetCompressLimit(m_compressionLimit);
  body.SetStretchLimit(m_stretchLimit);
}

// Compares handles, so the character must be the very object that a record names. The first
// matching record ends the search, even when its preset has no cloth mesh at the time.
void CLOTHES_PRESET::AttachCharacter(const COM_INSTANCE& character) {
  if (!IsReferenceOfClass(character, CHARACTER_CLASS_ID)) return;
  const COM_HANDLE* wanted = character.GetHandle();
  std::vector<CLOTHES_PRESET*>& registry = ClothesPresetRegistry();
  // Presets made while the walk loads objects wait for the next one.
  const size_t count = registry.size();
  // Walks by index because a preset made or destroyed on the way may move the registry's storage,
  // which would break iterators. The count fixed beforehand leaves out new presets, and the size
  // test covers a registry that has shrunk.
  for (size_t i = 0; i < count && i < registry.size(); ++i) {
    CLOTHES_PRESET& preset = *registry[i];
    for (const ENTITY_RECORD& record : preset.m_entities) {
      if (record.entity.IsNull() || record.entity.GetHandle() != wanted) continue;
      if (M3D::MESH* mesh = preset.GetClothMesh()) preset.AddEntityCollider(*mesh, record);
      return;
    }
  }
}

// ---------------------------------------------------------------- editors

bool CLOTHES_PRESET::AddBox(float minX, float maxX, float minY, float maxY, float minZ, float maxZ) {
  // As with the other editors, a refused call returns false and changes nothing, and an accepted
  // one reaches the cloth only when the preset is applied. Equal limits are allowed and give a
  // flat box.
  if (!ClothesValuesFinite({minX, maxX, minY, maxY, minZ, maxZ}) || minX > maxX || minY > maxY || minZ > maxZ) return false;
  // The parameters come in pairs by axis, but the box takes the three minima first: AddBox(-1, 1,
  // 0, 2, -3, 3) gives the corners (-1, 0, -3) and (1, 2, 3).
  m_boxes.emplace_back(minX, minY, minZ, maxX, maxY, maxZ);
  return true;
}

bool CLOTHES_PRESET::AddSphere(const VECTOR& centre, float radius) {
  if (!ClothesValuesFinite({centre.x, centre.y, centre.z, radius}) || radius < 0.0f) return false;
  m_spheres.emplace_back(centre, radius);
  return true;
}

bool CLOTHES_PRESET::AddCylinder(const VECTOR& axis, const VECTOR& base, float radius, float height) {
  if (!ClothesValuesFinite({axis.x, axis.y, axis.z, base.x, base.y, base.z, radius, height})) return false;
  // An axis close to zero gives no direction and is refused, while a radius or height of exactly 0
  // is accepted.
  if (axis.IsNull(0.01f) || radius < 0.0f || height < 0.0f) return false;
  CpsCylinder cylinder;
  cylinder.SetAxis(axis);
  cylinder.SetBasePoint(POINT3D(base));
  cylinder.SetRadius(radius);
  cylinder.SetHeight(height);
  m_cylinders.push_back(cylinder);
  return true;
}

bool CLOTHES_PRESET::AddPlane(float a, float b, float c, float d) {
  // Refusing a near-zero normal also keeps the length used below well away from zero.
  if (!ClothesValuesFinite({a, b, c, d}) || std::fabs(a) + std::fabs(b) + std::fabs(c) < 0.01f) return false;
  const float length = std::sqrt(a * a + b * b + c * c);
  // d is divided by the same length as the normal, so the plane stays where it was: (0, 0, 2, 4)
  // becomes (0, 0, 1, 2).
  m_planes.emplace_back(a / length, b / length, c / length, d / length);
  return true;
}

bool CLOTHES_PRESET::AddDirectionalForce(const VECTOR& direction, float minimum, float maximum) {
  // Equal values pass and give a wind of constant strength range.
  if (!ClothesValuesFinite({minimum, maximum}) || maximum < minimum) return false;
  CpsWind wind;
  wind.SetDirection(direction);
  wind.SetRange(minimum, maximum);
  m_directionalForces.push_back(wind);
  return true;
}

void CLOTHES_PRESET::AddEntity(const COM_INSTANCE& entity, int32_t colliderKind) {
  m_entities.push_back(ENTITY_RECORD{entity, colliderKind});
}

void CLOTHES_PRESET::AddFrozenPoint(const VECTOR& point) {
  // A negative count, or a positive one without points, can come from a chunk or from an image
  // whose points were not found. Such a preset takes no new points, because the count would be
  // overwritten by the array's size.
  if (m_frozenCount < 0 || (m_frozenCount > 0 && m_frozenPoints.empty())) return;
  m_frozenPoints.push_back(point);
  m_frozenCount = int32_t(m_frozenPoints.size());
}

void CLOTHES_PRESET::SetGravity(const VECTOR& gravity) {
  // A vector close to zero is ignored and the former gravity stays.
  if (!gravity.IsNull(0.01f)) m_gravity = gravity;
}

void CLOTHES_PRESET::SetDrivingBones(int32_t count, const int32_t* bones, const COM_INSTANCE& skeletonNode) {
  // All three values are replaced together or not at all. The caller must supply at least count
  // readable indices.
  if (count < 1 || bones == nullptr || !IsReferenceOfClass(skeletonNode, SKELETON_NODE_CLASS_ID)) return;
  m_skeletonNode = skeletonNode;
  m_boneCount = count;
  m_bones.assign(bones, bones + count);
}

// Negative strengths become 0.
void CLOTHES_PRESET::SetSpringStrength(float strength) { m_springStrength = strength < 0.0f ? 0.0f : strength; }

// Held between 0 and 100 percent: 150 becomes 100.
void CLOTHES_PRESET::SetCompressionLimit(float percent) { m_compressionLimit = std::clamp(percent, 0.0f, 100.0f); }

// At least 100 percent, with no upper bound: 80 becomes 100 and 250 stays.
void CLOTHES_PRESET::SetStretchLimit(float percent) { m_stretchLimit = percent < 100.0f ? 100.0f : percent; }

void CLOTHES_PRESET::SetMesh(const COM_INSTANCE& mesh) {
  // A null reference is accepted and detaches the preset from its cloth. Anything else must pass
  // the tests of GetClothMesh, or the former mesh stays.
  if (!mesh.IsNull()) {
    const COM_HANDLE* handle = mesh.GetHandle();
    if (!COM_HANDLE::IsHandleAddress(handle) || handle->GetClassId() != MESH_CLASS_ID) return;
    const auto* object = KCOM::OfClass<M3D::MESH>(mesh.GetCommunicator(0));
    if (object == nullptr || object->GetSoftBody() == nullptr) return;
  }
  m_mesh = mesh;
}

// ---------------------------------------------------------------- script methods

void CLOTHES_PRESET::CallMethod(int32_t number, const void*, void*) {
  switch (number) {
    case METHOD_APPLY: Apply(); return;
    case METHOD_SUSPEND: Suspend(); return;
    case METHOD_APPLY_FORCES_ONCE: ApplyForcesOnce(); return;
    case METHOD_RESET_FORCES: ResetForces(); return;
    case METHOD_APPLY_COLLIDERS: ApplyColliders(); return;
    case METHOD_CLEAR_COLLIDERS: ClearColliders(); return;
    default: return;
  }
}

// ---------------------------------------------------------------- chunks

namespace {
void WarnRefusedClothesChunk(int32_t id, const char* tag, int32_t version, const CPS_READER& in) {
  // A negative count marks the chunk both bad and short, so the bad mark decides the wording.
  LogWarning("CLOTHES_PRESET %d : \"%s\" version %d %s; the preset keeps what it had", id, tag, version,
             in.IsBadCount() ? "holds a negative count" : "is cut short or counts more than it holds");
}
}  // namespace

void CLOTHES_PRESET::ReadBounds(KCORE::IO_STREAM& stream, int32_t version) {
  // Like the other chunk readers, this one fills local values and moves them into the preset only
  // after the whole chunk has been read. A short chunk thus cannot leave new boxes beside old
  // planes.
  CPS_READER in(stream);
  std::vector<KCORE::AABB> boxes(size_t(in.Count(CPS_BOX_BYTES)));
  for (KCORE::AABB& box : boxes) {
    float v[6];
    for (float& value : v) value = in.Float();
    // The chunk stores minimum and maximum by axis, while the constructor wants the three minima
    // first; hence the order 0, 2, 4, 1, 3, 5.
    box = KCORE::AABB(v[0], v[2], v[4], v[1], v[3], v[5]);
  }
  std::vector<KCORE::SPHERE> spheres(size_t(in.Count(CPS_SPHERE_BYTES)));
  for (KCORE::SPHERE& sphere : spheres) {
    const VECTOR centre = in.Vector();
    sphere = KCORE::SPHERE(centre, in.Float());
  }
  std::vector<CpsCylinder> cylinders(size_t(in.Count(CPS_CYLINDER_BYTES)));
  for (CpsCylinder& cylinder : cylinders) {
    const VECTOR axis = in.Vector();
    const VECTOR base = in.Vector();
    // The radius is read into a local so that the height, read inside the call, surely comes after
    // it.
    const float radius = in.Float();
    cylinder = CpsCylinder::Stored(axis, POINT3D(base), radius, in.Float());
  }
  std::vector<PLANE> planes(size_t(in.Count(CPS_PLANE_BYTES)));
  for (PLANE& plane : planes) {
    const VECTOR n = in.Vector();
    plane = PLANE(n.x, n.y, n.z, in.Float());
  }
  if (in.IsShort()) return WarnRefusedClothesChunk(LogId(), "CPS_BNDV", version, in);
  m_boxes = std::move(boxes);
  m_spheres = std::move(spheres);
  m_cylinders = std::move(cylinders);
  m_planes = std::move(planes);
}

void CLOTHES_PRESET::ReadForces(KCORE::IO_STREAM& stream, int32_t version) {
  CPS_READER in(stream);
  // Each scalar is one 4-byte float, so the count is checked against 4 bytes a record.
  std::vector<float> scalars(size_t(in.Count(4)));
  for (float& value : scalars) value = in.Float();
  std::vector<CpsWind> winds(size_t(in.Count(CPS_WIND_BYTES)));
  for (CpsWind& wind : winds) {
    const VECTOR direction = in.Vector();
    const float minimum = in.Float();
    wind = CpsWind::Stored(direction, minimum, in.Float());
  }
  if (in.IsShort()) return WarnRefusedClothesChunk(LogId(), "CPS_FRCS", version, in);
  m_scalarForces = std::move(scalars);
  m_directionalForces = std::move(winds);
}

// Version 1 holds an integer and a reference (12 bytes), version 2 adds the mode byte and the
// gravity (25), and version 3 drops the leading integer (21).
void CLOTHES_PRESET::ReadMisc(KCORE::IO_STREAM& stream, int32_t version) {
  CPS_READER in(stream);
  // Versions 1 and 2 begin with a value nothing uses.
  if (version < 3) in.Int();
  COM_INSTANCE mesh = in.Reference();
  // Start from the present values, so a version 1 chunk, which has neither, leaves mode and
  // gravity unchanged.
  uint8_t mode = m_softBodyMode ? 1 : 0;
  VECTOR gravity = m_gravity;
  if (version >= 2) {
    mode = in.Byte();
    gravity = in.Vector();
  }
  if (in.IsShort()) return WarnRefusedClothesChunk(LogId(), "CPS_MISC", version, in);
  m_mesh = std::move(mesh);
  m_softBodyMode = mode != 0;
  m_gravity = gravity;
}

void CLOTHES_PRESET::ReadFrozen(KCORE::IO_STREAM& stream, int32_t version) {
  CPS_READER in(stream);
  // Read with Int and not Count, so a negative count is not refused here: it is stored as it is,
  // with no points.
  const int32_t count = in.Int();
  std::vector<VECTOR> points;
  // A point is three floats, 12 bytes. If they do not all fit, Has marks the chunk short and the
  // preset keeps its former points.
  if (count > 0 && in.Has(int64_t(count) * 12)) {
    points.resize(size_t(count));
    for (VECTOR& point : points) point = in.Vector();
  }
  if (in.IsShort()) return WarnRefusedClothesChunk(LogId(), "CPS_FRZE", version, in);
  m_frozenCount = count;
  m_frozenPoints = std::move(points);
}

void CLOTHES_PRESET::ReadCoefficients(KCORE::IO_STREAM& stream, int32_t version) {
  CPS_READER in(stream);
  float v[4];
  for (float& value : v) value = in.Float();
  if (in.IsShort()) return WarnRefusedClothesChunk(LogId(), "CPS_COEF", version, in);
  // Stored as read, without the limits that the setters impose.
  m_damping = v[0];
  m_springStrength = v[1];
  m_compressionLimit = v[2];
  m_stretchLimit = v[3];
}

void CLOTHES_PRESET::ReadActuators(KCORE::IO_STREAM& stream, int32_t version) {
  CPS_READER in(stream);
  COM_INSTANCE node = in.Reference();
  std::vector<int32_t> bones(size_t(in.Count(4)));
  for (int32_t& bone : bones) bone = in.Int();
  if (in.IsShort()) return WarnRefusedClothesChunk(LogId(), "CPS_ACTC", version, in);
  m_skeletonNode = std::move(node);
  // Taken from the array, so count and indices agree after a chunk has been read.
  m_boneCount = int32_t(bones.size());
  m_bones = std::move(bones);
}

void CLOTHES_PRESET::ReadEntities(KCORE::IO_STREAM& stream, int32_t version) {
  CPS_READER in(stream);
  std::vector<ENTITY_RECORD> records(size_t(in.Count(CPS_ENTITY_BYTES)));
  for (ENTITY_RECORD& record : records) {
    record.entity = in.Reference();
    record.colliderKind = in.Int();
  }
  if (in.IsShort()) return WarnRefusedClothesChunk(LogId(), "CPS_ENTT", version, in);
  // Added to the records already there, whereas the other readers replace what they read. Reading
  // the chunk twice therefore lists its entities twice.
  for (ENTITY_RECORD& record : records) m_entities.push_back(std::move(record));
}

// ---------------------------------------------------------------- stored image

struct CLOTHES_PRESET_IMAGE {
  // The layout's live pointer is the preset itself, as for every typed field.
  static CLOTHES_PRESET& Live(void* live) { return *static_cast<CLOTHES_PRESET*>(live); }
  static const CLOTHES_PRESET& Live(const void* live) { return *static_cast<const CLOTHES_PRESET*>(live); }
  // Copied byte by byte because a position in the image need not be aligned for a uint32_t.
  static uint32_t Word(const uint8_t* at) {
    uint32_t word = 0;
    std::memcpy(&word, at, 4);
    return word;
  }

  // A vector of volumes: each element the volume's own image, its kind
  // checked as its virtual table is given back; one of another kind is
  // left out (warned).
  template <typename VOLUME, std::vector<VOLUME> CLOTHES_PRESET::*Member>
  static KCORE::IMAGE_FIELD VolumeVector(uint32_t offset) {
    return KCORE::IMAGE_FIELD{
        offset, 12, KCORE::IMAGE_FIELD_KIND::VECTOR,
        [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
          std::vector<VOLUME>& member = Live(live).*Member;
          member.clear();
          // Has no fields and is there only to tell ResolveVector the size of an element.
          static const KCORE::IMAGE_LAYOUT sizeOnly(0, VOLUME::IMAGE_SIZE, "CLOTHES_PRESET volume");
          uint32_t count = 0;
          const uint8_t* bytes = KCORE::IMAGE_LAYOUT::ResolveVector(source, sizeOnly, count, context);
          // A block that cannot be resolved gives null, and the member then stays empty.
          for (uint32_t i = 0; bytes != nullptr && i < count; ++i) {
            VOLUME volume;
            if (volume.RestoreVirtualTable(bytes + i * VOLUME::IMAGE_SIZE, VOLUME::IMAGE_SIZE))
              member.push_back(volume);
          }
        },
        [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
          const std::vector<VOLUME>& member = Live(live).*Member;
          // Zero-filled, so bytes that WriteImage leaves alone have a fixed value in the stored
          // image.
          std::vector<uint8_t> bytes(member.size() * VOLUME::IMAGE_SIZE, 0);
          for (size_t i = 0; i < member.size(); ++i)
            member[i].WriteImage(bytes.data() + i * VOLUME::IMAGE_SIZE, VOLUME::IMAGE_SIZE);
          KCORE::IMAGE_LAYOUT::EncodeVector(destination, bytes.data(), uint32_t(bytes.size()), context);
        }};
  }

  // An owned array {count at countOffset, pointer}: count slots of Slot
  // bytes, of which the first Width are the element's.
  template <typename T, int32_t CLOTHES_PRESET::*Count, std::vector<T> CLOTHES_PRESET::*Member, uint32_t Slot,
            uint32_t Width>
  static KCORE::IMAGE_FIELD CountedArray(uint32_t offset) {
    return KCORE::IMAGE_FIELD{
        offset, 4, KCORE::IMAGE_FIELD_KIND::POINTER,
        [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
          CLOTHES_PRESET& preset = Live(live);
          std::vector<T>& member = preset.*Member;
          member.clear();
          // The count must already be decoded when this runs. BuildImageLayout therefore adds each
          // count field before its array.
          const int32_t count = preset.*Count;
          const uint32_t stored = Word(source);
          if (count <= 0 || stored == 0 || context == nullptr) return;
          // Multiplied in 64 bits and limited before the narrowing to uint32_t: 600,000,000 slots
          // of 4 bytes are 2.4 billion bytes, over the limit, and give null.
          const uint8_t* block =
              int64_t(count) * Slot <= 0x7FFFFFFF ? context->ResolveBlock(stored, uint32_t(count) * Slot) : nullptr;
          // The array stays empty while the count keeps its value; ApplyFrozenPoints and
          // ApplyColliderSet both test for that.
          if (block == nullptr) {
            LogWarning("CLOTHES_PRESET %d : its image names %d elements its data does not hold", preset.LogId(), count);
            return;
          }
          member.resize(size_t(count));
          // Steps by Slot but copies only Width bytes, so any padding at the end of a slot is
          // ignored.
          for (int32_t i = 0; i < count; ++i) std::memcpy(&member[size_t(i)], block + size_t(i) * Slot, Width);
        },
        [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
          const std::vector<T>& member = Live(live).*Member;
          // An empty array leaves first at 0, which the decoder takes as no array.
          uint32_t first = 0, end = 0;
          if (!member.empty() && context != nullptr) {
            std::vector<uint8_t> bytes(member.size() * Slot, 0);
            for (size_t i = 0; i < member.size(); ++i) std::memcpy(bytes.data() + i * Slot, &member[i], Width);
            context->EncodeBlock(bytes.data(), uint32_t(bytes.size()), first, end);
          }
          std::memcpy(destination, &first, 4);
        }};
  }

  // Elements of plain bytes (floats, planes).
  template <uint32_t Size>
  static const KCORE::IMAGE_LAYOUT& PlainElement() {
    // Built once for each Size, on the first call, and shared afterwards.
    static const KCORE::IMAGE_LAYOUT layout = [] {
      KCORE::IMAGE_LAYOUT element(0, Size, "CLOTHES_PRESET value");
      element.AddField(KCORE::IMAGE_FIELD{
          0, Size, KCORE::IMAGE_FIELD_KIND::VALUE,
          [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) { std::memcpy(live, source, Size); },
          [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
            std::memcpy(destination, live, Size);
          }});
      return element;
    }();
    return layout;
  }
  static const KCORE::IMAGE_LAYOUT& FloatElement() { return PlainElement<4>(); }
  static const KCORE::IMAGE_LAYOUT& PlaneElement() { return PlainElement<16>(); }
  static const KCORE::IMAGE_LAYOUT& EntityElement() {
    static const KCORE::IMAGE_LAYOUT layout = [] {
      using RECORD = CLOTHES_PRESET::ENTITY_RECORD;
      KCORE::IMAGE_LAYOUT element(0, CLOTHES_PRESET::ENTITY_RECORD_SIZE, "CLOTHES_PRESET entity");
      // The kind follows at offset 4, so the reference takes 4 bytes in the image, against 8 in
      // the chunk.
      element.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<RECORD, &RECORD::entity>(0));
      element.AddField(KCORE::IMAGE_FIELDS<RECORD>::Value<&RECORD::colliderKind>(4));
      return element;
    }();
    return layout;
  }
};

// PlaneElement copies 16 raw bytes between the image and a live PLANE, so another size would
// overrun it or leave part of it unset.
static_assert(sizeof(PLANE) == 16, "a plane element is four floats");

void CLOTHES_PRESET::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<CLOTHES_PRESET>;
  using IMAGE = CLOTHES_PRESET_IMAGE;
  using KCOM::DATA_BANK_IMAGE::ReferenceField;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(IMAGE::VolumeVector<KCORE::AABB, &CLOTHES_PRESET::m_boxes>(BOXES_OFFSET));
  layout.AddField(IMAGE::VolumeVector<KCORE::SPHERE, &CLOTHES_PRESET::m_spheres>(SPHERES_OFFSET));
  layout.AddField(FIELDS::Vector<&CLOTHES_PRESET::m_cylinders, &CpsCylinder::GetImageLayout>(CYLINDERS_OFFSET));
  layout.AddField(FIELDS::Vector<&CLOTHES_PRESET::m_planes, &IMAGE::PlaneElement>(PLANES_OFFSET));
  layout.AddField(FIELDS::Vector<&CLOTHES_PRESET::m_scalarForces, &IMAGE::FloatElement>(SCALAR_FORCES_OFFSET));
  layout.AddField(FIELDS::Vector<&CLOTHES_PRESET::m_directionalForces, &CpsWind::GetImageLayout>(
      DIRECTIONAL_FORCES_OFFSET));
  layout.AddField(FIELDS::Vector<&CLOTHES_PRESET::m_entities, &IMAGE::EntityElement>(ENTITIES_OFFSET));
  layout.AddField(FIELDS::Value<&CLOTHES_PRESET::m_gravity>(GRAVITY_OFFSET, 12));
  layout.AddField(FIELDS::Bool<&CLOTHES_PRESET::m_softBodyMode>(MODE_OFFSET));
  layout.AddField(FIELDS::Bool<&CLOTHES_PRESET::m_forcesApplied>(FORCES_APPLIED_OFFSET));
  // Must stay ahead of the points, whose decoder reads this count from the preset.
  layout.AddField(FIELDS::Value<&CLOTHES_PRESET::m_frozenCount>(FROZEN_COUNT_OFFSET));
  layout.AddField(IMAGE::CountedArray<VECTOR, &CLOTHES_PRESET::m_frozenCount, &CLOTHES_PRESET::m_frozenPoints,
                                      FROZEN_POINT_SLOT, 12>(FROZEN_POINTS_OFFSET));
  layout.AddField(FIELDS::Value<&CLOTHES_PRESET::m_damping>(DAMPING_OFFSET));
  layout.AddField(FIELDS::Value<&CLOTHES_PRESET::m_springStrength>(SPRING_STRENGTH_OFFSET));
  layout.AddField(FIELDS::Value<&CLOTHES_PRESET::m_compressionLimit>(COMPRESSION_LIMIT_OFFSET));
  layout.AddField(FIELDS::Value<&CLOTHES_PRESET::m_stretchLimit>(STRETCH_LIMIT_OFFSET));
  layout.AddField(ReferenceField<CLOTHES_PRESET, &CLOTHES_PRESET::m_mesh>(MESH_OFFSET));
  layout.AddField(ReferenceField<CLOTHES_PRESET, &CLOTHES_PRESET::m_skeletonNode>(SKELETON_NODE_OFFSET));
  // Must likewise stay ahead of the bone array.
  layout.AddField(FIELDS::Value<&CLOTHES_PRESET::m_boneCount>(BONE_COUNT_OFFSET));
  layout.AddField(IMAGE::CountedArray<int32_t, &CLOTHES_PRESET::m_boneCount, &CLOTHES_PRESET::m_bones, 4, 4>(
      BONES_OFFSET));
}

}  // namespace VYN::SINT
