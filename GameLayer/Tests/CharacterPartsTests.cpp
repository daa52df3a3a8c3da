// CHARACTER's bones, attachments and bone cameras, collision switches,
// watch, vapour, marker and dynamic lighting, on the sample character's
// catalog (TestKit) in the game core's world: bones and slots outside the
// skeleton answer defaults and change nothing, the bone cameras ride bones
// 38 and 34 in zone group 2, the collision entity's switches, a stopped
// watch made again, the vapour offset taken at activation, and the marker
// placed from its model at every showing while the dynamic lights follow.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/Trigger/Trigger.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "TestKit/Sources/CharacterMotionFakes.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/EntityMotionFakes.h"
#include "TestKit/Sources/SampleCharacterBuilder.h"
#include "TestKit/Sources/ZoneFakes.h"

namespace VYN::TEST {
namespace {

using SINT::CHARACTER;
using SINT::SCRIPT_CAMERA;
using SINT::WORLD;

bool PartsNear(const VECTOR& a, const VECTOR& b) {
  return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
}

bool PartsSameRotation(const QUATERNION& a, const QUATERNION& b) {
  const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  return std::fabs(std::fabs(dot) - 1.0f) < 1e-4f;
}

class CharacterPartsTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitAllClassDescriptorsOnce();
    SINT::InstallScriptEntityHooks();
    m_motion = std::make_unique<INSTALLED_CHARACTER_MOTION_LINK>();
    m_entityMotion = std::make_unique<INSTALLED_MOTION_LINK>();
  }
  void TearDown() override {
    m_objects.clear();
    ReleaseLiveSampleCharacter(m_figure);
    m_entityMotion.reset();
    m_motion.reset();
    SINT::UninstallScriptEntityHooks();
    SINT::DISPLAY::DeleteInstance();
    if (M3D::COLLISION_MANAGER::GetInstancePointer() != nullptr) M3D::COLLISION_MANAGER::DestroyInstance();
    DATABANK_TEST::TearDown();
  }

  // A character of a figure with the given bone count, at the place, in a
  // new world (or in none).
  CHARACTER* Character(int32_t bones, bool inWorld = true) {
    std::string why;
    EXPECT_TRUE(BuildLiveSampleCharacter(m_figure, bones, &why)) << why;
    const COM_INSTANCE character = CHARACTER::Create(m_figure.catalog);
    m_objects.push_back(character);
    CHARACTER* object = CHARACTER::From(character);
    MATRIX place = MATRIX::IDENTITY;
    place.SetTranslation(VECTOR(2.0f, 0.5f, -3.0f));
    object->GetNode()->SetGlobalMatrix(place);
    if (inWorld) {
      COM_INSTANCE world;
      EXPECT_TRUE(world.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING("")));
      m_objects.push_back(world);
      m_world = WORLD::From(world);
      object->SetWorldId(world.GetHandle()->GetComId());
      object->OnAddedToWorld();
    } else {
      object->ActivateNode();
    }
    return object;
  }
  int32_t Logged(const std::string& text) const {
    int32_t n = 0;
    for (const std::string& line : m_failures.Texts())
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }

  LIVE_SAMPLE_CHARACTER m_figure;
  std::unique_ptr<INSTALLED_CHARACTER_MOTION_LINK> m_motion;
  std::unique_ptr<INSTALLED_MOTION_LINK> m_entityMotion;
  std::vector<COM_INSTANCE> m_objects;
  WORLD* m_world = nullptr;
};

TEST_F(CharacterPartsTest, BonesAndSlotsOutsideTheSkeletonAnswerDefaultsAndChangeNothing) {
  CHARACTER* character = Character(SAMPLE_CHARACTER::BONES);
  M3D::SKL_NODE* node = character->GetSkeletonNode();
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->GetBoneCount(0), 4);
  const POINT3D origin(0.0f, 0.0f, 0.0f);

  // Slots outside 0 to 22 have no special bone: bone 0 answers for them.
  for (int32_t slot : {23, 100, -1, -5000}) {
    EXPECT_EQ(character->GetSlotBone(slot), 0) << slot;
    EXPECT_TRUE(PartsNear(character->GetSlotBonePosition(slot), node->GetBonePosition(0))) << slot;
  }
  EXPECT_TRUE(PartsNear(character->GetNodeBonePosition(3), node->GetBonePosition(3)));

  // Bones at the count and below 0: reported, defaults answered.
  m_failures.Clear();
  for (int32_t bone : {4, -1}) {
    EXPECT_TRUE(PartsNear(character->GetNodeBonePosition(bone), origin)) << bone;
    EXPECT_TRUE(PartsSameRotation(character->GetNodeBoneRotation(bone), QUATERNION())) << bone;
  }
  EXPECT_EQ(Logged("bone 4 is outside the skeleton's 4 bones"), 2);
  EXPECT_EQ(Logged("bone -1 is outside"), 2);

  // A rotation for a bone outside is reported and sets nothing; one inside
  // reaches the bone's animation matrix.
  std::vector<QUATERNION> before;
  for (int32_t bone = 0; bone < 4; ++bone) before.push_back(node->GetBoneAnimRotation(bone));
  const QUATERNION turn(VECTOR(0.0f, 1.0f, 0.0f), 0.5f);
  character->SetBoneAnimRotation(turn, 4);
  character->SetBoneOffsetRotation(turn, -2);
  for (int32_t bone = 0; bone < 4; ++bone) EXPECT_TRUE(PartsSameRotation(node->GetBoneAnimRotation(bone), before[bone]));
  EXPECT_EQ(Logged("SetBoneAnimRotation : bone 4"), 1);
  EXPECT_EQ(Logged("SetBoneOffsetRotation : bone -2"), 1);
  character->SetBoneAnimRotation(turn, 2);
  EXPECT_TRUE(PartsSameRotation(node->GetBoneAnimRotation(2), turn));

  // An entity is not hung on a bone the skeleton does not have.
  CHARACTER* other = CHARACTER::From(m_objects.emplace_back(CHARACTER::Create(m_figure.catalog)));
  ASSERT_NE(other, nullptr);
  character->AttachToBone(9, m_objects.back());
  EXPECT_EQ(other->GetNode()->GetFatherNode(), nullptr);
  character->AttachToBone(3, m_objects.back());
  EXPECT_EQ(other->GetNode()->GetFatherNode(), node);
  EXPECT_EQ(other->GetNode()->GetBoneIndex(), 3);
  // Detached, it keeps its global place and follows zones again.
  const VECTOR placed = other->GetNode()->GetGlobalPosition();
  character->DetachEntity(m_objects.back());
  EXPECT_EQ(other->GetNode()->GetFatherNode(), nullptr);
  EXPECT_TRUE(PartsNear(other->GetNode()->GetGlobalPosition(), placed));
  EXPECT_TRUE(other->GetNode()->HasFlag(M3D::NODE::FLAG_FOLLOWS_ZONES));

  // An empty slot's node (a slot a script names): a warning naming the
  // character and the slot, never a failure report, and an empty reference.
  m_failures.Clear();
  EXPECT_TRUE(character->GetSkeletonSlotNode(23).IsNull());
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_TRUE(m_failures.Contains(" : GetSkeletonSlotNode : slot 23 is empty; the result is null"));
}

TEST_F(CharacterPartsTest, MaterialsAndSkeletonOptionsNeedASkeleton) {
  CHARACTER* character = Character(SAMPLE_CHARACTER::BONES);
  M3D::SKELETON* skeleton = character->GetSkeleton();
  ASSERT_NE(skeleton, nullptr);
  const int32_t count = character->GetMaterialCount();
  ASSERT_GT(count, 0);
  EXPECT_EQ(character->GetMaterial(0).GetHandle(), m_figure.material.GetHandle());
  EXPECT_TRUE(character->GetMaterial(count).IsNull());
  EXPECT_TRUE(character->GetMaterial(-1).IsNull());
  // An index equal to the count changes nothing.
  COM_INSTANCE other(M3D::NODE::GetClassDescriptor()->CreateInstance());
  character->SetMaterial(other, count);
  EXPECT_EQ(character->GetMaterial(0).GetHandle(), m_figure.material.GetHandle());

  // The options start as the skeleton makes them and go through.
  EXPECT_TRUE(character->GetSkeletonFlag());
  EXPECT_EQ(character->GetSkeletonValue(), 0);
  EXPECT_FALSE(character->IsLightSizeFade());
  EXPECT_EQ(character->GetLightSizeThreshold(), 10.0f);
  character->SetSkeletonFlag(false);
  character->SetSkeletonValue(7);
  character->SetLightSizeFade(true);
  character->SetLightSizeThreshold(25.0f);
  EXPECT_FALSE(skeleton->AreShadowsEnabled());
  EXPECT_EQ(skeleton->GetScriptValue(), 7);
  EXPECT_TRUE(skeleton->FadesShadowsByCoverage());
  EXPECT_EQ(skeleton->GetCoverageThreshold(), 25.0f);

  // Torn down, the getters answer their defaults and the setters do nothing.
  character->DeactivateNode();
  ASSERT_EQ(character->GetSkeleton(), nullptr);
  EXPECT_EQ(character->GetMaterialCount(), 0);
  EXPECT_FALSE(character->GetSkeletonFlag());
  EXPECT_EQ(character->GetSkeletonValue(), 0);
  EXPECT_EQ(character->GetLightSizeThreshold(), 0.0f);
  character->SetSkeletonValue(9);
  EXPECT_EQ(character->GetSkeletonValue(), 0);
}

TEST_F(CharacterPartsTest, BoneCamerasRideBones38And34InZoneGroup2) {
  CHARACTER* character = Character(40);
  M3D::SKL_NODE* node = character->GetSkeletonNode();
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->GetBoneCount(0), 40);

  character->CreateBoneCameras();
  const COM_INSTANCE first = *character->GetFirstBoneCameraHandle();
  const COM_INSTANCE second = *character->GetSecondBoneCameraHandle();
  const int32_t bones[2] = {38, 34};
  const COM_INSTANCE* cameras[2] = {&first, &second};
  for (int32_t i = 0; i < 2; ++i) {
    SCRIPT_CAMERA* camera = SCRIPT_CAMERA::From(*cameras[i]);
    ASSERT_NE(camera, nullptr) << i;
    EXPECT_TRUE(camera->HasWorld()) << "added to the character's world";
    EXPECT_EQ(camera->GetZoneGroup(), 2);
    EXPECT_EQ(SINT::WORLD_ENTITY_LINK::Get().GetTriggerChannel(*cameras[i]), 2u) << "zones of group 2 only see it";
    M3D::NODE* cameraNode = camera->GetNode();
    ASSERT_NE(cameraNode, nullptr);
    EXPECT_EQ(cameraNode->GetFatherNode(), node);
    EXPECT_EQ(cameraNode->GetBoneIndex(), bones[i]);
    VECTOR local;
    EXPECT_TRUE(PartsNear(cameraNode->GetLocalMatrix().GetTranslation(local), VECTOR(0, 0, 0)));
  }

  // A second call makes a new pair; the first stays in the world, no longer
  // the character's.
  character->CreateBoneCameras();
  EXPECT_NE(character->GetFirstBoneCameraHandle()->GetHandle(), first.GetHandle());
  EXPECT_NE(character->GetSecondBoneCameraHandle()->GetHandle(), second.GetHandle());
  EXPECT_TRUE(SCRIPT_CAMERA::From(first)->HasWorld());
}

TEST_F(CharacterPartsTest, OnlyZonesOfGroup2SeeTheBoneCameras) {
  CHARACTER* character = Character(40);
  character->CreateBoneCameras();
  const std::string first = std::to_string(character->GetFirstBoneCameraHandle()->GetHandle()->GetObjectId());
  const std::string second = std::to_string(character->GetSecondBoneCameraHandle()->GetHandle()->GetObjectId());

  // Two zones around the character (its figure is about 180 tall, the
  // chain of bones from its arm reaches some 300 to the side), of groups 1
  // and 2.
  COM_INSTANCE zones[2] = {RECORDING_ZONE::Create(), RECORDING_ZONE::Create()};
  for (int32_t i = 0; i < 2; ++i) {
    m_objects.push_back(zones[i]);
    RECORDING_ZONE* zone = RECORDING_ZONE::From(zones[i]);
    ASSERT_NE(zone, nullptr);
    zone->SetBox(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1), 500.0f, 500.0f, 500.0f);
    zone->SetZoneGroup(i + 1);
    m_world->AddEntity(zones[i]);
  }
  ZoneEventLog().clear();
  WORLD::UpdateWorlds();
  // Each camera occupies one zone (the cameras do not face the zones'
  // heading, so no entry follows).
  int32_t firstSeen = 0, secondSeen = 0;
  for (const std::string& event : ZoneEventLog()) {
    if (event.rfind("occupied " + first + " ", 0) == 0) ++firstSeen;
    if (event.rfind("occupied " + second + " ", 0) == 0) ++secondSeen;
  }
  EXPECT_EQ(firstSeen, 1) << "the group-2 zone only";
  EXPECT_EQ(secondSeen, 1) << "the group-2 zone only";
  EXPECT_EQ(RECORDING_ZONE::From(zones[0])->GetTrigger()->GetObjectStateCount(), 0) << "group 1 sees neither";
  EXPECT_EQ(RECORDING_ZONE::From(zones[1])->GetTrigger()->GetObjectStateCount(), 2) << "group 2 sees both";
  WORLD::ClearZoneEvents();
  ZoneEventLog().clear();
}

TEST_F(CharacterPartsTest, BoneCamerasWithoutAPlaceOrWithoutTheBonesAreNotHung) {
  // In neither an area nor a world: reported, nothing attached.
  CHARACTER* loose = Character(40, false);
  ASSERT_NE(loose->GetSkeletonNode(), nullptr);
  m_failures.Clear();
  loose->CreateBoneCameras();
  EXPECT_EQ(Logged("in neither an area nor a world"), 1);
  SCRIPT_CAMERA* camera = SCRIPT_CAMERA::From(*loose->GetFirstBoneCameraHandle());
  ASSERT_NE(camera, nullptr);
  EXPECT_NE(camera->GetNode()->GetFatherNode(), loose->GetNode());
  EXPECT_EQ(camera->GetZoneGroup(), 1);
  ReleaseLiveSampleCharacter(m_figure);

  // A skeleton of four bones has no bone 38 or 34: reported, the cameras
  // stay in the world unhung.
  CHARACTER* small = Character(SAMPLE_CHARACTER::BONES);
  m_failures.Clear();
  small->CreateBoneCameras();
  EXPECT_EQ(Logged("bone 38 is outside the skeleton's 4 bones"), 1);
  EXPECT_EQ(Logged("bone 34 is outside the skeleton's 4 bones"), 1);
  SCRIPT_CAMERA* unhung = SCRIPT_CAMERA::From(*small->GetSecondBoneCameraHandle());
  ASSERT_NE(unhung, nullptr);
  EXPECT_NE(unhung->GetNode()->GetFatherNode(), small->GetNode());
  EXPECT_EQ(unhung->GetZoneGroup(), 2);
}

TEST_F(CharacterPartsTest, CollisionSwitches) {
  // A character whose node never joined a world is not registered, whatever
  // its active switch says.
  CHARACTER* outside = Character(SAMPLE_CHARACTER::BONES, false);
  outside->SetCollisionActive(1);
  EXPECT_FALSE(outside->IsRegisteredForCollision());
  ReleaseLiveSampleCharacter(m_figure);

  CHARACTER* character = Character(SAMPLE_CHARACTER::BONES);
  M3D::COLLISION_ENTITY& entity = character->GetCollisionEntity();
  EXPECT_TRUE(character->IsRegisteredForCollision());
  EXPECT_FALSE(character->GetCollisionFlag()) << "loaded with flag word 0";

  // A movie saves the answer, switches it off while it plays, puts it back.
  const bool saved = character->IsRegisteredForCollision();
  character->SetCollisionActive(0);
  EXPECT_FALSE(character->IsRegisteredForCollision());
  character->SetCollisionActive(saved ? 1 : 0);
  EXPECT_TRUE(character->IsRegisteredForCollision());

  character->SetCollisionFlag(true);
  EXPECT_TRUE(character->GetCollisionFlag());
  character->SetMeshCollision(false);
  EXPECT_FALSE(character->HasMeshCollision());
  character->SetCollisionParam(4);
  character->SetCollisionMode(3);
  EXPECT_EQ(entity.GetTestMask(), 4);
  EXPECT_EQ(entity.GetPushRank(), 3);

  // A gameplay switches collision on.
  character->ScriptSetCollisionActive(false);
  character->EnableCollision();
  EXPECT_TRUE(entity.IsActive());
  EXPECT_EQ(entity.GetPushRank(), 1);
  EXPECT_EQ(entity.GetGravityFlag(), 1);
  EXPECT_EQ(entity.GetTestMask(), 15);
  EXPECT_TRUE(entity.IsSavedStateValid()) << "it follows the node";
  EXPECT_EQ(entity.GetNodeReference().GetHandle(), character->GetNodeHandle().GetHandle());

  // No collision mesh: the floor is the character's own height.
  EXPECT_FLOAT_EQ(character->GetFloorHeight(), 0.5f);

  // A second sub-entity replaces the first (the sanitizer sees the first go).
  COM_INSTANCE subNode(M3D::NODE::GetClassDescriptor()->CreateInstance());
  character->SetCollisionSubEntityNode(subNode);
  M3D::COLLISION_ENTITY* first = entity.GetSubEntity();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetGravityFlag(), 1);
  character->SetCollisionSubEntityNode(subNode);
  ASSERT_NE(entity.GetSubEntity(), nullptr);
  EXPECT_TRUE(entity.GetSubEntity()->IsSubEntity());
}

TEST_F(CharacterPartsTest, TheWatchIsMadeOnRequestAndAgainOnceStopped) {
  CHARACTER* character = Character(SAMPLE_CHARACTER::BONES);
  RECORDING_CHARACTER_MOTION_LINK& link = m_motion->link;
  link.calls.clear();
  // Angles and rotations wait for a watch; a target request makes one.
  character->SetWatchAngles(0, VECTOR(1, 2, 3));
  character->SetWatchRotation(1, VECTOR(1, 2, 3));
  character->SetWatchState(true, false);
  EXPECT_TRUE(link.calls.empty());
  character->SetWatchTarget(COM_INSTANCE(), 5);
  ASSERT_EQ(link.watchesMade, 1);
  EXPECT_EQ(link.calls, (std::vector<std::string>{"CreateWatch", "StartWatch", "SetWatchState 1 0",
                                                  "SetWatchState 0 0", "SetWatchTarget 5"}));
  FAKE_CHARACTER_PART* watch = FAKE_CHARACTER_PART::From(character->GetWatchAnimationHandle());
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(watch->node.GetHandle(), character->GetNodeHandle().GetHandle());

  // Stopped (its node ended): the next request makes a new one.
  watch->stopped = true;
  character->SetWatchTargetPosition(POINT3D(1, 2, 3));
  EXPECT_EQ(link.watchesMade, 2);
  ASSERT_NE(FAKE_CHARACTER_PART::From(character->GetWatchAnimationHandle()), nullptr);
  EXPECT_FALSE(FAKE_CHARACTER_PART::From(character->GetWatchAnimationHandle())->stopped);

  // A watch that answers stopped as soon as it is made is made once per
  // request, never in a loop.
  FAKE_CHARACTER_PART::From(character->GetWatchAnimationHandle())->stopped = true;
  link.makesWatches = false;
  character->SetWatchTarget(COM_INSTANCE(), 1);
  EXPECT_EQ(link.Count("CreateWatch"), 3);
  EXPECT_TRUE(character->GetWatchAnimationHandle().IsNull());

  // Stopping lets it go.
  link.makesWatches = true;
  character->SetWatchTarget(COM_INSTANCE(), 1);
  character->StopWatch();
  EXPECT_FALSE(character->IsWatchPrepared());
  EXPECT_TRUE(character->GetWatchAnimationHandle().IsNull());
  EXPECT_EQ(link.Count("StopWatch"), 1);
}

TEST_F(CharacterPartsTest, TheVapourTakesTheOffsetInForceAtActivation) {
  CHARACTER* character = Character(SAMPLE_CHARACTER::BONES);
  RECORDING_CHARACTER_MOTION_LINK& link = m_motion->link;
  link.calls.clear();
  character->SetVapourOffset(1.0f, 2.0f, 3.0f);
  character->EnableVapour(true);
  character->SetVapourOffset(4.0f, 5.0f, 6.0f);
  character->SetVapourParameters(0.5f, 2.0f);
  character->EnableVapour(false);
  EXPECT_EQ(link.calls, (std::vector<std::string>{"SetVapourOffset 1 2 3", "ActivateVapour",
                                                  "SetVapourParameters 0.5 2", "DeactivateVapour"}));
  // One vapour behaviour, made on first use.
  EXPECT_EQ(character->GetBehaviourCount(), 1);
}

TEST_F(CharacterPartsTest, TheMarkerIsPlacedFromItsModelAtEveryShowingAndTheLightsFollow) {
  CHARACTER* character = Character(SAMPLE_CHARACTER::BONES);
  M3D::SKELETON* skeleton = character->GetSkeleton();
  ASSERT_NE(skeleton, nullptr);
  ASSERT_TRUE(character->IsDynamicLit());

  // The display's default model: a node at (1, 2, 3); its height 0.5.
  COM_INSTANCE model(M3D::NODE::GetClassDescriptor()->CreateInstance());
  M3D::NODE::From(model)->SetLocalPosition(VECTOR(1.0f, 2.0f, 3.0f));
  SINT::DISPLAY* display = SINT::DISPLAY::Instance();
  display->SetCharacterTemplate(model);
  display->SetCharacterOffset(0.5f);

  character->ShowMarker(true);
  EXPECT_TRUE(character->IsMarkerShown());
  EXPECT_FALSE(character->IsDynamicLit());
  EXPECT_FALSE(skeleton->GetDynamicLightSwitch());
  M3D::NODE* marker = M3D::NODE::From(character->GetMarkerNode());
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->GetFatherNode(), character->GetNode());
  VECTOR local;
  EXPECT_TRUE(PartsNear(marker->GetLocalMatrix().GetTranslation(local), VECTOR(1.0f, 2.5f, 8.0f)));

  // A new height re-shows it from the model, not from where it was.
  display->SetCharacterOffset(1.0f);
  character->SetMarkerHeight(7.0f);
  character->ShowMarker(true);
  EXPECT_TRUE(PartsNear(marker->GetLocalMatrix().GetTranslation(local), VECTOR(1.0f, 3.0f, 8.0f)));
  EXPECT_FALSE(character->IsDynamicLit()) << "a second show keeps the saved state";

  // Hidden: the lights come back, the marker comes off.
  character->ShowMarker(false);
  EXPECT_TRUE(character->IsDynamicLit());
  EXPECT_TRUE(skeleton->GetDynamicLightSwitch());
  EXPECT_EQ(marker->GetFatherNode(), nullptr);

  // Shown again, then its entity cleared: the node is taken off before the
  // character lets it go.
  character->ShowMarker(true);
  COM_INSTANCE held = character->GetMarkerNode();
  ASSERT_EQ(M3D::NODE::From(held)->GetFatherNode(), character->GetNode());
  character->SetMarkerEntity(COM_INSTANCE());
  EXPECT_TRUE(character->GetMarkerNode().IsNull());
  EXPECT_EQ(M3D::NODE::From(held)->GetFatherNode(), nullptr);
}

TEST_F(CharacterPartsTest, WithoutAModelNothingIsAttached) {
  CHARACTER* character = Character(SAMPLE_CHARACTER::BONES);
  SINT::DISPLAY::Instance();
  character->ShowMarker(true);
  EXPECT_TRUE(character->GetMarkerNode().IsNull());
  EXPECT_FALSE(character->IsDynamicLit());
  character->ShowMarker(false);
  EXPECT_TRUE(character->IsDynamicLit());
}

}  // namespace
}  // namespace VYN::TEST
