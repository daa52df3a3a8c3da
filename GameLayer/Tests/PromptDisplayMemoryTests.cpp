// What the prompt displays make they give back: a button, animated button
// or stick display, a background picture, or a gesture track with its stick
// prompts and pictures, made, shown, updated, moved, cloned, hidden and let
// go round after round (let go after its fade, while shown, or unloaded
// first: its references released, then let go), with the two frames a game
// draws between rounds, leaves the engine heap's bytes in use and the live
// objects where the first round left them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "GameLayer/Sources/Pad/StickGestures.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Sequence/AnimActionInputTrack.h"
#include "GameLayer/Sources/Sequence/JoypadSequence.h"
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"
#include "GameLayer/Sources/UserAction/ButtonDisplay.h"
#include "GameLayer/Sources/UserAction/StickDisplay.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"

namespace VYN::TEST {
namespace PROMPT_DISPLAY_MEMORY_TESTS {

using SINT::ANIM_ACTION_INPUT_TRACK;
using SINT::JOYPAD_DISPLAY_ABC;

constexpr int32_t ROUNDS = 12;
// What a round may add to the heap's bytes in use once the first round made
// what stays (a list's room, a pool's chunk): far less than one display.
constexpr int64_t HEAP_SLACK = 512;

// How a round ends.
enum class LET_GO {
  AFTER_FADE,        // hidden, updated until faded, released, let go
  WHILE_SHOWN,       // let go while shown
  UNLOADED_WHILE_SHOWN,  // released while shown (an unload), then let go
};

struct HOLDINGS {
  int32_t objects = 0;
  int64_t bytes = 0;
};

HOLDINGS TakeHoldings() {
  ENGINE_HEAP_STATISTICS heap{};
  EngineHeapGetStatistics(&heap);
  return {GetComHandlePool()->GetAllocatedCount(), heap.usedBytes};
}

// The two frames a game draws after a round: what the frame being drawn may
// still use goes at the second.
void DrawTwoFrames() {
  DISPLAY_MANAGER::GetInstance()->Display();
  DISPLAY_MANAGER::GetInstance()->Display();
}

void LayButton(JOYPAD_DISPLAY_ABC& display, const COM_INSTANCE& material) {
  auto& button = dynamic_cast<SINT::PICTURE_BUTTON_DISPLAY_ABC&>(display);
  button.SetPicture(material);
  button.SetRect(10.0f, 20.0f, 30.0f, 40.0f);
}

void LayAnimButton(JOYPAD_DISPLAY_ABC& display, const COM_INSTANCE& material) {
  auto& button = dynamic_cast<SINT::BASIC_ANIM_BUTTON_DISPLAY&>(display);
  for (int32_t i = 0; i < 3; ++i) button.AddFrame(material);
  button.SetRect(10.0f, 20.0f, 30.0f, 40.0f);
}

void LayBasicStick(JOYPAD_DISPLAY_ABC& display, const COM_INSTANCE& material) {
  auto& stick = dynamic_cast<SINT::BASIC_STICK_DISPLAY&>(display);
  stick.SetArea(20.0f, 40.0f, 60.0f, 80.0f);
  stick.SetCursorSize(4.0f, 6.0f);
  stick.SetCursorPicture(material);
}

void LayFadingStick(JOYPAD_DISPLAY_ABC& display, const COM_INSTANCE& material) {
  auto& stick = dynamic_cast<SINT::FADING_STICK_DISPLAY&>(display);
  stick.SetArea(20.0f, 40.0f, 60.0f, 80.0f);
  stick.SetCursorSize(4.0f, 6.0f);
  stick.SetCursorPicture(material);
}

struct DISPLAY_KIND {
  const char* name;
  KCOM::COMMUNICATOR_DESCRIPTOR* (*descriptor)();
  void (*lay)(JOYPAD_DISPLAY_ABC& display, const COM_INSTANCE& material);
  int32_t keyStep;  // the key values of the updates: 1, 1 + step, ...
};

const DISPLAY_KIND DISPLAY_KINDS[] = {
    {"basic button", &SINT::BASIC_BUTTON_DISPLAY::GetClassDescriptor, &LayButton, 0},
    {"fading button", &SINT::FADING_BUTTON_DISPLAY::GetClassDescriptor, &LayButton, 0},
    {"animated button", &SINT::BASIC_ANIM_BUTTON_DISPLAY::GetClassDescriptor, &LayAnimButton, 0},
    {"basic stick", &SINT::BASIC_STICK_DISPLAY::GetClassDescriptor, &LayBasicStick, 4},
    {"fading stick", &SINT::FADING_STICK_DISPLAY::GetClassDescriptor, &LayFadingStick, 4},
};

struct ENDING {
  const char* name;
  LET_GO how;
};

const ENDING ENDINGS[] = {
    {"let go after its fade", LET_GO::AFTER_FADE},
    {"let go while shown", LET_GO::WHILE_SHOWN},
    {"unloaded while shown", LET_GO::UNLOADED_WHILE_SHOWN},
};

class PromptDisplayMemoryTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)ready;
    ASSERT_TRUE(m_material.CreateNewFromDescriptor(M3D::MATERIAL::GetClassDescriptor(), VYN_STRING("")));
  }
  void TearDown() override {
    m_material.Clear();
    DATABANK_TEST::TearDown();
  }

  // Runs ROUNDS rounds; from the second on, each leaves the heap and the
  // live objects where the first left them.
  template <typename ROUND>
  void ExpectFlat(const char* what, ROUND&& round) {
    round();
    DrawTwoFrames();
    const HOLDINGS first = TakeHoldings();
    for (int32_t i = 1; i < ROUNDS; ++i) {
      round();
      DrawTwoFrames();
    }
    const HOLDINGS last = TakeHoldings();
    EXPECT_LE(last.objects, first.objects) << what << ": objects left by " << ROUNDS - 1 << " rounds";
    EXPECT_LE(last.bytes, first.bytes + HEAP_SLACK) << what << ": heap bytes left by " << ROUNDS - 1 << " rounds";
  }

  COM_INSTANCE m_material;
};

// One round of a prompt display, as a choice's prompt lives: made, shown,
// updated, placed, moved, cloned, hidden and let go.
void DisplayRound(const DISPLAY_KIND& kind, LET_GO how, const COM_INSTANCE& material) {
  COM_INSTANCE reference;
  ASSERT_TRUE(reference.CreateNewFromDescriptor(kind.descriptor(), VYN_STRING("")));
  auto* display = JOYPAD_DISPLAY_ABC::From(reference);
  ASSERT_NE(display, nullptr);
  kind.lay(*display, material);
  display->SetDuration(400.0f);
  display->Show();
  for (int32_t i = 0; i < 5; ++i) display->Update(60.0f, 1 + i * kind.keyStep, nullptr, nullptr, nullptr);
  display->SetPosition(POINT2D(50.0f, 50.0f));
  display->Move(1.0f, 1.0f);
  COM_INSTANCE clone = display->Clone();
  if (JOYPAD_DISPLAY_ABC* copy = JOYPAD_DISPLAY_ABC::From(clone)) copy->Move(2.0f, 2.0f);
  clone.Clear();
  if (how == LET_GO::AFTER_FADE) {
    display->Hide();
    for (int32_t i = 0; i < 4; ++i) display->Update(100.0f, 2, nullptr, nullptr, nullptr);
  }
  if (how != LET_GO::WHILE_SHOWN) display->ReleaseReferences();
  reference.Clear();
}

TEST_F(PromptDisplayMemoryTest, EachPromptDisplayGivesBackWhatItMade) {
  for (const DISPLAY_KIND& kind : DISPLAY_KINDS)
    for (const ENDING& ending : ENDINGS) {
      const std::string what = std::string(kind.name) + ", " + ending.name;
      ExpectFlat(what.c_str(), [&] { DisplayRound(kind, ending.how, m_material); });
    }
}

// One round of a background picture, the extra display a prompt or a track
// fades in and out: made, shown, faded in, moved, cloned, faded out and let
// go.
void PictureRound(LET_GO how, const COM_INSTANCE& material) {
  COM_INSTANCE reference;
  ASSERT_TRUE(reference.CreateNewFromDescriptor(SINT::BACKGRND_PICTURE_DISPLAY::GetClassDescriptor(), VYN_STRING("")));
  SINT::BACKGRND_PICTURE_DISPLAY* picture = SINT::BACKGRND_PICTURE_DISPLAY::From(reference);
  ASSERT_NE(picture, nullptr);
  picture->SetPictureAndRect(material, 10.0f, 20.0f, 30.0f, 40.0f);
  picture->Show();
  for (int32_t i = 0; i < 5; ++i) picture->Update(100.0f, nullptr, nullptr, nullptr);
  picture->Move(1.0f, 1.0f);
  COM_INSTANCE clone = picture->Clone();
  clone.Clear();
  if (how == LET_GO::AFTER_FADE) {
    picture->Hide();
    for (int32_t i = 0; i < 20; ++i) picture->Update(100.0f, nullptr, nullptr, nullptr);
  }
  if (how != LET_GO::WHILE_SHOWN) picture->ReleaseReferences();
  reference.Clear();
}

TEST_F(PromptDisplayMemoryTest, ABackgroundPictureGivesBackWhatItMade) {
  for (const ENDING& ending : ENDINGS) {
    const std::string what = std::string("background picture, ") + ending.name;
    ExpectFlat(what.c_str(), [&] { PictureRound(ending.how, m_material); });
  }
}

// One round of a gesture track with two fading stick prompts and four
// pictures: laid out, followed along its path with its displays updated,
// copied into another track, stopped and let go.
void GestureTrackRound(LET_GO how) {
  COM_INSTANCE reference;
  ASSERT_TRUE(reference.CreateNewFromDescriptor(ANIM_ACTION_INPUT_TRACK::GetClassDescriptor(), VYN_STRING("")));
  ANIM_ACTION_INPUT_TRACK* track = ANIM_ACTION_INPUT_TRACK::From(reference);
  ASSERT_NE(track, nullptr);
  for (int32_t type : {1, 9}) {
    COM_INSTANCE stick;
    ASSERT_TRUE(stick.CreateNewFromDescriptor(SINT::FADING_STICK_DISPLAY::GetClassDescriptor(), VYN_STRING("")));
    SINT::FADING_STICK_DISPLAY::From(stick)->SetDuration(300.0f);
    track->AddGestureKey(-2, type, 50.0f, stick);
  }
  for (int32_t i = 0; i < 4; ++i) {
    COM_INSTANCE picture;
    ASSERT_TRUE(picture.CreateNewFromDescriptor(SINT::BACKGRND_PICTURE_DISPLAY::GetClassDescriptor(), VYN_STRING("")));
    track->InsertExtraDisplay(picture, -1);
  }
  track->LayoutGestureDisplays();
  track->StartMatching();
  const SINT::STICK_SAMPLE path[] = {{0, 0}, {0, 60}, {0, 97}, {50, 85}, {99, 10}};
  for (size_t i = 1; i < sizeof(path) / sizeof(path[0]); ++i) {
    track->MatchSegment(path[i - 1], path[i], SINT::DEFAULT_GESTURE_TOLERANCE);
    track->UpdateTrackDisplays(static_cast<float>(i) * 100.0f, 100.0f, nullptr, nullptr, nullptr);
  }
  track->MoveDisplays(1.0f, 1.0f);
  COM_INSTANCE copy;
  ASSERT_TRUE(copy.CreateNewFromDescriptor(ANIM_ACTION_INPUT_TRACK::GetClassDescriptor(), VYN_STRING("")));
  ANIM_ACTION_INPUT_TRACK::From(copy)->BuildGestureDisplaysFrom(track);
  copy.Clear();
  if (how == LET_GO::AFTER_FADE) {
    track->StopMatching();
    for (int32_t i = 0; i < 4; ++i) track->UpdateTrackDisplays(1000.0f, 100.0f, nullptr, nullptr, nullptr);
  }
  if (how != LET_GO::WHILE_SHOWN) track->ReleaseReferences();
  reference.Clear();
}

TEST_F(PromptDisplayMemoryTest, AGestureTrackGivesBackWhatItAndItsPromptsMade) {
  for (const ENDING& ending : ENDINGS) {
    const std::string what = std::string("gesture track, ") + ending.name;
    ExpectFlat(what.c_str(), [&] { GestureTrackRound(ending.how); });
  }
}

}  // namespace PROMPT_DISPLAY_MEMORY_TESTS
}  // namespace VYN::TEST
