// The stored image of sound data (class 1010) and of its offset table class
// (1009): written by the databank writer from live objects and bound again.
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCom/Sources/Streaming/OffsetPartition.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/Sound/SoundData.h"

namespace VYN::TEST {
namespace {

using KSERV::SOUND_DATA;
using KSERV::SOUND_OFFSET;

constexpr int32_t SOUND_ID = 70;
constexpr int32_t TABLE_ID = 71;

// Runs the databank fixture with the descriptors of the partition classes and of both sound
// classes initialised, which a test needs before it creates or loads such objects.
class SoundDataImageTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    KCOM::COMMUNICATOR_PARTITION::GetClassDescriptor()->Init();
    KCOM::OFFSET_PARTITION::GetClassDescriptor()->Init();
    SOUND_DATA::GetClassDescriptor()->Init();
    SOUND_OFFSET::GetClassDescriptor()->Init();
  }
  void TearDown() override {
    UnloadEverything();
    // The cast gives both pointers one type, which the loop needs to deduce its list. The handles
    // are dropped after the unloading and before the base class tears down the database.
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor :
         {static_cast<KCOM::COMMUNICATOR_DESCRIPTOR*>(SOUND_DATA::GetClassDescriptor()),
          SOUND_OFFSET::GetClassDescriptor()})
      DropClassHandles(descriptor);
    DATABANK_TEST::TearDown();
  }
};

TEST_F(SoundDataImageTest, LayoutsAreRegisteredWithTheirSizes) {
  const KCORE::IMAGE_LAYOUT* sound = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SOUND_DATA::CLASS_ID);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->GetImageSize(), 140u);
  const KCORE::IMAGE_LAYOUT* table = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SOUND_OFFSET::CLASS_ID);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->GetImageSize(), 32u);
}

TEST_F(SoundDataImageTest, SoundDataAndItsTableRoundTripThroughADatabank) {
  DATABANK_WRITER writer;
  {
    SOUND_OFFSET table(SOUND_OFFSET::GetClassDescriptor(), nullptr);
    // Three offsets bound two partitions, 0 to 64 and 64 to 128; this is the count of 2 expected
    // after loading.
    ASSERT_TRUE(table.SetTable({0, 64, 128}, {0, 0}));
    ASSERT_GE(writer.AddObject(SOUND_OFFSET::CLASS_ID, TABLE_ID, &table), 0);

    SOUND_DATA sound(SOUND_DATA::GetClassDescriptor(), nullptr);
    sound.SetHeader(1, 123456, true, 22050, 16, 2);
    sound.SetKeepTime(-1.0f);
    // A count other than zero, so that the zero expected after loading shows the counter was
    // started again and not merely stored.
    sound.SetReleaseCount(3);
    sound.SetTotalDuration(4.0f);
    sound.SetPartitionDuration(2.0f);
    // The sound refers to its table through a handle made from class and id, the same pair the
    // table was added under above, and not through the live object.
    sound.SetOffsetTable(COM_INSTANCE(m_database->CreateObjectHandle(
        SOUND_OFFSET::CLASS_ID, TABLE_ID, EmptyVynString(), SOUND_OFFSET::GetClassDescriptor())));
    const int32_t object = writer.AddObject(SOUND_DATA::CLASS_ID, SOUND_ID, &sound);
    ASSERT_GE(object, 0);
    // The raw bytes are checked as well as the loaded object, because a writer and a reader that
    // agreed on a wrong offset would still round trip. The image may be longer than the fixed 140
    // bytes, hence the lower bound.
    const std::vector<uint8_t>& image = writer.Image(object);
    ASSERT_GE(image.size(), 140u);
    int32_t word = 0;
    // Copied out because a byte vector gives no promise of alignment at that offset.
    std::memcpy(&word, &image[SOUND_DATA::RATE_OFFSET], 4);
    EXPECT_EQ(word, 22050);
    EXPECT_EQ(image[SOUND_DATA::STEREO_OFFSET], 1);
  }
  // The entry made here holds only zeros, so a rate of 22050 or a size of 123456 read back below
  // must come from the stored databank. The live sound and table have already gone out of scope.
  m_database->AddObject(SOUND_DATA::CLASS_ID, SOUND_ID, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);

  COM_HANDLE* handle = FindHandle(SOUND_ID, SOUND_DATA::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  // A null result here means that the handle was bound to an object of another class.
  auto* sound = dynamic_cast<SOUND_DATA*>(handle->GetInstance());
  ASSERT_NE(sound, nullptr);
  int32_t kind = 0, size = 0, rate = 0, bits = 0, flags = 0;
  bool stereo = false;
  sound->GetHeader(kind, size, stereo, rate, bits, flags);
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(size, 123456);
  EXPECT_TRUE(stereo);
  EXPECT_EQ(rate, 22050);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(flags, 2);
  EXPECT_FLOAT_EQ(sound->GetKeepTime(), -1.0f);
  EXPECT_EQ(sound->GetReleaseCount(), 0) << "a raw load starts its counters again";
  EXPECT_FLOAT_EQ(sound->GetTotalLength(), 4.0f);
  EXPECT_FLOAT_EQ(sound->GetPartitionLength(), 2.0f);
  EXPECT_EQ(sound->GetPartitionCount(), 2);
}

}  // namespace
}  // namespace VYN::TEST
