// Mesh groups from their "MSHGROUP" chunks (versions 0 to 5): the sub-mesh
// forms and flags, the shared geometries and their checked indices, the tree
// form each version reads, whole-chunk refusals, and how the group drives
// its sub-meshes and tree (visibility, queries, light passes, release).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/MeshGroup.h"
#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/MeshGroupGeometry.h"
#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/MeshGroupGeometryAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCom/Tests/ComTestSupport.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/DisplayReferenceFactory.h"
#include "KernelCore/Sources/Display/ShadowMapRef.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/VerticalRay.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/AabbTreeWriter.h"
#include "TestKit/Sources/GeometryStreamWriter.h"
#include "TestKit/Sources/MeshGroupParts.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace {

using M3D::MESH_GROUP;
using M3D::MESH_GROUP_GEOMETRY_ABC;

// Every geometry the chunks carry, shared or a sub-mesh's own, is this same quad, so tests tell
// records apart by flags, index and box rather than by shape.
std::vector<uint8_t> QuadGeometry() { return GeometryStreamBytes(MakeQuadGeometry(4, 0, 0, 1, 1, 0xFF00FF00u), 9); }

// Holds only what varies between sub-meshes in these tests; GroupChunk writes the rest fixed. A
// field reaches the bytes only if the version has room for it: display from version 1 on,
// sharedIndex in version 5 alone.
struct SUB_MESH {
  bool doubleSided = false;
  bool display = false;
  // Unsigned, but written as a signed 32-bit value, so 0xFFFFFFFF goes out as -1.
  uint32_t sharedIndex = 0;
};

// One floor triangle at height 2 under the origin, facing up.
TREE_DATA FloorTree() {
  TREE_DATA tree;
  // The order of the corners makes the face point up: the edges from the first corner are (0, 0,
  // 2) and (2, 0, 1), and their cross product is (0, 4, 0).
  tree.vertices = {VECTOR(-1, 2, -1), VECTOR(-1, 2, 1), VECTOR(1, 2, 0)};
  tree.cells.emplace_back();
  tree.cells[0].indices = {0, 1, 2};
  FitBoxes(tree);
  return tree;
}

// The tree's form that a chunk version carries.
TREE_FORM GroupTreeForm(int32_t version) {
  return version <= 1 ? TREE_FORM::SHORT_INDICES : version == 2 ? TREE_FORM::INT_INDICES : TREE_FORM::CURRENT_PLAIN;
}

// A chunk body of the version: m shared quads (versions 4 and 5), the
// sub-meshes, then the tree in the version's form, or, without one, only
// the vertex count treeCount.
std::vector<uint8_t> GroupChunk(int32_t version, const std::vector<SUB_MESH>& subMeshes, int32_t shared = 0,
                                int32_t treeCount = 0, const TREE_DATA* tree = nullptr) {
  BYTES b;
  if (version >= 4) {
    // The shared count and geometries come before the sub-mesh count, so in versions 4 and 5
    // offset 0 holds the shared count, which is what the SharedCountBeyondTheBytes case patches.
    b.Int(shared);
    for (int32_t i = 0; i < shared; ++i) b.Raw(QuadGeometry());
  }
  b.Int(static_cast<int32_t>(subMeshes.size()));
  for (const SUB_MESH& s : subMeshes) {
    // The fixed part of a block: 8 bytes here, 24 for the box and 16 for the sphere, 48 in all.
    // One flag byte puts the geometry at 49, two put it at 50, the offsets the refusal cases rely
    // on.
    b.Int(-1).Int(-1);
    // The box goes out as minimum and maximum for each axis in turn. Taken as two corners, the
    // same six floats would give a maximum y of 0, not the 1 that the version 0 test expects.
    for (float v : {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f}) b.Float(v);
    // Sphere centre, then radius 0.9.
    for (float v : {0.5f, 0.5f, 0.5f, 0.9f}) b.Float(v);
    b.Byte(s.doubleSided ? 1 : 0);
    // Version 0 has no such byte, so a display value set by a test is dropped there without
    // notice.
    if (version >= 1) b.Byte(s.display ? 1 : 0);
    b.Raw(QuadGeometry());
    if (version == 5) b.Int(static_cast<int32_t>(s.sharedIndex));
  }
  // Without a tree only the vertex count is written. A count of 0 reads as a chunk with no tree; a
  // count of 3, with no vertices behind it, is the TreeRefused case.
  if (tree != nullptr)
    b.Raw(TreeBytes(*tree, GroupTreeForm(version)));
  else
    b.Int(treeCount);
  return b.Get();
}

class MeshGroupTest : public ::testing::Test {
 protected:
  bool Read(const std::vector<uint8_t>& bytes, int32_t version) {
    // The stream works on a private copy, so the caller's bytes stay unchanged. Copy and stream
    // both end with this call, while m_group keeps its state, so a test can read a second chunk
    // over the first.
    std::vector<uint8_t> copy = bytes;
    KCORE::MEM_STREAM stream(copy.data(), static_cast<int32_t>(copy.size()));
    return m_group.ReadBody(stream, version);
  }

  // Declared before m_group on purpose: members are built in order and destroyed in reverse, so
  // the parts are installed before the group exists and outlive it.
  INSTALLED_MESH_GROUP_PARTS m_standIns;
  FAILURE_CAPTURE m_log;
  MESH_GROUP m_group{MESH_GROUP::GetClassDescriptor(), nullptr};
};

TEST_F(MeshGroupTest, VersionZeroGivesFormASubMeshesWithoutTheDisplayFlag) {
  // Both sub-meshes ask for display, yet version 0 writes no byte for it; a reader that expected
  // one would take the first geometry byte as a flag and lose its place.
  ASSERT_TRUE(Read(GroupChunk(0, {{true, true}, {false, true}}), 0));
  ASSERT_EQ(m_group.GetSubMeshCount(), 2);
  EXPECT_EQ(m_group.GetSharedCount(), 0);
  EXPECT_EQ(m_group.GetSubMesh(0)->GetFlags(), MESH_GROUP_GEOMETRY_ABC::FLAG_DOUBLE_SIDED);
  EXPECT_EQ(m_group.GetSubMesh(1)->GetFlags(), 0u) << "form A has no second flag: the byte after it is geometry";
  for (int32_t i = 0; i < 2; ++i) {
    const MESH_GROUP_GEOMETRY_ABC* record = m_group.GetSubMesh(i);
    ASSERT_NE(record->GetGeometry(), nullptr);
    EXPECT_EQ(record->GetGeometry()->GetVertexCount(), 4);
    EXPECT_EQ(record->GetGeometry()->GetVersion(), MESH_GROUP::GEOMETRY_VERSION);
    EXPECT_EQ(record->GetSource(), nullptr);
    EXPECT_FLOAT_EQ(record->GetSphere().GetRadius(), 0.9f);
    EXPECT_FLOAT_EQ(record->GetBox().GetMaximum().y, 1.0f);
    // Reading alone marks nothing visible; the flags change only once IsVisible has run.
    EXPECT_FALSE(m_group.IsSubMeshVisible(i));
  }
  EXPECT_EQ(m_log.Warnings(), 0);
}

// The flag value is compared with the whole flag word, which works because the case's sub-mesh is
// not double sided.
struct VERSION_CASE {
  int32_t version;
  uint32_t displayFlag;
};

// A ray down the y axis from above the floor tree.
bool HitsFloor(M3D::MESH_GROUP& group, float& distance) {
  // The ray starts at y 10 and the floor lies at y 2, so a hit gives a distance of 8. The distance
  // is copied out on a miss too, so callers check the result first.
  RAY_CAST_PARAMETERS query(RAY(VECTOR(0, 10, 0), VECTOR(0, -1, 0)));
  bool descend = false;
  const bool hit = group.RayCast(query, &descend);
  distance = query.bestDistance;
  return hit;
}

class MeshGroupVersionTest : public MeshGroupTest, public ::testing::WithParamInterface<VERSION_CASE> {};

TEST_P(MeshGroupVersionTest, ReadsItsFormsAndItsTreeForm) {
  const VERSION_CASE& c = GetParam();
  const TREE_DATA tree = FloorTree();
  // The sub-mesh keeps sharedIndex 0, which is valid against the single shared geometry, so
  // version 5 links it. Version 4 has the same shared geometry but no index to link by.
  ASSERT_TRUE(Read(GroupChunk(c.version, {{false, true}}, c.version >= 4 ? 1 : 0, 0, &tree), c.version));
  ASSERT_EQ(m_group.GetSubMeshCount(), 1);
  EXPECT_EQ(m_group.GetSubMesh(0)->GetFlags(), c.displayFlag);
  // The tree read in the version's form answers rays and gives the bounds.
  float distance = 0.0f;
  EXPECT_TRUE(HitsFloor(m_group, distance));
  EXPECT_FLOAT_EQ(distance, 8.0f);
  ASSERT_NE(m_group.GetRootBox(), nullptr);
  EXPECT_FLOAT_EQ(m_group.GetRootBox()->GetMaximum().y, 2.0f);
  EXPECT_EQ(m_group.GetSharedCount(), c.version >= 4 ? 1 : 0);
  if (c.version >= 4) EXPECT_EQ(m_group.GetShared(0)->GetFlags() & MESH_GROUP::GEOMETRY_SHARED, MESH_GROUP::GEOMETRY_SHARED);
  // Only version 5 carries indices, so only it links.
  EXPECT_EQ(m_group.GetSubMesh(0)->GetSource(), c.version == 5 ? m_group.GetShared(0) : nullptr);
}

INSTANTIATE_TEST_SUITE_P(Versions, MeshGroupVersionTest,
                         ::testing::Values(VERSION_CASE{0, 0}, VERSION_CASE{1, 0x20}, VERSION_CASE{2, 0x20},
                                           VERSION_CASE{3, 0x20}, VERSION_CASE{4, 0x20}, VERSION_CASE{5, 0x20}));

TEST_F(MeshGroupTest, VersionFiveWithoutSharedGeometriesKeepsTheIndicesAndLinksNothing) {
  // Index 7 would be out of range if anything were shared. With a shared count of 0 the check does
  // not apply: the index is kept, nothing is linked and no warning is logged.
  ASSERT_TRUE(Read(GroupChunk(5, {{false, false, 0}, {true, false, 7}}, 0), 5));
  ASSERT_EQ(m_group.GetSubMeshCount(), 2);
  EXPECT_EQ(m_group.GetSharedCount(), 0);
  EXPECT_EQ(m_group.GetSubMesh(0)->GetSharedIndex(), 0);
  EXPECT_EQ(m_group.GetSubMesh(1)->GetSharedIndex(), 7);
  EXPECT_EQ(m_group.GetSubMesh(0)->GetSource(), nullptr);
  EXPECT_EQ(m_group.GetSubMesh(1)->GetSource(), nullptr);
  EXPECT_EQ(m_log.Warnings(), 0);
}

TEST_F(MeshGroupTest, SharedGeometryIndicesAreCheckedAgainstTheSharedGeometries) {
  // With two shared geometries the valid indices are 0 and 1. A bad index costs only its own link
  // and one warning; the chunk as a whole is still accepted.
  ASSERT_TRUE(Read(GroupChunk(5, {{false, false, 1}, {false, false, 2}, {false, false, 0xFFFFFFFFu}}, 2), 5));
  EXPECT_EQ(m_group.GetSubMesh(0)->GetSource(), m_group.GetShared(1));
  EXPECT_EQ(m_group.GetSubMesh(1)->GetSource(), nullptr) << "index 2 of 2";
  EXPECT_EQ(m_group.GetSubMesh(2)->GetSource(), nullptr) << "index -1";
  EXPECT_EQ(m_log.Warnings(), 2);
}

struct REFUSAL_CASE {
  // Becomes the suffix of the test's name, so it must be unique and made of letters and digits, as
  // GoogleTest requires.
  const char* name;
  int32_t version;
  std::vector<uint8_t> bytes;
};

// Drops bytes from the end, down to an empty vector at most. Dropping 2 leaves half of the closing
// 4-byte tree count; dropping 30 from a version 2 chunk takes that count and 26 bytes of the last
// geometry.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t drop) {
  bytes.resize(bytes.size() > drop ? bytes.size() - drop : 0);
  return bytes;
}

// Overwrites four bytes, lowest first: 1000 becomes E8 03 00 00. There is no range check, so at +
// 4 must not pass the end of the bytes.
std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t at, int32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
  return bytes;
}

class MeshGroupRefusalTest : public MeshGroupTest, public ::testing::WithParamInterface<REFUSAL_CASE> {};

TEST_P(MeshGroupRefusalTest, RefusesTheWholeChunkAndKeepsWhatItHeld) {
  // Gives the group something to lose: one good sub-mesh, held before the damaged chunk arrives.
  ASSERT_TRUE(Read(GroupChunk(3, {{true, true}}), 3));
  MESH_GROUP_GEOMETRY_ABC* before = m_group.GetSubMesh(0);
  // Cleared so that the counts below belong to the refused read alone.
  m_log.Clear();
  EXPECT_FALSE(Read(GetParam().bytes, GetParam().version));
  EXPECT_GE(m_log.Warnings(), 1);
  EXPECT_EQ(m_log.Failures(), 0);
  ASSERT_EQ(m_group.GetSubMeshCount(), 1);
  // The same pointer, not merely an equal record: a refused chunk must not rebuild or replace what
  // the group held.
  EXPECT_EQ(m_group.GetSubMesh(0), before);
}

// Offsets: the count at 0 (after the shared count at 0 for 4 and 5); a
// sub-mesh's geometry starts 49 (form A) or 50 bytes into its block, its
// header's primitive kind 4 bytes after the console flag.
INSTANTIATE_TEST_SUITE_P(
    Damage, MeshGroupRefusalTest,
    ::testing::Values(
        REFUSAL_CASE{"Empty", 0, {}},
        REFUSAL_CASE{"CutInTheTree", 3, Cut(GroupChunk(3, {{}, {}}), 2)},
        REFUSAL_CASE{"CutInAGeometry", 2, Cut(GroupChunk(2, {{}, {}}), 30)},
        REFUSAL_CASE{"CountBeyondTheBytes", 1, Patched(GroupChunk(1, {{}}), 0, 1000)},
        REFUSAL_CASE{"NegativeCount", 0, Patched(GroupChunk(0, {{}}), 0, -1)},
        REFUSAL_CASE{"SharedCountBeyondTheBytes", 4, Patched(GroupChunk(4, {{}}, 1), 0, 0x7FFFFFFF)},
        REFUSAL_CASE{"UnknownPrimitiveKind", 3, Patched(GroupChunk(3, {{}}), 4 + 50 + 4, 77)},
        REFUSAL_CASE{"TreeRefused", 5, GroupChunk(5, {{}}, 0, 3)},
        REFUSAL_CASE{"UnknownVersion", 6, GroupChunk(5, {{}})}),
    [](const ::testing::TestParamInfo<REFUSAL_CASE>& info) { return std::string(info.param.name); });

TEST_F(MeshGroupTest, SubMeshesDecideVisibilityEachInItsOwnFlag) {
  ASSERT_TRUE(Read(GroupChunk(3, {{}, {}, {}}), 3));
  // In front of the view (down the negative z axis), beyond its far plane,
  // and in front again.
  const float depths[3] = {-11.0f, -501.0f, -21.0f};
  // Replaces the boxes read from the chunk, which are all alike, so that each sub-mesh gets its
  // own answer.
  for (int32_t i = 0; i < 3; ++i)
    m_group.GetSubMesh(i)->SetBox(KCORE::AABB(-1, -1, depths[i], 1, 1, depths[i] + 1));
  M3D::NODE node(M3D::NODE::GetClassDescriptor(), nullptr);
  VYN::DISPLAY_PARAMETERS parameters;
  parameters.SetPointer(VYN::DISPLAY_PARAMETERS::WORD_CURRENT_NODE, &node);
  parameters.GetFrustum() = FRUSTRUM(1.0f, 1.0f, 100.0f, 1.0f);
  EXPECT_TRUE(m_group.IsVisible(&parameters));
  EXPECT_TRUE(m_group.IsSubMeshVisible(0));
  EXPECT_FALSE(m_group.IsSubMeshVisible(1));
  EXPECT_TRUE(m_group.IsSubMeshVisible(2));
  // Sub-mesh 0 moves beyond the far plane and sub-mesh 2 behind the view, while sub-mesh 1 stays
  // out at -501. Flag 0 must fall from true to false, so each call has to rewrite the flags rather
  // than only set them.
  m_group.GetSubMesh(0)->SetBox(KCORE::AABB(-1, -1, -401, 1, 1, -400));
  m_group.GetSubMesh(2)->SetBox(KCORE::AABB(-1, -1, 19, 1, 1, 20));
  EXPECT_FALSE(m_group.IsVisible(&parameters)) << "every sub-mesh outside the view";
  EXPECT_FALSE(m_group.IsSubMeshVisible(0));
  EXPECT_FALSE(m_group.IsVisible(nullptr)) << "no view, nothing seen";
}

TEST_F(MeshGroupTest, RayCastsLeaveTheOutFlagSetHitOrNot) {
  const TREE_DATA tree = FloorTree();
  ASSERT_TRUE(Read(GroupChunk(3, {{}}, 0, 0, &tree), 3));
  // At x 5 the ray passes beside the triangle, which spans x -1 to 1; at x 0 it hits.
  for (float x : {5.0f, 0.0f}) {
    RAY_CAST_PARAMETERS query(RAY(VECTOR(x, 10, 0), VECTOR(0, -1, 0)));
    // Starts false, so the true expected below can only come from RayCast.
    bool descend = false;
    EXPECT_EQ(m_group.RayCast(query, &descend), x == 0.0f);
    EXPECT_TRUE(descend);
  }
  VERTICAL_RAY ray(VECTOR(0, 10, 0));
  // Both start at 0, so the 1 in below and the 0 in above show that the single floor was found
  // under the ray's origin.
  uint8_t above = 0, below = 0;
  EXPECT_TRUE(m_group.ContinueHierarchyQuery(ray, above, below));
  EXPECT_EQ(below, 1);
  EXPECT_EQ(above, 0);
  EXPECT_FLOAT_EQ(ray.below, -9.0f);
}

TEST_F(MeshGroupTest, QueriesLightPassesAndReleasesReachTheNamedSubMesh) {
  const TREE_DATA tree = FloorTree();
  ASSERT_TRUE(Read(GroupChunk(3, {{}, {}}, 0, 0, &tree), 3));
  m_group.GetSubMesh(1)->SetBox(KCORE::AABB(2, 0, 0, 4, 2, 2));
  // The camera's distance: from the box's centre, squared.
  M3D::NODE camera(M3D::NODE::GetClassDescriptor(), nullptr);
  // The box's centre is (3, 1, 1), so the camera is 5 away along z and the squared distance is 25.
  camera.SetLocalPosition(VECTOR(3, 1, 6));
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  display->SetCurrentCameraNode(&camera);
  M3D::NODE node(M3D::NODE::GetClassDescriptor(), nullptr);
  EXPECT_FLOAT_EQ(m_group.GetCameraDistance(1, &node), 25.0f);
  // Sub-mesh 5 does not exist; an index out of range gives 0.
  EXPECT_FLOAT_EQ(m_group.GetCameraDistance(5, &node), 0.0f);
  // The display manager is a shared instance and camera is local to this test, so the pointer must
  // be taken back before camera goes out of scope.
  display->SetCurrentCameraNode(nullptr);
  EXPECT_FLOAT_EQ(m_group.GetCameraDistance(1, &node), 0.0f) << "no camera";

  // The light passes: sub-mesh 1 alone lies in the light's volume.
  VYN::DISPLAY_PARAMETERS light;
  light.GetFrustum() = FRUSTRUM(1.0f, 1.0f, 100.0f, 1.0f);
  // Sub-mesh 0 goes behind the light's view and sub-mesh 1 in front of it, down the negative z
  // axis.
  m_group.GetSubMesh(0)->SetBox(KCORE::AABB(-1, -1, 8, 1, 1, 9));
  m_group.GetSubMesh(1)->SetBox(KCORE::AABB(-1, -1, -10, 1, 1, -9));
  EXPECT_FALSE(m_group.TestSubMeshVolume(0, &light));
  EXPECT_TRUE(m_group.TestSubMeshVolume(1, &light));
  EXPECT_FALSE(m_group.TestSubMeshVolume(7, &light));
  // The light chain keeps a pointer to this local, and m_group outlives the test body, so the
  // chains must be released before the test ends.
  KCORE::SHADOW_MAP_REF record;
  m_group.AddSubMeshShadow(1, 0, &record);
  m_group.AddSubMeshShadow(1, 1, &record);
  // No sub-mesh has index -1; the call must leave the chains of sub-mesh 1 as they are.
  m_group.AddSubMeshShadow(-1, 0, &record);
  // GetSubMesh returns the abstract record, while the light chains are reached through the
  // concrete type.
  auto* element = dynamic_cast<M3D::MESH_GROUP_GEOMETRY*>(m_group.GetSubMesh(1));
  ASSERT_NE(element, nullptr);
  ASSERT_NE(element->GetLightChain(0), nullptr);
  EXPECT_EQ(element->GetLightChain(0)->map, &record);
  ASSERT_NE(element->GetLightChain(1), nullptr);
  m_group.ReleaseDisplayData();
  EXPECT_EQ(element->GetLightChain(0), nullptr);
  EXPECT_EQ(element->GetLightChain(1), nullptr);

  // The references step keeps the tree it read; the release drops the
  // materials and keeps the geometries.
  m_group.InstanciateReferences(2);
  float distance = 0.0f;
  EXPECT_TRUE(HitsFloor(m_group, distance));
  m_group.ReleaseReferences();
  EXPECT_TRUE(element->GetMaterial().IsNull());
  EXPECT_NE(element->GetGeometry(), nullptr);
}

TEST_F(MeshGroupTest, WithoutTheCollisionPartsTheChunkStillReads) {
  // Must come before Read, because the records and the tree are made while the chunk is read.
  // Without the factories the sub-mesh still counts as one, held as a neutral record, and there is
  // no tree and so no root box.
  M3D::MESH_GROUP_GEOMETRY_ABC::SetFactory(nullptr);
  M3D::AABB_TREE_ABC::SetFactory(nullptr);
  ASSERT_TRUE(Read(GroupChunk(4, {{true, false}}, 1), 4));
  EXPECT_EQ(m_group.GetSubMeshCount(), 1);
  EXPECT_EQ(m_group.GetTree(), nullptr);
  EXPECT_EQ(m_group.GetRootBox(), nullptr);
  EXPECT_FALSE(m_group.IsVisible(nullptr)) << "the neutral record is never visible";
}

}  // namespace
}  // namespace VYN::TEST
