// The sample game's dialogue at the doorway, played as a player plays it:
// the automaton and what it shows bind back from the sample's data, the
// choice is drawn, and each answer's key plays that answer's line, its
// subtitle and its state.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "GameLayer/Sources/Automat/DialogAutomat.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventParSuccess.h"
#include "GameLayer/Sources/Automat/DialogAutomatMovie.h"
#include "GameLayer/Sources/Automat/DialogChoices.h"
#include "GameLayer/Sources/Sequence/MultiChooseAction.h"
#include "GameLayer/Sources/Text/ScriptText.h"
#include "GameLayer/Sources/UserAction/ChooseActionTrack.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Tools/VynStringUnicode.h"
#include "KernelServ/Sources/Localization/LocalizationContainer.h"
#include "tools/SampleFont.h"
#include "tools/SampleGameDialogue.h"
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

}  // namespace
}  // namespace VYN::SAMPLE
