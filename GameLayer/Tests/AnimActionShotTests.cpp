// Anim action shots: the setters' checks, the "AAC_SHOT" chunk with the
// adjustment of its shot for anim actions (every speed point 0.1, 1000 ms),
// a chunk without a shot, stored values that the setters refuse, cut and
// foreign chunks, and the stored image through a databank.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "GameLayer/Sources/AnimAction/AnimActionShot.h"
#include "GameLayer/Tests/ShotSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace {

using SINT::ANIM_ACTION_SHOT;
using SINT::SHOT;

// Exercises an anim action's shot entry along its three ways in: the setters, a chunk read from a
// stream, and an image stored in a databank. Each test makes an entry, feeds it by one of these
// ways and reads the result back through the getters. The setters refuse bad values, while the
// chunk reader takes them as stored, so the tests hold the two apart. Refusals are counted as
// warnings on the shared failure recorder, and its failure count must stay at zero throughout.
class AnimActionShotTest : public SHOT_TEST {
 protected:
  // The fixture's list keeps a reference to the new object, so the bare pointer returned here
  // outlives the local reference.
  ANIM_ACTION_SHOT* NewEntry() {
    COM_INSTANCE entry = ANIM_ACTION_SHOT::Create();
    EXPECT_FALSE(entry.IsNull());
    m_objects.push_back(entry);
    return ANIM_ACTION_SHOT::From(entry);
  }
  // The stream wants writable memory, hence the copy of the const input. An empty vector becomes a
  // null buffer of size 0, which is how the "nothing" case reaches the reader.
  static void Read(ANIM_ACTION_SHOT& entry, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes = data;
    KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
    entry.ReadChunk(stream, 1);
  }
  // A "SHOT_CHK" version 9 body: one key, three speed points, a duration of
  // 1234 ms.
  static std::vector<uint8_t> ShotChunk() {
    BYTES c;
    c.Int(1);
    c.Float(1).Float(2).Float(3).Float(1).Float(0).Float(0).Float(0).Float(1.0f).Float(2).Float(3000);
    c.Float(0).Float(0).Float(0).Float(0);
    // Three pairs of position and speed: (0, 0.2), (0.5, 0.3), (1, 0.7). No speed is 0.1, so the
    // loading test can tell adjusted speeds from stored ones.
    c.Int(3).Float(0).Float(0.2f).Float(0.5f).Float(0.3f).Float(1).Float(0.7f);
    c.Float(1234.0f).Byte(0).Byte(0).Byte(0);
    for (int i = 0; i < 6; ++i) c.Float(1.0f);
    c.Byte(1);
    return c.Get();
  }
};

TEST_F(AnimActionShotTest, TheSettersCheckTheirValues) {
  ANIM_ACTION_SHOT* entry = NewEntry();
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->GetLength(), -1.0f);
  EXPECT_EQ(entry->GetForwardRate(), 1.0f);
  EXPECT_EQ(entry->GetBackwardRate(), 0.4f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Rates of 0 or less (or no number) are ignored silently.
  const int32_t warnings = m_failures.Warnings();
  // NaN belongs here because every ordered comparison with it is false: a check written as "rate
  // <= 0" would let it through.
  for (float rate : {0.0f, -1.0f, nan}) {
    entry->SetForwardRate(rate);
    entry->SetBackwardRate(rate);
  }
  EXPECT_EQ(entry->GetForwardRate(), 1.0f);
  EXPECT_EQ(entry->GetBackwardRate(), 0.4f);
  EXPECT_EQ(m_failures.Warnings(), warnings);
  entry->SetForwardRate(2.5f);
  entry->SetBackwardRate(0.25f);
  EXPECT_EQ(entry->GetForwardRate(), 2.5f);
  EXPECT_EQ(entry->GetBackwardRate(), 0.25f);
  // Lengths of 0 or less are refused with a report.
  for (float length : {0.0f, -3.0f, nan, std::numeric_limits<float>::infinity()}) {
    // Counted afresh for each length, so every refused value has to raise a report of its own.
    const int32_t before = m_failures.Warnings();
    EXPECT_FALSE(entry->SetLength(length)) << length;
    EXPECT_GT(m_failures.Warnings(), before) << length;
  }
  EXPECT_EQ(entry->GetLength(), -1.0f);
  EXPECT_TRUE(entry->SetLength(30.0f));
  EXPECT_EQ(entry->GetLength(), 30.0f);
  // Only a shot is taken.
  COM_INSTANCE camera;
  NewCamera(&camera);
  // An empty reference and an object of another class are both refused, and the entry still holds
  // no shot afterwards.
  for (const COM_INSTANCE& wrong : {COM_INSTANCE(), camera}) {
    const int32_t before = m_failures.Warnings();
    EXPECT_FALSE(entry->SetShot(wrong));
    EXPECT_GT(m_failures.Warnings(), before);
  }
  EXPECT_TRUE(entry->GetShotReference().IsNull());
  COM_INSTANCE shot;
  NewShot(&shot);
  EXPECT_TRUE(entry->SetShot(shot));
  EXPECT_EQ(entry->GetShot(), SHOT::From(shot));
  entry->ReleaseReferences();
  EXPECT_TRUE(entry->GetShotReference().IsNull());
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(AnimActionShotTest, ALoadedShotMovesAtTheAnimActionSpeedOverOneSecond) {
  ANIM_ACTION_SHOT* entry = NewEntry();
  // The chunk holds the embedded shot first, then length, forward rate and backward rate.
  Read(*entry, BYTES()
                   .Raw(EMBEDDED_DATA(SHOT::CLASS_ID).Chunk("SHOT_CHK", 9, ShotChunk()).Get())
                   .Float(40.0f)
                   .Float(1.5f)
                   .Float(0.5f)
                   .Get());
  SHOT* shot = entry->GetShot();
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(entry->GetShotReference().GetHandle()->IsDynamicObject());
  ASSERT_EQ(shot->GetKeyCount(), 1);
  ASSERT_EQ(shot->GetSpeedPointCount(), 3);
  const float positions[] = {0.0f, 0.5f, 1.0f};
  for (int32_t i = 0; i < 3; ++i) {
    // The stored 0.2, 0.3 and 0.7 have all become 0.1, while the positions beside them keep their
    // stored values.
    EXPECT_EQ(shot->GetSpeedPoint(i)->speed, 0.1f) << i;
    EXPECT_EQ(shot->GetSpeedPoint(i)->position, positions[i]) << i;
  }
  // The chunk stored 1234 ms, so 1000 can only come from the adjustment.
  EXPECT_EQ(shot->GetDuration(), 1000.0f);
  EXPECT_EQ(entry->GetLength(), 40.0f);
  EXPECT_EQ(entry->GetForwardRate(), 1.5f);
  EXPECT_EQ(entry->GetBackwardRate(), 0.5f);
  EXPECT_EQ(m_failures.Failures(), 0);
}

// A chunk without a shot skips the adjustment; stored values are taken as
// read, even those the setters refuse; a cut or foreign chunk leaves the
// entry as it was.
TEST_F(AnimActionShotTest, ChunksWithoutAShotOrWithValuesTheSettersRefuse) {
  struct CASE {
    const char* what;
    std::vector<uint8_t> bytes;
    bool warned;
    float length, forward, backward;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Int(0) in place of an embedded object means no shot. In "rates cut" the length 25 and forward
  // rate 2 are readable, yet 7 and 1 are expected: the reader may not keep part of a chunk that
  // ends early. The camera case has all three numbers and still changes nothing.
  const CASE cases[] = {
      {"no shot", BYTES().Int(0).Float(25.0f).Float(2.0f).Float(0.3f).Get(), false, 25.0f, 2.0f, 0.3f},
      {"length and rates the setters refuse", BYTES().Int(0).Float(0.0f).Float(-1.0f).Float(nan).Get(), false, 0.0f,
       -1.0f, nan},
      {"a negative length", BYTES().Int(0).Float(-5.0f).Float(0.0f).Float(2.0f).Get(), false, -5.0f, 0.0f, 2.0f},
      {"rates cut", BYTES().Int(0).Float(25.0f).Float(2.0f).Get(), true, 7.0f, 1.0f, 0.4f},
      {"a camera for a shot",
       BYTES().Raw(EMBEDDED_DATA(SINT::SCRIPT_CAMERA::CLASS_ID).Get()).Float(25.0f).Float(2.0f).Float(0.3f).Get(),
       true, 7.0f, 1.0f, 0.4f},
      {"nothing", {}, true, 7.0f, 1.0f, 0.4f},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    ANIM_ACTION_SHOT* entry = NewEntry();
    // 7 differs from the initial -1 and from every stored length, so an untouched entry is
    // recognisable.
    ASSERT_TRUE(entry->SetLength(7.0f));
    const int32_t warnings = m_failures.Warnings();
    // The camera built while reading the wrong object must be gone again afterwards, so the handle
    // count has to return to this value.
    const int32_t cameras = SINT::SCRIPT_CAMERA::GetClassDescriptor()->GetHandleCount();
    Read(*entry, c.bytes);
    EXPECT_EQ(m_failures.Warnings() > warnings, c.warned);
    EXPECT_TRUE(entry->GetShotReference().IsNull());
    EXPECT_EQ(entry->GetLength(), c.length);
    EXPECT_EQ(entry->GetForwardRate(), c.forward);
    // NaN never equals itself, so an equality check would fail even on the right result.
    if (std::isnan(c.backward)) {
      EXPECT_TRUE(std::isnan(entry->GetBackwardRate()));
    } else {
      EXPECT_EQ(entry->GetBackwardRate(), c.backward);
    }
    EXPECT_EQ(SINT::SCRIPT_CAMERA::GetClassDescriptor()->GetHandleCount(), cameras);
  }
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(AnimActionShotTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, ANIM_ACTION_SHOT::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), ANIM_ACTION_SHOT::IMAGE_SIZE);
  constexpr int32_t kEntryId = 81;
  constexpr int32_t kShotId = 82;
  // Registers the id so that a handle for the shot can be made from the database; the entry's
  // image can then refer to it.
  m_database->AddObject(SHOT::CLASS_ID, kShotId, std::vector<uint8_t>(16, 0));
  const COM_INSTANCE shot(
      m_database->CreateObjectHandle(SHOT::CLASS_ID, kShotId, VYN_STRING(""), SHOT::GetClassDescriptor()));
  DATABANK_WRITER writer;
  {
    ANIM_ACTION_SHOT entry(ANIM_ACTION_SHOT::GetClassDescriptor(), nullptr);
    ASSERT_TRUE(entry.SetShot(shot));
    // The three numbers differ from an entry's initial values and are exact in binary, so plain
    // equality is enough after the round trip.
    entry.SetLength(30.0f);
    entry.SetForwardRate(1.25f);
    entry.SetBackwardRate(0.75f);
    const int32_t object = writer.AddObject(ANIM_ACTION_SHOT::CLASS_ID, kEntryId, &entry);
    ASSERT_GE(object, 0);
    const std::vector<uint8_t>& image = writer.Image(object);
    float value = 0.0f;
    // Copied out bytewise, since a float at an offset in a byte vector should not be read through
    // a cast pointer.
    std::memcpy(&value, &image[ANIM_ACTION_SHOT::BACKWARD_RATE_OFFSET], 4);
    EXPECT_EQ(value, 0.75f);
    // The shot is let go before the entry on the stack is destroyed; the image was already written
    // by AddObject.
    entry.ReleaseReferences();
  }
  m_database->AddObject(ANIM_ACTION_SHOT::CLASS_ID, kEntryId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kEntryId, ANIM_ACTION_SHOT::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* entry = dynamic_cast<ANIM_ACTION_SHOT*>(handle->GetInstance());
  ASSERT_NE(entry, nullptr);
  // Comparing handles shows that the stored reference resolved to the shot already alive under its
  // id, not to a second object.
  EXPECT_EQ(entry->GetShotReference().GetHandle(), shot.GetHandle());
  EXPECT_EQ(entry->GetLength(), 30.0f);
  EXPECT_EQ(entry->GetForwardRate(), 1.25f);
  EXPECT_EQ(entry->GetBackwardRate(), 0.75f);
}

}  // namespace
}  // namespace VYN::TEST
