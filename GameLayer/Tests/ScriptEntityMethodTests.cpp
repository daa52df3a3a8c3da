// Script entities driven by method number, as the script machine calls
// them: placement and rotation, facing and turning, arguments of another
// class, the motion request's result, animation play chains on pooled anim
// nodes with their speed factor and time, locomotion requests and attitude
// tests through character motion's stand-in, placement at an address, the
// blend-shape slot and the entity's sound; and an assembled script that
// places an entity by class id and method number.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Controllers/Container/AnimationContainer.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Movie/MovieSoundLists.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Tests/FileTestSupport.h"
#include "KernelServ/Sources/Sound/SoundData.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/EntityMotionFakes.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/RestoredInstalls.h"
#include "TestKit/Sources/ScriptEntityFakes.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN::TEST::ENTITY_METHOD_TESTS {
namespace {

using M3D::ANIM_NODE;
using M3D::ANIM_NODE_STRUCT;
using SINT::SCRIPT_ENTITY_ABC;
using E = SCRIPT_ENTITY_ABC;
using FAKE = FAKE_MOTION_OBJECT;

uint32_t Word(const COM_INSTANCE& reference) {
  return reference.IsNull() ? 0u : P32<COM_HANDLE>(reference.GetHandle()).Raw();
}

// The entities that sounds are mapped onto, installed while it lives (the
// lists it found put back after).
class SOUND_MAPPINGS : public SINT::MOVIE_SOUND_LISTS {
  const RESTORED_INSTALLS<SINT::MOVIE_SOUND_LISTS> m_found;

 public:
  SOUND_MAPPINGS() { Install(this); }
  void AddRunningSound(SINT::SCRIPT_SOUND*) override {}
  void RemoveRunningSound(SINT::SCRIPT_SOUND*) override {}
  void StartSoundFade(SINT::SCRIPT_SOUND*, int32_t, int32_t, int32_t) override {}
  void RemoveMappedSoundOf(SINT::SCRIPT_SOUND*) override {}
  void PlaySoundAtPoint(float, float, float, float, SINT::SCRIPT_SOUND*) override {}
  void SetSoundListener(const COM_INSTANCE&) override {}
  void PlayMappedSound(SINT::SCRIPT_SOUND*, const COM_INSTANCE& entity, float) override { mapped.push_back(entity); }
  std::vector<COM_INSTANCE> mapped;
};

class ScriptEntityMethodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitAllClassDescriptorsOnce();
    m_entity = NewEntity();
  }
  void TearDown() override {
    m_objects.clear();
    m_entity.Clear();
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
  }

  // A new entity with a run-time node.
  COM_INSTANCE NewEntity(bool withNode = true) {
    COM_INSTANCE entity = PLAIN_SCRIPT_ENTITY::Create();
    if (withNode) E::From(entity)->CreateNode();
    m_objects.push_back(entity);
    return entity;
  }
  COM_INSTANCE Keep(const COM_INSTANCE& object) {
    m_objects.push_back(object);
    return object;
  }
  // A run-time ANIM of the speed.
  SINT::ANIM* NewAnim(COM_INSTANCE& reference, float speed = 1.0f) {
    reference = Keep(COM_INSTANCE(SINT::ANIM::GetClassDescriptor()->CreateInstance()));
    auto* anim = dynamic_cast<SINT::ANIM*>(reference.GetCommunicator(0));
    anim->SetSpeed(speed);
    return anim;
  }
  static E* Of(const COM_INSTANCE& entity) { return E::From(entity); }

  // Method n of the entity by number, through the base class's descriptor.
  static void Call(const COM_INSTANCE& entity, int32_t n, const std::vector<uint8_t>& arguments = {},
                   void* result = nullptr) {
    std::vector<uint8_t> block = arguments;
    COM_INSTANCE self = entity;
    E::GetClassDescriptor()->CallMethod(n, &self, result, block.empty() ? nullptr : block.data());
  }
  static VECTOR CallVector(const COM_INSTANCE& entity, int32_t n) {
    float f[3] = {-99.0f, -99.0f, -99.0f};
    Call(entity, n, {}, f);
    return VECTOR(f[0], f[1], f[2]);
  }
  static QUATERNION CallQuaternion(const COM_INSTANCE& entity, int32_t n) {
    float f[4] = {0, 0, 0, 0};
    Call(entity, n, {}, f);
    return QUATERNION(f[3], f[0], f[1], f[2]);
  }
  static BYTES Vector(float x, float y, float z) { return std::move(BYTES().Float(x).Float(y).Float(z).Int(0)); }
  static BYTES Quaternion(const QUATERNION& q) { return std::move(BYTES().Float(q.x).Float(q.y).Float(q.z).Float(q.w)); }
  static QUATERNION AboutY(float angle) { return QUATERNION(VECTOR(0.0f, 1.0f, 0.0f), angle); }
  static bool Near(const VECTOR& a, const VECTOR& b) {
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
  }
  static bool SameRotation(const QUATERNION& a, const QUATERNION& b) {
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    return std::fabs(std::fabs(dot) - 1.0f) < 1e-5f;
  }

  INSTALLED_MOTION_LINK m_motion;
  COM_INSTANCE m_entity;
  std::vector<COM_INSTANCE> m_objects;
};

// ---------------------------------------------------------------- placement

TEST_F(ScriptEntityMethodTest, PositionByNumber) {
  Call(m_entity, E::METHOD_SET_GLOBAL_POSITION_XYZ, BYTES().Float(1.0f).Float(2.0f).Float(3.0f));
  EXPECT_TRUE(Near(CallVector(m_entity, E::METHOD_GET_GLOBAL_POSITION), VECTOR(1.0f, 2.0f, 3.0f)));
  Call(m_entity, E::METHOD_SET_GLOBAL_POSITION, Vector(-4.0f, 5.0f, 6.5f));
  EXPECT_TRUE(Near(CallVector(m_entity, E::METHOD_GET_GLOBAL_POSITION), VECTOR(-4.0f, 5.0f, 6.5f)));

}

TEST_F(ScriptEntityMethodTest, RotationAnglesInRadiansAndDegrees) {
  // Method 22 gives the signed heading.
  for (float angle : {0.5f, -0.5f}) {
    Call(m_entity, E::METHOD_SET_GLOBAL_ROTATION, Quaternion(AboutY(angle)));
    const VECTOR angles = CallVector(m_entity, E::METHOD_GET_GLOBAL_ROTATION_ANGLES);
    EXPECT_NEAR(angles.x, 0.0f, 1e-5f) << angle;
    EXPECT_NEAR(angles.y, angle, 1e-5f) << angle;
    EXPECT_NEAR(angles.z, 0.0f, 1e-5f) << angle;
  }
  // Method 21 in degrees as method 20 in radians.
  const COM_INSTANCE other = NewEntity();
  Call(m_entity, E::METHOD_SET_GLOBAL_ROTATION_DEGREES, BYTES().Float(0.0f).Float(90.0f).Float(0.0f));
  Call(other, E::METHOD_SET_GLOBAL_ROTATION_ANGLES, BYTES().Float(0.0f).Float(1.5707963f).Float(0.0f));
  EXPECT_TRUE(SameRotation(CallQuaternion(m_entity, E::METHOD_GET_GLOBAL_ROTATION),
                           CallQuaternion(other, E::METHOD_GET_GLOBAL_ROTATION)));
  // Without a node every angle is 0.
  EXPECT_TRUE(Near(CallVector(NewEntity(false), E::METHOD_GET_GLOBAL_ROTATION_ANGLES), VECTOR(0.0f, 0.0f, 0.0f)));
}

TEST_F(ScriptEntityMethodTest, RotatingByAnglesAndMovingInTheOwnAxes) {
  Call(m_entity, E::METHOD_SET_GLOBAL_POSITION_XYZ, BYTES().Float(1.0f).Float(2.0f).Float(3.0f));
  Call(m_entity, E::METHOD_SET_GLOBAL_ROTATION, Quaternion(AboutY(0.25f)));
  // Zero angles keep the rotation and never move the entity.
  Call(m_entity, E::METHOD_ROTATE_BY_ANGLES, BYTES().Float(0.0f).Float(0.0f).Float(0.0f));
  EXPECT_TRUE(SameRotation(CallQuaternion(m_entity, E::METHOD_GET_GLOBAL_ROTATION), AboutY(0.25f)));
  EXPECT_TRUE(Near(CallVector(m_entity, E::METHOD_GET_GLOBAL_POSITION), VECTOR(1.0f, 2.0f, 3.0f)));
  // A turn about Y adds to the heading, the position stays.
  Call(m_entity, E::METHOD_ROTATE_BY_ANGLES, BYTES().Float(0.0f).Float(0.5f).Float(0.0f));
  EXPECT_NEAR(CallVector(m_entity, E::METHOD_GET_GLOBAL_ROTATION_ANGLES).y, 0.75f, 1e-5f);
  EXPECT_TRUE(Near(CallVector(m_entity, E::METHOD_GET_GLOBAL_POSITION), VECTOR(1.0f, 2.0f, 3.0f)));

  // (1, 0, 0) moves one unit along the entity's negative X axis.
  const COM_INSTANCE mover = NewEntity();
  Call(mover, E::METHOD_MOVE_LOCAL, Vector(1.0f, 0.0f, 0.0f));
  const VECTOR moved = CallVector(mover, E::METHOD_GET_GLOBAL_POSITION);
  EXPECT_NEAR(moved.x, -1.0f, 1e-6f);
  EXPECT_NEAR(moved.y, 0.0f, 1e-6f);
  EXPECT_NEAR(moved.z, 0.0f, 1e-6f);
}

// ---------------------------------------------------------------- facing, turning

TEST_F(ScriptEntityMethodTest, Methods70And73AreMethods69And72) {
  const COM_INSTANCE target = NewEntity();
  Call(target, E::METHOD_SET_GLOBAL_POSITION_XYZ, BYTES().Float(10.0f).Float(0.0f).Float(4.0f));
  const COM_INSTANCE first = NewEntity();
  const COM_INSTANCE second = NewEntity();
  Call(first, E::METHOD_TURN_TOWARDS_ENTITY, BYTES().Int(static_cast<int32_t>(Word(target))));
  Call(second, E::METHOD_TURN_TOWARDS_ENTITY2, BYTES().Int(static_cast<int32_t>(Word(target))));
  const QUATERNION turned = CallQuaternion(first, E::METHOD_GET_GLOBAL_ROTATION);
  EXPECT_FALSE(SameRotation(turned, QUATERNION()));
  EXPECT_TRUE(SameRotation(turned, CallQuaternion(second, E::METHOD_GET_GLOBAL_ROTATION)));

  // The turn-to behaviour of an entity with a human kit, by either number.
  for (int32_t method : {E::METHOD_TURN_TO_ENTITY, E::METHOD_TURN_TO_ENTITY2}) {
    const COM_INSTANCE turner = NewEntity();
    Of(turner)->SetMotionKit(Keep(FAKE::Create(FAKE::HUMAN_MOTION_KIT)));
    m_motion.link.calls.clear();
    Call(turner, method, BYTES().Int(static_cast<int32_t>(Word(target))));
    uint8_t turning = 0;
    Call(turner, E::METHOD_IS_TURNING_TO, {}, &turning);
    EXPECT_EQ(turning, 1) << method;
    EXPECT_EQ(std::count(m_motion.link.calls.begin(), m_motion.link.calls.end(), "SetTurnToTargetFromEntity"), 1)
        << method;
  }
}

TEST_F(ScriptEntityMethodTest, ObjectsOfAnotherClassCountAsNull) {
  const COM_INSTANCE target = NewEntity();
  Call(target, E::METHOD_SET_GLOBAL_POSITION_XYZ, BYTES().Float(10.0f).Float(0.0f).Float(0.0f));
  const COM_INSTANCE address = Keep(FAKE::Create(FAKE::ADDRESS));
  const COM_INSTANCE kit = Keep(FAKE::Create(FAKE::HUMAN_MOTION_KIT));
  const COM_INSTANCE node = Of(target)->GetNodeHandle();
  LOG_CAPTURE log;
  const struct {
    int32_t method;
    uint32_t word;
  } cases[] = {
      {E::METHOD_TURN_TOWARDS_ENTITY, Word(node)},       // a node where an entity is taken
      {E::METHOD_LOOK_AT_ENTITY, Word(address)},         // an address
      {E::METHOD_COPY_PLACEMENT_OF, Word(kit)},          // a motion kit
      {E::METHOD_MOVE_TO_ADDRESS, Word(target)},         // an entity where an address is taken
      {E::METHOD_SET_MOTION_KIT, Word(address)},         // an address where a kit is taken
      {E::METHOD_SET_ANIMATION, Word(target)},           // an entity where an animation is taken
      {E::METHOD_SET_PARENT_NODE, Word(target)},         // an entity where a node is taken
      {E::METHOD_COPY_PLACEMENT_OF, 0x00123450u},        // no object at all
  };
  for (const auto& c : cases) {
    log.Clear();
    Call(m_entity, c.method, BYTES().Int(static_cast<int32_t>(c.word)));
    EXPECT_EQ(log.Warnings(), 1) << c.method;
    EXPECT_TRUE(Near(CallVector(m_entity, E::METHOD_GET_GLOBAL_POSITION), VECTOR(0.0f, 0.0f, 0.0f))) << c.method;
    EXPECT_TRUE(SameRotation(CallQuaternion(m_entity, E::METHOD_GET_GLOBAL_ROTATION), QUATERNION())) << c.method;
  }
  EXPECT_TRUE(Of(m_entity)->GetMotionKit().IsNull());
  EXPECT_TRUE(Of(m_entity)->GetScriptAnimation().IsNull());
  EXPECT_TRUE(Of(m_entity)->GetParentNode().IsNull());
  // The right class is taken.
  Call(m_entity, E::METHOD_SET_MOTION_KIT, BYTES().Int(static_cast<int32_t>(Word(kit))));
  EXPECT_TRUE(Of(m_entity)->GetMotionKit() == kit);
}

TEST_F(ScriptEntityMethodTest, MotionRequestWritesItsResultOnlyWithAKit) {
  // The name carries format directives: it is passed on as it stands.
  const VYN_STRING name("%s%n%d walk");
  BYTES arguments;
  std::vector<uint8_t> words(sizeof(VYN_STRING));
  std::memcpy(words.data(), &name, sizeof(VYN_STRING));
  arguments.Raw(words).Float(1.5f).Byte(1).Byte(0);
  uint8_t answer = 0xAB;
  Call(m_entity, E::METHOD_REQUEST_MOTION, arguments, &answer);
  EXPECT_EQ(answer, 0xAB);
  EXPECT_TRUE(m_motion.link.calls.empty());

  Of(m_entity)->SetMotionKit(Keep(FAKE::Create(FAKE::MOTION_KIT)));
  Call(m_entity, E::METHOD_REQUEST_MOTION, arguments, &answer);
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(m_motion.link.calls.back(), "RequestMotion %s%n%d walk 1.5 1 0");
}

// ---------------------------------------------------------------- animation

TEST_F(ScriptEntityMethodTest, AChainOfThreeStartsThreeNodesInOrderAndKeepsTheThird) {
  COM_INSTANCE references[3];
  SINT::ANIM* anims[3];
  for (int i = 0; i < 3; ++i) anims[i] = NewAnim(references[i]);
  ASSERT_TRUE(anims[0]->InsertAfter(anims[1]));
  ASSERT_TRUE(anims[1]->InsertAfter(anims[2]));
  Of(m_entity)->SetFlag(SINT::SEF_SCRIPT_TIMED_ANIM, true);

  Call(m_entity, E::METHOD_PLAY_ANIMATION, BYTES().Int(static_cast<int32_t>(Word(references[0]))));
  // The entity keeps the third node; the node's container plays the first
  // with the second and third queued behind it.
  ASSERT_FALSE(anims[2]->GetPlayer().IsNull());
  EXPECT_TRUE(Of(m_entity)->GetAnimNode() == anims[2]->GetPlayer());
  EXPECT_TRUE(Of(m_entity)->GetScriptAnimation() == references[0]);
  EXPECT_TRUE(Of(m_entity)->GetCurrentAnimNode() == anims[0]->GetPlayer());
  for (int i = 0; i < 3; ++i) {
    ANIM_NODE_STRUCT* run = anims[i]->GetPlayerNode();
    ASSERT_NE(run, nullptr) << i;
    EXPECT_FLOAT_EQ(run->GetTime().GetDuration(), 15.0f) << i;
    EXPECT_TRUE(run->GetStatus().Has(M3D::ANIM_STATUS::SCRIPT_400)) << i;
    if (i < 2) EXPECT_TRUE(run->GetLink().next == anims[i + 1]->GetPlayer()) << i;
  }
  // Method 29 answers the script animation, 47 the current node.
  COM_INSTANCE answer;
  Call(m_entity, E::METHOD_GET_ANIMATION, {}, &answer);
  EXPECT_TRUE(answer == references[0]);
  answer.~COM_INSTANCE();
  new (&answer) COM_INSTANCE();
  Call(m_entity, E::METHOD_GET_CURRENT_ANIM_NODE, {}, &answer);
  EXPECT_TRUE(answer == anims[0]->GetPlayer());
}

TEST_F(ScriptEntityMethodTest, PlayingAnimationDataSetsTheFlagsInItsOrder) {
  const struct {
    int32_t repeat;
    uint8_t a, b, c, d;
    uint32_t bits;
  } cases[] = {
      {0, 1, 0, 0, 0, 0x1 | 0x4},
      {2, 0, 1, 0, 0, 0x10},
      {1, 0, 0, 1, 0, 0x2},
      {1, 0, 0, 0, 1, 0x80},
  };
  const COM_INSTANCE data = Keep(COM_INSTANCE(M3D::ANIM_PC::GetClassDescriptor()->CreateInstance()));
  for (const auto& c : cases) {
    Call(m_entity, E::METHOD_PLAY_ANIMATION_DATA,
         BYTES().Int(static_cast<int32_t>(Word(data))).Int(c.repeat).Byte(c.a).Byte(c.b).Byte(c.c).Byte(c.d));
    auto* made = dynamic_cast<SINT::ANIM*>(Of(m_entity)->GetScriptAnimation().GetCommunicator(0));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->GetAnimation() == data);
    EXPECT_EQ(made->GetRepeatCount(), c.repeat);
    EXPECT_EQ(made->GetHoldFlag(), c.repeat == 0);
    ANIM_NODE_STRUCT* run = made->GetPlayerNode();
    ASSERT_NE(run, nullptr);
    EXPECT_TRUE(Of(m_entity)->GetAnimNode() == made->GetPlayer());
    EXPECT_EQ(run->GetStatus().flags & 0x97u, c.bits) << c.repeat;
    EXPECT_FLOAT_EQ(run->GetTime().GetDuration(), 15.0f);
  }
}

TEST_F(ScriptEntityMethodTest, APreparedAnimationStartsOnlyWhenAsked) {
  COM_INSTANCE reference;
  SINT::ANIM* anim = NewAnim(reference);
  Call(m_entity, E::METHOD_SET_ANIMATION, BYTES().Int(static_cast<int32_t>(Word(reference))));
  ASSERT_FALSE(anim->GetPlayer().IsNull());
  EXPECT_TRUE(Of(m_entity)->GetAnimNode() == anim->GetPlayer());
  EXPECT_TRUE(Of(m_entity)->GetCurrentAnimNode().IsNull());
  Of(m_entity)->StartAnimation();
  EXPECT_TRUE(Of(m_entity)->GetCurrentAnimNode() == anim->GetPlayer());
  // Without a node the start is refused with a warning.
  const COM_INSTANCE bare = NewEntity(false);
  Call(bare, E::METHOD_SET_ANIMATION, BYTES().Int(static_cast<int32_t>(Word(reference))));
  LOG_CAPTURE log;
  Of(bare)->StartAnimation();
  EXPECT_EQ(log.Warnings(), 1);
  EXPECT_EQ(log.Failures(), 0);
}

TEST_F(ScriptEntityMethodTest, BlendLengthIsTruncatedTowardZero) {
  const struct {
    float blend;
    float expected;
  } cases[] = {{14.9f, 14.0f}, {-2.7f, -2.0f}, {NAN, 0.0f}, {3e9f, 2147483647.0f}};
  for (const auto& c : cases) {
    COM_INSTANCE reference;
    SINT::ANIM* anim = NewAnim(reference);
    Call(m_entity, E::METHOD_PLAY_ANIMATION_WITH_BLEND,
         BYTES().Int(static_cast<int32_t>(Word(reference))).Float(c.blend));
    ASSERT_NE(anim->GetPlayerNode(), nullptr);
    EXPECT_FLOAT_EQ(anim->GetPlayerNode()->GetTime().GetDuration(), c.expected) << c.blend;
  }
}

TEST_F(ScriptEntityMethodTest, SpeedFactorScalesFromTheSpeedTheAnimationHadWhenItBecameCurrent) {
  COM_INSTANCE first, second;
  SINT::ANIM* slow = NewAnim(first, 1.0f);
  SINT::ANIM* fast = NewAnim(second, 3.0f);
  Call(m_entity, E::METHOD_PLAY_ANIMATION, BYTES().Int(static_cast<int32_t>(Word(first))));
  Call(m_entity, E::METHOD_SET_ANIMATION_SPEED_FACTOR, BYTES().Float(2.0f));
  Call(m_entity, E::METHOD_SET_ANIMATION_SPEED_FACTOR, BYTES().Float(2.0f));
  EXPECT_FLOAT_EQ(slow->GetPlayerNode()->GetTime().GetSpeed(), 2.0f);
  Call(m_entity, E::METHOD_SET_ANIMATION_SPEED_FACTOR, BYTES().Float(1.0f));
  EXPECT_FLOAT_EQ(slow->GetPlayerNode()->GetTime().GetSpeed(), 1.0f);

  // Another animation becomes current: its own speed is the new base.
  Call(m_entity, E::METHOD_PLAY_ANIMATION, BYTES().Int(static_cast<int32_t>(Word(second))));
  auto* container = dynamic_cast<M3D::ANIMATION_CONTAINER*>(Of(m_entity)->GetNode()->GetContainer());
  ASSERT_NE(container, nullptr);
  container->SetCurrentAnim(fast->GetPlayer());
  Call(m_entity, E::METHOD_SET_ANIMATION_SPEED_FACTOR, BYTES().Float(2.0f));
  EXPECT_FLOAT_EQ(fast->GetPlayerNode()->GetTime().GetSpeed(), 6.0f);
  EXPECT_FLOAT_EQ(slow->GetPlayerNode()->GetTime().GetSpeed(), 1.0f);
}

TEST_F(ScriptEntityMethodTest, TimeGoesToTheNodeAfterTheEndedOnes) {
  COM_INSTANCE first, second;
  SINT::ANIM* a = NewAnim(first);
  SINT::ANIM* b = NewAnim(second);
  ASSERT_TRUE(a->InsertAfter(b));
  Call(m_entity, E::METHOD_PLAY_ANIMATION, BYTES().Int(static_cast<int32_t>(Word(first))));
  ANIM_NODE_STRUCT* head = a->GetPlayerNode();
  ANIM_NODE_STRUCT* next = b->GetPlayerNode();
  ASSERT_NE(head, nullptr);
  ASSERT_NE(next, nullptr);

  Call(m_entity, E::METHOD_SET_ANIMATION_TIME, BYTES().Float(4.0f));
  EXPECT_FLOAT_EQ(head->GetTime().GetCurrent(), 4.0f);
  float time = 0.0f;
  Call(m_entity, E::METHOD_GET_ANIMATION_TIME, {}, &time);
  EXPECT_FLOAT_EQ(time, 4.0f);

  // Once the head has ended, the time is the next node's.
  head->SetEnded(true);
  Call(m_entity, E::METHOD_SET_ANIMATION_TIME, BYTES().Float(7.0f));
  EXPECT_FLOAT_EQ(head->GetTime().GetCurrent(), 4.0f);
  EXPECT_FLOAT_EQ(next->GetTime().GetCurrent(), 7.0f);

  // Without a current animation the time reads -1.
  Call(NewEntity(), E::METHOD_GET_ANIMATION_TIME, {}, &time);
  EXPECT_FLOAT_EQ(time, -1.0f);
}

TEST_F(ScriptEntityMethodTest, PauseResumeAndTheNodeValueActOnTheEntitysNode) {
  COM_INSTANCE reference;
  SINT::ANIM* anim = NewAnim(reference);
  Call(m_entity, E::METHOD_PLAY_ANIMATION, BYTES().Int(static_cast<int32_t>(Word(reference))));
  ANIM_NODE_STRUCT* run = anim->GetPlayerNode();
  ASSERT_NE(run, nullptr);
  Call(m_entity, E::METHOD_PAUSE_ANIMATION);
  EXPECT_TRUE(run->GetTime().IsFrozen());
  Call(m_entity, E::METHOD_RESUME_ANIMATION);
  EXPECT_FALSE(run->GetTime().IsFrozen());
  Call(m_entity, E::METHOD_SET_ANIMATION_NODE_VALUE, BYTES().Float(0.75f));
  EXPECT_FLOAT_EQ(run->scriptValue, 0.75f);
  // Clearing the motion request clears the node's script-visible byte too.
  Of(m_entity)->SetFlag(SINT::SEF_SCRIPT_TIMED_ANIM, true);
  run->GetStatus().Set(M3D::ANIM_STATUS::SCRIPT_400, true);
  Of(m_entity)->ClearMotionRequestFlag();
  EXPECT_FALSE(Of(m_entity)->HasFlag(SINT::SEF_SCRIPT_TIMED_ANIM));
  EXPECT_FALSE(run->GetStatus().Has(M3D::ANIM_STATUS::SCRIPT_400));
}

// ---------------------------------------------------------------- motion

TEST_F(ScriptEntityMethodTest, LocomotionRequestsGoToAHumanKitAndClearTheScriptTiming) {
  const struct {
    int32_t method;
    const char* call;
  } cases[] = {
      {E::METHOD_STOP_MOVING, "StopMoving 2"}, {E::METHOD_WALK, "Walk 2"}, {E::METHOD_RUN, "Run 2"},
      {E::METHOD_ORIENT, "Orient 2"},         {E::METHOD_STEP, "Step 2"},
  };
  const COM_INSTANCE human = Keep(FAKE::Create(FAKE::HUMAN_MOTION_KIT));
  FAKE::From(human)->answer = false;  // the kit refuses: the flag is cleared all the same
  const COM_INSTANCE plain = Keep(FAKE::Create(FAKE::MOTION_KIT));
  for (const auto& c : cases) {
    Of(m_entity)->SetMotionKit(plain);
    Of(m_entity)->SetFlag(SINT::SEF_SCRIPT_TIMED_ANIM, true);
    m_motion.link.calls.clear();
    Call(m_entity, c.method, BYTES().Float(2.0f));
    EXPECT_TRUE(m_motion.link.calls.empty()) << c.call;
    EXPECT_TRUE(Of(m_entity)->HasFlag(SINT::SEF_SCRIPT_TIMED_ANIM)) << c.call;

    Of(m_entity)->SetMotionKit(human);
    m_motion.link.calls.clear();
    Call(m_entity, c.method, BYTES().Float(2.0f));
    ASSERT_EQ(m_motion.link.calls.size(), 1u) << c.call;
    EXPECT_EQ(m_motion.link.calls[0], c.call);
    EXPECT_FALSE(Of(m_entity)->HasFlag(SINT::SEF_SCRIPT_TIMED_ANIM)) << c.call;
  }
}

TEST_F(ScriptEntityMethodTest, AttitudeTests) {
  const COM_INSTANCE kit = Keep(FAKE::Create(FAKE::HUMAN_MOTION_KIT));
  Of(m_entity)->SetMotionKit(kit);
  FAKE* fake = FAKE::From(kit);
  const struct {
    int32_t code;
    bool standing, walking, running, walkingBackward, inStandAttitude;
  } cases[] = {
      {1, true, false, false, false, false},  {14, true, false, false, false, true},
      {2, false, true, false, false, false},  {10, false, true, false, false, false},
      {6, false, false, true, false, false},  {13, false, false, true, false, false},
      {15, false, false, false, true, false}, {22, false, false, false, false, false},
  };
  auto ask = [&](int32_t method) {
    uint8_t answer = 0xAB;
    Call(m_entity, method, {}, &answer);
    return answer;
  };
  for (const auto& c : cases) {
    fake->attitudeCode = c.code;
    EXPECT_EQ(ask(E::METHOD_IS_STANDING), c.standing ? 1 : 0) << c.code;
    EXPECT_EQ(ask(E::METHOD_IS_WALKING), c.walking ? 1 : 0) << c.code;
    EXPECT_EQ(ask(E::METHOD_IS_RUNNING), c.running ? 1 : 0) << c.code;
    EXPECT_EQ(ask(E::METHOD_IS_WALKING_BACKWARD), c.walkingBackward ? 1 : 0) << c.code;
    EXPECT_EQ(ask(E::METHOD_IS_IN_STAND_ATTITUDE), c.inStandAttitude ? 1 : 0) << c.code;
    EXPECT_EQ(Of(m_entity)->IsOnStairs(), c.code >= 16) << c.code;
  }
  // Data not loaded, or no current animation: never in an attitude.
  fake->attitudeCode = 3;
  fake->dataLoaded = false;
  EXPECT_EQ(ask(E::METHOD_IS_WALKING), 0);
  fake->dataLoaded = true;
  fake->animationIndex = -1;
  EXPECT_EQ(ask(E::METHOD_IS_WALKING), 0);
  fake->animationIndex = 0;
  EXPECT_EQ(ask(E::METHOD_IS_WALKING), 1);
}

TEST_F(ScriptEntityMethodTest, MotionKitCreationAndAttitudeSwitch) {
  // No data id: nothing is made.
  Of(m_entity)->CreateMotionKit();
  EXPECT_TRUE(Of(m_entity)->GetMotionKit().IsNull());
  const COM_INSTANCE data = Keep(FAKE::Create(FAKE::MOTION_KIT_DATA));
  Call(m_entity, E::METHOD_SET_MOTION_KIT_DATA, BYTES().Int(static_cast<int32_t>(Word(data))));
  uint8_t has = 0;
  Call(m_entity, E::METHOD_HAS_MOTION_KIT_DATA, {}, &has);
  EXPECT_EQ(has, 1);
  Of(m_entity)->CreateMotionKit();
  const COM_INSTANCE made = Of(m_entity)->GetMotionKit();
  ASSERT_FALSE(made.IsNull());
  Of(m_entity)->CreateMotionKit();
  EXPECT_TRUE(Of(m_entity)->GetMotionKit() == made);
  EXPECT_EQ(m_motion.link.calls, (std::vector<std::string>{"CreateHumanMotionKit", "SetEntity", "OnDataChanged"}));

  uint8_t allowed = 0xAB;
  Call(m_entity, E::METHOD_ALLOW_MOTION_ATTITUDES, BYTES().Byte(0));
  Call(m_entity, E::METHOD_IS_MOTION_ATTITUDES_ALLOWED, {}, &allowed);
  EXPECT_EQ(allowed, 0);
  // Without a human kit: warned, false.
  Call(m_entity, E::METHOD_CLEAR_MOTION_KIT);
  LOG_CAPTURE log;
  allowed = 0xAB;
  Call(m_entity, E::METHOD_IS_MOTION_ATTITUDES_ALLOWED, {}, &allowed);
  Call(m_entity, E::METHOD_ALLOW_MOTION_ATTITUDES, BYTES().Byte(1));
  EXPECT_EQ(allowed, 0);
  EXPECT_EQ(log.Count("Trying to know attitudes status but the entity has no motion kit"), 1);
  EXPECT_EQ(log.Count("Trying to active/deactivate attitudes but the entity has no motion kit"), 1);
}

TEST_F(ScriptEntityMethodTest, MoveToAddressPlacesTheEntity) {
  const COM_INSTANCE address = Keep(FAKE::Create(FAKE::ADDRESS));
  FAKE::From(address)->position = POINT3D(5.0f, 1.0f, -2.0f);
  FAKE::From(address)->rotation = AboutY(1.0f);
  Call(m_entity, E::METHOD_MOVE_TO_ADDRESS, BYTES().Int(static_cast<int32_t>(Word(address))));
  EXPECT_TRUE(Near(CallVector(m_entity, E::METHOD_GET_GLOBAL_POSITION), VECTOR(5.0f, 1.0f, -2.0f)));
  EXPECT_TRUE(SameRotation(CallQuaternion(m_entity, E::METHOD_GET_GLOBAL_ROTATION), AboutY(1.0f)));
}

// ---------------------------------------------------------------- blend shapes, sound, world

TEST_F(ScriptEntityMethodTest, BlendShapeSlotAndSound) {
  uint8_t finished = 0;
  Call(m_entity, E::METHOD_IS_BLEND_SHAPE_ANIM_FINISHED, {}, &finished);
  EXPECT_EQ(finished, 1);
  Call(m_entity, E::METHOD_STOP_BLEND_SHAPE_ANIM);
  uint8_t controller = 0xAB;
  Call(m_entity, E::METHOD_HAS_BLEND_SHAPE_CONTROLLER, {}, &controller);
  EXPECT_EQ(controller, 0);

  // No sound before method 92: method 93 does nothing.
  SOUND_MAPPINGS lists;
  Call(m_entity, E::METHOD_PLAY_SOUND, BYTES().Byte(1));
  EXPECT_TRUE(Of(m_entity)->GetSound().IsNull());
  EXPECT_TRUE(lists.mapped.empty());

  // Method 92 with factor 0 keeps the smallest factor; 93 maps the sound
  // onto the entity, endless or once.
  const COM_INSTANCE data = Keep(COM_INSTANCE(KSERV::SOUND_DATA::GetClassDescriptor()->CreateInstance()));
  Call(m_entity, E::METHOD_SET_SOUND, BYTES().Int(static_cast<int32_t>(Word(data))).Float(0.0f));
  ASSERT_FALSE(Of(m_entity)->GetSound().IsNull());
  EXPECT_FLOAT_EQ(Of(m_entity)->GetSoundFactor(), 0.00001f);
  COM_INSTANCE answer;
  Call(m_entity, E::METHOD_GET_SOUND_DATA, {}, &answer);
  EXPECT_TRUE(answer == data);
  auto* sound = dynamic_cast<SINT::SCRIPT_SOUND*>(Of(m_entity)->GetSound().GetCommunicator(0));
  ASSERT_NE(sound, nullptr);
  for (uint8_t endless : {1, 0}) {
    lists.mapped.clear();
    Call(m_entity, E::METHOD_PLAY_SOUND, BYTES().Byte(endless));
    EXPECT_EQ(sound->GetLoopCount(), endless ? 0 : 1);
    ASSERT_EQ(lists.mapped.size(), 1u);
    EXPECT_TRUE(lists.mapped[0] == m_entity);
  }
}

TEST_F(ScriptEntityMethodTest, InWorldAfterMethod89) {
  uint8_t inWorld = 0xAB;
  Call(m_entity, E::METHOD_IS_IN_WORLD, {}, &inWorld);
  EXPECT_EQ(inWorld, 0);
  COM_INSTANCE world;
  ASSERT_TRUE(world.CreateNewFromDescriptor(SINT::WORLD::GetClassDescriptor(), VYN_STRING("")));
  Of(m_entity)->SetWorldId(COM_ID(world.GetHandle()->GetClassId(), world.GetHandle()->GetObjectId()));
  Call(m_entity, E::METHOD_ADD_TO_WORLD);
  Call(m_entity, E::METHOD_IS_IN_WORLD, {}, &inWorld);
  EXPECT_EQ(inWorld, 1);
  Call(m_entity, E::METHOD_REMOVE_FROM_WORLD);
  Call(m_entity, E::METHOD_IS_IN_WORLD, {}, &inWorld);
  EXPECT_EQ(inWorld, 0);
}

}  // namespace
}  // namespace VYN::TEST::ENTITY_METHOD_TESTS

// ---------------------------------------------------------------- from a script

namespace VYN::TEST::ENTITY_METHOD_TESTS {
namespace {

class ScriptEntityFromScripts : public VM_MACHINE_TEST {
 protected:
  static void SetUpTestSuite() {
    InitAllClassDescriptors();
    PLAIN_SCRIPT_ENTITY::GetClassDescriptor();
  }
  void TearDown() override {
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    VM_MACHINE_TEST::TearDown();
  }
  static std::string Address(int32_t word) {
    return "    59.47 i16 0\n    59.9 i32 " + std::to_string(4 * word) + "\n";
  }
  static std::string Reserve(int32_t word) {
    return "    59.38 i32 " + std::to_string(static_cast<int32_t>(VM::INTERPRETER::WORD_RESERVED)) + "\n" +
           Address(word) + "    59.46\n";
  }
  // Method n of the object at the reference word by class id and number,
  // its result at the result word (none when negative), with the pushed
  // arguments of `bytes` bytes.
  static std::string Call(int32_t word, int32_t classId, int32_t method, const std::string& arguments,
                          int32_t bytes, int32_t resultWord = -1) {
    return Address(word) + (resultWord >= 0 ? Address(resultWord) : std::string("    59.11\n")) + arguments +
           "    60.0 i32 " + std::to_string(classId) + " i32 " + std::to_string(method) + " i32 " +
           std::to_string(bytes) + "\n";
  }
  static float StaticFloat(int32_t word) {
    const int32_t bits = Static(0, word);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
  }
};

TEST_F(ScriptEntityFromScripts, AScriptPlacesAnEntityThroughMethods17And18) {
  const std::string floats = "    59.38 f32 1.5\n    59.38 f32 -2\n    59.38 f32 3.25\n";
  const std::string code =
      Reserve(0) + Address(0) + "    59.11\n    60.1 i32 " + std::to_string(PLAIN_SCRIPT_ENTITY::CLASS_ID) +
      " i32 0\n" + Call(0, E::CLASS_ID, E::METHOD_CREATE_NODE, "", 0) +
      Call(0, E::CLASS_ID, E::METHOD_SET_GLOBAL_POSITION_XYZ, floats, 12) +
      Call(0, E::CLASS_ID, E::METHOD_GET_GLOBAL_POSITION, "", 0, 4);
  // The thread sleeps after the calls, holding the entity in static word 0.
  Boot("boot 0\nclass 0 Game\n  statics 64\n  method 0 entry\n" + code +
       "    59.11\n    59.12\n    59.38 i32 100\n    57.0\n    4.7\n");
  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());

  auto* handle = reinterpret_cast<COM_HANDLE*>(VM::OPERAND::Address(static_cast<uint32_t>(Static(0, 0))));
  ASSERT_TRUE(COM_HANDLE::IsHandleAddress(handle));
  E* entity = E::From(COM_INSTANCE(handle));
  ASSERT_NE(entity, nullptr);
  ASSERT_NE(entity->GetNode(), nullptr);
  const VECTOR placed = entity->GetNode()->GetGlobalPosition();
  EXPECT_FLOAT_EQ(placed.x, 1.5f);
  EXPECT_FLOAT_EQ(placed.y, -2.0f);
  EXPECT_FLOAT_EQ(placed.z, 3.25f);
  // Method 18's answer in the script's words 4 to 6.
  EXPECT_FLOAT_EQ(StaticFloat(4), 1.5f);
  EXPECT_FLOAT_EQ(StaticFloat(5), -2.0f);
  EXPECT_FLOAT_EQ(StaticFloat(6), 3.25f);

  VM::SCHEDULER::KillAllThreads();
  std::launder(reinterpret_cast<COM_INSTANCE*>(VM::CLASS_VM::GetClass(0)->GetStatics()->m_staticData))->Clear();
}

// A child's father link and its father's children list hold each other: once
// a script has let go of both entities, neither node is left behind; while
// one entity lives, the child stays where method 48 put it.
// The parameter: the static word of the entity let go first (0 the father,
// 1 the child).
class ScriptEntityNodeCycle : public ScriptEntityFromScripts, public ::testing::WithParamInterface<int32_t> {};

TEST_P(ScriptEntityNodeCycle, EntitiesAttachedByMethod48AndLetGoLeaveNoNodeBehind) {
  const std::string word1 = Address(1) + "    59.10\n";
  const std::string code =
      CreateInStaticWord(0, PLAIN_SCRIPT_ENTITY::CLASS_ID) + CreateInStaticWord(1, PLAIN_SCRIPT_ENTITY::CLASS_ID) +
      Call(0, E::CLASS_ID, E::METHOD_CREATE_NODE, "", 0) + Call(1, E::CLASS_ID, E::METHOD_CREATE_NODE, "", 0) +
      Call(0, E::CLASS_ID, E::METHOD_ATTACH_CHILD_ENTITY, word1, 4);
  const int32_t first = GetParam();
  Boot("boot 0\nclass 0 Game\n  statics 64\n  method 0 entry\n" + code +
       "    59.11\n    59.12\n    59.38 i32 100\n    57.0\n    4.7\n");
  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());
  E* father = E::From(COM_INSTANCE(StaticHandle(0, 0)));
  E* child = E::From(COM_INSTANCE(StaticHandle(0, 1)));
  ASSERT_NE(father, nullptr);
  ASSERT_NE(child, nullptr);
  ASSERT_NE(father->GetNode(), nullptr);
  ASSERT_NE(child->GetNode(), nullptr);
  ASSERT_EQ(child->GetNode()->GetFatherNode(), father->GetNode());
  KCOM::COMMUNICATOR_DESCRIPTOR* nodes = M3D::NODE::GetClassDescriptor()->AsCommunicator();
  ASSERT_NE(nodes, nullptr);
  const int32_t fatherNode = father->GetNodeHandle().GetHandle()->GetObjectId();
  const int32_t childNode = child->GetNodeHandle().GetHandle()->GetObjectId();

  ReleaseStaticReferences(first, first);
  const int32_t kept = 1 - first;
  E* left = E::From(COM_INSTANCE(StaticHandle(0, kept)));
  ASSERT_NE(left, nullptr);
  ASSERT_NE(nodes->FindHandle(fatherNode), nullptr);
  ASSERT_NE(nodes->FindHandle(childNode), nullptr);
  if (kept == 1) {
    // The father's entity went; the child still hangs from its node.
    M3D::NODE* above = left->GetNode()->GetFatherNode();
    ASSERT_NE(above, nullptr);
    EXPECT_EQ(above->GetHandle()->GetObjectId(), fatherNode);
    EXPECT_EQ(above->GetChildCount(), 1);
  } else {
    EXPECT_EQ(left->GetNode()->GetChildCount(), 1);
  }

  ReleaseStaticReferences(kept, kept);
  EXPECT_EQ(nodes->FindHandle(fatherNode), nullptr) << "the father's node is left";
  EXPECT_EQ(nodes->FindHandle(childNode), nullptr) << "the child's node is left";
}

INSTANTIATE_TEST_SUITE_P(LetGoFirst, ScriptEntityNodeCycle, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return std::string(info.param == 0 ? "Father" : "Child");
                         });

// A node tree is held together by its own links (each child's father link,
// each father's children list): once a script has let go of every object
// that held the tree from outside, and the engine of what it held for them,
// no node of it is left, whichever went last: a node of the script's own
// (a script's count given back), an entity whose node leaves the tree as
// the entity goes (a character takes its skeleton node out of its father
// before it lets the node go), a world whose root holds what a script
// showed under it, or the animations' hold of a node an entity played on
// and then replaced.
struct NODE_TREE_CASE {
  const char* name;
  // The classes of the objects the script makes into static words 0, 1 ...
  // (a script entity gets a node of its own).
  std::vector<int32_t> classes;
  // Each {father, child} by static word: a node's method 18 or an entity's
  // method 48, in this order.
  std::vector<std::pair<int32_t, int32_t>> attached;
  // Calls after those: {static word, class id, method}, with no arguments
  // but an animation entity's (none, played once, no flags).
  std::vector<std::array<int32_t, 3>> calls;
  // The static words in the order the script lets them go.
  std::vector<int32_t> letGo;
  // Whether the animations end after (their manager goes, as with the game).
  bool animationsEnd = false;
};

void PrintTo(const NODE_TREE_CASE& tree, std::ostream* out) { *out << tree.name; }

class ScriptNodeTreeLetGo : public ScriptEntityFromScripts, public ::testing::WithParamInterface<NODE_TREE_CASE> {};

// The nodes alive, of every node class.
int32_t LiveNodes() {
  int32_t count = 0;
  for (KCOM::CLASS_DESCRIPTOR* descriptor : GetClassDescriptorList())
    if (KCOM::COMMUNICATOR_DESCRIPTOR* nodes = descriptor->AsCommunicator();
        nodes != nullptr && descriptor->IsKindOf(M3D::NODE::CLASS_ID))
      count += nodes->GetHandleCount();
  return count;
}

TEST_P(ScriptNodeTreeLetGo, LeavesNoNodeBehind) {
  constexpr int32_t NODE = M3D::NODE::CLASS_ID;
  constexpr int32_t ENTITY = PLAIN_SCRIPT_ENTITY::CLASS_ID;
  constexpr int32_t NODE_ATTACH_CHILD = 18;
  const NODE_TREE_CASE& tree = GetParam();
  std::string code;
  for (size_t word = 0; word < tree.classes.size(); ++word) {
    code += CreateInStaticWord(static_cast<int32_t>(word), tree.classes[word]);
    if (tree.classes[word] == ENTITY) code += Call(static_cast<int32_t>(word), E::CLASS_ID, E::METHOD_CREATE_NODE, "", 0);
  }
  for (const auto& [father, child] : tree.attached) {
    const std::string childWord = Address(child) + "    59.10\n";
    code += tree.classes[father] == NODE ? Call(father, NODE, NODE_ATTACH_CHILD, childWord, 4)
                                         : Call(father, E::CLASS_ID, E::METHOD_ATTACH_CHILD_ENTITY, childWord, 4);
  }
  for (const auto& [word, classId, method] : tree.calls) {
    const bool animation = classId == E::CLASS_ID && method == E::METHOD_PLAY_ANIMATION_DATA;
    code += animation ? Call(word, classId, method, "    59.38 i32 0\n    59.38 i32 1\n    59.38 i32 0\n", 12)
                      : Call(word, classId, method, "", 0);
  }
  const int32_t before = LiveNodes();
  Boot("boot 0\nclass 0 Game\n  statics 64\n  method 0 entry\n" + code +
       "    59.11\n    59.12\n    59.38 i32 100\n    57.0\n    4.7\n");
  VM::SCHEDULER::SetRunFlag(true);
  Passes(1);
  ASSERT_FALSE(VM::SCHEDULER::IsBreaked());

  // The node of an object: its own handle, or its entity's node.
  auto nodeOf = [&](int32_t word) -> M3D::NODE* {
    const COM_INSTANCE object(StaticHandle(0, word));
    if (tree.classes[static_cast<size_t>(word)] == NODE) return M3D::NODE::From(object);
    E* entity = E::From(object);
    return entity != nullptr ? entity->GetNode() : nullptr;
  };
  if (tree.calls.empty())
    for (const auto& [father, child] : tree.attached) {
      ASSERT_NE(nodeOf(child), nullptr);
      ASSERT_EQ(nodeOf(child)->GetFatherNode(), nodeOf(father));
    }
  ASSERT_GT(LiveNodes(), before);

  for (int32_t word : tree.letGo) ReleaseStaticReferences(word, word);
  if (tree.animationsEnd) M3D::BEHAVIOR_MANAGER::DeleteInstance();
  EXPECT_EQ(LiveNodes(), before) << "nodes are left";
}

INSTANTIATE_TEST_SUITE_P(
    Trees, ScriptNodeTreeLetGo,
    ::testing::Values(
        NODE_TREE_CASE{"NodesFatherFirst", {M3D::NODE::CLASS_ID, M3D::NODE::CLASS_ID}, {{0, 1}}, {}, {0, 1}},
        NODE_TREE_CASE{"NodesChildFirst", {M3D::NODE::CLASS_ID, M3D::NODE::CLASS_ID}, {{0, 1}}, {}, {1, 0}},
        NODE_TREE_CASE{"NodeChainMiddleFirst",
                       {M3D::NODE::CLASS_ID, M3D::NODE::CLASS_ID, M3D::NODE::CLASS_ID},
                       {{0, 1}, {1, 2}},
                       {},
                       {1, 0, 2}},
        NODE_TREE_CASE{"CharacterAttachedLast",
                       {PLAIN_SCRIPT_ENTITY::CLASS_ID, PLAIN_SCRIPT_ENTITY::CLASS_ID, SINT::CHARACTER::CLASS_ID},
                       {{0, 1}, {0, 2}},
                       {},
                       {0, 1, 2}},
        NODE_TREE_CASE{"CharacterAttachedFirst",
                       {PLAIN_SCRIPT_ENTITY::CLASS_ID, PLAIN_SCRIPT_ENTITY::CLASS_ID, SINT::CHARACTER::CLASS_ID},
                       {{0, 2}, {0, 1}},
                       {},
                       {0, 1, 2}},
        NODE_TREE_CASE{"WorldShowingItsGrid",
                       {SINT::WORLD::CLASS_ID},
                       {},
                       {{0, SINT::WORLD::CLASS_ID, SINT::WORLD::METHOD_SHOW_GRID}},
                       {0}},
        NODE_TREE_CASE{"AnimatedNodeReplacedUnderAChild",
                       {PLAIN_SCRIPT_ENTITY::CLASS_ID, PLAIN_SCRIPT_ENTITY::CLASS_ID},
                       {{0, 1}},
                       {{0, E::CLASS_ID, E::METHOD_PLAY_ANIMATION_DATA}, {0, E::CLASS_ID, E::METHOD_CREATE_NODE}},
                       {0, 1},
                       true}),
    [](const ::testing::TestParamInfo<NODE_TREE_CASE>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace VYN::TEST::ENTITY_METHOD_TESTS
