// Movies playing the real play actions through their events: a character's
// skin event reached during play dresses it and the rewind undresses it
// while one already over at the start position (an action of 0 ms) is
// never started; a dialogue line joined 200 ms late stays silent; an
// animation joined at a start position 700 ms after its event's start
// begins 21 frames in, on the object the event drives, and ends with the
// movie's stop.
#include <gtest/gtest.h>

#include <vector>

#include "3DEngine/Sources/Behavior/AnimNode/AnimNodeStruct.h"
#include "3DEngine/Sources/Behavior/BehaviorManager.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/Skinning/Skin.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/Dialog/DialogCharacterLink.h"
#include "GameLayer/Sources/Dialog/ScriptDialog.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/MotionLinks.h"
#include "GameLayer/Sources/Movie/Movie.h"
#include "GameLayer/Sources/Movie/MovieEvent.h"
#include "GameLayer/Sources/Movie/MoviePlayActions.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Tests/MoviePlaybackSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/Localization/LanguageCodes.h"

namespace VYN::TEST {
namespace MOVIE_EVENT_LIVE_TESTS {

using SINT::CHANGE_SKIN_ACTION;
using SINT::CHARACTER;
using SINT::MOVIE;
using SINT::PLAY_ANIM_ACTION;
using SINT::PLAY_DIALOG_ACTION;
using SINT::SCRIPT_OBJECT;

class MovieEventLiveTest : public MOVIE_TEST {
 protected:
  void SetUp() override {
    MOVIE_TEST::SetUp();
    SINT::InstallScriptEntityHooks();
    SINT::InstallMotionHooks();
    SINT::InstallDialogHooks();
    m_textLanguage = GetTextLanguage();
    m_voiceLanguage = GetVoiceLanguage();
    SetTextLanguage(VYN_STRING("ENG"));
    SetVoiceLanguage(VYN_STRING("ENG"));
  }
  void TearDown() override {
    SINT::ClearRunningMovies();
    m_held.clear();
    SetTextLanguage(m_textLanguage);
    SetVoiceLanguage(m_voiceLanguage);
    SINT::UninstallScriptEntityHooks();
    UnloadEverything();
    M3D::BEHAVIOR_MANAGER::DeleteInstance();
    MOVIE_TEST::TearDown();
  }
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference(descriptor->CreateInstance());
    EXPECT_FALSE(reference.IsNull());
    m_held.push_back(reference);
    return reference;
  }
  COM_INSTANCE NewContainer(KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* descriptor) {
    return New(static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(static_cast<KCOM::CLASS_DESCRIPTOR*>(descriptor)));
  }
  // An animation handle of a loaded clip of that many frames (30 a second).
  COM_INSTANCE NewAnim(uint32_t frames) {
    COM_INSTANCE clip = New(M3D::ANIM_PC::GetClassDescriptor());
    dynamic_cast<M3D::ANIM_PC*>(clip.GetCommunicatorNoArgs())->SetNbFrames(frames);
    COM_INSTANCE anim = New(SINT::ANIM::GetClassDescriptor());
    dynamic_cast<SINT::ANIM*>(anim.GetCommunicatorNoArgs())->SetAnimation(clip);
    return anim;
  }
  // The movie drives the entity itself: a track of its own under key
  // (-1, n), and the event's key (-1, 100 + n) mapped to it, so that no
  // private copy is made of the run-time entity.
  static void AddOwnEvent(MOVIE& movie, const COM_INSTANCE& entity, int32_t n, float start,
                          const COM_INSTANCE& action) {
    if (movie.FindEntityTrack(COM_ID(-1, n)) < 0) {
      movie.AddEntityTrackWithKey(entity, COM_ID(-1, n));
      movie.AddKeyMapping(COM_ID(-1, 100 + n), COM_ID(-1, n));
    }
    movie.AddEvent(entity, COM_ID(-1, 100 + n), start, action);
  }

  VYN_STRING m_textLanguage;
  VYN_STRING m_voiceLanguage;
};

TEST_F(MovieEventLiveTest, AMoviePlaysTheRealPlayActions) {
  // A character in skin A, a script object with a node.
  const COM_INSTANCE characterReference = NewContainer(CHARACTER::GetClassDescriptor());
  CHARACTER* character = CHARACTER::From(characterReference);
  ASSERT_NE(character, nullptr);
  const COM_INSTANCE skinA = NewContainer(M3D::SKIN::GetDescriptor());
  const COM_INSTANCE skinB = NewContainer(M3D::SKIN::GetDescriptor());
  character->SetSkinReference(skinA);
  const COM_INSTANCE object = NewContainer(SCRIPT_OBJECT::GetClassDescriptor());
  SCRIPT_OBJECT::From(object)->CreateNode();

  // Skin B at 0 (over before the start position) and at 1000 (reached
  // during play); a line of a second at 500; an animation of 90 frames at 0.
  const COM_INSTANCE earlySkin = New(CHANGE_SKIN_ACTION::GetClassDescriptor());
  CHANGE_SKIN_ACTION::From(earlySkin)->SetSkin(skinB);
  const COM_INSTANCE skin = New(CHANGE_SKIN_ACTION::GetClassDescriptor());
  CHANGE_SKIN_ACTION::From(skin)->SetSkin(skinB);
  const COM_INSTANCE dialog = New(PLAY_DIALOG_ACTION::GetClassDescriptor());
  const COM_INSTANCE line = New(SINT::SCRIPT_DIALOG::GetClassDescriptor());
  std::vector<uint8_t> noTexts(4, 0);
  KCORE::MEM_STREAM stream(noTexts.data(), static_cast<int32_t>(noTexts.size()));
  ASSERT_TRUE(SINT::SCRIPT_DIALOG::From(line)->ReadChunk(stream, 1));
  SINT::SCRIPT_DIALOG::From(line)->SetSubtitleDuration(1000.0f);
  PLAY_DIALOG_ACTION::From(dialog)->SetDialog(line);
  const COM_INSTANCE animation = New(PLAY_ANIM_ACTION::GetClassDescriptor());
  PLAY_ANIM_ACTION::From(animation)->SetAnim(NewAnim(90));
  SINT::ANIM_ABC* anim = PLAY_ANIM_ACTION::From(animation)->GetAnim();
  ASSERT_NE(anim, nullptr);

  MOVIE* movie = NewMovie();
  AddOwnEvent(*movie, characterReference, 1, 0.0f, earlySkin);
  AddOwnEvent(*movie, characterReference, 1, 1000.0f, skin);
  AddOwnEvent(*movie, characterReference, 1, 500.0f, dialog);
  AddOwnEvent(*movie, object, 2, 0.0f, animation);
  ASSERT_EQ(movie->GetEventCount(), 4);
  EXPECT_FLOAT_EQ(movie->ComputeDuration(), 3000.0f);
  movie->SetStartPosition(700.0f);
  PlayNow(*movie, false);

  // At the start position: the early skin is over (0 ms), the line is
  // joined late and stays silent, the animation begins 21 frames in.
  EXPECT_TRUE(movie->GetEvent(0)->IsStarted());
  EXPECT_FALSE(CHANGE_SKIN_ACTION::From(earlySkin)->IsApplied());
  EXPECT_EQ(character->GetSkinHandle(), skinA);
  EXPECT_TRUE(movie->GetEvent(2)->IsStarted());
  EXPECT_TRUE(character->GetDialog().IsNull());
  EXPECT_FALSE(SINT::SCRIPT_DIALOG::From(line)->IsPlaying());
  EXPECT_EQ(movie->GetEvent(3)->GetPlayable(), SCRIPT_OBJECT::From(object));
  M3D::ANIM_NODE_STRUCT* player = anim->GetPlayerNode();
  ASSERT_NE(player, nullptr);
  EXPECT_FLOAT_EQ(player->GetTime().GetStart(), 21.0f);
  EXPECT_EQ(SCRIPT_OBJECT::From(object)->GetCurrentAnimNode(), anim->GetPlayer());

  // The skin at 1000 is reached during play: the character wears B.
  EXPECT_FALSE(movie->GetEvent(1)->IsStarted());
  for (int i = 0; i < 4; ++i) Frame();
  EXPECT_TRUE(movie->GetEvent(1)->IsStarted());
  EXPECT_EQ(character->GetSkinHandle(), skinB);
  EXPECT_TRUE(movie->IsRunning());

  // The rewind puts A back; the stop ends the animation.
  movie->Rewind();
  EXPECT_EQ(character->GetSkinHandle(), skinA);
  movie->Stop();
  EXPECT_FALSE(movie->IsRunning());
  EXPECT_TRUE(anim->IsFinished());
  EXPECT_EQ(m_failures.Failures(), 0);
}

}  // namespace MOVIE_EVENT_LIVE_TESTS
}  // namespace VYN::TEST
