// Watch effects on a character whose watch goes through the recording
// character-motion link: the calls of a watch at a point from start to
// stop, the watch mode sent for each kind of target (-1 for good for a
// script object), the refused starts (no watcher, no target) warned and kept
// out of the running list, "WATCH_FX" and the stored image.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Collision/CollisionManager.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Character/Character.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptFx/WatchFx.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/CharacterMotionFakes.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/SampleCharacterBuilder.h"

namespace VYN::TEST {
namespace WATCH_FX_TESTS {

using SINT::CHARACTER;
using SINT::WATCH_FX;
using CALLS = std::vector<std::string>;

// Checks watch effects by running them against a link that records each call as text, with the
// clock moved by hand. A test sets up an effect, empties the recorded calls, starts the effect and
// compares what was recorded, while the frame helper advances the time and then updates the
// running effects. The objects a test makes stay referenced by the fixture, so the plain pointers
// the tests use remain valid until teardown. Teardown stops the effects first, then drops the
// references, and only then removes the figure, the link, the hooks and the clock.
class WatchFxTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // A local static is initialised once per process, so the script types and class descriptors
    // are registered by the first test to run and reused by the later ones. The hooks, link and
    // clock below are installed anew for each test.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)ready;
    SINT::InstallScriptEntityHooks();
    m_motion = std::make_unique<INSTALLED_CHARACTER_MOTION_LINK>();
    m_time = FAKE_TIME::Install(1000.0f);
    m_time->UpdateAt(1000.0f);
    // Has to equal the time given to the clock above, because each frame adds its step to this
    // value and hands the sum to the clock.
    m_now = 1000.0f;
  }
  void TearDown() override {
    // The held objects are of several classes, so those that are no watch effect give null here
    // and are passed over. The qualified call runs the base class's stop directly, without virtual
    // dispatch. It comes while the references and the recording link still exist.
    for (const COM_INSTANCE& held : m_held)
      if (WATCH_FX* watch = WATCH_FX::From(held)) watch->SCRIPT_FX_ABC::Stop();
    m_held.clear();
    ReleaseLiveSampleCharacter(m_figure);
    m_motion.reset();
    SINT::UninstallScriptEntityHooks();
    if (M3D::COLLISION_MANAGER::GetInstancePointer() != nullptr) M3D::COLLISION_MANAGER::DestroyInstance();
    KCORE::TIME::Release();
    // The running list is shared by the whole process, so an effect left in it would reach into
    // the next test. The count is taken after all the stops above.
    EXPECT_EQ(SINT::GetRunningScriptFxCount(), 0);
    DATABANK_TEST::TearDown();
  }

  // The new object is both kept in the held list and returned, so a caller may drop the result and
  // still use a pointer to the object.
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_held.push_back(reference);
    return reference;
  }
  // The returned reference is a temporary that ends with this statement; the entry in the held
  // list is what keeps the pointer usable.
  WATCH_FX* NewWatch() { return WATCH_FX::From(New(WATCH_FX::GetClassDescriptor())); }
  // A character of the sample figure, outside any world, its node active.
  COM_INSTANCE NewCharacter() {
    std::string why;
    // The figure is built into the fixture's member because the character is created from its
    // catalog; teardown releases it only after the character's reference is gone.
    EXPECT_TRUE(BuildLiveSampleCharacter(m_figure, 4, &why)) << why;
    const COM_INSTANCE character = CHARACTER::Create(m_figure.catalog);
    m_held.push_back(character);
    if (CHARACTER* object = CHARACTER::From(character)) object->ActivateNode();
    return character;
  }
  // One frame of 1/30 s, then the walk of the running effects.
  void Frame() {
    m_now += 1000.0f / 30.0f;
    // The clock moves before the effects are updated, so they see the new time: 1033.3 in the
    // first frame, 1066.7 in the second and 1100 in the third.
    m_time->UpdateAt(m_now);
    SINT::UpdateRunningScriptFx();
  }
  RECORDING_CHARACTER_MOTION_LINK& Link() { return m_motion->link; }
  // Counts lines, not occurrences, over everything logged so far in the test. A caller that wants
  // only new warnings has to take the count before and after.
  int32_t WarningsNaming(const std::string& text) const {
    int32_t n = 0;
    for (const std::string& line : m_failures.Texts())
      if (line.find(text) != std::string::npos) ++n;
    return n;
  }

  LIVE_SAMPLE_CHARACTER m_figure;
  std::unique_ptr<INSTALLED_CHARACTER_MOTION_LINK> m_motion;
  FAKE_TIME* m_time = nullptr;
  float m_now = 0.0f;
  std::vector<COM_INSTANCE> m_held;
};

TEST_F(WatchFxTest, AWatchAtAPointIsRenewedEachFrameUntilItsDurationAndSwitchedOffAtTheStop) {
  const COM_INSTANCE character = NewCharacter();
  WATCH_FX* watch = NewWatch();
  watch->SetWatcher(character);
  watch->SetPoint(VECTOR(1.0f, 2.0f, 3.0f));
  watch->SetSpeedFactor(0.5f);
  watch->SetDuration(90);
  // Drops whatever the preparation recorded, so the exact comparison below covers the start alone.
  // That comparison also fixes the order of the calls.
  Link().calls.clear();
  watch->Start();
  EXPECT_TRUE(watch->IsRunning());
  // The first request makes the watch (made, started, switched on and off),
  // then it is aimed, given its speed (0.5 x 90 degrees per second) and
  // switched on.
  EXPECT_EQ(Link().calls, (CALLS{"CreateWatch", "StartWatch", "SetWatchState 1 0", "SetWatchState 0 0",
                                 "SetWatchTargetPosition 1 2 3", "SetWatchAngles 0 45 45 45",
                                 "SetWatchAngles 1 45 45 45", "SetWatchAngles 2 45 45 45", "SetWatchState 1 1"}));
  // 90 ms: renewed at 33 and 67 ms, stopped at 100.
  Link().calls.clear();
  int32_t frames = 0;
  // The limit of 10 frames turns an effect that fails to stop into a wrong frame count instead of
  // an endless loop.
  while (watch->IsRunning() && frames < 10) {
    Frame();
    ++frames;
  }
  EXPECT_EQ(frames, 3);
  EXPECT_EQ(Link().calls, (CALLS{"SetWatchState 1 1", "SetWatchState 1 1", "SetWatchState 0 1"}));
  EXPECT_TRUE(watch->IsStopped());

  // Started again, the watch restarts its animation (a cleared target).
  Link().calls.clear();
  watch->Start();
  // Has to end the test on failure, since reading the front of an empty list is undefined.
  ASSERT_FALSE(Link().calls.empty());
  EXPECT_EQ(Link().calls.front(), "ClearWatchTarget");
  watch->Stop();
  EXPECT_EQ(Link().calls.back(), "SetWatchState 0 1");
}

TEST_F(WatchFxTest, AScriptObjectTargetMakesTheWatchModeMinusOneForGood) {
  const COM_INSTANCE character = NewCharacter();
  const COM_INSTANCE object = New(SINT::SCRIPT_OBJECT::GetClassDescriptor());
  // The node is needed later, when the target handed to the link is compared with the entity's
  // node handle; two null handles would prove nothing.
  if (SINT::SCRIPT_OBJECT::From(object)->GetNode() == nullptr) SINT::SCRIPT_OBJECT::From(object)->CreateNode();
  const COM_INSTANCE camera = New(SINT::SCRIPT_CAMERA::GetClassDescriptor());
  // The mode expected at the first start stands apart from the one the effect holds afterwards.
  // The targets are pointers to the references above, which outlive the table.
  struct CASE {
    const char* what;
    const COM_INSTANCE* target;
    int32_t sent;
    int32_t kept;
  };
  const CASE cases[] = {
      {"a character", &character, 5, 5},
      {"a camera", &camera, 5, 5},
      {"a script object", &object, -1, -1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // A new effect for each row, so the -1 left by a script object cannot carry over into another
    // row.
    WATCH_FX* watch = NewWatch();
    watch->SetWatcher(character);
    watch->SetTarget(*c.target);
    watch->SetWatchEntity(true);
    // Each row asks for 5, so the -1 expected for the script object can only come from the effect
    // replacing it.
    watch->SetWatchMode(5);
    watch->SetDuration(1000);
    Link().calls.clear();
    watch->Start();
    EXPECT_TRUE(watch->IsRunning());
    EXPECT_EQ(Link().Count("SetWatchTarget " + std::to_string(c.sent)), 1);
    EXPECT_EQ(Link().Count("SetWatchTargetPosition"), 0);
    const FAKE_CHARACTER_PART* part =
        FAKE_CHARACTER_PART::From(CHARACTER::From(character)->GetWatchAnimationHandle());
    ASSERT_NE(part, nullptr);
    // What reaches the watch animation is the node handle of the target entity, not the reference
    // given to the effect.
    EXPECT_TRUE(part->target == SINT::SCRIPT_ENTITY_ABC::From(*c.target)->GetNodeHandle());
    watch->Stop();
    EXPECT_EQ(watch->GetWatchMode(), c.kept);
    // A later start sends the kept mode.
    watch->SetTarget(character);
    Link().calls.clear();
    watch->Start();
    EXPECT_EQ(Link().Count("SetWatchTarget " + std::to_string(c.kept)), 1);
    watch->Stop();
  }
}

TEST_F(WatchFxTest, AWatchWithoutWatcherOrTargetIsWarnedAndDoesNotStart) {
  const COM_INSTANCE character = NewCharacter();
  const COM_INSTANCE object = New(SINT::SCRIPT_OBJECT::GetClassDescriptor());
  struct CASE {
    const char* what;
    const COM_INSTANCE* watcher;
    const COM_INSTANCE* target;
    bool watchEntity;
    const char* warning;
  };
  const COM_INSTANCE none;
  // Each row lacks one thing only. The second has the entity flag off, so its target cannot be the
  // ground for refusal, and the third has a valid watcher, so only the missing target is left.
  const CASE cases[] = {
      {"no watcher", &none, &object, true, "no watcher"},
      {"a watcher that is no character", &object, &object, false, "no watcher"},
      {"watching an entity without target", &character, &none, true, "no target"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    WATCH_FX* watch = NewWatch();
    watch->SetWatcher(*c.watcher);
    watch->SetTarget(*c.target);
    watch->SetWatchEntity(c.watchEntity);
    watch->SetDuration(1000);
    // The log is not emptied between rows, so the check needs the earlier count: exactly one more
    // line must name the effect after the start.
    const int32_t before = WarningsNaming("WATCH_FX");
    const int32_t failures = m_failures.Failures();
    Link().calls.clear();
    watch->Start();
    EXPECT_FALSE(watch->IsRunning());
    EXPECT_TRUE(watch->IsStopped());
    EXPECT_EQ(WarningsNaming("WATCH_FX"), before + 1);
    // Only a lower bound, because the first two rows expect the same text and the second finds the
    // first one's warning still in the log.
    EXPECT_GE(WarningsNaming(c.warning), 1);
    EXPECT_EQ(m_failures.Failures(), failures) << "a warning, not a failure report";
    EXPECT_EQ(Link().Count("SetWatchState"), 0);
    EXPECT_EQ(Link().Count("SetWatchTarget"), 0);
  }
}

TEST_F(WatchFxTest, TheChunkAndTheStoredImage) {
  const COM_INSTANCE character = NewCharacter();
  const COM_ID characterId = character.GetHandle()->GetComId();
  const COM_INSTANCE object = New(SINT::SCRIPT_OBJECT::GetClassDescriptor());
  const COM_ID objectId = object.GetHandle()->GetComId();
  struct CASE {
    const char* what;
    std::vector<uint8_t> data;
    bool watcher;
    bool target;
    float speed;
    int32_t mode;
  };
  // Lays out the fields in the order the reader takes them: the watcher's id pair, the target's id
  // pair, the point (4, 5, 6), the speed factor 1.5, the entity flag and the watch mode 3.
  const auto chunk = [](const COM_ID& watcher, const COM_ID& target, uint8_t watchEntity) {
    return BYTES()
        .Int(watcher.GetClassId())
        .Int(watcher.GetObjectId())
        .Int(target.GetClassId())
        .Int(target.GetObjectId())
        .Float(4.0f)
        .Float(5.0f)
        .Float(6.0f)
        .Float(1.5f)
        .Byte(watchEntity)
        .Int(3)
        .Get();
  };
  // The order of the rows matters, as all are read into one effect. The second expects no target
  // although the first set one, so a read must clear it. The last expects a watcher and no target
  // because the row before left them so; had its zero bytes been taken, speed and mode would be 0
  // instead of 1.5 and 3.
  const CASE cases[] = {
      {"watcher and target", chunk(characterId, objectId, 1), true, true, 1.5f, 3},
      {"the target only when watching an entity", chunk(characterId, objectId, 0), true, false, 1.5f, 3},
      {"ids of 0 name nothing", chunk(COM_ID(CHARACTER::CLASS_ID, 0), COM_ID(0, 7), 1), false, false, 1.5f, 3},
      {"a watcher that is no character", chunk(objectId, objectId, 1), false, true, 1.5f, 3},
      {"a target that is no script entity", chunk(characterId, COM_ID(WATCH_FX::CLASS_ID, 1), 1), true, false,
       1.5f, 3},
      {"cut short: nothing changes", std::vector<uint8_t>(WATCH_FX::CHUNK_BYTES - 1, 0), true, false, 1.5f, 3},
  };
  WATCH_FX* watch = NewWatch();
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy, because the rows are const and the stream is given a pointer to writable bytes.
    std::vector<uint8_t> data = c.data;
    KCORE::MEM_STREAM stream(data.data(), static_cast<int32_t>(data.size()));
    WATCH_FX::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(watch));
    EXPECT_EQ(watch->GetWatcher() == character, c.watcher);
    EXPECT_EQ(watch->GetTarget() == object, c.target);
    EXPECT_EQ(watch->GetWatchMode(), c.mode);
    EXPECT_EQ(watch->GetSpeedFactor(), c.speed);
    EXPECT_EQ(watch->GetPoint().z, 6.0f);
  }
  // Unknown ids, wrong classes and the short chunk must not count as failures.
  EXPECT_EQ(m_failures.Failures(), 0);

  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, WATCH_FX::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), WATCH_FX::IMAGE_SIZE);
  constexpr int32_t kWatchId = 73;
  std::vector<uint8_t> image;
  {
    DATABANK_WRITER imageWriter;
    // Lives only inside this block; the image is copied out, so the load below works from bytes
    // and not from this object.
    WATCH_FX stored(WATCH_FX::GetClassDescriptor(), nullptr);
    stored.SetDuration(700);
    stored.SetPoint(VECTOR(7.0f, 8.0f, 9.0f));
    stored.SetSpeedFactor(2.5f);
    stored.SetWatchEntity(true);
    stored.SetWatchMode(-1);
    const int32_t index = imageWriter.AddObject(WATCH_FX::CLASS_ID, kWatchId, &stored);
    ASSERT_GE(index, 0);
    image = imageWriter.Image(index);
    ASSERT_GE(image.size(), WATCH_FX::IMAGE_SIZE);
    float word = 0.0f;
    // The second float of the point lies 4 bytes in and must be the 8 of (7, 8, 9). Copying the
    // bytes avoids reading a float through a byte pointer.
    std::memcpy(&word, &image[WATCH_FX::POINT_OFFSET + 4], 4);
    EXPECT_EQ(word, 8.0f);
    EXPECT_EQ(image[WATCH_FX::WATCH_ENTITY_OFFSET], 1);
  }
  DATABANK_WRITER writer;
  ASSERT_GE(writer.AddImage(WATCH_FX::CLASS_ID, kWatchId, image), 0);
  // The database entry under the same id holds only zero bytes, so the 700, 2.5 and -1 expected
  // below have to come from the stored image.
  m_database->AddObject(WATCH_FX::CLASS_ID, kWatchId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kWatchId, WATCH_FX::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  // Gives null if the loaded instance is of another class, which the next check catches before any
  // field is read.
  auto* loaded = dynamic_cast<WATCH_FX*>(handle->GetInstance());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetDuration(), 700);
  EXPECT_EQ(loaded->GetPoint().x, 7.0f);
  EXPECT_EQ(loaded->GetPoint().z, 9.0f);
  EXPECT_EQ(loaded->GetSpeedFactor(), 2.5f);
  EXPECT_TRUE(loaded->GetWatchEntity());
  EXPECT_EQ(loaded->GetWatchMode(), -1);
  // No watcher was set before storing, so the loaded reference must be null, and loading alone
  // must not start the effect.
  EXPECT_TRUE(loaded->GetWatcher().IsNull());
  EXPECT_FALSE(loaded->IsRunning());
}

}  // namespace WATCH_FX_TESTS
}  // namespace VYN::TEST
