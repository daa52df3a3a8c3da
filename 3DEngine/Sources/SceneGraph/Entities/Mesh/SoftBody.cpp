/*
 * Runs a particle solver for a mesh: it gives the solver the exchanger, the world box, colliders,
 * planes, forces and a driving matrix, and copies the exchanger's values into the geometries.
 * Calls that reach the solver do nothing until Attach has supplied one. Colliders made from
 * numbers are owned in m_colliders under an id. Those that follow a node or a bone have a record
 * in m_nodeColliders, which UpdateDriver refreshes or drops. A collider made from numbers but
 * placed on a bone is in both lists, tied by listedId. CallMethod maps script method numbers to
 * these operations.
 */
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/SoftBody.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/HipsAnim/HipsAnim.h"
#include "3DEngine/Sources/Behavior/LodHier.h"
#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/SkinMesh.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/NodeAnimation.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/KeptObject.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Math/BvFactory.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Math/ParticleExchanger.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/Physic/Gravity.h"
#include "KernelServ/Sources/Physic/Lattice.h"
#include "KernelServ/Sources/Physic/PhysicalParticleSolver.h"
#include "KernelServ/Sources/Physic/Wind.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Process-wide: collider ids count across meshes.
int32_t s_nextColliderId = 0;

SKELETON* SkeletonOfNode(NODE* node) { return node != nullptr ? KCOM::OfClass<SKELETON>(node->GetEntity()) : nullptr; }

// A node passed to a script method as a 4-byte reference word.
NODE* SoftBodyNodeArgument(KSERV::ARGUMENT_READER& reader) {
  COM_HANDLE* handle = reader.Handle();
  if (handle == nullptr) return nullptr;
  // The cast gives null for an object that is not a NODE, so callers treat a wrong class like a
  // null reference.
  return dynamic_cast<NODE*>(handle->GetCommunicator(0));
}

VECTOR SoftBodyVectorArgument(KSERV::ARGUMENT_READER& reader) {
  auto* v = reader.VectorPointer();
  // A missing vector reads as (0, 0, 0), so a sphere without a centre lands at the origin.
  return v != nullptr ? VECTOR(v[0], v[1], v[2]) : VECTOR(0.0f, 0.0f, 0.0f);
}

// The bone record in a skeleton's special slot, null when the node's
// entity is no skeleton or the slot is empty.
const SKL_CHILD* SoftBodyBone(NODE* node, int32_t slot) {
  SKELETON* skeleton = SkeletonOfNode(node);
  return skeleton != nullptr ? skeleton->GetSpecialBone(slot) : nullptr;
}

// The node's entity volume of the kind: 0 a mesh's local sphere, 1 its local
// box, 2 a skeleton's bounding cylinder; null for anything else.
KCORE::BOUNDING_VOLUME* NodeEntityVolume(NODE* node, int32_t kind) {
  ENTITY_ABC* entity = node != nullptr ? node->GetEntity() : nullptr;
  if (entity == nullptr) return nullptr;
  // Run before every frame's physics: class tests by descriptor. A mesh is
  // the one entity class with skin volumes.
  if (SKELETON* skeleton = KCOM::OfClass<SKELETON>(entity)) return kind == 2 ? skeleton->GetBoundingCylinder(node) : nullptr;
  // Skeletons have returned by now, so kind 2 asked of a mesh falls through to null, just as kinds
  // 0 and 1 asked of a skeleton gave null above.
  const SKIN_MESH* mesh = KCOM::OfClass<MESH>(entity);
  if (mesh == nullptr) return nullptr;
  if (kind == 0) return mesh->GetLocalSphere();
  if (kind == 1) return mesh->GetLocalBox();
  return nullptr;
}

}  // namespace

SOFT_BODY::SOFT_BODY() = default;

SOFT_BODY::~SOFT_BODY() {
  // The solver goes first, because it was given pointers to the volumes and the exchanger freed
  // below.
  DeleteSolver();
  for (COLLIDER& collider : m_colliders) delete collider.volume;
  for (KCORE::BOUNDING_VOLUME* volume : m_colliderVolumes) delete volume;
  delete m_exchanger;
}

// Takes ownership of the lattice and releases the one held before.
void SOFT_BODY::SetLattice(KSERV::LATTICE* lattice) { m_lattice.reset(lattice); }

void SOFT_BODY::SetExchanger(KCORE::PARTICLE_EXCHANGER* exchanger) {
  // Setting the same exchanger again must stop here, or the delete below would free the object
  // about to be kept. The body owns the exchanger, and the solver is told of it in Attach, so set
  // it before attaching.
  if (exchanger == m_exchanger) return;
  delete m_exchanger;
  m_exchanger = exchanger;
}

// Takes ownership; the volume is freed in the destructor. It is passed to the solver by Attach, so
// one added later waits for the next Attach.
void SOFT_BODY::AddColliderVolume(KCORE::BOUNDING_VOLUME* volume) {
  if (volume != nullptr) m_colliderVolumes.push_back(volume);
}

// ---------------------------------------------------------------- binding

void SOFT_BODY::Attach(KSERV::PHYSICAL_PARTICLE_SOLVER* solver) {
  // The body owns the solver from here on. Another one, or null, deletes the current solver, while
  // attaching the same one again keeps it alive.
  if (solver != m_solver) DeleteSolver();
  m_solver = solver;
  if (m_solver == nullptr) return;
  m_solver->SetNotSeen(true);
  m_solver->SetPointArray(m_exchanger);
  m_solver->SetBoundingBox(&m_worldBox);
  // These volumes get no collider id, so RemoveColliderById cannot name them and ClearColliders
  // leaves them in place.
  for (KCORE::BOUNDING_VOLUME* volume : m_colliderVolumes)
    m_solver->AddCollider(volume, nullptr, false, 0.0f, 0.0f, false);
  // m_planes keeps the planes for a later Attach, even after ClearColliders has removed them from
  // the current solver.
  for (const PLANE& plane : m_planes) m_solver->AddPlaneConstraint(plane);
}

void SOFT_BODY::DeleteSolver() {
  if (m_solver == nullptr) return;
  // The physics hooks hear of it before the delete, so that they are not left with a pointer to a
  // freed solver.
  if (PHYSICS_HOOKS* physics = PHYSICS_HOOKS::Get()) physics->ForgetSolver(m_solver);
  delete m_solver;
  m_solver = nullptr;
  // What the solver read of the nodes goes with it.
  m_nodeColliders.clear();
}

void SOFT_BODY::SetBoneDriven(bool on) {
  m_boneDriven = on;
  // Without bones the mode is 1, the rule SetMode applies as well. This changes the stored mode;
  // SetMode is what passes it to the solver.
  if (!on) m_mode = 1;
}

void SOFT_BODY::Refresh(bool litMaterials) {
  if (m_solver == nullptr) return;
  if (litMaterials) m_solver->AddNormalsUser(true);
  m_solver->ResetToBindPose();
}

void SOFT_BODY::UpdateGeometry() {
  if (m_solver != nullptr) m_solver->UpdateBoundingBox();
}

void SOFT_BODY::ApplyToGeometries(const SKIN_MESH& mesh) const {
  if (m_exchanger == nullptr) return;
  // Group i of the exchanger belongs to geometry i, and the smaller count limits the loop: with 3
  // geometries and 2 groups, geometries 0 and 1 are written and geometry 2 is left alone.
  const int32_t count = std::min(mesh.GetGeometryCount(), m_exchanger->GetGroupCount());
  for (int32_t i = 0; i < count; ++i) {
    KCORE::GEOMETRY_ABC* geometry = mesh.GetGeometry(i);
    const int32_t entries = m_exchanger->GetEntryCount(i);
    if (geometry == nullptr || entries <= 0) continue;
    // The casts are needed because this const method sees the reference tables as const, while
    // ExchangeVertices takes them as writable.
    geometry->ExchangeVertices(entries, m_exchanger->GetFirstValues(i), m_exchanger->GetSecondValues(i),
                               const_cast<VECTOR**>(m_exchanger->GetPositionRefs(i)),
                               const_cast<VECTOR**>(m_exchanger->GetSecondVectorRefs(i)),
                               const_cast<float**>(m_exchanger->GetValueRefs(i)), true);
    if (geometry->GetPrimitiveKind() == 3) geometry->RefreshBuffers();
  }
}

// ---------------------------------------------------------------- mode and parameters

void SOFT_BODY::SetMode(uint8_t mode) {
  // A body without bones ignores the request: mode 0 is stored as 1. Just mode 1 sets the solver
  // to world space; other values turn it off.
  m_mode = m_boneDriven ? mode : 1;
  if (m_solver != nullptr) m_solver->SetWorldSpace(m_mode == 1);
}

void SOFT_BODY::SetFriction(int32_t n) {
  if (m_solver != nullptr) m_solver->SetFriction(n);
}

void SOFT_BODY::SetSpringStrength(float strength) {
  // Strength and both limits go to group 0 of the lattice, so they need a lattice but no solver.
  // The value is first stored on the group, then applied.
  if (m_lattice == nullptr) return;
  m_lattice->SetGroupStrength(0, strength);
  m_lattice->ApplyGroupSpringStrength(0);
}

void SOFT_BODY::SetStretchLimit(float percent) {
  if (m_lattice == nullptr) return;
  // The floor is 100: a request of 80 is stored as 100, while 150 stays 150.
  m_lattice->SetGroupStretchLimit(0, percent < 100.0f ? 100.0f : percent);
  m_lattice->ApplyGroupStretchLimit(0);
}

void SOFT_BODY::SetCompressLimit(float percent) {
  if (m_lattice == nullptr) return;
  // Held to 0..100, so 130 becomes 100 and -5 becomes 0. As the stretch limit starts at 100, the
  // two limits cannot cross.
  m_lattice->SetGroupCompressLimit(0, std::clamp(percent, 0.0f, 100.0f));
  m_lattice->ApplyGroupCompressLimit(0);
}

VECTOR* SOFT_BODY::SetAxis(const VECTOR& axis) {
  if (m_solver == nullptr) return nullptr;
  m_solver->SetSlideAxis(axis);
  // The pointer comes from the solver, so it must not be used after the solver is deleted or
  // replaced.
  return m_solver->GetSlideAxisPointer();
}

void SOFT_BODY::SetDrivenBox(const float extents[6]) {
  if (m_solver != nullptr) m_solver->SetDrivenBox(extents);
}

void SOFT_BODY::SetFrozen(bool on) {
  if (m_solver != nullptr) m_solver->SetFrozen(on);
}

// ---------------------------------------------------------------- driving node

void SOFT_BODY::PlayAnimation(const COM_INSTANCE& animation, float speed, bool loop, bool follow, bool hold) {
  NODE* driver = NODE::From(m_drivingNode);
  BEHAVIOR_MANAGER* manager = BEHAVIOR_MANAGER::GetInstancePointer();
  // All three are checked before an animation node is taken from the manager, so a refused call
  // takes none.
  if (m_solver == nullptr || driver == nullptr || manager == nullptr) return;
  m_drivingAnimation = manager->TakeAnimNodeInstance();
  auto* run = AnimNodeAsHips(ANIM_NODE::GetAnimNodeStruct(&m_drivingAnimation));
  if (run != nullptr) {
    run->BindAnimPC(animation);
    run->SetAbsoluteRoot(true);
    run->SetExtractRootMotion(false);
    run->SetInterrupt(true);
    run->SetCrossFade(false);
    run->SetLoopForever(loop);
    run->SetLoopCount(0);
    run->SetSpeed(speed);
    run->SetStartTime(0.0f);
    // The end time is the clip's frame count, so a clip of 30 frames ends at 30. A null reference
    // or an object that is not an ANIM_PC gives 0.
    const auto* clip = animation.IsNull() ? nullptr : dynamic_cast<ANIM_PC*>(animation.GetCommunicator(0));
    run->GetTime().SetEnd(clip != nullptr ? static_cast<float>(clip->GetNbFrames()) : 0.0f);
    run->SetPooled(false);
  }
  driver->StartBehavior(m_drivingAnimation);
  // The hierarchy is updated with no time passing after the behaviour starts, before the solver is
  // handed the driver's matrix.
  driver->UpdateHierarchy(0.0f);
  // The solver gets the address of the node's matrix, not a copy, so it follows the node from
  // frame to frame. The pointer has to be withdrawn with SetDriver(nullptr, false) when the
  // driving ends.
  m_solver->SetDriver(&driver->GetGlobalMatrix(), follow);
  // SyncWithAnimation reads this flag back to decide whether the end of the animation releases the
  // driver.
  m_solver->SetReleaseWithAnimation(hold);
}

void SOFT_BODY::UpdateDriver(float dt) {
  // Comes before the driver test, because colliders follow their nodes even when the body has no
  // driving node.
  RefreshNodeColliders();
  NODE* driver = NODE::From(m_drivingNode);
  if (m_solver == nullptr || driver == nullptr) return;
  // The step is held to 0..3: a dt of -0.5 advances nothing and a dt of 10 advances by 3.
  if (CONTAINER* container = driver->GetContainer()) container->Update(std::clamp(dt, 0.0f, 3.0f));
  if (!driver->HasPlayingAnimation()) m_solver->SetDriver(nullptr, false);
}

void SOFT_BODY::SyncWithAnimation() {
  NODE* driver = NODE::From(m_drivingNode);
  if (m_solver == nullptr || driver == nullptr) return;
  // Differs from the release in UpdateDriver in that the flag set by PlayAnimation must also be
  // on.
  if (!driver->HasPlayingAnimation() && m_solver->GetReleaseWithAnimation()) m_solver->SetDriver(nullptr, false);
}

void SOFT_BODY::ReleaseDriver() {
  if (m_solver != nullptr) m_solver->SetDriver(nullptr, false);
}

bool SOFT_BODY::IsDriven() const {
  NODE* driver = NODE::From(m_drivingNode);
  return m_solver != nullptr && driver != nullptr && driver->HasPlayingAnimation();
}

void SOFT_BODY::SetDriver(int32_t count, const int32_t* slots, NODE* node) {
  // Replaces the anchor slots and leaves m_drivingNode alone. The old slots go even when the count
  // is 0, the list is null or the node is no skeleton. The new ones are in place before the
  // skeleton registers its soft meshes.
  m_anchors.clear();
  if (count > 0 && slots != nullptr) m_anchors.assign(slots, slots + count);
  if (node == nullptr) return;
  if (SKELETON* skeleton = SkeletonOfNode(node)) skeleton->RegisterSoftMeshes(node);
}

// ---------------------------------------------------------------- colliders

int32_t SOFT_BODY::ListCollider(KCORE::BOUNDING_VOLUME* volume, const MATRIX* matrix) {
  // Callers check the solver first, since it is used here without a test. The volume becomes owned
  // by m_colliders. Ids start at 0 and are shared by all bodies, which leaves -1 free to mean
  // failure. A non-null matrix must stay at its address as long as the solver holds the collider.
  const int32_t id = s_nextColliderId++;
  m_colliders.push_back({volume, id});
  m_solver->AddCollider(volume, matrix, true, 0.0f, 0.0f, false);
  return id;
}

int32_t SOFT_BODY::AddBoxCollider(const VECTOR& minimum, const VECTOR& maximum) {
  if (m_solver == nullptr) return -1;
  return ListCollider(new KCORE::AABB(minimum.x, minimum.y, minimum.z, maximum.x, maximum.y, maximum.z), nullptr);
}

int32_t SOFT_BODY::AddSphereCollider(const VECTOR& centre, float radius) {
  if (m_solver == nullptr) return -1;
  return ListCollider(new KCORE::SPHERE(centre, radius), nullptr);
}

int32_t SOFT_BODY::AddCylinderCollider(const VECTOR& axis, const VECTOR& base, float radius, float height) {
  if (m_solver == nullptr) return -1;
  // CYLINDER takes the base before the axis, the reverse of this method's parameters.
  return ListCollider(new KCORE::CYLINDER(base, axis, radius, height), nullptr);
}

int32_t SOFT_BODY::ListBoneCollider(NODE* node, int32_t slot, std::unique_ptr<KCORE::BOUNDING_VOLUME> volume) {
  if (m_solver == nullptr || SoftBodyBone(node, slot) == nullptr) return -1;
  // There is no search for an earlier record here: the same bone can carry several listed
  // colliders, each with its own record and id.
  NODE_COLLIDER* record = AddNodeCollider(node, BONE_LISTED, slot);
  if (record == nullptr) return -1;
  if (!CopyFromNode(*record)) {
    // AddNodeCollider appends, so the last record is the one just made. The volume is still held
    // by the unique_ptr and is freed on return.
    m_nodeColliders.pop_back();
    return -1;
  }
  // The solver keeps the address of the record's matrix. Records are allocated one by one, so
  // growth of m_nodeColliders moves the pointers to them and not the matrices. From here
  // m_colliders owns the volume, and listedId ties it to the record.
  record->listedId = ListCollider(volume.release(), &record->matrix);
  return record->listedId;
}

int32_t SOFT_BODY::AddBoneBoxCollider(NODE* node, int32_t slot, const VECTOR& minimum, const VECTOR& maximum) {
  return ListBoneCollider(node, slot,
                          std::make_unique<KCORE::AABB>(minimum.x, minimum.y, minimum.z, maximum.x, maximum.y,
                                                        maximum.z));
}

int32_t SOFT_BODY::AddBoneSphereCollider(const VECTOR& centre, NODE* node, int32_t slot, float radius) {
  return ListBoneCollider(node, slot, std::make_unique<KCORE::SPHERE>(centre, radius));
}

int32_t SOFT_BODY::AddBoneCylinderCollider(const VECTOR& axis, const VECTOR& base, NODE* node, int32_t slot,
                                           float radius, float height) {
  return ListBoneCollider(node, slot, std::make_unique<KCORE::CYLINDER>(base, axis, radius, height));
}

void SOFT_BODY::AddBoneColliders(NODE* node, int32_t slot) {
  const SKL_CHILD* bone = SoftBodyBone(node, slot);
  if (m_solver == nullptr || bone == nullptr || bone->colliders == nullptr) return;
  // The solver keeps one record per volume: a bone added again adds nothing.
  if (FindNodeCollider(node, BONE_VOLUMES, slot) >= 0) return;
  NODE_COLLIDER* record = AddNodeCollider(node, BONE_VOLUMES, slot);
  if (record == nullptr) return;
  // The solver works on copies, so it holds no pointer into the skeleton's volumes. A null volume
  // keeps its place in the list, which makes CopyFromNode fail, so a bone with one null volume
  // adds none of its colliders.
  for (const KCORE::BOUNDING_VOLUME* volume : *bone->colliders)
    record->volumes.emplace_back(volume != nullptr ? KCORE::BV_FACTORY::GetInstance().CreateCopy(*volume) : nullptr);
  if (!CopyFromNode(*record)) {
    m_nodeColliders.pop_back();
    return;
  }
  // Reached after the copies and the matrix have been filled, so the failure path above has
  // nothing to take back from the solver. The bone's copies share one matrix.
  for (const auto& copy : record->volumes) m_solver->AddCollider(copy.get(), &record->matrix, true, 0.0f, 0.0f, false);
}

KCORE::BOUNDING_VOLUME* SOFT_BODY::EntityVolume(NODE* node, int32_t kind, bool adding) {
  // The skeleton's switch is set before its cylinder is read: on for an add, off for a removal.
  // The refresh of every frame calls NodeEntityVolume directly and so leaves the switch as it is.
  if (SKELETON* skeleton = SkeletonOfNode(node); skeleton != nullptr && kind == 2)
    skeleton->SetRefreshCylinderOnTest(adding);
  return NodeEntityVolume(node, kind);
}

void SOFT_BODY::AddEntityCollider(NODE* node, int32_t kind, float weight) {
  if (m_solver == nullptr) return;
  KCORE::BOUNDING_VOLUME* volume = EntityVolume(node, kind, true);
  if (volume == nullptr) return;
  // The solver keeps one record per volume: a node's volume added again
  // adds nothing.
  if (FindNodeCollider(node, ENTITY_VOLUME, kind) >= 0) return;
  // A skeleton's cylinder is added with the transform on. For a sphere or a box it depends on mesh
  // flag 0x2, and an entity that is no MESH_ENTITY gives false. The node is not null here, as it
  // has already yielded a volume.
  bool useTransform = true;
  if (kind != 2) {
    const auto* entity = dynamic_cast<const MESH_ENTITY*>(node->GetEntity());
    useTransform = entity != nullptr && (entity->GetMeshFlags() & 0x2) != 0;
  }
  NODE_COLLIDER* record = AddNodeCollider(node, ENTITY_VOLUME, kind);
  if (record == nullptr) return;
  record->volumes.emplace_back(KCORE::BV_FACTORY::GetInstance().CreateCopy(*volume));
  if (!CopyFromNode(*record)) {
    m_nodeColliders.pop_back();
    return;
  }
  m_solver->AddCollider(record->volumes.front().get(), &record->matrix, useTransform, 0.0f, weight, false);
}

void SOFT_BODY::RemoveEntityCollider(NODE* node, int32_t kind) {
  // Looking up the volume also turns off the skeleton's refresh for kind 2. When the entity no
  // longer has the volume this returns, and the next RefreshNodeColliders drops the record.
  if (m_solver == nullptr || EntityVolume(node, kind, false) == nullptr) return;
  const int32_t i = FindNodeCollider(node, ENTITY_VOLUME, kind);
  if (i < 0) return;
  // The solver must let go of the copy and the matrix before the erase frees them.
  DropNodeCollider(*m_nodeColliders[size_t(i)]);
  m_nodeColliders.erase(m_nodeColliders.begin() + i);
}

void SOFT_BODY::AddColliderVolumeAt(const MATRIX* matrix, KCORE::BOUNDING_VOLUME* volume) {
  // Neither pointer is owned or listed: there is no id, ClearColliders does not remove the volume,
  // and the caller must keep both alive while the solver uses them.
  if (m_solver != nullptr && volume != nullptr) m_solver->AddCollider(volume, matrix, true, 0.0f, 0.0f, false);
}

bool SOFT_BODY::RemoveListedCollider(int32_t id) {
  for (auto it = m_colliders.begin(); it != m_colliders.end(); ++it) {
    if (it->id != id) continue;
    // Removed from the solver before the delete, since the solver finds the collider by its volume
    // pointer. A node record with this id is left to the caller.
    if (m_solver != nullptr) m_solver->RemoveCollider(it->volume);
    delete it->volume;
    m_colliders.erase(it);
    return true;
  }
  return false;
}

void SOFT_BODY::RemoveColliderById(int32_t id) {
  if (m_solver == nullptr) return;
  if (RemoveListedCollider(id)) {
    // The record holds the matrix the solver was reading, so it goes after the collider has been
    // removed.
    std::erase_if(m_nodeColliders, [id](const auto& record) { return record->listedId == id; });
    return;
  }
  // An id that names no listed collider is taken as the id of a plane constraint.
  m_solver->RemovePlaneConstraint(id);
}

// ---------------------------------------------------------------- node colliders

SOFT_BODY::NODE_COLLIDER* SOFT_BODY::AddNodeCollider(NODE* node, NODE_SOURCE source, int32_t kindOrSlot) {
  const COM_HANDLE* handle = node != nullptr ? node->GetHandle() : nullptr;
  // Records identify their node by its handle, so a node without one cannot be followed.
  if (handle == nullptr) return nullptr;
  auto record = std::make_unique<NODE_COLLIDER>();
  record->node = KCOM::KEPT_OBJECT(handle);
  record->source = source;
  record->kindOrSlot = kindOrSlot;
  m_nodeColliders.push_back(std::move(record));
  // The pointer stays valid when later records are added, and callers rely on the new record being
  // last when they undo with pop_back.
  return m_nodeColliders.back().get();
}

int32_t SOFT_BODY::FindNodeCollider(const NODE* node, NODE_SOURCE source, int32_t kindOrSlot) const {
  const COM_HANDLE* handle = node != nullptr ? node->GetHandle() : nullptr;
  for (size_t i = 0; handle != nullptr && i < m_nodeColliders.size(); ++i) {
    const NODE_COLLIDER& record = *m_nodeColliders[i];
    // The source must match as well, because kindOrSlot has two meanings: entity kind 1 and bone
    // slot 1 of one node are different records.
    if (record.node.Names(handle) && record.source == source &&
        record.kindOrSlot == kindOrSlot)
      return int32_t(i);
  }
  return -1;
}

// Brings a record up to date with its node. False means that it can no longer follow: the node is
// gone, the slot is empty, or the volumes no longer match the copies in number or kind. A caller
// adding the record then pops it, and RefreshNodeColliders drops it.
bool SOFT_BODY::CopyFromNode(NODE_COLLIDER& record) const {
  NODE* node = record.node.Get<NODE>();
  if (node == nullptr) return false;
  if (record.source == ENTITY_VOLUME) {
    const KCORE::BOUNDING_VOLUME* volume = NodeEntityVolume(node, record.kindOrSlot);
    if (volume == nullptr || record.volumes.size() != 1 || record.volumes.front() == nullptr ||
        record.volumes.front()->GetKind() != volume->GetKind())
      return false;
    // Assigned in place, so the pointer the solver holds stays good and sees the new values.
    record.volumes.front()->Assign(*volume);
    record.matrix = node->GetGlobalMatrix();
    return true;
  }
  const SKL_CHILD* bone = SoftBodyBone(node, record.kindOrSlot);
  if (bone == nullptr) return false;
  if (record.source == BONE_VOLUMES) {
    // Copies are matched by index, so a bone that had 2 colliders when added and has 3 now fails
    // instead of being followed in part.
    if (bone->colliders == nullptr || bone->colliders->size() != record.volumes.size()) return false;
    for (size_t i = 0; i < record.volumes.size(); ++i) {
      const KCORE::BOUNDING_VOLUME* volume = (*bone->colliders)[i];
      if (volume == nullptr || record.volumes[i] == nullptr || record.volumes[i]->GetKind() != volume->GetKind())
        return false;
      record.volumes[i]->Assign(*volume);
    }
  }
  // For a listed bone collider this is the whole update: its volume stays as it was made and just
  // the matrix moves.
  record.matrix = bone->global;
  return true;
}

void SOFT_BODY::DropNodeCollider(NODE_COLLIDER& record) {
  if (m_solver != nullptr)
    for (const auto& copy : record.volumes) m_solver->RemoveCollider(copy.get());
  if (record.listedId >= 0) RemoveListedCollider(record.listedId);
}

void SOFT_BODY::RefreshNodeColliders() {
  for (size_t i = 0; i < m_nodeColliders.size();) {
    NODE_COLLIDER& record = *m_nodeColliders[i];
    if (CopyFromNode(record)) {
      ++i;
      continue;
    }
    DropNodeCollider(record);
    // The index stays put, because the erase moves the next record into position i.
    m_nodeColliders.erase(m_nodeColliders.begin() + std::ptrdiff_t(i));
  }
}

void SOFT_BODY::ClearColliders() {
  if (m_solver == nullptr) return;
  for (COLLIDER& collider : m_colliders) {
    m_solver->RemoveCollider(collider.volume);
    delete collider.volume;
  }
  m_colliders.clear();
  // Takes the records whose matrices served the colliders just removed. Colliders added by
  // AddBoneColliders and AddEntityCollider have no listed id and stay.
  std::erase_if(m_nodeColliders, [](const auto& record) { return record->listedId >= 0; });
  m_solver->ClearPlaneConstraints();
}

// ---------------------------------------------------------------- planes and forces

int32_t SOFT_BODY::AddPlaneConstraint(float a, float b, float c, float d) {
  if (m_solver == nullptr) return -1;
  // The plane goes to the solver and not into m_planes, so a later solver does not receive it.
  return m_solver->AddPlaneConstraint(PLANE(a, b, c, d));
}

void SOFT_BODY::RemovePlane(int32_t id) {
  if (m_solver != nullptr) m_solver->RemovePlaneConstraint(id);
}

int32_t SOFT_BODY::AddForce(int32_t kind) {
  if (m_solver == nullptr) return -1;
  if (kind == 0) {
    const KSERV::GRAVITY* gravity = m_solver->AddGravity();
    return gravity != nullptr ? gravity->id : -1;
  }
  if (kind == 1) {
    const KSERV::WIND* wind = m_solver->AddWind();
    return wind != nullptr ? wind->id : -1;
  }
  // An unknown kind answers -1, like a missing solver or a force the solver did not make.
  return -1;
}

void SOFT_BODY::SetGravityStrength(int32_t id, float strength) {
  if (m_solver != nullptr) m_solver->SetGravityStrength(id, strength);
}

void SOFT_BODY::SetWind(const VECTOR& direction, int32_t id, float minimum, float maximum) {
  if (m_solver == nullptr) return;
  VECTOR unit = direction;
  const float length = std::sqrt(unit.x * unit.x + unit.y * unit.y + unit.z * unit.z);
  // The direction is scaled to length 1: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). A zero
  // vector is passed on unchanged, which avoids a division by zero.
  if (length > 0.0f) unit = VECTOR(unit.x / length, unit.y / length, unit.z / length);
  m_solver->SetWind(id, unit, minimum, maximum);
}

void SOFT_BODY::RemoveForce(int32_t id) {
  if (m_solver != nullptr) m_solver->RemoveForce(id);
}

void SOFT_BODY::RemoveAllForces() {
  if (m_solver != nullptr) m_solver->RemoveAllForces();
}

void SOFT_BODY::RemoveAllWinds() {
  if (m_solver != nullptr) m_solver->RemoveAllWinds();
}

// ---------------------------------------------------------------- script methods

void SOFT_BODY::CallMethod(int32_t number, const void* arguments, void* result) {
  // The reader hands out arguments in sequence, so the reads must follow the script's order. C++
  // does not fix the order in which call arguments are evaluated, hence the locals: at most one
  // read, the last, stands inside a call.
  KSERV::ARGUMENT_READER a(arguments);
  auto answer = [result](int32_t value) { KSERV::StoreResult(result, value); };
  switch (number) {
    // The cast keeps the low 8 bits, so 257 arrives as mode 1.
    case 25: SetMode(uint8_t(a.Int())); return;
    case 26: SetFriction(a.Int()); return;
    case 27: SetSpringStrength(a.Float()); return;
    case 28: SetStretchLimit(a.Float()); return;
    case 29: SetCompressLimit(a.Float()); return;
    case 30: SetAxis(SoftBodyVectorArgument(a)); return;
    case 31: {
      const COM_INSTANCE animation = a.Object();
      const float speed = a.Float();
      const bool loop = a.Bool();
      const bool follow = a.Bool();
      PlayAnimation(animation, speed, loop, follow, a.Bool());
      return;
    }
    case 32: ReleaseDriver(); return;
    case 33: KSERV::StoreBoolResult(result, IsDriven()); return;
    case 34: {
      float parameters[6];
      for (float& p : parameters) p = a.Float();
      SetDrivenBox(parameters);
      return;
    }
    case 35: {
      const float pa = a.Float(), pb = a.Float(), pc = a.Float();
      answer(AddPlaneConstraint(pa, pb, pc, a.Float()));
      return;
    }
    case 36: RemovePlane(a.Int()); return;
    case 37: {
      const float x0 = a.Float(), y0 = a.Float(), z0 = a.Float(), x1 = a.Float(), y1 = a.Float();
      answer(AddBoxCollider(VECTOR(x0, y0, z0), VECTOR(x1, y1, a.Float())));
      return;
    }
    case 38: {
      NODE* node = SoftBodyNodeArgument(a);
      const int32_t slot = a.Int();
      const float x0 = a.Float(), y0 = a.Float(), z0 = a.Float(), x1 = a.Float(), y1 = a.Float();
      answer(AddBoneBoxCollider(node, slot, VECTOR(x0, y0, z0), VECTOR(x1, y1, a.Float())));
      return;
    }
    case 39: {
      const VECTOR centre = SoftBodyVectorArgument(a);
      answer(AddSphereCollider(centre, a.Float()));
      return;
    }
    case 40: {
      const VECTOR centre = SoftBodyVectorArgument(a);
      // Here the centre comes before the node and the slot, while the bone box of method 38 starts
      // with the node.
      NODE* node = SoftBodyNodeArgument(a);
      const int32_t slot = a.Int();
      answer(AddBoneSphereCollider(centre, node, slot, a.Float()));
      return;
    }
    case 41: {
      const VECTOR axis = SoftBodyVectorArgument(a);
      const VECTOR base = SoftBodyVectorArgument(a);
      const float radius = a.Float();
      answer(AddCylinderCollider(axis, base, radius, a.Float()));
      return;
    }
    case 42: {
      const VECTOR axis = SoftBodyVectorArgument(a);
      const VECTOR base = SoftBodyVectorArgument(a);
      NODE* node = SoftBodyNodeArgument(a);
      const int32_t slot = a.Int();
      const float radius = a.Float();
      answer(AddBoneCylinderCollider(axis, base, node, slot, radius, a.Float()));
      return;
    }
    case 43: {
      NODE* node = SoftBodyNodeArgument(a);
      AddBoneColliders(node, a.Int());
      return;
    }
    case 44: RemoveColliderById(a.Int()); return;
    case 45: {
      NODE* node = SoftBodyNodeArgument(a);
      const int32_t kind = a.Int();
      AddEntityCollider(node, kind, a.Float());
      return;
    }
    case 46: {
      NODE* node = SoftBodyNodeArgument(a);
      RemoveEntityCollider(node, a.Int());
      return;
    }
    case 48: ClearColliders(); return;
    case 49: answer(AddForce(a.Int())); return;
    case 50: RemoveForce(a.Int()); return;
    case 51: {
      const int32_t id = a.Int();
      SetGravityStrength(id, a.Float());
      return;
    }
    case 52: {
      const VECTOR direction = SoftBodyVectorArgument(a);
      const int32_t id = a.Int();
      const float minimum = a.Float();
      SetWind(direction, id, minimum, a.Float());
      return;
    }
    case 53: RemoveAllForces(); return;
    case 54: SetFrozen(a.Bool()); return;
    case 55: UpdateGeometry(); return;
    // Numbers without a case, 47 among them, do nothing and leave the result unwritten.
    default: return;
  }
}

}  // namespace VYN::M3D
