// The stored images of the movie's records (events, effect tracks, tops)
// inside an owner's image, written and read back through a databank: the
// record sizes and offsets, references that become live when the owner is
// instantiated, the top's name, and a run-time top target turned into the
// local dynamic id.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "GameLayer/Sources/Motion/MotionBlendImage.h"
#include "GameLayer/Sources/Movie/MovieEvent.h"
#include "GameLayer/Sources/Movie/MovieFx.h"
#include "GameLayer/Sources/Movie/MovieTop.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/DatabankHooks.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/MovieActionFakes.h"

namespace VYN::TEST {
namespace {

using SINT::MOVIE_EVENT;
using SINT::MOVIE_FX;
using SINT::MOVIE_TOP;

// An owner of records as a movie holds them: vectors of owned records.
class MOVIE_RECORD_OWNER : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 7034;
  // The three vectors follow one another with 12 bytes each: 20, 32 and 44, ending at the image
  // size of 56. Moving one means moving those after it and the size as well.
  static constexpr uint32_t EVENTS_OFFSET = 20;
  static constexpr uint32_t EFFECTS_OFFSET = 32;
  static constexpr uint32_t TOPS_OFFSET = 44;
  static constexpr uint32_t IMAGE_SIZE = 56;

  // The handle may be null: the round-trip test builds such an owner on the stack only to have it
  // written.
  MOVIE_RECORD_OWNER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}

  // The records are plain objects that only their owner knows, so it has to pass the call on to
  // them. A vector left out here would keep its references as they were read, and the handle
  // checks after loading would fail. The base class goes first.
  void InstanciateReferences(int32_t value) override {
    COMMUNICATOR::InstanciateReferences(value);
    for (auto& event : events) event->InstanciateReferences();
    for (auto& effect : effects) effect->InstanciateReferences();
    for (auto& top : tops) top->InstanciateReferences();
  }

  std::vector<std::unique_ptr<MOVIE_EVENT>> events;
  std::vector<std::unique_ptr<MOVIE_FX>> effects;
  std::vector<std::unique_ptr<MOVIE_TOP>> tops;

  // Each vector field pairs a member of the owner with the layout of its record type, so the
  // records are written and read by their own layouts and the owner gives only the place. Nothing
  // is declared between the table word at 0 and the first vector at 20.
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
    layout.AddField(KCORE::IMAGE_FIELDS<MOVIE_RECORD_OWNER>::VTable(0));
    layout.AddField(SINT::OwnedRecordsField<MOVIE_RECORD_OWNER, MOVIE_EVENT, &MOVIE_RECORD_OWNER::events,
                                            &MOVIE_EVENT::ImageLayout>(EVENTS_OFFSET));
    layout.AddField(SINT::OwnedRecordsField<MOVIE_RECORD_OWNER, MOVIE_FX, &MOVIE_RECORD_OWNER::effects,
                                            &MOVIE_FX::ImageLayout>(EFFECTS_OFFSET));
    layout.AddField(SINT::OwnedRecordsField<MOVIE_RECORD_OWNER, MOVIE_TOP, &MOVIE_RECORD_OWNER::tops,
                                            &MOVIE_TOP::ImageLayout>(TOPS_OFFSET));
  }
};

// Declared ahead because the descriptor below takes the function's address while the function's
// body names the descriptor.
void InitRecordOwnerClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// The size given here is that of the object in memory, which is independent of the 56 bytes of its
// image.
KCOM::COMMUNICATOR_DESCRIPTOR s_recordOwnerDescriptor(VYN_STRING("MOVIE_RECORD_OWNER"), MOVIE_RECORD_OWNER::CLASS_ID,
                                                      nullptr, static_cast<int32_t>(sizeof(MOVIE_RECORD_OWNER)),
                                                      &InitRecordOwnerClass, VYN_STRING(""));

void InitRecordOwnerClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<MOVIE_RECORD_OWNER, &s_recordOwnerDescriptor>(descriptor);
}

class MovieEventImageTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // The static initialiser runs once per process, at the first test. The descriptors outlive the
    // single tests, so later ones skip this block, whereas the layout and the hooks below are
    // handled anew each time.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      RECORDING_MOVIE_ACTION::GetClassDescriptor();
      RECORDING_MOVIE_FX::GetClassDescriptor();
      s_recordOwnerDescriptor.Init();
      return true;
    }();
    (void)ready;
    // The hooks are saved before any test can replace them; both the round-trip test and TearDown
    // go back to this copy.
    m_hooks = GetDatabankHooks();
    MOVIE_RECORD_OWNER::BuildImageLayout(m_layout);
    // The registry gets the address of a member of this fixture. The layout therefore has to be
    // unregistered before the fixture is destroyed, which TearDown does.
    KCORE::IMAGE_LAYOUT::Register(&m_layout, KCORE::IMAGE_FAMILY_CLASS);
  }
  void TearDown() override {
    // The hooks are restored here as well, because a failed ASSERT leaves the round-trip test
    // before its own restoring call.
    SetDatabankHooks(m_hooks);
    // The references are released before the unloading, so the fixture itself no longer holds on
    // to the objects.
    m_held.clear();
    UnloadEverything();
    DropClassHandles(&s_recordOwnerDescriptor);
    KCORE::IMAGE_LAYOUT::Unregister(&m_layout);
    DATABANK_TEST::TearDown();
  }

  // A handle of a stored object of the class (nothing loaded).
  COM_INSTANCE Stored(int32_t classId, int32_t objectId, KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    // The handle is kept in m_held for the whole test, since the round trip compares the loaded
    // references with these very handles.
    COM_INSTANCE reference(m_database->CreateObjectHandle(classId, objectId, VYN_STRING(""), descriptor));
    m_held.push_back(reference);
    return reference;
  }

  KCORE::IMAGE_LAYOUT m_layout{MOVIE_RECORD_OWNER::CLASS_ID, MOVIE_RECORD_OWNER::IMAGE_SIZE, "MOVIE_RECORD_OWNER"};
  std::vector<COM_INSTANCE> m_held;
  DATABANK_HOOKS m_hooks;
};

TEST_F(MovieEventImageTest, TheRecordLayoutsHaveTheirSizes) {
  // The 16 bytes take two references, the start and the started flag. An effect track has one
  // reference less and comes to 12.
  EXPECT_EQ(MOVIE_EVENT::ImageLayout().GetImageSize(), 16u);
  EXPECT_EQ(MOVIE_FX::ImageLayout().GetImageSize(), 12u);
  EXPECT_EQ(MOVIE_TOP::ImageLayout().GetImageSize(), 28u);
}

TEST_F(MovieEventImageTest, RecordsRoundTripThroughADatabank) {
  constexpr int32_t kOwnerId = 81;
  const COM_INSTANCE entity =
      Stored(SINT::SCRIPT_OBJECT::CLASS_ID, 82, SINT::SCRIPT_OBJECT::GetClassDescriptor());
  const COM_INSTANCE action =
      Stored(RECORDING_MOVIE_ACTION::CLASS_ID, 83, RECORDING_MOVIE_ACTION::GetClassDescriptor());
  const COM_INSTANCE effect = Stored(RECORDING_MOVIE_FX::CLASS_ID, 84, RECORDING_MOVIE_FX::GetClassDescriptor());
  DATABANK_WRITER writer;
  {
    // The owner exists only until the writer has taken its image, so the one examined later is a
    // different object built from the databank.
    MOVIE_RECORD_OWNER owner(&s_recordOwnerDescriptor, nullptr);
    owner.events.push_back(std::make_unique<MOVIE_EVENT>(entity, action, 1500.0f));
    // An event without an entity is valid, and its null reference must still be null after
    // loading. It shares its action with the first event, so one object is referred to twice in
    // the image.
    owner.events.push_back(std::make_unique<MOVIE_EVENT>(COM_INSTANCE(), action, 2500.0f));
    // Only the second event is marked as started, and below only the second top as fired, so each
    // flag is read back in both states.
    owner.events[1]->SetStarted(true);
    owner.effects.push_back(std::make_unique<MOVIE_FX>(effect, 750.0f));
    owner.tops.push_back(std::make_unique<MOVIE_TOP>(VYN_STRING("door"), 125.0f, COM_ID(4031, kOwnerId)));
    // The negative object id marks a run-time target, which the hook below shifts on reading: -3 -
    // 1000 = -1003. The empty name covers a string without characters.
    owner.tops.push_back(std::make_unique<MOVIE_TOP>(VYN_STRING(""), 9000.0f, COM_ID(4031, -3)));
    owner.tops[1]->SetFired(true);
    const int32_t object = writer.AddObject(MOVIE_RECORD_OWNER::CLASS_ID, kOwnerId, &owner);
    ASSERT_GE(object, 0);
    EXPECT_GE(writer.Image(object).size(), MOVIE_RECORD_OWNER::IMAGE_SIZE);
  }
  m_database->AddObject(MOVIE_RECORD_OWNER::CLASS_ID, kOwnerId, std::vector<uint8_t>(16, 0));
  // Dynamic ids of this databank lie 1000 below the global ones.
  DATABANK_HOOKS hooks = m_hooks;
  // The hook changes the id in place and returns true to say that it did; the class id is ignored.
  hooks.toLocalDynamicId = [](int32_t, int32_t& objectId) {
    objectId -= 1000;
    return true;
  };
  // The hook has to be in place before the databank is stored and opened, because the target is
  // translated while the image is read.
  SetDatabankHooks(hooks);
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  SetDatabankHooks(m_hooks);

  COM_HANDLE* handle = FindHandle(kOwnerId, MOVIE_RECORD_OWNER::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* owner = dynamic_cast<MOVIE_RECORD_OWNER*>(handle->GetInstance());
  ASSERT_NE(owner, nullptr);
  ASSERT_EQ(owner->events.size(), 2u);
  // Comparing handles and not just ids shows that the stored reference led back to the existing
  // handle instead of a second one for the same object.
  EXPECT_EQ(owner->events[0]->GetEntity().GetHandle(), entity.GetHandle());
  EXPECT_EQ(owner->events[0]->GetAction().GetHandle(), action.GetHandle());
  EXPECT_EQ(owner->events[0]->GetStart(), 1500.0f);
  EXPECT_FALSE(owner->events[0]->IsStarted());
  EXPECT_TRUE(owner->events[1]->GetEntity().IsNull());
  EXPECT_EQ(owner->events[1]->GetAction().GetHandle(), action.GetHandle());
  EXPECT_EQ(owner->events[1]->GetStart(), 2500.0f);
  EXPECT_TRUE(owner->events[1]->IsStarted());
  ASSERT_EQ(owner->effects.size(), 1u);
  EXPECT_EQ(owner->effects[0]->GetEffect().GetHandle(), effect.GetHandle());
  EXPECT_EQ(owner->effects[0]->GetStart(), 750.0f);
  EXPECT_FALSE(owner->effects[0]->IsStarted());
  ASSERT_EQ(owner->tops.size(), 2u);
  EXPECT_STREQ(owner->tops[0]->GetName().GetBuffer(), "door");
  EXPECT_EQ(owner->tops[0]->GetTime(), 125.0f);
  EXPECT_FALSE(owner->tops[0]->IsFired());
  // The positive id 81 is kept. Passed through the hook it would have become 81 - 1000 = -919, so
  // this check shows that only the run-time target is translated.
  EXPECT_EQ(owner->tops[0]->GetTarget(), COM_ID(4031, kOwnerId));
  EXPECT_STREQ(owner->tops[1]->GetName().GetBuffer(), "");
  EXPECT_EQ(owner->tops[1]->GetTime(), 9000.0f);
  EXPECT_TRUE(owner->tops[1]->IsFired());
  // A run-time target id is made local to the databank being read.
  EXPECT_EQ(owner->tops[1]->GetTarget(), COM_ID(4031, -1003));
}

// The image bytes of one record of each kind, at the offsets the owners'
// images rely on.
TEST_F(MovieEventImageTest, RecordImagesPutTheFieldsAtTheirOffsets) {
  const COM_INSTANCE action =
      Stored(RECORDING_MOVIE_ACTION::CLASS_ID, 91, RECORDING_MOVIE_ACTION::GetClassDescriptor());
  MOVIE_EVENT event(COM_INSTANCE(), action, 2.5f);
  event.SetStarted(true);
  // The 0xEE filling makes untouched bytes visible: the null entity must have been written as 0,
  // since a skipped field would still read as 0xEEEEEEEE.
  std::vector<uint8_t> image(MOVIE_EVENT::IMAGE_SIZE, 0xEE);
  ASSERT_TRUE(MOVIE_EVENT::ImageLayout().Encode(&event, image.data(), static_cast<uint32_t>(image.size()), nullptr));
  uint32_t word = 0;
  std::memcpy(&word, &image[MOVIE_EVENT::ENTITY_OFFSET], 4);
  EXPECT_EQ(word, 0u);
  std::memcpy(&word, &image[MOVIE_EVENT::ACTION_OFFSET], 4);
  // The word for a live reference has no fixed value a test could name, so only its difference
  // from the null word is checked.
  EXPECT_NE(word, 0u);
  float value = 0.0f;
  std::memcpy(&value, &image[MOVIE_EVENT::START_OFFSET], 4);
  EXPECT_EQ(value, 2.5f);
  EXPECT_EQ(image[MOVIE_EVENT::STARTED_OFFSET], 1);

  // This record is never started, so its flag byte must have been overwritten with 0; the event
  // above covers the value 1.
  MOVIE_FX track(COM_INSTANCE(), 7.0f);
  std::vector<uint8_t> fxImage(MOVIE_FX::IMAGE_SIZE, 0xEE);
  ASSERT_TRUE(MOVIE_FX::ImageLayout().Encode(&track, fxImage.data(), static_cast<uint32_t>(fxImage.size()), nullptr));
  std::memcpy(&value, &fxImage[MOVIE_FX::START_OFFSET], 4);
  EXPECT_EQ(value, 7.0f);
  EXPECT_EQ(fxImage[MOVIE_FX::STARTED_OFFSET], 0);

  MOVIE_TOP top(VYN_STRING("x"), 3.0f, COM_ID(4031, 12));
  std::vector<uint8_t> topImage(MOVIE_TOP::IMAGE_SIZE, 0xEE);
  ASSERT_TRUE(
      MOVIE_TOP::ImageLayout().Encode(&top, topImage.data(), static_cast<uint32_t>(topImage.size()), nullptr));
  std::memcpy(&value, &topImage[MOVIE_TOP::TIME_OFFSET], 4);
  EXPECT_EQ(value, 3.0f);
  // The target takes two words, the class id first and the object id after it. Swapped halves
  // would read as 12 and 4031.
  int32_t ids[2] = {0, 0};
  std::memcpy(ids, &topImage[MOVIE_TOP::TARGET_OFFSET], 8);
  EXPECT_EQ(ids[0], 4031);
  EXPECT_EQ(ids[1], 12);
}

}  // namespace
}  // namespace VYN::TEST
