// The sample game's dialogue at the doorway, played as a player plays it:
// the automaton and what it shows bind back from the sample's data, the
// choice is drawn, and each answer's key plays that answer's line, its
// subtitle and its state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "GameLayer/Sources/Automat/DialogAutomat.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventParSuccess.h"
#include "GameLayer/Sources/Automat/DialogAutomatMovie.h"
#include "GameLayer/Sources/Automat/DialogChoices.h"
#include "GameLayer/Sources/Sequence/MultiChooseAction.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Pad/StickGestures.h"
#include "GameLayer/Sources/Text/ScriptText.h"
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"
#include "GameLayer/Sources/UserAction/StickDisplay.h"
#include "GameLayer/Sources/UserAction/ChooseActionTrack.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Tools/VynStringUnicode.h"
#include "KernelServ/Sources/Localization/LocalizationContainer.h"
#include "tools/SampleFont.h"
#include "tools/SampleGameDialogue.h"
#include "tools/SampleGamePrompts.h"
#include "tools/SampleGameRun.h"
#include "tools/SampleSound.h"

namespace VYN::SAMPLE {
namespace {

using SINT::DIALOG_AUTOMAT;
using SINT::DIALOG_AUTOMAT_MOVIE;
using SINT::SCRIPT_TEXT;

DIALOG_AUTOMAT* Automat() {
  return DIALOG_AUTOMAT::From(COM_INSTANCE(DIALOG_AUTOMAT::CLASS_ID, DIALOGUE_IDS::AUTOMAT));
}

SCRIPT_TEXT* ShownText(int32_t index) {
  return SCRIPT_TEXT::From(COM_INSTANCE(SCRIPT_TEXT::CLASS_ID, DIALOGUE_IDS::TEXTS_SHOWN[index]));
}

std::string Narrow(const VYN_STRING_UNICODE& text) {
  const VYN_STRING bytes = text.ToString();
  return std::string(bytes.GetBuffer(), static_cast<size_t>(bytes.GetSize()));
}

// The name of the automaton's current state ("" without one).
std::string CurrentState() {
  DIALOG_AUTOMAT* automat = Automat();
  DIALOG_AUTOMAT_MOVIE* state = automat != nullptr ? automat->GetCurrentDialogState() : nullptr;
  return state != nullptr ? std::string(state->GetName().GetBuffer()) : "";
}

// Pixels of a band of rows (percent of the height) that are near white:
// the dialogue's texts, the only white on screen.
int32_t WhitePixels(const FRAME_IMAGE& frame, double fromPercent, double toPercent) {
  int32_t count = 0;
  const int from = static_cast<int>(frame.height * fromPercent / 100.0);
  const int to = static_cast<int>(frame.height * toPercent / 100.0);
  for (int y = from; y < to; ++y)
    for (int x = 0; x < frame.width; ++x) {
      const uint8_t* p = &frame.rgb[(static_cast<size_t>(y) * frame.width + x) * 3];
      if (p[0] > 230 && p[1] > 230 && p[2] > 230) ++count;
    }
  return count;
}

// Everything the dialogue stores binds back in the running sample: the
// automaton with its states, movies and events, each choice's multi choose
// action with its one stick key, the texts in both languages, and the
// shown texts in the sample's font.
TEST(SampleGameDialogue, TheAutomatonAndWhatItShowsBindBackFromTheSample) {
  SAMPLE_GAME_PLAY play;
  play.frames = 3;
  play.afterFrame = [](SAMPLE_GAME_FRAME& f) {
    if (f.frame != 2) return;
    DIALOG_AUTOMAT* automat = Automat();
    if (automat == nullptr) return f.Fail("no automaton");
    f.Note("label", automat->GetLabel().GetBuffer());
    std::string states;
    for (int32_t i = 0; i < automat->GetStateCount(); ++i) {
      auto* state = DIALOG_AUTOMAT_MOVIE::From(automat->GetState(i));
      if (state == nullptr) return f.Fail("state " + std::to_string(i) + " does not bind");
      states += std::string(state->GetName().GetBuffer()) + (state->GetMovieObject() != nullptr ? "+movie" : "") +
                "/" + std::to_string(state->GetEventCount()) + " ";
    }
    f.Note("states", states);
    auto* ask = DIALOG_AUTOMAT_MOVIE::From(automat->GetState(0));
    std::string choices;
    for (int32_t i = 0; ask != nullptr && i < ask->GetEventCount(); ++i) {
      auto* choice = SINT::DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::From(ask->GetEvent(i));
      auto* sequence = choice != nullptr ? SINT::MULTI_CHOOSE_ACTION::From(choice->GetSequence()) : nullptr;
      auto* track = sequence != nullptr ? sequence->GetChoiceTrack(0) : nullptr;
      if (track == nullptr || track->GetKeyCount() != 1) return f.Fail("choice " + std::to_string(i) + " has no key");
      choices += std::string(choice->GetTargetState().GetBuffer()) + ":" + std::to_string(track->GetKeyCode(0)) + "," +
                 std::to_string(track->GetKeyValue(0)) + (choice->GetChoiceDisplay() != nullptr ? "+display" : "") +
                 " ";
    }
    f.Note("choices", choices);
    auto* texts = dynamic_cast<KSERV::LOCALIZATION_CONTAINER*>(automat->GetTexts().GetCommunicator(0));
    if (texts == nullptr) return f.Fail("no texts");
    for (const DIALOGUE_LINE& line : DialogueLines()) {
      VYN_STRING_UNICODE text;
      texts->GetText(VYN_STRING(line.language), VYN_STRING(line.key), text);
      if (Narrow(text) != line.text) f.Fail(std::string(line.language) + " " + line.key + " reads " + Narrow(text));
    }
    for (int32_t i = 0; i < 3; ++i) {
      SCRIPT_TEXT* text = ShownText(i);
      if (text == nullptr || text->GetFont().IsNull() ||
          text->GetFont().GetHandle()->GetObjectId() != SAMPLE_FONT_ID || text->GetAlignment() != 2)
        f.Fail("shown text " + std::to_string(i) + " is not the stored one");
    }
    VYN_STRING_UNICODE question;
    if (SCRIPT_TEXT* text = ShownText(0)) question = text->GetText();
    f.Note("question", Narrow(question));
  };
  const SAMPLE_GAME_RESULT run = PlaySampleGame(play);
  ASSERT_TRUE(run.Finished()) << run.Summary();
  EXPECT_TRUE(run.Messages().empty()) << run.Summary();
  EXPECT_EQ(run.Note("label"), "SampleChoice");
  EXPECT_EQ(run.Note("states"), "Ask+movie/2 Answer1+movie/1 Answer2+movie/1 ");
  EXPECT_EQ(run.Note("choices"), "Answer1:-1,1+display Answer2:-2,3+display ");
  EXPECT_EQ(run.Note("question"), "Shall we light the alcove?");
}

// The object id of a reference, 0 when null.
int32_t IdOf(const COM_INSTANCE& reference) {
  return reference.IsNull() || reference.GetHandle() == nullptr ? 0 : reference.GetHandle()->GetObjectId();
}

// A prompt's key cap as drawn: the bounds of the pixels near its face
// colour around a rectangle (screen percent) of the frame, and the pixels
// near its sign colour in parts of those bounds.
struct DRAWN_KEY_CAP {
  const FRAME_IMAGE& frame;
  int left = 0, right = 0, top = 0, bottom = 0;  // pixels, right and bottom excluded
  int32_t face = 0;

  DRAWN_KEY_CAP(const FRAME_IMAGE& image, const float (&rect)[4]) : frame(image) {
    left = frame.width;
    top = frame.height;
    const int x0 = static_cast<int>(frame.width * (rect[0] - 1.0f) / 100.0f);
    const int x1 = static_cast<int>(frame.width * (rect[1] + 1.0f) / 100.0f);
    const int y0 = static_cast<int>(frame.height * rect[2] / 100.0f);
    const int y1 = static_cast<int>(frame.height * rect[3] / 100.0f);
    // Rows and columns of the face, not the odd pixel of a letter's edge
    // that comes near its colour.
    constexpr int32_t kLine = 6;
    std::vector<int32_t> columns(static_cast<size_t>(std::max(0, x1 - x0)), 0);
    for (int y = y0; y < y1; ++y) {
      int32_t row = 0;
      for (int x = x0; x < x1; ++x)
        if (Near(x, y, PROMPT_KEY_FACE, 30)) {
          ++row;
          ++columns[static_cast<size_t>(x - x0)];
        }
      face += row;
      if (row < kLine) continue;
      top = std::min(top, y);
      bottom = std::max(bottom, y + 1);
    }
    for (int x = x0; x < x1; ++x) {
      if (columns[static_cast<size_t>(x - x0)] < kLine) continue;
      left = std::min(left, x);
      right = std::max(right, x + 1);
    }
  }
  bool Near(int x, int y, const uint8_t (&rgb)[3], int tolerance) const {
    const uint8_t* p = &frame.rgb[(static_cast<size_t>(y) * frame.width + x) * 3];
    for (int c = 0; c < 3; ++c)
      if (std::abs(p[c] - rgb[c]) >= tolerance) return false;
    return true;
  }
  // Sign pixels in the part of the bounds between the fractions given.
  int32_t Sign(float x0, float x1, float y0, float y1) const {
    int32_t count = 0;
    const auto at = [](int from, int to, float f) { return from + static_cast<int>(static_cast<float>(to - from) * f); };
    for (int y = at(top, bottom, y0); y < at(top, bottom, y1); ++y)
      for (int x = at(left, right, x0); x < at(left, right, x1); ++x) count += Near(x, y, PROMPT_KEY_SIGN, 25) ? 1 : 0;
    return count;
  }
};

// The choice as a player sees it: walked to the doorway (the start movie
// skipped), the question opens; each answer's prompt is drawn from the
// game configuration's pictures, which the sample's boot code filled: the
// backdrop and the cursor, and the key cap of its gesture (the return sign
// for the first answer, the down arrow for the second), in the row the
// choices' layout gives, with the question under the row, inside the
// frame.
TEST(SampleGameDialogue, TheChoiceShowsEachAnswersKeyFromTheGameConfiguration) {
  constexpr int32_t kShown = 20;
  auto asked = std::make_shared<int32_t>(0);
  SAMPLE_GAME_PLAY play;
  play.frames = 200;
  play.beforeFrame = [asked](SAMPLE_GAME_FRAME& f) { f.Hold(KEY_UP, *asked == 0); };
  play.afterFrame = [asked](SAMPLE_GAME_FRAME& f) {
    if (*asked == 0 && CurrentState() == "Ask") *asked = f.frame;
    if (*asked == 0 || f.frame != *asked + kShown) return;
    f.Capture("choice");
    SINT::GAME_CONFIG* config = SINT::GAME_CONFIG::Instance();
    f.Note("config", std::to_string(IdOf(config->GetMaterialA())) + " " + std::to_string(IdOf(config->GetMaterialB())) +
                         " " + std::to_string(IdOf(config->GetGestureMarkerPicture())) + " " + std::to_string(IdOf(config->GetDefaultHandle(SINT::GetGestureDisplayDirection(1)))) +
                         " " + std::to_string(IdOf(config->GetDefaultHandle(SINT::GetGestureDisplayDirection(3)))));
    DIALOG_AUTOMAT_MOVIE* ask = DIALOG_AUTOMAT_MOVIE::From(Automat()->GetState(0));
    std::string prompts;
    for (int32_t i = 0; ask != nullptr && i < ask->GetEventCount(); ++i) {
      auto* choice = SINT::DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::From(ask->GetEvent(i));
      SINT::BASIC_STICK_DISPLAY* display = choice != nullptr ? choice->GetChoiceDisplay() : nullptr;
      if (display == nullptr || display->GetExtraDisplayCount() < 2) return f.Fail("choice " + std::to_string(i) + " has no prompt");
      prompts += std::to_string(IdOf(display->GetCursorPicture()));
      for (int32_t k = 0; k < 2; ++k) {
        auto* picture = SINT::BACKGRND_PICTURE_DISPLAY::From(display->GetExtraDisplayReference(k));
        if (picture == nullptr) return f.Fail("choice " + std::to_string(i) + " has no picture " + std::to_string(k));
        prompts += " " + std::to_string(IdOf(picture->GetPicture()));
        char rect[64];
        std::snprintf(rect, sizeof rect, "%f %f %f %f", picture->GetLeft(), picture->GetRight(), picture->GetTop(),
                      picture->GetBottom());
        f.Note("rect " + std::to_string(i), rect);
      }
      prompts += "; ";
    }
    f.Note("prompts", prompts);
  };
  const SAMPLE_GAME_RESULT run = PlaySampleGame(play);
  ASSERT_TRUE(run.Finished()) << run.Summary();
  EXPECT_TRUE(run.Messages().empty()) << run.Summary();
  const auto id = [](PROMPT_PICTURE picture) { return std::to_string(PROMPT_MATERIAL_IDS[picture]); };
  EXPECT_EQ(run.Note("config"), id(PROMPT_BACKDROP) + " " + id(PROMPT_CURSOR) + " " + id(PROMPT_MARKER) + " " +
                                    id(PROMPT_CONFIRM) + " " + id(PROMPT_DOWN));
  EXPECT_EQ(run.Note("prompts"), id(PROMPT_CURSOR) + " " + id(PROMPT_BACKDROP) + " " + id(PROMPT_CONFIRM) + "; " +
                                     id(PROMPT_CURSOR) + " " + id(PROMPT_BACKDROP) + " " + id(PROMPT_DOWN) + "; ");
  const FRAME_IMAGE* frame = run.Captured("choice");
  ASSERT_NE(frame, nullptr) << run.Summary();
  // Two answers in a row: prompts centred at a third and two thirds of the
  // width, 5 wide, from 6 to 12 down.
  const float rects[2][4] = {{100.0f / 3 - 2.5f, 100.0f / 3 + 2.5f, 6.0f, 12.0f},
                             {200.0f / 3 - 2.5f, 200.0f / 3 + 2.5f, 6.0f, 12.0f}};
  for (int32_t i = 0; i < 2; ++i) {
    char expected[64];
    std::snprintf(expected, sizeof expected, "%f %f %f %f", rects[i][0], rects[i][1], rects[i][2], rects[i][3]);
    EXPECT_EQ(run.Note("rect " + std::to_string(i)), expected);
  }
  // Each key cap is drawn whole in its prompt, square on the screen, above
  // its answer's text (the gesture's cursor passes over it). The return
  // sign's head points left in the first, at mid height; the down arrow's
  // shaft starts high in the middle of the second; neither in the other.
  const DRAWN_KEY_CAP caps[2] = {DRAWN_KEY_CAP(*frame, rects[0]), DRAWN_KEY_CAP(*frame, rects[1])};
  for (const DRAWN_KEY_CAP& cap : caps) {
    EXPECT_GT(cap.face, 100) << "no key cap drawn";
    EXPECT_NEAR(cap.right - cap.left, cap.bottom - cap.top, 4);
    EXPECT_LT(cap.bottom, frame->height * 105 / 1000) << "the key cap reaches into the answer's text";
  }
  EXPECT_GT(caps[0].Sign(0.0f, 0.25f, 0.35f, 0.75f), 6) << "no return sign on the first answer";
  EXPECT_LT(caps[1].Sign(0.0f, 0.25f, 0.35f, 0.75f), 2);
  EXPECT_GT(caps[1].Sign(0.3f, 0.58f, 0.0f, 0.4f), 8) << "no down arrow on the second answer";
  EXPECT_LT(caps[0].Sign(0.3f, 0.58f, 0.0f, 0.4f), 2);
  // The question lies wholly inside the frame, under the row; the answers'
  // texts are in the row.
  EXPECT_EQ(WhitePixels(*frame, 0.0, 2.0), 0) << "something white at the frame's top edge";
  EXPECT_GT(WhitePixels(*frame, 14.0, 22.0), 200) << "no question under the row";
  EXPECT_GT(WhitePixels(*frame, 8.0, 13.0), 200) << "no answers in the row";
  EXPECT_TRUE(MatchesReference(frame, "game-choice"));
}

}  // namespace
}  // namespace VYN::SAMPLE
