// The stored images of mesh groups (shared geometries, sub-mesh records with
// their geometries, materials, indices and flags) and of block catalogues
// (grid, window, cell size, extents and references), written by the databank
// writer, bound again by a databank and brought back to use.
#include <gtest/gtest.h>

#include "3DEngine/Sources/SceneGraph/Blocs/BlocCatalog.h"
#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/MeshGroup.h"
#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/MeshGroupGeometry.h"
#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/MeshGroupGeometryAbc.h"
#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCom/Sources/Streaming/CommunicatorPartition.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/AabbTreeWriter.h"
#include "TestKit/Sources/GeometryStreamWriter.h"
#include "TestKit/Sources/MeshGroupParts.h"

namespace VYN::TEST {
namespace {

using M3D::BLOC_CAT;
using M3D::MESH_GROUP;

// The tests here share one path: build an object in an inner scope, hand it to a DATABANK_WRITER,
// let the source object die, take a handle, Bind the databank, then look the object up by class
// and id. What the checks see therefore comes from the stored image and not from the object that
// was written.
class ImageTest : public DATABANK_FIXTURE<SceneTest> {
 protected:
  void SetUp() override {
    DATABANK_FIXTURE<SceneTest>::SetUp();
    // The engine's own classes, not the scene tests' stand-in of 2109.
    MESH_GROUP::GetClassDescriptor()->Init();
    BLOC_CAT::GetClassDescriptor()->Init();
    KCOM::COMMUNICATOR_PARTITION::GetClassDescriptor()->Init();
    // Points the class id table at the engine's MESH_GROUP descriptor for the length of one test.
    // TearDown has to undo this, or later fixtures in the same process would get the engine's
    // class where they expect their own entry.
    KCOM::SetClassIdTableEntry(MESH_GROUP::GetClassDescriptor());
  }
  void TearDown() override {
    DATABANK_FIXTURE<SceneTest>::TearDown();
    DropClassHandles(MESH_GROUP::GetClassDescriptor());
    DropClassHandles(BLOC_CAT::GetClassDescriptor());
    DropClassHandles(KCOM::COMMUNICATOR_PARTITION::GetClassDescriptor());
    // Puts the entry from Entities() back in place of the one SetUp installed, after the handles
    // of the engine's class are dropped.
    KCOM::SetClassIdTableEntry(Entities()[M3D::CLASS_ID_MESH_GROUP].get());
  }
  // Stores the writer's objects in databank bankId and binds it.
  void Bind(const DATABANK_WRITER& writer, int32_t bankId) {
    // The databank has to be in the database before it is asked for by id on the next lines. A
    // failed ASSERT here leaves only Bind and not the calling test, so each caller still checks
    // the looked-up pointer for null before using it.
    writer.StoreIn(*m_database, bankId);
    COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, bankId));
    ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
    // Keeps the databank referenced after the local instance goes out of scope, for as long as the
    // test reads objects bound from it.
    m_held.push_back(bank);
  }

  // No test names this member. It acts by its lifetime alone: constructed before SetUp runs and
  // destroyed after TearDown.
  INSTALLED_MESH_GROUP_PARTS m_standIns;
};

// Gives the stream bytes of a four-vertex quad, ready to be embedded raw in a mesh group chunk.
// The vertex count of 4 is what the tests look for after the round trip.
std::vector<uint8_t> Quad(float size) {
  return GeometryStreamBytes(MakeQuadGeometry(4, 0, 0, size, size, 0xFF808080u), 9);
}

TEST_F(ImageTest, MeshGroupsRoundTripThroughADatabank) {
  // An object without data is enough: the material reference of sub-mesh 0 only needs an id that
  // exists in the database.
  m_database->AddObject(NODE::CLASS_ID, 77, {});
  DATABANK_WRITER writer;
  {
    BYTES chunk;
    // The body opens with the number of shared geometries, the one shared quad, then the number of
    // sub-mesh records that follow.
    chunk.Int(1).Raw(Quad(3.0f)).Int(2);
    for (int32_t i = 0; i < 2; ++i) {
      if (i == 0)
        chunk.Int(NODE::CLASS_ID).Int(77);
      else
        chunk.Int(-1).Int(-1);
      // The box goes in as a minimum and maximum pair per axis, so x runs from 0 to 1 + i. The
      // four floats after it are the sphere's centre and radius. Both vary with i, so swapped
      // records would show in the checks.
      for (float v : {0.0f, 1.0f + i, 0.0f, 2.0f, 0.0f, 3.0f}) chunk.Float(v);
      for (float v : {0.5f, 1.0f, 1.5f, 2.0f + i}) chunk.Float(v);
      // The closing integer is the index of the shared geometry. Both records name 0, and
      // GetSource must lead back to the shared quad after the load.
      chunk.Byte(i == 0 ? 1 : 0).Byte(1).Raw(Quad(1.0f + i)).Int(0);
    }
    // A tree of eight floors at heights 0 to 7 along x, compressed cells.
    std::vector<VECTOR> vertices;
    std::vector<uint32_t> indices;
    for (uint32_t k = 0; k < 8; ++k) {
      const float x = float(k), h = float(k);
      // Floor k is a right triangle at height k, spanning x from k to k + 1 and z from 0 to 1.
      // Eight floors of three vertices of their own give the 24 vertices expected later, and the
      // last one reaches x = 8, the root box's maximum.
      vertices.insert(vertices.end(), {VECTOR(x, h, 0), VECTOR(x, h, 1), VECTOR(x + 1, h, 0)});
      indices.insert(indices.end(), {3 * k, 3 * k + 1, 3 * k + 2});
    }
    chunk.Raw(TreeBytes(BuildMedianTree(vertices, indices, 2), TREE_FORM::CURRENT_COMPRESSED));
    MESH_GROUP group(MESH_GROUP::GetClassDescriptor(), nullptr);
    std::vector<uint8_t> bytes = chunk.Get();
    KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(group.ReadBody(stream, 5));
    ASSERT_GE(writer.AddObject(MESH_GROUP::CLASS_ID, 61, &group), 0);
  }
  // Taken before the databank is bound and cleared only after the last use of the bare group
  // pointer below.
  COM_INSTANCE held(Handle(MESH_GROUP::CLASS_ID, 61));
  Bind(writer, 4);

  auto* group = Live<MESH_GROUP>(MESH_GROUP::CLASS_ID, 61);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->GetSharedCount(), 1);
  ASSERT_NE(group->GetShared(0), nullptr);
  EXPECT_EQ(group->GetShared(0)->GetVertexCount(), 4);
  ASSERT_EQ(group->GetSubMeshCount(), 2);
  for (int32_t i = 0; i < 2; ++i) {
    const M3D::MESH_GROUP_GEOMETRY_ABC* record = group->GetSubMesh(i);
    EXPECT_EQ(record->GetFlags(), i == 0 ? 0x21u : 0x20u) << i;
    EXPECT_EQ(record->GetSharedIndex(), 0);
    EXPECT_EQ(record->GetSource(), group->GetShared(0)) << "linked again after the load";
    ASSERT_NE(record->GetGeometry(), nullptr);
    EXPECT_EQ(record->GetGeometry()->GetVertexCount(), 4);
    EXPECT_FLOAT_EQ(record->GetBox().GetMaximum().x, 1.0f + i);
    EXPECT_FLOAT_EQ(record->GetSphere().GetRadius(), 2.0f + i);
    EXPECT_FALSE(group->IsSubMeshVisible(i));
  }
  ASSERT_FALSE(group->GetSubMesh(0)->GetMaterial().IsNull());
  EXPECT_EQ(group->GetSubMesh(0)->GetMaterial().GetHandle()->GetObjectId(), 77) << "the material's id resolved";
  EXPECT_TRUE(group->GetSubMesh(1)->GetMaterial().IsNull());
  // The tree came back whole: its cells, its root box and its answers.
  const auto* tree = dynamic_cast<const M3D::AABB_TREE*>(group->GetTree());
  ASSERT_NE(tree, nullptr);
  ASSERT_NE(tree->GetCompressedTree(), nullptr);
  EXPECT_TRUE(tree->GetCompressedTree()->HasChildren());
  EXPECT_EQ(tree->GetVertexCount(), 24u);
  ASSERT_NE(group->GetRootBox(), nullptr);
  EXPECT_FLOAT_EQ(group->GetRootBox()->GetMaximum().x, 8.0f);
  for (uint32_t k = 0; k < 8; ++k) {
    // The ray starts at height 20 and points straight down at x = k + 0.2, z = 0.2. That point is
    // inside triangle k because 0.2 + 0.2 is below 1, and no other floor covers that x. The hit
    // distance is thus 20 - k, for example 13 for the highest floor.
    RAY_CAST_PARAMETERS query(RAY(VECTOR(k + 0.2f, 20.0f, 0.2f), VECTOR(0, -1, 0)));
    bool descend = false;
    EXPECT_TRUE(group->RayCast(query, &descend)) << k;
    EXPECT_FLOAT_EQ(query.bestDistance, 20.0f - float(k)) << k;
  }
  held.Clear();

  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, MESH_GROUP::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  // Pins the size of the stored record: a change to its fields that alters the size fails here.
  EXPECT_EQ(layout->GetImageSize(), 60u);
}

TEST_F(ImageTest, AConsoleDatabanksElementGeometriesComeBackAsDeviceGeometries) {
  DATABANK_WRITER writer;
  writer.SetMode(1);
  {
    BYTES chunk;
    // This body is read as form 3, which starts directly at the sub-mesh count. The shared
    // geometries that lead form 5 are absent, and no tree follows the record.
    chunk.Int(1).Int(-1).Int(-1);
    for (float v : {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f}) chunk.Float(v);
    for (float v : {0.5f, 0.5f, 0.5f, 1.0f}) chunk.Float(v);
    chunk.Byte(0).Byte(0).Raw(Quad(1.0f)).Int(0);
    MESH_GROUP group(MESH_GROUP::GetClassDescriptor(), nullptr);
    std::vector<uint8_t> bytes = chunk.Get();
    KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    ASSERT_TRUE(group.ReadBody(stream, 3));
    // The element of a console data set holds a console geometry.
    auto* console = new KCORE::GEOMETRY_PS2();
    console->SetPrimitiveAndFormat(3, 4);
    console->BeginVertices(3, 0, 0, false);
    for (int32_t i = 0; i < 3; ++i) console->AddPosition(VECTOR(float(i), 0.0f, 1.0f));
    // Takes the place of the quad read from the chunk. Three vertices instead of four let the
    // checks below tell which geometry was stored. The test does not delete the console geometry
    // itself.
    group.GetSubMesh(0)->SetGeometry(console);
    ASSERT_GE(writer.AddObject(MESH_GROUP::CLASS_ID, 63, &group), 0);
  }
  COM_INSTANCE held(Handle(MESH_GROUP::CLASS_ID, 63));
  Bind(writer, 6);
  auto* group = Live<MESH_GROUP>(MESH_GROUP::CLASS_ID, 63);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->GetSubMeshCount(), 1);
  ASSERT_NE(dynamic_cast<M3D::MESH_GROUP_GEOMETRY*>(group->GetSubMesh(0)), nullptr) << "the program's element";
  // The loaded element must expose a device geometry that still carries the console one inside.
  // Count and positions are asked of the device geometry, so vertex 2 has to answer x = 2 as added
  // above.
  auto* device = dynamic_cast<KCORE::GEOMETRY_DX*>(group->GetSubMesh(0)->GetGeometry());
  ASSERT_NE(device, nullptr) << "converted after the load";
  ASSERT_NE(device->GetConsoleGeometry(), nullptr);
  EXPECT_EQ(device->GetVertexCount(), 3);
  VECTOR p;
  ASSERT_TRUE(device->GetPosition(p, 2));
  EXPECT_FLOAT_EQ(p.x, 2.0f);
  held.Clear();
}

TEST_F(ImageTest, BlockCataloguesRoundTripThroughADatabank) {
  for (int32_t id : {700, 701}) m_database->AddObject(NODE::CLASS_ID, id, {});
  m_database->AddObject(KCOM::CLASS_ID_COMMUNICATOR_PARTITION, 900, {});
  DATABANK_WRITER writer;
  {
    BLOC_CAT catalog(BLOC_CAT::GetClassDescriptor(), nullptr);
    // The six values are the minimum corner followed by the maximum corner. The spans of 40, 20
    // and 80 equal four cells of 10, 5 and 20, which keeps bounds, cell size and grid in
    // agreement.
    catalog.SetBounds(KCORE::AABB(-8, 0, 4, 32, 20, 84));
    catalog.SetCellSize(VECTOR(10, 5, 20));
    catalog.SetGridSize(BLOC_CAT::CELL{4, 4, 4});
    catalog.SetExtents(BLOC_CAT::EXTENTS{2, 1, 1, 0, 1});
    catalog.SetCenter(BLOC_CAT::CELL{2, 1, 3});
    // The window is derived from centre and extents, so it is computed after both are set. The
    // stored image then holds a window that the checks can compare.
    catalog.RecomputeWindow();
    catalog.GetListedNodes() = {COM_INSTANCE(NODE::CLASS_ID, 700), COM_INSTANCE(NODE::CLASS_ID, 701)};
    catalog.SetBlocPartitions(COM_INSTANCE(KCOM::CLASS_ID_COMMUNICATOR_PARTITION, 900));
    ASSERT_GE(writer.AddObject(BLOC_CAT::CLASS_ID, 62, &catalog), 0);
  }
  COM_INSTANCE held(Handle(BLOC_CAT::CLASS_ID, 62));
  Bind(writer, 5);

  auto* catalog = Live<BLOC_CAT>(BLOC_CAT::CLASS_ID, 62);
  ASSERT_NE(catalog, nullptr);
  EXPECT_FLOAT_EQ(catalog->GetBounds().GetMinimum().x, -8.0f);
  EXPECT_FLOAT_EQ(catalog->GetBounds().GetMaximum().z, 84.0f);
  EXPECT_FLOAT_EQ(catalog->GetCellSize().z, 20.0f);
  EXPECT_EQ(catalog->GetGridSize(), (BLOC_CAT::CELL{4, 4, 4}));
  EXPECT_EQ(catalog->GetExtents(), (BLOC_CAT::EXTENTS{2, 1, 1, 0, 1}));
  EXPECT_EQ(catalog->GetCenter(), (BLOC_CAT::CELL{2, 1, 3}));
  // From centre (2, 1, 3), sideways 1 gives x from 1 to 3, below 0 and above 1 give y from 1 to 2,
  // behind 1 and ahead 2 give z from 2 to 5. The window is not cut to the grid: z = 5 lies past
  // the last cell, 3.
  EXPECT_EQ(catalog->GetWindowMinimum(), (BLOC_CAT::CELL{1, 1, 2}));
  EXPECT_EQ(catalog->GetWindowMaximum(), (BLOC_CAT::CELL{3, 2, 5}));
  ASSERT_EQ(catalog->GetListedNodes().size(), 2u);
  EXPECT_EQ(catalog->GetListedNodes()[1].GetHandle()->GetObjectId(), 701);
  ASSERT_FALSE(catalog->GetBlocPartitions().IsNull());
  EXPECT_EQ(catalog->GetBlocPartitions().GetHandle()->GetObjectId(), 900);
  // Neither node was set on the source catalogue, so both must come back as null references. With
  // no tracked node there are no slots either.
  EXPECT_TRUE(catalog->GetTrackedNode().IsNull());
  EXPECT_TRUE(catalog->GetRootNode().IsNull());
  EXPECT_EQ(catalog->GetSlotCount(), 0);
  EXPECT_EQ(catalog->GetPendingCount(), 0);
  held.Clear();

  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, BLOC_CAT::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), BLOC_CAT::IMAGE_SIZE);
}

}  // namespace
}  // namespace VYN::TEST
