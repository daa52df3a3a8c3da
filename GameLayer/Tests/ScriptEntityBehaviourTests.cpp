// The script-entity behaviours on the sample character with a real human
// motion kit read from a "MOT_KIT" fixture, driven frame by frame through
// the behaviour-update list: the heading's two forms on a table of poses,
// go-to reaching at 50.0 whatever the height and stopping for good once
// arrived, the update after a preparation that only clears the stopping
// flag, turn-to ending at 0 and inside the orient limits (and warning on a
// refused orient), the vapour puffing on bone 4 past 1,000 and 2,000 ms,
// and the speed of one frame's displacement whatever the frame step.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeKinds.h"
#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/HipsAnim/HipsAnim.h"
#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/Particles/ParticleEmitter.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/SklNode.h"
#include "GameLayer/Sources/Address/Address.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Dialog/DialogCharacterLink.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/MotionKitData.h"
#include "GameLayer/Sources/Motion/MotionKitHuman.h"
#include "GameLayer/Sources/Motion/MotionLinks.h"
#include "GameLayer/Sources/ScriptEntity/BehaviourHeading.h"
#include "GameLayer/Sources/ScriptEntity/BehaviourLinks.h"
#include "GameLayer/Sources/ScriptEntity/BehaviourUpdateList.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptEntity/SebComputeSpeed.h"
#include "GameLayer/Sources/ScriptEntity/SebGoToAddress.h"
#include "GameLayer/Sources/ScriptEntity/SebTurnTo.h"
#include "GameLayer/Sources/ScriptEntity/SebVapour.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "TestKit/Sources/MotionKitFixture.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/SampleCharacterBuilder.h"
#include "TestKit/Sources/ScriptEntityFakes.h"

namespace VYN::TEST {
namespace {

using KIT = SINT::HUMAN_MOTION_KIT;
using SINT::ADDRESS;
using SINT::CHARACTER;
using SINT::SCRIPT_ENTITY_ABC;
using SINT::SCRIPT_ENTITY_BEHAVIOR_ABC;

constexpr float kRadiansPerDegree = 3.14159265f / 180.0f;

float Wrapped(float degrees) {
  while (degrees > 180.0f) degrees -= 360.0f;
  while (degrees < -180.0f) degrees += 360.0f;
  return degrees;
}

QUATERNION Yaw(float degrees) { return QUATERNION(VECTOR::UNIT_Y, degrees * kRadiansPerDegree); }

// The walking kit with two orient animations covering 30 to 60 degrees
// either way: orient limits -30 and 30, and no orient for 90.
std::vector<KIT_ANIM_ENTRY> TurningKit() {
  std::vector<KIT_ANIM_ENTRY> specs = WalkingKit();
  const std::vector<std::vector<float>> open = {{0.0f, 1.0f, 0.0f, 0.0f, 5.0f, 1.0f}};
  const int32_t first = int32_t(specs.size());
  specs[0].blenders.push_back({first, open});
  specs[0].blenders.push_back({first + 1, open});
  specs.push_back({KIT::ORIENT, 30.0f, 30.0f, 20, false, {{0, open}}});
  specs.push_back({KIT::ORIENT, -60.0f, 30.0f, 20, false, {{0, open}}});
  return specs;
}

class ScriptEntityBehaviourTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    static const bool initialised = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)initialised;
    SINT::InstallScriptEntityHooks();
    SINT::InstallMotionHooks();
    SINT::InstallDialogHooks();
    SINT::InstallBehaviourHooks();
    m_time = FAKE_TIME::Install(0.0f);
    m_time->GetMainClock().SetFixedStep(true);
  }
  void TearDown() override {
    SINT::ClearBehaviourUpdateList();
    m_held.clear();
    ReleaseLiveSampleCharacter(m_figure);
    SINT::ENTITY_MOTION_LINK::Install(nullptr);
    SINT::CHARACTER_MOTION_LINK::Install(nullptr);
    SINT::UninstallScriptEntityHooks();
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    SINT::DISPLAY::DeleteInstance();
    if (M3D::COLLISION_MANAGER::GetInstancePointer() != nullptr) M3D::COLLISION_MANAGER::DestroyInstance();
    DropClassHandles(KIT::GetClassDescriptor());
    DropClassHandles(SINT::MOTION_KIT_DATA::GetClassDescriptor());
    DropClassHandles(SINT::ANIM::GetClassDescriptor());
    DropClassHandles(M3D::ANIM_PC::GetClassDescriptor());
    DropClassHandles(M3D::HIPS_ANIM::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }

  // The sample character (of the bone count) at the origin facing +z, its
  // skeleton built, with kit data from the fixture; its human motion kit
  // made and standing when asked.
  CHARACTER* Character(const std::vector<KIT_ANIM_ENTRY>& kit, int32_t bones = SAMPLE_CHARACTER::BONES,
                       bool standing = true) {
    std::string why;
    EXPECT_TRUE(BuildLiveSampleCharacter(m_figure, bones, &why)) << why;
    const COM_INSTANCE reference = CHARACTER::Create(m_figure.catalog);
    m_held.push_back(reference);
    CHARACTER* character = CHARACTER::From(reference);
    character->ActivateNode();
    character->SetGlobalPosition(POINT3D(0.0f, 0.0f, 0.0f));
    character->SetMotionKitData(KitFixtureData(kit, m_held));
    if (standing) {
      character->CreateMotionKit();
      character->ResetToStand();
      Frame(character);
    }
    return character;
  }
  COM_INSTANCE Address(const POINT3D& position) {
    m_held.emplace_back(ADDRESS::GetClassDescriptor()->CreateInstance());
    ADDRESS::From(m_held.back())->SetPosition(position);
    return m_held.back();
  }
  static KIT* Kit(SCRIPT_ENTITY_ABC* entity) { return KIT::From(entity->GetMotionKit()); }
  // The kit was last asked to walk (the start, with the walk chained).
  static bool AskedToWalk(SCRIPT_ENTITY_ABC* entity) {
    const int32_t attitude = Kit(entity)->GetRequestedAttitude();
    return attitude == KIT::START_WALK || attitude == KIT::WALK;
  }

  // One frame of a thirtieth of a second (or the step given, in frames):
  // the clock, the behaviours, then the character's animation.
  void Frame(SCRIPT_ENTITY_ABC* entity, float frames = 1.0f) {
    m_now += frames * 1000.0f / 30.0f;
    m_time->UpdateAt(m_now);
    SINT::UpdateEntityBehaviours();
    if (M3D::NODE* node = entity->GetNode()) node->UpdateHierarchy(frames);
  }
  int32_t Logged(const std::string& text) const {
    int32_t n = 0;
    for (const std::string& line : m_failures.Texts())
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }
  static std::string Named(const SCRIPT_ENTITY_ABC* entity) {
    const COM_HANDLE* handle = entity->GetHandle();
    return "entity " + std::to_string(handle->GetClassId()) + "_" + std::to_string(handle->GetObjectId());
  }

  FAKE_TIME* m_time = nullptr;
  float m_now = 0.0f;
  LIVE_SAMPLE_CHARACTER m_figure;
  std::vector<COM_INSTANCE> m_held;
};

TEST_F(ScriptEntityBehaviourTest, BothHeadingFormsAgreeOnLevelPosesAndTheDirectOneIgnoresHeight) {
  const COM_INSTANCE reference = PLAIN_SCRIPT_ENTITY::Create();
  m_held.push_back(reference);
  SCRIPT_ENTITY_ABC* entity = SCRIPT_ENTITY_ABC::From(reference);
  entity->CreateNode();
  const POINT3D origin(10.0f, 5.0f, -20.0f);
  const struct {
    float yaw, dx, dz;
  } poses[] = {
      {0.0f, 0.0f, 100.0f},    {0.0f, 100.0f, 0.0f},   {0.0f, -100.0f, 0.0f}, {0.0f, 10.0f, -100.0f},
      {0.0f, -10.0f, -100.0f}, {30.0f, 50.0f, 50.0f},  {-120.0f, 3.0f, 7.0f}, {179.0f, 0.0f, 100.0f},
      {90.0f, 100.0f, 0.0f},   {-45.0f, -60.0f, 5.0f},
  };
  for (const auto& pose : poses) {
    SCOPED_TRACE(testing::Message() << "yaw " << pose.yaw << " target " << pose.dx << ", " << pose.dz);
    entity->SetGlobalPosition(origin);
    entity->SetGlobalRotation(Yaw(pose.yaw));
    const POINT3D target(origin.x + pose.dx, origin.y, origin.z + pose.dz);
    const float expected = Wrapped(std::atan2(pose.dx, pose.dz) / kRadiansPerDegree - pose.yaw);
    const float direct = SINT::BehaviourHeading(*entity, target);
    EXPECT_NEAR(direct, expected, 1e-3f);
    EXPECT_NEAR(SINT::ScratchCharacterHeading(*entity, Address(target)), direct, 1e-3f);
  }

  // Straight ahead is exactly 0, as the turn-to's first test needs.
  entity->SetGlobalRotation(QUATERNION());
  EXPECT_EQ(SINT::BehaviourHeading(*entity, POINT3D(origin.x, origin.y, origin.z + 80.0f)), 0.0f);

  // A target nearly ahead but 100 above: the direct form turns by the small
  // yaw; the scratch character's look-at adds the pitch to the turn.
  const POINT3D raised(origin.x + 1.0f, origin.y + 100.0f, origin.z + 60.0f);
  const float yaw = std::atan2(1.0f, 60.0f) / kRadiansPerDegree;
  EXPECT_NEAR(SINT::BehaviourHeading(*entity, raised), yaw, 1e-3f);
  EXPECT_GT(std::fabs(SINT::ScratchCharacterHeading(*entity, Address(raised))), 30.0f);
}

TEST_F(ScriptEntityBehaviourTest, GoToReachesAtFiftyWhateverTheHeightAndKeepsStoppingWhenPushedAway) {
  CHARACTER* character = Character(WalkingKit());
  ASSERT_NE(Kit(character), nullptr);
  ASSERT_TRUE(character->IsStanding());
  const struct {
    float height, distance;
    bool reached;
  } rows[] = {
      {0.0f, 50.0f, true},   {200.0f, 50.0f, true},  {-500.0f, 50.0f, true}, {0.0f, 50.01f, false},
      {200.0f, 120.0f, false}, {-500.0f, 51.0f, false}, {37.0f, 0.0f, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "height " << row.height << " distance " << row.distance);
    character->StopGoTo();
    Frame(character);
    character->SetGlobalPosition(POINT3D(0.0f, 0.0f, 0.0f));
    character->GoToAddress(Address(POINT3D(0.0f, row.height, row.distance)), 1.0f);
    ASSERT_TRUE(character->IsGoingTo());
    if (character->IsGoToStopping()) Frame(character);
    Frame(character);
    EXPECT_EQ(character->IsGoToWalking(), row.reached);
    EXPECT_EQ(AskedToWalk(character), !row.reached);
  }

  // Arrived once, it asks for stops even when pushed far away again (a
  // walk asked again would never end), and ends when the kit stands.
  character->StopGoTo();
  Frame(character);
  character->GoToAddress(Address(POINT3D(0.0f, 0.0f, 300.0f)), 1.0f);
  if (character->IsGoToStopping()) Frame(character);
  Frame(character);
  EXPECT_TRUE(AskedToWalk(character));
  character->SetGlobalPosition(POINT3D(0.0f, 0.0f, 260.0f));
  Frame(character);
  EXPECT_TRUE(character->IsGoToWalking());
  character->SetGlobalPosition(POINT3D(0.0f, 0.0f, -400.0f));
  for (int32_t i = 0; i < 200 && character->IsGoingTo(); ++i) {
    Frame(character);
    EXPECT_TRUE(character->IsGoToWalking());
  }
  EXPECT_FALSE(character->IsGoingTo());
  EXPECT_FALSE(SINT::IsInBehaviourUpdateList(character));
  for (int32_t i = 0; i < 60 && !character->IsStanding(); ++i) Frame(character);
  EXPECT_TRUE(character->IsStanding());
}

TEST_F(ScriptEntityBehaviourTest, TheFirstUpdateAfterAPreparationOnlyClearsTheStoppingFlag) {
  CHARACTER* character = Character(WalkingKit());
  KIT* kit = Kit(character);
  ASSERT_NE(kit, nullptr);
  for (int32_t i = 0; i < 40 && kit->GetCurrentAttitude() != KIT::WALK; ++i) {
    character->Walk(0.0f);
    Frame(character);
  }
  ASSERT_EQ(kit->GetCurrentAttitude(), KIT::WALK);
  ASSERT_TRUE(character->GetSpeedAnimNode().IsNull());

  // Walking: the preparation resets it to stand and sets the stopping flag.
  character->GoToAddress(Address(POINT3D(0.0f, 0.0f, 400.0f)), 2.0f);
  EXPECT_TRUE(character->IsGoToStopping());
  EXPECT_FALSE(character->IsGoToWalking());
  EXPECT_TRUE(character->IsStanding());
  Frame(character);
  EXPECT_FALSE(character->IsGoToStopping());
  EXPECT_FALSE(AskedToWalk(character)) << "no walk asked";
  EXPECT_TRUE(character->GetSpeedAnimNode().IsNull()) << "the animation speed untouched";
  EXPECT_TRUE(character->IsGoingTo());

  Frame(character);
  EXPECT_TRUE(AskedToWalk(character));
  EXPECT_FALSE(character->GetSpeedAnimNode().IsNull()) << "the animation speed set";

  // Without a human motion kit the preparation fails: nothing enabled.
  const COM_INSTANCE plain = PLAIN_SCRIPT_ENTITY::Create();
  m_held.push_back(plain);
  SCRIPT_ENTITY_ABC* other = SCRIPT_ENTITY_ABC::From(plain);
  other->CreateNode();
  other->GoToAddress(Address(POINT3D(0.0f, 0.0f, 400.0f)), 1.0f);
  EXPECT_FALSE(other->IsGoingTo());
  EXPECT_FALSE(SINT::IsInBehaviourUpdateList(other));
}

TEST_F(ScriptEntityBehaviourTest, TurnToEndsAtZeroAndInsideTheOrientLimits) {
  CHARACTER* character = Character(TurningKit());
  KIT* kit = Kit(character);
  ASSERT_NE(kit, nullptr);
  float negative = 0.0f;
  float positive = 0.0f;
  kit->GetOrientLimits(negative, positive);
  ASSERT_EQ(negative, -30.0f);
  ASSERT_EQ(positive, 30.0f);

  const struct {
    float angle;
    bool orients;
  } rows[] = {{0.0f, false}, {20.0f, false}, {-29.0f, false}, {45.0f, true}, {-40.0f, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "angle " << row.angle);
    character->StopTurnTo();
    Frame(character);
    ASSERT_TRUE(character->IsStanding());
    m_failures.Clear();
    const float a = row.angle * kRadiansPerDegree;
    character->TurnToAddress(Address(POINT3D(100.0f * std::sin(a), 0.0f, 100.0f * std::cos(a))));
    ASSERT_TRUE(character->IsTurningTo());
    Frame(character);
    EXPECT_EQ(character->IsTurnToOrienting(), row.orients);
    EXPECT_EQ(character->IsTurningTo(), row.orients);
    EXPECT_EQ(kit->GetCurrentAttitude(), row.orients ? KIT::ORIENT : KIT::STAND);
    EXPECT_EQ(m_failures.Warnings(), 0);
    if (!row.orients) continue;
    // The orient plays out and the behaviour ends once the character stands.
    for (int32_t i = 0; i < 100 && character->IsTurningTo(); ++i) Frame(character);
    EXPECT_FALSE(character->IsTurningTo());
    EXPECT_TRUE(character->IsStanding());
  }

  // 90 degrees: no orient animation covers it; refused while standing, the
  // behaviour ends with a warning naming the character.
  character->StopTurnTo();
  Frame(character);
  m_failures.Clear();
  character->TurnToAddress(Address(POINT3D(100.0f, 0.0f, 0.0f)));
  Frame(character);
  EXPECT_FALSE(character->IsTurningTo());
  EXPECT_FALSE(character->IsTurnToOrienting());
  EXPECT_EQ(Logged("SEB_TURN_TO::Update : " + Named(character)), 1);

  // Walking (the walk hands over to no orient), a refused orient is asked
  // again at the next update, without a word.
  for (int32_t i = 0; i < 40 && kit->GetCurrentAttitude() != KIT::WALK; ++i) {
    character->Walk(0.0f);
    Frame(character);
  }
  ASSERT_EQ(kit->GetCurrentAttitude(), KIT::WALK);
  m_failures.Clear();
  const float a = 45.0f * kRadiansPerDegree;
  character->TurnToAddress(Address(POINT3D(100.0f * std::sin(a), 0.0f, 100.0f * std::cos(a))));
  for (int32_t i = 0; i < 3; ++i) {
    character->Walk(0.0f);
    Frame(character);
    EXPECT_TRUE(character->IsTurningTo());
    EXPECT_FALSE(character->IsTurnToOrienting());
  }
  EXPECT_EQ(m_failures.Warnings(), 0);
}

TEST_F(ScriptEntityBehaviourTest, TurnToFromAnEntityMovesTheAddressItTargets) {
  const COM_INSTANCE other = PLAIN_SCRIPT_ENTITY::Create();
  m_held.push_back(other);
  SCRIPT_ENTITY_ABC::From(other)->CreateNode();
  SCRIPT_ENTITY_ABC::From(other)->SetGlobalPosition(POINT3D(4.0f, 5.0f, 6.0f));

  m_held.emplace_back(SINT::SEB_TURN_TO::GetClassDescriptor()->CreateInstance());
  SINT::SEB_TURN_TO* turnTo = SINT::SEB_TURN_TO::From(m_held.back());
  ASSERT_NE(turnTo, nullptr);
  turnTo->SetTargetFromEntity(COM_INSTANCE());
  EXPECT_TRUE(turnTo->GetTarget().IsNull());
  turnTo->SetTargetFromEntity(other);
  const ADDRESS* made = ADDRESS::From(turnTo->GetTarget());
  ASSERT_NE(made, nullptr) << "a run-time address made";
  EXPECT_EQ(made->GetPosition().z, 6.0f);

  // A level address set first is the one moved; its rotation stays.
  const COM_INSTANCE level = Address(POINT3D(100.0f, 0.0f, 0.0f));
  ADDRESS::From(level)->SetRotation(Yaw(30.0f));
  turnTo->SetTarget(level);
  turnTo->SetTargetFromEntity(other);
  EXPECT_EQ(ADDRESS::From(level)->GetPosition().x, 4.0f);
  EXPECT_EQ(ADDRESS::From(level)->GetPosition().y, 5.0f);
  EXPECT_TRUE(ADDRESS::From(level)->GetRotation().IsEqual(Yaw(30.0f)));
  turnTo->ReleaseReferences();
  EXPECT_TRUE(turnTo->GetTarget().IsNull());
}

TEST_F(ScriptEntityBehaviourTest, VapourPuffsOnBoneFourSwitchingPastOneAndTwoSeconds) {
  CHARACTER* character = Character(WalkingKit(), 6, false);
  m_held.emplace_back(M3D::PARTICLE_EMITTER::GetClassDescriptor()->CreateInstance());
  const COM_INSTANCE emitterReference = m_held.back();
  auto* emitter = dynamic_cast<M3D::PARTICLE_EMITTER*>(emitterReference.GetCommunicator(0));
  ASSERT_NE(emitter, nullptr);
  emitter->SetActive(false);
  auto* vapour = dynamic_cast<SINT::SEB_VAPOUR*>(character->GetBehaviour(SCRIPT_ENTITY_BEHAVIOR_ABC::KIND_VAPOUR));
  ASSERT_NE(vapour, nullptr);

  // Another object is no emitter: ignored. Activating without one is
  // refused with a warning naming the character.
  character->SetVapourEmitter(Address(POINT3D(0.0f, 0.0f, 0.0f)));
  EXPECT_TRUE(vapour->GetEmitterReference().IsNull());
  m_failures.Clear();
  character->EnableVapour(true);
  EXPECT_FALSE(vapour->IsEnabled());
  EXPECT_EQ(Logged("CHARACTER " + std::to_string(character->GetHandle()->GetObjectId()) +
                   " : Trying to activate vapour on character '' but the vapour particle emitter hasn't been set up."),
            1);

  character->SetVapourEmitter(emitterReference);
  M3D::NODE* node = dynamic_cast<M3D::NODE*>(vapour->GetVapourNode().GetCommunicator(0));
  ASSERT_NE(node, nullptr);
  EXPECT_TRUE(vapour->GetEmitterReference() == emitterReference);
  EXPECT_NE(node->GetFlags() & SINT::SEB_VAPOUR::NODE_FLAG_VAPOUR, 0u);

  character->SetVapourOffset(1.0f, 2.0f, 3.0f);
  character->SetVapourParameters(1000.0f, 2000.0f);
  character->EnableVapour(true);
  EXPECT_TRUE(vapour->IsEnabled());
  EXPECT_TRUE(emitter->IsActive());
  EXPECT_TRUE(SINT::IsInBehaviourUpdateList(character));
  EXPECT_EQ(node->GetFatherNode(), static_cast<M3D::NODE*>(character->GetSkeletonNode()));
  EXPECT_EQ(node->GetBoneIndex(), SINT::SEB_VAPOUR::BONE);
  // The offset is taken in the bone's frame.
  VECTOR expected;
  character->GetNodeBoneRotation(SINT::SEB_VAPOUR::BONE).TransformVector(expected, VECTOR(1.0f, 2.0f, 3.0f));
  expected = expected + character->GetNodeBonePosition(SINT::SEB_VAPOUR::BONE);
  const VECTOR placed = node->GetGlobalPosition();
  EXPECT_NEAR(placed.x, expected.x, 1e-3f);
  EXPECT_NEAR(placed.y, expected.y, 1e-3f);
  EXPECT_NEAR(placed.z, expected.z, 1e-3f);

  // Past 1,000 ms of emitting it pauses; past 2,000 ms of pause it emits;
  // each time at the first update whose timer exceeds the duration.
  const float step = 1000.0f / 30.0f;
  for (const auto& phase : {std::pair{1000.0f, false}, std::pair{2000.0f, true}}) {
    SCOPED_TRACE(testing::Message() << "switching after " << phase.first);
    int32_t updates = 0;
    float before = vapour->GetTimer();
    while (emitter->IsActive() != phase.second && updates < 100) {
      before = vapour->GetTimer();
      Frame(character);
      ++updates;
      if (emitter->IsActive() != phase.second) EXPECT_LE(vapour->GetTimer(), phase.first);
    }
    EXPECT_EQ(vapour->GetTimer(), 0.0f);
    EXPECT_GT(before + step, phase.first);
    EXPECT_NEAR(updates * step, phase.first, step + 0.01f);
  }

  // Off: the emitter stops, the node leaves the character and the
  // behaviour ends.
  character->EnableVapour(false);
  EXPECT_FALSE(emitter->IsActive());
  EXPECT_FALSE(vapour->IsEnabled());
  EXPECT_EQ(node->GetFatherNode(), nullptr);
  EXPECT_FALSE(SINT::IsInBehaviourUpdateList(character));
}

TEST_F(ScriptEntityBehaviourTest, TheVapourTimerRunsWithoutAnEmitter) {
  CHARACTER* character = Character(WalkingKit(), SAMPLE_CHARACTER::BONES, false);
  auto* vapour = dynamic_cast<SINT::SEB_VAPOUR*>(character->GetBehaviour(SCRIPT_ENTITY_BEHAVIOR_ABC::KIND_VAPOUR));
  ASSERT_NE(vapour, nullptr);
  m_time->GetMainClock().SetFixedStep(false);
  Frame(character);
  vapour->SetEnabled(true, character);
  Frame(character);
  Frame(character, 2.5f);
  EXPECT_NEAR(vapour->GetTimer(), 3.5f * 1000.0f / 30.0f, 0.05f);
}

TEST_F(ScriptEntityBehaviourTest, SpeedIsOneUpdatesDisplacementWhateverTheFrameStep) {
  const COM_INSTANCE reference = PLAIN_SCRIPT_ENTITY::Create();
  m_held.push_back(reference);
  SCRIPT_ENTITY_ABC* entity = SCRIPT_ENTITY_ABC::From(reference);
  entity->CreateNode();
  entity->SetGlobalPosition(POINT3D(500.0f, 0.0f, 0.0f));
  m_time->GetMainClock().SetFixedStep(false);

  // Switched on, it measures from where the entity stands, not from the
  // origin.
  entity->SetComputeSpeed(true);
  Frame(entity);
  EXPECT_EQ(entity->GetComputedSpeed(), 0.0f);

  const struct {
    float frames;
    VECTOR move;
  } rows[] = {{1.0f, VECTOR(2.0f, 0.0f, 0.0f)}, {3.0f, VECTOR(0.0f, -2.0f, 0.0f)}, {0.5f, VECTOR(1.2f, 0.0f, 1.6f)}};
  POINT3D position = entity->GetGlobalPosition();
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "frames " << row.frames);
    position = POINT3D(position.x + row.move.x, position.y + row.move.y, position.z + row.move.z);
    entity->SetGlobalPosition(position);
    Frame(entity, row.frames);
    EXPECT_NEAR(entity->GetComputedSpeed(), 2.0f, 1e-5f);
    EXPECT_NEAR(entity->GetComputedVelocity().y, row.move.y, 1e-5f);
  }

  // Off, moved, on again: the first update measures from the new place.
  entity->SetComputeSpeed(false);
  EXPECT_EQ(entity->GetComputedSpeed(), 0.0f);
  entity->SetGlobalPosition(POINT3D(-300.0f, 0.0f, 0.0f));
  entity->SetComputeSpeed(true);
  Frame(entity);
  EXPECT_EQ(entity->GetComputedSpeed(), 0.0f);

  // The link answers a null velocity for a reference of another kind.
  EXPECT_EQ(SINT::ENTITY_MOTION_LINK::Get().GetVelocity(reference).GetLength(), 0.0f);
  EXPECT_FALSE(SINT::ENTITY_MOTION_LINK::Get().PrepareGoTo(reference, reference));
}

}  // namespace
}  // namespace VYN::TEST
