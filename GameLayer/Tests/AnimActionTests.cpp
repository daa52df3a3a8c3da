// The single anim action: no start without a track, validity with one
// track only, Stop releasing the entities, the prompt clock looping over
// the longest matching track, the dead-zone radius of data written at
// version 83 or less, "AAC_CHK" (version 1 refused whole, version 2 laying
// out the gesture), methods 45 to 49, and the stored images of the action
// and of its family's data classes through a databank.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "GameLayer/Sources/Address/Address.h"
#include "GameLayer/Tests/AnimActionTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace ANIM_ACTION_TESTS {

using namespace ANIM_ACTION_SUPPORT;
using SINT::ANIM_ACTION;
using SINT::ANIM_ACTION_ABC;
using SINT::ANIM_ACTION_INPUT_TRACK;

// Drives single animation actions through direct calls, numbered method calls, the chunk reader
// and a databank load, and checks the state left behind. The running tests start the action first,
// then feed it stick positions or prompt updates. The stored-image tests fill actions on the
// stack, let the databank writer take their images, patch single fields in those bytes, enter the
// same ids in the database, store the bank and look the loaded objects up by id and class. Several
// checks work by contrast: a result variable or field starts at a value that the code under test
// must change or must leave alone.
class AnimActionTest : public ANIM_ACTION_TEST {};

// The three actions differ in their track count: none, two and one. Start does nothing for the
// empty one and raises no error, while IsValid turns down both none and two.
TEST_F(AnimActionTest, StartNeedsATrackAndValidityExactlyOne) {
  ANIM_ACTION* empty = Action(COM_INSTANCE());
  EXPECT_EQ(empty->GetKind(), SINT::USER_ACTION_ABC::KIND_ANIM);
  empty->Start();
  EXPECT_EQ(empty->GetSequenceState(), SINT::SEQUENCE_IDLE);
  // The lookup gives -1 for an action that is not on the running list and an index from 0 up for
  // one that is.
  EXPECT_EQ(SINT::FindRunningUserAction(empty->GetHandle()), -1);
  VYN_STRING error;
  EXPECT_FALSE(empty->IsValid(error));
  ANIM_ACTION* two = Action(Track({{1, 50.0f}}));
  // AddTrack returns the new track's index, here 1 because Action already placed a track at 0. The
  // second track is taken although it makes the action invalid: the limit of one shows in IsValid,
  // not here.
  EXPECT_EQ(two->AddTrack(Track({{2, 50.0f}})), 1);
  EXPECT_FALSE(two->IsValid(error));
  ANIM_ACTION* one = Action(Track({{1, 50.0f}}));
  EXPECT_TRUE(one->IsValid(error));
  one->Start();
  EXPECT_EQ(one->GetSequenceState(), SINT::SEQUENCE_RUNNING);
  EXPECT_GE(SINT::FindRunningUserAction(one->GetHandle()), 0);
  // Starting the action starts the matching of its track too. No input has been fed yet, so the
  // track waits.
  EXPECT_EQ(ANIM_ACTION_INPUT_TRACK::From(one->GetTrackReference(0))->GetMatchState(), SINT::GESTURE_MATCH_WAITING);
}

// A plain joypad track is refused with -1. A gesture track whose keys add up to exactly 100 (60 +
// 40) is taken, so the bound itself is allowed.
TEST_F(AnimActionTest, OnlyGestureTracksWithinAHundredPercentAreTaken) {
  ANIM_ACTION* action = Action(COM_INSTANCE());
  const COM_INSTANCE plain = New(SINT::JOYPAD_TRACK::GetClassDescriptor());
  // The plain track gets a key so that its refusal cannot be put down to its being empty.
  SINT::JOYPAD_TRACK::From(plain)->AddKey(-2, 1, New(SINT::FADING_STICK_DISPLAY::GetClassDescriptor()));
  EXPECT_EQ(action->AddTrack(plain), -1);
  // Index 0 also shows that the refused track took up no slot.
  EXPECT_EQ(action->AddTrack(Track({{1, 60.0f}, {9, 40.0f}})), 0);
}

// The flag has to be seen set before Stop; otherwise finding it clear afterwards would prove
// nothing. That takes a started action, a pushed stick and one frame.
TEST_F(AnimActionTest, StopReleasesTheEntitiesFromTheirMotionRequest) {
  ANIM_ACTION* action = Action(Track({{1, 100.0f}}));
  const COM_INSTANCE pair = EntityAnim();
  ASSERT_EQ(action->AddEntityAnim(pair), 0);
  // Taken from the pair directly, so the same entity is inspected before and after Stop.
  SINT::SCRIPT_ENTITY_ABC* entity = SINT::ENTITY_ANIM::From(pair)->GetEntity();
  StartFrames(*action);
  Stick(0.0f, 70.0f);
  Frame(*action, 33.0f);
  // The animation request on the entity is checked once the input has started, so a gesture that
  // never began ends the test here and not at the flag.
  ASSERT_TRUE(action->IsInputStarted());
  EXPECT_NE(entity->GetFlags() & SINT::SEF_SCRIPT_TIMED_ANIM, 0u);
  action->Stop();
  EXPECT_EQ(entity->GetFlags() & SINT::SEF_SCRIPT_TIMED_ANIM, 0u);
  EXPECT_EQ(action->GetSequenceState(), SINT::SEQUENCE_IDLE);
}

// The clock adds each step and goes back to 0 when it passes the prompts' length; what is left
// over is dropped. Two keys at 300 give 600: 250, 500, then 600, which stays because it is not
// past the end, then 650, which becomes 0 and not 50, then 50 again.
TEST_F(AnimActionTest, ThePromptClockLoopsOverTheLongestMatchingTrack) {
  ANIM_ACTION* action = Action(Track({{1, 50.0f}, {9, 50.0f}}, 300.0f));
  StartFrames(*action);
  struct STEP {
    float dt;
    float clock;
  };
  // 600 ms of prompts: the clock wraps to 0 once it passes 600.
  for (const STEP& step : {STEP{250.0f, 250.0f}, STEP{250.0f, 500.0f}, STEP{100.0f, 600.0f}, STEP{50.0f, 0.0f},
                           STEP{50.0f, 50.0f}}) {
    action->UpdateDisplays(step.dt, Joypad(), Mouse(), nullptr);
    // The steps and sums are whole numbers that a float holds exactly, so comparing for equality
    // is sound.
    EXPECT_EQ(action->GetDisplayClock(), step.clock) << step.dt;
  }
  // A track that is not matching counts for nothing: the clock wraps at
  // once.
  ANIM_ACTION_INPUT_TRACK::From(action->GetTrackReference(0))->StopMatching();
  // The clock stands at 50. With no matching track the longest length is 0, so 60 is already past
  // it.
  action->UpdateDisplays(10.0f, Joypad(), Mouse(), nullptr);
  EXPECT_EQ(action->GetDisplayClock(), 0.0f);
  action->Reset();
  EXPECT_EQ(action->GetDisplayClock(), 0.0f);
}

TEST_F(AnimActionTest, TheActionChunkVersion1IsRefusedAndVersion2LaysOutTheGesture) {
  ANIM_ACTION* action = Action(Track({{1, 50.0f}, {9, 50.0f}}, 300.0f, true));
  const ANIM_ACTION_INPUT_TRACK* track = ANIM_ACTION_INPUT_TRACK::From(action->GetTrackReference(0));
  const SINT::FADING_STICK_DISPLAY* prompt = SINT::FADING_STICK_DISPLAY::From(track->GetKeyDisplay(0));
  ASSERT_NE(prompt, nullptr);
  // Remembered so that the refused version can be shown to leave the prompt where it was.
  const float left = prompt->GetArea().left;
  // Version 1: refused before anything, the bytes after it unread.
  std::vector<uint8_t> version1 = BYTES().Int(7).Int(8).Get();
  KCORE::MEM_STREAM stream1(version1.data(), static_cast<int32_t>(version1.size()));
  action->ReadActionChunk(stream1, 1);
  // A position of 0 means that the reader turned the version down before consuming any of the
  // eight bytes.
  EXPECT_EQ(stream1.GetPos(), 0);
  EXPECT_EQ(prompt->GetArea().left, left);
  EXPECT_EQ(m_failures.Failures(), 0);
  // Version 2: the track's prompts laid out on the stick's area.
  KCORE::MEM_STREAM stream2(nullptr, 0);
  // The stream is empty, so what the layout uses must come from the action and its track, not from
  // the chunk.
  action->ReadActionChunk(stream2, 2);
  EXPECT_EQ(prompt->GetArea().left, 50.0f);
  EXPECT_EQ(prompt->GetArea().top, 6.5f);
  // Through the class's reader, from an embedded object.
  const std::vector<uint8_t> data = EMBEDDED_DATA(ANIM_ACTION::CLASS_ID).Chunk("AAC_CHK", 1).Chunk("AAC_CHK", 2).Get();
  // A writable copy, because the stream is handed a mutable buffer and the built data is const.
  std::vector<uint8_t> bytes = data;
  KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  COM_INSTANCE read;
  // The read asks for the base class while the data names ANIM_ACTION. The refused version 1 chunk
  // comes first and must not make the whole read fail, nor keep the version 2 chunk after it from
  // being reached.
  EXPECT_TRUE(read.ReadEmbedded(stream, SINT::USER_ACTION_ABC::CLASS_ID));
  m_held.push_back(read);
  EXPECT_NE(ANIM_ACTION::From(read), nullptr);
}

// Calls the methods by number with raw argument blocks, so the order and width of the fields in
// each block are part of what is tested. The steps build on one another: the address calls need
// the pair added by the first loop.
TEST_F(AnimActionTest, MethodsAddAnimationsSetLimitsAndAddressesAndStop) {
  ANIM_ACTION* action = Action(Track({{1, 100.0f}}));
  COM_INSTANCE self(action->GetHandle());
  const COM_INSTANCE object = New(SINT::SCRIPT_OBJECT::GetClassDescriptor());
  const COM_INSTANCE clip = New(M3D::ANIM_PC::GetClassDescriptor());
  const COM_INSTANCE notClip = New(SINT::SCRIPT_OBJECT::GetClassDescriptor());
  // Two 32-bit handle words at bytes 0 and 4, then the two flags as single bytes at 8 and 9.
  struct ADD_BLOCK {
    uint32_t entity;
    uint32_t animation;
    uint8_t a, b;
  };
  // The blocks hold references as 32-bit words, so a handle is packed through P32 before it goes
  // in.
  auto word = [](const COM_INSTANCE& reference) { return P32<COM_HANDLE>(reference.GetHandle()).Raw(); };
  struct CASE {
    const char* what;
    COM_INSTANCE animation;
    int32_t index;
  };
  // The good clip comes first; the two refused cases must then leave the count at 1.
  for (const CASE& c : {CASE{"an engine clip", clip, 0}, CASE{"no clip", notClip, -1}, CASE{"nothing", COM_INSTANCE(), -1}}) {
    // The flags differ, 1 and 0, so that swapping them on the way to the pair would show.
    ADD_BLOCK block{word(object), c.animation.IsNull() ? 0u : word(c.animation), 1, 0};
    // Neither expected result is -2, so a call that leaves the result unwritten is caught.
    int32_t index = -2;
    self.CallMethod(ANIM_ACTION::METHOD_ADD_ENGINE_ANIMATION, &block, &index);
    EXPECT_EQ(index, c.index) << c.what;
  }
  ASSERT_EQ(action->GetEntityAnimCount(), 1);
  // The pair does not hold the engine clip directly: the method wraps it in a SINT::ANIM, whose
  // animation reference must lead back to the same handle.
  const SINT::ANIM* anim = action->GetUnroller()->GetEntityAnimAnimation(0);
  ASSERT_NE(anim, nullptr);
  EXPECT_EQ(anim->GetAnimation().GetHandle(), clip.GetHandle());
  EXPECT_TRUE(action->GetUnroller()->GetEntityAnimFlagA(0));
  EXPECT_FALSE(action->GetUnroller()->GetEntityAnimFlagB(0));
  EXPECT_EQ(action->GetUnroller()->GetEntityAnimEntity(0), SINT::SCRIPT_ENTITY_ABC::From(object));

  // The block is the limit followed by the tolerance. The const_cast is there because CallMethod
  // takes a mutable block.
  const float limits[2] = {350.0f, 12.0f};
  self.CallMethod(ANIM_ACTION::METHOD_SET_NO_MOVEMENT_LIMIT, const_cast<float*>(limits), nullptr);
  EXPECT_EQ(action->GetNoMovementLimit(), 350.0f);
  EXPECT_EQ(action->GetNoMovementTolerance(), 12.0f);

  const COM_INSTANCE address = New(SINT::ADDRESS::GetClassDescriptor());
  // An address handle, then the index of the pair it is meant for.
  uint32_t addressBlock[2] = {word(address), 0};
  self.CallMethod(ANIM_ACTION::METHOD_SET_ENTITY_ANIM_ADDRESS, addressBlock, nullptr);
  EXPECT_EQ(action->GetUnroller()->GetEntityAnim(0)->GetAddress().GetHandle(), address.GetHandle());
  // Out of range: warned, nothing changes.
  addressBlock[0] = 0;
  // One pair exists, so index 3 is out of range. The handle word is null as well: had the call
  // fallen back to pair 0, its address would have been cleared.
  addressBlock[1] = 3;
  self.CallMethod(ANIM_ACTION::METHOD_SET_ENTITY_ANIM_ADDRESS, addressBlock, nullptr);
  EXPECT_EQ(action->GetUnroller()->GetEntityAnim(0)->GetAddress().GetHandle(), address.GetHandle());
  // This method takes a handle word and no index. A null one clears the address of the pair.
  uint32_t none = 0;
  self.CallMethod(ANIM_ACTION::METHOD_SET_ALL_ENTITY_ANIM_ADDRESSES, &none, nullptr);
  EXPECT_TRUE(action->GetUnroller()->GetEntityAnim(0)->GetAddress().IsNull());

  action->Start();
  ASSERT_EQ(action->GetSequenceState(), SINT::SEQUENCE_RUNNING);
  // Stop needs neither an argument block nor a result.
  self.CallMethod(ANIM_ACTION::METHOD_STOP, nullptr, nullptr);
  EXPECT_EQ(action->GetSequenceState(), SINT::SEQUENCE_IDLE);
  EXPECT_EQ(m_failures.Failures(), 0);
}

// ---------------------------------------------------------------- stored images

TEST_F(AnimActionTest, AnActionFromADatabankOfVersion83OrLessGetsTheFixedDeadZone) {
  // One version on either side of the boundary. Both images store 30: version 83 must load as 45,
  // version 84 must keep 30. Ids and banks differ so that the second round cannot find the first
  // round's object.
  struct CASE {
    int32_t version;
    int32_t id;
    int32_t bank;
    float radius;
  };
  for (const CASE& c : {CASE{83, 95, 1, 45.0f}, CASE{84, 96, 2, 30.0f}}) {
    SCOPED_TRACE(c.version);
    DATABANK_WRITER writer;
    writer.SetMode(c.version);
    {
      ANIM_ACTION action(ANIM_ACTION::GetClassDescriptor(), nullptr);
      // Differs from 45, so a loaded 45 can only have been set during loading.
      action.SetDeadZoneRadius(30.0f);
      const int32_t object = writer.AddObject(ANIM_ACTION::CLASS_ID, c.id, &action);
      ASSERT_GE(object, 0);
      // The unroller is not added to the bank, so its four-byte slot is cleared and the action
      // loads without one.
      std::memset(&writer.Image(object)[ANIM_ACTION_ABC::UNROLLER_OFFSET], 0, 4);
    }
    // An entry under the class and id used for the image. The 16 zero bytes are filler; the radius
    // checked below does not come from them.
    m_database->AddObject(ANIM_ACTION::CLASS_ID, c.id, std::vector<uint8_t>(16, 0));
    COM_INSTANCE bank = Store(writer, c.bank);
    ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
    COM_HANDLE* handle = FindHandle(c.id, ANIM_ACTION::CLASS_ID);
    ASSERT_NE(handle, nullptr);
    auto* action = dynamic_cast<ANIM_ACTION*>(handle->GetInstance());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetDeadZoneRadius(), c.radius);
  }
}

TEST_F(AnimActionTest, TheStoredImagesRoundTripThroughADatabank) {
  constexpr int32_t kActionId = 91;
  constexpr int32_t kMultiId = 92;
  constexpr int32_t kDataId = 93;
  constexpr int32_t kMovementId = 94;
  // The layout registered for a class must cover exactly the size the class declares.
  for (const auto& [classId, size] :
       {std::pair{ANIM_ACTION::CLASS_ID, ANIM_ACTION::IMAGE_SIZE},
        std::pair{SINT::MULTI_ANIM_ACTION::CLASS_ID, SINT::MULTI_ANIM_ACTION::IMAGE_SIZE},
        std::pair{SINT::MULTI_ANIM_ACTION_TRACK_DATA::CLASS_ID, SINT::MULTI_ANIM_ACTION_TRACK_DATA::IMAGE_SIZE},
        std::pair{SINT::MOVEMENT_DATA::CLASS_ID, SINT::MOVEMENT_DATA::IMAGE_SIZE}}) {
    const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, classId);
    ASSERT_NE(layout, nullptr) << classId;
    EXPECT_EQ(layout->GetImageSize(), size) << classId;
  }
  GUID guid;
  guid.Set(5u, 6u, 7u, 8u);
  DATABANK_WRITER writer;
  // Above 83, so the dead-zone radius of 30 stored below is kept and not replaced by the fixed
  // one.
  writer.SetMode(84);
  {
    ANIM_ACTION action(ANIM_ACTION::GetClassDescriptor(), nullptr);
    action.SetDeadZoneRadius(30.0f);
    action.SetNoMovementLimit(300.0f, 25.0f);
    action.SetTotalTimeLimit(2000.0f);
    action.SetScriptGuid(guid);
    const int32_t object = writer.AddObject(ANIM_ACTION::CLASS_ID, kActionId, &action);
    ASSERT_GE(object, 0);
    std::vector<uint8_t>& image = writer.Image(object);
    ASSERT_GE(image.size(), ANIM_ACTION::IMAGE_SIZE);
    // Written straight into the image, so the check after loading covers the field's offset too.
    const float clock = 125.0f;
    std::memcpy(&image[ANIM_ACTION::DISPLAY_CLOCK_OFFSET], &clock, 4);
    // The unroller's slot names no stored object: it loads without one.
    std::memset(&image[ANIM_ACTION_ABC::UNROLLER_OFFSET], 0, 4);
    SINT::MULTI_ANIM_ACTION multi(SINT::MULTI_ANIM_ACTION::GetClassDescriptor(), nullptr);
    const int32_t multiObject = writer.AddObject(SINT::MULTI_ANIM_ACTION::CLASS_ID, kMultiId, &multi);
    ASSERT_GE(multiObject, 0);
    std::vector<uint8_t>& multiImage = writer.Image(multiObject);
    std::memset(&multiImage[ANIM_ACTION_ABC::UNROLLER_OFFSET], 0, 4);
    // Starts at 0 so that the -1 must have come from the image. It is copied out with memcpy
    // because the image is a plain byte array.
    int32_t selected = 0;
    std::memcpy(&selected, &multiImage[SINT::MULTI_ANIM_ACTION::SELECTED_INDEX_OFFSET], 4);
    EXPECT_EQ(selected, -1);
    SINT::MULTI_ANIM_ACTION_TRACK_DATA data(SINT::MULTI_ANIM_ACTION_TRACK_DATA::GetClassDescriptor(), nullptr);
    ASSERT_GE(writer.AddObject(SINT::MULTI_ANIM_ACTION_TRACK_DATA::CLASS_ID, kDataId, &data), 0);
    SINT::MOVEMENT_DATA movement(SINT::MOVEMENT_DATA::GetClassDescriptor(), nullptr);
    movement.SetWeight(35.0f);
    ASSERT_GE(writer.AddObject(SINT::MOVEMENT_DATA::CLASS_ID, kMovementId, &movement), 0);
  }
  // All four ids get their database entries before the bank is stored.
  for (const auto& [classId, id] : {std::pair{ANIM_ACTION::CLASS_ID, kActionId},
                                    std::pair{SINT::MULTI_ANIM_ACTION::CLASS_ID, kMultiId},
                                    std::pair{SINT::MULTI_ANIM_ACTION_TRACK_DATA::CLASS_ID, kDataId},
                                    std::pair{SINT::MOVEMENT_DATA::CLASS_ID, kMovementId}})
    m_database->AddObject(classId, id, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kActionId, ANIM_ACTION::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* action = dynamic_cast<ANIM_ACTION*>(handle->GetInstance());
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->GetDisplayClock(), 125.0f);
  EXPECT_EQ(action->GetDeadZoneRadius(), 30.0f);
  EXPECT_EQ(action->GetNoMovementLimit(), 300.0f);
  EXPECT_EQ(action->GetNoMovementTolerance(), 25.0f);
  EXPECT_EQ(action->GetTotalTimeLimit(), 2000.0f);
  EXPECT_TRUE(action->GetScriptGuid() == guid);
  // Nothing above sets a thread, yet the loaded action must hold -1 and not 0.
  EXPECT_EQ(action->GetScriptThread(), -1);
  COM_HANDLE* multiHandle = FindHandle(kMultiId, SINT::MULTI_ANIM_ACTION::CLASS_ID);
  ASSERT_NE(multiHandle, nullptr);
  auto* multi = dynamic_cast<SINT::MULTI_ANIM_ACTION*>(multiHandle->GetInstance());
  ASSERT_NE(multi, nullptr);
  EXPECT_EQ(multi->GetSelectedIndex(), -1);
  // No track was fading when the image was taken, and the loaded action must start out that way.
  EXPECT_EQ(multi->GetFadingTrackCount(), 0);
  COM_HANDLE* dataHandle = FindHandle(kDataId, SINT::MULTI_ANIM_ACTION_TRACK_DATA::CLASS_ID);
  ASSERT_NE(dataHandle, nullptr);
  auto* data = dynamic_cast<SINT::MULTI_ANIM_ACTION_TRACK_DATA*>(dataHandle->GetInstance());
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->GetAction().IsNull());
  COM_HANDLE* movementHandle = FindHandle(kMovementId, SINT::MOVEMENT_DATA::CLASS_ID);
  ASSERT_NE(movementHandle, nullptr);
  auto* movement = dynamic_cast<SINT::MOVEMENT_DATA*>(movementHandle->GetInstance());
  ASSERT_NE(movement, nullptr);
  EXPECT_EQ(movement->GetWeight(), 35.0f);
}

}  // namespace ANIM_ACTION_TESTS
}  // namespace VYN::TEST
