// Joypad tracks: keys laid end to end (the 500 and 250 ms table, a key
// without display lasting 0 ms), the key invariant, checked indexes, the
// extra-display places, copies with cloned displays, the displays attached
// and moved, the "JP_TRCK" chunk in its three versions (counts bounded by
// the bytes, embedded objects of the right family only, the gesture
// track's picture flags) and the stored image through a databank.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Sequence/EntityAnim.h"
#include "GameLayer/Sources/Sequence/AnimActionInputTrack.h"
#include "GameLayer/Sources/Sequence/JoypadTrack.h"
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"
#include "GameLayer/Sources/UserAction/ExtraDisplayAbc.h"
#include "GameLayer/Sources/UserAction/JoypadDisplayAbc.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Math/Point2D.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace {

using SINT::BACKGRND_PICTURE_DISPLAY;
using SINT::ENTITY_ANIM;
using SINT::EXTRA_DISPLAY_ABC;
using SINT::JOYPAD_DISPLAY_ABC;
using SINT::JOYPAD_TRACK;
using SINT::JOYPAD_TRACK_KEY;

// A prompt of a chosen duration that notes what is asked of it; its chunk
// "TRK_PRMT" version 1 is the duration.
class TRACK_TEST_PROMPT : public JOYPAD_DISPLAY_ABC {
 public:
  // EmbeddedPrompt writes this id in front of the chunk, and the descriptor below registers the
  // class under it; both must use the same number.
  static constexpr int32_t CLASS_ID = 6550;
  TRACK_TEST_PROMPT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : JOYPAD_DISPLAY_ABC(descriptor, handle) {}
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  COM_INSTANCE Clone() override;
  // Calls are only recorded, one entry per call, so a test can tell a single call from a repeated
  // one by the size of the vector.
  void AttachDisplays(KCOM::COMMUNICATOR_CONTAINER* owner) override { attached.push_back(owner); }
  void Move(float dx, float dy) override { moved.push_back({dx, dy}); }
  POINT2D GetPosition() override { return POINT2D(); }
  void OnShow() override {}
  bool OnUpdate(float, int32_t, float) override { return false; }
  void OnHide() override {}
  // The version goes unused because version 1 is the only one registered for this reader.
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t) {
    float duration = 0.0f;
    stream.GetFloat(duration);
    SetDuration(duration);
  }
  std::vector<KCOM::COMMUNICATOR_CONTAINER*> attached;
  std::vector<std::pair<float, float>> moved;
};

// Declared ahead because the two need each other: the descriptor takes the address of this
// function, and the function body names the descriptor.
void InitTrackTestPrompt(KCOM::CLASS_DESCRIPTOR* descriptor);
// The last argument names JOYPAD_DISPLAY_ABC as the base class, which places the prompt in the
// family that a key's display must come from.
KCOM::COMMUNICATOR_DESCRIPTOR s_trackTestPromptDescriptor(VYN_STRING("TRACK_TEST_PROMPT"), TRACK_TEST_PROMPT::CLASS_ID,
                                                          nullptr, static_cast<int32_t>(sizeof(TRACK_TEST_PROMPT)),
                                                          &InitTrackTestPrompt, VYN_STRING(""),
                                                          JOYPAD_DISPLAY_ABC::GetClassDescriptor());
void InitTrackTestPrompt(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<TRACK_TEST_PROMPT, &s_trackTestPromptDescriptor>(descriptor);
  // The integer sequence lists the chunk versions that ReadChunk is registered for, here just 1.
  KCOM::CLASS_REGISTRATION::AddChunkReaders<TRACK_TEST_PROMPT>(descriptor, "TRK_PRMT",
                                                               std::integer_sequence<int32_t, 1>());
}
KCOM::COMMUNICATOR_DESCRIPTOR* TRACK_TEST_PROMPT::GetClassDescriptor() { return &s_trackTestPromptDescriptor; }
// Builds a separate object through the descriptor and carries over the duration alone, so the copy
// starts with empty call records. If the creation yields no prompt, the cast gives null and the
// reference is returned as it is.
COM_INSTANCE TRACK_TEST_PROMPT::Clone() {
  COM_INSTANCE copy;
  copy.CreateNewFromDescriptor(&s_trackTestPromptDescriptor, VYN_STRING(""));
  if (auto* prompt = dynamic_cast<TRACK_TEST_PROMPT*>(copy.GetCommunicator(0))) prompt->SetDuration(GetDuration());
  return copy;
}

// An extra display that notes what is asked of it; its clone is a new one.
class TRACK_TEST_EXTRA : public EXTRA_DISPLAY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 6552;
  TRACK_TEST_EXTRA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : EXTRA_DISPLAY_ABC(descriptor, handle) {}
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  void Show() override {}
  bool Update(float, SINT::JOYPAD_STATE*, SINT::MOUSE_STATE*, SINT::KEYBOARD_STATE*) override { return false; }
  void Hide() override {}
  // Recorded like the prompt's calls, so that one test can check both families for the same
  // offset.
  void Move(float dx, float dy) override { moved.push_back({dx, dy}); }
  COM_INSTANCE Clone() override;
  void AttachDisplays(KCOM::COMMUNICATOR_CONTAINER* owner) override { attached.push_back(owner); }
  std::vector<KCOM::COMMUNICATOR_CONTAINER*> attached;
  std::vector<std::pair<float, float>> moved;
};

// The same mutual dependency as for the prompt: descriptor and function refer to each other.
void InitTrackTestExtra(KCOM::CLASS_DESCRIPTOR* descriptor);
KCOM::COMMUNICATOR_DESCRIPTOR s_trackTestExtraDescriptor(VYN_STRING("TRACK_TEST_EXTRA"), TRACK_TEST_EXTRA::CLASS_ID,
                                                         nullptr, static_cast<int32_t>(sizeof(TRACK_TEST_EXTRA)),
                                                         &InitTrackTestExtra, VYN_STRING(""),
                                                         EXTRA_DISPLAY_ABC::GetClassDescriptor());
// No chunk reader is registered, so the tests embed this class with its id and no chunk of its
// own.
void InitTrackTestExtra(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<TRACK_TEST_EXTRA, &s_trackTestExtraDescriptor>(descriptor);
}
KCOM::COMMUNICATOR_DESCRIPTOR* TRACK_TEST_EXTRA::GetClassDescriptor() { return &s_trackTestExtraDescriptor; }
// Nothing is copied over. A test can therefore recognise a clone only by its reference being a
// different one from the source's.
COM_INSTANCE TRACK_TEST_EXTRA::Clone() {
  COM_INSTANCE copy;
  copy.CreateNewFromDescriptor(&s_trackTestExtraDescriptor, VYN_STRING(""));
  return copy;
}

// Fixture for the track tests on top of the databank fixture. It creates tracks, prompts and extra
// displays through their descriptors and holds a reference to each until TearDown, so a test can
// work with plain pointers. Its static helpers build chunk bytes and feed them straight to a
// track's ReadChunk.
class JoypadTrackTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // A static local runs its initialiser once per process, so the descriptors are not set up
    // again for each test of this fixture.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)ready;
  }
  void TearDown() override {
    // The order counts: first the fixture's own references go, then the handles of the classes
    // used here, and the databank fixture is taken down last.
    m_held.clear();
    DropClassHandles(TRACK_TEST_PROMPT::GetClassDescriptor());
    DropClassHandles(TRACK_TEST_EXTRA::GetClassDescriptor());
    DropClassHandles(JOYPAD_TRACK::GetClassDescriptor());
    DropClassHandles(SINT::ANIM_ACTION_INPUT_TRACK::GetClassDescriptor());
    DropClassHandles(BACKGRND_PICTURE_DISPLAY::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }

  // The extra reference in m_held keeps the object alive after the returned one is gone. NewTrack
  // depends on this, since it keeps only a raw pointer from a temporary reference.
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_held.push_back(reference);
    return reference;
  }
  JOYPAD_TRACK* NewTrack() { return JOYPAD_TRACK::From(New(JOYPAD_TRACK::GetClassDescriptor())); }
  // The duration is set after creation because creating through a descriptor passes no duration to
  // the constructor.
  COM_INSTANCE Prompt(float duration) {
    COM_INSTANCE prompt = New(TRACK_TEST_PROMPT::GetClassDescriptor());
    Of(prompt)->SetDuration(duration);
    return prompt;
  }
  // Gives null when the reference holds something other than a test prompt; the callers here pass
  // prompts only and use the result unchecked.
  static TRACK_TEST_PROMPT* Of(const COM_INSTANCE& prompt) {
    return dynamic_cast<TRACK_TEST_PROMPT*>(prompt.GetCommunicator(0));
  }
  COM_INSTANCE Picture() { return New(TRACK_TEST_EXTRA::GetClassDescriptor()); }

  // An embedded prompt of that duration.
  static std::vector<uint8_t> EmbeddedPrompt(float duration) {
    // Class id first, then the "TRK_PRMT" chunk in version 1 with the duration as its only
    // content, which is what TRACK_TEST_PROMPT::ReadChunk takes back out.
    return EMBEDDED_DATA(TRACK_TEST_PROMPT::CLASS_ID).Chunk("TRK_PRMT", 1, BYTES().Float(duration)).Get();
  }
  static void Read(JOYPAD_TRACK& track, int32_t version, const std::vector<uint8_t>& data) {
    // The stream works on a local, writable copy that lives until ReadChunk returns; the caller's
    // bytes stay untouched and can be read again into another track.
    std::vector<uint8_t> bytes = data;
    KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
    track.ReadChunk(stream, version);
  }

  std::vector<COM_INSTANCE> m_held;
};

// ---------------------------------------------------------------- keys in time

TEST_F(JoypadTrackTest, KeysFollowOneAnotherAndTheEarlierWinsAtABoundary) {
  JOYPAD_TRACK* track = NewTrack();
  ASSERT_EQ(track->AddKey(4, 0, Prompt(500.0f)), 0);
  ASSERT_EQ(track->AddKey(-1, 3, Prompt(250.0f)), 1);
  struct CASE {
    float time;
    int32_t key;
  };
  // Key 0 covers 0 to 500 and key 1 covers 500 to 750, both ends included. At 500 the two meet and
  // key 0 wins, while 500.5 already belongs to key 1. Times below 0 or past 750 find no key and
  // give -1.
  for (const CASE c : {CASE{0.0f, 0}, CASE{250.0f, 0}, CASE{500.0f, 0}, CASE{500.5f, 1}, CASE{750.0f, 1},
                       CASE{750.5f, -1}, CASE{-0.5f, -1}}) {
    JOYPAD_TRACK_KEY key;
    // No key has the code 99, so the comparison below can succeed only if FindKeyAtTime has filled
    // in the key it found.
    key.code = 99;
    EXPECT_EQ(track->FindKeyAtTime(c.time, key), c.key) << c.time;
    if (c.key >= 0) {
      EXPECT_EQ(key.code, c.key == 0 ? 4 : -1) << c.time;
      EXPECT_EQ(key.display, track->GetKeyDisplay(c.key)) << c.time;
    }
  }
  EXPECT_EQ(track->GetKeyStartTime(1), 500.0f);
  EXPECT_EQ(track->GetKeyEndTime(1), 750.0f);
  EXPECT_EQ(track->GetTotalDuration(), 750.0f);
  // A key without display lasts 0 ms: it takes a boundary and no time.
  ASSERT_EQ(track->InsertKey(1, 5, 0, COM_INSTANCE()), 2);
  EXPECT_EQ(track->GetKeyDuration(1), 0.0f);
  EXPECT_EQ(track->GetTotalDuration(), 750.0f);
  JOYPAD_TRACK_KEY key;
  // The empty key now sits at 500 to 500 between its neighbours. At 500 the earlier key 0 still
  // wins, and at 600 the former key 1 is found under its new index 2.
  EXPECT_EQ(track->FindKeyAtTime(500.0f, key), 0);
  EXPECT_EQ(track->FindKeyAtTime(600.0f, key), 2);
  EXPECT_EQ(track->GetKeyStartTime(2), 500.0f);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(JoypadTrackTest, AButtonKeyHasValueZeroAndATrackHoldingAnotherIsNotReady) {
  JOYPAD_TRACK* track = NewTrack();
  EXPECT_TRUE(track->IsReady()) << "without keys";
  const int32_t warnings = m_failures.Warnings();
  // Code 3 with value 2 breaks the rule that a code of 0 or above goes with value 0. The next call
  // shows that code 0 already counts as a button. Each refusal adds one warning and no key.
  EXPECT_EQ(track->AddKey(3, 2, Prompt(10.0f)), -1);
  EXPECT_EQ(track->InsertKey(0, 0, 1, Prompt(10.0f)), -1);
  EXPECT_EQ(m_failures.Warnings(), warnings + 2);
  EXPECT_EQ(track->GetKeyCount(), 0);
  // A negative code may carry a value, so -2 with 2 is accepted where 3 with 2 was not.
  EXPECT_EQ(track->AddKey(-2, 2, Prompt(10.0f)), 0);
  EXPECT_EQ(track->AddKey(3, 0, Prompt(10.0f)), 1);
  // Inserting before an index outside the keys changes nothing.
  EXPECT_EQ(track->InsertKey(7, -1, 4, Prompt(10.0f)), 1);
  EXPECT_EQ(track->GetKeyCount(), 2);
  EXPECT_TRUE(track->IsReady());
  // A stick key turned into a button key keeps its value: not ready.
  track->SetKeyCode(0, 6);
  EXPECT_FALSE(track->IsReady());
  track->RemoveKey(0);
  EXPECT_TRUE(track->IsReady());
  track->RemoveLastKey();
  track->RemoveLastKey();
  EXPECT_EQ(track->GetKeyCount(), 0);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(JoypadTrackTest, AccessorsOutsideTheKeysWarnAndChangeNothing) {
  JOYPAD_TRACK* track = NewTrack();
  const COM_INSTANCE prompt = Prompt(100.0f);
  track->AddKey(2, 0, prompt);
  // With one key in the track only index 0 is valid. The eleven calls that follow each use an
  // index outside the range, on either side, and each must add exactly one warning.
  const int32_t warnings = m_failures.Warnings();
  EXPECT_EQ(track->GetKeyCode(1), -1);
  EXPECT_EQ(track->GetKeyValue(-1), -1);
  EXPECT_EQ(track->GetKeyData(1), nullptr);
  EXPECT_TRUE(track->GetKeyDisplay(1).IsNull());
  EXPECT_EQ(track->GetKeyDisplayObject(-3), nullptr);
  EXPECT_EQ(track->GetKeyDuration(1), 0.0f);
  track->SetKeyDisplay(1, prompt);
  track->SetKeyData(-1, prompt);
  track->SetKeyCode(5, 1);
  track->RemoveKey(1);
  // The extra displays have their own index range, which is empty here, so even index 0 is outside
  // it.
  EXPECT_EQ(track->GetExtraDisplay(0), nullptr);
  EXPECT_EQ(m_failures.Warnings(), warnings + 11);
  EXPECT_EQ(track->GetKeyCount(), 1);
  EXPECT_EQ(track->GetKeyCode(0), 2);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(JoypadTrackTest, ExtraDisplaysGoWhereTheirIndexSays) {
  JOYPAD_TRACK* track = NewTrack();
  const COM_INSTANCE a = Picture(), b = Picture(), c = Picture(), d = Picture(), e = Picture();
  // Step by step the list becomes [a], [a, b], [c, a, b] and [c, d, a, b]. So -1 appends, -2 puts
  // in front, and 0 or above inserts before that entry.
  track->InsertExtraDisplay(a, -2);  // empty: appended
  track->InsertExtraDisplay(b, -1);  // appended
  track->InsertExtraDisplay(c, -2);  // at the front
  track->InsertExtraDisplay(d, 1);   // before index 1
  const int32_t warnings = m_failures.Warnings();
  // Four entries have the indexes 0 to 3. Index 4 is refused rather than taken as the end, so
  // appending has to be asked for with -1.
  track->InsertExtraDisplay(e, 4);  // no such place
  track->InsertExtraDisplay(e, -3);
  EXPECT_EQ(m_failures.Warnings(), warnings + 2);
  ASSERT_EQ(track->GetExtraDisplayCount(), 4);
  const COM_INSTANCE expected[] = {c, d, a, b};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(track->GetExtraDisplayReference(i), expected[i]) << i;
  // Despite its name, ClearKeys empties the list of extra displays as well.
  track->ClearKeys();
  EXPECT_EQ(track->GetExtraDisplayCount(), 0);
}

// ---------------------------------------------------------------- copies, displays

TEST_F(JoypadTrackTest, ACopyHasClonesOfTheDisplaysAndSharesDataAndAnimation) {
  JOYPAD_TRACK* source = NewTrack();
  const COM_INSTANCE data = New(JOYPAD_TRACK::GetClassDescriptor());
  const COM_INSTANCE animation = New(ENTITY_ANIM::GetClassDescriptor());
  source->AddKey(1, 0, Prompt(300.0f));
  source->SetKeyData(0, data);
  // A key without display takes part so that the copy has to keep the empty reference instead of
  // trying to clone it.
  source->AddKey(-1, 2, COM_INSTANCE());
  source->InsertExtraDisplay(Picture(), -1);
  source->SetEntityAnimation(animation);
  JOYPAD_TRACK* copy = NewTrack();
  // The target starts with a key of its own. The count of 2 below shows that CopyFrom replaces the
  // keys and does not add to them.
  copy->AddKey(7, 0, Prompt(5.0f));
  copy->CopyFrom(*source);
  ASSERT_EQ(copy->GetKeyCount(), 2);
  EXPECT_EQ(copy->GetKeyCode(0), 1);
  EXPECT_EQ(copy->GetKeyValue(1), 2);
  // A different reference with the same duration of 300 means a clone; the data and the animation
  // must compare equal to the source's because they are shared.
  EXPECT_NE(copy->GetKeyDisplay(0), source->GetKeyDisplay(0));
  EXPECT_EQ(copy->GetKeyDuration(0), 300.0f);
  EXPECT_EQ(*copy->GetKeyData(0), data);
  EXPECT_TRUE(copy->GetKeyDisplay(1).IsNull());
  ASSERT_EQ(copy->GetExtraDisplayCount(), 1);
  EXPECT_FALSE(copy->GetExtraDisplayReference(0).IsNull());
  EXPECT_NE(copy->GetExtraDisplayReference(0), source->GetExtraDisplayReference(0));
  EXPECT_EQ(copy->GetEntityAnimation(), animation);
  // A copy from itself changes nothing.
  const COM_INSTANCE before = copy->GetKeyDisplay(0);
  // The display has to stay the very same reference. Cloning it again, or emptying the track
  // before reading from it, would show here.
  copy->CopyFrom(*copy);
  EXPECT_EQ(copy->GetKeyDisplay(0), before);
  copy->ReleaseEntityAnimation();
  EXPECT_FALSE(copy->HasEntityAnimation());
}

TEST_F(JoypadTrackTest, EveryPromptIsAttachedAndMoved) {
  JOYPAD_TRACK* track = NewTrack();
  const COM_INSTANCE first = Prompt(1.0f), second = Prompt(2.0f);
  track->AddKey(1, 0, first);
  // A key without display stands between two with one, and an empty extra display is added below,
  // so both passes must step over empty references and still reach what follows.
  track->AddKey(2, 0, COM_INSTANCE());
  track->AddKey(3, 0, second);
  const COM_INSTANCE owner = New(KCOM::GetCommunicatorContainerDescriptor());
  auto* container = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(owner.GetCommunicator(0));
  const COM_INSTANCE extra = Picture();
  track->InsertExtraDisplay(extra, -1);
  track->InsertExtraDisplay(COM_INSTANCE(), -1);
  track->AttachDisplays(container);
  track->MoveDisplays(2.0f, -3.0f);
  auto* picture = dynamic_cast<TRACK_TEST_EXTRA*>(extra.GetCommunicator(0));
  // A size of exactly 1 rules out a display being attached twice, for instance through both lists.
  ASSERT_EQ(picture->attached.size(), 1u);
  EXPECT_EQ(picture->attached[0], container);
  EXPECT_EQ(picture->moved, (std::vector<std::pair<float, float>>{{2.0f, -3.0f}}));
  for (const COM_INSTANCE& prompt : {first, second}) {
    ASSERT_EQ(Of(prompt)->attached.size(), 1u);
    EXPECT_EQ(Of(prompt)->attached[0], container);
    ASSERT_EQ(Of(prompt)->moved.size(), 1u);
    EXPECT_EQ(Of(prompt)->moved[0], (std::pair<float, float>(2.0f, -3.0f)));
  }
}

// ---------------------------------------------------------------- chunk

TEST_F(JoypadTrackTest, TheChunkReadsKeysThenTheAnimationThenExtraDisplays) {
  const std::vector<uint8_t> animation = EMBEDDED_DATA(ENTITY_ANIM::CLASS_ID).Get();
  // Each version appends to the one before: version 1 holds the keys, version 2 adds the entity
  // animation, version 3 the counted extra displays.
  for (int32_t version = 1; version <= 3; ++version) {
    BYTES bytes;
    bytes.Int(2);
    // A key is stored as code, value, display and data, and a 0 in place of an embedded object
    // stands for none. This one is code 3, value 0, a prompt of 400 ms and no data; the next is
    // code -2, value 9 and no objects.
    bytes.Int(3).Int(0).Raw(EmbeddedPrompt(400.0f)).Int(0);
    bytes.Int(-2).Int(9).Int(0).Int(0);
    if (version >= 2) bytes.Raw(animation);
    if (version >= 3) bytes.Int(2).Raw(EMBEDDED_DATA(TRACK_TEST_EXTRA::CLASS_ID).Get()).Int(0);
    JOYPAD_TRACK* track = NewTrack();
    // The track is not empty before the read, so the counts below prove that old keys and extra
    // displays are dropped, even by version 1, which stores no extra displays.
    track->AddKey(1, 0, Prompt(1.0f));
    track->InsertExtraDisplay(Picture(), -1);
    Read(*track, version, bytes);
    ASSERT_EQ(track->GetKeyCount(), 2) << version;
    EXPECT_EQ(track->GetKeyCode(0), 3);
    EXPECT_EQ(track->GetKeyDuration(0), 400.0f);
    EXPECT_EQ(track->GetKeyValue(1), 9);
    EXPECT_TRUE(track->GetKeyDisplay(1).IsNull());
    EXPECT_EQ(track->HasEntityAnimation(), version >= 2) << version;
    EXPECT_EQ(track->GetExtraDisplayCount(), version >= 3 ? 2 : 0) << version;
    // An empty entry still takes its place in the list and is included in the count of 2.
    if (version >= 3) EXPECT_TRUE(track->GetExtraDisplayReference(1).IsNull());
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(JoypadTrackTest, ACountBeyondTheBytesOrAForeignObjectStopsTheChunk) {
  // keys and extras are what must remain after the read stops: entries completed before the bad
  // one are kept, and the entry being read is not. With two keys announced and a picture as the
  // second one's prompt, keys is 1.
  struct CASE {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t keys;
    int32_t extras;
  };
  // The first count claims a million keys with only 16 bytes behind it. The track as a key's data
  // is refused here although SetKeyData takes one in the copy test, so the family check belongs to
  // reading the chunk.
  const CASE cases[] = {
      {"a count the bytes cannot hold", BYTES().Int(1000000).Int(1).Int(0).Int(0).Int(0).Get(), 0, 0},
      {"a negative count", BYTES().Int(-1).Get(), 0, 0},
      {"a picture as a key's prompt",
       BYTES().Int(2).Int(1).Int(0).Raw(EmbeddedPrompt(5.0f)).Int(0).Int(2).Int(0)
           .Raw(EMBEDDED_DATA(TRACK_TEST_EXTRA::CLASS_ID).Get()).Int(0).Get(),
       1, 0},
      {"a track as a key's data", BYTES().Int(1).Int(1).Int(0).Int(0).Raw(EMBEDDED_DATA(JOYPAD_TRACK::CLASS_ID).Get())
           .Get(), 0, 0},
      {"a prompt as the entity animation", BYTES().Int(0).Raw(EmbeddedPrompt(5.0f)).Get(), 0, 0},
      {"a prompt as an extra display",
       BYTES().Int(0).Int(0).Int(2).Raw(EMBEDDED_DATA(TRACK_TEST_EXTRA::CLASS_ID).Get()).Raw(EmbeddedPrompt(5.0f))
           .Get(),
       0, 1},
      {"extra displays beyond the bytes", BYTES().Int(0).Int(0).Int(50).Int(0).Get(), 0, 0},
  };
  for (const CASE& c : cases) {
    JOYPAD_TRACK* track = NewTrack();
    const int32_t warnings = m_failures.Warnings();
    // Taken anew for each case because the tracks of earlier cases are still held, along with any
    // prompts in their keys.
    const int32_t prompts = TRACK_TEST_PROMPT::GetClassDescriptor()->GetHandleCount();
    Read(*track, 3, c.bytes);
    EXPECT_GT(m_failures.Warnings(), warnings) << c.what;
    EXPECT_EQ(track->GetKeyCount(), c.keys) << c.what;
    EXPECT_EQ(track->GetExtraDisplayCount(), c.extras) << c.what;
    EXPECT_FALSE(track->HasEntityAnimation()) << c.what;
    // Only prompts kept in a key may add handles. The prompt offered as an animation or as an
    // extra display must have been released again.
    EXPECT_EQ(TRACK_TEST_PROMPT::GetClassDescriptor()->GetHandleCount(), prompts + c.keys) << c.what;
  }
}

TEST_F(JoypadTrackTest, AGestureTracksPicturesLoseFlag4AndAllButTheLastFlag8) {
  BYTES bytes;
  // No keys, no animation, then three extra displays, which is the version 3 layout cut down to
  // the part under test.
  bytes.Int(0).Int(0).Int(3);
  for (int32_t i = 0; i < 3; ++i) bytes.Raw(EMBEDDED_DATA(BACKGRND_PICTURE_DISPLAY::CLASS_ID).Get());
  // Both kinds read the same bytes. The plain track is the control: its pictures keep both flags,
  // so a missing flag on the other kind comes from that track and not from the pictures.
  for (KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* kind : {JOYPAD_TRACK::GetClassDescriptor(), SINT::ANIM_ACTION_INPUT_TRACK::GetClassDescriptor()}) {
    JOYPAD_TRACK* track = JOYPAD_TRACK::From(New(kind));
    ASSERT_NE(track, nullptr);
    Read(*track, 3, bytes);
    ASSERT_EQ(track->GetExtraDisplayCount(), 3);
    const bool gesture = kind == SINT::ANIM_ACTION_INPUT_TRACK::GetClassDescriptor();
    for (int32_t i = 0; i < 3; ++i) {
      auto* picture = dynamic_cast<BACKGRND_PICTURE_DISPLAY*>(track->GetExtraDisplay(i));
      ASSERT_NE(picture, nullptr);
      EXPECT_EQ(picture->HasQuadFlag4(), !gesture) << i;
      // In the gesture track pictures 0 and 1 lose flag 8 and picture 2 keeps it; in the plain
      // track all three keep it.
      EXPECT_EQ(picture->HasQuadFlag8(), !gesture || i == 2) << i;
    }
  }
}

// ---------------------------------------------------------------- stored image

TEST_F(JoypadTrackTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, JOYPAD_TRACK::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), JOYPAD_TRACK::IMAGE_SIZE);
  constexpr int32_t kTrackId = 45;
  // Adds a database object under a class and id and returns a reference to a handle for that same
  // pair. Having such an identity lets the stored track refer to these objects and find them again
  // after loading.
  const auto stored = [&](KCOM::COMMUNICATOR_DESCRIPTOR* descriptor, int32_t id) {
    m_database->AddObject(descriptor->GetClassId(), id, std::vector<uint8_t>(16, 0));
    return COM_INSTANCE(m_database->CreateObjectHandle(descriptor->GetClassId(), id, VYN_STRING(""), descriptor));
  };
  const COM_INSTANCE prompt = stored(TRACK_TEST_PROMPT::GetClassDescriptor(), 46);
  const COM_INSTANCE picture = stored(TRACK_TEST_EXTRA::GetClassDescriptor(), 47);
  const COM_INSTANCE animation = stored(ENTITY_ANIM::GetClassDescriptor(), 48);
  DATABANK_WRITER writer;
  {
    // This track lives on the stack without a handle and serves only as the source of the image;
    // the one examined later is created from the bank.
    JOYPAD_TRACK track(JOYPAD_TRACK::GetClassDescriptor(), nullptr);
    track.AddKey(5, 0, prompt);
    // A key with a value but no display, so that an empty reference goes through the image too.
    track.AddKey(-2, 11, COM_INSTANCE());
    track.SetKeyData(1, animation);
    track.InsertExtraDisplay(picture, -1);
    track.SetEntityAnimation(animation);
    const int32_t object = writer.AddObject(JOYPAD_TRACK::CLASS_ID, kTrackId, &track);
    ASSERT_GE(object, 0);
    ASSERT_GE(writer.Image(object).size(), JOYPAD_TRACK::IMAGE_SIZE);
    // Released only after AddObject has built the image, since the image is made from the
    // references the track still holds.
    track.ReleaseReferences();
  }
  m_database->AddObject(JOYPAD_TRACK::CLASS_ID, kTrackId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  // The loaded track is looked up by the id and class it was written under, so it is reached
  // through its handle and not through the stack object, which no longer exists.
  COM_HANDLE* handle = FindHandle(kTrackId, JOYPAD_TRACK::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* track = dynamic_cast<JOYPAD_TRACK*>(handle->GetInstance());
  ASSERT_NE(track, nullptr);
  ASSERT_EQ(track->GetKeyCount(), 2);
  EXPECT_EQ(track->GetKeyCode(0), 5);
  // Comparing handles and not contents shows that the loaded track points at the existing objects
  // instead of at copies of them.
  EXPECT_EQ(track->GetKeyDisplay(0).GetHandle(), prompt.GetHandle());
  EXPECT_EQ(track->GetKeyValue(1), 11);
  EXPECT_TRUE(track->GetKeyDisplay(1).IsNull());
  // The animation was stored twice, as the data of key 1 and as the entity animation; both places
  // must lead back to the one handle.
  EXPECT_EQ(track->GetKeyData(1)->GetHandle(), animation.GetHandle());
  ASSERT_EQ(track->GetExtraDisplayCount(), 1);
  EXPECT_EQ(track->GetExtraDisplayReference(0).GetHandle(), picture.GetHandle());
  EXPECT_EQ(track->GetEntityAnimation().GetHandle(), animation.GetHandle());
}

}  // namespace
}  // namespace VYN::TEST
