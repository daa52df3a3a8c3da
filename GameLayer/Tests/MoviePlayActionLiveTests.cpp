// The movie play actions on real objects: an animation joined late begins
// that far in (and a second late start does not add to the first), pauses,
// stops and ends with its entity's scene graph; a dialogue line joined late
// stays silent while one on time speaks; a skin is applied and reverted; a
// target-following shot takes the action's target; a blend-shape animation
// plays on a script entity.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNode.h"
#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/Datas/BlendShapeAnim/BlendShapePc.h"
#include "3DEngine/Sources/Behavior/Skinning/Skin.h"
#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Address/Address.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Character/CharacterMotionLink.h"
#include "GameLayer/Sources/Dialog/DialogCharacterLink.h"
#include "GameLayer/Sources/Dialog/ScriptDialog.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/MotionLinks.h"
#include "GameLayer/Sources/Movie/MoviePlayActions.h"
#include "GameLayer/Sources/ScriptEntity/EntityMotionLink.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/Shot/Shot.h"
#include "GameLayer/Sources/Text/ScriptText.h"
#include "GameLayer/Tests/ShotSupport.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/Localization/LanguageCodes.h"
#include "TestKit/Sources/FakeTime.h"

namespace VYN::TEST {
namespace MOVIE_PLAY_ACTION_LIVE_TESTS {

using SINT::CHANGE_SKIN_ACTION;
using SINT::PLAY_ANIM_ACTION;
using SINT::PLAY_BLEND_SHAPE_ACTION;
using SINT::PLAY_DIALOG_ACTION;
using SINT::PLAY_SHOT_ACTION;

// Over the shot fixture: script entities' hooks, a running-shot list, the
// game layer's classes; here also the characters' dialogue link, the clock
// and the kernel's languages.
class MoviePlayActionLiveTest : public SHOT_TEST {
 protected:
  void SetUp() override {
    SHOT_TEST::SetUp();
    // The clock is installed and updated at the same value, and no test below updates it again.
    // Time passes in the tests through start offsets and through the amounts given to
    // UpdateScriptTexts.
    m_time = FAKE_TIME::Install(1000.0f);
    m_time->UpdateAt(1000.0f);
    SINT::InstallMotionHooks();
    SINT::InstallDialogHooks();
    // The languages are set by free functions and outlive the fixture, so the former values are
    // kept here and put back in TearDown.
    m_textLanguage = GetTextLanguage();
    m_voiceLanguage = GetVoiceLanguage();
    SetTextLanguage(VYN_STRING("ENG"));
    SetVoiceLanguage(VYN_STRING("ENG"));
  }
  void TearDown() override {
    // The order matters: shown texts, configuration and motion links go first, then the held
    // objects are let go while the clock and the display manager still exist, and the base fixture
    // is taken down last.
    SINT::SCRIPT_TEXT::ClearShownTexts();
    SINT::GAME_CONFIG::DeleteInstance();
    SetTextLanguage(m_textLanguage);
    SetVoiceLanguage(m_voiceLanguage);
    SINT::CHARACTER_MOTION_LINK::Install(nullptr);
    SINT::ENTITY_MOTION_LINK::Install(nullptr);
    m_objects.clear();
    KCORE::TIME::Release();
    DISPLAY_MANAGER::Destroy();
    SHOT_TEST::TearDown();
  }

  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference(descriptor->CreateInstance());
    EXPECT_FALSE(reference.IsNull());
    // This second reference holds the object until TearDown. NewAction, NewObject and
    // NewSceneGraph hand out raw pointers and rely on it.
    m_objects.push_back(reference);
    return reference;
  }
  COM_INSTANCE NewContainer(KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* descriptor) {
    // New takes a COMMUNICATOR_DESCRIPTOR, which a container's descriptor reaches by way of
    // CLASS_DESCRIPTOR. Neither static cast is checked at run time, so pass only descriptors that
    // really have both sides.
    return New(static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(static_cast<KCOM::CLASS_DESCRIPTOR*>(descriptor)));
  }
  template <typename ACTION>
  ACTION* NewAction() {
    return ACTION::From(New(ACTION::GetClassDescriptor()));
  }
  // A script object with a node of its own.
  SINT::SCRIPT_OBJECT* NewObject() {
    SINT::SCRIPT_OBJECT* object = SINT::SCRIPT_OBJECT::From(NewContainer(SINT::SCRIPT_OBJECT::GetClassDescriptor()));
    object->CreateNode();
    return object;
  }
  // An animation handle of a loaded clip of that many frames.
  COM_INSTANCE NewAnim(uint32_t frames) {
    COM_INSTANCE clip = New(M3D::ANIM_PC::GetClassDescriptor());
    // The frame count alone sets the clip's length here: the tests below get 3000 ms from 90
    // frames and 2000 ms from 60, which is 30 frames a second.
    dynamic_cast<M3D::ANIM_PC*>(clip.GetCommunicatorNoArgs())->SetNbFrames(frames);
    COM_INSTANCE anim = New(SINT::ANIM::GetClassDescriptor());
    dynamic_cast<SINT::ANIM*>(anim.GetCommunicatorNoArgs())->SetAnimation(clip);
    return anim;
  }
  // A node whose entity is a scene graph.
  M3D::NODE* NewSceneGraph() {
    COM_INSTANCE node = New(M3D::NODE::GetClassDescriptor());
    M3D::NODE::From(node)->SetEntityReference(New(M3D::SCENE_GRAPH::GetClassDescriptor()));
    return M3D::NODE::From(node);
  }

  FAKE_TIME* m_time = nullptr;
  VYN_STRING m_textLanguage;
  VYN_STRING m_voiceLanguage;
};

// ---------------------------------------------------------------- animation

TEST_F(MoviePlayActionLiveTest, AnAnimationJoinedLateBeginsThatFarIn) {
  SINT::SCRIPT_OBJECT* object = NewObject();
  auto* action = NewAction<PLAY_ANIM_ACTION>();
  action->SetAnim(NewAnim(90));
  SINT::ANIM_ABC* anim = action->GetAnim();
  ASSERT_NE(anim, nullptr);
  EXPECT_FLOAT_EQ(action->GetDuration(object), 3000.0f);

  // At 30 frames a second an offset of 1000 ms is frame 30 and 500 ms is frame 15. The same action
  // is started four times in a row, and the last row repeats the first: if an earlier offset were
  // carried along, it would begin beyond frame 30.
  const struct {
    float offsetMs;
    float startFrame;
  } cases[] = {{1000.0f, 30.0f}, {0.0f, 0.0f}, {500.0f, 15.0f}, {1000.0f, 30.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offsetMs);
    action->Start(object, COM_INSTANCE(), COM_INSTANCE(), c.offsetMs, COM_INSTANCE());
    // The player node is fetched again after each Start instead of being kept across rows, so the
    // check reads the node that belongs to this start.
    M3D::ANIM_NODE_STRUCT* player = anim->GetPlayerNode();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(object->GetCurrentAnimNode(), anim->GetPlayer());
    EXPECT_FLOAT_EQ(player->GetTime().GetStart(), c.startFrame);
    // The animation keeps its authored start, so starts never add up and
    // the event's length stays the animation's.
    EXPECT_EQ(anim->GetStartFrame(), 0.0f);
    EXPECT_FALSE(anim->GetFlagG());
    EXPECT_FLOAT_EQ(action->GetDuration(object), 3000.0f);
  }

  action->Pause(object);
  EXPECT_TRUE(anim->GetPlayerNode()->GetTime().IsFrozen());
  action->Resume(object);
  EXPECT_FALSE(anim->GetPlayerNode()->GetTime().IsFrozen());

  // Under a scene graph it runs until it ends; taken out, it is over and
  // its entity's animations stop.
  M3D::NODE* scene = NewSceneGraph();
  ASSERT_TRUE(scene->AttachChild(object->GetNodeHandle(), false));
  EXPECT_FALSE(action->IsFinished(object));
  object->GetNode()->DetachFromFather();
  EXPECT_TRUE(action->IsFinished(object));
  EXPECT_TRUE(anim->IsFinished());

  // The object was detached above, so it is started again and put back under the scene graph to
  // have a running animation for Stop. It stays attached afterwards, which shows that Stop by
  // itself ends the animation, without the entity leaving the scene.
  action->Start(object, COM_INSTANCE(), COM_INSTANCE(), 0.0f, COM_INSTANCE());
  ASSERT_TRUE(scene->AttachChild(object->GetNodeHandle(), false));
  EXPECT_FALSE(action->IsFinished(object));
  action->Stop(object);
  EXPECT_TRUE(anim->IsFinished());
  EXPECT_TRUE(action->IsFinished(object));
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(MoviePlayActionLiveTest, AnAnimationWithAnAddressPlacesItsEntityThere) {
  SINT::SCRIPT_OBJECT* object = NewObject();
  // The entity begins at a place that shares no coordinate with the address (1, 2, 3), so all
  // three values checked below must have come from the address.
  object->SetGlobalPosition(POINT3D(9.0f, 9.0f, 9.0f));
  auto* action = NewAction<PLAY_ANIM_ACTION>();
  action->SetAnim(NewAnim(30));
  // Played relative to where the entity stands.
  action->GetAnim()->SetFlagA(false);
  COM_INSTANCE address = New(SINT::ADDRESS::GetClassDescriptor());
  SINT::ADDRESS::From(address)->SetPosition(POINT3D(1.0f, 2.0f, 3.0f));
  action->SetAddress(address);
  action->Start(object, COM_INSTANCE(), COM_INSTANCE(), 0.0f, COM_INSTANCE());
  const POINT3D at = object->GetGlobalPosition();
  EXPECT_NEAR(at.x, 1.0f, 1e-4f);
  EXPECT_NEAR(at.y, 2.0f, 1e-4f);
  EXPECT_NEAR(at.z, 3.0f, 1e-4f);
}

TEST_F(MoviePlayActionLiveTest, AnAnimationThatHoldsItsLastFrameIsWarnedNotFatal) {
  auto* action = NewAction<PLAY_ANIM_ACTION>();
  action->SetAnim(NewAnim(60));
  action->GetAnim()->SetHoldFlag(true);
  // The duration is asked without an entity: 60 frames give 2000 ms from the clip alone. The hold
  // flag does not change that length; it adds one warning text, while the failure count stays at
  // 0.
  EXPECT_FLOAT_EQ(action->GetDuration(nullptr), 2000.0f);
  EXPECT_EQ(WarningsNaming("holds its last frame"), 1);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(MoviePlayActionLiveTest, PrepareLoadsTheDataAndUnloadLeavesRunTimeDataAlone) {
  auto* action = NewAction<PLAY_ANIM_ACTION>();
  action->SetAnim(NewAnim(30));
  const VYN_STRING english("ENG");
  EXPECT_TRUE(action->Prepare(0, english, english, COM_INSTANCE(), 0));
  EXPECT_TRUE(action->IsReady(english, english, COM_INSTANCE()));
  // The clip's reference is copied out before the unload, so that its handle can still be asked
  // afterwards whether the data is loaded.
  const COM_INSTANCE data = dynamic_cast<SINT::ANIM*>(action->GetAnim())->GetAnimation();
  action->OnMovieUnload();
  EXPECT_TRUE(data.GetHandle()->IsLoaded()) << "a run-time clip is not the databank's to unload";
  KCOM::COMMUNICATOR_CONTAINER movie(KCOM::GetCommunicatorContainerDescriptor(), nullptr);
  action->AddDependencies(&movie);
  // The action adds one child to the movie's container, even after OnMovieUnload, because its
  // animation is still set.
  ASSERT_EQ(movie.GetChildCount(), 1);
}

// ---------------------------------------------------------------- dialogue

TEST_F(MoviePlayActionLiveTest, ALineJoinedLateStaysSilentAndOneOnTimeSpeaks) {
  // Subtitles are shown in the configured font.
  SINT::GAME_CONFIG::Instance()->SetFontA(NewContainer(M3D::DISPLAY_FONT::GetClassDescriptor()));
  COM_INSTANCE characterReference = NewContainer(SINT::CHARACTER::GetClassDescriptor());
  SINT::CHARACTER* character = SINT::CHARACTER::From(characterReference);
  auto* action = NewAction<PLAY_DIALOG_ACTION>();
  // A line of its own texts (none stored), shown for a second.
  COM_INSTANCE line = New(SINT::SCRIPT_DIALOG::GetClassDescriptor());
  std::vector<uint8_t> noTexts(4, 0);
  KCORE::MEM_STREAM stream(noTexts.data(), static_cast<int32_t>(noTexts.size()));
  ASSERT_TRUE(SINT::SCRIPT_DIALOG::From(line)->ReadChunk(stream, 1));
  // With no texts and no voice in this line, the subtitle time is what gives the action its
  // duration of 1000 ms.
  SINT::SCRIPT_DIALOG::From(line)->SetSubtitleDuration(1000.0f);
  action->SetDialog(line);
  EXPECT_EQ(action->GetDuration(character), 1000.0f);

  // At 200 ms into a line of 1000 ms there would be 800 ms left to show, yet the line is skipped
  // as a whole: the character gets no dialogue, and the action counts as finished at once, so
  // nothing waits for it.
  action->Start(character, COM_INSTANCE(), COM_INSTANCE(), 200.0f, COM_INSTANCE());
  EXPECT_TRUE(character->GetDialog().IsNull());
  EXPECT_FALSE(action->GetDialog()->IsPlaying());
  EXPECT_TRUE(action->IsFinished(character));

  action->Start(character, COM_INSTANCE(), COM_INSTANCE(), 0.0f, COM_INSTANCE());
  EXPECT_EQ(character->GetDialog(), line);
  EXPECT_TRUE(action->GetDialog()->IsSubtitleShown());
  EXPECT_FALSE(action->IsFinished(character));
  action->Pause(character);
  // The step of 2000 is twice the subtitle's 1000 ms. While paused it leaves the line standing;
  // the same step after Resume ends it, so the first step was not counted against the subtitle.
  SINT::SCRIPT_TEXT::UpdateScriptTexts(2000.0f);
  EXPECT_FALSE(action->IsFinished(character)) << "paused, the subtitle stays";
  action->Resume(character);
  SINT::SCRIPT_TEXT::UpdateScriptTexts(2000.0f);
  EXPECT_TRUE(action->IsFinished(character));

  // Stop reaches the character only while it still speaks this line.
  action->Start(character, COM_INSTANCE(), COM_INSTANCE(), 0.0f, COM_INSTANCE());
  COM_INSTANCE other = New(SINT::SCRIPT_DIALOG::GetClassDescriptor());
  // The character now holds another line, so the action's Stop must leave both that line and its
  // own subtitle alone. Once the first line is put back, the same Stop call clears the dialogue
  // and hides the subtitle.
  character->SetDialog(other);
  action->Stop(character);
  EXPECT_EQ(character->GetDialog(), other);
  EXPECT_TRUE(action->GetDialog()->IsSubtitleShown());
  character->SetDialog(line);
  action->Stop(character);
  EXPECT_TRUE(character->GetDialog().IsNull());
  EXPECT_FALSE(action->GetDialog()->IsSubtitleShown());
  EXPECT_TRUE(action->IsFinished(character));
  EXPECT_EQ(m_failures.Failures(), 0);
}

// ---------------------------------------------------------------- skin

TEST_F(MoviePlayActionLiveTest, ASkinIsWornForTheMovieAndRevertedAfterIt) {
  COM_INSTANCE characterReference = NewContainer(SINT::CHARACTER::GetClassDescriptor());
  SINT::CHARACTER* character = SINT::CHARACTER::From(characterReference);
  const COM_INSTANCE own = NewContainer(M3D::SKIN::GetDescriptor());
  const COM_INSTANCE costume = NewContainer(M3D::SKIN::GetDescriptor());
  character->SetSkinReference(own);

  // A revert before any start changes nothing.
  auto* action = NewAction<CHANGE_SKIN_ACTION>();
  action->SetSkin(costume);
  // No skin has been saved at this point, so putting back the previous one would take the
  // character's own skin away. The applied state is what guards against that.
  action->Revert(character);
  EXPECT_EQ(character->GetSkinHandle(), own);
  EXPECT_TRUE(action->IsReady(VYN_STRING("ENG"), VYN_STRING("ENG"), COM_INSTANCE()));
  EXPECT_FALSE(action->IsFinished(character));

  // Unlike a line of dialogue, a skin is put on however late the start is: an offset of 250 ms
  // makes no difference. The action is finished as soon as the costume is worn, and the former
  // skin is kept in it for Revert.
  action->Start(character, COM_INSTANCE(), COM_INSTANCE(), 250.0f, COM_INSTANCE());
  EXPECT_EQ(character->GetSkinHandle(), costume);
  EXPECT_EQ(action->GetPreviousSkin(), own);
  EXPECT_TRUE(action->IsFinished(character));
  action->Revert(character);
  EXPECT_EQ(character->GetSkinHandle(), own);
  EXPECT_FALSE(action->IsApplied());

  // Only a character changes skin.
  SINT::SCRIPT_OBJECT* object = NewObject();
  auto* other = NewAction<CHANGE_SKIN_ACTION>();
  other->SetSkin(costume);
  other->Start(object, COM_INSTANCE(), COM_INSTANCE(), 0.0f, COM_INSTANCE());
  // Nothing is applied to a plain script object, but the action still reports finished. A
  // character's action that has not been applied reports the opposite, as checked above, so the
  // answer depends on what kind of entity is passed.
  EXPECT_FALSE(other->IsApplied());
  EXPECT_TRUE(other->IsFinished(object));
}

// ---------------------------------------------------------------- shot

TEST_F(MoviePlayActionLiveTest, AShotFliesOnTheMovieCameraAndAFollowingShotTakesTheTarget) {
  COM_INSTANCE camera;
  NewCamera(&camera);
  COM_INSTANCE shotReference;
  SINT::SHOT* shot = NewShot(&shotReference);
  // Two keys 100 apart and a duration of 2000 ms give the shot a path to move along, so a start at
  // 500 ms lies inside it.
  shot->AddKey(ShotKeyAt(0.0f, 0.0f, 0.0f));
  shot->AddKey(ShotKeyAt(100.0f, 0.0f, 0.0f));
  shot->SetDuration(2000.0f);
  SINT::SCRIPT_OBJECT* followed = NewObject();

  auto* action = NewAction<PLAY_SHOT_ACTION>();
  action->SetTarget(COM_INSTANCE(followed));
  action->SetTargetByte(false);
  EXPECT_FLOAT_EQ(action->GetDuration(shot), shot->GetDuration());

  // Not a following shot: its target stays as it is.
  action->Start(shot, camera, COM_INSTANCE(), 0.0f, COM_INSTANCE());
  EXPECT_TRUE(shot->GetTarget().IsNull());
  EXPECT_TRUE(shot->IsSnapOnStart());
  EXPECT_FALSE(action->IsFinished(shot));
  action->Pause(shot);
  EXPECT_TRUE(shot->IsPaused());
  action->Resume(shot);
  EXPECT_FALSE(shot->IsPaused());
  action->Stop(shot);
  EXPECT_TRUE(action->IsFinished(shot));

  // The second start differs in two ways: the shot now follows a target, and it is joined 500 ms
  // late. The target must arrive in the shot, the snap on start must be off, and some of the path
  // must already have elapsed; the exact elapsed time is left open.
  shot->SetTargetFollowing(true);
  action->Start(shot, camera, COM_INSTANCE(), 500.0f, COM_INSTANCE());
  EXPECT_EQ(shot->GetTarget(), COM_INSTANCE(followed));
  EXPECT_FALSE(shot->IsSnapOnStart());
  EXPECT_FALSE(action->IsFinished(shot));
  EXPECT_GT(shot->GetElapsedTime(), 0.0f) << "started the offset into its path";
  action->Stop(shot);
  EXPECT_TRUE(action->IsFinished(shot));
}

// ---------------------------------------------------------------- blend shape

TEST_F(MoviePlayActionLiveTest, ABlendShapeAnimationLastsItsFramesAtItsRate) {
  auto* action = NewAction<PLAY_BLEND_SHAPE_ACTION>();
  // A duration of -1 means there is no animation to measure, which is kept apart from the 0
  // reported further down for an animation with no usable rate.
  EXPECT_EQ(action->GetDuration(nullptr), -1.0f);
  COM_INSTANCE table = New(M3D::BLEND_SHAPE_PC::GetClassDescriptor());
  auto* data = dynamic_cast<M3D::BLEND_SHAPE_PC*>(table.GetCommunicatorNoArgs());
  const std::vector<float> weights(45, 0.5f);
  // The 45 weights make 45 frames of one weight. At 15 frames a second they last 45 / 15 = 3
  // seconds, hence the 3000 ms below.
  ASSERT_EQ(data->SetWeights(weights.data(), 45, 1), 45);
  data->SetFrameRate(15.0f);
  action->SetAnimation(table);
  EXPECT_FLOAT_EQ(action->GetDuration(nullptr), 3000.0f);
  // A rate of 0 cannot be divided by, so the duration falls back to 0 and a warning names the
  // frame rate.
  data->SetFrameRate(0.0f);
  EXPECT_EQ(action->GetDuration(nullptr), 0.0f);
  EXPECT_EQ(WarningsNaming("frame rate"), 1);
  // An animation of another class is not played.
  action->SetAnimation(NewAnim(30));
  EXPECT_EQ(action->GetDuration(nullptr), -1.0f);
  SINT::SCRIPT_OBJECT* object = NewObject();
  // A body clip set in place of a blend-shape table is treated like none: Start leaves the object
  // without a blend-shape animation, and the action is finished straight away.
  action->Start(object, COM_INSTANCE(), COM_INSTANCE(), 0.0f, COM_INSTANCE());
  EXPECT_EQ(object->GetBlendShapeAnim(), nullptr);
  EXPECT_TRUE(action->IsFinished(object));
}

}  // namespace MOVIE_PLAY_ACTION_LIVE_TESTS
}  // namespace VYN::TEST
