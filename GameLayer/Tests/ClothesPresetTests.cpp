// Clothes presets on soft-body meshes with their real solver and lattice
// (registered with the physics manager): the defaults a new preset applies,
// the coefficient table, forces once and again after a reset, the collider
// set, frozen points, suspension, the chunks as tables (a chunk cut short or
// counting more than it holds refused whole), the validating editors, the
// registry's first preset listing a character, what apply leaves out, and
// the stored image through a databank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/Physic/PhysicManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/SoftBody.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Character/CharacterMotionLink.h"
#include "GameLayer/Sources/Character/ClothesCharacterLink.h"
#include "GameLayer/Sources/Motion/ClothesPreset.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Math/ParticleExchanger.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/Physic/Gravity.h"
#include "KernelServ/Sources/Physic/Lattice.h"
#include "KernelServ/Sources/Physic/Particle.h"
#include "KernelServ/Sources/Physic/PhysicalParticleSolver.h"
#include "KernelServ/Sources/Physic/Wind.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/MeshChunkWriter.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/SampleCharacterBuilder.h"

namespace VYN::TEST {
namespace {

using M3D::MESH;
using M3D::PHYSIC_MANAGER;
using M3D::SOFT_BODY;
using SINT::CLOTHES_PRESET;
using SOLVER = KSERV::PHYSICAL_PARTICLE_SOLVER;

// Compares each component on its own with an absolute tolerance, so it suits the small coordinates
// used here. A NaN in either vector makes a comparison false, so two NaN vectors do not count as
// equal.
bool ClothSameVector(const VECTOR& a, const VECTOR& b, float tolerance = 1e-5f) {
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

// Appends x, y, z as three floats and hands back the same buffer, so a call can wrap a chain or be
// continued by one: CpsVec(frcs, 0, 0, 2).Float(10).Float(20) writes one whole wind record.
BYTES& CpsVec(BYTES& bytes, float x, float y, float z) { return bytes.Float(x).Float(y).Float(z); }

// Gives each test real meshes, solvers and presets. The tests act on a preset by three routes: its
// editors through the raw pointer, its script methods through Call, and its stored chunks through
// Read. They then look at the cloth by way of Body and Solver.
class ClothesPresetTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    // The two installed hook objects are remembered before InstallHooks runs, since afterwards the
    // earlier ones could no longer be asked for and TearDown could not put them back.
    m_hooks = M3D::PHYSICS_HOOKS::Get();
    m_reader = M3D::MESH_LATTICE_READER::Get();
    PHYSIC_MANAGER::InstallHooks();
    m_manager = PHYSIC_MANAGER::Instance();
  }
  void TearDown() override {
    // The test's own references go first, so that dropping the class handles below is not held up
    // by objects the fixture still keeps alive.
    m_held.clear();
    // Presets go before meshes because a preset holds a reference to its mesh. The physics manager
    // is destroyed after both, as the cloths were registered with it.
    DropClassHandles(CLOTHES_PRESET::GetClassDescriptor());
    DropClassHandles(MESH::GetClassDescriptor());
    PHYSIC_MANAGER::DestroyInstance();
    M3D::PHYSICS_HOOKS::Install(m_hooks);
    M3D::MESH_LATTICE_READER::Install(m_reader);
    // The registry is static and outlives a test. A preset left in it would change which one is
    // found first, or last, in a later test, so a leftover is reported by the test that caused it.
    EXPECT_TRUE(CLOTHES_PRESET::GetRegistry().empty());
    DATABANK_TEST::TearDown();
  }

  // Creates an object of the given class and keeps a reference in m_held, so raw pointers taken
  // from the returned copy stay valid until TearDown even if the caller drops the copy.
  COM_INSTANCE Hold(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    m_held.emplace_back();
    EXPECT_TRUE(m_held.back().CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    return m_held.back();
  }
  // A mesh whose soft body is a w x h sheet (w h particles, the top row
  // anchored), registered with the physics manager (its solver made) unless
  // told otherwise; without soft, a plain mesh.
  COM_INSTANCE Mesh(int32_t w, int32_t h, bool registered = true, bool soft = true) {
    const COM_INSTANCE reference = Hold(MESH::GetClassDescriptor());
    auto* mesh = dynamic_cast<MESH*>(reference.GetCommunicator(0));
    // The chunk bytes sit in a named vector because the stream is given a bare pointer and a size;
    // the vector has to live until the read is done.
    std::vector<uint8_t> info = MeshInfoChunk(4, MESH_INFO_CHUNK{});
    KCORE::MEM_STREAM infoStream(info.data(), int32_t(info.size()));
    EXPECT_TRUE(mesh->ReadInfo(infoStream, 4));
    // Returns before registration too, so a plain mesh is not registered, whatever the registered
    // argument says.
    if (!soft) return reference;
    std::vector<uint8_t> cloth = MeshSoftChunk(2, ClothGrid(w, h, 1.0f));
    KCORE::MEM_STREAM softStream(cloth.data(), int32_t(cloth.size()));
    EXPECT_TRUE(mesh->ReadSoft(softStream, 2));
    if (registered) m_manager->RegisterEntity(&MATRIX::IDENTITY, reference, 1, false);
    EXPECT_NE(mesh->GetSoftBody(), nullptr);
    return reference;
  }
  // Needs a mesh made with a soft body: the cast and the soft body are dereferenced without a
  // check.
  static SOFT_BODY& Body(const COM_INSTANCE& mesh) {
    return *dynamic_cast<MESH*>(mesh.GetCommunicator(0))->GetSoftBody();
  }
  // Needs a registered mesh as well, because registration is what makes the solver. For a mesh
  // made with registered set to false, use Body alone.
  static SOLVER& Solver(const COM_INSTANCE& mesh) { return *Body(mesh).GetSolver(); }
  // Hands out the raw pointer for the editors and, if asked, the reference that Call and Read
  // need. Both name the same object, which m_held keeps alive.
  CLOTHES_PRESET* Preset(COM_INSTANCE* reference = nullptr) {
    const COM_INSTANCE preset = Hold(CLOTHES_PRESET::GetClassDescriptor());
    if (reference != nullptr) *reference = preset;
    return CLOTHES_PRESET::From(preset);
  }
  // A preset applying to the mesh.
  CLOTHES_PRESET* PresetOn(const COM_INSTANCE& mesh, COM_INSTANCE* reference = nullptr) {
    // SetMesh returns nothing and leaves the preset unchanged when it refuses a mesh, so the
    // handle is compared afterwards; otherwise a test could go on with a preset that applies to no
    // cloth.
    CLOTHES_PRESET* preset = Preset(reference);
    preset->SetMesh(mesh);
    EXPECT_EQ(preset->GetMesh().GetHandle(), mesh.GetHandle());
    return preset;
  }
  // Script method n called as the script machine calls it.
  static void Call(const COM_INSTANCE& preset, int32_t n) {
    // The local reference names the same preset, so what the method changes is visible through the
    // caller's own pointer. The methods called here need no arguments, hence the two null
    // pointers.
    COM_INSTANCE self = preset;
    self.CallMethod(n, nullptr, nullptr);
  }
  // Reads into a preset that already exists rather than making a new one. That lets a test read
  // twice and see which lists append and which are replaced, or read a bad chunk over known
  // values.
  static void Read(const COM_INSTANCE& preset, const OBJECT_DATA& data) {
    const std::vector<uint8_t>& bytes = data.Get();
    preset.GetHandle()->ReadChunksReportMissing(bytes.data(), int32_t(bytes.size()));
  }
  // An object the database lists (chunk references name such objects; run-
  // time objects have negative ids, which read as null), not loaded; with
  // data, loaded from it when used.
  COM_INSTANCE Listed(int32_t classId, int32_t objectId, const std::vector<uint8_t>& data = {}) {
    // The object is entered in the database before the reference is made from the same two ids.
    // Without data it gets 16 zero bytes, enough for tests that compare handles and never look
    // inside the object.
    m_database->AddObject(classId, objectId, data.empty() ? std::vector<uint8_t>(16, 0) : data);
    return COM_INSTANCE(classId, objectId);
  }
  // The stored form of a reference.
  static BYTES Ref(const COM_INSTANCE& reference) {
    // Two ints, class id first and then object id. The reference must not be null, as its handle
    // is dereferenced; the tests write a null reference by hand as -1, -1.
    BYTES bytes;
    bytes.Int(reference.GetHandle()->GetClassId()).Int(reference.GetHandle()->GetObjectId());
    return bytes;
  }

  // The manager's single instance, borrowed here; TearDown destroys it through DestroyInstance and
  // not through this pointer.
  PHYSIC_MANAGER* m_manager = nullptr;
  M3D::PHYSICS_HOOKS* m_hooks = nullptr;
  M3D::MESH_LATTICE_READER* m_reader = nullptr;
  // References that keep the created objects alive, in order of creation. One test relies on that
  // order and takes the front element as its mesh.
  std::vector<COM_INSTANCE> m_held;
};

// Walks one cloth through apply, suspend and resume. The cloth starts frozen with values that
// differ from the defaults, so each default seen afterwards must have been written by the apply.
TEST_F(ClothesPresetTest, ANewPresetAppliedHandsItsDefaultsToTheClothAndResumesIt) {
  const COM_INSTANCE mesh = Mesh(3, 3);
  SOFT_BODY& body = Body(mesh);
  SOLVER& solver = Solver(mesh);
  KSERV::LATTICE& lattice = *body.GetLattice();
  ASSERT_TRUE(solver.IsFrozen()) << "a registered cloth waits";
  // Friction 200 and strength 7 are not the defaults 1500 and 0. Without these two lines the
  // checks below could pass on values the cloth had from the start.
  solver.SetFriction(200);
  lattice.SetGroupStrength(0, 7.0f);
  COM_INSTANCE reference;
  CLOTHES_PRESET* preset = PresetOn(mesh, &reference);
  EXPECT_FALSE(preset->AreForcesApplied());

  Call(reference, CLOTHES_PRESET::METHOD_APPLY);
  EXPECT_EQ(solver.GetFriction(), 1500);
  // The factor follows from the damping of 1500 and fits 1 - (1500 - 50) / 100000 = 0.9855. The
  // coefficient table further down gives the ends of its range.
  EXPECT_FLOAT_EQ(solver.GetDamping(), 0.9855f);
  EXPECT_EQ(lattice.GetGroupStrength(0), 0.0f);
  EXPECT_EQ(lattice.GetGroupCompressLimit(0), 90.0f);
  EXPECT_EQ(lattice.GetGroupStretchLimit(0), 110.0f);
  EXPECT_TRUE(ClothSameVector(body.GetGravity(), VECTOR(1.0f, 0.0f, 0.0f)));
  EXPECT_FALSE(solver.IsFrozen()) << "simulated again";
  // The flag is set although the preset lists no force: it records that the forces step ran, not
  // that something was added.
  EXPECT_TRUE(preset->AreForcesApplied());
  EXPECT_EQ(solver.GetGravityCount() + solver.GetWindCount(), 0);
  EXPECT_EQ(solver.GetPlaneConstraintCount(), 0);
  EXPECT_EQ(body.GetColliderCount(), 0);

  // Suspended: every particle back at rest and no simulation; only the full
  // apply resumes it.
  VECTOR* points = body.GetExchanger()->GetPositions();
  // A copy and not a reference, because the next line overwrites the array in place. Index 4 of
  // the nine particles is the middle of the 3 x 3 sheet, so it is not in the anchored row.
  const VECTOR rest = points[4];
  points[4] = VECTOR(rest.x, rest.y, rest.z + 3.0f);
  Call(reference, CLOTHES_PRESET::METHOD_SUSPEND);
  EXPECT_TRUE(ClothSameVector(points[4], rest));
  EXPECT_TRUE(solver.IsFrozen());
  // Both partial methods run on the suspended cloth to show that neither of them thaws it,
  // whatever else they change.
  Call(reference, CLOTHES_PRESET::METHOD_APPLY_FORCES_ONCE);
  Call(reference, CLOTHES_PRESET::METHOD_APPLY_COLLIDERS);
  EXPECT_TRUE(solver.IsFrozen());
  Call(reference, CLOTHES_PRESET::METHOD_APPLY);
  EXPECT_FALSE(solver.IsFrozen());
  EXPECT_EQ(m_failures.Failures(), 0);
}

// Reads each row through the chunk, applies it to the same cloth and compares what the solver and
// the lattice end up with. The preset keeps the raw numbers; the limits are enforced on the way
// into the cloth.
TEST_F(ClothesPresetTest, TheCoefficientsReachTheSolverAndTheLatticeAsTheTableGives) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  // The first four floats are the chunk's values in stored order; friction and the fields after it
  // are what the cloth should hold after the apply.
  struct CASE {
    const char* what;
    float damping, spring, compression, stretch;
    int32_t friction;
    float factor, strength, compressionOut, stretchOut;
  };
  // The factors fit 1 - (damping - 50) / 100000, with the damping held to 100000 for this purpose
  // and the result to at most 1. So 200000 gives 1 - 99950 / 100000 = 0.0005, and 49 would give
  // 1.00001 and is held at 1. Compression ends between 0 and 100, stretch at 100 or more: 120 and
  // 50 both become 100.
  const CASE cases[] = {
      {"truncated damping, limits raised and lowered", 1500.9f, 2.5f, 120.0f, 50.0f, 1500, 0.9855f, 2.5f, 100.0f,
       100.0f},
      {"damping above the ceiling kept, its factor bounded", 200000.0f, 0.0f, -5.0f, 130.0f, 200000, 0.0005f, 0.0f,
       0.0f, 130.0f},
      {"a damping beyond int32 held at its end", 3e9f, 1.0f, 45.0f, 100.0f, std::numeric_limits<int32_t>::max(),
       0.0005f, 1.0f, 45.0f, 100.0f},
      // Below 50 the damping value is kept and its factor stops at 1: a
      // cloth never gains speed.
      {"no damping", 0.0f, 1.0f, 45.0f, 100.0f, 0, 1.0f, 1.0f, 45.0f, 100.0f},
      {"damping below 50", 49.9f, 1.0f, 45.0f, 100.0f, 49, 1.0f, 1.0f, 45.0f, 100.0f},
      {"negative damping", -20.0f, 1.0f, 45.0f, 100.0f, -20, 1.0f, 1.0f, 45.0f, 100.0f},
      {"a damping below int32 held at its end", -3e9f, 1.0f, 45.0f, 100.0f, std::numeric_limits<int32_t>::min(),
       1.0f, 1.0f, 45.0f, 100.0f},
      {"a damping that is no number takes the default", kNaN, 1.0f, 45.0f, 100.0f, 1500, 0.9855f, 1.0f, 45.0f,
       100.0f},
  };
  // One cloth serves all rows. Each apply writes every value checked below, so nothing from the
  // row before can show through.
  const COM_INSTANCE mesh = Mesh(3, 3);
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    COM_INSTANCE reference;
    CLOTHES_PRESET* preset = PresetOn(mesh, &reference);
    // The values go in as a chunk because the setters would already limit them:
    // SetStretchLimit(50) stores 100, and the cloth's own limit would never be reached.
    BYTES body;
    body.Float(c.damping).Float(c.spring).Float(c.compression).Float(c.stretch);
    Read(reference, OBJECT_DATA().Chunk("CPS_COEF", 1, body));
    // Stored as read; the cloth's own rules apply them.
    EXPECT_EQ(preset->GetStretchLimit(), c.stretch);
    EXPECT_EQ(preset->GetCompressionLimit(), c.compression);
    Call(reference, CLOTHES_PRESET::METHOD_APPLY);
    EXPECT_EQ(Solver(mesh).GetFriction(), c.friction);
    // One unit of damping moves the factor by 0.00001, so a tolerance of a millionth still tells
    // 1500 from 1501.
    EXPECT_NEAR(Solver(mesh).GetDamping(), c.factor, 1e-6f);
    const KSERV::LATTICE& lattice = *Body(mesh).GetLattice();
    EXPECT_EQ(lattice.GetGroupStrength(0), c.strength);
    EXPECT_EQ(lattice.GetGroupCompressLimit(0), c.compressionOut);
    EXPECT_EQ(lattice.GetGroupStretchLimit(0), c.stretchOut);
  }
}

// Follows the applied flag through its whole cycle. The full apply ignores it and rebuilds all
// forces, the once method adds winds only while it is clear, and a reset clears it and takes the
// winds away.
TEST_F(ClothesPresetTest, WindsAreAddedOnceAndAgainAfterAResetAndTheFullApplyStartsAfresh) {
  const COM_INSTANCE mesh = Mesh(3, 3);
  SOFT_BODY& body = Body(mesh);
  SOLVER& solver = Solver(mesh);
  COM_INSTANCE reference;
  CLOTHES_PRESET* preset = PresetOn(mesh, &reference);
  BYTES forces;
  // The chunk holds two counted lists: the scalar forces, one float each, then the directional
  // ones, each a direction, a minimum and a maximum. Here two of each are written.
  forces.Int(2).Float(500.0f).Float(700.0f).Int(2);
  CpsVec(forces, 0.0f, 0.0f, 2.0f).Float(10.0f).Float(20.0f);
  CpsVec(forces, 3.0f, 0.0f, 0.0f).Float(1.0f).Float(5.0f);
  Read(reference, OBJECT_DATA().Chunk("CPS_FRCS", 1, forces));
  ASSERT_EQ(preset->GetDirectionalForces().size(), 2u);

  // Not applied yet: a reset does nothing.
  body.AddForce(1);
  Call(reference, CLOTHES_PRESET::METHOD_RESET_FORCES);
  // The single wind is the one put on the cloth directly by AddForce(1). The reset leaves it alone
  // because this preset's flag is not set yet.
  EXPECT_EQ(solver.GetWindCount(), 1);
  // The full apply removes every force first, whatever the flag.
  Call(reference, CLOTHES_PRESET::METHOD_APPLY);
  // Two and two, with the stray wind gone; had the apply not cleared the cloth first, there would
  // be three winds.
  ASSERT_EQ(solver.GetGravityCount(), 2);
  ASSERT_EQ(solver.GetWindCount(), 2);
  // A scalar force becomes a gravity pointing down the y axis, so 500 arrives as -500.
  EXPECT_EQ(solver.GetGravity(0)->vector.y, -500.0f);
  EXPECT_EQ(solver.GetGravity(1)->vector.y, -700.0f);
  EXPECT_TRUE(ClothSameVector(solver.GetWind(0)->direction, VECTOR(0.0f, 0.0f, 1.0f)));
  EXPECT_EQ(solver.GetWind(0)->minimum, 10.0f);
  // The solver keeps a minimum and a span, not a maximum: 20 - 10 = 10. The stored direction (0,
  // 0, 2) has also been brought to unit length.
  EXPECT_EQ(solver.GetWind(0)->range, 10.0f);
  EXPECT_TRUE(ClothSameVector(solver.GetWind(1)->direction, VECTOR(1.0f, 0.0f, 0.0f)));

  // Applied: once more adds nothing.
  Call(reference, CLOTHES_PRESET::METHOD_APPLY_FORCES_ONCE);
  EXPECT_EQ(solver.GetWindCount(), 2);
  // A reset removes the winds only; the next once adds them, and only once.
  Call(reference, CLOTHES_PRESET::METHOD_RESET_FORCES);
  EXPECT_FALSE(preset->AreForcesApplied());
  EXPECT_EQ(solver.GetWindCount(), 0);
  // The gravities survive a reset, so the next once call must add the winds alone; adding both
  // kinds again would give four gravities.
  EXPECT_EQ(solver.GetGravityCount(), 2);
  // The first call adds the winds and sets the flag, the second finds the flag set and adds
  // nothing.
  for (int i = 0; i < 2; ++i) Call(reference, CLOTHES_PRESET::METHOD_APPLY_FORCES_ONCE);
  EXPECT_EQ(solver.GetWindCount(), 2);
  EXPECT_EQ(solver.GetGravityCount(), 2);
  EXPECT_TRUE(preset->AreForcesApplied());

  // A sixth force of a kind gets no key: its value is dropped.
  COM_INSTANCE crowded;
  CLOTHES_PRESET* many = PresetOn(mesh, &crowded);
  // The values run from 100 to 600. Five are kept, so the last one on the solver is 500 and the
  // 600 is missing.
  for (int i = 0; i < 6; ++i) many->AddScalarForce(100.0f * float(i + 1));
  Call(crowded, CLOTHES_PRESET::METHOD_APPLY);
  ASSERT_EQ(solver.GetGravityCount(), 5);
  EXPECT_EQ(solver.GetGravity(4)->vector.y, -500.0f);
  // This second preset lists no winds and works on the same cloth, so its full apply has also
  // removed the winds of the first preset.
  EXPECT_EQ(solver.GetWindCount(), 0);
}

// Applies the same four volumes twice and then clears them. Boxes, spheres and cylinders become
// colliders of both the body and the solver; a plane becomes a plane constraint and is not counted
// among the colliders.
TEST_F(ClothesPresetTest, TheColliderSetReplacesTheClothsCollidersAndPlanes) {
  const COM_INSTANCE mesh = Mesh(3, 3);
  SOFT_BODY& body = Body(mesh);
  SOLVER& solver = Solver(mesh);
  COM_INSTANCE reference;
  CLOTHES_PRESET* preset = PresetOn(mesh, &reference);
  // The arguments come in pairs by axis, lowest then highest x, then y, then z, so this box runs
  // from (0, 0, 0) to (1, 2, 3).
  ASSERT_TRUE(preset->AddBox(0.0f, 1.0f, 0.0f, 2.0f, 0.0f, 3.0f));
  ASSERT_TRUE(preset->AddSphere(VECTOR(1.0f, 2.0f, 3.0f), 4.0f));
  ASSERT_TRUE(preset->AddCylinder(VECTOR(0.0f, 2.0f, 0.0f), VECTOR(1.0f, 1.0f, 1.0f), 0.5f, 2.0f));
  ASSERT_TRUE(preset->AddPlane(0.0f, 2.0f, 0.0f, 4.0f));
  // The solver may have colliders of its own after registration, so counts are taken relative to
  // this one. It is also the index of the first collider the preset adds.
  const int32_t before = solver.GetColliderCount();
  // The second round shows replacement: if the old set stayed, the body would have six colliders
  // and the solver two planes.
  for (int i = 0; i < 2; ++i) {
    Call(reference, CLOTHES_PRESET::METHOD_APPLY_COLLIDERS);
    EXPECT_EQ(body.GetColliderCount(), 3);
    EXPECT_EQ(solver.GetColliderCount(), before + 3);
    EXPECT_EQ(solver.GetPlaneConstraintCount(), 1);
  }
  // The preset's colliders follow in the order boxes, spheres, cylinders, which the indexes
  // before, before + 1 and before + 2 depend on.
  const auto* box = dynamic_cast<const KCORE::AABB*>(solver.GetCollider(before)->source);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(ClothSameVector(box->GetMinimum(), VECTOR(0.0f, 0.0f, 0.0f)));
  EXPECT_TRUE(ClothSameVector(box->GetMaximum(), VECTOR(1.0f, 2.0f, 3.0f)));
  const auto* sphere = dynamic_cast<const KCORE::SPHERE*>(solver.GetCollider(before + 1)->source);
  ASSERT_NE(sphere, nullptr);
  EXPECT_EQ(sphere->GetRadius(), 4.0f);
  EXPECT_EQ(solver.GetCollider(before + 2)->source->GetKind(), KCORE::BOUNDING_VOLUME::KIND_CYLINDER);
  Call(reference, CLOTHES_PRESET::METHOD_CLEAR_COLLIDERS);
  EXPECT_EQ(body.GetColliderCount(), 0);
  // Back to the starting count and not to zero: clearing takes away the preset's colliders and
  // leaves the solver's others.
  EXPECT_EQ(solver.GetColliderCount(), before);
  EXPECT_EQ(solver.GetPlaneConstraintCount(), 0);
}

TEST_F(ClothesPresetTest, AClothWithoutSolverSkipsOnlyItsStepsAndAMeshWithoutClothNone) {
  // Not registered: no solver, but the lattice and the soft body's own
  // settings are there.
  const COM_INSTANCE idle = Mesh(3, 3, false);
  COM_INSTANCE reference;
  CLOTHES_PRESET* preset = PresetOn(idle, &reference);
  preset->SetGravity(VECTOR(0.0f, -2.0f, 0.0f));
  preset->SetSpringStrength(3.0f);
  Call(reference, CLOTHES_PRESET::METHOD_APPLY);
  EXPECT_TRUE(ClothSameVector(Body(idle).GetGravity(), VECTOR(0.0f, -2.0f, 0.0f)));
  EXPECT_EQ(Body(idle).GetLattice()->GetGroupStrength(0), 3.0f);
  // The flag is set even though there was no solver to receive a force, so a later once call on
  // this preset counts as already done until a reset.
  EXPECT_TRUE(preset->AreForcesApplied());
  Call(reference, CLOTHES_PRESET::METHOD_SUSPEND);
  Call(reference, CLOTHES_PRESET::METHOD_RESET_FORCES);
  EXPECT_FALSE(preset->AreForcesApplied());

  // A mesh without a soft body: the editor refuses it; read from data, it
  // makes every method do nothing.
  const COM_INSTANCE plain = Listed(MESH::CLASS_ID, 71, OBJECT_DATA().Chunk("MESHINFO", 4, MeshInfoChunk(4, {})));
  // Asking for the communicator gets the listed mesh loaded from its data, so the refusal that
  // follows is about the missing soft body and not about an object that could not be loaded.
  ASSERT_NE(dynamic_cast<MESH*>(plain.GetCommunicator(0)), nullptr);
  COM_INSTANCE other;
  CLOTHES_PRESET* refused = Preset(&other);
  refused->SetMesh(plain);
  EXPECT_TRUE(refused->GetMesh().IsNull());
  // The same refusal for a mesh created at run time. The first false leaves it unregistered, the
  // second leaves out the soft body.
  refused->SetMesh(Mesh(3, 3, false, false));
  EXPECT_TRUE(refused->GetMesh().IsNull());
  // Version 3 holds the mesh reference, the mode byte and the gravity. Reading takes the reference
  // without the editor's check, which is how a preset can come to name a mesh without a cloth.
  Read(other, OBJECT_DATA().Chunk("CPS_MISC", 3, BYTES().Raw(Ref(plain)).Byte(1).Float(0).Float(1).Float(0)));
  ASSERT_EQ(refused->GetMesh().GetHandle(), plain.GetHandle());
  // The loop counts on the method numbers being consecutive from METHOD_APPLY to
  // METHOD_CLEAR_COLLIDERS; a method numbered outside that range needs a call of its own.
  for (int32_t n = CLOTHES_PRESET::METHOD_APPLY; n <= CLOTHES_PRESET::METHOD_CLEAR_COLLIDERS; ++n) Call(other, n);
  EXPECT_FALSE(refused->AreForcesApplied());
  // A preset on a preset is no cloth either.
  const COM_INSTANCE notMesh = Listed(CLOTHES_PRESET::CLASS_ID, 72);
  Read(other, OBJECT_DATA().Chunk("CPS_MISC", 3, BYTES().Raw(Ref(notMesh)).Byte(1).Float(0).Float(1).Float(0)));
  ASSERT_EQ(refused->GetMesh().GetHandle(), notMesh.GetHandle());
  Call(other, CLOTHES_PRESET::METHOD_APPLY);
  EXPECT_FALSE(refused->AreForcesApplied());
  EXPECT_EQ(m_failures.Failures(), 0);
}

// Applies a full set of points, then one too small and one too large. A wrong count must not lead
// to a partial copy, and must not stop the other steps of the apply.
TEST_F(ClothesPresetTest, FrozenPointsOfTheClothsCountAreCopiedAtRestAndOtherCountsSkipped) {
  const COM_INSTANCE mesh = Mesh(3, 3);
  SOLVER& solver = Solver(mesh);
  // Points into the cloth's live array, so the same pointer shows the new positions after each
  // apply.
  const VECTOR* points = Body(mesh).GetExchanger()->GetPositions();
  ASSERT_EQ(Body(mesh).GetExchanger()->GetParticleCount(), 9);
  struct CASE {
    int32_t count;
    bool applied;
  } cases[] = {{9, true}, {4, false}, {10, false}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " frozen points");
    // Copied afresh for each case. The first case moves the sheet, so what the later ones must
    // leave untouched is the moved sheet and not the original grid.
    const std::vector<VECTOR> before(points, points + 9);
    COM_INSTANCE reference;
    CLOTHES_PRESET* preset = PresetOn(mesh, &reference);
    BYTES frozen;
    frozen.Int(c.count);
    for (int32_t i = 0; i < c.count; ++i) CpsVec(frozen, float(i), 5.0f, -float(i));
    Read(reference, OBJECT_DATA().Chunk("CPS_FRZE", 1, frozen));
    ASSERT_EQ(preset->GetFrozenPointCount(), c.count);
    preset->SetDamping(2000.0f);
    // The solver is put at 1500 while the preset asks for 2000, so reading 2000 afterwards shows
    // that this apply reached the coefficients even when it skipped the points.
    solver.SetFriction(1500);
    Call(reference, CLOTHES_PRESET::METHOD_APPLY);
    EXPECT_EQ(solver.GetFriction(), 2000) << "the rest of the apply runs";
    for (int32_t i = 0; i < 9; ++i) {
      const VECTOR expected = c.applied ? VECTOR(float(i), 5.0f, -float(i)) : before[size_t(i)];
      EXPECT_TRUE(ClothSameVector(points[i], expected)) << "particle " << i;
    }
    // Equal previous and current positions mean the particle has no movement left over; with the
    // old previous position, the jump to the frozen shape would look like motion to the solver.
    if (c.applied)
      for (const KSERV::PHYSIC_PARTICLE* particle : solver.GetFree())
        EXPECT_TRUE(ClothSameVector(particle->previousPosition, *particle->position)) << "the particles start at rest";
  }
}

// Reads well-formed chunks and checks the stored values against the bytes. Odd values, such as a
// negative radius or a null axis, are written on purpose, since reading keeps what the editors
// would refuse or change.
TEST_F(ClothesPresetTest, TheChunksStoreWhatTheyReadAsTheirTableGives) {
  const COM_INSTANCE mesh = Listed(MESH::CLASS_ID, 73);
  // "CPS_MISC" by version: versions 1 and 2 begin with a value nothing
  // uses; version 1 leaves the mode and the gravity.
  struct MISC {
    // One row: the chunk's version and bytes, then whether a mesh is expected and which mode and
    // gravity the preset should have.
    int32_t version;
    BYTES body;
    bool meshSet, mode;
    VECTOR gravity;
  };
  // The leading 9 in v1 and v2 is the value that gets skipped. In v3 the mode byte is 2, which
  // reads as true just as 1 does, and v3null writes the reference as -1, -1.
  BYTES v1, v2, v3, v3null;
  v1.Int(9).Raw(Ref(mesh));
  CpsVec(v2.Int(9).Raw(Ref(mesh)).Byte(1), 0.0f, 0.0f, 2.0f);
  CpsVec(v3.Raw(Ref(mesh)).Byte(2), 0.0f, 3.0f, 0.0f);
  CpsVec(v3null.Int(-1).Int(-1).Byte(1), 0.0f, -1.0f, 0.0f);
  // The version 1 row expects mode false and gravity (1, 0, 0): fields the chunk does not carry
  // keep the values of a new preset.
  const MISC miscs[] = {
      {1, v1, true, false, VECTOR(1.0f, 0.0f, 0.0f)},
      {2, v2, true, true, VECTOR(0.0f, 0.0f, 2.0f)},
      {3, v3, true, true, VECTOR(0.0f, 3.0f, 0.0f)},
      {3, v3null, false, true, VECTOR(0.0f, -1.0f, 0.0f)},
  };
  for (const MISC& c : miscs) {
    SCOPED_TRACE(testing::Message() << "CPS_MISC version " << c.version);
    COM_INSTANCE reference;
    CLOTHES_PRESET* preset = Preset(&reference);
    Read(reference, OBJECT_DATA().Chunk("CPS_MISC", c.version, c.body));
    EXPECT_EQ(preset->GetMesh().GetHandle(), c.meshSet ? mesh.GetHandle() : nullptr);
    EXPECT_EQ(preset->GetSoftBodyMode(), c.mode);
    EXPECT_TRUE(ClothSameVector(preset->GetGravity(), c.gravity));
  }

  // "CPS_ENTT" appends; "CPS_BNDV" and "CPS_FRCS" replace their lists.
  COM_INSTANCE reference;
  CLOTHES_PRESET* preset = Preset(&reference);
  const COM_INSTANCE first = Listed(SINT::CHARACTER::CLASS_ID, 74);
  const COM_INSTANCE second = Listed(MESH::CLASS_ID, 75);
  // A count, then for each entity its reference and its collider kind. The two entries have
  // different classes and kinds, so a mixed-up order would show.
  const OBJECT_DATA entities =
      OBJECT_DATA().Chunk("CPS_ENTT", 1, BYTES().Int(2).Raw(Ref(first)).Int(2).Raw(Ref(second)).Int(1));
  Read(reference, entities);
  Read(reference, entities);
  ASSERT_EQ(preset->GetEntities().size(), 4u);
  // After two reads the list runs first, second, first, second, so even places hold the character
  // with kind 2 and odd places the mesh with kind 1.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(preset->GetEntities()[i].entity.GetHandle(), (i % 2 == 0 ? first : second).GetHandle());
    EXPECT_EQ(preset->GetEntities()[i].colliderKind, i % 2 == 0 ? 2 : 1);
  }
  // The chunk is four counted lists in a fixed order: boxes, spheres, cylinders, planes. An empty
  // list still has its count of zero.
  BYTES bounds;
  bounds.Int(2);
  // The z pair is 2 then -2, a lowest value above the highest. AddBox refuses that, the chunk
  // keeps it.
  for (int i = 0; i < 2; ++i) bounds.Float(0).Float(1).Float(-1).Float(1).Float(2).Float(-2);  // unchecked
  CpsVec(bounds.Int(1), 1.0f, 2.0f, 3.0f).Float(-4.0f);
  CpsVec(CpsVec(bounds.Int(1), 0.0f, 0.0f, 0.0f), 5.0f, 5.0f, 5.0f).Float(-1.0f).Float(2.0f);
  CpsVec(bounds.Int(1), 0.0f, 3.0f, 0.0f).Float(6.0f);
  Read(reference, OBJECT_DATA().Chunk("CPS_BNDV", 1, bounds));
  ASSERT_EQ(preset->GetBoxes().size(), 2u);
  EXPECT_TRUE(ClothSameVector(preset->GetBoxes()[0].GetMinimum(), VECTOR(0.0f, -1.0f, 2.0f)));
  EXPECT_TRUE(ClothSameVector(preset->GetBoxes()[0].GetMaximum(), VECTOR(1.0f, 1.0f, -2.0f)));
  ASSERT_EQ(preset->GetSpheres().size(), 1u);
  EXPECT_EQ(preset->GetSpheres()[0].GetRadius(), -4.0f);
  ASSERT_EQ(preset->GetCylinders().size(), 1u);
  EXPECT_TRUE(ClothSameVector(preset->GetCylinders()[0].GetAxis(), VECTOR(0.0f, 0.0f, 0.0f))) << "as stored";
  EXPECT_EQ(preset->GetCylinders()[0].GetRadius(), -1.0f);
  ASSERT_EQ(preset->GetPlanes().size(), 1u);
  EXPECT_EQ(preset->GetPlanes()[0].b, 3.0f) << "not normalised";
  // Three zero counts and one plane. The three lists filled by the read before must come out
  // empty, and the plane list must hold one entry and not two.
  Read(reference, OBJECT_DATA().Chunk("CPS_BNDV", 1, BYTES().Int(0).Int(0).Int(0).Int(1).Float(1).Float(0).Float(0).Float(0)));
  EXPECT_TRUE(preset->GetBoxes().empty());
  EXPECT_TRUE(preset->GetSpheres().empty());
  EXPECT_TRUE(preset->GetCylinders().empty());
  EXPECT_EQ(preset->GetPlanes().size(), 1u);
  // Two identical reads leave one force of each kind, so the lists are replaced. The wind has a
  // null direction and a minimum of 8 above its maximum of 3, which AddDirectionalForce would not
  // store like this.
  for (int i = 0; i < 2; ++i) {
    BYTES forces;
    CpsVec(forces.Int(1).Float(9.0f).Int(1), 0.0f, 0.0f, 0.0f).Float(8.0f).Float(3.0f);
    Read(reference, OBJECT_DATA().Chunk("CPS_FRCS", 1, forces));
  }
  EXPECT_EQ(preset->GetScalarForces().size(), 1u);
  ASSERT_EQ(preset->GetDirectionalForces().size(), 1u);
  EXPECT_EQ(preset->GetDirectionalForces()[0].GetMinimum(), 8.0f) << "as stored";

  // "CPS_ACTC": the skeleton node and the bones; "CPS_FRZE" below 1 reads
  // nothing more.
  const COM_INSTANCE node = Listed(M3D::SKL_NODE::CLASS_ID, 76);
  // The node reference, the bone count and the bones. The bones are not compared with a skeleton
  // here; that happens when the preset is applied.
  Read(reference, OBJECT_DATA().Chunk("CPS_ACTC", 1, BYTES().Raw(Ref(node)).Int(3).Int(4).Int(0).Int(9)));
  EXPECT_EQ(preset->GetSkeletonNode().GetHandle(), node.GetHandle());
  EXPECT_EQ(preset->GetDrivingBones(), (std::vector<int32_t>{4, 0, 9}));
  EXPECT_EQ(preset->GetDrivingBoneCount(), 3);
  Read(reference, OBJECT_DATA().Chunk("CPS_FRZE", 1, BYTES().Int(-2)));
  EXPECT_EQ(preset->GetFrozenPointCount(), -2);
  EXPECT_TRUE(preset->GetFrozenPoints().empty());
  preset->AddFrozenPoint(VECTOR(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(preset->GetFrozenPointCount(), -2) << "a negative count takes no point";
  // A refused chunk is reported, so no warnings means that each read above was taken, including
  // the frozen-point chunk with the negative count.
  EXPECT_EQ(m_failures.Warnings(), 0);
}

// Puts a known value behind each chunk, reads one damaged chunk and expects all the known values
// unchanged. A reader that stored items as it went would leave a half-filled list or a cleared
// one.
TEST_F(ClothesPresetTest, AChunkCutShortOrCountingMoreThanItHoldsIsRefusedWhole) {
  struct CASE {
    const char* tag;
    int32_t version;
    BYTES body;
  };
  BYTES box, sphereCount, frcs, misc, frze, coef, actc, entt, huge;
  box.Int(1).Float(0).Float(1).Float(0).Float(1).Float(0);  // a box needs six floats
  // No boxes, then a sphere count of -1: a negative count is refused here, unlike in the
  // frozen-point chunk.
  sphereCount.Int(0).Int(-1);
  // The scalar list is complete and the damage comes later, three winds announced and one present.
  // The good first list must be dropped as well.
  frcs.Int(1).Float(1).Int(3).Float(0).Float(0).Float(1).Float(1).Float(2);
  // Without the leading value that version 2 expects, this body has 21 bytes where 25 are needed.
  CpsVec(misc.Int(-1).Int(-1).Byte(1), 0.0f, 1.0f, 0.0f);
  CpsVec(frze.Int(2), 1.0f, 2.0f, 3.0f);
  coef.Float(1).Float(2).Float(3);
  actc.Int(-1).Int(-1).Int(5).Int(0).Int(1);
  entt.Int(2).Int(-1).Int(-1).Int(0);
  // A count whose size in bytes is beyond what 32 bits hold: as boxes of 24 bytes, 0x10000000
  // entries come to 0x180000000. A length check done in 32 bits would see a smaller number.
  huge.Int(0x10000000).Float(0);
  const CASE cases[] = {
      {"CPS_BNDV", 1, box},  {"CPS_BNDV", 1, sphereCount}, {"CPS_BNDV", 1, huge}, {"CPS_FRCS", 1, frcs},
      {"CPS_FRCS", 1, huge}, {"CPS_MISC", 2, misc},        {"CPS_FRZE", 1, frze}, {"CPS_COEF", 1, coef},
      {"CPS_ACTC", 1, actc}, {"CPS_ENTT", 1, entt},        {"CPS_ENTT", 1, huge}, {"CPS_MISC", 1, BYTES().Int(0)},
  };
  // Created first so that it is the front element of m_held, which is where the loop takes its
  // entity from.
  Hold(MESH::GetClassDescriptor());
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tag << " version " << c.version << ", " << c.body.Get().size() << " bytes");
    COM_INSTANCE reference;
    CLOTHES_PRESET* preset = Preset(&reference);
    ASSERT_TRUE(preset->AddBox(0, 1, 0, 1, 0, 1));
    preset->AddScalarForce(3.0f);
    preset->AddEntity(m_held.front(), 1);
    preset->SetDamping(777.0f);
    preset->SetGravity(VECTOR(0.0f, 0.0f, 4.0f));
    preset->AddFrozenPoint(VECTOR(1.0f, 1.0f, 1.0f));
    // Cleared after the preset is filled, so the report looked for below can only come from the
    // read.
    m_failures.Clear();
    Read(reference, OBJECT_DATA().Chunk(c.tag, c.version, c.body));
    EXPECT_TRUE(m_failures.Contains(std::string("\"") + c.tag + "\""));
    // The refusal is reported with the chunk's tag in quotes, yet it does not count as a failure:
    // the preset stays usable.
    EXPECT_EQ(m_failures.Failures(), 0);
    EXPECT_EQ(preset->GetBoxes().size(), 1u);
    EXPECT_TRUE(preset->GetSpheres().empty());
    EXPECT_EQ(preset->GetScalarForces(), std::vector<float>{3.0f});
    EXPECT_TRUE(preset->GetDirectionalForces().empty());
    EXPECT_EQ(preset->GetEntities().size(), 1u);
    EXPECT_EQ(preset->GetDamping(), 777.0f);
    EXPECT_TRUE(ClothSameVector(preset->GetGravity(), VECTOR(0.0f, 0.0f, 4.0f)));
    EXPECT_TRUE(preset->GetMesh().IsNull());
    EXPECT_EQ(preset->GetFrozenPointCount(), 1);
    EXPECT_TRUE(preset->GetDrivingBones().empty());
  }
}

// Gives each editor values just inside and just outside what it accepts. Three outcomes occur:
// refused with nothing changed, stored within limits, or stored at unit length.
TEST_F(ClothesPresetTest, TheEditorsValidateWhatTheChunksTakeAsItComes) {
  const COM_INSTANCE mesh = Mesh(2, 2, false);
  COM_INSTANCE reference;
  CLOTHES_PRESET* preset = Preset(&reference);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Boxes, spheres, cylinders and planes: refused ones add nothing.
  EXPECT_FALSE(preset->AddBox(2, 1, 0, 1, 0, 1));
  EXPECT_FALSE(preset->AddBox(0, 1, 2, 1, 0, 1));
  EXPECT_FALSE(preset->AddBox(0, 1, 0, 1, 2, 1));
  // An infinite bound is refused although 0 is below it, so ordering alone is not enough.
  EXPECT_FALSE(preset->AddBox(0, kInf, 0, 1, 0, 1));
  // Equal bounds are accepted: a flat box is valid, and so is the sphere of radius 0 below.
  EXPECT_TRUE(preset->AddBox(1, 1, 0, 1, 0, 1));
  EXPECT_FALSE(preset->AddSphere(VECTOR(0, 0, 0), -0.5f));
  EXPECT_TRUE(preset->AddSphere(VECTOR(0, 0, 0), 0.0f));
  // The axis is not exactly zero but about 0.014 long, which is too short to give a direction. The
  // plane normal of about 0.005 below is refused for the same reason.
  EXPECT_FALSE(preset->AddCylinder(VECTOR(0.01f, -0.01f, 0.0f), VECTOR(0, 0, 0), 1, 1));
  EXPECT_FALSE(preset->AddCylinder(VECTOR(0, 1, 0), VECTOR(0, 0, 0), -1, 1));
  EXPECT_FALSE(preset->AddCylinder(VECTOR(0, 1, 0), VECTOR(0, 0, 0), 1, -1));
  EXPECT_TRUE(preset->AddCylinder(VECTOR(0, 0, 4), VECTOR(1, 2, 3), 1, 2));
  EXPECT_FALSE(preset->AddPlane(0.004f, 0.003f, -0.002f, 5));
  EXPECT_TRUE(preset->AddPlane(0, 3, 4, 10));
  EXPECT_EQ(preset->GetBoxes().size(), 1u);
  EXPECT_EQ(preset->GetSpheres().size(), 1u);
  ASSERT_EQ(preset->GetCylinders().size(), 1u);
  EXPECT_TRUE(ClothSameVector(preset->GetCylinders()[0].GetAxis(), VECTOR(0, 0, 1)));
  EXPECT_TRUE(ClothSameVector(preset->GetCylinders()[0].GetBasePoint(), VECTOR(1, 2, 3)));
  ASSERT_EQ(preset->GetPlanes().size(), 1u);
  // The normal (0, 3, 4) has length 5 and all four numbers are divided by it: 3 / 5 = 0.6, 4 / 5 =
  // 0.8 and 10 / 5 = 2. Dividing d too keeps it the same plane.
  EXPECT_FLOAT_EQ(preset->GetPlanes()[0].b, 0.6f);
  EXPECT_FLOAT_EQ(preset->GetPlanes()[0].c, 0.8f);
  EXPECT_FLOAT_EQ(preset->GetPlanes()[0].d, 2.0f);

  // Directional forces: unit direction (1, 0, 0 for a null one), 0 <=
  // minimum <= maximum.
  struct FORCE {
    VECTOR direction;
    float minimum, maximum;
    bool added;
    VECTOR unit;
    float storedMinimum, storedMaximum;
  } forces[] = {
      {VECTOR(0, 0, 0), 1, 2, true, VECTOR(1, 0, 0), 1, 2},
      {VECTOR(0, -3, 0), -2, 5, true, VECTOR(0, -1, 0), 0, 5},
      {VECTOR(0, 1, 0), -3, -2, true, VECTOR(0, 1, 0), 0, 0},
      {VECTOR(0, 1, 0), 3, 2, false, VECTOR(), 0, 0},
  };
  for (const FORCE& f : forces) {
    const size_t before = preset->GetDirectionalForces().size();
    EXPECT_EQ(preset->AddDirectionalForce(f.direction, f.minimum, f.maximum), f.added);
    ASSERT_EQ(preset->GetDirectionalForces().size(), before + (f.added ? 1 : 0));
    // For a refused force the last entry is still the one from the row before, so there is nothing
    // of this row to compare.
    if (!f.added) continue;
    const SINT::CpsWind& wind = preset->GetDirectionalForces().back();
    EXPECT_TRUE(ClothSameVector(wind.GetDirection(), f.unit));
    EXPECT_EQ(wind.GetMinimum(), f.storedMinimum);
    EXPECT_EQ(wind.GetMaximum(), f.storedMaximum);
  }

  // Scalars of the coefficients.
  const struct {
    float value, spring, compression, stretch;
  } limits[] = {{-1, 0, 0, 100}, {50, 50, 50, 100}, {150, 150, 100, 150}};
  for (const auto& l : limits) {
    preset->SetSpringStrength(l.value);
    preset->SetCompressionLimit(l.value);
    preset->SetStretchLimit(l.value);
    EXPECT_EQ(preset->GetSpringStrength(), l.spring);
    EXPECT_EQ(preset->GetCompressionLimit(), l.compression);
    EXPECT_EQ(preset->GetStretchLimit(), l.stretch);
  }
  // Gravity: a null vector is ignored, another one kept as it is.
  preset->SetGravity(VECTOR(0.01f, 0.0f, -0.01f));
  // Still the value of a new preset: a vector about 0.014 long counts as null.
  EXPECT_TRUE(ClothSameVector(preset->GetGravity(), VECTOR(1, 0, 0)));
  preset->SetGravity(VECTOR(0.0f, -9.0f, 0.0f));
  EXPECT_TRUE(ClothSameVector(preset->GetGravity(), VECTOR(0, -9, 0)));
  // Driving bones: a skeleton node and at least one bone.
  const COM_INSTANCE node = Hold(M3D::SKL_NODE::GetClassDescriptor());
  const int32_t bones[] = {3, 5};
  // Two refused calls, one with a mesh in place of a skeleton node and one with a count of 0. The
  // list must still be empty before the valid call, or that call would prove nothing.
  preset->SetDrivingBones(2, bones, mesh);
  preset->SetDrivingBones(0, bones, node);
  EXPECT_TRUE(preset->GetDrivingBones().empty());
  preset->SetDrivingBones(2, bones, node);
  EXPECT_EQ(preset->GetDrivingBones(), (std::vector<int32_t>{3, 5}));
  EXPECT_EQ(preset->GetSkeletonNode().GetHandle(), node.GetHandle());
  // The mesh: null, or a soft-body mesh.
  preset->SetMesh(mesh);
  // A refused object leaves the earlier mesh in place, while a null reference is accepted and
  // clears it.
  preset->SetMesh(node);
  EXPECT_EQ(preset->GetMesh().GetHandle(), mesh.GetHandle());
  preset->SetMesh(COM_INSTANCE());
  EXPECT_TRUE(preset->GetMesh().IsNull());
  // Frozen points grow one at a time.
  for (int i = 0; i < 3; ++i) preset->AddFrozenPoint(VECTOR(float(i), 0, 0));
  EXPECT_EQ(preset->GetFrozenPointCount(), 3);
  EXPECT_EQ(preset->GetFrozenPoints()[2].x, 2.0f);
}

// Fills one preset with a distinct value in each field, writes its image to a bank, loads the bank
// and compares field by field. Linked objects are compared by object id.
TEST_F(ClothesPresetTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, CLOTHES_PRESET::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), CLOTHES_PRESET::IMAGE_SIZE);
  constexpr int32_t kPresetId = 61, kMeshId = 62, kNodeId = 63, kEntityId = 64;
  // The image refers to its mesh, node and character by class and object id, so the database must
  // list them, and the preset itself, before the bank is written and loaded.
  m_database->AddObject(MESH::CLASS_ID, kMeshId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(M3D::SKL_NODE::CLASS_ID, kNodeId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(SINT::CHARACTER::CLASS_ID, kEntityId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(CLOTHES_PRESET::CLASS_ID, kPresetId, std::vector<uint8_t>(16, 0));
  DATABANK_WRITER writer;
  {
    // Lives only inside this block, so the source preset is gone before the bank is loaded and the
    // values checked later cannot come from it.
    CLOTHES_PRESET preset(CLOTHES_PRESET::GetClassDescriptor(), nullptr);
    ASSERT_TRUE(preset.AddBox(0, 1, 2, 3, 4, 5));
    ASSERT_TRUE(preset.AddSphere(VECTOR(1, 2, 3), 4));
    ASSERT_TRUE(preset.AddCylinder(VECTOR(0, 2, 0), VECTOR(1, 1, 1), 0.5f, 2));
    ASSERT_TRUE(preset.AddPlane(0, 0, 2, 4));
    preset.AddScalarForce(600.0f);
    // Scalar forces have no lower limit in the editor; the -1 must come back from the bank as it
    // is.
    preset.AddScalarForce(-1.0f);
    ASSERT_TRUE(preset.AddDirectionalForce(VECTOR(0, 0, 1), 10, 30));
    preset.AddEntity(COM_INSTANCE(SINT::CHARACTER::CLASS_ID, kEntityId), 2);
    preset.SetGravity(VECTOR(0, -3, 0));
    preset.SetSoftBodyMode(true);
    preset.AddFrozenPoint(VECTOR(1, 2, 3));
    preset.AddFrozenPoint(VECTOR(4, 5, 6));
    preset.SetDamping(1234.0f);
    preset.SetSpringStrength(2.0f);
    preset.SetCompressionLimit(80.0f);
    preset.SetStretchLimit(120.0f);
    const COM_INSTANCE node(M3D::SKL_NODE::CLASS_ID, kNodeId);
    const int32_t bones[] = {7, 1, 3};
    preset.SetDrivingBones(3, bones, node);
    // The mesh goes in through the chunk because the listed object has no soft body and SetMesh
    // would refuse it. The chunk also sets the mode and the gravity, so it repeats the values
    // given above.
    BYTES misc;
    CpsVec(misc.Int(MESH::CLASS_ID).Int(kMeshId).Byte(1), 0, -3, 0);
    std::vector<uint8_t> bytes = misc.Get();
    KCORE::MEM_STREAM stream(bytes.data(), int32_t(bytes.size()));
    preset.ReadMisc(stream, 3);
    ASSERT_FALSE(preset.GetMesh().IsNull());
    const int32_t object = writer.AddObject(CLOTHES_PRESET::CLASS_ID, kPresetId, &preset);
    ASSERT_GE(object, 0);
    float damping = 0.0f;
    // Looks at the raw image to tie DAMPING_OFFSET to the place where the damping is really
    // written. Copying the bytes avoids reading a float through a pointer that may not be aligned.
    std::memcpy(&damping, &writer.Image(object)[CLOTHES_PRESET::DAMPING_OFFSET], 4);
    EXPECT_EQ(damping, 1234.0f);
  }
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kPresetId, CLOTHES_PRESET::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* preset = dynamic_cast<CLOTHES_PRESET*>(handle->GetInstance());
  ASSERT_NE(preset, nullptr);
  EXPECT_EQ(CLOTHES_PRESET::GetRegistry().back(), preset) << "a preset from an image joins the registry";
  ASSERT_EQ(preset->GetBoxes().size(), 1u);
  // From the pairs 0 to 1, 2 to 3 and 4 to 5, the upper corner is (1, 3, 5).
  EXPECT_TRUE(ClothSameVector(preset->GetBoxes()[0].GetMaximum(), VECTOR(1, 3, 5)));
  ASSERT_EQ(preset->GetSpheres().size(), 1u);
  EXPECT_EQ(preset->GetSpheres()[0].GetRadius(), 4.0f);
  EXPECT_TRUE(ClothSameVector(preset->GetSpheres()[0].GetCenter(), VECTOR(1, 2, 3)));
  ASSERT_EQ(preset->GetCylinders().size(), 1u);
  EXPECT_TRUE(ClothSameVector(preset->GetCylinders()[0].GetAxis(), VECTOR(0, 1, 0)));
  EXPECT_EQ(preset->GetCylinders()[0].GetHeight(), 2.0f);
  ASSERT_EQ(preset->GetPlanes().size(), 1u);
  // The plane was given as (0, 0, 2, 4); AddPlane divided it by the normal's length of 2, so 2 is
  // what was stored and must come back.
  EXPECT_EQ(preset->GetPlanes()[0].d, 2.0f);
  EXPECT_EQ(preset->GetScalarForces(), (std::vector<float>{600.0f, -1.0f}));
  ASSERT_EQ(preset->GetDirectionalForces().size(), 1u);
  EXPECT_EQ(preset->GetDirectionalForces()[0].GetMaximum(), 30.0f);
  ASSERT_EQ(preset->GetEntities().size(), 1u);
  ASSERT_FALSE(preset->GetEntities()[0].entity.IsNull());
  EXPECT_EQ(preset->GetEntities()[0].entity.GetHandle()->GetObjectId(), kEntityId);
  EXPECT_EQ(preset->GetEntities()[0].colliderKind, 2);
  EXPECT_TRUE(ClothSameVector(preset->GetGravity(), VECTOR(0, -3, 0)));
  EXPECT_TRUE(preset->GetSoftBodyMode());
  // A loaded preset starts as not applied, so its first once call will add its winds.
  EXPECT_FALSE(preset->AreForcesApplied());
  ASSERT_EQ(preset->GetFrozenPointCount(), 2);
  ASSERT_EQ(preset->GetFrozenPoints().size(), 2u);
  EXPECT_TRUE(ClothSameVector(preset->GetFrozenPoints()[1], VECTOR(4, 5, 6)));
  EXPECT_EQ(preset->GetDamping(), 1234.0f);
  EXPECT_EQ(preset->GetSpringStrength(), 2.0f);
  EXPECT_EQ(preset->GetCompressionLimit(), 80.0f);
  EXPECT_EQ(preset->GetStretchLimit(), 120.0f);
  ASSERT_FALSE(preset->GetMesh().IsNull());
  EXPECT_EQ(preset->GetMesh().GetHandle()->GetObjectId(), kMeshId);
  ASSERT_FALSE(preset->GetSkeletonNode().IsNull());
  EXPECT_EQ(preset->GetSkeletonNode().GetHandle()->GetObjectId(), kNodeId);
  EXPECT_EQ(preset->GetDrivingBones(), (std::vector<int32_t>{7, 1, 3}));
  EXPECT_EQ(preset->GetDrivingBoneCount(), 3);
  EXPECT_EQ(m_failures.Failures(), 0);
  UnloadEverything();
}

// ---------------------------------------------------------------- characters

class ClothesCharacterTest : public ClothesPresetTest {
 protected:
  // The base fixture comes first, as the figure is built on the class descriptors it sets up. If
  // the assertion fails, the test body is skipped but TearDown still runs.
  void SetUp() override {
    ClothesPresetTest::SetUp();
    SINT::InstallScriptEntityHooks();
    std::string why;
    ASSERT_TRUE(BuildLiveSampleCharacter(m_figure, 4, &why)) << why;
  }
  // Undoes the setup from the outside in: the link, then the characters, then the figure they were
  // made from, then the hooks. The base fixture goes last because it destroys the physics manager.
  void TearDown() override {
    SINT::CHARACTER_MOTION_LINK::Install(nullptr);
    m_characters.clear();
    ReleaseLiveSampleCharacter(m_figure);
    SINT::UninstallScriptEntityHooks();
    if (M3D::COLLISION_MANAGER::GetInstancePointer() != nullptr) M3D::COLLISION_MANAGER::DestroyInstance();
    ClothesPresetTest::TearDown();
  }
  // A character of the sample figure, with its skeleton built when placed.
  SINT::CHARACTER* Character(COM_INSTANCE* reference, bool placed = true) {
    *reference = SINT::CHARACTER::Create(m_figure.catalog);
    // The extra reference keeps the character alive, so the returned pointer stays valid until
    // TearDown.
    m_characters.push_back(*reference);
    SINT::CHARACTER* character = SINT::CHARACTER::From(*reference);
    if (placed) character->ActivateNode();
    // Checked in both directions: an unplaced character must have no skeleton yet, since one test
    // depends on the skeleton appearing at the moment of placing.
    EXPECT_EQ(character->GetSkeleton() != nullptr, placed);
    return character;
  }

  // The characters are created from this figure's catalog, so it has to be released after them.
  LIVE_SAMPLE_CHARACTER m_figure;
  std::vector<COM_INSTANCE> m_characters;
};

// Sets up three cloths whose presets list overlapping characters, places one character and counts
// the colliders each solver gains. Only the second cloth may gain one.
TEST_F(ClothesCharacterTest, APlacedCharacterListedByTwoPresetsJoinsTheEarlierOnesClothOnly) {
  COM_INSTANCE reference;
  SINT::CHARACTER* character = Character(&reference, false);
  COM_INSTANCE stranger;
  Character(&stranger);
  const COM_INSTANCE meshes[] = {Mesh(2, 2), Mesh(2, 2), Mesh(2, 2)};
  // The first preset lists another character only; the second and the
  // third list this one.
  PresetOn(meshes[0])->AddEntity(stranger, CLOTHES_PRESET::COLLIDER_BONE);
  // Presets are searched in the order they were made, so these lines must stay in this order:
  // making the third preset first would send the character to its cloth.
  CLOTHES_PRESET* earlier = PresetOn(meshes[1]);
  earlier->AddEntity(stranger, CLOTHES_PRESET::COLLIDER_BONE);
  earlier->AddEntity(reference, CLOTHES_PRESET::COLLIDER_BONE);
  PresetOn(meshes[2])->AddEntity(reference, CLOTHES_PRESET::COLLIDER_BONE);
  int32_t before[3];
  for (int i = 0; i < 3; ++i) before[i] = Solver(meshes[i]).GetColliderCount();

  // Another class, or a character nobody lists, changes nothing.
  CLOTHES_PRESET::AttachCharacter(meshes[0]);
  COM_INSTANCE unlisted;
  Character(&unlisted);
  CLOTHES_PRESET::AttachCharacter(unlisted);
  // Nothing may have changed so far: neither a mesh passed as if it were a character nor a placed
  // character that no preset lists adds a collider.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Solver(meshes[i]).GetColliderCount(), before[i]);

  // Placed, through the characters' link as the program installs it.
  SINT::InstallClothesHooks();
  // The hooks are installed only just before this call. The other two characters were placed
  // without them, so the one collider counted below comes from this placing.
  character->ActivateNode();
  ASSERT_NE(character->GetSkeleton(), nullptr);
  EXPECT_EQ(Solver(meshes[0]).GetColliderCount(), before[0]);
  ASSERT_EQ(Solver(meshes[1]).GetColliderCount(), before[1] + 1);
  EXPECT_EQ(Solver(meshes[2]).GetColliderCount(), before[2]);
  // The new collider is appended, so its index is the count taken before.
  const KSERV::COLLISION_VOLUME_INFOS* added = Solver(meshes[1]).GetCollider(before[1]);
  M3D::NODE* node = character->GetNode();
  // The soft body keeps copies of the skeleton's cylinder and the node's
  // matrix, never their addresses.
  const KCORE::BOUNDING_VOLUME* cylinder = character->GetSkeleton()->GetBoundingCylinder(node);
  ASSERT_NE(added->source, nullptr);
  EXPECT_NE(added->source, cylinder);
  EXPECT_EQ(added->source->GetKind(), cylinder->GetKind()) << "the skeleton's cylinder";
  ASSERT_NE(added->transform, nullptr);
  EXPECT_NE(added->transform, &node->GetGlobalMatrix());
  // Compared exactly and without a tolerance, since the matrix is a plain copy and no arithmetic
  // is involved.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(added->transform->m[r][c], node->GetGlobalMatrix().m[r][c]);
  EXPECT_EQ(m_failures.Failures(), 0);
}

// Mixes usable and unusable entries in one preset. The apply must skip the bad ones with a report,
// still use the good ones, and leave the preset's own lists alone.
TEST_F(ClothesCharacterTest, ApplyLeavesOutEntitiesThatAreNoScriptEntitiesAndBonesOutsideTheSkeleton) {
  COM_INSTANCE reference;
  SINT::CHARACTER* character = Character(&reference);
  const COM_INSTANCE mesh = Mesh(2, 2);
  COM_INSTANCE preset;
  CLOTHES_PRESET* clothes = PresetOn(mesh, &preset);
  // A mesh is a valid object but no script entity, and the next entry is a null reference; both
  // stand before the real character, so skipping them must not end the loop.
  clothes->AddEntity(mesh, CLOTHES_PRESET::COLLIDER_FIRST_CYLINDER);
  clothes->AddEntity(COM_INSTANCE(), CLOTHES_PRESET::COLLIDER_FIRST_CYLINDER);
  clothes->AddEntity(reference, CLOTHES_PRESET::COLLIDER_BONE);
  // Slots the skeleton fills are kept, the others left out.
  const M3D::SKELETON& skeleton = *character->GetSkeleton();
  // A mix of low slots, higher ones and two extremes, 40 and -1. Which of them hold a bone is
  // asked of the skeleton below, so the expected list follows the sample figure.
  const int32_t slots[] = {0, 1, 2, 3, 22, 23, 40, -1};
  std::vector<int32_t> kept;
  for (int32_t slot : slots)
    if (skeleton.GetSpecialBone(slot) != nullptr) kept.push_back(slot);
  // At least one slot must be empty, otherwise the report about bones outside the skeleton would
  // have no cause.
  ASSERT_LT(kept.size(), std::size(slots));
  // The editor takes the whole list, unknown slots included; the sorting out is left to the apply.
  clothes->SetDrivingBones(int32_t(std::size(slots)), slots, character->GetNodeHandle());
  const int32_t before = Solver(mesh).GetColliderCount();
  m_failures.Clear();
  Call(preset, CLOTHES_PRESET::METHOD_APPLY);
  EXPECT_GE(Solver(mesh).GetColliderCount(), before + 1) << "the character's cylinder";
  // The anchors are the kept slots in the order they were given, with no gaps where others were
  // left out.
  EXPECT_EQ(Body(mesh).GetAnchors(), kept);
  EXPECT_TRUE(m_failures.Contains("is no script entity"));
  EXPECT_TRUE(m_failures.Contains("driving bones are not bones of the skeleton"));
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_EQ(clothes->GetEntities().size(), 3u) << "the records stay";
}

}  // namespace
}  // namespace VYN::TEST
