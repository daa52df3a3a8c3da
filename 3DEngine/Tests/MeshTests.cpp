// Meshes: the three chunks by version (derived flags, collision volumes,
// bounds margins, refused and cut chunks, references of another class),
// script methods by number, the baked lighting's targets, light gathering,
// the hand-over to materials and shadow records, draws on the recording
// device, visibility, shadow volumes, ray queries, skinned parts, and the
// stored image through a databank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/LodHier.h"
#include "3DEngine/Sources/Behavior/Skinning/Skin.h"
#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/Display/DisplayViewHooks.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/DatasPseudoDynamicLit/DatasPseudoDynamicLit.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/SoftBody.h"
#include "3DEngine/Sources/SceneGraph/Material/DynamicLitMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "3DEngine/Tests/AnimationTestSupport.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Math/MaterialColors.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/VerticesPseudoDynamicLitAbc.h"
#include "KernelCore/Sources/Display/RenderStateCache.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Math/StaticCluster.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "KernelServ/Sources/Physic/Lattice.h"
#include "TestKit/Sources/MeshChunkWriter.h"
#include "TestKit/Sources/ScriptMemoryBlock.h"
#include "TestKit/Sources/GeometryStreamWriter.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::TEST {
namespace {

using M3D::MATERIAL;
using M3D::MATERIAL_ABC;
using M3D::MESH;
using VIEW = ::VYN::DISPLAY_PARAMETERS;

// Captures log text for as long as the object lives: the constructor registers it as an output and
// the destructor takes it off again, so the log never calls a dead object. Declare it before the
// calls whose messages a test checks, since lines logged earlier are not seen.
class MESH_LOG : public KRN::I_OUTPUT {
 public:
  MESH_LOG() { RegisterOutput(this); }
  ~MESH_LOG() { UnregisterOutput(this); }
  void Output(const char* text, int32_t) override { lines.emplace_back(text); }
  // The text is searched for within one stored line at a time. Each Output call makes its own
  // entry, so a message split over two calls is not found as a whole.
  bool Has(const std::string& part) const {
    for (const std::string& line : lines)
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> lines;
};

// What the display hooks saw.
struct HOOK_RECORD {
  std::vector<MATERIAL_ABC*> zoneMaterials;
  std::vector<KCORE::GEOMETRY_REF*> references;
  std::vector<M3D::MESH_SHADOW_VOLUME> volumes;
  std::vector<int32_t> drawFlags;
  // Unlike the lists above, these two flags and the camera position are set by the tests: the
  // hooks hand them to the mesh as answers.
  bool litRecords = false;
  bool passRecords = false;
  VECTOR camera{0.0f, 0.0f, 0.0f};
};
// The hook lambdas capture nothing and reach the running test's record through this pointer. It
// has to be set before the hooks are installed and stay valid until they are removed.
HOOK_RECORD* s_record = nullptr;

// Fixture for mesh tests: registers the classes the tests create, and replaces the display hooks
// with ones that write down what the mesh submits. GoogleTest builds a new fixture object for each
// test, so the record starts empty.
class MeshTest : public DATABANK_FIXTURE<SceneTest> {
 protected:
  void SetUp() override {
    DATABANK_FIXTURE<SceneTest>::SetUp();
    // Each class is initialised and entered in the class id table before any test creates an
    // instance. TearDown undoes this over the same list.
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : Descriptors()) {
      d->Init();
      KCOM::SetClassIdTableEntry(d);
    }
    s_record = &m_record;
    M3D::MESH_DISPLAY_HOOKS hooks;
    hooks.addMaterialToZone = [](MATERIAL_ABC& m) { s_record->zoneMaterials.push_back(&m); };
    hooks.hasLitOrCasterRecords = [](NODE&) { return s_record->litRecords; };
    hooks.hasPassRecords = [](NODE&) { return s_record->passRecords; };
    hooks.linkReference = [](NODE&, KCORE::GEOMETRY_REF* r, bool, bool, bool) { s_record->references.push_back(r); };
    hooks.castShadowVolume = [](const M3D::MESH_SHADOW_VOLUME& v) { s_record->volumes.push_back(v); };
    hooks.getCameraPosition = [](VECTOR& p) {
      p = s_record->camera;
      return true;
    };
    M3D::InstallMeshDisplayHooks(hooks);
  }
  void TearDown() override {
    // The order matters. The hooks go first because they dereference s_record, then the held
    // references and the class handles are dropped with instance release disabled, then the screen
    // closes. The record pointer is cleared only when no installed hook can use it, and the base
    // fixture comes last.
    M3D::InstallMeshDisplayHooks(M3D::MESH_DISPLAY_HOOKS{});
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : Descriptors()) {
      DropClassHandles(d);
      KCOM::ClearClassIdTableEntry(d);
    }
    SetComInstanceReleaseDisabled(false);
    m_screen.reset();
    s_record = nullptr;
    DATABANK_FIXTURE<SceneTest>::TearDown();
  }
  // One list serves both SetUp and TearDown, so a class added here is registered and taken out
  // again without further changes. A test that creates objects of another class needs its
  // descriptor here.
  static std::vector<KCOM::COMMUNICATOR_DESCRIPTOR*> Descriptors() {
    return {MESH::GetClassDescriptor(),
            static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(MATERIAL_ABC::GetDescriptor()),
            MATERIAL::GetClassDescriptor(),
            KSERV::TEXTURE_NEW::GetDescriptor(),
            M3D::SPOT_LIGHT::GetClassDescriptor(),
            M3D::POINT_LIGHT::GetClassDescriptor(),
            M3D::DIRECTIONAL_LIGHT::GetClassDescriptor(),
            M3D::DYNAMIC_LIT_MATERIAL::GetClassDescriptor()};
  }
  // The returned pointer carries no reference of its own. Pass `out` when the mesh must be given
  // to a node or looked up through its reference.
  MESH* NewMesh(COM_INSTANCE* out = nullptr) {
    COM_INSTANCE reference = New(MESH::GetClassDescriptor());
    if (out != nullptr) *out = reference;
    return dynamic_cast<MESH*>(reference.GetCommunicator(0));
  }
  // `flags` is a mask of the MATERIAL_ABC markers to switch on; 0 gives a plain material. Several
  // markers may be combined, as the blended and depth-sorted material of the skin tests does.
  MATERIAL* NewMaterial(uint16_t flags, COM_INSTANCE* out = nullptr) {
    COM_INSTANCE reference = New(MATERIAL::GetClassDescriptor());
    if (out != nullptr) *out = reference;
    auto* material = dynamic_cast<MATERIAL*>(reference.GetCommunicator(0));
    material->SetMaterialFlag(flags, true);
    return material;
  }
  // A node carrying the mesh, under a zone node.
  NODE* MeshNode(const COM_INSTANCE& mesh, NODE** zoneOut = nullptr) {
    // The zone is the parent so that lights and ambient colours can be given to the mesh through
    // it. Tests that need either ask for the zone with `zoneOut`.
    NODE* zone = NewNode(ZONE::CLASS_ID);
    NODE* node = NewNode();
    node->SetEntityReference(mesh);
    EXPECT_TRUE(zone->AttachChild(Ref(node), false));
    if (zoneOut != nullptr) *zoneOut = zone;
    return node;
  }
  // Puts a light under the zone and enters it in one of the zone's two light lists. Attaching
  // alone already puts a light in the dynamic list, so one made with `staticList` true ends up in
  // both lists, while one made with false is still gathered once.
  template <typename LIGHT>
  NODE* LightNode(NODE* zone, bool staticList, LIGHT** out = nullptr) {
    COM_INSTANCE light = New(LIGHT::GetClassDescriptor());
    NODE* node = NewNode();
    node->SetEntityReference(light);
    EXPECT_TRUE(zone->AttachChild(Ref(node), false));
    auto* z = dynamic_cast<ZONE*>(zone->GetEntity());
    if (staticList)
      z->AddSecondLightNode(node);
    else
      z->AddLightNode(node);
    if (out != nullptr) *out = dynamic_cast<LIGHT*>(light.GetCommunicator(0));
    return node;
  }
  // Opens the recording device, which keeps device calls as text lines. It returns false where
  // none can be opened, and the tests then skip. TearDown closes it.
  bool OpenScreen() {
    m_screen = std::make_unique<RENDER_TEST_CONTEXT>();
    return m_screen->IsOpen();
  }
  HOOK_RECORD m_record;
  std::unique_ptr<RENDER_TEST_CONTEXT> m_screen;
};

// ---- chunk builders ----

using INFO = MESH_INFO_CHUNK;

std::vector<uint8_t> InfoChunk(int32_t version, const INFO& info) { return MeshInfoChunk(version, info); }

// Serialises one four-vertex quad from (-1, -1) to (1, 1) in the given geometry version. The bytes
// are copied into a vector so that they outlive the local stream.
std::vector<uint8_t> GeometryBytes(int32_t version) {
  KCORE::MEM_STREAM out(4096);
  out.SetWriteMode(true);
  WriteGeometryStream(out, MakeQuadGeometry(4, -1, -1, 1, 1, 0xFF808080u), version);
  return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize());
}

// One geometry's entry in a data chunk. Class and id of -1 stand for no material, so a default
// record `{}` loads with a null reference.
struct DATA_RECORD {
  int32_t materialClass = -1;
  int32_t materialId = -1;
  int32_t value = 0;
  float margin = 0.0f;
};

// Writes the records in the layout of the chunk version: chunk 7 carries version 8 geometries and
// the others version 9, the value is added from 11 on and the margin from 12 on. A version 10
// record therefore ends after the two ids, while a version 12 record has two more fields.
std::vector<uint8_t> DataChunk(int32_t version, const std::vector<DATA_RECORD>& records) {
  BYTES b;
  for (const DATA_RECORD& r : records) {
    b.Raw(GeometryBytes(version == 7 ? 8 : 9));
    b.Int(r.materialClass).Int(r.materialId);
    if (version >= 11) b.Int(r.value);
    if (version >= 12) b.Float(r.margin);
  }
  return b;
}

// The version goes to both the writer and the reader, so they cannot disagree. Tests that want
// damaged bytes build them with InfoChunk or DataChunk and call ReadFromBytes themselves.
bool Info(MESH& mesh, int32_t version, const INFO& info) {
  return ReadFromBytes(InfoChunk(version, info), [&](KCORE::IO_STREAM& s) { return mesh.ReadInfo(s, version); });
}

bool Data(MESH& mesh, int32_t version, const std::vector<DATA_RECORD>& records) {
  return ReadFromBytes(DataChunk(version, records), [&](KCORE::IO_STREAM& s) { return mesh.ReadData(s, version); });
}

// ---- chunks ----

TEST_F(MeshTest, InfoDerivesTheShadowFlagAndReadsByVersion) {
  struct CASE {
    int32_t version;
    uint32_t stored;
    uint32_t loaded;
  };
  // 0x1000 appears only where both 0x80 and 0x800 are stored: the first row has both and gains it,
  // the next two have one each and load unchanged. The last row stores 0x2D and loads 0x21,
  // because 0x4 and 0x8 are dropped on reading and come from the materials later.
  for (const CASE& c : {CASE{4, 0x80 | 0x800, 0x80 | 0x800 | 0x1000}, CASE{5, 0x800, 0x800}, CASE{6, 0x80, 0x80},
                        CASE{6, 0x8 | 0x4 | 0x21, 0x21}}) {
    SCOPED_TRACE(c.version);
    MESH* mesh = NewMesh();
    INFO info;
    info.flags = c.stored;
    info.count = 3;
    info.cylinders = 2;
    ASSERT_TRUE(Info(*mesh, c.version, info));
    EXPECT_EQ(mesh->GetFlags(), c.loaded);
    EXPECT_EQ(mesh->GetGeometryCount(), 3);
    ASSERT_EQ(mesh->GetCylinders().size(), 2u);
    // The writer gives cylinder 0 radius 1 and cylinder 1 radius 2, so the second radius shows
    // that the list was read in order and to its end.
    EXPECT_FLOAT_EQ(mesh->GetCylinders()[1].GetRadius(), 2.0f);
    ASSERT_NE(mesh->GetLocalSphere(), nullptr);
    EXPECT_FLOAT_EQ(mesh->GetLocalSphere()->GetRadius(), 2.0f);
    // The info chunk only makes room for three geometries. Materials come with the data chunk or
    // SetMaterial, so a valid slot still answers null here.
    EXPECT_EQ(mesh->GetMaterial(0), nullptr);
  }
}

// A mesh read from its chunks keeps its local box oriented; the bounds of a
// zone's subtree take it placed by the mesh's node (a mesh without flag 0x1
// adds nothing).
TEST_F(MeshTest, ZoneBoundsTakeTheLocalBoxOfAMeshReadFromItsChunkPlacedByItsNode) {
  // The local box runs from -1 to 1 on each axis. Placed at (10, 20, 30) it must give (9, 19, 29)
  // to (11, 21, 31). The last row has the same position without flag 0x1 and must leave the zone's
  // box empty.
  const struct {
    uint32_t flags;
    VECTOR position;
    bool empty;
    VECTOR minimum, maximum;
  } rows[] = {
      {0x1, VECTOR(0, 0, 0), false, VECTOR(-1, -1, -1), VECTOR(1, 1, 1)},
      {0x1, VECTOR(10, 20, 30), false, VECTOR(9, 19, 29), VECTOR(11, 21, 31)},
      {0x0, VECTOR(10, 20, 30), true, VECTOR(), VECTOR()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.flags << " at " << row.position.x);
    COM_INSTANCE reference;
    MESH* mesh = NewMesh(&reference);
    INFO info;
    info.flags = row.flags;
    ASSERT_TRUE(Info(*mesh, 6, info));
    ASSERT_NE(mesh->GetBoxVolume(), nullptr);
    EXPECT_EQ(mesh->GetBoxVolume()->GetKind(), KCORE::BOUNDING_VOLUME::KIND_OBB);
    NODE* zone = nullptr;
    NODE* node = MeshNode(reference, &zone);
    node->SetLocalPosition(row.position);
    KCORE::AABB box;
    zone->AccumulateEntityBounds(box);
    ASSERT_EQ(box.IsEmpty(), row.empty);
    // An empty box has no corners worth comparing, and the row for it carries only default
    // vectors.
    if (row.empty) continue;
    const VECTOR got[2] = {box.GetMinimum(), box.GetMaximum()};
    const VECTOR wanted[2] = {row.minimum, row.maximum};
    for (int i = 0; i < 2; ++i) {
      EXPECT_NEAR(got[i].x, wanted[i].x, 1e-5f) << (i == 0 ? "minimum" : "maximum");
      EXPECT_NEAR(got[i].y, wanted[i].y, 1e-5f) << (i == 0 ? "minimum" : "maximum");
      EXPECT_NEAR(got[i].z, wanted[i].z, 1e-5f) << (i == 0 ? "minimum" : "maximum");
    }
  }
}

TEST_F(MeshTest, CollisionVolumesByKind) {
  // Kind 0 loads as an oriented box, kind 1 as a cylinder and kind 2 as no volume at all. The read
  // succeeds for all three.
  for (int32_t kind : {0, 1, 2}) {
    SCOPED_TRACE(kind);
    MESH* mesh = NewMesh();
    INFO info;
    info.collisionKind = kind;
    info.cylinders = 1;
    ASSERT_TRUE(Info(*mesh, 5, info));
    KCORE::BOUNDING_VOLUME* volume = mesh->GetBoundingVolume();
    if (kind == 2) {
      EXPECT_EQ(volume, nullptr);
    } else {
      ASSERT_NE(volume, nullptr);
      EXPECT_EQ(volume->GetKind(), kind == 0 ? KCORE::BOUNDING_VOLUME::KIND_OBB : KCORE::BOUNDING_VOLUME::KIND_CYLINDER);
    }
    // The cylinder list after the collision volume is read in step.
    ASSERT_EQ(mesh->GetCylinders().size(), 1u);
    EXPECT_FLOAT_EQ(mesh->GetCylinders()[0].GetRadius(), 1.0f);
  }
}

TEST_F(MeshTest, DataReadsGeometriesMaterialsValuesAndMargins) {
  // Objects 12 and 13 are put in the databank before any chunk names them as materials.
  for (int32_t id : {12, 13}) m_database->AddObject(MATERIAL::CLASS_ID, id, OBJECT_DATA().Get());
  struct CASE {
    int32_t version;
    float margin;
  };
  // The same two records are written for each version, so a difference in the result comes from
  // the version alone. Up to 11 the chunk has no margin and the mesh answers 45; version 12 stores
  // 7.5 and gets it back.
  for (const CASE& c : {CASE{7, 45.0f}, CASE{9, 45.0f}, CASE{10, 45.0f}, CASE{11, 45.0f}, CASE{12, 7.5f}}) {
    SCOPED_TRACE(c.version);
    MESH* mesh = NewMesh();
    INFO info;
    info.count = 2;
    ASSERT_TRUE(Info(*mesh, 4, info));
    ASSERT_TRUE(Data(*mesh, c.version, {{MATERIAL::CLASS_ID, 12, 3, 7.5f}, {MATERIAL::CLASS_ID, 13, 5, 7.5f}}));
    EXPECT_EQ(mesh->GetGeometry(0)->GetVersion(), c.version == 7 ? 8 : 9);
    // Four vertices in the second geometry show that the first record was consumed to its exact
    // end. A field read too many or too few would shift this record.
    EXPECT_EQ(mesh->GetGeometry(1)->GetVertexCount(), 4);
    ASSERT_FALSE(mesh->GetMaterialReference(1)->IsNull());
    EXPECT_EQ(mesh->GetMaterialReference(0)->GetHandle()->GetObjectId(), 12);
    EXPECT_EQ(mesh->GetMaterialReference(1)->GetHandle()->GetObjectId(), 13);
    // Versions before 11 store no value, so the written 5 never reaches the mesh and 0 is left.
    EXPECT_EQ(mesh->GetGeometryValue(1), c.version >= 11 ? 5 : 0);
    EXPECT_FLOAT_EQ(mesh->GetBoundsMargin(0), c.margin);
  }
}

TEST_F(MeshTest, DerivedFlagsFromTheMaterialMarkers) {
  COM_INSTANCE dynamicLit, staticLit, both;
  NewMaterial(MATERIAL_ABC::FLAG_DYNAMIC_LIT, &dynamicLit);
  NewMaterial(MATERIAL_ABC::FLAG_STATIC_LIT, &staticLit);
  NewMaterial(MATERIAL_ABC::FLAG_DYNAMIC_LIT | MATERIAL_ABC::FLAG_STATIC_LIT, &both);
  struct CASE {
    std::vector<COM_INSTANCE> materials;
    uint32_t flags;
  };
  // A static-lit material gives 0x4 and a dynamic-lit one 0x8, and the mesh collects them over its
  // geometries: one of each makes 0xC. A material with both markers counts as dynamic only, hence
  // 0x8 in the second row, and an empty slot adds nothing.
  for (const CASE& c : {CASE{{staticLit, dynamicLit}, 0xC}, CASE{{both, COM_INSTANCE()}, 0x8}, CASE{{staticLit, staticLit}, 0x4},
                        CASE{{COM_INSTANCE(), COM_INSTANCE()}, 0x0}}) {
    MESH* mesh = NewMesh();
    INFO info;
    info.count = 2;
    // Both derived bits are stored on purpose: the check after the read shows that the chunk's own
    // values do not survive.
    info.flags = 0xC;
    ASSERT_TRUE(Info(*mesh, 4, info));
    EXPECT_EQ(mesh->GetFlags() & 0xC, 0u);
    for (int32_t i = 0; i < 2; ++i) mesh->SetMaterial(i, c.materials[size_t(i)]);
    // The flags describe the materials as they are at this call, so it comes after the last
    // SetMaterial.
    mesh->ComputeDerivedFlags();
    EXPECT_EQ(mesh->GetFlags() & 0xC, c.flags);
  }
}

TEST_F(MeshTest, RefusedAndCutChunks) {
  MESH_LOG log;
  // One mesh goes through all the steps below, so each step starts from the state the step before
  // left behind.
  MESH* mesh = NewMesh();
  // Before "MESHINFO" nothing is read.
  EXPECT_FALSE(Data(*mesh, 9, {{}}));
  EXPECT_TRUE(log.Has("MESHDATA before MESHINFO"));
  EXPECT_FALSE(ReadFromBytes({1}, [&](KCORE::IO_STREAM& s) { return mesh->ReadSoft(s, 1); }));
  EXPECT_TRUE(log.Has("MESHSOFT before MESHINFO"));
  EXPECT_EQ(mesh->GetGeometryCount(), 0);

  // A count the limit refuses, a cut cylinder list, a cut geometry.
  INFO huge;
  // The refusal must come before any array is sized from the count, and it leaves the mesh with no
  // geometries.
  huge.count = 0x7FFFFFFF;
  EXPECT_FALSE(Info(*mesh, 4, huge));
  EXPECT_EQ(mesh->GetGeometryCount(), 0);
  INFO cylinders;
  cylinders.cylinders = 1000;
  std::vector<uint8_t> bytes = InfoChunk(4, INFO{});
  // In a chunk without cylinders the last four bytes are the cylinder count. They are cut off and
  // replaced by 1000 with nothing after it, so the count promises far more than the stream holds.
  bytes.resize(bytes.size() - 4);
  BYTES lying;
  lying.Raw(bytes).Int(1000);
  EXPECT_FALSE(ReadFromBytes(lying, [&](KCORE::IO_STREAM& s) { return mesh->ReadInfo(s, 4); }));
  EXPECT_TRUE(mesh->GetCylinders().empty());
  // The geometry count stands earlier in the chunk than the cylinder list, so it has taken effect
  // although the read as a whole failed.
  EXPECT_EQ(mesh->GetGeometryCount(), 1);

  std::vector<uint8_t> data = DataChunk(12, {{}, {}});
  INFO two;
  two.count = 2;
  ASSERT_TRUE(Info(*mesh, 4, two));
  // Six bytes off the end remove the second record's margin and half of its value. The first
  // record is whole, and its geometry stays usable after the failed read.
  data.resize(data.size() - 6);
  EXPECT_FALSE(ReadFromBytes(data, [&](KCORE::IO_STREAM& s) { return mesh->ReadData(s, 12); }));
  EXPECT_EQ(mesh->GetGeometry(0)->GetVertexCount(), 4);

  // A second "MESHINFO" replaces the first's geometries; a count of 0
  // leaves empty arrays and "MESHDATA" then reads nothing.
  INFO none;
  none.count = 0;
  none.flags = 0xC;
  ASSERT_TRUE(Info(*mesh, 4, none));
  EXPECT_EQ(mesh->GetGeometryCount(), 0);
  // With a count of 0 there is nothing to read, so even an empty stream succeeds.
  EXPECT_TRUE(ReadFromBytes({}, [&](KCORE::IO_STREAM& s) { return mesh->ReadData(s, 9); }));
  EXPECT_EQ(mesh->GetFlags() & 0xC, 0u);
}

TEST_F(MeshTest, ReferencesOfAnotherClassAreNull) {
  MESH_LOG log;
  COM_INSTANCE light(Handle(M3D::POINT_LIGHT::CLASS_ID, 5));
  MESH* mesh = NewMesh();
  ASSERT_TRUE(Info(*mesh, 4, INFO{}));
  // The record names a point light where a material belongs. That does not fail the chunk: the
  // reference is dropped with a message and reading goes on.
  ASSERT_TRUE(Data(*mesh, 9, {{M3D::POINT_LIGHT::CLASS_ID, 5}}));
  EXPECT_TRUE(mesh->GetMaterialReference(0)->IsNull());
  EXPECT_TRUE(log.Has("is expected"));
}

// Returns a new lattice without taking any bytes from the stream. That is why the soft-body chunks
// built below hold nothing between the particle exchanger and the collider volumes.
class LATTICE_READER final : public M3D::MESH_LATTICE_READER {
 public:
  KSERV::LATTICE* Read(KCORE::IO_STREAM&, KCORE::PARTICLE_EXCHANGER&) override { return new KSERV::LATTICE; }
};

TEST_F(MeshTest, SoftBodyChunkByVersion) {
  MESH_LOG log;
  // An empty particle exchanger, then (version 2) three volumes, one of an
  // unknown kind, and a plane.
  BYTES body;
  // The leading 1 switches the soft body on; the chunk made of a single 0 further down is the
  // disabled form.
  body.Byte(1).Int(1).Int(0).Int(0);
  BYTES tail;
  // Three volumes are announced: kind 5 with four floats loads as a sphere, kind 9 is unknown and
  // has no data after its number, and kind 2 with six floats loads as a box. The reader must pass
  // over the unknown one and stay in step for the box.
  tail.Int(3).Int(5).Float(0).Float(0).Float(0).Float(1).Int(9).Int(2);
  for (int i = 0; i < 6; ++i) tail.Float(float(i));
  tail.Int(1).Float(0).Float(1).Float(0).Float(-2);
  const std::vector<uint8_t> v2 = [&] {
    std::vector<uint8_t> b = body;
    const std::vector<uint8_t>& t = tail;
    b.insert(b.end(), t.begin(), t.end());
    return b;
  }();
  MESH* mesh = NewMesh();
  ASSERT_TRUE(Info(*mesh, 4, INFO{}));
  // Disabled: no soft body.
  EXPECT_TRUE(ReadFromBytes({0}, [&](KCORE::IO_STREAM& s) { return mesh->ReadSoft(s, 2); }));
  EXPECT_FALSE(mesh->IsSoftBody());
  // Without the physics code's lattice reader: logged, no soft body.
  M3D::MESH_LATTICE_READER* installed = M3D::MESH_LATTICE_READER::Get();
  M3D::MESH_LATTICE_READER::Install(nullptr);
  EXPECT_FALSE(ReadFromBytes(v2, [&](KCORE::IO_STREAM& s) { return mesh->ReadSoft(s, 2); }));
  EXPECT_FALSE(mesh->IsSoftBody());
  EXPECT_TRUE(log.Has("no physics"));
  LATTICE_READER reader;
  M3D::MESH_LATTICE_READER::Install(&reader);
  // A version 1 chunk ends after the particle exchanger, so the collider list is empty.
  EXPECT_TRUE(ReadFromBytes(body, [&](KCORE::IO_STREAM& s) { return mesh->ReadSoft(s, 1); }));
  EXPECT_TRUE(mesh->IsSoftBody());
  EXPECT_TRUE(mesh->IsPhysical());
  EXPECT_TRUE(mesh->GetSoftBody()->GetColliderVolumes().empty());
  EXPECT_TRUE(ReadFromBytes(v2, [&](KCORE::IO_STREAM& s) { return mesh->ReadSoft(s, 2); }));
  // Three volumes were written and two are kept, in their stored order, since the unknown kind
  // takes no place in the list.
  ASSERT_EQ(mesh->GetSoftBody()->GetColliderVolumes().size(), 2u);
  EXPECT_EQ(mesh->GetSoftBody()->GetColliderVolumes()[0]->GetKind(), KCORE::BOUNDING_VOLUME::KIND_SPHERE);
  EXPECT_EQ(mesh->GetSoftBody()->GetColliderVolumes()[1]->GetKind(), KCORE::BOUNDING_VOLUME::KIND_AABB);
  EXPECT_FALSE(mesh->GetSoftBody()->GetDrivingNode().IsNull());
  // A cut plane list keeps the volumes read whole.
  std::vector<uint8_t> cut = v2;
  // Eight bytes are the last two of the plane's four floats, so the cut falls behind the volumes.
  cut.resize(cut.size() - 8);
  EXPECT_FALSE(ReadFromBytes(cut, [&](KCORE::IO_STREAM& s) { return mesh->ReadSoft(s, 2); }));
  EXPECT_EQ(mesh->GetSoftBody()->GetColliderVolumes().size(), 2u);
  M3D::MESH_LATTICE_READER::Install(installed);
}

// ---- script methods ----

TEST_F(MeshTest, ScriptMethodsByNumber) {
  MESH* mesh = NewMesh();
  INFO info;
  info.flags = 0x201;
  ASSERT_TRUE(Info(*mesh, 4, info));
  // Calls a script method by its number with one argument word. The result starts as 0xDEADBEEF,
  // so a method that writes no answer does not pass for one that answered 0 or 1. Boolean answers
  // are compared in their low byte only.
  auto call = [&](int32_t n, uint32_t argument = 0) {
    uint32_t result = 0xDEADBEEF;
    uint32_t arguments[2] = {argument, 0};
    mesh->CallMethod(n, arguments, &result);
    return result;
  };
  EXPECT_EQ(call(16) & 0xFF, 1u);
  EXPECT_EQ(call(20) & 0xFF, 1u);
  call(17, 1);
  EXPECT_NE(mesh->GetFlags() & MESH::FLAG_CASTS_SHADOWS, 0u);
  call(17, 0);
  EXPECT_EQ(mesh->GetFlags() & MESH::FLAG_CASTS_SHADOWS, 0u);
  float length = 12.5f;
  // Script arguments are raw 32-bit words, so the float travels as its bit pattern. Converting
  // 12.5 to an integer would pass 12 instead.
  uint32_t word = 0;
  std::memcpy(&word, &length, 4);
  call(18, word);
  EXPECT_FLOAT_EQ(mesh->GetShadowLength(), 12.5f);
  call(19, 1);
  EXPECT_NE(mesh->GetFlags() & MESH::FLAG_OWN_SHADOW_SETTING, 0u);
  // Method 23 takes whether the mesh is shown, the opposite of the flag: 0 sets FLAG_HIDDEN.
  // Method 24 answers in the same sense, 0 while hidden.
  call(23, 0);
  EXPECT_NE(mesh->GetFlags() & MESH::FLAG_HIDDEN, 0u);
  EXPECT_EQ(call(24) & 0xFF, 0u);
  call(23, 1);
  EXPECT_EQ(call(24) & 0xFF, 1u);
  // The local box read is an oriented box: method 21 answers zero corners.
  // Out values live in engine memory, as script values do.
  std::unique_ptr<float[]> values(new float[10]);
  const TEST::SCRIPT_MEMORY_BLOCK script(values.get(), 10 * sizeof(float));
  // Filled with 9 so that the zeros checked below can only have been written by the methods.
  for (int32_t i = 0; i < 10; ++i) values[size_t(i)] = 9.0f;
  uint32_t arguments[2] = {P32<float>(&values[0]).Raw(), P32<float>(&values[3]).Raw()};
  mesh->CallMethod(21, arguments, nullptr);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(values[size_t(i)], 0.0f);
  uint32_t sphere[2] = {P32<float>(&values[6]).Raw(), P32<float>(&values[9]).Raw()};
  mesh->CallMethod(22, sphere, nullptr);
  EXPECT_EQ(values[6], 0.0f);
  EXPECT_FLOAT_EQ(values[9], 2.0f);
  // Without a solver the soft-body adds answer -1 and the queries false.
  EXPECT_EQ(int32_t(call(35)), -1);
  EXPECT_EQ(int32_t(call(49)), -1);
  EXPECT_EQ(call(33) & 0xFF, 0u);
}

// Methods 21 and 22 write three floats through each reference (the sphere's
// radius one): a reference is written only when script memory holds its
// whole value; otherwise it is passed over with a warning, and nothing
// beyond the script's block is touched.
TEST_F(MeshTest, BoundsReadsWriteOnlyWholeValuesInScriptMemory) {
  MESH* mesh = NewMesh();
  INFO info;
  info.flags = 0x201;
  ASSERT_TRUE(Info(*mesh, 4, info));
  // 32 bytes of script memory at the start of 64 of engine memory.
  alignas(16) static uint8_t memory[64];
  constexpr int32_t SCRIPT_BYTES = 32;
  const TEST::SCRIPT_MEMORY_BLOCK script(memory, SCRIPT_BYTES);
  struct CASE {
    int32_t method;
    int32_t first, second;  // offsets of the two references
    bool firstWritten, secondWritten;
  };
  // A corner or centre takes 12 bytes and fits up to offset 20, since 20 + 12 = 32; at 24 it would
  // end at 36 and is passed over. The radius takes 4 bytes and still fits at 28. The two
  // references are judged separately, so one may be written while the other is not.
  const CASE cases[] = {
      {21, 0, 12, true, true},    {21, 0, 28, true, false},   {21, 20, 24, true, false},
      {21, 36, 0, false, true},   {22, 20, 28, true, true},   {22, 24, 28, false, true},
      {22, 24, 40, false, false},
  };
  constexpr uint8_t FILL = 0x77;
  for (const CASE& c : cases) {
    SCOPED_TRACE("method " + std::to_string(c.method) + ", " + std::to_string(c.first) + ", " +
                 std::to_string(c.second));
    std::memset(memory, FILL, sizeof(memory));
    const uint32_t arguments[2] = {P32<uint8_t>(memory + c.first).Raw(), P32<uint8_t>(memory + c.second).Raw()};
    MESH_LOG log;
    mesh->CallMethod(c.method, arguments, nullptr);
    // A range counts as written when no byte of it still has the fill value. This works because
    // the floats written here, 0.0 and 2.0, contain no 0x77 byte.
    const auto written = [&](int32_t offset, int32_t bytes) {
      return std::count(memory + offset, memory + offset + bytes, FILL) == 0;
    };
    const int32_t secondBytes = c.method == 22 ? 4 : 12;
    if (c.firstWritten) EXPECT_TRUE(written(c.first, 12));
    if (c.secondWritten) EXPECT_TRUE(written(c.second, secondBytes));
    int32_t expectedChanged = (c.firstWritten ? 12 : 0) + (c.secondWritten ? secondBytes : 0);
    // In the row {22, 20, 28} the centre covers bytes 20 to 31 and the radius 28 to 31. The four
    // shared bytes change only once, so 12 + 4 - 4 = 12 bytes are expected.
    if (c.firstWritten && c.secondWritten && c.first + 12 > c.second) expectedChanged -= c.first + 12 - c.second;
    // Counting the changed bytes over the whole buffer also catches a write that lands inside
    // script memory but at the wrong place.
    EXPECT_EQ(sizeof(memory) - static_cast<size_t>(std::count(memory, memory + sizeof(memory), FILL)),
              static_cast<size_t>(expectedChanged));
    EXPECT_EQ(std::count(memory + SCRIPT_BYTES, memory + sizeof(memory), FILL), int32_t(sizeof(memory)) - SCRIPT_BYTES);
    EXPECT_EQ(log.Has("is not in script memory"), !c.firstWritten || !c.secondWritten);
  }
}

// ---- baked lighting ----

TEST_F(MeshTest, BakedLightingReachesMeshGeometriesAndMaterialSlots) {
  COM_INSTANCE meshReference, materialReference, other;
  MESH* mesh = NewMesh(&meshReference);
  ASSERT_TRUE(Info(*mesh, 4, INFO{}));
  ASSERT_TRUE(Data(*mesh, 9, {{}}));
  MATERIAL* material = NewMaterial(0, &materialReference);
  // Slot 0 exists twice, as the material's layer and as the old shader's extra texture. The test
  // adds both so that it can see one colour call reach both.
  material->AddLayer(COM_INSTANCE(), COLOR(0xFFFFFFFFu));
  material->GetOldShader().AddExtraTexture(COLOR(0xFFFFFFFFu), nullptr);
  M3D::PSEUDO_DYNAMIC_LIT_TARGETS* targets = &MESH::GetPseudoDynamicTargets();
  EXPECT_EQ(targets->GetMeshGeometry(meshReference, 0), mesh->GetGeometry(0));
  // The mesh has a single geometry, so index 1 answers null, and so does a reference that is not a
  // mesh.
  EXPECT_EQ(targets->GetMeshGeometry(meshReference, 1), nullptr);
  EXPECT_EQ(targets->GetMeshGeometry(materialReference, 0), nullptr);
  EXPECT_TRUE(targets->SetLightSlotColour(materialReference, 0, COLOR(0xFF102030u)));
  EXPECT_EQ(material->GetLayerColor(0).value, 0xFF102030u);
  EXPECT_EQ(material->GetOldShader().GetExtraColour(0).value, 0xFF102030u);
  // Slot 1 does not exist on this material, and the mesh is not a material. Both calls are refused
  // with false.
  EXPECT_FALSE(targets->SetLightSlotColour(materialReference, 1, COLOR(0u)));
  EXPECT_FALSE(targets->SetLightSlotColour(meshReference, 0, COLOR(0u)));
}

// ---- display ----

TEST_F(MeshTest, LightsGatheredByMarkersAndReach) {
  COM_INSTANCE meshReference;
  MESH* mesh = NewMesh(&meshReference);
  ASSERT_TRUE(Info(*mesh, 4, INFO{}));
  NODE* zone = nullptr;
  NODE* node = MeshNode(meshReference, &zone);
  M3D::POINT_LIGHT* near = nullptr;
  M3D::POINT_LIGHT* far = nullptr;
  M3D::DIRECTIONAL_LIGHT* off = nullptr;
  // Three lights go into the static list, and each differs in one respect: one in reach, one too
  // far away and one switched off. The fourth is only in the dynamic list.
  NODE* nearNode = LightNode(zone, true, &near);
  NODE* farNode = LightNode(zone, true, &far);
  LightNode(zone, true, &off);
  NODE* dynamicNode = LightNode<M3D::DIRECTIONAL_LIGHT>(zone, false);
  near->SetAttenuation(1);  // range 20
  far->SetAttenuation(1);
  MATRIX away = MATRIX::IDENTITY;
  // At 100 units the light's range of 20 cannot touch the mesh, whose sphere has a radius of 2.
  away.m[3][0] = 100.0f;
  farNode->SetLocalMatrix(away);
  off->SwitchOn(false);
  auto* z = dynamic_cast<ZONE*>(zone->GetEntity());
  // The components are in the order alpha, red, green, blue, so the green checked below is 0.25.
  z->SetStaticAmbient(COLOR_FLOAT(1.0f, 0.5f, 0.25f, 0.125f));
  VIEW parameters;
  parameters.SetPointer(0, node);

  // Neither marker: nothing gathered, the ambient colours kept.
  mesh->GatherLights(parameters);
  EXPECT_TRUE(mesh->GetStaticLights().empty());
  EXPECT_TRUE(mesh->GetDynamicLights().empty());
  EXPECT_EQ(mesh->GetStaticAmbient().r, 0.0f);
  // The flag says that gathering was done, not that a light was found, so it is set even with both
  // lists empty.
  EXPECT_NE(mesh->GetFlags() & MESH::FLAG_LIGHTS_GATHERED, 0u);

  mesh->SetFlag(MESH::FLAG_STATIC_LIT, true);
  mesh->GatherLights(parameters);
  ASSERT_EQ(mesh->GetStaticLights().size(), 1u);
  // The gathered lists refer to the lights' nodes, not to the light entities, so a light's
  // placement can be reached from the entry.
  EXPECT_EQ(mesh->GetStaticLights()[0].GetCommunicator(0), nearNode);
  EXPECT_TRUE(mesh->GetDynamicLights().empty());
  EXPECT_EQ(mesh->GetStaticAmbient().g, 0.25f);

  // The dynamic list holds every light of the zone (attaching listed
  // them): those on that reach the mesh are kept.
  mesh->SetFlag(MESH::FLAG_DYNAMIC_LIT, true);
  mesh->GatherLights(parameters);
  // Four lights are candidates: the far one and the one switched off drop out, and the other two
  // remain in the order in which they were attached.
  ASSERT_EQ(mesh->GetDynamicLights().size(), 2u);
  EXPECT_EQ(mesh->GetDynamicLights()[0].GetCommunicator(0), nearNode);
  EXPECT_EQ(mesh->GetDynamicLights()[1].GetCommunicator(0), dynamicNode);
}

TEST_F(MeshTest, DisplayHandsGeometriesToMaterialsOrShadowRecords) {
  COM_INSTANCE meshReference, opaque, blended;
  MESH* mesh = NewMesh(&meshReference);
  INFO info;
  info.count = 2;
  info.flags = MESH::FLAG_CASTS_SHADOWS | MESH::FLAG_NO_CULL;
  ASSERT_TRUE(Info(*mesh, 4, info));
  NewMaterial(0, &opaque);
  NewMaterial(MATERIAL_ABC::FLAG_BLENDED, &blended);
  // The records carry no materials, so the chunk is read first and the materials are set
  // afterwards.
  ASSERT_TRUE(Data(*mesh, 9, {{}, {}}));
  mesh->SetMaterial(0, opaque);
  mesh->SetMaterial(1, blended);
  NODE* node = MeshNode(meshReference);
  VIEW parameters;
  parameters.SetPointer(0, node);

  // Without shadow records both go to their materials, each listed once
  // in the zone.
  mesh->Display(&parameters);
  EXPECT_EQ(m_record.zoneMaterials.size(), 2u);
  EXPECT_EQ(mesh->GetMaterial(0)->GetPrimitiveCount(), 1);
  EXPECT_EQ(mesh->GetMaterial(1)->GetPrimitiveCount(), 1);
  EXPECT_TRUE(m_record.references.empty());
  // GatherLights sets this flag. It is clear again once Display returns, so the next display does
  // not take these lights as still valid.
  EXPECT_EQ(mesh->GetFlags() & MESH::FLAG_LIGHTS_GATHERED, 0u);

  // With lit records: the opaque geometry only as a reference drawn in the
  // main pass; the blended one as a primitive and a reference with 0x800
  // clear.
  m_record.litRecords = true;
  // The primitive counts go on from the first display, since nothing has drawn the materials in
  // between. The opaque one staying at 1 means that it received nothing this time.
  mesh->Display(&parameters);
  EXPECT_EQ(mesh->GetMaterial(0)->GetPrimitiveCount(), 1);
  EXPECT_EQ(mesh->GetMaterial(1)->GetPrimitiveCount(), 2);
  ASSERT_EQ(m_record.references.size(), 2u);
  const KCORE::GEOMETRY_REF* first = m_record.references[0];
  const KCORE::GEOMETRY_REF* second = m_record.references[1];
  EXPECT_NE(first->_nFlags & 0x800, 0u);
  EXPECT_EQ(second->_nFlags & 0x800, 0u);
  EXPECT_EQ(first->_pGeometry, mesh->GetGeometry(0));
  EXPECT_EQ(first->_nGeometryIndex, 0);
  EXPECT_EQ(second->_nGeometryIndex, 1);
  // The reference points at the node's matrix and at the mesh's world box instead of copying them,
  // so node and mesh must outlive it.
  EXPECT_EQ(first->_pWorldMatrix, &node->GetGlobalMatrix());
  EXPECT_EQ(first->_nFlags & (0x2 | 0x80 | 0x10), 0x2u | 0x80u);
  EXPECT_EQ(first->_pBoundingVolume, &mesh->GetWorldBox());
  EXPECT_EQ(first->_pShader, mesh->GetMaterial(0)->GetShader());

  // A material-less geometry never reaches a material.
  mesh->SetMaterial(0, COM_INSTANCE());
  m_record.references.clear();
  mesh->Display(&parameters);
  // Only the blended geometry is left to submit; the one without a material yields neither a
  // primitive nor a reference.
  EXPECT_EQ(m_record.references.size(), 1u);
}

TEST_F(MeshTest, DrawSetsTheStatesOfAGeometry) {
  if (!OpenScreen()) GTEST_SKIP() << "no recording device";
  COM_INSTANCE meshReference, material;
  MESH* mesh = NewMesh(&meshReference);
  INFO info;
  info.flags = MESH::FLAG_NO_CULL;
  ASSERT_TRUE(Info(*mesh, 4, info));
  NewMaterial(MATERIAL_ABC::FLAG_STATIC_LIT, &material);
  ASSERT_TRUE(Data(*mesh, 9, {{}}));
  mesh->SetMaterial(0, material);
  NODE* node = MeshNode(meshReference);
  MATRIX placed = MATRIX::IDENTITY;
  placed.m[3][1] = 4.0f;
  node->SetLocalMatrix(placed);
  node->SetFlag(NODE::FLAG_FOG, true);
  mesh->GetStaticAmbient() = COLOR_FLOAT(1.0f, 0.5f, 0.5f, 0.5f);
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  ASSERT_NE(context, nullptr);
  // Fog is off in the context and on for the node. The draw may switch it on for itself but must
  // leave the context as it found it.
  context->GetStateCache().SetFogEnable(false);
  const uint32_t changes = context->GetShaderChangeCount();
  // The log is emptied so that a line with "Draw" in it must come from the call below.
  m_screen->DeviceLog().clear();
  mesh->DrawPrimitive(*node, 0);
  EXPECT_EQ(context->GetShader(), mesh->GetMaterial(0)->GetShader());
  EXPECT_EQ(context->GetShaderChangeCount(), changes + 1);
  EXPECT_FLOAT_EQ(context->GetTransform(0)->m[3][1], 4.0f);
  // The material is static-lit, so the current ambient is taken from the mesh's static ambient
  // colour, whose red is 0.5.
  EXPECT_FLOAT_EQ(context->GetCurrentAmbient().r, 0.5f);
  EXPECT_FALSE(context->GetStateCache().IsFogEnabled());  // restored
  EXPECT_EQ(context->GetCullMode(), 2);
  bool drew = false;
  for (const std::string& line : m_screen->DeviceLog()) drew = drew || line.find("Draw") != std::string::npos;
  EXPECT_TRUE(drew);
  // The same shader again is no change.
  mesh->DrawPrimitive(*node, 0);
  EXPECT_EQ(context->GetShaderChangeCount(), changes + 1);
}

// A lit mesh on real pixels: a quad of a dynamic-lit material in
// front of the eye, drawn once with no light and once with a directional
// light from each side of the quad; the light that faces it brightens the
// quad's pixels.
TEST_F(MeshTest, ALitMeshOnRealPixels) {
  std::string reason;
  if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
  RENDER_TEST_CONTEXT::OPTIONS options;
  options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
  options.windowWidth = 200;
  options.windowHeight = 200;
  m_screen = std::make_unique<RENDER_TEST_CONTEXT>(options);
  ASSERT_TRUE(m_screen->IsOpen());
  M3D::InstallMeshDisplayHooks(M3D::MESH_DISPLAY_HOOKS{});  // materials draw at once
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  ASSERT_NE(context, nullptr);
  COM_INSTANCE meshReference, material;
  MESH* mesh = NewMesh(&meshReference);
  INFO info;
  info.flags = MESH::FLAG_NO_CULL;
  info.radius = 50.0f;
  ASSERT_TRUE(Info(*mesh, 4, info));
  BYTES data;
  // The record is written by hand because the Data helper's quad is only 2 by 2. This one runs
  // from -4 to 4 and covers the centre of the window. At version 9 the record ends with the two -1
  // words for no material.
  KCORE::MEM_STREAM out(4096);
  out.SetWriteMode(true);
  WriteGeometryStream(out, MakeQuadGeometry(4, -4, -4, 4, 4, 0xFFFFFFFFu), 9);
  data.Raw(std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize())).Int(-1).Int(-1);
  ASSERT_TRUE(ReadFromBytes(data, [&](KCORE::IO_STREAM& st) { return mesh->ReadData(st, 9); }));
  // A dynamic-lit material: white diffuse, no ambient or emissive part.
  material = New(M3D::DYNAMIC_LIT_MATERIAL::GetClassDescriptor());
  auto* lit = dynamic_cast<M3D::DYNAMIC_LIT_MATERIAL*>(material.GetCommunicator(0));
  ASSERT_NE(lit, nullptr);
  lit->SetMaterialFlag(MATERIAL_ABC::FLAG_DYNAMIC_LIT, true);
  MATERIAL_COLORS& colours = lit->GetLitShader().GetMaterialColors();
  colours.emissive = COLOR_FLOAT(1.0f, 0.0f, 0.0f, 0.0f);
  colours.ambient = COLOR_FLOAT(1.0f, 0.0f, 0.0f, 0.0f);
  colours.diffuse = COLOR_FLOAT(1.0f, 1.0f, 1.0f, 1.0f);
  // A mid-grey map, which the shader modulates twice with the lit colour.
  COM_INSTANCE texture = New(KSERV::TEXTURE_NEW::GetDescriptor());
  static uint8_t s_row[2 * 4] = {0x80, 0x80, 0x80, 0xFF, 0x80, 0x80, 0x80, 0xFF};
  // Both row pointers name the same texels, so the 2 by 2 image has one colour throughout.
  const uint8_t* rows[2] = {s_row, s_row};
  auto* image = dynamic_cast<KSERV::TEXTURE_NEW*>(texture.GetCommunicator(0));
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(image->SetFromRows(rows, 2, 2, 3, false));
  lit->SetReference(M3D::DYNAMIC_LIT_MATERIAL::REF_PRIMARY, texture);
  // The shader is brought up to date once the colours and the map are in place.
  lit->UpdateShader(true);
  mesh->SetMaterial(0, material);
  // GatherLights collects dynamic lights only for a mesh with FLAG_DYNAMIC_LIT. SetMaterial is
  // therefore followed by this call, or the quad would stay dark whatever the light does.
  mesh->ComputeDerivedFlags();
  ASSERT_NE(mesh->GetFlags() & MESH::FLAG_DYNAMIC_LIT, 0u);
  NODE* zone = nullptr;
  NODE* node = MeshNode(meshReference, &zone);
  node->SetLocalPosition(VECTOR(0, 0, -10));
  // The zone's ambient is black too, so whatever brightness the centre pixel has comes from the
  // directional light.
  dynamic_cast<ZONE*>(zone->GetEntity())->SetDynamicAmbient(COLOR_FLOAT(1.0f, 0.0f, 0.0f, 0.0f));
  M3D::DIRECTIONAL_LIGHT* light = nullptr;
  NODE* lightNode = LightNode(zone, false, &light);

  // Draws one frame and returns the green of the centre pixel. `way` 0 switches the light off, 1
  // shines along -z and -1 along +z. A back buffer of the wrong size gives -1, which the checks
  // tell apart from a dark pixel.
  auto draw = [&](int32_t way) {
    light->SwitchOn(way != 0);
    light->SetLocalDirection(VECTOR(0.0f, 0.0f, way >= 0 ? -1.0f : 1.0f));
    // The new direction has to be carried into the light's record before the mesh is displayed.
    light->UpdateRecord(lightNode->GetGlobalMatrix());
    const COLOR black(0u);
    VIEWPORT_SETUP setup{0, 0, 200, 200, 1.0f, true, true, &black, 1.0f};
    context->BeginViewport(setup);
    context->SetProjection(1.5707964f, 1.0f, 100.0f, 1.0f);
    context->SetViewMatrix(&MATRIX::IDENTITY);
    context->GetStateCache().SetZEnable(false);
    context->GetStateCache().SetFogEnable(false);
    EXPECT_TRUE(context->BeginScene());
    VIEW parameters;
    parameters.SetPointer(0, node);
    mesh->Display(&parameters);
    context->EndScene();
    context->EndViewport();
    const std::vector<uint32_t> pixels = m_screen->ReadBackBuffer();
    if (pixels.size() != 200u * 200u) return -1;
    // Row 100, column 100 of a 200 by 200 image, index 20100, lies on the quad.
    const uint32_t centre = pixels[100 * 200 + 100];
    return int32_t((centre >> 8) & 0xFF);  // green
  };
  ASSERT_NE(mesh->GetGeometry(0)->GetVertexBuffer(), nullptr);
  const uint32_t calls = context->GetDrawCallCount();
  const int32_t dark = draw(0);
  // A dark pixel would also come out if nothing were drawn, so the draw count has to rise first.
  EXPECT_GT(context->GetDrawCallCount(), calls);
  const int32_t front = draw(1);
  const int32_t back = draw(-1);
  ASSERT_GE(dark, 0);
  EXPECT_LE(dark, 2) << "no light, no ambient " << front << " " << back;
  // Half the light's colour (brightness x intensity x 0.5) on the face it
  // meets head on, nothing on the other side.
  EXPECT_NEAR(std::max(front, back), 127, 4) << front << " " << back;
  EXPECT_LE(std::min(front, back), 2) << front << " " << back;
}

TEST_F(MeshTest, VisibilityHiddenAndAncestor) {
  COM_INSTANCE meshReference, ancestorReference;
  MESH* mesh = NewMesh(&meshReference);
  MESH* ancestor = NewMesh(&ancestorReference);
  ASSERT_TRUE(Info(*mesh, 4, INFO{}));
  ASSERT_TRUE(Info(*ancestor, 4, INFO{}));
  NODE* father = MeshNode(ancestorReference);
  NODE* node = NewNode();
  node->SetEntityReference(meshReference);
  ASSERT_TRUE(father->AttachChild(Ref(node), false));
  VIEW parameters;
  parameters.GetFrustum() = FRUSTRUM(1.0f, 1.0f, 100.0f, 1.0f);
  parameters.SetPointer(0, node);
  MATRIX ahead = MATRIX::IDENTITY;
  ahead.m[3][2] = 10.0f;
  node->SetLocalMatrix(ahead);
  father->SetLocalMatrix(MATRIX::IDENTITY);
  const bool seen = mesh->IsVisible(&parameters);
  // The mesh stays hidden from here on, so any later true answer could only come from the
  // ancestor.
  mesh->SetFlag(MESH::FLAG_HIDDEN, true);
  EXPECT_FALSE(mesh->IsVisible(&parameters));
  // With the ancestor rule the ancestor's answer replaces the own one.
  mesh->SetFlag(MESH::FLAG_FOLLOWS_ANCESTOR, true);
  ancestor->SetFlag(MESH::FLAG_HIDDEN, false);
  // The lambda is called at once and yields a copy of the view whose current node is the
  // ancestor's. The copy is static so that the returned pointer stays valid after the lambda ends.
  // The mesh must answer as its ancestor does for that view.
  EXPECT_EQ(mesh->IsVisible(&parameters), ancestor->TestVisibility(*[&] {
    static VIEW copy;
    copy = parameters;
    copy.SetPointer(0, father);
    return &copy;
  }()));
  ancestor->SetFlag(MESH::FLAG_HIDDEN, true);
  EXPECT_FALSE(mesh->IsVisible(&parameters));
  (void)seen;
}

TEST_F(MeshTest, ShadowVolumesPerLightKind) {
  COM_INSTANCE meshReference;
  MESH* mesh = NewMesh(&meshReference);
  INFO info;
  info.flags = MESH::FLAG_CASTS_SHADOWS;
  ASSERT_TRUE(Info(*mesh, 4, info));
  NODE* zone = nullptr;
  NODE* node = MeshNode(meshReference, &zone);
  MATRIX at = MATRIX::IDENTITY;
  at.m[3][0] = 10.0f;
  node->SetLocalMatrix(at);
  M3D::SPOT_LIGHT* spot = nullptr;
  M3D::POINT_LIGHT* point = nullptr;
  M3D::DIRECTIONAL_LIGHT* directional = nullptr;
  NODE* spotNode = LightNode(zone, false, &spot);
  NODE* pointNode = LightNode(zone, false, &point);
  NODE* directionalNode = LightNode(zone, false, &directional);
  MATRIX lamp = MATRIX::IDENTITY;
  lamp.m[3][1] = 5.0f;
  pointNode->SetLocalMatrix(lamp);
  directional->SetLocalDirection(VECTOR(0.0f, -1.0f, 0.0f));
  for (M3D::LIGHT_ABC* light : {static_cast<M3D::LIGHT_ABC*>(spot), static_cast<M3D::LIGHT_ABC*>(point),
                                static_cast<M3D::LIGHT_ABC*>(directional)})
    light->SetFlags(M3D::LIGHT_ABC::FLAG_SHADOW_BUILDING);
  VIEW parameters;
  parameters.SetPointer(0, node);

  // A spot light gives no volume, even when it is asked for directly and marked for shadow
  // building.
  mesh->CastShadowVolume(parameters, 3, *spotNode);
  EXPECT_TRUE(m_record.volumes.empty());
  mesh->CastShadowVolume(parameters, 3, *pointNode);
  ASSERT_EQ(m_record.volumes.size(), 1u);
  EXPECT_FLOAT_EQ(m_record.volumes[0].lightInWorld.y, 5.0f);
  // The lamp is at (0, 5, 0) and the mesh at x = 10, so seen from the mesh the lamp is at x = -10.
  EXPECT_FLOAT_EQ(m_record.volumes[0].lightInMesh.x, -10.0f);
  EXPECT_FLOAT_EQ(m_record.volumes[0].shadowLength, 500.0f);
  EXPECT_EQ(m_record.volumes[0].mode, 0);
  mesh->CastShadowVolume(parameters, 3, *directionalNode);
  ASSERT_EQ(m_record.volumes.size(), 2u);
  // A directional light has no position, so one is made a million units from the mesh along the
  // light's direction: (10, 0, 0) plus 1000000 times (0, -1, 0).
  EXPECT_FLOAT_EQ(m_record.volumes[1].lightInWorld.x, 10.0f);
  EXPECT_FLOAT_EQ(m_record.volumes[1].lightInWorld.y, -1000000.0f);

  // The pass over every light: only with the display manager's switch, the
  // stencil and the viewport's shadow bit; a spot light is passed over and
  // the lights after it still get their volumes.
  m_record.volumes.clear();
  std::vector<COM_INSTANCE> lights = {Ref(spotNode), Ref(pointNode), Ref(directionalNode)};
  // The same point and directional lights gave a volume each when asked one by one. Here they give
  // none, since this test turns on none of the required switches.
  mesh->CastShadowVolumes(parameters, lights, 1);
  EXPECT_TRUE(m_record.volumes.empty());
}

TEST_F(MeshTest, RayFromInsideTheSphereIgnoresTheDistance) {
  COM_INSTANCE meshReference;
  MESH* mesh = NewMesh(&meshReference);
  INFO info;
  info.radius = 5.0f;
  ASSERT_TRUE(Info(*mesh, 4, info));
  ASSERT_TRUE(Data(*mesh, 9, {{}}));
  struct CASE {
    VECTOR origin;
    float best;
    bool reaches;  // past the sphere test
  };
  // The sphere's radius is 5. From z = -2 the ray starts inside, so the distance is no bar, but
  // the quad 2.5 away is not nearer than 0.01 and there is no hit. From z = -20 the sphere begins
  // 15 away, which 0.01 rules out and 1000 allows; the quad is then hit at 20.5.
  for (const CASE& c : {CASE{VECTOR(0, 0, -2), 0.01f, true}, CASE{VECTOR(0, 0, -20), 0.01f, false},
                        CASE{VECTOR(0, 0, -20), 1000.0f, true}}) {
    RAY_CAST_PARAMETERS query(RAY(c.origin, VECTOR(0, 0, 1)));
    query.bestDistance = c.best;
    bool descend = false;
    const bool hit = mesh->RayCast(query, &descend);
    // The search may go on to child nodes in each case, whether or not this mesh was hit.
    EXPECT_TRUE(descend);
    // The quad at z = 0.5 is hit once the sphere lets the ray through and
    // the query keeps nearer hits only.
    EXPECT_EQ(hit, c.reaches && c.best > 1.0f) << c.origin.z << " " << c.best;
  }
}

TEST_F(MeshTest, SkinnedPartChecksItsSubsetAndBones) {
  if (!OpenScreen()) GTEST_SKIP() << "no recording device";
  MESH_LOG log;
  COM_INSTANCE meshReference, material;
  MESH* mesh = NewMesh(&meshReference);
  ASSERT_TRUE(Info(*mesh, 4, INFO{}));
  NewMaterial(0, &material);
  ASSERT_TRUE(Data(*mesh, 9, {{}}));
  mesh->SetMaterial(0, material);
  NODE* node = MeshNode(meshReference);
  mesh->AppendSubsetMapping({{0, 1}, {0, 1}});
  // Two subsets go in and the single geometry is mapped to the last one, number 1. In its bone
  // table each bone is stored one higher than given: {0, 1} becomes {1, 2}.
  EXPECT_EQ(mesh->GetSubsetMapping(), (std::vector<int32_t>{1}));
  EXPECT_EQ(mesh->GetGeometry(0)->GetBoneIndexTable(), (std::vector<int32_t>{1, 2}));
  MATRIX offsets[3] = {MATRIX::IDENTITY, MATRIX::IDENTITY, MATRIX::IDENTITY};
  MATRIX pose = MATRIX::IDENTITY;
  pose.m[3][0] = 2.0f;
  const MATRIX* poses[2] = {&pose, &pose};
  // These numbers pick entries of `offsets`, so three offsets are just enough for bone 2.
  int32_t indices[2] = {1, 2};
  M3D::MESH_SKIN_SUBSET subsets[2] = {{poses, indices, 2}, {poses, indices, 2}};
  M3D::MESH_SKIN_PARAMETERS skin;
  skin.node = node;
  skin.boneMatrices = offsets;
  skin.boneMatrixCount = 3;
  skin.subsets = subsets;
  skin.subsetCount = 2;
  skin.noCulling = true;
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  mesh->DisplayGeometryPart(0, skin);
  EXPECT_TRUE(context->IsVertexBlendEnabled());
  // Slot 1 holds the second bone, its pose at x = 2 combined with an identity offset. Slot 2 is
  // beyond the two bones and stays the identity.
  EXPECT_FLOAT_EQ(mesh->GetBoneMatrices()[1].m[3][0], 2.0f);
  EXPECT_FLOAT_EQ(mesh->GetBoneMatrices()[2].m[3][0], 0.0f);
  // Bad parts: no bones, five bones, a bone outside the offsets.
  for (int32_t count : {0, 5}) {
    // Subset 1 is changed because it is the one the geometry is mapped to. The arrays have two
    // entries, so a count of 5 must be turned down before they are read.
    subsets[1].boneCount = count;
    mesh->DisplayGeometryPart(0, skin);
  }
  subsets[1].boneCount = 2;
  // With two offsets the bone numbered 2 is just out of range.
  skin.boneMatrixCount = 2;
  mesh->DisplayGeometryPart(0, skin);
  int32_t warnings = 0;
  for (const std::string& line : log.lines) warnings += line.find("skinned part") != std::string::npos ? 1 : 0;
  // Three bad calls were made, yet the warning appears once, so a broken part does not fill the
  // log frame after frame.
  EXPECT_EQ(warnings, 1);
}

// ---- skin items drawn through the mesh ----

// A skeleton's lending for skin items: three bones placed at x = 10, 20,
// 30, a palette whose entry k lifts by k along y, and a cluster list whose
// first cluster belongs to another item, then the drawn item's two clusters
// (bones {0, 1} for geometry 0, bone {2} for geometry 1).
class SkinItemTest : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    // The display manager is a single shared object, so its viewport flags are kept here and put
    // back in TearDown.
    m_viewportFlags = DISPLAY_MANAGER::GetInstance()->GetCurrentViewportFlags();
    for (int32_t b = 0; b < 3; ++b) {
      m_bones[b].index = b;
      m_bones[b].global.m[3][0] = 10.0f * float(b + 1);
    }
    // Four entries serve three bones because bone b uses entry b + 1. For instance, bone 2 uses
    // entry 3 and is lifted by 3.
    for (int32_t k = 0; k < 4; ++k) {
      m_palette.push_back(MATRIX::IDENTITY);
      m_palette.back().m[3][1] = float(k);
    }
  }
  void TearDown() override {
    DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
    // A test may have set the current record to a zone on its own stack, which is gone by now.
    display->SetCurrentRecord(nullptr);
    display->SetCurrentViewportFlags(m_viewportFlags);
    m_dynamic.clear();
    MeshTest::TearDown();
  }
  // A static cluster of these bones, weight 1 each.
  const KCORE::STATIC_CLUSTER* Cluster(const std::vector<int32_t>& bones) {
    BYTES b;
    // Layout of a version 3 cluster: the bone count, the bone numbers, one weight per bone and a
    // closing byte. The version is set before Read, which depends on it.
    b.Int(int32_t(bones.size()));
    for (int32_t bone : bones) b.Int(bone);
    for (size_t i = 0; i < bones.size(); ++i) b.Float(1.0f);
    b.Byte(0);
    // The fixture owns the cluster until it is destroyed, so the returned pointer stays valid
    // through later Bind calls that replace the dynamic clusters.
    m_static.push_back(std::make_unique<KCORE::STATIC_CLUSTER>());
    KCORE::STATIC_CLUSTER* cluster = m_static.back().get();
    cluster->SetVersion(3);
    EXPECT_TRUE(ReadFromBytes(b, [&](KCORE::IO_STREAM& s) { return cluster->Read(s); }));
    return cluster;
  }
  // The clusters of two items (0: one cluster; 1: the given two), bound to
  // the mesh like a skeleton binds item 1.
  void Bind(MESH& mesh, const std::vector<int32_t>& first, const std::vector<int32_t>& second) {
    m_dynamic.clear();
    m_dynamic.push_back(std::make_unique<M3D::DYNAMIC_CLUSTER>(Cluster({0}), 0, 0, m_bones, 3));
    m_dynamic.push_back(std::make_unique<M3D::DYNAMIC_CLUSTER>(Cluster(first), 1, 0, m_bones, 3));
    m_dynamic.push_back(std::make_unique<M3D::DYNAMIC_CLUSTER>(Cluster(second), 1, 1, m_bones, 3));
    m_list.clear();
    // The list holds plain pointers into m_dynamic, so it is rebuilt each time the clusters are
    // replaced.
    for (auto& cluster : m_dynamic) m_list.push_back(cluster.get());
    mesh.ClearSubsetMapping();
    // The order of the two calls decides the geometry: the first cluster goes to geometry 0 and
    // the second to geometry 1. Item 0's cluster is left out of the mapping.
    mesh.AppendClusterSubsets(*m_dynamic[1], m_palette);
    mesh.AppendClusterSubsets(*m_dynamic[2], m_palette);
    m_loan.palette = &m_palette;
    m_loan.clusters = &m_list;
    // Item 0 takes entry 0 of the list, so the drawn item begins at 1. A geometry's cluster is
    // found by adding its mapping to this number, which gives entry 2 for geometry 1.
    m_loan.firstCluster = 1;
    m_loan.noCulling = true;
  }
  // A mesh of two quads of one plain material on a node, the view showing
  // it with the loan.
  MESH* SkinnedMesh(NODE** nodeOut) {
    COM_INSTANCE meshReference, material;
    MESH* mesh = NewMesh(&meshReference);
    INFO info;
    info.count = 2;
    EXPECT_TRUE(Info(*mesh, 4, info));
    NewMaterial(0, &material);
    EXPECT_TRUE(Data(*mesh, 9, {{}, {}}));
    mesh->SetMaterial(0, material);
    mesh->SetMaterial(1, material);
    *nodeOut = MeshNode(meshReference);
    m_view.SetPointer(VIEW::WORD_CURRENT_NODE, *nodeOut);
    // The view keeps the address of m_loan, not its contents. Bind can fill or change the loan
    // afterwards and the next draw sees it.
    m_view.SetPointer(VIEW::WORD_SKIN_DRAW, &m_loan);
    return mesh;
  }
  // Counts the draw lines since the last call and empties the log, so each result covers only the
  // calls in between.
  int32_t Draws() {
    int32_t draws = 0;
    for (const std::string& line : m_screen->DeviceLog()) draws += line.find("Draw") != std::string::npos ? 1 : 0;
    m_screen->DeviceLog().clear();
    return draws;
  }

  M3D::SKL_CHILD m_bones[3];
  std::vector<MATRIX> m_palette;
  std::vector<std::unique_ptr<KCORE::STATIC_CLUSTER>> m_static;
  std::vector<std::unique_ptr<M3D::DYNAMIC_CLUSTER>> m_dynamic;
  std::vector<M3D::DYNAMIC_CLUSTER*> m_list;
  M3D::SKIN_DRAW_LOAN m_loan;
  VIEW m_view;
  uint32_t m_viewportFlags = 0;
};

TEST_F(SkinItemTest, AnItemIsDrawnWithTheBonesOfItsClusters) {
  if (!OpenScreen()) GTEST_SKIP() << "no recording device";
  MESH_LOG log;
  NODE* node = nullptr;
  MESH* mesh = SkinnedMesh(&node);
  Bind(*mesh, {0, 1}, {2});
  // The mapping takes each cluster's binding, the geometries its bones'
  // palette entries.
  EXPECT_EQ(mesh->GetSubsetMapping(), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(mesh->GetGeometry(0)->GetBoneIndexTable(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(mesh->GetGeometry(1)->GetBoneIndexTable(), (std::vector<int32_t>{3}));
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  m_screen->DeviceLog().clear();
  // The whole item: both geometries, the last with its one bone.
  mesh->DrawSkinItem(&m_view, 1);
  EXPECT_EQ(Draws(), 2);
  EXPECT_FALSE(context->IsVertexBlendEnabled()) << "one bone needs no blend";
  // What remains is the state of geometry 1, drawn last. Its one bone is number 2, at x = 30, with
  // palette entry 3 lifting it by 3.
  EXPECT_FLOAT_EQ(mesh->GetBoneMatrices()[0].m[3][0], 30.0f);
  EXPECT_FLOAT_EQ(mesh->GetBoneMatrices()[0].m[3][1], 3.0f);
  EXPECT_FLOAT_EQ(mesh->GetBoneMatrices()[1].m[3][0], 0.0f) << "unused slots are the identity";
  // With a single bone the matrix goes straight into the world transform instead of through vertex
  // blending.
  EXPECT_FLOAT_EQ(context->GetTransform(0)->m[3][0], 30.0f);
  // One part: geometry 0 blends bones 0 and 1 through palette entries 1, 2.
  mesh->DrawSkinItemPart(&m_view, 0);
  EXPECT_EQ(Draws(), 1);
  EXPECT_TRUE(context->IsVertexBlendEnabled());
  // Bone 0 is at x = 10 and lifted by 1, bone 1 is at x = 20 and lifted by 2.
  EXPECT_FLOAT_EQ(mesh->GetBoneMatrices()[0].m[3][0], 10.0f);
  EXPECT_FLOAT_EQ(mesh->GetBoneMatrices()[0].m[3][1], 1.0f);
  EXPECT_FLOAT_EQ(mesh->GetBoneMatrices()[1].m[3][0], 20.0f);
  EXPECT_FLOAT_EQ(mesh->GetBoneMatrices()[1].m[3][1], 2.0f);
  EXPECT_FALSE(log.Has("skinned part"));
}

TEST_F(SkinItemTest, ABadSubsetOrBoneIsNotDrawnAndLoggedOnce) {
  if (!OpenScreen()) GTEST_SKIP() << "no recording device";
  MESH_LOG log;
  NODE* node = nullptr;
  MESH* mesh = SkinnedMesh(&node);
  struct CASE {
    const char* name;
    std::vector<int32_t> second;  // geometry 1's cluster
    size_t palette;               // entries lent
    int32_t firstCluster;
    bool lent;
    int32_t draws;  // of the two geometries
  };
  // In the first five rows geometry 1 is the one refused and geometry 0 still draws. With a first
  // cluster of 0, geometry 1 lands on entry 1, which was made for geometry 0. A first cluster of 7
  // is past the three entries, and without a loan there are no clusters at all, so neither
  // geometry draws.
  for (const CASE& c : {CASE{"a bone outside the skeleton", {5}, 4, 1, true, 1},
                        CASE{"a bone outside the palette", {2}, 3, 1, true, 1},
                        CASE{"five bones", {0, 1, 2, 0, 1}, 4, 1, true, 1},
                        CASE{"no bones", {}, 4, 1, true, 1},
                        CASE{"the other item's clusters", {2}, 4, 0, true, 1},
                        CASE{"a first cluster past the list", {2}, 4, 7, true, 0},
                        CASE{"nothing lent", {2}, 4, 1, false, 0}}) {
    SCOPED_TRACE(c.name);
    Bind(*mesh, {0, 1}, c.second);
    // The palette is cut after Bind, which needs it whole, and brought back to four entries at the
    // end of the row for the next Bind. With three entries, bone 2 asks for entry 3, one past the
    // end.
    m_palette.resize(c.palette);
    m_loan.firstCluster = c.firstCluster;
    m_view.SetPointer(VIEW::WORD_SKIN_DRAW, c.lent ? &m_loan : nullptr);
    m_screen->DeviceLog().clear();
    mesh->DrawSkinItem(&m_view, 1);
    EXPECT_EQ(Draws(), c.draws);
    // Drawing geometry 1 alone must run into the same checks as drawing the whole item.
    mesh->DrawSkinItemPart(&m_view, 1);
    EXPECT_EQ(Draws(), 0);
    m_palette.resize(4);
  }
  // Geometries past the mapping are not drawn either.
  Bind(*mesh, {0, 1}, {2});
  // Only the first cluster is mapped again, so geometry 1 has no mapping entry and geometry 0 is
  // the single draw.
  mesh->ClearSubsetMapping();
  mesh->AppendClusterSubsets(*m_dynamic[1], m_palette);
  m_view.SetPointer(VIEW::WORD_SKIN_DRAW, &m_loan);
  mesh->DrawSkinItem(&m_view, 1);
  EXPECT_EQ(Draws(), 1);
  int32_t warnings = 0;
  for (const std::string& line : log.lines) warnings += line.find("skinned part") != std::string::npos ? 1 : 0;
  // One warning covers all the refusals above, since they concern the same mesh.
  EXPECT_EQ(warnings, 1);
}

TEST_F(SkinItemTest, GlowAndBlendedPartsWaitForTheirZonePasses) {
  if (!OpenScreen()) GTEST_SKIP() << "no recording device";
  NODE* node = nullptr;
  MESH* mesh = SkinnedMesh(&node);
  COM_INSTANCE glow, sorted, unsorted;
  NewMaterial(MATERIAL_ABC::FLAG_GLOW, &glow);
  NewMaterial(MATERIAL_ABC::FLAG_BLENDED | MATERIAL_ABC::FLAG_DEPTH_SORTED, &sorted);
  NewMaterial(MATERIAL_ABC::FLAG_BLENDED, &unsorted);
  Bind(*mesh, {0, 1}, {2});
  const KCORE::AABB box(2.0f, 0.0f, 0.0f, 4.0f, 2.0f, 2.0f);  // centre (3, 1, 1)
  // The box supplies the depth for sorting: from the camera at (0, 1, 1) to the centre (3, 1, 1)
  // is 3, and 3 squared is 9.
  m_loan.box = &box;
  m_record.camera = VECTOR(0.0f, 1.0f, 1.0f);
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  M3D::SORTED_PORTAL_ZONE zone;
  display->SetCurrentRecord(&zone);
  display->SetCurrentViewportFlags(MATERIAL_ABC::VIEWPORT_GLOW);
  mesh->SetMaterial(0, glow);
  mesh->SetMaterial(1, sorted);
  m_screen->DeviceLog().clear();
  // The item number is only passed along with the waiting parts. The clusters are chosen by the
  // loan, so 7 draws the clusters that were bound for item 1.
  mesh->DrawSkinItem(&m_view, 7);
  EXPECT_EQ(Draws(), 0);
  ASSERT_EQ(zone.GetHdrObjects().size(), 1u);
  EXPECT_EQ(zone.GetHdrObjects()[0].node, node);
  EXPECT_EQ(zone.GetHdrObjects()[0].index, 0);
  EXPECT_EQ(zone.GetHdrObjects()[0].value, 7) << "the item comes back with the part";
  ASSERT_EQ(zone.GetSortedTransparent().size(), 1u);
  EXPECT_FLOAT_EQ(zone.GetSortedTransparent().front().depth, 9.0f) << "camera to the box centre, squared";
  EXPECT_EQ(zone.GetSortedTransparent().front().index, 1);
  EXPECT_EQ(zone.GetSortedTransparent().front().value, 7);
  // Without the glow pass the glow part draws now; an unsorted blended part
  // waits in arrival order.
  display->SetCurrentViewportFlags(0);
  mesh->SetMaterial(1, unsorted);
  mesh->DrawSkinItem(&m_view, 7);
  EXPECT_EQ(Draws(), 1);
  ASSERT_EQ(zone.GetUnsortedTransparent().size(), 1u);
  // Order of arrival decides in this list, so no depth is worked out and it stays 0.
  EXPECT_FLOAT_EQ(zone.GetUnsortedTransparent()[0].depth, 0.0f);
  EXPECT_EQ(zone.GetUnsortedTransparent()[0].value, 7);
  // The transparent pass draws the part back through the item.
  mesh->DrawSkinItemPart(&m_view, zone.GetUnsortedTransparent()[0].index);
  EXPECT_EQ(Draws(), 1);
}

TEST_F(SkinItemTest, WithShadowRecordsPartsBecomeReferencesWithTheirBones) {
  if (!OpenScreen()) GTEST_SKIP() << "no recording device";
  NODE* node = nullptr;
  MESH* mesh = SkinnedMesh(&node);
  Bind(*mesh, {0, 1}, {2});
  const KCORE::AABB box(2.0f, 0.0f, 0.0f, 4.0f, 2.0f, 2.0f);
  m_loan.box = &box;
  struct CASE {
    const char* name;
    bool castsShadows, litRecords, passRecords;
    int32_t references;  // else drawn now
  };
  // Lit records count only for a mesh that casts shadows, while pass records are enough by
  // themselves. In the last row neither condition holds, and both geometries are drawn at once.
  for (const CASE& c : {CASE{"lit records of a shadow caster", true, true, false, 2},
                        CASE{"pass records alone", false, false, true, 2},
                        CASE{"lit records of a mesh that casts none", false, true, false, 0}}) {
    SCOPED_TRACE(c.name);
    mesh->SetFlag(MESH::FLAG_CASTS_SHADOWS, c.castsShadows);
    m_record.litRecords = c.litRecords;
    m_record.passRecords = c.passRecords;
    m_record.references.clear();
    m_screen->DeviceLog().clear();
    mesh->DrawSkinItem(&m_view, 1);
    ASSERT_EQ(int32_t(m_record.references.size()), c.references);
    // Each of the two geometries is either drawn or turned into a reference, never both here.
    EXPECT_EQ(Draws(), 2 - c.references);
  }
  mesh->SetFlag(MESH::FLAG_CASTS_SHADOWS, true);
  m_record.litRecords = true;
  m_record.references.clear();
  mesh->DrawSkinItem(&m_view, 1);
  ASSERT_EQ(m_record.references.size(), 2u);
  const KCORE::GEOMETRY_REF& first = *m_record.references[0];
  EXPECT_EQ(first._nGeometryIndex, 0);
  EXPECT_EQ(first._nBoneCount, 2u);
  // The bones are pointers to the skeleton's own matrices, so those must stay in place until the
  // reference has been drawn. Entries past the bone count are null.
  EXPECT_EQ(first._pBones[0], &m_bones[0].global);
  EXPECT_EQ(first._pBones[1], &m_bones[1].global);
  EXPECT_EQ(first._pBones[2], nullptr);
  ASSERT_NE(first._pBindMatrices, nullptr);
  // The bind matrices are indexed by the values of the bone table. Geometry 0's table is {1, 2},
  // so entry 2 is palette matrix 2, which belongs to bone 1.
  EXPECT_EQ(first._pBindMatrices[2], &m_palette[2]) << "offsets by the geometry's bone table";
  EXPECT_EQ(first._pCullingVolume, &box);
  EXPECT_NE(first._nFlags & 0x800u, 0u) << "no culling: main";
  EXPECT_EQ(m_record.references[1]->_nBoneCount, 1u);
  EXPECT_EQ(m_record.references[1]->_pBones[0], &m_bones[2].global);
  // As a shadow caster each part casts from its bones.
  m_record.references.clear();
  // Here the culling box is passed as an argument, and 0x800 stays clear, so these references are
  // not drawn in the main pass.
  mesh->SubmitSkinItemShadowCaster(&m_view, box);
  ASSERT_EQ(m_record.references.size(), 2u);
  EXPECT_EQ(m_record.references[0]->_nBoneCount, 2u);
  EXPECT_EQ(m_record.references[1]->_pBones[0], &m_bones[2].global);
  EXPECT_EQ(m_record.references[1]->_pBindMatrices[3], &m_palette[3]);
  EXPECT_EQ(m_record.references[1]->_pCullingVolume, &box);
  EXPECT_EQ(m_record.references[1]->_nFlags & 0x800u, 0u);
  // A bad bone gives no reference either way.
  Bind(*mesh, {0, 1}, {9});
  m_record.references.clear();
  mesh->DrawSkinItem(&m_view, 1);
  EXPECT_EQ(m_record.references.size(), 1u);
  m_record.references.clear();
  mesh->SubmitSkinItemShadowCaster(&m_view, box);
  EXPECT_EQ(m_record.references.size(), 1u);
}

// ---- stored image ----

using MeshImageTest = MeshTest;

TEST_F(MeshImageTest, AMeshRoundTripsThroughADatabank) {
  m_database->AddObject(MATERIAL::CLASS_ID, 12, OBJECT_DATA().Get());
  DATABANK_WRITER writer;
  {
    // The source mesh lives only inside this block. What is checked afterwards must therefore come
    // from the stored image.
    MESH live(MESH::GetClassDescriptor(), nullptr);
    INFO info;
    info.flags = 0x80 | 0x800 | 0x20;
    info.count = 2;
    info.collisionKind = 1;
    info.cylinders = 2;
    ASSERT_TRUE(Info(live, 5, info));
    ASSERT_TRUE(Data(live, 12, {{MATERIAL::CLASS_ID, 12, 4, 3.0f}, {}}));
    live.SetShadowLength(75.0f);
    live.GetDynamicAmbient() = COLOR_FLOAT(1.0f, 0.25f, 0.5f, 0.75f);
    live.AppendSubsetMapping({{3}});
    ASSERT_GE(writer.AddObject(MESH::CLASS_ID, 81, &live), 0);
  }
  // Object 81 is referred to before its bank is asked for, and the loaded mesh is then looked up
  // under the same class and id.
  COM_INSTANCE held(Handle(MESH::CLASS_ID, 81));
  writer.StoreIn(*m_database, 4);
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 4));
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  auto* mesh = Live<MESH>(MESH::CLASS_ID, 81);
  ASSERT_NE(mesh, nullptr);
  // 0x1000 was not given above: reading the info chunk derived it from 0x80 and 0x800, and it is
  // stored with the rest.
  EXPECT_EQ(mesh->GetFlags() & ~0xCu, 0x80u | 0x800u | 0x1000u | 0x20u);  // 0x4 and 0x8 from the material
  ASSERT_EQ(mesh->GetGeometryCount(), 2);
  EXPECT_EQ(mesh->GetGeometry(1)->GetVertexCount(), 4);
  ASSERT_FALSE(mesh->GetMaterialReference(0)->IsNull());
  EXPECT_EQ(mesh->GetMaterialReference(0)->GetHandle()->GetObjectId(), 12);
  EXPECT_TRUE(mesh->GetMaterialReference(1)->IsNull());
  EXPECT_EQ(mesh->GetGeometryValue(0), 4);
  EXPECT_FLOAT_EQ(mesh->GetShadowLength(), 75.0f);
  ASSERT_NE(mesh->GetLocalSphere(), nullptr);
  EXPECT_FLOAT_EQ(mesh->GetLocalSphere()->GetRadius(), 2.0f);
  ASSERT_NE(mesh->GetLocalBox(), nullptr);
  EXPECT_FLOAT_EQ(mesh->GetLocalBox()->GetExtent(0), 1.0f);
  ASSERT_NE(mesh->GetBoundingVolume(), nullptr);
  // The cast relies on collision kind 1, which loads as a cylinder.
  EXPECT_FLOAT_EQ(static_cast<KCORE::CYLINDER*>(mesh->GetBoundingVolume())->GetRadius(), 3.0f);
  ASSERT_EQ(mesh->GetCylinders().size(), 2u);
  EXPECT_FLOAT_EQ(mesh->GetCylinders()[1].GetRadius(), 2.0f);
  EXPECT_EQ(mesh->GetSubsetMapping(), (std::vector<int32_t>{0}));
  EXPECT_FLOAT_EQ(mesh->GetDynamicAmbient().g, 0.5f);
  EXPECT_FLOAT_EQ(mesh->GetBoneMatrices()[3].m[0][0], 1.0f);
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, MESH::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), MESH::IMAGE_SIZE);
  // Dropping the references must leave the material slots null, not pointing at released objects.
  mesh->ReleaseReferences();
  EXPECT_TRUE(mesh->GetMaterialReference(0)->IsNull());
}

TEST_F(MeshImageTest, BakedLightingRoundTripsInsideALightImage) {
  DATABANK_WRITER writer;
  {
    M3D::POINT_LIGHT light(M3D::POINT_LIGHT::GetClassDescriptor(), nullptr);
    auto data = std::make_unique<M3D::DATAS_PSEUDO_DYNAMIC_LIT>();
    M3D::MATERIAL_PSEUDO_DYNAMIC_LIT material;
    material.material = COM_INSTANCE(Handle(MATERIAL::CLASS_ID, 12));
    material.slot = 2;
    data->GetMaterials().push_back(std::move(material));
    for (int32_t format : {1, 2}) {
      M3D::VERTICES_PSEUDO_DYNAMIC_LIT record;
      record.mesh = COM_INSTANCE(Handle(MESH::CLASS_ID, 81));
      // The geometry number is set to the format so that the loaded record can be checked against
      // its own array below.
      record.geometry = format;
      record.array.reset(KCORE::VERTICES_PSEUDO_DYNAMIC_LIT_FACTORY::Create(format));
      record.array->Resize(3);
      const uint8_t steps[3] = {3, 0, 2};
      for (uint32_t i = 0; i < 3; ++i) {
        // Each format has its own setter, and the records go into separate lists: format 1 into
        // the plain vertices, format 2 into the packed ones.
        if (format == 1) record.array->SetEntryPC(i, steps[i], uint8_t(100 + i));
        if (format == 2) record.array->SetEntryPCPacked(i, steps[i], uint8_t(100 + i));
      }
      (format == 1 ? data->GetVertices() : data->GetPackedVertices()).push_back(std::move(record));
    }
    light.SetPseudoDynamicLit(std::move(data));
    ASSERT_GE(writer.AddObject(M3D::POINT_LIGHT::CLASS_ID, 91, &light), 0);
    // The baked data is taken off the light once the image has been written, before the light goes
    // out of scope.
    light.SetPseudoDynamicLit(nullptr);
  }
  COM_INSTANCE held(Handle(M3D::POINT_LIGHT::CLASS_ID, 91));
  writer.StoreIn(*m_database, 5);
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 5));
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  auto* light = Live<M3D::POINT_LIGHT>(M3D::POINT_LIGHT::CLASS_ID, 91);
  ASSERT_NE(light, nullptr);
  M3D::DATAS_PSEUDO_DYNAMIC_LIT* data = light->GetPseudoDynamicLit();
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->GetMaterials().size(), 1u);
  EXPECT_EQ(data->GetMaterials()[0].material.GetHandle()->GetObjectId(), 12);
  EXPECT_EQ(data->GetMaterials()[0].slot, 2);
  for (auto* list : {&data->GetVertices(), &data->GetPackedVertices()}) {
    ASSERT_EQ(list->size(), 1u);
    const M3D::VERTICES_PSEUDO_DYNAMIC_LIT& record = (*list)[0];
    EXPECT_EQ(record.mesh.GetHandle()->GetObjectId(), 81);
    ASSERT_NE(record.array, nullptr);
    EXPECT_EQ(record.array->GetFormat(), record.geometry);
    ASSERT_EQ(record.array->GetEntryCount(), 3u);
    EXPECT_EQ(record.array->GetReference(0), 3u);
    // The entries come back as stored and are not summed: entry 2 gives 2, not 3 + 0 + 2 = 5.
    EXPECT_EQ(record.array->GetReference(2), 2u);
    EXPECT_EQ(record.array->GetWeights()[1], 101);
  }
  light->ReleaseReferences();
}

TEST_F(MeshImageTest, AnUnknownPlatformRefusesTheRestore) {
  MESH_LOG log;
  MESH* mesh = NewMesh();
  ASSERT_TRUE(Info(*mesh, 4, INFO{}));
  // Platform 3 is not one the mesh can restore for. It gives up the geometry it had, so the count
  // falls from 1 to 0, and the log names the platform.
  mesh->InstanciateReferences(3);
  EXPECT_EQ(mesh->GetGeometryCount(), 0);
  EXPECT_TRUE(log.Has("platform 3"));
}

}  // namespace
}  // namespace VYN::TEST

namespace VYN::TEST {
namespace {

TEST_F(MeshTest, VisibilityWalksTheCullingStackInModeZero) {
  COM_INSTANCE meshReference;
  MESH* mesh = NewMesh(&meshReference);
  ASSERT_TRUE(Info(*mesh, 4, INFO{}));
  NODE* node = MeshNode(meshReference);
  MATRIX ahead = MATRIX::IDENTITY;
  ahead.m[3][2] = -10.0f;
  node->SetLocalMatrix(ahead);
  VIEW parameters;
  parameters.GetFrustum() = FRUSTRUM(1.0f, 1.0f, 100.0f, 1.0f);
  parameters.SetPointer(0, node);
  ASSERT_TRUE(mesh->TestVisibility(parameters)) << "in view without a stack";
  // A volume passes when it is the token 1; every active list needs one.
  M3D::MESH_DISPLAY_HOOKS hooks = M3D::GetMeshDisplayHooks();
  hooks.getView = [](M3D::MESH_VIEW& view) {
    view.cullingMode = 0;
    return true;
  };
  // The mesh passes a culling volume on as an untyped pointer and leaves its meaning to this hook,
  // so plain integers can serve as volumes here.
  hooks.testCullingVolume = [](const void* volume, const KCORE::OBB&, bool, bool&) {
    return *static_cast<const int*>(volume) == 1;
  };
  M3D::InstallMeshDisplayHooks(hooks);
  static const int pass = 1, miss = 0;
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  // One list with only a failing volume hides the mesh, and adding a passing volume to that list
  // shows it again. The second list is then empty, and since each list on the stack must let the
  // mesh through, it is hidden once more.
  display->PushCullingVolumes(1);
  display->AddCullingVolume(&miss);
  EXPECT_FALSE(mesh->TestVisibility(parameters));
  display->AddCullingVolume(&pass);
  EXPECT_TRUE(mesh->TestVisibility(parameters));
  display->PushCullingVolumes(0);
  EXPECT_FALSE(mesh->TestVisibility(parameters)) << "a list without volumes";
  // The stack belongs to the shared display manager and would otherwise carry over into the next
  // test.
  display->ClearCullingVolumes();
}

// The program's own view hooks: the culling mode is the kind of the record
// being drawn, the volumes are the records' clip hexahedra.
TEST_F(MeshTest, TheDisplaysViewCullsByTheRecordBeingDrawn) {
  COM_INSTANCE meshReference;
  MESH* mesh = NewMesh(&meshReference);
  ASSERT_TRUE(Info(*mesh, 4, INFO{}));
  NODE* node = MeshNode(meshReference);
  MATRIX ahead = MATRIX::IDENTITY;
  ahead.m[3][2] = -10.0f;
  node->SetLocalMatrix(ahead);
  VIEW parameters;
  parameters.GetFrustum() = FRUSTRUM(1.0f, 1.0f, 100.0f, 1.0f);
  parameters.SetPointer(0, node);
  M3D::InstallDisplayViewHooks();
  // Builds an axis-aligned cube of half size `half` around (x, 0, z) as a clip volume.
  auto cube = [](float x, float z, float half) {
    KCORE::OBB box;
    box.Set(VECTOR(x, 0, z), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), half, half, half);
    HEXAHEDRON h;
    h.SetFromOBB(box);
    return h;
  };
  // The mesh is at z = -10. The first cube spans x from -30 to 30 and z from -40 to 20 and
  // encloses it; the second lies around x = 200, well clear of it.
  const HEXAHEDRON around = cube(0.0f, -10.0f, 30.0f), aside = cube(200.0f, -10.0f, 1.0f);
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  M3D::SORTED_PORTAL_ZONE record;
  display->SetCurrentRecord(&record);
  struct CASE {
    int32_t kind;
    const HEXAHEDRON* volume;
    bool visible;
  } cases[] = {
      {M3D::SORTED_PORTAL_ZONE::KIND_TWIN, &around, true},
      {M3D::SORTED_PORTAL_ZONE::KIND_TWIN, &aside, false},
      {M3D::SORTED_PORTAL_ZONE::KIND_MIRROR, &aside, false},
      {M3D::SORTED_PORTAL_ZONE::KIND_CAMERA, &aside, true},  // the frustum alone
  };
  // Each row pushes one list and clears the stack again, so a row is judged by its own volume. The
  // kind alone makes the difference between the twin and the camera with the same far cube.
  for (const CASE& c : cases) {
    record.SetKind(c.kind);
    M3D::MESH_VIEW view;
    ASSERT_TRUE(M3D::GetDisplayView(view));
    EXPECT_EQ(view.cullingMode, c.kind);
    display->PushCullingVolumes(1);
    display->AddCullingVolume(c.volume);
    EXPECT_EQ(mesh->TestVisibility(parameters), c.visible) << c.kind;
    display->ClearCullingVolumes();
  }
  // The record is a local object, so the display manager must let go of it before the test ends.
  display->SetCurrentRecord(nullptr);
}

}  // namespace
}  // namespace VYN::TEST
