/*
 * Steps the soft bodies' solvers at a fixed rate and keeps the list of those that take part.
 * Meshes come in through the hook object or RegisterNode, both ending in RegisterEntity, which
 * creates or relists the solver; UnregisterEntity takes it off the list again. Each frame Update
 * feeds the clock's delta to Advance, which banks it and calls StepAll for each fixed step due.
 * The constructor publishes the instance in a file-level pointer that the hooks read, so they do
 * nothing while no manager exists.
 */
#include "3DEngine/Sources/Physic/PhysicManager.h"

#include <algorithm>
#include <new>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/SoftBody.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/Physic/Lattice.h"
#include "KernelServ/Sources/Physic/PhysicalParticleSolver.h"

namespace VYN::M3D {

namespace {

// Set by the constructor and cleared by the destructor. Reading it never creates a manager, unlike
// Instance.
PHYSIC_MANAGER* s_physicManager = nullptr;

MESH* PmMeshOf(const COM_INSTANCE& reference) {
  return reference.IsNull() ? nullptr : dynamic_cast<MESH*>(reference.GetCommunicator(0));
}

COM_INSTANCE PmReferenceOf(const KCOM::COMMUNICATOR& object) { return COM_INSTANCE(object.GetHandle()); }

// ---- descriptor callbacks ----

int32_t ConstructPhysicManager(void* self, void*, void*) {
  // Placement new: the descriptor supplies the memory, sized by the sizeof passed in
  // GetDescriptor. The matching callback therefore runs the destructor by hand and frees nothing.
  new (self) PHYSIC_MANAGER();
  return 0;
}

int32_t DestructPhysicManager(void* self, void*, void*) {
  static_cast<PHYSIC_MANAGER*>(self)->~PHYSIC_MANAGER();
  return 0;
}

// Method 7 (bool): paused.
int32_t PmMethod7(void* self, void*, void* arguments) {
  // A call without an object falls back to the live singleton; with no manager or no arguments the
  // call is ignored and still returns 0.
  PHYSIC_MANAGER* manager = self != nullptr ? static_cast<PHYSIC_MANAGER*>(self) : s_physicManager;
  if (manager != nullptr && arguments != nullptr) manager->SetPaused(KSERV::ARGUMENT_READER(arguments).Bool());
  return 0;
}

void InitPhysicManagerClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructPhysicManager, &DestructPhysicManager);
  KSERV::AddScriptMethod(descriptor, 7, &PmMethod7);
}

// ---- what the scene graph and the meshes reach through their hooks ----

class PHYSIC_MANAGER_HOOKS final : public PHYSICS_HOOKS {
 public:
  void RegisterMesh(ENTITY_ABC& mesh, const MATRIX& reference, int32_t springGroupCount, bool boneDriven) override {
    // Uses the pointer rather than Instance, so a mesh entering or leaving the scene never brings
    // a manager into being as a side effect.
    if (PHYSIC_MANAGER* manager = PHYSIC_MANAGER::GetInstancePointer())
      manager->RegisterEntity(&reference, PmReferenceOf(mesh), springGroupCount, boneDriven);
  }
  void ReleaseMesh(ENTITY_ABC& mesh, const MATRIX* reference) override {
    if (PHYSIC_MANAGER* manager = PHYSIC_MANAGER::GetInstancePointer())
      manager->UnregisterEntity(PmReferenceOf(mesh), reference);
  }
  void RemoveColliderFromSolvers(KCORE::BOUNDING_VOLUME* volume) override {
    if (PHYSIC_MANAGER* manager = PHYSIC_MANAGER::GetInstancePointer()) manager->RemoveColliderFromAllSolvers(volume);
  }
  void ForgetSolver(KSERV::PHYSICAL_PARTICLE_SOLVER* solver) override {
    if (PHYSIC_MANAGER* manager = PHYSIC_MANAGER::GetInstancePointer()) manager->RemoveSolver(solver);
  }
  // Works on the mesh's own solver and not through the manager, so it also reaches a solver that
  // is currently unlisted. Entities that are no mesh, or have no soft body or solver, are passed
  // over.
  void MarkForUpdate(ENTITY_ABC& entity) override {
    auto* mesh = dynamic_cast<MESH*>(&entity);
    SOFT_BODY* body = mesh != nullptr ? mesh->GetSoftBody() : nullptr;
    if (body == nullptr || body->GetSolver() == nullptr) return;
    body->GetSolver()->SetNotSeen(true);
    body->SyncWithAnimation();
  }
};

class PHYSIC_LATTICE_READER final : public MESH_LATTICE_READER {
 public:
  KSERV::LATTICE* Read(KCORE::IO_STREAM& stream, KCORE::PARTICLE_EXCHANGER& points) override {
    auto* lattice = new KSERV::LATTICE();
    // On success the caller receives the lattice and must take charge of it; a failed read deletes
    // the half-filled object here and gives null.
    if (lattice->Read(stream, points)) return lattice;
    delete lattice;
    return nullptr;
  }
};

PHYSIC_MANAGER_HOOKS s_physicHooks;
PHYSIC_LATTICE_READER s_latticeReader;

}  // namespace

// ---------------------------------------------------------------- life

KCOM::SINGLETON_DESCRIPTOR* PHYSIC_MANAGER::GetDescriptor() {
  static auto* descriptor = new KCOM::SINGLETON_DESCRIPTOR(VYN_STRING(""), CLASS_ID, nullptr,
                                                           static_cast<int32_t>(sizeof(PHYSIC_MANAGER)),
                                                           &InitPhysicManagerClass, VYN_STRING(""), nullptr);
  return descriptor;
}

PHYSIC_MANAGER* PHYSIC_MANAGER::Instance() {
  KCOM::SINGLETON_DESCRIPTOR* descriptor = GetDescriptor();
  descriptor->Init();
  return static_cast<PHYSIC_MANAGER*>(descriptor->GetInstance());
}

PHYSIC_MANAGER* PHYSIC_MANAGER::GetInstancePointer() { return s_physicManager; }

void PHYSIC_MANAGER::DestroyInstance() {
  if (s_physicManager != nullptr) GetDescriptor()->DeleteInstance();
}

void PHYSIC_MANAGER::InstallHooks() {
  PHYSICS_HOOKS::Install(&s_physicHooks);
  MESH_LATTICE_READER::Install(&s_latticeReader);
}

void PHYSIC_MANAGER::UninstallHooks() {
  // Clears a slot only while it still holds this file's object, so hooks that someone else has
  // installed since stay in place.
  if (PHYSICS_HOOKS::Get() == &s_physicHooks) PHYSICS_HOOKS::Install(nullptr);
  if (MESH_LATTICE_READER::Get() == &s_latticeReader) MESH_LATTICE_READER::Install(nullptr);
}

PHYSIC_MANAGER::PHYSIC_MANAGER() { s_physicManager = this; }

PHYSIC_MANAGER::~PHYSIC_MANAGER() {
  UnlinkAllSolvers();
  if (s_physicManager == this) s_physicManager = nullptr;
}

// ---------------------------------------------------------------- frame

void PHYSIC_MANAGER::Update() {
  KCORE::TIME* time = KCORE::TIME::Instance();
  // Milliseconds become seconds: a 16 ms frame gives 0.016, just over BANK_STEP. Without a clock
  // the frame counts as 0 s and the bank is left as it is.
  Advance(time != nullptr ? double(time->GetMainClock().GetDeltaMs()) * 0.001 : 0.0);
}

void PHYSIC_MANAGER::Advance(double seconds) {
  // Tested before the time is added, so a long pause does not come back as a burst of steps.
  if (m_paused) return;
  m_accumulated += seconds;
  // Exactly 15 ms still waits. Two frames of 10 ms: the first banks 10 and returns, the second
  // reaches 20 and runs one step.
  if (m_accumulated <= BANK_STEP) return;
  // A long frame gets a single short step instead of a catch-up loop, which bounds the work at two
  // steps a frame.
  if (m_accumulated >= LONG_FRAME) {
    StepAll(LONG_FRAME_STEP, true);
    m_accumulated = 0.0;
    return;
  }
  bool last = false;
  do {
    // Looks ahead to see whether another pass will follow. With 35 ms banked, 35 - 15 = 20 is not
    // under 15, so the first step is not the last; then 20 - 15 = 5 is, so the second one is. The
    // remaining 5 ms are dropped below.
    last = last || (m_accumulated - BANK_STEP) < BANK_STEP;
    StepAll(STEP, last);
    m_accumulated -= BANK_STEP;
  } while (m_accumulated >= BANK_STEP);
  m_accumulated = 0.0;
}

void PHYSIC_MANAGER::StepAll(float dt, bool last) {
  // Step must not add or remove solvers in a way that erases the current one: that would
  // invalidate the loop's iterator.
  for (KSERV::PHYSICAL_PARTICLE_SOLVER* solver : m_solvers)
    if (solver != nullptr) solver->Step(dt, last);
}

// ---------------------------------------------------------------- registration

void PHYSIC_MANAGER::RegisterNode(const COM_INSTANCE& node, int32_t springGroupCount) {
  NODE* n = NODE::From(node);
  if (n == nullptr) return;
  // The solver keeps the address of this matrix, not a copy, so the node must stay alive until the
  // mesh is unregistered or registered with another matrix.
  const MATRIX& global = n->GetGlobalMatrix();
  RegisterEntity(&global, n->GetEntityReference(), springGroupCount, false);
}

void PHYSIC_MANAGER::RegisterEntity(const MATRIX* reference, const COM_INSTANCE& meshReference,
                                    int32_t springGroupCount, bool boneDriven) {
  MESH* mesh = PmMeshOf(meshReference);
  SOFT_BODY* body = mesh != nullptr ? mesh->GetSoftBody() : nullptr;
  if (body == nullptr) return;
  if (KSERV::PHYSICAL_PARTICLE_SOLVER* solver = body->GetSolver()) {
    // The latest registration's matrix: an earlier node's may be gone.
    solver->SetReferenceMatrix(reference);
    // Already running, hence already with the display manager. A solver that was unlisted earlier
    // goes on, is listed again and reaches AddPhysicalEntity; its spring groups and bone-driven
    // setting stay as first built.
    if (IsListed(solver)) return;
    m_solvers.push_front(solver);
    ++m_count;
  } else {
    body->SetBoneDriven(boneDriven);
    // CreateSolver also lists and counts the solver, so this branch must not do so again. Lattice,
    // matrix and body are all set before Build, and the mesh is refreshed once the solver is
    // built.
    solver = CreateSolver(0);
    solver->SetLattice(body->GetLattice());
    solver->SetReferenceMatrix(reference);
    body->Attach(solver);
    solver->Build(springGroupCount, boneDriven, body->IsWorldSpace());
    mesh->RefreshSoftBody();
  }
  if (DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer()) display->AddPhysicalEntity(meshReference);
}

void PHYSIC_MANAGER::UnregisterEntity(const COM_INSTANCE& meshReference, const MATRIX* reference) {
  const COM_HANDLE* handle = meshReference.GetHandle();
  if (meshReference.IsNull() || handle == nullptr || !handle->IsLoaded()) return;
  auto* mesh = dynamic_cast<MESH*>(handle->GetInstance());
  KSERV::PHYSICAL_PARTICLE_SOLVER* solver =
      mesh != nullptr && mesh->GetSoftBody() != nullptr ? mesh->GetSoftBody()->GetSolver() : nullptr;
  if (solver != nullptr) {
    // Compares addresses. If node A registered the mesh and node B did so later, the solver
    // follows B's matrix, and A leaving afterwards changes nothing.
    if (reference != nullptr && solver->GetReferenceMatrix() != reference) return;
    RemoveSolver(solver);
    solver->SetReferenceMatrix(nullptr);
  }
  if (DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer()) display->RemovePhysicalEntity(meshReference);
}

KSERV::PHYSICAL_PARTICLE_SOLVER* PHYSIC_MANAGER::CreateSolver(int32_t reserved) {
  if (reserved != 0) return nullptr;
  auto* solver = new KSERV::PHYSICAL_PARTICLE_SOLVER();
  m_solvers.push_front(solver);
  ++m_count;
  return solver;
}

void PHYSIC_MANAGER::RemoveSolver(KSERV::PHYSICAL_PARTICLE_SOLVER* solver) {
  if (solver == nullptr) return;
  auto it = std::find(m_solvers.begin(), m_solvers.end(), solver);
  // Leaving early for an unlisted solver keeps m_count equal to the list's length; an unmatched
  // decrement at 0 would wrap, as the count is unsigned.
  if (it == m_solvers.end()) return;
  m_solvers.erase(it);
  --m_count;
}

bool PHYSIC_MANAGER::IsListed(const KSERV::PHYSICAL_PARTICLE_SOLVER* solver) const {
  return std::find(m_solvers.begin(), m_solvers.end(), solver) != m_solvers.end();
}

void PHYSIC_MANAGER::RemoveColliderFromAllSolvers(const KCORE::BOUNDING_VOLUME* collider) {
  for (KSERV::PHYSICAL_PARTICLE_SOLVER* solver : m_solvers)
    if (solver != nullptr) solver->RemoveCollider(collider);
}

void PHYSIC_MANAGER::UnlinkAllSolvers() {
  m_solvers.clear();
  m_count = 0;
}

}  // namespace VYN::M3D
