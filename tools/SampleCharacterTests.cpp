// The sample's character: written into a databank by the sample's writer,
// bound again the way the program loads it, stood up as a game-layer
// character of its catalog (skeleton from the joint tree, skin), a looping
// anim node played on it on fixed steps: its objects come back whole, its
// bones move and the wave comes round to where it started, every vertex
// follows its bone (as the plain-array figure says too), and its skinned
// group draws on the OpenGL device with the arm in two places.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeKinds.h"
#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Behavior/Skinning/Skin.h"
#include "3DEngine/Sources/Behavior/Skinning/SkinnedGroup.h"
#include "3DEngine/Sources/Display/RenderSkinnedGroup.h"
#include "3DEngine/Sources/SceneGraph/Entities/Joint/Joint.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "GameLayer/Sources/Character/Character.h"
#include "KernelCom/Sources/Catalog/Catalog.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/RenderPipelineDx.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/StaticCluster.h"
#include "KernelCore/Sources/Tools/VynTypes.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "TestKit/Sources/RenderTestContext.h"
#include "tools/SampleCharacter.h"

namespace VYN::TEST {
namespace {

using M3D::NODE;
using M3D::SKL_NODE;
using VYN::SAMPLE::AddSampleCharacter;
using VYN::SAMPLE::SAMPLE_CHARACTER;
using VYN::SAMPLE::SAMPLE_CHARACTER_FATHERS;
using VYN::TEST::CLIP_COUNT;
using VYN::TEST::SAMPLE_CLIPS;

constexpr int32_t FIRST_ID = 500;
constexpr int32_t BANK_ID = 3;

// The word a script passes for a reference.
uint32_t WordOf(const COM_INSTANCE& reference) { return P32<COM_HANDLE>(reference.GetHandle()).Raw(); }

class SampleCharacterTest : public DATABANK_TEST {
 protected:
  static void SetUpTestSuite() { InitAllClassDescriptors(); }
  void SetUp() override {
    DATABANK_TEST::SetUp();
    M3D::BEHAVIOR_MANAGER::GetDescriptor()->Init();
    m_manager = M3D::BEHAVIOR_MANAGER::Instance();
  }
  void TearDown() override {
    if (m_skeletonNode != nullptr) m_skeletonNode->StopAnimationContainer();
    if (auto* skeleton = m_skeletonNode != nullptr ? dynamic_cast<M3D::SKELETON*>(m_skeletonNode->GetEntity()) : nullptr)
      skeleton->DetachSkin();
    // The character tears its skeleton down and goes with its node.
    if (SINT::CHARACTER* character = SINT::CHARACTER::From(m_characterRef)) character->DeactivateNode();
    m_skeletonNode = nullptr;
    m_characterRef.Clear();
    m_skeletonRef.Clear();
    m_animRef.Clear();
    M3D::SKINNED_GROUP::SetFactory(nullptr);
    m_held.clear();
    m_bank.Clear();
    UnloadEverything();
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    // What the character's objects and the dynamic nodes left in the class
    // tables (they hold one another).
    SetComInstanceReleaseDisabled(true);
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor :
         {static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(SINT::CHARACTER::GetClassDescriptor()),
          static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(KCOM::GetCatalogDescriptor()), SKL_NODE::GetClassDescriptor(),
          M3D::HIPS_ANIM::GetClassDescriptor(), NODE::GetClassDescriptor(),
          M3D::SKELETON::GetClassDescriptor(), M3D::JOINT::GetClassDescriptor(),
          static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(M3D::SKIN::GetDescriptor()), M3D::MESH::GetClassDescriptor(),
          M3D::MATERIAL::GetClassDescriptor(), M3D::ANIM_PC::GetClassDescriptor()})
      DropHandles(descriptor);
    SetComInstanceReleaseDisabled(false);
    DATABANK_TEST::TearDown();
  }

  // The character written and its databank bound.
  void WriteAndBind() {
    DATABANK_WRITER writer;
    std::string why;
    ASSERT_TRUE(AddSampleCharacter(writer, FIRST_ID, m_ids, &why)) << why;
    // The handles the writer made for the references are gone with them.
    const std::pair<int32_t, int32_t> written[] = {
        {M3D::MESH::CLASS_ID, m_ids.mesh}, {M3D::MATERIAL::CLASS_ID, m_ids.material},
        {M3D::SKIN::CLASS_ID, m_ids.skin}, {M3D::SKELETON::CLASS_ID, m_ids.skeleton},
        {M3D::JOINT::CLASS_ID, m_ids.joints[0]}};
    for (const auto& [classId, objectId] : written) EXPECT_EQ(FindHandle(objectId, classId), nullptr) << classId;
    m_bank = Store(writer, BANK_ID);
    ASSERT_NE(m_bank.GetCommunicatorNoArgs(), nullptr);
  }
  COM_INSTANCE Object(int32_t classId, int32_t objectId) {
    COM_HANDLE* handle = FindHandle(objectId, classId);
    m_held.emplace_back(handle);
    return m_held.back();
  }
  template <typename T>
  T* Live(int32_t classId, int32_t objectId) {
    COM_HANDLE* handle = FindHandle(objectId, classId);
    return handle != nullptr ? dynamic_cast<T*>(handle->GetInstance()) : nullptr;
  }
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    m_held.emplace_back(descriptor->CreateInstance());
    return m_held.back();
  }
  static void Call(const COM_INSTANCE& self, int32_t method, std::vector<uint32_t> words) {
    COM_INSTANCE reference = self;
    reference.CallMethod(method, words.empty() ? nullptr : words.data(), nullptr);
  }

  // What a character of the figure does: its skeleton node built from the
  // catalog's joint tree (the databank hung the joint nodes under the
  // source node) and dressed with the skin as the character is activated;
  // then the wave played looping on it.
  void StandUp(const VECTOR& place = VECTOR(100.0f, 0.0f, -50.0f)) {
    m_characterRef = SINT::CHARACTER::Create(Object(KCOM::GetCatalogDescriptor()->GetClassId(), m_ids.catalog));
    SINT::CHARACTER* character = SINT::CHARACTER::From(m_characterRef);
    ASSERT_NE(character, nullptr);
    // As the stored character names it: bound again after a deactivation.
    character->SetLinkedObjectId(m_ids.catalog);
    m_skeletonNode = character->GetSkeletonNode();
    ASSERT_NE(m_skeletonNode, nullptr);
    m_skeletonRef = character->GetNodeHandle();
    m_skeletonNode->SetGlobalPosition(place, false);
    character->ActivateNode();
    ASSERT_TRUE(character->IsSkeletonBuilt());
    PlayWave();
  }
  // A new anim node of the wave, looping, played on the skeleton node.
  void PlayWave() { PlayClip(m_ids.animation, true); }
  void PlayClip(int32_t clip, bool loop) {
    m_animRef = New(M3D::HIPS_ANIM::GetClassDescriptor());
    Call(m_animRef, 57, {WordOf(Object(M3D::ANIM_PC::CLASS_ID, clip))});
    Call(m_animRef, 25, {loop ? 1u : 0u});
    m_skeletonNode->StartBehavior(m_animRef);
  }
  // The skinned display's work: one matrix per cluster, each cluster's
  // vertices moved from the mesh's geometry into a copy; the copy's
  // positions.
  void Skin(std::vector<VECTOR>& positions) {
    auto* skeleton = dynamic_cast<M3D::SKELETON*>(m_skeletonNode->GetEntity());
    ASSERT_NE(skeleton, nullptr);
    const M3D::SKIN_CLUSTER* item = skeleton->GetBoundSkin()->GetItem(0);
    KCORE::GEOMETRY_ABC* rest = Live<M3D::MESH>(M3D::MESH::CLASS_ID, m_ids.mesh)->GetGeometry(0);
    const int32_t count = rest->GetVertexCount();
    positions.assign(size_t(count), VECTOR(0.0f, 0.0f, 0.0f));
    std::vector<VECTOR> normals(positions);
    KCORE::GEOMETRY_ABC skinned;
    skinned.SetVertexArrays(count, positions.data(), normals.data(), nullptr, nullptr, nullptr);
    skinned.SetVertexFormat(rest->GetVertexFormat());
    std::vector<MATRIX> matrices;
    skeleton->BlendClusters(matrices);
    ASSERT_EQ(matrices.size(), item->clusters.size());
    KCORE::GEOMETRY_ABC* source = rest;
    KCORE::GEOMETRY_ABC* destination = &skinned;
    for (size_t k = 0; k < matrices.size(); ++k) item->clusters[k]->Transform(matrices[k], &source, &destination, 1);
  }
  // The plain-array figure, the same shape as the mesh, moved by the skin
  // matrices, is where the engine skinned it.
  void ExpectPlainFigureIn(const MATRIX (&skin)[SAMPLE_CHARACTER::BONES], const std::vector<VECTOR>& positions) {
    const VYN::SAMPLE::SCENE_MESH plain = VYN::SAMPLE::CharacterMesh();
    KCORE::GEOMETRY_ABC* rest = Live<M3D::MESH>(M3D::MESH::CLASS_ID, m_ids.mesh)->GetGeometry(0);
    const int32_t count = rest->GetVertexCount();
    ASSERT_EQ(int32_t(plain.vertices.size()), count);
    ASSERT_EQ(positions.size(), size_t(count));
    EXPECT_EQ(plain.indices.size(), size_t(rest->GetIndexCount()));
    const VECTOR* restPositions = rest->GetPositions(0);
    for (int32_t v = 0; v < count; ++v) {
      const float* at = plain.vertices[size_t(v)].position;
      ASSERT_NEAR(at[1], restPositions[v].y, 1e-6f) << v;
      VECTOR posed;
      skin[v / VYN::SAMPLE::CHARACTER_VERTICES_PER_BONE].TransformPoint(VECTOR(at[0], at[1], at[2]), posed);
      SCOPED_TRACE(v);
      EXPECT_NEAR(posed.x, positions[size_t(v)].x, 0.05f);
      EXPECT_NEAR(posed.y, positions[size_t(v)].y, 0.05f);
      EXPECT_NEAR(posed.z, positions[size_t(v)].z, 0.05f);
    }
  }

  M3D::BEHAVIOR_MANAGER* m_manager = nullptr;
  SAMPLE_CHARACTER m_ids;
  COM_INSTANCE m_bank;
  std::vector<COM_INSTANCE> m_held;
  COM_INSTANCE m_characterRef;
  COM_INSTANCE m_skeletonRef;
  COM_INSTANCE m_animRef;
  SKL_NODE* m_skeletonNode = nullptr;
};

TEST_F(SampleCharacterTest, ObjectsComeBackWholeFromTheDatabank) {
  ASSERT_NO_FATAL_FAILURE(WriteAndBind());
  EXPECT_EQ(m_failures.Failures(), 0);

  auto* mesh = Live<M3D::MESH>(M3D::MESH::CLASS_ID, m_ids.mesh);
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->GetGeometryCount(), 1);
  EXPECT_EQ(mesh->GetGeometry(0)->GetVertexCount(), 24 * SAMPLE_CHARACTER::BONES);
  ASSERT_NE(mesh->GetMaterial(0), nullptr);
  EXPECT_NE(dynamic_cast<M3D::MATERIAL*>(mesh->GetMaterial(0)), nullptr);

  auto* skin = Live<M3D::SKIN>(M3D::SKIN::CLASS_ID, m_ids.skin);
  ASSERT_NE(skin, nullptr);
  ASSERT_EQ(skin->GetItemCount(), 1);
  EXPECT_EQ(skin->GetItem(0)->mesh.GetHandle(), mesh->GetHandle());
  EXPECT_EQ(int32_t(skin->GetItem(0)->clusters.size()), SAMPLE_CHARACTER::BONES);
  EXPECT_TRUE(skin->IsDrawnAsGroups());

  auto* source = Live<NODE>(NODE::CLASS_ID, m_ids.sourceNode);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->GetEntityType(), M3D::KIND_SKELETON);
  auto* skeleton = dynamic_cast<M3D::SKELETON*>(source->GetEntity());
  ASSERT_NE(skeleton, nullptr);
  EXPECT_EQ(skeleton->GetSkin().GetHandle(), skin->GetHandle());
  for (int32_t b = 0; b < SAMPLE_CHARACTER::BONES; ++b) {
    auto* node = Live<NODE>(NODE::CLASS_ID, m_ids.jointNodes[b]);
    ASSERT_NE(node, nullptr) << b;
    auto* joint = dynamic_cast<M3D::JOINT*>(node->GetEntity());
    ASSERT_NE(joint, nullptr) << b;
    EXPECT_EQ(joint->GetBoneIndex(), b);
    // Hung under its father as the databank bound it.
    const int32_t father = SAMPLE_CHARACTER_FATHERS[b];
    auto* above = Live<NODE>(NODE::CLASS_ID, father >= 0 ? m_ids.jointNodes[father] : m_ids.sourceNode);
    EXPECT_EQ(node->GetFatherNode(), above) << b;
    EXPECT_TRUE(above != nullptr && above->HasChild(node)) << b;
  }
  // The catalog: the source node and the skin first, as a character wants.
  auto* catalog = Live<KCOM::COMMUNICATOR_CONTAINER>(KCOM::GetCatalogDescriptor()->GetClassId(), m_ids.catalog);
  ASSERT_NE(catalog, nullptr);
  ASSERT_GE(catalog->GetChildCount(), 2);
  EXPECT_EQ(catalog->GetChild(0).GetHandle(), source->GetHandle());
  EXPECT_EQ(catalog->GetChild(1).GetHandle(), skin->GetHandle());
  // The walking character's clips, the root carrying it forward and (the
  // turn round) turning it.
  for (int32_t c = 0; c < CLIP_COUNT; ++c) {
    SCOPED_TRACE(SAMPLE_CLIPS[c].name);
    auto* walkClip = Live<M3D::ANIM_PC>(M3D::ANIM_PC::CLASS_ID, m_ids.clips[c]);
    ASSERT_NE(walkClip, nullptr);
    EXPECT_EQ(walkClip->GetNbFrames(), uint32_t(SAMPLE_CLIPS[c].frames));
    EXPECT_STREQ(walkClip->GetName().GetBuffer(), SAMPLE_CLIPS[c].name);
    VECTOR start, end;
    walkClip->GetRootTranslationAt(start, false, 0.0f);
    walkClip->GetRootTranslationAt(end, false, float(SAMPLE_CLIPS[c].frames));
    EXPECT_NEAR(end.z - start.z, SAMPLE_CLIPS[c].forward, 1e-3f);
    // The heading's change, within a turn (180 and -180 are one).
    float turned = (walkClip->GetRootHeadingAt(false, float(SAMPLE_CLIPS[c].frames)) -
                    walkClip->GetRootHeadingAt(false, 0.0f)) * 57.29578f;
    turned -= 360.0f * std::round((turned - SAMPLE_CLIPS[c].turn) / 360.0f);
    EXPECT_NEAR(turned, SAMPLE_CLIPS[c].turn, 0.1f);
    EXPECT_NEAR(walkClip->GetRootHeadingAt(false, 0.5f * float(SAMPLE_CLIPS[c].frames)) * 57.29578f,
                0.5f * SAMPLE_CLIPS[c].turn, 0.1f)
        << "half way";
  }
  auto* clip = Live<M3D::ANIM_PC>(M3D::ANIM_PC::CLASS_ID, m_ids.animation);
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->GetNbTracks(), uint32_t(SAMPLE_CHARACTER::BONES + 1));
  EXPECT_EQ(clip->GetNbFrames(), uint32_t(SAMPLE_CHARACTER::CYCLE_FRAMES));
}

TEST_F(SampleCharacterTest, ACharacterBuildsItsSkeletonFromTheCatalogAndTheWaveLoops) {
  ASSERT_NO_FATAL_FAILURE(WriteAndBind());
  ASSERT_NO_FATAL_FAILURE(StandUp());
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_EQ(m_failures.Warnings(), 0);

  ASSERT_EQ(m_skeletonNode->GetBoneCount(0), SAMPLE_CHARACTER::BONES);
  auto* skeleton = dynamic_cast<M3D::SKELETON*>(m_skeletonNode->GetEntity());
  ASSERT_NE(skeleton, nullptr);
  EXPECT_NE(skeleton->GetBoundSkin(), nullptr) << "dressed with the skin";
  EXPECT_EQ(int32_t(skeleton->GetDynamicClusters(M3D::SKELETON::FIRST_LIST).size()), SAMPLE_CHARACTER::BONES);
  EXPECT_TRUE(m_manager->IsAnimated(m_skeletonRef));
  // The node kept its place.
  EXPECT_FLOAT_EQ(m_skeletonNode->GetGlobalPosition().x, 100.0f);

  // One step a frame (the engine's time step is in thirtieths of a second).
  std::vector<VECTOR> shoulder;
  std::vector<VECTOR> hips;
  // The arm turns about the figure's z axis only.
  std::vector<float> armDegrees;
  for (int32_t frame = 0; frame <= 2 * SAMPLE_CHARACTER::CYCLE_FRAMES; ++frame) {
    shoulder.push_back(m_skeletonNode->GetBonePosition(3));
    hips.push_back(m_skeletonNode->GetBonePosition(0));
    const QUATERNION arm = m_skeletonNode->GetBoneRotation(3);
    armDegrees.push_back(2.0f * std::atan2(arm.z, arm.w) * 180.0f / 3.14159265f);
    m_manager->Update(1.0f);
  }
  const auto distance = [](const VECTOR& a, const VECTOR& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
  };
  // The shoulder swings with the chest: a quarter cycle moves it.
  EXPECT_GT(distance(shoulder[1], shoulder[16]), 2.0f);
  // The hips stay where the node stands.
  EXPECT_NEAR(hips[5].x, 100.0f, 0.01f);
  EXPECT_NEAR(hips[5].z, -50.0f, 0.01f);
  // The arm waves: raised 90 degrees a quarter cycle in, 15 three quarters
  // in (with the chest's sway of 6 degrees).
  EXPECT_NEAR(armDegrees[15], 90.0f + 6.0f, 2.0f);
  EXPECT_NEAR(armDegrees[45], 15.0f - 6.0f, 2.0f);
  // A cycle later every bone is where it was.
  for (int32_t frame : {1, 7, 15, 30, 44}) {
    SCOPED_TRACE(frame);
    EXPECT_LT(distance(shoulder[size_t(frame)], shoulder[size_t(frame + SAMPLE_CHARACTER::CYCLE_FRAMES)]), 0.05f);
    EXPECT_NEAR(armDegrees[size_t(frame)], armDegrees[size_t(frame + SAMPLE_CHARACTER::CYCLE_FRAMES)], 0.1f);
  }
  EXPECT_TRUE(m_manager->IsAnimated(m_skeletonRef)) << "still playing after two cycles";
}

TEST_F(SampleCharacterTest, ActivatingAgainRebuildsTheSkeletonAndDressesItAgain) {
  ASSERT_NO_FATAL_FAILURE(WriteAndBind());
  ASSERT_NO_FATAL_FAILURE(StandUp());
  for (int32_t frame = 0; frame < 10; ++frame) m_manager->Update(1.0f);
  auto* first = dynamic_cast<M3D::SKELETON*>(m_skeletonNode->GetEntity());
  ASSERT_NE(first, nullptr);
  SINT::CHARACTER* character = SINT::CHARACTER::From(m_characterRef);
  character->DeactivateNode();
  EXPECT_FALSE(character->IsSkeletonBuilt());
  character->LoadResources(nullptr, true);
  character->ActivateNode();
  ASSERT_TRUE(character->IsSkeletonBuilt());
  PlayWave();
  EXPECT_EQ(m_failures.Failures(), 0);
  auto* second = dynamic_cast<M3D::SKELETON*>(m_skeletonNode->GetEntity());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(m_skeletonNode->GetBoneCount(0), SAMPLE_CHARACTER::BONES);
  EXPECT_NE(second->GetBoundSkin(), nullptr);
  EXPECT_EQ(int32_t(second->GetDynamicClusters(M3D::SKELETON::FIRST_LIST).size()), SAMPLE_CHARACTER::BONES);
  // The wave goes on over the new bones.
  const QUATERNION before = m_skeletonNode->GetBoneRotation(3);
  for (int32_t frame = 0; frame < 10; ++frame) m_manager->Update(1.0f);
  const QUATERNION after = m_skeletonNode->GetBoneRotation(3);
  EXPECT_GT(std::fabs(before.z - after.z) + std::fabs(before.w - after.w), 0.01f);
}

// The clips meet without a jump: a looping clip ends in its first pose,
// and each hand-over of a walk (standing to the first steps, the first
// steps to the walk, the walk to the last steps, the last steps and the
// turn back to standing) starts where the clip before it ends.
TEST(SampleCharacterClips, EachClipStartsInThePoseTheOneBeforeItEnds) {
  using VYN::TEST::SAMPLE_CLIP;
  struct MEETING {
    SAMPLE_CLIP from;
    bool atEnd;  // the end of `from` (else its start)
    SAMPLE_CLIP to;
    bool toEnd;
  };
  const MEETING meetings[] = {
      {VYN::TEST::CLIP_IDLE, true, VYN::TEST::CLIP_IDLE, false},
      {VYN::TEST::CLIP_WALK, true, VYN::TEST::CLIP_WALK, false},
      {VYN::TEST::CLIP_IDLE, false, VYN::TEST::CLIP_START_WALK, false},
      {VYN::TEST::CLIP_START_WALK, true, VYN::TEST::CLIP_WALK, false},
      {VYN::TEST::CLIP_WALK, true, VYN::TEST::CLIP_STOP_WALK, false},
      {VYN::TEST::CLIP_STOP_WALK, true, VYN::TEST::CLIP_IDLE, false},
      {VYN::TEST::CLIP_IDLE, false, VYN::TEST::CLIP_TURN, false},
      {VYN::TEST::CLIP_TURN, true, VYN::TEST::CLIP_IDLE, false},
      {VYN::TEST::CLIP_IDLE, false, VYN::TEST::CLIP_TURN_ROUND, false},
      {VYN::TEST::CLIP_TURN_ROUND, true, VYN::TEST::CLIP_IDLE, false},
  };
  for (const MEETING& m : meetings) {
    SCOPED_TRACE(std::string(SAMPLE_CLIPS[m.from].name) + " -> " + SAMPLE_CLIPS[m.to].name);
    QUATERNION a[SAMPLE_CHARACTER::BONES], b[SAMPLE_CHARACTER::BONES];
    VECTOR rootA, rootB;
    VYN::TEST::SampleClipPose(m.from, m.atEnd ? float(SAMPLE_CLIPS[m.from].frames) : 0.0f, a, rootA);
    VYN::TEST::SampleClipPose(m.to, m.toEnd ? float(SAMPLE_CLIPS[m.to].frames) : 0.0f, b, rootB);
    for (int32_t bone = 0; bone < SAMPLE_CHARACTER::BONES; ++bone) {
      // q and -q are the same rotation.
      const float dot = std::fabs(a[bone].x * b[bone].x + a[bone].y * b[bone].y + a[bone].z * b[bone].z +
                                  a[bone].w * b[bone].w);
      EXPECT_GT(dot, 0.9999f) << "bone " << bone;
    }
    EXPECT_NEAR(rootA.y, rootB.y, 1e-5f);
  }
  // The walk moves its bones: a quarter stride turns the legs' box.
  QUATERNION pose[SAMPLE_CHARACTER::BONES], later[SAMPLE_CHARACTER::BONES];
  VECTOR root;
  VYN::TEST::SampleClipPose(VYN::TEST::CLIP_WALK, 0.0f, pose, root);
  VYN::TEST::SampleClipPose(VYN::TEST::CLIP_WALK, 15.0f, later, root);
  EXPECT_LT(std::fabs(pose[0].x * later[0].x + pose[0].y * later[0].y + pose[0].z * later[0].z + pose[0].w * later[0].w),
            0.995f);
  EXPECT_NEAR(root.z, 0.5f * SAMPLE_CLIPS[VYN::TEST::CLIP_WALK].forward, 1e-3f);
}

TEST_F(SampleCharacterTest, EveryVertexFollowsItsBone) {
  ASSERT_NO_FATAL_FAILURE(WriteAndBind());
  ASSERT_NO_FATAL_FAILURE(StandUp());
  RENDER_TEST_CONTEXT render;
  ASSERT_TRUE(render.IsOpen());
  for (int32_t frame = 0; frame < 20; ++frame) m_manager->Update(1.0f);

  std::vector<VECTOR> positions;
  ASSERT_NO_FATAL_FAILURE(Skin(positions));
  auto* skeleton = dynamic_cast<M3D::SKELETON*>(m_skeletonNode->GetEntity());
  KCORE::GEOMETRY_ABC* rest = Live<M3D::MESH>(M3D::MESH::CLASS_ID, m_ids.mesh)->GetGeometry(0);
  const int32_t count = rest->GetVertexCount();

  // Vertex v of box b, bound at rest: through the bone's inverse rest pose,
  // its current world matrix, back into the node's space.
  MATRIX toNode;
  toNode.SetInverseAffine(m_skeletonNode->GetGlobalMatrix());
  const VECTOR* restPositions = rest->GetPositions(0);
  ASSERT_NE(restPositions, nullptr);
  for (int32_t v = 0; v < count; ++v) {
    const int32_t bone = v / (count / SAMPLE_CHARACTER::BONES);
    VECTOR atRest, world, expected;
    skeleton->GetPalette()[size_t(bone) + 1].TransformPoint(restPositions[v], atRest);
    m_skeletonNode->GetBones(0)[bone].global.TransformPoint(atRest, world);
    toNode.TransformPoint(world, expected);
    SCOPED_TRACE(v);
    EXPECT_NEAR(positions[size_t(v)].x, expected.x, 0.01f);
    EXPECT_NEAR(positions[size_t(v)].y, expected.y, 0.01f);
    EXPECT_NEAR(positions[size_t(v)].z, expected.z, 0.01f);
  }
  // The arm has left its rest place.
  const int32_t armTip = 3 * (count / SAMPLE_CHARACTER::BONES) + 1;
  EXPECT_GT(std::fabs(positions[size_t(armTip)].y - restPositions[armTip].y), 5.0f);

  // The plain-array figure's skin matrices put it in the same pose (frame
  // 20 is one of the clip's keys).
  MATRIX skin[SAMPLE_CHARACTER::BONES];
  VYN::SAMPLE::CharacterSkinMatrices(20.0f, skin);
  ExpectPlainFigureIn(skin, positions);
}

// The skin matrices of a walking character's clip put the plain-array
// figure in the pose the engine gives the clip.
TEST_F(SampleCharacterTest, TheClipsSkinMatricesGiveTheEnginesPose) {
  ASSERT_NO_FATAL_FAILURE(WriteAndBind());
  ASSERT_NO_FATAL_FAILURE(StandUp());
  RENDER_TEST_CONTEXT render;
  ASSERT_TRUE(render.IsOpen());
  for (const VYN::TEST::SAMPLE_CLIP clip : {VYN::TEST::CLIP_IDLE, VYN::TEST::CLIP_TURN}) {
    SCOPED_TRACE(SAMPLE_CLIPS[clip].name);
    m_skeletonNode->StopAnimationContainer();
    PlayClip(m_ids.clips[clip], false);
    // A key of the clip.
    for (int32_t frame = 0; frame < 8; ++frame) m_manager->Update(1.0f);
    std::vector<VECTOR> positions;
    ASSERT_NO_FATAL_FAILURE(Skin(positions));
    MATRIX skin[SAMPLE_CHARACTER::BONES];
    VYN::TEST::CharacterSkinMatrices(clip, 8.0f, skin);
    ExpectPlainFigureIn(skin, positions);
  }
}

TEST_F(SampleCharacterTest, TheWavingFigureDrawsOnTheDevice) {
  std::string reason;
  if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
  RENDER_TEST_CONTEXT::OPTIONS options;
  options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
  RENDER_TEST_CONTEXT screen(options);
  ASSERT_TRUE(screen.IsOpen());
  KCORE::RENDER_CONTEXT_DX9_PC* context = screen.Context();
  KCORE::RENDER_PIPELINE_DX* pipeline = context->GetRenderPipeline();
  ASSERT_NE(pipeline, nullptr);
  // The skin's item becomes the render pipeline's skinned group, as with the
  // program's render links.
  M3D::SKINNED_GROUP::SetFactory(&M3D::RENDER_SKINNED_GROUP::Make);
  ASSERT_NO_FATAL_FAILURE(WriteAndBind());
  // 455 in front of the device's camera, the feet below its eye.
  ASSERT_NO_FATAL_FAILURE(StandUp(VECTOR(0.0f, -91.0f, -455.0f)));
  auto* skeleton = dynamic_cast<M3D::SKELETON*>(m_skeletonNode->GetEntity());
  ASSERT_NE(skeleton, nullptr);
  ASSERT_EQ(skeleton->GetSkinnedGroups(M3D::SKELETON::FIRST_LIST).size(), 1u);

  context->SetViewMatrix(nullptr);
  context->SetProjection(1.0f, 50.0f, 10000.0f, 640.0f / 480.0f);
  // A frame: cleared grey, the figure's group skinned and drawn (unlit and
  // without ambient it is black), read back.
  const COLOR grey(0xFF808080u);
  const auto frame = [&] {
    skeleton->ClearSkinnedGroupMarks();
    EXPECT_TRUE(context->BeginScene());
    context->Clear(3, &grey, 1.0f, 0);
    skeleton->ComputeItemMatrices(0);
    skeleton->SubmitSkinnedGroups();
    pipeline->DrawPendingGroups(0);
    context->EndScene();
    return screen.ReadBackBuffer();
  };
  const auto figurePixels = [](const std::vector<uint32_t>& pixels) {
    int32_t n = 0;
    for (uint32_t p : pixels) n += (p & 0xFFFFFFu) != 0x808080u ? 1 : 0;
    return n;
  };
  // A quarter of the cycle in (the arm raised), then three quarters (low).
  for (int32_t step = 0; step < SAMPLE_CHARACTER::CYCLE_FRAMES / 4; ++step) m_manager->Update(1.0f);
  const std::vector<uint32_t> raised = frame();
  for (int32_t step = 0; step < SAMPLE_CHARACTER::CYCLE_FRAMES / 2; ++step) m_manager->Update(1.0f);
  const std::vector<uint32_t> lowered = frame();
  ASSERT_EQ(raised.size(), 640u * 480u);
  ASSERT_EQ(lowered.size(), raised.size());
  // The figure covers a part of the screen (about 72 by 180 at 455).
  EXPECT_GT(figurePixels(raised), 640 * 480 / 50);
  EXPECT_LT(figurePixels(raised), 640 * 480 / 4);
  // Its arm moved: pixels it covered in one frame are clear in the other.
  int32_t changed = 0;
  for (size_t i = 0; i < raised.size(); ++i) changed += (raised[i] & 0xFFFFFFu) != (lowered[i] & 0xFFFFFFu) ? 1 : 0;
  EXPECT_GT(changed, 640 * 480 / 200);
  // Above the head only the raised arm reaches.
  const auto rowHasFigure = [](const std::vector<uint32_t>& pixels, int32_t from, int32_t to) {
    for (int32_t y = from; y < to; ++y)
      for (int32_t x = 0; x < 640; ++x)
        if ((pixels[size_t(y * 640 + x)] & 0xFFFFFFu) != 0x808080u) return true;
    return false;
  };
  int32_t top = 0;
  while (top < 480 && !rowHasFigure(lowered, top, top + 1)) ++top;
  ASSERT_LT(top, 480);
  EXPECT_TRUE(rowHasFigure(raised, 0, top)) << "the raised arm reaches above the lowered figure's top row " << top;
}

}  // namespace
}  // namespace VYN::TEST
