// Joypad displays: the duration and the progress handed to the concrete
// class, inert displays, the extra displays shown, updated, moved and
// hidden with the display, InsertExtraDisplay, CopyFrom with clones,
// "JDA_CHK" versions 1 to 3 (extra displays of their family only, counts
// bounded by the bytes), and script methods 16 to 19.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"
#include "GameLayer/Sources/UserAction/JoypadDisplayAbc.h"
#include "GameLayer/Sources/UserAction/StickPosDisplay.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/ComTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/TestClass.h"

namespace VYN::TEST {
namespace JOYPAD_DISPLAY_TESTS {

using SINT::JOYPAD_DISPLAY_ABC;
using SINT::STICK_POS_DISPLAY;

// A prompt that records what the base hands it; its picture's centre is a
// point it keeps.
class RECORDING_PROMPT : public JOYPAD_DISPLAY_ABC {
 public:
  // Also the id that Read writes at the head of the embedded bytes, so a read finds its way back
  // to this class.
  static constexpr int32_t CLASS_ID = 6541;
  using JOYPAD_DISPLAY_ABC::JOYPAD_DISPLAY_ABC;

  // Makes a fresh object from the descriptor and lets the base's CopyFrom fill it. The recording
  // fields are unknown to the base, so a clone starts with empty calls and progresses.
  COM_INSTANCE Clone() override {
    COM_INSTANCE clone;
    clone.CreateNewFromDescriptor(Descriptor(), VYN_STRING(""));
    if (auto* copy = dynamic_cast<RECORDING_PROMPT*>(clone.GetCommunicatorNoArgs())) copy->CopyFrom(this);
    return clone;
  }
  // The base runs first, while centreAt still holds the old centre: it needs that centre, through
  // GetPosition, to work out how far the extra displays move. With the assignment first, the
  // offset would come out as zero and they would stay behind.
  void SetPosition(const POINT2D& centre) override {
    JOYPAD_DISPLAY_ABC::SetPosition(centre);
    centreAt = centre;
  }
  POINT2D GetPosition() override { return centreAt; }
  void OnShow() override { calls.push_back("show"); }
  // The answer is only the prompt's own share of what Update returns; a shown extra display can
  // still turn a false into true.
  bool OnUpdate(float progress, int32_t keyValue, float) override {
    progresses.push_back(progress);
    lastKeyValue = keyValue;
    return busy;
  }
  void OnHide() override { calls.push_back("hide"); }

  // Naming JOYPAD_DISPLAY_ABC as the parent puts the class in the family that Read asks for in
  // ReadEmbedded.
  static KCOM::COMMUNICATOR_DESCRIPTOR* Descriptor() {
    return TEST_CLASS<RECORDING_PROMPT>::Descriptor(CLASS_ID, nullptr, JOYPAD_DISPLAY_ABC::GetClassDescriptor(),
                                                    "RECORDING_PROMPT");
  }

  // Not the origin, so that an offset and a target position give different numbers in the tests.
  POINT2D centreAt{10.0f, 20.0f};
  std::vector<std::string> calls;
  std::vector<float> progresses;
  int32_t lastKeyValue = -1;
  bool busy = false;
};

class JoypadDisplayTest : public ::testing::Test {
 protected:
  // Runs once for the suite; the descriptors then serve every test in it.
  static void SetUpTestSuite() {
    SINT::MODULE_SCRIPT_TYPES::Get();
    InitAllClassDescriptors();
    RECORDING_PROMPT::Descriptor();  // known before the first read names it
  }
  // The references go first, so that a failure reported while the objects are released is still
  // counted by the check.
  void TearDown() override {
    m_held.clear();
    EXPECT_EQ(m_failures.Failures(), 0);
  }

  // Keeps a second reference in m_held, which lets tests work with raw pointers until TearDown.
  // The check is an EXPECT because a gtest ASSERT cannot stand in a function that returns a value.
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_held.push_back(reference);
    return reference;
  }
  // The reference returned by New ends with this statement; the pointer stays valid because m_held
  // has its own.
  RECORDING_PROMPT* NewPrompt() {
    return dynamic_cast<RECORDING_PROMPT*>(New(RECORDING_PROMPT::Descriptor()).GetCommunicatorNoArgs());
  }
  // A marker whose area starts at left.
  COM_INSTANCE NewMarker(float left) {
    COM_INSTANCE marker = New(STICK_POS_DISPLAY::GetClassDescriptor());
    STICK_POS_DISPLAY::From(marker)->SetArea(left, left + 5.0f, 0.0f, 5.0f);
    return marker;
  }
  // The left edge serves both as a marker's identity in a list and as the measure of how far it
  // was moved.
  static float MarkerLeft(const COM_INSTANCE& marker) { return STICK_POS_DISPLAY::From(marker)->GetAreaLeft(); }
  static bool Update(JOYPAD_DISPLAY_ABC& display, float dtMs, int32_t keyValue = 0) {
    return display.Update(dtMs, keyValue, nullptr, nullptr, nullptr);
  }
  // A prompt read from its embedded form with one "JDA_CHK" chunk; null when
  // refused.
  COM_INSTANCE Read(int32_t version, const std::vector<uint8_t>& data) {
    // The bytes are a local that outlives the stream reading from them. The family id given to
    // ReadEmbedded is the abstract class, not RECORDING_PROMPT.
    std::vector<uint8_t> bytes = EMBEDDED_DATA(RECORDING_PROMPT::CLASS_ID).Chunk("JDA_CHK", version, data).Get();
    KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
    COM_INSTANCE prompt;
    prompt.ReadEmbedded(stream, JOYPAD_DISPLAY_ABC::CLASS_ID);
    if (!prompt.IsNull()) m_held.push_back(prompt);
    return prompt;
  }

  FAILURE_CAPTURE m_failures;
  std::vector<COM_INSTANCE> m_held;
};

TEST_F(JoypadDisplayTest, TheProgressRisesOverTheDurationAndStaysAtAHundred) {
  RECORDING_PROMPT* prompt = NewPrompt();
  prompt->SetDuration(500.0f);
  prompt->Show();
  EXPECT_EQ(prompt->calls, (std::vector<std::string>{"show"}));
  // Progress is the elapsed time as a percentage of the duration: after the first frame 100 of 500
  // ms gives 20, after the fifth 100. It is capped there, while the elapsed time runs on to 700.
  for (int frame = 0; frame < 7; ++frame) EXPECT_FALSE(Update(*prompt, 100.0f, 7));
  EXPECT_EQ(prompt->progresses, (std::vector<float>{20.0f, 40.0f, 60.0f, 80.0f, 100.0f, 100.0f, 100.0f}));
  EXPECT_EQ(prompt->GetElapsed(), 700.0f);
  EXPECT_EQ(prompt->lastKeyValue, 7);
  // With the progress long at 100, Update still hands on what OnUpdate answers, so reaching the
  // duration does not by itself end the display.
  prompt->busy = true;
  EXPECT_TRUE(Update(*prompt, 100.0f));
  prompt->Hide();
  EXPECT_EQ(prompt->calls, (std::vector<std::string>{"show", "hide"}));
  EXPECT_EQ(prompt->GetElapsed(), 800.0f);  // Hide leaves it
  prompt->Show();
  EXPECT_EQ(prompt->GetElapsed(), 0.0f);
}

TEST_F(JoypadDisplayTest, AnExtraDisplayKeepsThePromptBusyAndFollowsIt) {
  RECORDING_PROMPT* prompt = NewPrompt();
  COM_INSTANCE picture = New(SINT::BACKGRND_PICTURE_DISPLAY::GetClassDescriptor());
  COM_INSTANCE marker = NewMarker(30.0f);
  prompt->AddExtraDisplay(picture);
  // The empty entry sits between the two real ones, so showing, updating, moving and hiding each
  // have to step over it to reach the marker.
  prompt->InsertExtraDisplay(COM_INSTANCE(), -1);  // an empty entry is passed over
  prompt->AddExtraDisplay(marker);
  prompt->SetDuration(200.0f);
  prompt->Show();
  EXPECT_EQ(SINT::BACKGRND_PICTURE_DISPLAY::From(picture)->GetState(),
            SINT::BACKGRND_PICTURE_DISPLAY::STATE_FADING_IN);
  EXPECT_TRUE(STICK_POS_DISPLAY::From(marker)->IsShown());
  // The prompt's busy flag is false here, so the true comes from the extra displays.
  EXPECT_TRUE(Update(*prompt, 100.0f));  // OnUpdate answers false
  // Moving: the extra displays move by the offset.
  prompt->Move(1.0f, 0.0f);
  // Move shifts the marker from 30 to 31 but leaves centreAt at (10, 20), since the recording
  // prompt changes it in SetPosition alone.
  EXPECT_EQ(MarkerLeft(marker), 31.0f);
  prompt->SetPosition(POINT2D(12.0f, 20.0f));  // the centre was (10, 20)
  // The offset is new centre minus old, 12 - 10 = 2, so 31 becomes 33. Setting the same centre
  // again gives an offset of 0.
  EXPECT_EQ(MarkerLeft(marker), 33.0f);
  prompt->SetPosition(POINT2D(12.0f, 20.0f));
  EXPECT_EQ(MarkerLeft(marker), 33.0f);
  prompt->Hide();
  EXPECT_FALSE(STICK_POS_DISPLAY::From(marker)->IsShown());
  // The picture was still fading in; Hide takes it to the hidden state at once, with no update in
  // between. That is why the next Update has nothing left to be busy with.
  EXPECT_EQ(SINT::BACKGRND_PICTURE_DISPLAY::From(picture)->GetState(), SINT::BACKGRND_PICTURE_DISPLAY::STATE_HIDDEN);
  EXPECT_FALSE(Update(*prompt, 100.0f));
}

TEST_F(JoypadDisplayTest, ADisplayWithoutPositiveDurationIsInert) {
  // Zero is the boundary and counts as inert too. The busy flag is set so that a false from Update
  // proves OnUpdate was not asked; elapsed time does not advance either.
  for (float duration : {-1.0f, 0.0f}) {
    RECORDING_PROMPT* prompt = NewPrompt();
    COM_INSTANCE marker = NewMarker(30.0f);
    prompt->AddExtraDisplay(marker);
    prompt->busy = true;
    prompt->SetDuration(duration);
    prompt->Show();
    EXPECT_FALSE(Update(*prompt, 100.0f)) << duration;
    prompt->Hide();
    EXPECT_TRUE(prompt->calls.empty()) << duration;
    EXPECT_TRUE(prompt->progresses.empty()) << duration;
    EXPECT_FALSE(STICK_POS_DISPLAY::From(marker)->IsShown()) << duration;
    EXPECT_EQ(prompt->GetElapsed(), 0.0f) << duration;
  }
  // A new prompt starts at -1 and is therefore inert until a duration is set.
  EXPECT_EQ(NewPrompt()->GetDuration(), -1.0f);
}

TEST_F(JoypadDisplayTest, InsertExtraDisplayPlacesByIndexAndRefusesOthers) {
  RECORDING_PROMPT* prompt = NewPrompt();
  const COM_INSTANCE a = NewMarker(1.0f), b = NewMarker(2.0f), c = NewMarker(3.0f), d = NewMarker(4.0f),
                     e = NewMarker(5.0f);
  // Index -1 appends, -2 puts first, and an index from 0 inserts before that entry. The list grows
  // as a; a, b; a, c, b; and with d in front d, a, c, b.
  prompt->InsertExtraDisplay(a, -2);  // on an empty list: appended
  prompt->InsertExtraDisplay(b, -1);
  prompt->InsertExtraDisplay(c, 1);   // before b
  ASSERT_EQ(prompt->GetExtraDisplayCount(), 3);
  prompt->InsertExtraDisplay(d, -2);  // first
  const int32_t warnings = m_failures.Warnings();
  // Four entries allow the indices 0 to 3, besides -1 and -2. Each refusal gives one warning and
  // leaves the list as it was.
  prompt->InsertExtraDisplay(e, 4);   // outside: refused
  prompt->InsertExtraDisplay(e, -3);
  EXPECT_EQ(m_failures.Warnings(), warnings + 2);
  std::vector<float> lefts;
  for (int32_t i = 0; i < prompt->GetExtraDisplayCount(); ++i)
    lefts.push_back(MarkerLeft(prompt->GetExtraDisplayReference(i)));
  EXPECT_EQ(lefts, (std::vector<float>{4.0f, 1.0f, 3.0f, 2.0f}));
  // With three entries, 3 is outside too.
  RECORDING_PROMPT* three = NewPrompt();
  // The markers already sit in the first prompt's list; a display may be listed by more than one
  // prompt.
  for (const COM_INSTANCE& m : {a, b, c}) three->AddExtraDisplay(m);
  three->InsertExtraDisplay(d, 3);
  EXPECT_EQ(three->GetExtraDisplayCount(), 3);
  three->InsertExtraDisplay(d, -2);
  EXPECT_EQ(three->GetExtraDisplayReference(0), d);
}

TEST_F(JoypadDisplayTest, CopyFromTakesTheDurationAndClonesTheExtraDisplays) {
  RECORDING_PROMPT* source = NewPrompt();
  source->SetDuration(300.0f);
  // Set to something other than 0 so that the check below can tell that the elapsed time is not
  // copied.
  source->SetElapsed(120.0f);
  source->AddExtraDisplay(NewMarker(7.0f));
  source->AddExtraDisplay(COM_INSTANCE());
  RECORDING_PROMPT* target = NewPrompt();
  // This entry has to be gone after the copy: the source's list replaces the target's instead of
  // being added to it.
  target->AddExtraDisplay(NewMarker(99.0f));
  target->CopyFrom(source);
  EXPECT_EQ(target->GetDuration(), 300.0f);
  EXPECT_EQ(target->GetElapsed(), 0.0f);
  ASSERT_EQ(target->GetExtraDisplayCount(), 2);
  // A different object with the same area: the clone can be moved without moving the source's
  // marker. The empty entry is copied as an empty entry, which keeps the indices of both lists
  // equal.
  EXPECT_NE(target->GetExtraDisplayReference(0), source->GetExtraDisplayReference(0));
  EXPECT_EQ(MarkerLeft(target->GetExtraDisplayReference(0)), 7.0f);
  EXPECT_TRUE(target->GetExtraDisplayReference(1).IsNull());
}

TEST_F(JoypadDisplayTest, TheChunkReadsExtraDisplaysOfTheirFamilyAndTheDuration) {
  const std::vector<uint8_t> marker = EMBEDDED_DATA(STICK_POS_DISPLAY::CLASS_ID).Get();
  const std::vector<uint8_t> prompt = EMBEDDED_DATA(RECORDING_PROMPT::CLASS_ID).Get();
  struct CASE {
    const char* what;
    int32_t version;
    std::vector<uint8_t> data;
    int32_t count;
    int32_t nulls;   // empty entries among them
    float duration;
    bool warned;     // the chunk stops there, warned
  };
  // The data is a count, that many embedded displays and the duration; version 2 adds a byte, and
  // only a 1 there lets the duration count. An entry of another family ends the reading, so the
  // entries before it stay and the duration remains -1. A count of 1000 with four bytes left is
  // refused before any entry is made.
  const CASE cases[] = {
      {"v1", 1, BYTES().Int(2).Raw(marker).Raw(marker).Float(250.0f), 2, 0, 250.0f, false},
      {"v1 none", 1, BYTES().Int(0).Float(250.0f), 0, 0, 250.0f, false},
      {"v2 on", 2, BYTES().Int(1).Raw(marker).Float(250.0f).Byte(1), 1, 0, 250.0f, false},
      {"v2 off", 2, BYTES().Int(1).Raw(marker).Float(250.0f).Byte(0), 1, 0, -1.0f, false},
      {"v2 not one", 2, BYTES().Int(0).Float(250.0f).Byte(2), 0, 0, -1.0f, false},
      {"v3 with an empty entry", 3, BYTES().Int(2).Int(0).Raw(marker).Float(40.0f), 2, 1, 40.0f, false},
      {"another family", 3, BYTES().Int(2).Raw(marker).Raw(prompt).Float(40.0f), 1, 0, -1.0f, true},
      {"count beyond the bytes", 1, BYTES().Int(1000).Float(40.0f), 0, 0, -1.0f, true},
      {"negative count", 1, BYTES().Int(-1).Float(40.0f), 0, 0, -1.0f, true},
      {"cut before the duration", 1, BYTES().Int(1).Raw(marker), 1, 0, -1.0f, true},
  };
  for (const CASE& c : cases) {
    const int32_t warnings = m_failures.Warnings();
    COM_INSTANCE reference = Read(c.version, c.data);
    EXPECT_EQ(m_failures.Warnings() > warnings, c.warned) << c.what;
    auto* read = dynamic_cast<RECORDING_PROMPT*>(reference.IsNull() ? nullptr : reference.GetCommunicatorNoArgs());
    // Even a chunk that stops with a warning leaves a usable object, holding what was read up to
    // that point.
    ASSERT_NE(read, nullptr) << c.what;
    EXPECT_EQ(read->GetExtraDisplayCount(), c.count) << c.what;
    int32_t nulls = 0;
    for (int32_t i = 0; i < read->GetExtraDisplayCount(); ++i) nulls += read->GetExtraDisplayReference(i).IsNull();
    EXPECT_EQ(nulls, c.nulls) << c.what;
    EXPECT_EQ(read->GetDuration(), c.duration) << c.what;
  }
}

TEST_F(JoypadDisplayTest, ScriptMethodsAddAnExtraDisplaySetThePositionAndTheDuration) {
  COM_INSTANCE reference = New(RECORDING_PROMPT::Descriptor());
  auto* prompt = dynamic_cast<RECORDING_PROMPT*>(reference.GetCommunicatorNoArgs());
  const COM_INSTANCE marker = NewMarker(30.0f);
  // Script calls pass an object as its 32-bit word, and the argument pointer points at that word.
  uint32_t word = marker.GetWord();
  reference.CallMethod(JOYPAD_DISPLAY_ABC::METHOD_ADD_EXTRA_DISPLAY, &word, nullptr);
  reference.CallMethod(JOYPAD_DISPLAY_ABC::METHOD_ADD_EXTRA_DISPLAY, &word, nullptr);  // no duplicate check
  word = reference.GetWord();  // a prompt is no extra display
  reference.CallMethod(JOYPAD_DISPLAY_ABC::METHOD_ADD_EXTRA_DISPLAY, &word, nullptr);
  EXPECT_EQ(prompt->GetExtraDisplayCount(), 2);

  float point[2] = {11.0f, 25.0f};
  reference.CallMethod(JOYPAD_DISPLAY_ABC::METHOD_SET_POSITION, point, nullptr);
  // The offset is (11, 25) - (10, 20) = (1, 5). The marker is listed twice and so moves twice: 30
  // + 1 + 1 = 32.
  EXPECT_EQ(MarkerLeft(marker), 32.0f);  // moved twice by (1, 5)
  float answer[2] = {0.0f, 0.0f};
  reference.CallMethod(JOYPAD_DISPLAY_ABC::METHOD_GET_POSITION, nullptr, answer);
  EXPECT_EQ(answer[0], 11.0f);
  EXPECT_EQ(answer[1], 25.0f);
  // The setter takes a negative value as it is; the display is merely inert with it.
  float duration = -5.0f;
  reference.CallMethod(JOYPAD_DISPLAY_ABC::METHOD_SET_DURATION, &duration, nullptr);
  EXPECT_EQ(prompt->GetDuration(), -5.0f);
}

}  // namespace JOYPAD_DISPLAY_TESTS
}  // namespace VYN::TEST
