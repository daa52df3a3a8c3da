// Anim action tops: the firing rules by mode with inclusive bounds and no
// firing while the progress stands, sounds playing (and mapped) through the
// running-sound lists on stored sound data, script tops calling their
// owner's method 41 with text and direction, effect tops starting and
// stopping their effect (default mode 2), the four chunks with their cut
// and foreign cases, children, and the stored images through a databank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "GameLayer/Sources/AnimAction/AnimAction.h"
#include "GameLayer/Sources/AnimAction/AnimActionTop.h"
#include "GameLayer/Sources/Movie/MovieSoundLists.h"
#include "GameLayer/Sources/ScriptFx/ScriptFxAbc.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "KernelCom/Sources/Chunk/Chunk.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Streaming/PartitionWriter.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/Sound/SoundData.h"
#include "KernelServ/Sources/Sound/SoundService.h"
#include "Platform/Sources/Audio.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/RestoredInstalls.h"
#include "TestKit/Sources/StoredStreamable.h"

namespace VYN::TEST {
namespace {

using KSERV::SOUND_DATA;
using SINT::ANIM_ACTION_SCRIPT_FX;
using SINT::ANIM_ACTION_SCRIPT_TOP;
using SINT::ANIM_ACTION_SOUND;
using SINT::ANIM_ACTION_TOP;
using SINT::SCRIPT_SOUND;

// Exercises the three concrete kinds of anim action top with an effect that counts its starts, an
// owner that logs calls and sound lists that log events, so that firing can be read back as data.
// A test hands a top the previous and current progress through Pass; the top compares them with
// its position and then starts the effect, calls the owner or plays the sound. Both test classes
// are registered through descriptors, so objects of them can be created like the program's own.
// The fixture installs the sound lists before a test and removes them first afterwards. The
// owner's log is static and outlives a test, so it is cleared before calls are counted.
constexpr int32_t kTopSoundId = 61;
constexpr int32_t kTopTableId = 62;

// ---------------------------------------------------------------- the tests' classes

// An effect that counts its starts and stops.
class TOP_TEST_FX : public SINT::SCRIPT_FX_ABC {
 public:
  // Also written into embedded chunk data, from which a reader creates this class by its id.
  static constexpr int32_t CLASS_ID = 6830;
  TOP_TEST_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : SCRIPT_FX_ABC(descriptor, handle) {}
  // Counts first and then runs the base's start, so the effect still behaves as a started one.
  void Start() override {
    ++starts;
    SCRIPT_FX_ABC::Start();
  }
  void Stop() override {
    ++stops;
    SCRIPT_FX_ABC::Stop();
  }
  // Left empty: the tests look at starts and stops, not at an effect's course over time.
  void Update() override {}
  // Adds nothing for a null container or while no child is set.
  void CollectChildren(KCOM::COMMUNICATOR_CONTAINER* container) override {
    if (container != nullptr && !child.IsNull()) container->AddChild(child.GetHandle(), true);
  }
  int32_t starts = 0;
  int32_t stops = 0;
  // Set by the children test, which clears it again at its end.
  COM_INSTANCE child;
};

// An anim action whose method 41 records its text and direction.
class TOP_TEST_OWNER : public SINT::ANIM_ACTION {
 public:
  static constexpr int32_t CLASS_ID = 6831;
  // One recorded call. The direction is 1 when the progress rose to or through the top and 0 when
  // it fell.
  struct CALL {
    std::string text;
    int32_t direction;
  };
  TOP_TEST_OWNER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : ANIM_ACTION(descriptor, handle) {}
  // A function-local static is built on first use and shared by all owners, so the method can log
  // without casting its self pointer. It also survives from test to test, which is why SetUp
  // empties it.
  static std::vector<CALL>& Calls() {
    static std::vector<CALL> calls;
    return calls;
  }
};

// Declared ahead because the two refer to each other: the descriptor takes the function's address,
// and the function names the descriptor as a template argument.
void InitTopTestFxClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitTopTestOwnerClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The parent descriptor makes this class a kind of SCRIPT_FX_ABC, and the size given is that of
// the derived class with its counters.
KCOM::COMMUNICATOR_DESCRIPTOR s_topTestFxDescriptor(VYN_STRING(""), TOP_TEST_FX::CLASS_ID, nullptr,
                                                    static_cast<int32_t>(sizeof(TOP_TEST_FX)), &InitTopTestFxClass,
                                                    VYN_STRING(""), SINT::SCRIPT_FX_ABC::GetClassDescriptor());
// Uses the container form of the descriptor, unlike the effect. It still converts to
// COMMUNICATOR_DESCRIPTOR, so New takes both.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_topTestOwnerDescriptor(VYN_STRING(""), TOP_TEST_OWNER::CLASS_ID, nullptr,
                                                                 static_cast<int32_t>(sizeof(TOP_TEST_OWNER)),
                                                                 &InitTopTestOwnerClass, VYN_STRING(""),
                                                                 SINT::ANIM_ACTION::GetClassDescriptor());

// Construction and destruction are all it sets; the counting happens in virtual overrides, not in
// numbered methods.
void InitTopTestFxClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<TOP_TEST_FX, &s_topTestFxDescriptor>(descriptor);
}

// Takes its arguments in the order the script top passes them, text and then direction. The reader
// moves on with each call, so swapping the two reads would misread both.
int32_t OwnerMethod41(void* self, void*, void* arguments) {
  if (self == nullptr) return 0;
  KSERV::ARGUMENT_READER in(arguments);
  const VYN_STRING text = in.Text();
  const int32_t direction = in.Int();
  // The buffer may be null, and building a std::string from a null pointer is undefined, so it
  // becomes an empty string.
  TOP_TEST_OWNER::Calls().push_back({text.GetBuffer() != nullptr ? text.GetBuffer() : "", direction});
  return 0;
}

// Puts OwnerMethod41 under the number that script tops call on their owner, so that the call ends
// in the log.
void InitTopTestOwnerClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<TOP_TEST_OWNER, &s_topTestOwnerDescriptor>(descriptor);
  descriptor->OverrideMethod(ANIM_ACTION_SCRIPT_TOP::OWNER_METHOD, &OwnerMethod41);
}

// What a sound top asks of the running-sound and mapped-sound lists.
class TOP_SOUND_LISTS : public SINT::MOVIE_SOUND_LISTS {
 public:
  // Logs a word per call, so that tests can compare both the number and the order of requests.
  void AddRunningSound(SCRIPT_SOUND*) override { events.push_back("play"); }
  void RemoveRunningSound(SCRIPT_SOUND*) override { events.push_back("stop"); }
  // Fades are not logged and leave no trace in the events.
  void StartSoundFade(SCRIPT_SOUND*, int32_t, int32_t, int32_t) override {}
  void RemoveMappedSoundOf(SCRIPT_SOUND*) override {}
  void PlaySoundAtPoint(float, float, float, float, SCRIPT_SOUND*) override {}
  // Logs "map", the entity's object id (0 without a handle) and the attenuation. std::to_string
  // prints six decimals, so 0.5 appears as 0.500000.
  void PlayMappedSound(SCRIPT_SOUND*, const COM_INSTANCE& entity, float attenuation) override {
    events.push_back("map " + std::to_string(entity.GetHandle() != nullptr ? entity.GetHandle()->GetObjectId() : 0) +
                     " " + std::to_string(attenuation));
  }
  void SetSoundListener(const COM_INSTANCE&) override {}
  // Grows over a whole test; a test that looks at one step clears it first.
  std::vector<std::string> events;
};

class AnimActionTopTest : public DATABANK_TEST {
 protected:
  // Puts time at 0, sends audio to loopback and installs the recording lists, so that a test
  // depends neither on the real clock nor on an audio device.
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // A static initialiser runs once per process, while SetUp runs for each test. The class
    // descriptors are thus set up a single time, after the script types module has been fetched.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)ready;
    FAKE_TIME::Install(0.0f)->UpdateAt(0.0f);
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(true, 44100);
    // Dropped after the switch to loopback, so that a service left from before the switch is not
    // used on.
    SOUND_SERVICE::Destroy();
    SINT::MOVIE_SOUND_LISTS::Install(&m_lists);
    TOP_TEST_OWNER::Calls().clear();
  }
  // The order matters. The lists go first, so nothing can call into m_lists any more; then the
  // held references, before the sound service they may lean on. Unloading and dropping the class
  // handles come last, when the test itself holds nothing.
  void TearDown() override {
    SINT::MOVIE_SOUND_LISTS::Install(nullptr);
    m_held.clear();
    SOUND_SERVICE::Destroy();
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(false);
    UnloadEverything();
    // The sound tests reuse fixed ids, so handles left on these classes would be found again by
    // the next test.
    DropClassHandles(SCRIPT_SOUND::GetClassDescriptor());
    DropClassHandles(SOUND_DATA::GetClassDescriptor());
    DropClassHandles(KSERV::SOUND_OFFSET::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }

  // Keeps a reference in m_held, so the object lives until TearDown and raw pointers taken from it
  // stay good for the whole test. It uses EXPECT because the ASSERT macros need a function
  // returning void.
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_held.push_back(reference);
    return reference;
  }
  // Gives null for an object of another class. The callers use the result unchecked, so pass
  // references to script sounds.
  static SCRIPT_SOUND* SoundOf(const COM_INSTANCE& reference) {
    return dynamic_cast<SCRIPT_SOUND*>(reference.GetCommunicator(0));
  }
  // Null when the reference is not the test effect; the same care applies.
  TOP_TEST_FX* Effect(const COM_INSTANCE& reference) {
    return dynamic_cast<TOP_TEST_FX*>(reference.GetCommunicator(0));
  }
  // A script sound playing a stored mono sound of a quarter second.
  COM_INSTANCE NewPlayableSound() {
    KCOM::PARTITION_WRITER writer;
    constexpr int32_t kRate = 22050;
    // Two bytes per sample: 22050 / 4 is 5512 in integer division, times 2 gives 11024 bytes, just
    // under a quarter second.
    const int32_t bytes = kRate / 4 * 2;
    std::vector<uint8_t> pcm(static_cast<size_t>(bytes), 0);
    writer.AddPartitionStream(0.0f, 0.25f)->PutBytes(pcm.data(), bytes);
    // The header repeats the byte count and rate used for the samples, so these must change
    // together. Both ids are fixed, and a test that calls this helper does so once.
    STORED_STREAMABLE object{SOUND_DATA::CLASS_ID, kTopSoundId, KSERV::SOUND_OFFSET::CLASS_ID, kTopTableId, 0.25f,
                             0.25f, "HEADER", BYTES().Int(0).Int(bytes).Byte(0).Int(kRate).Int(16).Get()};
    EXPECT_TRUE(StoreWrittenStreamable(*m_database, writer, object));
    COM_INSTANCE sound = New(SCRIPT_SOUND::GetClassDescriptor());
    // The sound is tied to its data by class and id, not by pointer, so the data is stored under
    // that id first.
    SoundOf(sound)->SetSoundDataId(SOUND_DATA::CLASS_ID, kTopSoundId);
    return sound;
  }

  // The program's sound lists, put back once the test's are gone.
  RESTORED_INSTALLS<SINT::MOVIE_SOUND_LISTS> m_programSoundLists;
  // Installed by address, so it has to stay in place until TearDown installs null.
  TOP_SOUND_LISTS m_lists;
  // Holds what the tests create; emptied by hand in TearDown and not left to the destructor, so
  // that it happens before the services go.
  std::vector<COM_INSTANCE> m_held;
};

// ---------------------------------------------------------------- firing rules

// The rule shared by sounds and effects, and the script tops' direction:
// the bounds are inclusive, and a progress that stands fires nothing.
TEST_F(AnimActionTopTest, TopsFireByModeWithInclusiveBoundsAndNeverWhileTheProgressStands) {
  struct CASE {
    int32_t mode;
    float position, previous, current;
    bool fires;
  };
  // Mode 0 fires on a rise, mode 1 on a fall, mode 2 on both, and 3 and -1 never. The position
  // must lie between the two progresses, ends included, and the two must differ. So 40 to 50
  // followed by 50 to 60 fires a top at 50 twice, while 51 to 60 misses it.
  const CASE cases[] = {
      {0, 50.0f, 40.0f, 50.0f, true},  {0, 50.0f, 50.0f, 60.0f, true},  {0, 50.0f, 60.0f, 40.0f, false},
      {0, 50.0f, 30.0f, 40.0f, false}, {0, 50.0f, 50.0f, 50.0f, false}, {1, 50.0f, 40.0f, 60.0f, false},
      {1, 50.0f, 60.0f, 40.0f, true},  {1, 50.0f, 60.0f, 50.0f, true},  {1, 50.0f, 50.0f, 40.0f, true},
      {1, 50.0f, 50.0f, 50.0f, false}, {2, 50.0f, 40.0f, 60.0f, true},  {2, 50.0f, 60.0f, 40.0f, true},
      {2, 50.0f, 50.0f, 50.0f, false}, {2, 50.0f, 51.0f, 60.0f, false}, {3, 50.0f, 40.0f, 60.0f, false},
      {-1, 50.0f, 60.0f, 40.0f, false},
  };
  const COM_INSTANCE effect = New(&s_topTestFxDescriptor);
  Effect(effect)->SetDuration(500);
  // The position and mode given here do not matter; each case sets its own.
  const COM_INSTANCE top = ANIM_ACTION_SCRIPT_FX::Create(effect, 0.0f, 0);
  m_held.push_back(top);
  ANIM_ACTION_SCRIPT_FX* fx = ANIM_ACTION_SCRIPT_FX::From(top);
  ASSERT_NE(fx, nullptr);
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " " << c.previous << " -> " << c.current);
    // The bare rule is checked first and then the same case through Pass, so that the two cannot
    // drift apart.
    EXPECT_EQ(ANIM_ACTION_TOP::FiresInMode(c.mode, c.position, c.previous, c.current), c.fires);
    fx->SetMode(c.mode);
    fx->SetPosition(c.position);
    // One effect serves all the cases, so starts are compared as a difference and not as a total.
    const int32_t starts = Effect(effect)->starts;
    EXPECT_EQ(fx->Pass(c.previous, c.current), c.fires);
    EXPECT_EQ(Effect(effect)->starts - starts, c.fires ? 1 : 0);
  }
  fx->StopEffect();
  // One stop over the whole test: starting the effect again and again in the loop must not have
  // stopped it in between.
  EXPECT_EQ(Effect(effect)->stops, 1);
}

TEST_F(AnimActionTopTest, AnEffectTopFiresBothWaysByDefault) {
  const COM_INSTANCE top = New(ANIM_ACTION_SCRIPT_FX::GetClassDescriptor());
  ANIM_ACTION_SCRIPT_FX* fx = ANIM_ACTION_SCRIPT_FX::From(top);
  ASSERT_NE(fx, nullptr);
  EXPECT_EQ(fx->GetMode(), 2);
  // A position of -1 lies below the progresses from 0 to 100 used here, so a top that was never
  // placed is not crossed by them.
  EXPECT_EQ(fx->GetPosition(), -1.0f);
  // Without an effect a top fires into nothing.
  fx->SetPosition(20.0f);
  // The result tells that the top was crossed, not that something was started.
  EXPECT_TRUE(fx->Pass(10.0f, 30.0f));
  // Stopping must also be harmless when no effect is set.
  fx->StopEffect();
  const COM_INSTANCE effect = New(&s_topTestFxDescriptor);
  fx->SetEffect(effect);
  EXPECT_TRUE(fx->Pass(10.0f, 30.0f));
  EXPECT_TRUE(fx->Pass(30.0f, 10.0f));
  EXPECT_EQ(Effect(effect)->starts, 2);
  // Lets go of the top's reference; the effect itself lives on through m_held.
  fx->ReleaseReferences();
  EXPECT_TRUE(fx->GetEffectReference().IsNull());
}

TEST_F(AnimActionTopTest, AScriptTopCallsItsOwnerWithTextAndDirection) {
  // The test owner has to count as an anim action.
  ASSERT_TRUE(s_topTestOwnerDescriptor.IsKindOf(SINT::ANIM_ACTION_ABC::CLASS_ID));
  const COM_INSTANCE owner = New(&s_topTestOwnerDescriptor);
  const COM_INSTANCE top = ANIM_ACTION_SCRIPT_TOP::Create(VYN_STRING("door"), 0.0f, owner);
  m_held.push_back(top);
  ANIM_ACTION_SCRIPT_TOP* script = ANIM_ACTION_SCRIPT_TOP::From(top);
  ASSERT_NE(script, nullptr);
  struct CASE {
    float position, previous, current;
    int32_t direction;  // -1: no call
  };
  // A script top has no mode: it fires both ways and passes the way on. From 10 to 40 a top at 40
  // gets 1, from 60 down to 40 it gets 0, and from 41 to 60 it is not touched. The tops at 0 and
  // 100 show that the ends of the range fire as well.
  const CASE cases[] = {
      {0.0f, 30.0f, 0.0f, 0},    // a roll-back reaching 0 from above
      {0.0f, 0.0f, 10.0f, 1},    // leaving 0 forward
      {0.0f, 0.0f, 0.0f, -1},    // standing at the top
      {40.0f, 10.0f, 40.0f, 1},  {40.0f, 40.0f, 60.0f, 1}, {40.0f, 60.0f, 40.0f, 0},
      {40.0f, 41.0f, 60.0f, -1}, {100.0f, 99.0f, 100.0f, 1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << ": " << c.previous << " -> " << c.current);
    // Emptied for each case, so that the size check below means exactly one call for one pass.
    TOP_TEST_OWNER::Calls().clear();
    script->SetPosition(c.position);
    // Pass must report firing in just the cases that have a direction.
    EXPECT_EQ(script->Pass(c.previous, c.current), c.direction >= 0);
    if (c.direction < 0) {
      EXPECT_TRUE(TOP_TEST_OWNER::Calls().empty());
      continue;
    }
    // An ASSERT, because the next lines read element 0.
    ASSERT_EQ(TOP_TEST_OWNER::Calls().size(), 1u);
    EXPECT_EQ(TOP_TEST_OWNER::Calls()[0].text, "door");
    EXPECT_EQ(TOP_TEST_OWNER::Calls()[0].direction, c.direction);
  }
  // A null owner leaves the owner; without one nothing is called.
  script->SetOwner(COM_INSTANCE());
  // Passing null is ignored and does not clear the owner; ReleaseReferences is the way to let it
  // go.
  EXPECT_EQ(script->GetOwner(), owner);
  script->ReleaseReferences();
  TOP_TEST_OWNER::Calls().clear();
  script->SetPosition(50.0f);
  // The crossing is still reported as fired, though there is no owner to call.
  EXPECT_TRUE(script->Pass(40.0f, 60.0f));
  EXPECT_TRUE(TOP_TEST_OWNER::Calls().empty());
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(AnimActionTopTest, ASoundTopPlaysByModeAndMapsOntoItsEntity) {
  const COM_INSTANCE sound = NewPlayableSound();
  const COM_INSTANCE top = ANIM_ACTION_SOUND::Create(sound, 50.0f, 0);
  m_held.push_back(top);
  ANIM_ACTION_SOUND* soundTop = ANIM_ACTION_SOUND::From(top);
  ASSERT_NE(soundTop, nullptr);
  // The mapping value starts at 0.1 even though no entity is set, so the value alone does not mean
  // that a sound is mapped.
  EXPECT_EQ(soundTop->GetMappingValue(), 0.1f);
  // Mode 0: 40 to 50 and 50 to 60 play, 60 to 40 does not.
  EXPECT_TRUE(soundTop->Pass(40.0f, 50.0f));
  EXPECT_TRUE(soundTop->Pass(50.0f, 60.0f));
  EXPECT_FALSE(soundTop->Pass(60.0f, 40.0f));
  // Two plays from two passes that meet at 50, and nothing from the fall. No mapping is logged, as
  // no entity has been set.
  EXPECT_EQ(m_lists.events, (std::vector<std::string>{"play", "play"}));
    // Mapped: the sound plays, then it is mapped with the value.
  const COM_INSTANCE entity = New(SINT::SCRIPT_OBJECT::GetClassDescriptor());
  soundTop->SetMapping(entity, 0.5f);
  m_lists.events.clear();
  // Fire skips the test of the progress, so position and mode play no part from here on.
  soundTop->Fire();
  ASSERT_EQ(m_lists.events.size(), 2u);
  EXPECT_EQ(m_lists.events[0], "play");
  // Searching backwards from position 0 can match only at the very start, which makes this a
  // starts-with test.
  EXPECT_EQ(m_lists.events[1].rfind("map ", 0), 0u);
  // Looks for the leading digits, since the logged number carries trailing zeros.
  EXPECT_NE(m_lists.events[1].find("0.5"), std::string::npos);
  // A mapping value of 0 maps nothing.
  soundTop->SetMapping(entity, 0.0f);
  m_lists.events.clear();
  // The entity is still set; the zero value alone turns the mapping off.
  soundTop->Fire();
  EXPECT_EQ(m_lists.events, (std::vector<std::string>{"play"}));
  // Preloading keeps the data; releasing gives it back.
  soundTop->PreloadSound();
  soundTop->ReleaseSound();
  // Stopping and unloading follow the release; the closing check is that none of the four calls
  // counts as a failure.
  soundTop->StopSound();
  soundTop->UnloadSound();
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(AnimActionTopTest, ChildrenAreTheSoundDataAndWhatTheEffectHolds) {
  // A bare container collects the children of several tops in turn, so later checks build on the
  // earlier count.
  const COM_INSTANCE owner = New(KCOM::GetCommunicatorContainerDescriptor());
  auto* container = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(owner.GetCommunicator(0));
  ASSERT_NE(container, nullptr);
  const COM_INSTANCE sound = NewPlayableSound();
  // Makes sure that the sound has data; without it the next checks would fail for the wrong
  // reason.
  ASSERT_NE(SoundOf(sound)->GetSoundData(), nullptr);
  const COM_INSTANCE soundTop = ANIM_ACTION_SOUND::Create(sound, 10.0f, 2);
  m_held.push_back(soundTop);
  ANIM_ACTION_SOUND::From(soundTop)->CollectChildren(*container);
  ASSERT_GE(container->GetChildCount(), 1);
  // The child is the sound's data, not the script sound that refers to it.
  EXPECT_EQ(container->GetChild(0).GetHandle(), SoundOf(sound)->GetSoundDataReference().GetHandle());
  // The baseline for what follows: the silent sound must leave it as it is, and the effect must
  // raise it by one.
  const int32_t afterSound = container->GetChildCount();
  // A sound without sound data adds nothing.
  const COM_INSTANCE silent = ANIM_ACTION_SOUND::Create(New(SCRIPT_SOUND::GetClassDescriptor()), 10.0f, 2);
  m_held.push_back(silent);
  ANIM_ACTION_SOUND::From(silent)->CollectChildren(*container);
  EXPECT_EQ(container->GetChildCount(), afterSound);
  // An effect adds what it holds.
  const COM_INSTANCE effect = New(&s_topTestFxDescriptor);
  Effect(effect)->child = New(SINT::SCRIPT_OBJECT::GetClassDescriptor());
  const COM_INSTANCE fxTop = ANIM_ACTION_SCRIPT_FX::Create(effect, 10.0f, 2);
  m_held.push_back(fxTop);
  ANIM_ACTION_SCRIPT_FX::From(fxTop)->CollectChildren(*container);
  ASSERT_EQ(container->GetChildCount(), afterSound + 1);
  EXPECT_EQ(container->GetChild(afterSound).GetHandle(), Effect(effect)->child.GetHandle());
  // Both the container's entries and the effect's child are let go here, so that they do not stay
  // tied together until teardown.
  container->ClearChildren();
  Effect(effect)->child.Clear();
}

// ---------------------------------------------------------------- chunks

std::vector<uint8_t> ReadTopChunk(KCOM::COMMUNICATOR& object, const char* tag, int32_t version, std::vector<uint8_t> bytes) {
  // An empty vector may return a null or a non-null pointer, so null is passed outright. The bytes
  // come in by value, which gives the stream a buffer of its own that it may write to.
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  // Goes through the object's own descriptor, so a chunk of the base class such as "AACT_TOP" is
  // found for derived tops as well.
  const CHUNK_CALLBACK reader = object.GetDescriptor()->FindChunkReader(KCOM::CHUNK(tag, version));
  EXPECT_NE(reader, nullptr) << tag << " " << version;
  if (reader != nullptr) reader(&stream, &object);
  // Returns the bytes the reader left over, which lets a caller check that it took exactly its
  // fields.
  return std::vector<uint8_t>(bytes.begin() + stream.GetPos(), bytes.end());
}

TEST_F(AnimActionTopTest, EachSoundChunkVersionReadsItsFields) {
  // The same embedded sound opens the data of all versions; the fields that differ come after it.
  const std::vector<uint8_t> sound = EMBEDDED_DATA(SCRIPT_SOUND::CLASS_ID).Get();
  struct CASE {
    int32_t version;
    std::vector<uint8_t> bytes;
    float position;
    int32_t mode;
    bool mapped;
    float value;
  };
  // After the sound, version 1 has mode and position, version 2 the mode alone, and version 3 the
  // mode, the entity's class and id, and the mapping value. A field that a version lacks keeps its
  // default, -1 for the position and 0.1 for the value. The class and id pair -1, -1 means no
  // entity, yet the value after it is still read. The last word in each row is a marker that must
  // stay unread.
  const CASE cases[] = {
      {1, BYTES().Raw(sound).Int(1).Float(35.0f).Int(0x5a5a5a5a).Get(), 35.0f, 1, false, 0.1f},
      {2, BYTES().Raw(sound).Int(2).Int(0x5a5a5a5a).Get(), -1.0f, 2, false, 0.1f},
      {3, BYTES().Raw(sound).Int(0).Int(SINT::SCRIPT_OBJECT::CLASS_ID).Int(77).Float(0.75f).Int(0x5a5a5a5a).Get(),
       -1.0f, 0, true, 0.75f},
      {3, BYTES().Raw(sound).Int(0).Int(-1).Int(-1).Float(0.25f).Int(0x5a5a5a5a).Get(), -1.0f, 0, false, 0.25f},
  };
  // Created before the reads, so that the class and id in the version 3 data lead to a handle.
  m_database->CreateObjectHandle(SINT::SCRIPT_OBJECT::CLASS_ID, 77, VYN_STRING(""),
                                 SINT::SCRIPT_OBJECT::GetClassDescriptor());
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.version);
    const COM_INSTANCE reference = New(ANIM_ACTION_SOUND::GetClassDescriptor());
    ANIM_ACTION_SOUND* top = ANIM_ACTION_SOUND::From(reference);
    // The four bytes left are the marker: reading one field too few or too many changes the count.
    EXPECT_EQ(ReadTopChunk(*top, "AA_SND", c.version, c.bytes).size(), 4u);
    ASSERT_NE(top->GetSound(), nullptr);
    // An embedded sound becomes a dynamic object of its own and not an object named by a database
    // id.
    EXPECT_TRUE(top->GetSoundReference().GetHandle()->IsDynamicObject());
    EXPECT_EQ(top->GetPosition(), c.position);
    EXPECT_EQ(top->GetMode(), c.mode);
    EXPECT_EQ(!top->GetMappedEntity().IsNull(), c.mapped);
    if (c.mapped) EXPECT_EQ(top->GetMappedEntity().GetHandle()->GetObjectId(), 77);
    EXPECT_EQ(top->GetMappingValue(), c.value);
    // The position of the later versions comes from the base's chunk.
    ReadTopChunk(*top, "AACT_TOP", 1, BYTES().Float(62.5f).Get());
    // The base's chunk also replaces the 35 that version 1 set itself: whichever is read last
    // counts.
    EXPECT_EQ(top->GetPosition(), 62.5f);
    top->ReleaseReferences();
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(AnimActionTopTest, CutOrForeignChunksLeaveTheTopAsItWas) {
  const std::vector<uint8_t> sound = EMBEDDED_DATA(SCRIPT_SOUND::CLASS_ID).Get();
  const std::vector<uint8_t> foreign = EMBEDDED_DATA(SINT::SCRIPT_OBJECT::CLASS_ID).Get();
  struct CASE {
    const char* what;
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor;
    const char* tag;
    int32_t version;
    std::vector<uint8_t> bytes;
  };
  // Data that ends too early or holds an object of the wrong class. A cut may come after good
  // fields: the version 1 row has a whole sound and a mode but no position. A reader must
  // therefore have everything before it changes the top. The text rows promise 9 characters with
  // one present, and a length of -3.
  const CASE cases[] = {
      {"sound mode cut", ANIM_ACTION_SOUND::GetClassDescriptor(), "AA_SND", 2, BYTES().Raw(sound).Get()},
      {"sound position cut", ANIM_ACTION_SOUND::GetClassDescriptor(), "AA_SND", 1, BYTES().Raw(sound).Int(1).Get()},
      {"mapping cut", ANIM_ACTION_SOUND::GetClassDescriptor(), "AA_SND", 3, BYTES().Raw(sound).Int(1).Int(4005).Get()},
      {"a script object for a sound", ANIM_ACTION_SOUND::GetClassDescriptor(), "AA_SND", 2,
       BYTES().Raw(foreign).Int(1).Get()},
      {"a sound for an effect", ANIM_ACTION_SCRIPT_FX::GetClassDescriptor(), "AASCPTFX", 1,
       BYTES().Raw(sound).Int(1).Get()},
      {"effect mode cut", ANIM_ACTION_SCRIPT_FX::GetClassDescriptor(), "AASCPTFX", 1,
       EMBEDDED_DATA(TOP_TEST_FX::CLASS_ID).Get()},
      {"text longer than its bytes", ANIM_ACTION_SCRIPT_TOP::GetClassDescriptor(), "AASCPTTP", 1,
       BYTES().Int(9).Byte('a').Get()},
      {"negative text length", ANIM_ACTION_SCRIPT_TOP::GetClassDescriptor(), "AASCPTTP", 1, BYTES().Int(-3).Get()},
      {"position cut", ANIM_ACTION_SOUND::GetClassDescriptor(), "AACT_TOP", 1, BYTES().Byte(1).Get()},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    const COM_INSTANCE reference = New(c.descriptor);
    auto* top = dynamic_cast<ANIM_ACTION_TOP*>(reference.GetCommunicator(0));
    ASSERT_NE(top, nullptr);
    // Unlike the default of -1, 12 shows whether a failed read reset the position.
    top->SetPosition(12.0f);
    // From gives null for the other kinds of top, so this applies to the script rows alone.
    if (auto* script = ANIM_ACTION_SCRIPT_TOP::From(reference)) script->SetText(VYN_STRING("kept"));
    const int32_t warnings = m_failures.Warnings();
    // Counted beforehand because the foreign row makes the reader create a script object that it
    // then has to turn down.
    const int32_t objects = SINT::SCRIPT_OBJECT::GetClassDescriptor()->GetHandleCount();
    ReadTopChunk(*top, c.tag, c.version, c.bytes);
    // A refused chunk must be reported, and as a warning: the failure count is still 0 at the end.
    EXPECT_GT(m_failures.Warnings(), warnings);
    EXPECT_EQ(top->GetPosition(), 12.0f);
    if (auto* sound = ANIM_ACTION_SOUND::From(reference)) {
      EXPECT_TRUE(sound->GetSoundReference().IsNull());
      // The default mode. The foreign row carries a mode of 1 after the wrong object, and that
      // must not be taken over either.
      EXPECT_EQ(sound->GetMode(), 0);
    }
    if (auto* fx = ANIM_ACTION_SCRIPT_FX::From(reference)) {
      EXPECT_TRUE(fx->GetEffectReference().IsNull());
      // Again the default. The row with a sound in place of an effect carries a 1, which must be
      // dropped along with the sound.
      EXPECT_EQ(fx->GetMode(), 2);
    }
    if (auto* script = ANIM_ACTION_SCRIPT_TOP::From(reference)) EXPECT_EQ(script->GetText(), VYN_STRING("kept"));
    // An unchanged count means that the rejected object was freed again and did not leak.
    EXPECT_EQ(SINT::SCRIPT_OBJECT::GetClassDescriptor()->GetHandleCount(), objects);
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(AnimActionTopTest, ScriptTopAndEffectChunksReadTheirFields) {
  const COM_INSTANCE scriptReference = New(ANIM_ACTION_SCRIPT_TOP::GetClassDescriptor());
  ANIM_ACTION_SCRIPT_TOP* script = ANIM_ACTION_SCRIPT_TOP::From(scriptReference);
  BYTES text;
  // The text is stored as its length followed by the characters, with no terminator.
  text.Int(5);
  for (char ch : std::string("crash")) text.Byte(static_cast<uint8_t>(ch));
  EXPECT_TRUE(ReadTopChunk(*script, "AASCPTTP", 1, text.Get()).empty());
  EXPECT_EQ(script->GetText(), VYN_STRING("crash"));
  EXPECT_TRUE(script->GetOwner().IsNull());
  // A length of 0 is good data, unlike a negative one: it replaces "crash" with an empty text.
  EXPECT_TRUE(ReadTopChunk(*script, "AASCPTTP", 1, BYTES().Int(0).Get()).empty());
  EXPECT_EQ(script->GetText().GetSize(), 0);

  const COM_INSTANCE fxReference = New(ANIM_ACTION_SCRIPT_FX::GetClassDescriptor());
  ANIM_ACTION_SCRIPT_FX* fx = ANIM_ACTION_SCRIPT_FX::From(fxReference);
  // The embedded effect names the test class by its id, so the reader has to create it through the
  // registered descriptor. The mode follows.
  EXPECT_TRUE(ReadTopChunk(*fx, "AASCPTFX", 1, BYTES().Raw(EMBEDDED_DATA(TOP_TEST_FX::CLASS_ID).Get()).Int(1).Get()).empty());
  ASSERT_NE(fx->GetEffect(), nullptr);
  EXPECT_EQ(fx->GetMode(), 1);
  fx->ReleaseReferences();
  // The base reads no construct function of its own.
  EXPECT_TRUE(ANIM_ACTION_TOP::GetClassDescriptor()->IsAbstract());
  EXPECT_EQ(m_failures.Failures(), 0);
}

// ---------------------------------------------------------------- stored images

TEST_F(AnimActionTopTest, TheStoredImagesRoundTripThroughADatabank) {
  // The tops go into the bank; the sound and the entity stay outside it and are merely referred
  // to.
  constexpr int32_t kSoundTopId = 71;
  constexpr int32_t kScriptTopId = 72;
  constexpr int32_t kFxTopId = 73;
  constexpr int32_t kSoundObjectId = 74;
  constexpr int32_t kEntityId = 75;
  // Without a registered layout the image of a class could not be described, so this is checked
  // before a bank is written.
  for (int32_t id : {ANIM_ACTION_SOUND::CLASS_ID, ANIM_ACTION_SCRIPT_TOP::CLASS_ID, ANIM_ACTION_SCRIPT_FX::CLASS_ID}) {
    const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, id);
    ASSERT_NE(layout, nullptr) << id;
  }
  EXPECT_EQ(KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, ANIM_ACTION_SOUND::CLASS_ID)->GetImageSize(),
            ANIM_ACTION_SOUND::IMAGE_SIZE);
  m_database->AddObject(SCRIPT_SOUND::CLASS_ID, kSoundObjectId, std::vector<uint8_t>(16, 0));
  // The handles exist before the images are written, so the loaded top can be checked for leading
  // back to these same objects.
  const COM_INSTANCE sound(m_database->CreateObjectHandle(SCRIPT_SOUND::CLASS_ID, kSoundObjectId, VYN_STRING(""),
                                                          SCRIPT_SOUND::GetClassDescriptor()));
  const COM_INSTANCE entity(m_database->CreateObjectHandle(SINT::SCRIPT_OBJECT::CLASS_ID, kEntityId, VYN_STRING(""),
                                                           SINT::SCRIPT_OBJECT::GetClassDescriptor()));
  DATABANK_WRITER writer;
  {
    // Built on the stack without a handle, for its image alone. The scope ends before the bank is
    // stored, so the loaded tops cannot lean on these objects.
    ANIM_ACTION_SOUND soundTop(ANIM_ACTION_SOUND::GetClassDescriptor(), nullptr);
    soundTop.SetSound(sound);
    soundTop.SetPosition(33.0f);
    soundTop.SetMode(1);
    soundTop.SetMapping(entity, 0.3f);
    ASSERT_GE(writer.AddObject(ANIM_ACTION_SOUND::CLASS_ID, kSoundTopId, &soundTop), 0);
    // The same top is added again under id 76 to look at its raw bytes, checking the two offsets
    // apart from the loading code.
    const std::vector<uint8_t>& image = writer.Image(writer.AddObject(ANIM_ACTION_SOUND::CLASS_ID, 76, &soundTop));
    float value = 0.0f;
    std::memcpy(&value, &image[ANIM_ACTION_SOUND::MAPPING_VALUE_OFFSET], 4);
    EXPECT_EQ(value, 0.3f);
    std::memcpy(&value, &image[ANIM_ACTION_TOP::POSITION_OFFSET], 4);
    EXPECT_EQ(value, 33.0f);
    // Lets go of the sound and the entity once both images are taken.
    soundTop.ReleaseReferences();
    ANIM_ACTION_SCRIPT_TOP scriptTop(ANIM_ACTION_SCRIPT_TOP::GetClassDescriptor(), nullptr);
    scriptTop.SetText(VYN_STRING("hinge"));
    scriptTop.SetPosition(44.0f);
    ASSERT_GE(writer.AddObject(ANIM_ACTION_SCRIPT_TOP::CLASS_ID, kScriptTopId, &scriptTop), 0);
    // No effect is set, so this image covers position and mode. Mode 0 differs from the default 2
    // and shows that the stored mode is what loads.
    ANIM_ACTION_SCRIPT_FX fxTop(ANIM_ACTION_SCRIPT_FX::GetClassDescriptor(), nullptr);
    fxTop.SetPosition(55.0f);
    fxTop.SetMode(0);
    ASSERT_GE(writer.AddObject(ANIM_ACTION_SCRIPT_FX::CLASS_ID, kFxTopId, &fxTop), 0);
  }
  // The sound top was written twice, so id 76 needs its entry as well.
  for (int32_t id : {kSoundTopId, 76}) m_database->AddObject(ANIM_ACTION_SOUND::CLASS_ID, id, std::vector<uint8_t>(16, 0));
  m_database->AddObject(ANIM_ACTION_SCRIPT_TOP::CLASS_ID, kScriptTopId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(ANIM_ACTION_SCRIPT_FX::CLASS_ID, kFxTopId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);

  auto* soundTop = dynamic_cast<ANIM_ACTION_SOUND*>(FindHandle(kSoundTopId, ANIM_ACTION_SOUND::CLASS_ID)->GetInstance());
  ASSERT_NE(soundTop, nullptr);
  // Compares handles, so the loaded reference must lead to the very same object and not to an
  // equal one.
  EXPECT_EQ(soundTop->GetSoundReference().GetHandle(), sound.GetHandle());
  EXPECT_EQ(soundTop->GetMappedEntity().GetHandle(), entity.GetHandle());
  EXPECT_EQ(soundTop->GetPosition(), 33.0f);
  EXPECT_EQ(soundTop->GetMode(), 1);
  EXPECT_EQ(soundTop->GetMappingValue(), 0.3f);
  auto* scriptTop =
      dynamic_cast<ANIM_ACTION_SCRIPT_TOP*>(FindHandle(kScriptTopId, ANIM_ACTION_SCRIPT_TOP::CLASS_ID)->GetInstance());
  ASSERT_NE(scriptTop, nullptr);
  EXPECT_EQ(scriptTop->GetText(), VYN_STRING("hinge"));
  EXPECT_EQ(scriptTop->GetPosition(), 44.0f);
  // The stored top had no owner, and loading must not invent one.
  EXPECT_TRUE(scriptTop->GetOwner().IsNull());
  auto* fxTop = dynamic_cast<ANIM_ACTION_SCRIPT_FX*>(FindHandle(kFxTopId, ANIM_ACTION_SCRIPT_FX::CLASS_ID)->GetInstance());
  ASSERT_NE(fxTop, nullptr);
  EXPECT_EQ(fxTop->GetPosition(), 55.0f);
  EXPECT_EQ(fxTop->GetMode(), 0);
}

}  // namespace
}  // namespace VYN::TEST
