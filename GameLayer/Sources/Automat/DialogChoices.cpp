/*
 * Shows the choices open in a dialogue: each one pairs a stick sequence, whose display carries a
 * cursor and two pictures, with a script text. RegisterChoice starts the sequence, fills the text
 * and appends the pair to one shared list; UnregisterChoice undoes this. LayoutChoices works on
 * the whole list, since the place of an entry depends on its index and, in a row, on the number of
 * entries. It places only what is listed at that moment, so it has to run again after the list
 * changes. SetupChoiceDisplay creates the pictures that the layout then places.
 */
#include "GameLayer/Sources/Automat/DialogChoices.h"

#include <algorithm>

#include "GameLayer/Sources/Automat/AutomatState.h"
#include "GameLayer/Sources/Automat/DialogAutomatEventParSuccess.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Pad/StickGestures.h"
#include "GameLayer/Sources/Sequence/JoypadSequence.h"
#include "GameLayer/Sources/Sequence/JoypadTrack.h"
#include "GameLayer/Sources/Text/ScriptText.h"
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"
#include "GameLayer/Sources/UserAction/StickDisplay.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Sources/Tools/VynStringUnicode.h"
#include "KernelServ/Sources/Localization/LocalizationContainer.h"

namespace VYN::SINT {

namespace {

constexpr char kOwnTextKey[] = "EventDisplayedTextKey";
constexpr char kKeyedTextPrefix[] = "EVENTKEY";

// Allocated on first use and never deleted, so the references it holds are not released by static
// destruction at exit.
std::vector<PENDING_CHOICE>& PendingChoices() {
  static auto* choices = new std::vector<PENDING_CHOICE>();
  return *choices;
}

// The stick display of key 0 of track 0 of a sequence, or null.
BASIC_STICK_DISPLAY* ChoiceDisplayOf(const JOYPAD_SEQUENCE_ACTION_ABC* sequence) {
  // Each test guards the access after it: track 0 is asked for only when there is a track, key 0
  // only when the track has it.
  if (sequence == nullptr || sequence->GetTrackCount() < 1) return nullptr;
  const JOYPAD_TRACK* track = JOYPAD_TRACK::From(sequence->GetTrackReference(0));
  if (track == nullptr || !track->IsKeyIndex(0)) return nullptr;
  return BASIC_STICK_DISPLAY::From(track->GetKey(0).display);
}

BACKGRND_PICTURE_DISPLAY* ChoicePicture(const BASIC_STICK_DISPLAY* display, int32_t index) {
  if (display == nullptr || index >= display->GetExtraDisplayCount()) return nullptr;
  return BACKGRND_PICTURE_DISPLAY::From(display->GetExtraDisplayReference(index));
}

void PlaceChoicePictures(const BASIC_STICK_DISPLAY* display, float left, float right, float top, float bottom) {
  for (int32_t index : {0, 1})
    if (BACKGRND_PICTURE_DISPLAY* picture = ChoicePicture(display, index)) picture->SetRect(left, right, top, bottom);
}

void SetEveryPendingTextSize(float size) {
  for (const PENDING_CHOICE& choice : PendingChoices())
    if (SCRIPT_TEXT* text = SCRIPT_TEXT::From(choice.text)) text->SetSize(size);
}

int32_t ScreenWidthInPixels() {
  const RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  return context != nullptr ? context->GetDisplayWidth() : 0;
}

}  // namespace

// ---------------------------------------------------------------- pending list

namespace DIALOG_CHOICES {

const std::vector<PENDING_CHOICE>& GetPendingChoices() { return PendingChoices(); }

void AddPendingChoice(const COM_INSTANCE& sequence, const COM_INSTANCE& text) {
  PendingChoices().push_back(PENDING_CHOICE{sequence, text});
}

bool RemovePendingChoice(const COM_INSTANCE& sequence, const COM_INSTANCE& text) {
  std::vector<PENDING_CHOICE>& choices = PendingChoices();
  auto found = std::find_if(choices.begin(), choices.end(), [&](const PENDING_CHOICE& choice) {
    return choice.sequence == sequence && choice.text == text;
  });
  if (found == choices.end()) return false;
  // The entry's references go after it has left the list.
  PENDING_CHOICE leaving = *found;
  choices.erase(found);
  return true;
}

void ClearPendingChoices() {
  std::vector<PENDING_CHOICE> leaving;
  // The shared list is already empty when the references are released at the end of this function,
  // so code run by a release cannot meet half-cleared entries.
  leaving.swap(PendingChoices());
}

// The width becomes a float before the division, so no fraction is lost: 1280 pixels give 1280 x
// 80 / 512 = 200.
float ColumnTextSize(int32_t screenWidth) { return static_cast<float>(screenWidth) * 80.0f / 512.0f; }

// A text without an object or bounds takes both of its pairs out of the test; the texts on either
// side of it are not compared with each other.
bool DoNeighbouringTextsOverlap() {
  const std::vector<PENDING_CHOICE>& choices = PendingChoices();
  for (size_t i = 1; i < choices.size(); ++i) {
    const SCRIPT_TEXT* before = SCRIPT_TEXT::From(choices[i - 1].text);
    const SCRIPT_TEXT* after = SCRIPT_TEXT::From(choices[i].text);
    if (before == nullptr || after == nullptr) continue;
    float beforeLeft = 0.0f, beforeRight = 0.0f, beforeTop = 0.0f, beforeBottom = 0.0f;
    float afterLeft = 0.0f, afterRight = 0.0f, afterTop = 0.0f, afterBottom = 0.0f;
    if (!before->GetBounds(beforeLeft, beforeRight, beforeTop, beforeBottom)) continue;
    if (!after->GetBounds(afterLeft, afterRight, afterTop, afterBottom)) continue;
    // With a right edge at 48, a left edge at 49 overlaps (47 < 48), while one at 50 does not (48
    // < 48 is false): a gap of exactly 2 is enough.
    if (afterLeft - OVERLAP_MARGIN < beforeRight) return true;
  }
  return false;
}

}  // namespace DIALOG_CHOICES

// ---------------------------------------------------------------- one choice

BASIC_STICK_DISPLAY* DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::GetChoiceDisplay() const {
  return ChoiceDisplayOf(GetSequenceObject());
}

void DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::SetupChoiceDisplay() {
  BASIC_STICK_DISPLAY* display = GetChoiceDisplay();
  if (display == nullptr) {
    if (!m_warnedNoDisplay) {
      LogWarning("DIALOG_AUTOMAT_EVENT_PAR_SUCCESS %d : its sequence has no stick display at key 0 of track 0; the "
                 "choice shows its text alone",
                 LogId());
      m_warnedNoDisplay = true;
    }
    return;
  }
  // The configuration's material A is the choices' background picture, B
  // their cursor picture, font B their font.
  GAME_CONFIG* config = GAME_CONFIG::Instance();
  display->SetCursorPicture(config->GetMaterialB());
  display->SetDuration(DIALOG_CHOICES::KEY_DURATION_MS);
  for (int32_t index : {0, 1}) {
    // Tops the extra displays up to two: a display with none gets one on each pass, one that has
    // both gets nothing, so repeated setup does not pile up pictures.
    if (display->GetExtraDisplayCount() > index) continue;
    COM_INSTANCE picture;
    if (picture.CreateNewFromDescriptor(BACKGRND_PICTURE_DISPLAY::GetClassDescriptor(), VYN_STRING("")))
      display->InsertExtraDisplay(picture, -1);
  }
  // If creation failed the picture is null and is skipped. The empty rectangle holds until
  // LayoutChoices places the picture.
  if (BACKGRND_PICTURE_DISPLAY* background = ChoicePicture(display, 0))
    background->SetPictureAndRect(config->GetMaterialA(), 0.0f, 0.0f, 0.0f, 0.0f);
  // The arrow of the gesture the key asks for (its value; its code only
  // names the stick).
  const JOYPAD_TRACK* track = JOYPAD_TRACK::From(GetSequenceObject()->GetTrackReference(0));
  const int32_t gesture = track != nullptr ? track->GetKeyValue(0) : GESTURE_NONE;
  if (BACKGRND_PICTURE_DISPLAY* arrow = ChoicePicture(display, 1))
    arrow->SetPictureAndRect(config->GetDefaultHandle(GetGestureDisplayDirection(gesture)), 0.0f, 0.0f, 0.0f, 0.0f);
}

void DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::RegisterChoice(const VYN_STRING& language,
                                                      KSERV::LOCALIZATION_CONTAINER* context, AUTOMAT_STATE* state) {
  if (JOYPAD_SEQUENCE_ACTION_ABC* sequence = GetSequenceObject()) sequence->Start();
  VYN_STRING_UNICODE shown;
  // With an empty language no text is looked up, and the choice is shown with an empty string.
  if (!language.IsEmpty()) {
    const VYN_STRING noName;
    GetChoiceText(language, context, state != nullptr ? state->GetName() : noName, shown);
  }
  if (SCRIPT_TEXT* text = GetTextObject()) {
    text->SetText(shown);
    text->SetAlignment(SCRIPT_TEXT::ALIGN_CENTRE);
    text->SetFont(GAME_CONFIG::Instance()->GetFontB());
    text->SetFullWidth(true);
    text->Show(-1.0f);
  }
  // Listed even when the sequence or text object is missing; the layout skips the half that is
  // absent.
  DIALOG_CHOICES::AddPendingChoice(m_sequence, m_text);
}

void DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::GetChoiceText(const VYN_STRING& language,
                                                     KSERV::LOCALIZATION_CONTAINER* context,
                                                     const VYN_STRING& stateName, VYN_STRING_UNICODE& out) const {
  // A keyed text comes from the container passed in, under a key built from the state: with state
  // name INTRO and suffix 2 it is EVENTKEY_INTRO_2.
  if (m_keyedText != 0) {
    VYN_STRING key(kKeyedTextPrefix);
    key += '_';
    key += stateName;
    key += '_';
    key += m_keySuffix;
    // When the key lacks a text in some language, out is not written and keeps what the caller put
    // there; the event's own texts are not tried.
    if (context != nullptr && context->HasTextInAllLanguages(key)) context->GetText(language, key, out);
    return;
  }
  auto* own = KCOM::OfClass<KSERV::LOCALIZATION_CONTAINER>(m_ownTexts.IsNull() ? nullptr
                                                                                 : m_ownTexts.GetCommunicator(0));
  const VYN_STRING key(kOwnTextKey);
  if (own != nullptr && own->HasTextInAllLanguages(key)) {
    own->GetText(language, key, out);
    return;
  }
  out.Clear();
}

void DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::UnregisterChoice() {
  if (JOYPAD_SEQUENCE_ACTION_ABC* sequence = GetSequenceObject()) sequence->Stop();
  if (SCRIPT_TEXT* text = GetTextObject()) text->Hide(-1);
  // Finds the entry by the same two references RegisterChoice added, so m_sequence and m_text must
  // not change while the choice is open.
  DIALOG_CHOICES::RemovePendingChoice(m_sequence, m_text);
}

// ---------------------------------------------------------------- layout

void DIALOG_AUTOMAT_EVENT_PAR_SUCCESS::LayoutChoices() {
  using namespace DIALOG_CHOICES;
  const int32_t mode = GAME_CONFIG::Instance()->GetChoiceLayoutMode();
  if (mode != LAYOUT_COLUMN && mode != LAYOUT_ROW) return;
  // A copy: the layout calls into the texts and displays, which do not
  // touch the list, but the walk must not depend on that.
  const std::vector<PENDING_CHOICE> choices = PendingChoices();
  const int32_t n = static_cast<int32_t>(choices.size());
  for (int32_t i = 0; i < n; ++i) {
    BASIC_STICK_DISPLAY* display = ChoiceDisplayOf(JOYPAD_SEQUENCE_ACTION_ABC::From(choices[i].sequence));
    SCRIPT_TEXT* text = SCRIPT_TEXT::From(choices[i].text);
    if (mode == LAYOUT_COLUMN) {
      // Third entry, i = 2: a = 15 x 2 = 30, so the cursor area spans 32 to 38, the pictures 30 to
      // 40 and the text sits at 35.
      const float a = (TEXT_HEIGHT + GAP) * static_cast<float>(i);
      if (display != nullptr) {
        display->SetCursorSize(3.0f, 4.0f);
        display->SetArea(COLUMN_START + 1.5f, COLUMN_WIDTH + COLUMN_START - 1.5f, a + 2.0f, a + 8.0f);
        PlaceChoicePictures(display, COLUMN_START, 4.0f * COLUMN_WIDTH + COLUMN_START, a, a + TEXT_HEIGHT);
      }
      if (text != nullptr) {
        text->SetPosition(2.5f * COLUMN_WIDTH + COLUMN_START, a + TEXT_HEIGHT * 0.5f);
        text->SetColor(255, 0, 0, 0);
        // Without a screen the size stays as it is.
        if (const int32_t width = ScreenWidthInPixels(); width > 0) text->SetSize(ColumnTextSize(width));
      }
    } else {
      // Dividing by n + 1 leaves equal margins at both ends: three entries get 25, 50 and 75, and
      // the first prompt spans 22.5 to 27.5.
      const float x = static_cast<float>(i + 1) * 100.0f / static_cast<float>(n + 1);
      const float left = x - ROW_PROMPT_WIDTH * 0.5f;
      const float right = x + ROW_PROMPT_WIDTH * 0.5f;
      if (display != nullptr) {
        display->SetCursorSize(1.5f, 2.0f);
        display->SetArea(left, right, 7.5f, 10.5f);
        PlaceChoicePictures(display, left, right, 6.0f, 12.0f);
      }
      if (text != nullptr) {
        text->SetSize(ROW_TEXT_SIZE);
        text->SetPosition(x, ROW_TEXT_LINE);
        text->SetColor(255, 255, 255, 255);
      }
    }
  }
  if (mode != LAYOUT_ROW) return;
  float size = ROW_TEXT_SIZE;
  // The test runs before each shrink, so texts already apart stay at 90. Sizes go 90, 85.5, 81.225
  // and so on; after the last permitted shrink no further test is made and texts may still
  // overlap.
  for (int32_t shrinks = 0; shrinks < MAX_SHRINKS && DoNeighbouringTextsOverlap(); ++shrinks) {
    size *= SHRINK_FACTOR;
    SetEveryPendingTextSize(size);
  }
}

}  // namespace VYN::SINT
