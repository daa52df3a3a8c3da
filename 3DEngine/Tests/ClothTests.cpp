// Cloths on soft meshes: the physic manager's fixed steps and registration,
// the mesh's ownership of its solver, and a "MESHSOFT" mesh in a zone
// simulated by the real solver, marked by the display each frame on the
// recording render context, dragged by a driving animation until it ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/HipsAnim/HipsAnim.h"
#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/M3D/EngineManagers3D.h"
#include "3DEngine/Sources/Physic/PhysicManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/SoftBody.h"
#include "3DEngine/Tests/AnimNodeTestSupport.h"
#include "3DEngine/Tests/AnimTestSupport.h"
#include "3DEngine/Tests/AnimationTestSupport.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCore/Sources/Math/ParticleExchanger.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelServ/Sources/Physic/Lattice.h"
#include "KernelServ/Sources/Physic/Particle.h"
#include "KernelServ/Sources/Physic/PhysicalParticleSolver.h"
#include "TestKit/Sources/FakePhysics.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/MeshChunkWriter.h"
#include "TestKit/Sources/RenderTestContext.h"
#include "TestKit/Sources/SteppingTime.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN::TEST {
namespace {

using M3D::MESH;
using M3D::PHYSIC_MANAGER;
using M3D::SOFT_BODY;

class SoftMeshTest : public AnimNodeTest {
 protected:
  static std::vector<KCOM::COMMUNICATOR_DESCRIPTOR*> Descriptors() {
    return {MESH::GetClassDescriptor(), M3D::HIPS_ANIM::GetClassDescriptor(), M3D::ANIM_PC::GetClassDescriptor()};
  }
  void SetUp() override {
    AnimNodeTest::SetUp();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : Descriptors()) {
      d->Init();
      KCOM::SetClassIdTableEntry(d);
    }
    M3D::BEHAVIOR_MANAGER::GetDescriptor()->Init();
    M3D::BEHAVIOR_MANAGER::Instance();
    m_time = FAKE_TIME::Install(1000.0f);
    m_time->UpdateAt(1000.0f);
    m_hooks = M3D::PHYSICS_HOOKS::Get();
    m_reader = M3D::MESH_LATTICE_READER::Get();
    PHYSIC_MANAGER::InstallHooks();
    m_manager = PHYSIC_MANAGER::Instance();
  }
  void TearDown() override {
    for (const COM_INSTANCE& held : m_held)
      if (NODE* node = NODE::From(held); node != nullptr && node->GetContainer() != nullptr)
        node->GetContainer()->RemoveAll();
    PHYSIC_MANAGER::DestroyInstance();
    M3D::PHYSICS_HOOKS::Install(m_hooks);
    M3D::MESH_LATTICE_READER::Install(m_reader);
    SetComInstanceReleaseDisabled(true);
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    m_held.clear();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : Descriptors()) {
      DropClassHandles(d);
      KCOM::ClearClassIdTableEntry(d);
    }
    SetComInstanceReleaseDisabled(false);
    m_screen.reset();
    KCORE::TIME::Release();
    AnimNodeTest::TearDown();
  }

  // A mesh whose "MESHSOFT" holds the cloth.
  MESH* NewSoftMesh(const MESH_SOFT_CHUNK& soft, COM_INSTANCE* out) {
    *out = New(MESH::GetClassDescriptor());
    auto* mesh = dynamic_cast<MESH*>(out->GetCommunicator(0));
    EXPECT_TRUE(ReadFromBytes(MeshInfoChunk(4, MESH_INFO_CHUNK{}), [&](KCORE::IO_STREAM& s) { return mesh->ReadInfo(s, 4); }));
    EXPECT_TRUE(ReadFromBytes(MeshSoftChunk(2, soft), [&](KCORE::IO_STREAM& s) { return mesh->ReadSoft(s, 2); }));
    return mesh;
  }
  // The mesh on a node under a zone node: the zone registers it.
  NODE* PlaceInZone(const COM_INSTANCE& mesh) {
    NODE* zone = NewNode(ZONE::CLASS_ID);
    NODE* node = NewNode();
    node->SetEntityReference(mesh);
    EXPECT_TRUE(zone->AttachChild(Ref(node), false));
    return node;
  }
  // A clip of the given frames.
  COM_INSTANCE NewClip(uint32_t frames) {
    COM_INSTANCE clip = New(M3D::ANIM_PC::GetClassDescriptor());
    TRACK_BODY body;
    body.translations = {{0.0f, VECTOR(0.0f, 0.0f, 0.0f)}, {float(frames), VECTOR(float(frames), 0.0f, 0.0f)}};
    std::vector<TRACK_DATA> data;
    data.push_back(ReadTrack(body));
    auto* pc = dynamic_cast<M3D::ANIM_PC*>(clip.GetCommunicatorConst());
    pc->SetTracks(std::move(data));
    pc->SetNbFrames(frames);
    return clip;
  }
  // One frame of ms milliseconds: the engine's update (driving animations,
  // then the solvers), the display's frame start, and the mesh drawn (its
  // solver seen).
  void Frame(float ms, SOFT_BODY& body) {
    KCORE::TIME* time = KCORE::TIME::Instance();
    if (auto* stepping = dynamic_cast<STEPPING_TIME*>(time))
      stepping->Advance(ms);
    else if (auto* fake = dynamic_cast<FAKE_TIME*>(time))
      fake->SetTime(fake->GetTime() + ms);
    time->Update();
    m_managers.UpdatePhysics();
    DISPLAY_MANAGER::GetInstance()->Display();
    if (body.GetSolver() == nullptr) return;
    EXPECT_TRUE(body.GetSolver()->IsNotSeen()) << "the display marks it each frame";
    body.GetSolver()->SetNotSeen(false);
  }

  FAKE_TIME* m_time = nullptr;
  PHYSIC_MANAGER* m_manager = nullptr;
  M3D::ENGINE_MANAGERS_3D m_managers;
  M3D::PHYSICS_HOOKS* m_hooks = nullptr;
  M3D::MESH_LATTICE_READER* m_reader = nullptr;
  std::unique_ptr<RENDER_TEST_CONTEXT> m_screen;
};

TEST_F(SoftMeshTest, FramesAreBankedAndSteppedAtFixedSizes) {
  COM_INSTANCE meshRef;
  MESH* mesh = NewSoftMesh(ClothGrid(3, 3, 1.0f), &meshRef);
  auto* solver = new FAKE_PARTICLE_SOLVER();
  mesh->GetSoftBody()->Attach(solver);
  m_manager->RegisterEntity(&MATRIX::IDENTITY, meshRef, 1, false);
  ASSERT_TRUE(m_manager->IsListed(solver));
  using STEPS = std::vector<std::pair<float, bool>>;
  struct CASE {
    std::vector<double> frames;
    STEPS steps;
    float bank;
  } cases[] = {
      {{0.010}, {}, 0.010f},
      {{0.010, 0.010}, {{0.0125f, true}}, 0.0f},
      {{0.020}, {{0.0125f, true}}, 0.0f},
      {{0.030}, {{0.0125f, false}, {0.0125f, true}}, 0.0f},
      {{0.040}, {{0.01f, true}}, 0.0f},
      {{0.015}, {}, 0.015f},
      {{0.035}, {{0.0125f, false}, {0.0125f, true}}, 0.0f},
  };
  for (const CASE& c : cases) {
    solver->steps.clear();
    m_manager->Advance(-m_manager->GetAccumulatedTime());
    for (double seconds : c.frames) m_manager->Advance(seconds);
    ASSERT_EQ(solver->steps.size(), c.steps.size()) << c.frames.back();
    for (size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_FLOAT_EQ(solver->steps[i].first, c.steps[i].first);
      EXPECT_EQ(solver->steps[i].second, c.steps[i].second);
    }
    EXPECT_NEAR(m_manager->GetAccumulatedTime(), c.bank, 1e-6f);
  }
  // Paused: nothing runs and the bank grows; after it one long step.
  m_manager->Advance(-m_manager->GetAccumulatedTime());
  solver->steps.clear();
  uint32_t on = 1;
  M3D::PHYSIC_MANAGER::GetDescriptor()->CallMethod(7, m_manager, nullptr, &on);
  EXPECT_TRUE(m_manager->IsPaused());
  for (int i = 0; i < 3; ++i) m_manager->Advance(0.02);
  EXPECT_TRUE(solver->steps.empty());
  EXPECT_FLOAT_EQ(m_manager->GetAccumulatedTime(), 0.0f);
  m_manager->SetPaused(false);
  m_manager->Advance(0.02);
  EXPECT_EQ(solver->steps.size(), 1u);
  // Update takes the main clock's frame time.
  solver->steps.clear();
  m_time->UpdateAt(m_time->GetTime() + 40.0f);
  m_manager->Update();
  ASSERT_EQ(solver->steps.size(), 1u);
  EXPECT_FLOAT_EQ(solver->steps[0].first, 0.01f);
}

TEST_F(SoftMeshTest, AMeshRegisteredTwiceKeepsOneSolverWhichOnlyItDeletes) {
  COM_INSTANCE meshRef;
  MESH* mesh = NewSoftMesh(ClothGrid(3, 3, 1.0f), &meshRef);
  NODE* node = PlaceInZone(meshRef);
  SOFT_BODY* body = mesh->GetSoftBody();
  KSERV::PHYSICAL_PARTICLE_SOLVER* solver = body->GetSolver();
  ASSERT_NE(solver, nullptr) << "the zone registered the mesh";
  EXPECT_EQ(m_manager->GetSolverCount(), 1u);
  EXPECT_TRUE(solver->IsWorldSpace()) << "a zone's soft mesh simulates in world space";
  EXPECT_FALSE(body->IsBoneDriven());
  EXPECT_EQ(solver->GetParticleCount(), 9);
  EXPECT_TRUE(solver->IsFrozen());
  EXPECT_EQ(DISPLAY_MANAGER::GetInstance()->GetPhysicalEntities().size(), 1u);
  m_manager->RegisterNode(Ref(node), 1);
  EXPECT_EQ(body->GetSolver(), solver);
  EXPECT_EQ(m_manager->GetSolverCount(), 1u);
  EXPECT_EQ(DISPLAY_MANAGER::GetInstance()->GetPhysicalEntities().size(), 1u);
  // Unregistered, then registered again: the same solver is listed again.
  m_manager->UnregisterEntity(meshRef);
  EXPECT_EQ(m_manager->GetSolverCount(), 0u);
  EXPECT_TRUE(DISPLAY_MANAGER::GetInstance()->GetPhysicalEntities().empty());
  EXPECT_EQ(body->GetSolver(), solver);
  m_manager->RegisterNode(Ref(node), 1);
  EXPECT_TRUE(m_manager->IsListed(solver));
  EXPECT_EQ(DISPLAY_MANAGER::GetInstance()->GetPhysicalEntities().size(), 1u);

  // The manager's end only unlinks; the mesh deletes its solver once, and
  // no manager lists it afterwards.
  int32_t deleted = 0;
  body->Attach(new FAKE_PARTICLE_SOLVER(&deleted));
  m_manager->RegisterEntity(&MATRIX::IDENTITY, meshRef, 1, false);
  EXPECT_EQ(m_manager->GetSolverCount(), 1u) << "the mesh deleted the solver it replaced";
  PHYSIC_MANAGER::DestroyInstance();
  EXPECT_EQ(deleted, 0);
  m_manager = PHYSIC_MANAGER::Instance();
  m_manager->RegisterEntity(&MATRIX::IDENTITY, meshRef, 1, false);
  EXPECT_EQ(m_manager->GetSolverCount(), 1u);
  body->DeleteSolver();
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(m_manager->GetSolverCount(), 0u);
  m_manager->Advance(0.05);
}

TEST_F(SoftMeshTest, AClothFollowsItsDriverUntilTheAnimationEndsAndJumpsRigidly) {
  // The recording context brings its own stepping time source.
  m_screen = std::make_unique<RENDER_TEST_CONTEXT>();
  m_time = nullptr;
  ASSERT_TRUE(m_screen->IsOpen());
  const bool wasActive = RENDER_CONTEXT::GetApplicationActiveFlag();
  RENDER_CONTEXT::SetApplicationActiveFlag(true);
  // A 4 x 4 sheet of 20 cm cells: the top row is dragged (kind 3, pinned),
  // the second row too (kind 4), the rest hangs free.
  MESH_SOFT_CHUNK soft = ClothGrid(4, 4, 20.0f, 3.0f);
  for (int i = 4; i < 8; ++i) soft.kinds[size_t(i)] = 4.0f;
  COM_INSTANCE meshRef;
  MESH* mesh = NewSoftMesh(soft, &meshRef);
  NODE* node = PlaceInZone(meshRef);
  SOFT_BODY& body = *mesh->GetSoftBody();
  KSERV::PHYSICAL_PARTICLE_SOLVER& solver = *body.GetSolver();
  KSERV::LATTICE& lattice = *body.GetLattice();
  const VECTOR* points = body.GetExchanger()->GetPositions();
  body.SetFrozen(false);
  body.AddForce(0);

  // The display's frame start alone releases a driver whose animation
  // stopped, when the solver releases with the animation.
  NODE* driver = NODE::From(body.GetDrivingNode());
  body.PlayAnimation(NewClip(10), 1.0f, false, true, true);
  ASSERT_NE(solver.GetDriver(), nullptr);
  driver->StopAnimationContainer();
  DISPLAY_MANAGER::GetInstance()->Display();
  EXPECT_EQ(solver.GetDriver(), nullptr);
  EXPECT_TRUE(solver.IsNotSeen());

  // The driving node plays a 10-frame clip; the solver follows it and
  // releases with it.
  body.PlayAnimation(NewClip(10), 1.0f, false, true, true);
  ASSERT_NE(solver.GetDriver(), nullptr);
  EXPECT_TRUE(lattice.GetParticle(5)->pinned);
  int32_t frames = 0;
  float dragged = 0.0f, followed = 0.0f;
  while (solver.GetDriver() != nullptr && frames < 300) {
    Frame(20.0f, body);
    ++frames;
    if (solver.GetDriver() == nullptr) break;
    // The dragged rows move with the driver; the springs pull the hanging
    // rows after them.
    const float x = driver->GetGlobalPosition().x;
    EXPECT_NEAR(points[0].x, x, 1e-3f) << frames;
    EXPECT_NEAR(points[5].x, 20.0f + x, 1e-3f) << frames;
    dragged = std::max(dragged, x);
    followed = std::max(followed, points[13].x - 20.0f);
  }
  EXPECT_GT(dragged, 1.0f);
  EXPECT_GT(followed, 0.1f);
  EXPECT_EQ(solver.GetDriver(), nullptr) << "released once the animation ended";
  EXPECT_GT(frames, 1);
  EXPECT_TRUE(lattice.GetParticle(0)->pinned) << "kind 3 stays pinned";
  EXPECT_FALSE(lattice.GetParticle(5)->pinned) << "kind 4 is free again";
  EXPECT_EQ(solver.GetColliderCount(), 0) << "the driven boxes are gone";
  EXPECT_TRUE(solver.IsNotSeen() == false);
  // Released, the top row is anchored at its rest place again and the
  // rest hangs below it.
  for (int i = 0; i < 10; ++i) Frame(20.0f, body);
  EXPECT_FLOAT_EQ(points[0].x, 0.0f);
  EXPECT_FLOAT_EQ(points[0].y, 0.0f);
  EXPECT_LT(points[13].y, -40.0f);

  // The node jumps 30 units: the cloth is carried rigidly.
  std::vector<VECTOR> before(points, points + 16);
  VECTOR at = node->GetGlobalPosition();
  node->SetGlobalPosition(VECTOR(at.x + 30.0f, at.y, at.z), false);
  Frame(20.0f, body);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(points[i].x, before[size_t(i)].x + 30.0f, 1e-3f) << i;
  EXPECT_NEAR(points[13].y, before[13].y, 1e-3f);
  RENDER_CONTEXT::SetApplicationActiveFlag(wasActive);
}

// The soft mesh's collider methods called by a script: byte code calls the
// mesh through the machine's engine call (60.0) with a node's reference
// word in its static word 2, and the node (or its entity) goes afterwards,
// as when the script lets it go.
class SoftMeshScriptTest : public SoftMeshTest {
 protected:
  void SetUp() override {
    SoftMeshTest::SetUp();
    char pattern[] = "/tmp/vyn-cloth-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    m_folder = made != nullptr ? made : "";
    VM::CLASS_VM::SetByteCodeFolder(m_folder.c_str());
    VM::BYTE_CODE_PACKED_FILE::SetForcedPackedMode(false);
    VM::CLASS_VM::SetDefaultStackSize(VM::CLASS_VM::DEFAULT_STACK_SIZE);
    VM::CLASS_VM::SetBootClassIndex(-1);
  }
  void TearDown() override {
    EndRun();
    VM::CLASS_VM::SetByteCodeFolder(nullptr);
    if (!m_folder.empty()) std::filesystem::remove_all(m_folder);
    SoftMeshTest::TearDown();
  }
  static std::string At(int32_t word) { return "    59.47 i16 0\n    59.9 i32 " + std::to_string(4 * word) + "\n"; }
  static std::string Int(int32_t value) { return "    59.38 i32 " + std::to_string(value) + "\n"; }
  static std::string Float(float value) { return Int(std::bit_cast<int32_t>(value)); }
  static void EndRun() {
    VM::SCHEDULER::KillAllThreads();
    VM::SCHEDULER::CleanUpEndedThreads();
    VM::SCHEDULER::SetRunFlag(false);
    VM::DYNAMIC_ALLOCATOR::FreeAll();
    FreeMachineStores();
  }
  // Writes and boots `program` (its class 0's method 0 the entry) and
  // answers that class's statics, or null (a failure of the test) when it
  // does not assemble or boot.
  uint8_t* BootedStatics(const std::string& program) {
    BYTE_CODE_ASSEMBLER assembler;
    if (!assembler.Parse(program) || !assembler.WriteFiles(m_folder)) {
      ADD_FAILURE() << assembler.GetError();
      return nullptr;
    }
    if (!VM::VM_OBJECT::Boot()) {
      ADD_FAILURE() << "the program does not boot";
      return nullptr;
    }
    VM::VM_OBJECT::RunStaticConstructors();
    VM::VM_OBJECT::BootScheduler();
    return VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData;
  }
  // Mesh method `method` called by a script on the mesh, with the node's
  // word as its first argument and `after` pushing afterBytes more; the
  // script's slots hold no counts of their own.
  void CallWithNode(const COM_INSTANCE& mesh, int32_t method, const COM_INSTANCE& node, const std::string& after,
                    int32_t afterBytes) {
    const std::string code = At(0) + At(1) + At(2) + "    59.10\n" + after + "    60.0 i32 " +
                             std::to_string(MESH::CLASS_ID) + " i32 " + std::to_string(method) + " i32 " +
                             std::to_string(4 + afterBytes) + "\n    4.7\n";
    uint8_t* statics = BootedStatics("boot 0\nclass 0 Caller\n  statics 16\n  method 0 entry\n" + code);
    ASSERT_NE(statics, nullptr);
    const uint32_t words[4] = {VM::OPERAND::WordOf(mesh.GetHandle()), 0, VM::OPERAND::WordOf(node.GetHandle()), 0};
    std::memcpy(statics, words, sizeof(words));
    VM::SCHEDULER::SetRunFlag(true);
    VM::SCHEDULER::Update();
    EXPECT_FALSE(VM::SCHEDULER::IsBreaked());
    std::memset(statics, 0, sizeof(words));
    EndRun();
  }

  std::string m_folder;
};

// Method 45 gives the solver a node's entity volume (kind 0 a mesh's local
// sphere, 1 its local box) at the node's global matrix. When the node goes,
// or only its entity, the solver's next steps read nothing of theirs: the
// collider leaves the solver.
TEST_F(SoftMeshScriptTest, AnEntityColliderLeavesTheSolverWhenItsNodeOrEntityGoes) {
  struct CASE {
    const char* name;
    int32_t kind;
    bool nodeGoes;
  } cases[] = {
      {"the sphere of a node that goes", 0, true},
      {"the box of a node that goes", 1, true},
      {"the sphere of a node whose entity goes", 0, false},
  };
  COM_INSTANCE meshRef;
  MESH* mesh = NewSoftMesh(ClothGrid(3, 3, 10.0f), &meshRef);
  PlaceInZone(meshRef);
  SOFT_BODY& body = *mesh->GetSoftBody();
  KSERV::PHYSICAL_PARTICLE_SOLVER& solver = *body.GetSolver();
  body.SetFrozen(false);
  Frame(20.0f, body);
  const int32_t colliders = solver.GetColliderCount();
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // Neither is held by the fixture: the node holds its entity, the test
    // holds the node as the script's variable would.
    COM_INSTANCE node(NODE::GetClassDescriptor()->CreateInstance());
    {
      COM_INSTANCE entity(MESH::GetClassDescriptor()->CreateInstance());
      auto* other = dynamic_cast<MESH*>(entity.GetCommunicator(0));
      ASSERT_TRUE(ReadFromBytes(MeshInfoChunk(4, MESH_INFO_CHUNK{}),
                                [&](KCORE::IO_STREAM& s) { return other->ReadInfo(s, 4); }));
      NODE::From(node)->SetEntityReference(entity);
    }
    CallWithNode(meshRef, 45, node, Int(c.kind) + Float(2.0f), 8);
    EXPECT_EQ(solver.GetColliderCount(), colliders + 1);
    EXPECT_EQ(body.GetNodeColliderCount(), 1);
    Frame(20.0f, body);
    EXPECT_EQ(solver.GetColliderCount(), colliders + 1) << "kept while its node is there";

    if (c.nodeGoes)
      node.Clear();
    else
      NODE::From(node)->SetEntityReference(COM_INSTANCE());
    for (int32_t i = 0; i < 3; ++i) Frame(20.0f, body);
    EXPECT_EQ(solver.GetColliderCount(), colliders);
    EXPECT_EQ(body.GetNodeColliderCount(), 0);
  }
}

// A soft mesh's solver follows the global matrix of the node that
// registered it in a zone. A script gives the mesh (from the data, word 0)
// to its nodes and hangs them under a zone node (word 1): whichever node
// registered it last, the solver follows that node's own matrix, and no
// node that left and went is followed afterwards. Words 2 and 3 are the
// script's nodes; it lets the first go at the end.
TEST_F(SoftMeshScriptTest, TheSolverFollowsTheMatrixOfTheNodeThatRegisteredItLast) {
  constexpr int32_t NODE_ATTACH_CHILD = 18;
  constexpr int32_t NODE_DETACH = 23;
  constexpr int32_t NODE_SET_ENTITY = 38;
  const auto call = [](int32_t self, int32_t method, int32_t given) {
    return At(self) + "    59.11\n" + (given >= 0 ? At(given) + "    59.10\n" : std::string()) + "    60.0 i32 " +
           std::to_string(NODE::CLASS_ID) + " i32 " + std::to_string(method) + " i32 " +
           std::to_string(given >= 0 ? 4 : 0) + "\n";
  };
  const auto made = [](int32_t word) { return At(word) + "    59.11\n    60.1 i32 " + std::to_string(NODE::CLASS_ID) + " i32 0\n"; };
  const std::string letFirstGo = At(2) + "    59.11\n    54.4\n";
  struct CASE {
    const char* name;
    std::string code;
  } cases[] = {
      {"given to a second node once the first left the zone",
       call(2, NODE_SET_ENTITY, 0) + call(1, NODE_ATTACH_CHILD, 2) + call(2, NODE_DETACH, -1) +
           call(3, NODE_SET_ENTITY, 0) + call(1, NODE_ATTACH_CHILD, 3)},
      {"carried by two nodes in the zone, the first leaving",
       call(2, NODE_SET_ENTITY, 0) + call(3, NODE_SET_ENTITY, 0) + call(1, NODE_ATTACH_CHILD, 2) +
           call(1, NODE_ATTACH_CHILD, 3) + call(2, NODE_DETACH, -1)},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    COM_INSTANCE meshRef;
    MESH* mesh = NewSoftMesh(ClothGrid(3, 3, 1.0f), &meshRef);
    COM_INSTANCE zone;
    NewNode(ZONE::CLASS_ID, &zone);
    uint8_t* statics = BootedStatics("boot 0\nclass 0 Hanger\n  statics 16\n  method 0 entry\n" + made(2) + made(3) +
                                     c.code + letFirstGo + "    4.7\n");
    ASSERT_NE(statics, nullptr);
    const uint32_t given[2] = {VM::OPERAND::WordOf(meshRef.GetHandle()), VM::OPERAND::WordOf(zone.GetHandle())};
    std::memcpy(statics, given, sizeof(given));
    VM::SCHEDULER::SetRunFlag(true);
    VM::SCHEDULER::Update();
    ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
    std::memset(statics, 0, sizeof(given));
    // The script's second node, held here once the script's word lets it go.
    uint32_t secondWord = 0;
    std::memcpy(&secondWord, statics + 12, 4);
    const COM_INSTANCE second(reinterpret_cast<COM_HANDLE*>(VM::OPERAND::Address(secondWord)));
    VM::BindReference(statics + 12, secondWord, 0);
    EndRun();
    NODE* node = NODE::From(second);
    ASSERT_NE(node, nullptr);
    SOFT_BODY& body = *mesh->GetSoftBody();
    KSERV::PHYSICAL_PARTICLE_SOLVER* solver = body.GetSolver();
    ASSERT_NE(solver, nullptr);
    EXPECT_TRUE(m_manager->IsListed(solver)) << "the node in the zone is simulated";
    EXPECT_EQ(solver->GetReferenceMatrix(), &node->GetGlobalMatrix()) << "the solver follows another matrix";
    body.SetFrozen(false);
    for (int32_t i = 0; i < 3; ++i) Frame(20.0f, body);

    // Leaving the zone, the node is followed no more.
    node->DetachFromFather();
    EXPECT_FALSE(m_manager->IsListed(solver));
    EXPECT_EQ(solver->GetReferenceMatrix(), nullptr);
  }
}

}  // namespace
}  // namespace VYN::TEST
