// Script effects: the running list and its walk while effects start, stop,
// pause and release one another; the base's script methods and "SCPT_FX";
// the stick input effect's box, its fade curves, its "STINPFX" reader and
// stored image; the stick-input pass on its private snapshots (joypad,
// keyboard and mouse), its pending prompts, sounds, counters and
// suppression; the hook the script manager calls.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "GameLayer/Sources/GameConfig/GameConfig.h"
#include "GameLayer/Sources/Input/InputManager.h"
#include "GameLayer/Sources/Input/InputSnapshots.h"
#include "GameLayer/Sources/Input/JoypadState.h"
#include "GameLayer/Sources/Movie/MovieSoundLists.h"
#include "GameLayer/Sources/ScriptFx/ScriptFxAbc.h"
#include "GameLayer/Sources/ScriptFx/StickInputFx.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/Sound/SoundData.h"
#include "KernelServ/Sources/Sound/SoundService.h"
#include "Platform/Sources/Audio.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/RestoredInstalls.h"

namespace VYN::TEST {
namespace SCRIPT_FX_TESTS {

using SINT::SCRIPT_FX_ABC;
using SINT::STICK_INPUT_FX;

// Names in the order their effects were updated. SetUp empties it and Frame empties it again
// before each step, so after a Frame it holds the calls of that one step only.
std::vector<std::string> g_fxCalls;

// An effect that records its updates and runs what a test gives it.
class RECORDING_FX : public SCRIPT_FX_ABC {
 public:
  static constexpr int32_t CLASS_ID = 6570;
  using SCRIPT_FX_ABC::SCRIPT_FX_ABC;
  // The name is recorded before the callback runs, so an effect that stops itself in its callback
  // still shows up as called.
  void Update() override {
    g_fxCalls.push_back(name);
    if (onUpdate) onUpdate();
  }
  std::string name;
  std::function<void()> onUpdate;
};

// Declared ahead because the two need each other: the descriptor takes this function's address,
// and the function's body names the descriptor as a template argument.
void InitRecordingFx(KCOM::CLASS_DESCRIPTOR* descriptor);
// The base's descriptor is passed as the parent, which is how the script methods declared on
// SCRIPT_FX_ABC can be called on a recording effect.
KCOM::COMMUNICATOR_DESCRIPTOR s_recordingFx(VYN_STRING("RECORDING_FX"), RECORDING_FX::CLASS_ID, nullptr,
                                            static_cast<int32_t>(sizeof(RECORDING_FX)), &InitRecordingFx,
                                            VYN_STRING(""), SCRIPT_FX_ABC::GetClassDescriptor());
void InitRecordingFx(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<RECORDING_FX, &s_recordingFx>(descriptor);
}

// What the played feedback sounds ask of the running-sound list.
class PLAYED_SOUNDS : public SINT::MOVIE_SOUND_LISTS {
 public:
  // Keeps the sound's data reference rather than the sound itself, in play order, so a test can
  // compare an entry with m_success or m_error.
  void AddRunningSound(SINT::SCRIPT_SOUND* sound) override { played.push_back(sound->GetSoundDataReference()); }
  void RemoveRunningSound(SINT::SCRIPT_SOUND*) override {}
  void StartSoundFade(SINT::SCRIPT_SOUND*, int32_t, int32_t, int32_t) override {}
  void RemoveMappedSoundOf(SINT::SCRIPT_SOUND*) override {}
  void PlaySoundAtPoint(float, float, float, float, SINT::SCRIPT_SOUND*) override {}
  void SetSoundListener(const COM_INSTANCE&) override {}
  std::vector<COM_INSTANCE> played;
};

// Effects, pending prompts, suppression and the installed sound lists are global state, so the
// fixture sets them up afresh and hands them back empty. A test that leaves an effect running once
// its references are gone fails in TearDown.
class ScriptFxTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // A function-local static runs its initialiser once per process, so the descriptors are set up
    // by the first test and shared by the later ones. The recording class comes last, after the
    // descriptor of its parent.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      s_recordingFx.Init();
      return true;
    }();
    (void)ready;
    g_fxCalls.clear();
    // The fake clock and m_now both begin at 1000 ms and must stay equal, since Frame advances
    // m_now and then hands it to the clock.
    m_time = FAKE_TIME::Install(1000.0f);
    m_time->UpdateAt(1000.0f);
    m_now = 1000.0f;
    // Loopback is switched on before an earlier sound service is dropped, so one created during
    // the test starts in that mode. TearDown goes the other way: service first, then the mode.
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(true, 44100);
    SOUND_SERVICE::Destroy();
    SINT::MOVIE_SOUND_LISTS::Install(&m_sounds);
    m_config = SINT::GAME_CONFIG::Instance();
    // Two separate sound objects, so that comparing references tells the success sound from the
    // error sound.
    m_success = New(KSERV::SOUND_DATA::GetClassDescriptor());
    m_error = New(KSERV::SOUND_DATA::GetClassDescriptor());
    m_config->SetSoundA(m_success);
    m_config->SetSoundB(m_error);
  }
  void TearDown() override {
    // The references go first, because releasing an effect is what takes it off the running list
    // if a test did not stop it. The counts checked further down rely on that.
    m_held.clear();
    SINT::ReleaseStickInputResources();
    SINT::SetStickInputSuppressed(false);
    SINT::GAME_CONFIG::DeleteInstance();
    SINT::MOVIE_SOUND_LISTS::Install(nullptr);
    SOUND_SERVICE::Destroy();
    PLATFORM::AUDIO_DEVICE::SetLoopbackMode(false);
    KCORE::TIME::Release();
    EXPECT_EQ(SINT::GetRunningScriptFxCount(), 0);
    // -1 is the left stick and -2 the right one; each keeps its own queue of pending prompts.
    EXPECT_EQ(SINT::GetPendingStickInputCount(-1), 0);
    EXPECT_EQ(SINT::GetPendingStickInputCount(-2), 0);
    DATABANK_TEST::TearDown();
  }

  // The reference is also kept in m_held, which is what keeps the object alive. The raw pointers
  // given out by NewFx and NewPrompt are valid until TearDown, or until a test takes the entry
  // out.
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_held.push_back(reference);
    return reference;
  }
  RECORDING_FX* NewFx(const std::string& name) {
    auto* effect = dynamic_cast<RECORDING_FX*>(New(&s_recordingFx).GetCommunicatorNoArgs());
    effect->name = name;
    return effect;
  }
  // The default of 400 ms is about twelve frames, longer than the matching tests take, so there a
  // prompt leaves the pending queue by being matched and not by running out of time.
  STICK_INPUT_FX* NewPrompt(int32_t direction, int32_t slot, float displayMs = 400.0f, float runMs = 400.0f) {
    STICK_INPUT_FX* prompt = STICK_INPUT_FX::From(New(STICK_INPUT_FX::GetClassDescriptor()));
    prompt->SetDirection(direction);
    prompt->SetStick(slot);
    prompt->SetTimes(displayMs, runMs);
    return prompt;
  }
  // One frame of 1/30 s (33.33 ms), then the script manager's step.
  void Frame() {
    m_now += 1000.0f / 30.0f;
    m_time->UpdateAt(m_now);
    // Emptied just before the step, so calls from earlier frames cannot hide a missing one.
    g_fxCalls.clear();
    SINT::UpdateScriptFx();
  }
  // The snapshots are made by the stick-input pass and dropped by ClearStickInputState, so a test
  // runs a step before it feeds input through these three accessors.
  static SINT::JOYPAD_STATE* Joypad() { return SINT::JOYPAD_STATE::From(SINT::GetStickInputJoypadSnapshot()); }
  static SINT::KEYBOARD_STATE* Keyboard() {
    return SINT::KEYBOARD_STATE::From(SINT::GetStickInputKeyboardSnapshot());
  }
  static SINT::MOUSE_STATE* Mouse() { return SINT::MOUSE_STATE::From(SINT::GetStickInputMouseSnapshot()); }
  // The left stick at (x, y) percent (y up) in the joypad snapshot.
  static void LeftStick(float x, float y) {
    // The joypad takes tenths of a percent and counts y downwards: LeftStick(0, 90) sends x = 0
    // and y = -900.
    Joypad()->OnAxisX(static_cast<int32_t>(x * 10.0f));
    Joypad()->OnAxisY(static_cast<int32_t>(-y * 10.0f));
  }
  // Searches both interface lists, so false means the element is in neither of them.
  static bool Listed(const COM_INSTANCE& element) {
    DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstance();
    for (const std::vector<COM_INSTANCE>* list : {&manager->GetUnderInterfaces(), &manager->GetOverInterfaces()})
      for (const COM_INSTANCE& entry : *list)
        if (entry == element) return true;
    return false;
  }
  // Names only the recording effects. A running prompt fails the cast and is left out, so the
  // result can be shorter than the running count.
  std::vector<std::string> Running() const {
    std::vector<std::string> names;
    for (int32_t i = 0; i < SINT::GetRunningScriptFxCount(); ++i)
      if (auto* effect = dynamic_cast<RECORDING_FX*>(SINT::GetRunningScriptFx(i))) names.push_back(effect->name);
    return names;
  }

  // The program's sound lists, put back once the test's are gone.
  RESTORED_INSTALLS<SINT::MOVIE_SOUND_LISTS> m_programSoundLists;
  FAKE_TIME* m_time = nullptr;
  float m_now = 0.0f;
  PLAYED_SOUNDS m_sounds;
  SINT::GAME_CONFIG* m_config = nullptr;
  COM_INSTANCE m_success;
  COM_INSTANCE m_error;
  // Owns what New created. Erasing an entry can destroy the object at once if no one else refers
  // to it.
  std::vector<COM_INSTANCE> m_held;
};

using NAMES = std::vector<std::string>;

// ---------------------------------------------------------------- list

TEST_F(ScriptFxTest, TheWalkRunsEveryEffectOnceInStartOrderWhateverTheyDo) {
  RECORDING_FX* a = NewFx("a");
  RECORDING_FX* b = NewFx("b");
  RECORDING_FX* c = NewFx("c");
  RECORDING_FX* d = NewFx("d");
  a->Start();
  b->Start();
  c->Start();
  b->Start();  // a second start keeps its place
  // Moving b to the end would give a, c, b, and adding it again would give a, b, c, b. Neither may
  // happen.
  EXPECT_EQ(Running(), (NAMES{"a", "b", "c"}));
  Frame();
  EXPECT_EQ(g_fxCalls, (NAMES{"a", "b", "c"}));

  // One stopping itself skips nothing; one started during the walk waits.
  a->onUpdate = [&] {
    // With a gone from place 0, b slides from place 1 to 0, so a walk that simply went on to index
    // 1 would miss it. d is appended while the walk is under way and must not be reached before
    // the next frame.
    a->Stop();
    d->Start();
  };
  Frame();
  EXPECT_EQ(g_fxCalls, (NAMES{"a", "b", "c"}));
  EXPECT_EQ(Running(), (NAMES{"b", "c", "d"}));
  EXPECT_TRUE(a->IsStopped());
  Frame();
  EXPECT_EQ(g_fxCalls, (NAMES{"b", "c", "d"}));

  // One stopping another and itself: the stopped one is not called.
  b->onUpdate = [&] {
    // The walk has to cope with a removal ahead of it and one at its own place: from b, c, d only
    // d is left, and it must be called exactly once.
    c->Stop();
    b->Stop();
  };
  Frame();
  EXPECT_EQ(g_fxCalls, (NAMES{"b", "d"}));
  EXPECT_EQ(Running(), (NAMES{"d"}));
  // Leaves the running list empty, as TearDown expects.
  d->Stop();
}

// Pausing suppresses the call but not the entry, so after Resume b runs between a and c again
// instead of after them.
TEST_F(ScriptFxTest, APausedEffectKeepsItsPlaceAndAReleasedOneLeaves) {
  RECORDING_FX* a = NewFx("a");
  RECORDING_FX* b = NewFx("b");
  RECORDING_FX* c = NewFx("c");
  for (RECORDING_FX* e : {a, b, c}) e->Start();
  b->Pause();
  Frame();
  EXPECT_EQ(g_fxCalls, (NAMES{"a", "c"}));
  b->Resume();
  Frame();
  EXPECT_EQ(g_fxCalls, (NAMES{"a", "b", "c"}));
  // A restart clears the pause and keeps the place.
  b->Pause();
  b->Start();
  EXPECT_FALSE(b->IsPaused());
  EXPECT_EQ(Running(), (NAMES{"a", "b", "c"}));
  // An effect whose last reference goes during the walk is not called.
  COM_INSTANCE last;
  // Moves b's only owner out of m_held into a local, so that clearing the local destroys b. The
  // loop must break after the erase, which invalidates the iterator.
  for (auto it = m_held.begin(); it != m_held.end(); ++it) {
    if (it->GetHandle() != b->GetHandle()) continue;
    last = *it;
    m_held.erase(it);
    break;
  }
  ASSERT_FALSE(last.IsNull());
  a->onUpdate = [&] { last.Clear(); };
  // a's callback destroys b just before its turn. The walk must notice this without touching the
  // dead object and go on to c. From here on the pointer b is dangling and may not be used.
  Frame();
  EXPECT_EQ(g_fxCalls, (NAMES{"a", "c"}));
  EXPECT_EQ(Running(), (NAMES{"a", "c"}));
  // Stopping an effect that does not run only marks it.
  a->Stop();
  a->Stop();
  EXPECT_TRUE(a->IsStopped());
  c->Stop();
}

TEST_F(ScriptFxTest, ScriptMethodsAndTheChunkReachTheBase) {
  COM_INSTANCE reference = New(&s_recordingFx);
  auto* effect = dynamic_cast<RECORDING_FX*>(reference.GetCommunicatorNoArgs());
  effect->name = "e";
  // Goes through the reference as a script would, not through the C++ method. Arguments travel as
  // a pointer to the value, or null when there are none.
  reference.CallMethod(SCRIPT_FX_ABC::METHOD_START, nullptr, nullptr);
  EXPECT_TRUE(effect->IsRunning());
  EXPECT_FALSE(effect->IsStopped());
  int32_t duration = 750;
  reference.CallMethod(SCRIPT_FX_ABC::METHOD_SET_DURATION, &duration, nullptr);
  EXPECT_EQ(effect->GetDuration(), 750);
  reference.CallMethod(SCRIPT_FX_ABC::METHOD_STOP, nullptr, nullptr);
  EXPECT_FALSE(effect->IsRunning());
  EXPECT_TRUE(effect->IsStopped());

  struct CASE {
    std::vector<uint8_t> data;
    int32_t duration;
  };
  const CASE cases[] = {{BYTES().Int(2500).Get(), 2500}, {BYTES().Byte(1).Byte(2).Get(), 2500}};  // cut short: unchanged
  // Both cases read into the same effect, so their order matters. The first replaces the 750 set
  // above with 2500; the second offers two bytes where an int32 needs four, and 2500 must survive.
  for (const CASE& c : cases) {
    // The stream takes a pointer to writable bytes and the cases are const, hence the copy.
    std::vector<uint8_t> data = c.data;
    KCORE::MEM_STREAM stream(data.data(), static_cast<int32_t>(data.size()));
    SCRIPT_FX_ABC::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(effect));
    EXPECT_EQ(effect->GetDuration(), c.duration);
  }
  // Through the registered reader of a derived class.
  std::vector<uint8_t> bytes = EMBEDDED_DATA(STICK_INPUT_FX::CLASS_ID).Chunk("SCPT_FX", 1, BYTES().Int(2500)).Get();
  KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  COM_INSTANCE read;
  // The base's class is asked for while the data carries the derived class's ID, so the result
  // must be a stick input effect whose base part was read from the chunk.
  ASSERT_TRUE(read.ReadEmbedded(stream, SCRIPT_FX_ABC::CLASS_ID));
  EXPECT_EQ(STICK_INPUT_FX::From(read)->GetDuration(), 2500);
}

TEST_F(ScriptFxTest, TheHookIsTheScriptManagersStep) {
  SINT::InstallScriptFxHooks();
  ASSERT_NE(SINT::SCRIPT_FXS::Get(), nullptr);
  RECORDING_FX* a = NewFx("a");
  a->Start();
  // Called directly and not through Frame, so the recorded calls are those made since SetUp.
  SINT::SCRIPT_FXS::Get()->UpdateScriptFx();
  EXPECT_EQ(g_fxCalls, (NAMES{"a"}));
  // The pass made its snapshots; clearing releases them.
  EXPECT_NE(Joypad(), nullptr);
  SINT::SCRIPT_FXS::Get()->ClearStickInputState();
  EXPECT_TRUE(SINT::GetStickInputJoypadSnapshot().IsNull());
  EXPECT_TRUE(SINT::GetStickInputMouseSnapshot().IsNull());
  // Only has to return, as no result of it is checked. The effect is still in the list and is
  // stopped by hand afterwards.
  SINT::SCRIPT_FXS::Get()->ClearChooseActionState();
  a->Stop();
  // The hook is global, and taking it out keeps it from reaching the tests that follow.
  SINT::SCRIPT_FXS::Install(nullptr);
}

// ---------------------------------------------------------------- stick input effect

TEST_F(ScriptFxTest, TheBoxFadesOverTheDisplayTime) {
  struct CASE {
    float displayTime, time, alpha;
  };
  // At 400 ms the box rises over the first 80, is still full at 225 and reaches zero at 400: at
  // 312.5, halfway through the last 175, it is 255 * 87.5 / 175 = 127.5. At 200 ms it has no
  // plateau: it rises for 100 and falls for 100. Past the end, or with a display time of zero or
  // less, the alpha is 0.
  const CASE cases[] = {
      {400.0f, 0.0f, 0.0f},     {400.0f, 40.0f, 127.5f}, {400.0f, 80.0f, 255.0f}, {400.0f, 225.0f, 255.0f},
      {400.0f, 312.5f, 127.5f}, {400.0f, 400.0f, 0.0f},  {200.0f, 0.0f, 0.0f},    {200.0f, 50.0f, 127.5f},
      {200.0f, 100.0f, 255.0f}, {200.0f, 150.0f, 127.5f}, {200.0f, 200.0f, 0.0f}, {200.0f, 260.0f, 0.0f},
      {0.0f, 10.0f, 0.0f},      {-1.0f, 10.0f, 0.0f},
  };
  for (const CASE& c : cases)
    EXPECT_FLOAT_EQ(STICK_INPUT_FX::ComputeAlpha(c.displayTime, c.time), c.alpha) << c.displayTime << " " << c.time;
}

TEST_F(ScriptFxTest, APromptShowsItsBoxUntilItsTimeIsOver) {
  // The arrow and geometry are configured before the prompt starts, since its box is expected to
  // carry them as soon as Start returns.
  const COM_INSTANCE up = New(M3D::MATERIAL::GetClassDescriptor());
  m_config->SetDirectionArrow(STICK_INPUT_FX::DIRECTION_UP, up);
  m_config->SetStickFeedbackGeometry(20.0f, 80.0f, 70.0f, 10.0f, 8.0f);
  float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
  m_config->GetStickFeedbackRect(-1, left, right, top, bottom);

  STICK_INPUT_FX* prompt = NewPrompt(STICK_INPUT_FX::DIRECTION_UP, -1, 100.0f, 150.0f);
  // The counters outlive a single test and the fixture does not reset them, so only the difference
  // is checked.
  const int32_t started = SINT::GetStickInputStarted();
  prompt->Start();
  EXPECT_EQ(SINT::GetStickInputStarted(), started + 1);
  EXPECT_EQ(prompt->GetTime(), 0.0f);
  M3D::IHM_ELEMENT_BITMAP* box = prompt->GetFeedback();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetMaterialSlot(), up);
  EXPECT_EQ(box->GetLeft(), left);
  EXPECT_EQ(box->GetBottom(), bottom);
  EXPECT_EQ(box->GetColor().value, COLOR(0, 127, 127, 127).value);
  EXPECT_TRUE(Listed(prompt->GetFeedbackReference()));
  EXPECT_EQ(SINT::GetPendingStickInput(-1, 0), prompt);

  // 33.33 ms a frame: the time passes 150 ms after the fifth update.
  int32_t frames = 0;
  // The time is 133.3 ms after four updates and 166.7 after five. The limit takes effect on the
  // following update, hence six frames. The cap of ten ends the loop should the prompt never stop.
  while (prompt->IsRunning() && frames < 10) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(frames, 6);
  EXPECT_TRUE(prompt->IsStopped());
  // A negative time marks a prompt that is not running; one just started stands at 0.
  EXPECT_LT(prompt->GetTime(), 0.0f);
  EXPECT_FALSE(Listed(prompt->GetFeedbackReference()));
  EXPECT_EQ(SINT::GetPendingStickInputCount(-1), 0);
  // Restarted, it reuses its box.
  prompt->Start();
  // The same pointer shows that stopping takes the box off the display but does not destroy it.
  EXPECT_EQ(prompt->GetFeedback(), box);
  prompt->Stop();

  // Both times negative (the defaults): stopped at the first update.
  STICK_INPUT_FX* idle = NewPrompt(STICK_INPUT_FX::DIRECTION_LEFT, -2, -1.0f, -1.0f);
  idle->Start();
  Frame();
  EXPECT_FALSE(idle->IsRunning());
  // Without the input-feedback switch the box stays off the display.
  m_config->SetInputFeedbackFlag(false);
  STICK_INPUT_FX* quiet = NewPrompt(STICK_INPUT_FX::DIRECTION_LEFT, -2);
  quiet->Start();
  EXPECT_FALSE(Listed(quiet->GetFeedbackReference()));
  quiet->Stop();
}

TEST_F(ScriptFxTest, StickPositionsGiveTheirDirection) {
  struct CASE {
    float x, y;
    int32_t direction;
  };
  // 0 is no direction; 1 to 4 are up, right, down and left. The limit of 50 is inclusive: 49 gives
  // nothing, 50 gives up. On an exact diagonal the vertical axis wins, so (60, 60) is up and (-60,
  // -60) is down.
  const CASE cases[] = {
      {60.0f, 60.0f, 1},  {-40.0f, 20.0f, 0}, {0.0f, 49.0f, 0},    {0.0f, 50.0f, 1},
      {80.0f, 10.0f, 2},  {10.0f, -80.0f, 3}, {-80.0f, -10.0f, 4}, {-60.0f, -60.0f, 3},
  };
  for (const CASE& c : cases)
    EXPECT_EQ(STICK_INPUT_FX::GetStickDirection(c.x, c.y), c.direction) << c.x << " " << c.y;
}

TEST_F(ScriptFxTest, APushMatchesTheOldestPromptOfItsDirectionAndTheOlderOnes) {
  Frame();  // the pass makes its snapshots
  ASSERT_NE(Joypad(), nullptr);
  STICK_INPUT_FX* right = NewPrompt(STICK_INPUT_FX::DIRECTION_RIGHT, -1);
  STICK_INPUT_FX* up = NewPrompt(STICK_INPUT_FX::DIRECTION_UP, -1);
  STICK_INPUT_FX* later = NewPrompt(STICK_INPUT_FX::DIRECTION_UP, -1);
  right->Start();
  up->Start();
  later->Start();
  const int32_t matched = SINT::GetStickInputMatched();
  // The stick is armed at the centre, then pushed up.
  LeftStick(0.0f, 0.0f);
  // Both positions reach the snapshot before one pass. They are kept as events, so the pass sees
  // the centre and then the push; from the last position alone it could not tell that the stick
  // had been armed.
  LeftStick(0.0f, 90.0f);
  Frame();
  // One push counts as one match, although two prompts leave the queue: the matching up prompt and
  // the older right prompt ahead of it. The younger up prompt stays for the next push.
  EXPECT_EQ(SINT::GetStickInputMatched(), matched + 1);
  ASSERT_EQ(SINT::GetPendingStickInputCount(-1), 1);
  EXPECT_EQ(SINT::GetPendingStickInput(-1, 0), later);
  ASSERT_EQ(m_sounds.played.size(), 1u);
  EXPECT_EQ(m_sounds.played[0], m_success);
  // Matched prompts run on until their time is over.
  EXPECT_TRUE(right->IsRunning());
  // The pass uses up the events it reads, so the same push cannot be answered again in the next
  // frame.
  EXPECT_EQ(Joypad()->GetEventCount(), 0);
  // Held up: nothing more until the stick is back at the centre.
  LeftStick(10.0f, 95.0f);
  Frame();
  EXPECT_EQ(SINT::GetPendingStickInputCount(-1), 1);
  EXPECT_EQ(m_sounds.played.size(), 1u);
  // Back at the centre, then up again.
  LeftStick(0.0f, 0.0f);
  Frame();
  // The centre was seen in the previous frame and the push comes in this one, so the armed state
  // has to last from one pass to the next.
  LeftStick(0.0f, 90.0f);
  Frame();
  EXPECT_EQ(SINT::GetPendingStickInputCount(-1), 0);
  EXPECT_EQ(SINT::GetStickInputMatched(), matched + 2);
  // A match removes a prompt from the pending queue only, so the three are still in the running
  // list and need stopping.
  for (STICK_INPUT_FX* p : {right, up, later}) p->Stop();
}

TEST_F(ScriptFxTest, APushWithoutItsPromptPlaysTheErrorSound) {
  Frame();
  STICK_INPUT_FX* other = NewPrompt(STICK_INPUT_FX::DIRECTION_UP, -2);
  other->Start();
  const int32_t matched = SINT::GetStickInputMatched();
  const int32_t missed = SINT::GetStickInputMissed();
  // The left stick while only the right one has a prompt.
  LeftStick(0.0f, 0.0f);
  LeftStick(0.0f, 90.0f);
  Frame();
  ASSERT_EQ(m_sounds.played.size(), 1u);
  EXPECT_EQ(m_sounds.played[0], m_error);
  EXPECT_EQ(SINT::GetStickInputMatched(), matched);
  // A push that finds no prompt changes neither counter; its one visible effect is the sound.
  EXPECT_EQ(SINT::GetStickInputMissed(), missed);
  EXPECT_EQ(SINT::GetPendingStickInputCount(-2), 1);
  // The wrong direction on the prompt's own stick: the error sound too.
  Joypad()->OnAxisRz(0);
  Joypad()->OnAxisRy(0, 0);
  // Goes the opposite way to the prompt, which asks for up. The refused push leaves the prompt
  // pending, as the count below shows.
  Joypad()->OnAxisRz(900);
  Frame();
  ASSERT_EQ(m_sounds.played.size(), 2u);
  EXPECT_EQ(m_sounds.played[1], m_error);
  EXPECT_EQ(SINT::GetPendingStickInputCount(-2), 1);
  // Without the input-feedback switch no sound plays.
  m_config->SetInputFeedbackFlag(false);
  Joypad()->OnAxisRz(0);
  // The sign is reversed from the push just refused. With the switch off the number of sounds must
  // stay at two.
  Joypad()->OnAxisRz(-900);
  Frame();
  EXPECT_EQ(m_sounds.played.size(), 2u);
  other->Stop();
}

TEST_F(ScriptFxTest, WhileSuppressedNothingIsRecognisedAndTheEventsStillGo) {
  Frame();
  STICK_INPUT_FX* up = NewPrompt(STICK_INPUT_FX::DIRECTION_UP, -1);
  up->Start();
  SINT::SetStickInputSuppressed(true);
  EXPECT_TRUE(SINT::IsChoiceInputPaused());
  LeftStick(0.0f, 0.0f);
  LeftStick(0.0f, 90.0f);
  Frame();
  // Events are drained even while suppressed. Left in place, they would be taken for a fresh push
  // once suppression is lifted.
  EXPECT_EQ(Joypad()->GetEventCount(), 0);
  EXPECT_EQ(SINT::GetPendingStickInputCount(-1), 1);
  EXPECT_TRUE(m_sounds.played.empty());
  SINT::SetStickInputSuppressed(false);
  up->Stop();
}

TEST_F(ScriptFxTest, InMouseModeKeysAndMouseMotionStandForTheSticks) {
  m_config->SetMouseMode(true);
  // Each key stands for one direction of one stick: 101 for left on the first stick, 102 for down
  // on the second.
  m_config->SetStickKeyCode(-1, STICK_INPUT_FX::DIRECTION_LEFT, 101);
  m_config->SetStickKeyCode(-2, STICK_INPUT_FX::DIRECTION_DOWN, 102);
  m_config->SetMouseSensitivity(50.0f, 50.0f);
  Frame();
  STICK_INPUT_FX* left = NewPrompt(STICK_INPUT_FX::DIRECTION_LEFT, -1);
  STICK_INPUT_FX* down = NewPrompt(STICK_INPUT_FX::DIRECTION_DOWN, -2);
  STICK_INPUT_FX* right = NewPrompt(STICK_INPUT_FX::DIRECTION_RIGHT, -2);
  left->Start();
  down->Start();
  right->Start();
  // The joypad is not read in mouse mode.
  LeftStick(0.0f, 0.0f);
  LeftStick(-90.0f, 0.0f);
  // Shows two things in one frame: neither the joypad push to the left nor the release of the
  // mapped key may answer the left prompt. Only the press that follows does.
  Keyboard()->OnRelease(101);
  Frame();
  EXPECT_EQ(SINT::GetPendingStickInputCount(-1), 1);
  Keyboard()->OnPress(101);
  Keyboard()->OnPress(102);
  Frame();
  EXPECT_EQ(SINT::GetPendingStickInputCount(-1), 0);
  ASSERT_EQ(SINT::GetPendingStickInputCount(-2), 1);
  // down was the older prompt, so matching it leaves right pending. The other order of starting
  // would have removed both.
  EXPECT_EQ(SINT::GetPendingStickInput(-2, 0), right);
  // Motion counts only while the left button is held; it answers for the
  // second stick.
  Mouse()->OnMoveX(400);
  Frame();
  EXPECT_EQ(SINT::GetPendingStickInputCount(-2), 1);
  Mouse()->OnPress(0);
  // A small move and then a large one to the right, in the same order as the centre and the push
  // of a stick.
  Mouse()->OnMoveX(20);
  Mouse()->OnMoveX(400);
  Frame();
  EXPECT_EQ(SINT::GetPendingStickInputCount(-2), 0);
  for (STICK_INPUT_FX* p : {left, down, right}) p->Stop();
}

TEST_F(ScriptFxTest, TheChunkRefusesTimesThatAreNoNumbers) {
  STICK_INPUT_FX* prompt = NewPrompt(0, 0, 5.0f, 6.0f);
  struct CASE {
    std::vector<uint8_t> data;
    float displayTime;
    int32_t direction;
  };
  // The cases share one prompt and build on each other: the first sets the values the rest must
  // leave alone. The last two each hold one bad time among valid fields, and still neither their
  // direction of 3 nor their display time may get in, so the chunk is taken whole or not at all.
  const CASE cases[] = {
      {BYTES().Float(300.0f).Float(500.0f).Int(2).Int(-2).Get(), 300.0f, 2},
      {BYTES().Float(300.0f).Float(500.0f).Int(2).Get(), 300.0f, 2},  // cut short
      {BYTES().Float(std::numeric_limits<float>::quiet_NaN()).Float(1.0f).Int(3).Int(-1).Get(), 300.0f, 2},
      {BYTES().Float(1.0f).Float(std::numeric_limits<float>::infinity()).Int(3).Int(-1).Get(), 300.0f, 2},
  };
  for (const CASE& c : cases) {
    std::vector<uint8_t> data = c.data;
    KCORE::MEM_STREAM stream(data.data(), static_cast<int32_t>(data.size()));
    STICK_INPUT_FX::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(prompt));
    EXPECT_EQ(prompt->GetDisplayTime(), c.displayTime);
    EXPECT_EQ(prompt->GetDirection(), c.direction);
  }
  // Checked after the last case: 500 and -2 come from the first one, so neither the infinite time
  // nor the stick of -1 was stored.
  EXPECT_EQ(prompt->GetRunTime(), 500.0f);
  EXPECT_EQ(prompt->GetStick(), -2);
}

TEST_F(ScriptFxTest, TheStickInputEffectsImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, STICK_INPUT_FX::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), STICK_INPUT_FX::IMAGE_SIZE);
  constexpr int32_t kEffectId = 61;
  std::vector<uint8_t> image;
  {
    // This first writer only serves to turn a live effect into an image. The bytes are copied out,
    // checked and altered, and a second writer then stores them.
    DATABANK_WRITER imageWriter;
    STICK_INPUT_FX effect(STICK_INPUT_FX::GetClassDescriptor(), nullptr);
    effect.SetDuration(2500);
    effect.SetElapsed(12.5f);
    effect.SetTimes(300.0f, 450.0f);
    effect.SetDirection(STICK_INPUT_FX::DIRECTION_DOWN);
    effect.SetStick(-2);
    const int32_t object = imageWriter.AddObject(STICK_INPUT_FX::CLASS_ID, kEffectId, &effect);
    ASSERT_GE(object, 0);
    image = imageWriter.Image(object);
    ASSERT_GE(image.size(), STICK_INPUT_FX::IMAGE_SIZE);
    int32_t word = 0;
    // Copied with memcpy because an int32 at an arbitrary place in a byte vector may not be read
    // through a cast pointer.
    std::memcpy(&word, &image[SCRIPT_FX_ABC::DURATION_OFFSET], 4);
    EXPECT_EQ(word, 2500);
    std::memcpy(&word, &image[STICK_INPUT_FX::STICK_OFFSET], 4);
    EXPECT_EQ(word, -2);
    // Whatever the box slot holds is not read.
    const uint32_t junk = 0xDEADBEEFu;
    // The slot is overwritten with a value that is no usable reference, so the null check on the
    // loaded effect proves that loading ignores it.
    std::memcpy(&image[STICK_INPUT_FX::FEEDBACK_OFFSET], &junk, 4);
  }
  DATABANK_WRITER writer;
  ASSERT_GE(writer.AddImage(STICK_INPUT_FX::CLASS_ID, kEffectId, image), 0);
  // The entry itself holds only zero bytes, so values such as 2500 and 12.5 found later must have
  // come from the stored image.
  m_database->AddObject(STICK_INPUT_FX::CLASS_ID, kEffectId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kEffectId, STICK_INPUT_FX::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* effect = dynamic_cast<STICK_INPUT_FX*>(handle->GetInstance());
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->GetDuration(), 2500);
  EXPECT_EQ(effect->GetElapsed(), 12.5f);
  EXPECT_EQ(effect->GetDisplayTime(), 300.0f);
  EXPECT_EQ(effect->GetRunTime(), 450.0f);
  EXPECT_EQ(effect->GetDirection(), STICK_INPUT_FX::DIRECTION_DOWN);
  EXPECT_EQ(effect->GetStick(), -2);
  // Loading does not start the effect: its time is the idle -1, it has no box, and it is not in
  // the running list.
  EXPECT_EQ(effect->GetTime(), -1.0f);
  EXPECT_TRUE(effect->GetFeedbackReference().IsNull());
  EXPECT_FALSE(effect->IsRunning());
}

// The program ends without the game cleared, so the stick input's state
// still holds its snapshots (pads) when the program's static objects go;
// the live-pad list, made with the first pad after that state, goes first
// of the two unless it outlives them all. Run in a process of its own, so
// that the order is this one.
using StickInputEndDeathTest = ScriptFxTest;
TEST_F(StickInputEndDeathTest, ThePassSnapshotsGoAtTheEndWithoutTheGameCleared) {
  // In this style the child process runs the test binary afresh instead of continuing from a fork,
  // so its static objects are created in the order this test needs.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Resetting the counters touches the stick input's state before the pass makes the first pad,
  // which fixes the order of creation. Exit code 2 means no pad was alive, so the case would prove
  // nothing; std::_Exit leaves without running static destructors. std::exit does run them, and
  // they are what is tested: a crash there keeps the child from ending with code 0.
  EXPECT_EXIT(
      {
        SINT::ResetStickInputCounters();
        SINT::StickInputPass();
        if (SINT::LIVE_PADS::GetCount() == 0) std::_Exit(2);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace SCRIPT_FX_TESTS
}  // namespace VYN::TEST
