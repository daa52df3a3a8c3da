// Stored-image layouts of the object model's own classes: containers,
// catalogs, partitioned objects, offset tables, streamables, databank
// indexes and the non-regression class are written by the databank writer
// from live objects and bound again from a databank; damaged vectors,
// arrays and strings are refused without a byte read outside the data.

#include <cstring>

#include "KernelCom/Sources/Catalog/Catalog.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/NonRegression/Test1.h"
#include "KernelCom/Sources/Streaming/OffsetPartition.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "TestKit/Sources/SampleStreamable.h"

namespace VYN::TEST {
namespace {

using KCOM::CATALOG;
using KCOM::COMMUNICATOR_CONTAINER;
using KCOM::COMMUNICATOR_PARTITION;
using KCOM::DATA_BANK_IDX;
using KCOM::OFFSET_PARTITION;
using KCOM::TEST_1;

// The class id SetUp gives to m_streams; the stored streamable, its catalogue entry and the later
// lookup must use the same value.
constexpr int32_t STREAMABLE_KIND = 5301;

// Object ids of the stored objects. They stay clear of 1 and 2, which the tests use for samples,
// and the table's id is used for a handle before the table itself is written.
struct IDS {
  static constexpr int32_t container = 20, catalog = 30, partition = 40, table = 50, stream = 60, index = 80,
                           test = 90;
};

// Prepares the descriptors of the classes under test on top of the databank fixture, and undoes
// that in reverse around the base class: base set up first, torn down last.
class ClassImageTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    KCOM::GetCommunicatorContainerDescriptor()->Init();
    KCOM::GetCatalogDescriptor()->Init();
    COMMUNICATOR_PARTITION::GetClassDescriptor()->Init();
    OFFSET_PARTITION::GetClassDescriptor()->Init();
    TEST_1::GetDescriptor()->Init();
    m_streams = std::make_unique<SAMPLE_STREAMABLE_CLASS>(STREAMABLE_KIND);
  }
  // The order matters: loaded streamables rely on the descriptor obtained from m_streams, so
  // everything is unloaded before m_streams is reset. The base fixture goes last, once the class
  // handles are dropped.
  void TearDown() override {
    UnloadEverything();
    m_streams.reset();
    // The same five classes that SetUp initialises, looked up here by class id.
    for (auto* descriptor : {KCOM::FindCommunicatorDescriptor(KCOM::CLASS_ID_COMMUNICATOR_CONTAINER),
                             KCOM::FindCommunicatorDescriptor(KCOM::CLASS_ID_CATALOG),
                             KCOM::FindCommunicatorDescriptor(KCOM::CLASS_ID_COMMUNICATOR_PARTITION),
                             KCOM::FindCommunicatorDescriptor(KCOM::CLASS_ID_OFFSET_PARTITION),
                             KCOM::FindCommunicatorDescriptor(KCOM::CLASS_ID_NON_REGRESSION)})
      DropClassHandles(descriptor);
    DATABANK_TEST::TearDown();
  }

  // Gives null when there is no handle, when the handle has no instance, and when the instance is
  // of another type, so callers assert the result before using it. The pointer is borrowed from
  // the handle and must not be used after an unload.
  template <typename T>
  static T* Live(int32_t classId, int32_t objectId) {
    COM_HANDLE* handle = FindHandle(objectId, classId);
    return handle != nullptr ? dynamic_cast<T*>(handle->GetInstance()) : nullptr;
  }

  // The handle of an object (a sample by default) that a databank will bring.
  COM_HANDLE* Handle(int32_t objectId, int32_t classId = SAMPLE_CLASS) {
    // The handle exists before the object is loaded. References written into images can therefore
    // name objects that come later, and the tests can compare handles by identity after loading.
    // The name is left empty.
    return m_database->CreateObjectHandle(classId, objectId, EmptyVynString(),
                                          KCOM::FindCommunicatorDescriptor(classId));
  }

  // Catalogue entries for the partitioned objects (they locate their data).
  void ListPartitioned() {
    // Class and object ids repeat those given to the writer for the same two objects. The test
    // calls this before Store.
    m_database->AddObject(KCOM::CLASS_ID_COMMUNICATOR_PARTITION, IDS::partition, std::vector<uint8_t>(16, 0));
    m_database->AddObject(STREAMABLE_KIND, IDS::stream, std::vector<uint8_t>(16, 0));
  }

  std::unique_ptr<SAMPLE_STREAMABLE_CLASS> m_streams;
};

// Builds live objects, writes each into one databank, loads it, then reads every object back
// through its handle. References are compared by handle, so a load that bound to a different
// handle than the one made beforehand would fail.
TEST_F(ClassImageTest, ADatabankHoldingOneObjectOfEachClassBindsThemAll) {
  DATABANK_WRITER writer;
  writer.AddImage(SAMPLE_CLASS, 1, SAMPLE::MakeImage(10));
  writer.AddImage(SAMPLE_CLASS, 2, SAMPLE::MakeImage(20));
  COM_INSTANCE one(Handle(1));
  COM_INSTANCE two(Handle(2));

  {
    // These live objects exist just for writing: they are destroyed at the end of this block,
    // before Store, so what Live finds later has come from the databank.
    COMMUNICATOR_CONTAINER container(KCOM::GetCommunicatorContainerDescriptor(), nullptr);
    // The two children get different ownership flags, so a flag that was lost or swapped shows up
    // in the checks below.
    container.AddChild(one.GetHandle(), true);
    container.AddChild(two.GetHandle(), false);
    ASSERT_GE(writer.AddObject(KCOM::CLASS_ID_COMMUNICATOR_CONTAINER, IDS::container, &container), 0);

    CATALOG catalog;
    catalog.AddChild(two.GetHandle(), true);
    ASSERT_GE(writer.AddObject(KCOM::CLASS_ID_CATALOG, IDS::catalog, &catalog), 0);

    COMMUNICATOR_PARTITION partition(COMMUNICATOR_PARTITION::GetClassDescriptor(), nullptr);
    // The table is written after this partition. The reference goes through a handle, so the order
    // of the two does not matter.
    partition.SetOffsetTable(COM_INSTANCE(Handle(IDS::table, KCOM::CLASS_ID_OFFSET_PARTITION)));
    partition.SetUnexpectedDataFlag(true);
    ASSERT_GE(writer.AddObject(KCOM::CLASS_ID_COMMUNICATOR_PARTITION, IDS::partition, &partition), 0);

    OFFSET_PARTITION table(OFFSET_PARTITION::GetClassDescriptor(), nullptr);
    // Three offsets bound two partitions, 0 to 100 and 100 to 250, with one size for each. The
    // second size is 0 and must come back as 0, not as the 150 between its offsets.
    ASSERT_TRUE(table.SetTable({0, 100, 250}, {40, 0}));
    ASSERT_GE(writer.AddObject(KCOM::CLASS_ID_OFFSET_PARTITION, IDS::table, &table), 0);

    SAMPLE_STREAMABLE stream(m_streams->GetDescriptor(), nullptr);
    stream.SetTotalDuration(3.0f);
    stream.SetPartitionDuration(1.25f);
    stream.SetStartOffset(0.5f);
    stream.SetLastPartition(4);
    stream.SetDrivesMaster(true);
    stream.SetMaster(one);
    // The slaves are added as two, then one, the reverse of their ids, so the checks prove that
    // list order is kept. Object one is both master and slave here.
    stream.AddSlave(two);
    stream.AddSlave(one);
    stream.SetOffsetTable(COM_INSTANCE(Handle(IDS::table, KCOM::CLASS_ID_OFFSET_PARTITION)));
    ASSERT_GE(writer.AddObject(STREAMABLE_KIND, IDS::stream, &stream), 0);

    DATA_BANK_IDX index(DATA_BANK_IDX::GetClassDescriptor(), nullptr);
    index.SetIndexWord(77);
    index.AddChild(one.GetHandle(), true);
    ASSERT_GE(writer.AddObject(KCOM::CLASS_ID_DATA_BANK_IDX, IDS::index, &index), 0);

    TEST_1 test(TEST_1::GetDescriptor(), nullptr);
    test.SetValue(5);
    test.SetValues(1, 2, 3);
    test.SetText("hello");
    test.SetEventClass(VYN_STRING("632D5A23-0000"));
    ASSERT_GE(writer.AddObject(KCOM::CLASS_ID_NON_REGRESSION, IDS::test, &test), 0);
  }
  ListPartitioned();
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  ASSERT_TRUE(bank.GetHandle()->IsLoaded());
  EXPECT_FALSE(Logged("is not built"));
  EXPECT_EQ(m_failures.Failures(), 0);

  auto* container = Live<COMMUNICATOR_CONTAINER>(KCOM::CLASS_ID_COMMUNICATOR_CONTAINER, IDS::container);
  ASSERT_NE(container, nullptr);
  ASSERT_EQ(container->GetChildCount(), 2);
  EXPECT_EQ(container->GetChild(0).GetHandle(), one.GetHandle());
  EXPECT_EQ(container->GetChild(1).GetHandle(), two.GetHandle());
  EXPECT_TRUE(container->IsChildOwned(0));
  EXPECT_FALSE(container->IsChildOwned(1));

  auto* catalog = Live<CATALOG>(KCOM::CLASS_ID_CATALOG, IDS::catalog);
  ASSERT_NE(catalog, nullptr);
  ASSERT_EQ(catalog->GetChildCount(), 1);
  EXPECT_EQ(catalog->GetChild(0).GetHandle(), two.GetHandle());

  auto* partition = Live<COMMUNICATOR_PARTITION>(KCOM::CLASS_ID_COMMUNICATOR_PARTITION, IDS::partition);
  ASSERT_NE(partition, nullptr);
  // An exact comparison: the flag set above must be there and no other.
  EXPECT_EQ(partition->GetPartitionFlags(), COMMUNICATOR_PARTITION::FLAG_UNEXPECTED_DATA);
  auto* table = Live<OFFSET_PARTITION>(KCOM::CLASS_ID_OFFSET_PARTITION, IDS::table);
  ASSERT_NE(table, nullptr);
  // The stream is checked against this same handle further down, so both references must meet in
  // one table.
  EXPECT_EQ(partition->GetOffsetTableReference().GetHandle(), table->GetHandle());
  ASSERT_EQ(table->GetPartitionCount(), 2);
  EXPECT_EQ(table->GetOffset(1), 100);
  EXPECT_EQ(table->GetOffset(2), 250);
  EXPECT_EQ(table->GetPartitionSize(0), 40);
  EXPECT_EQ(table->GetPartitionSize(1), 0);

  auto* stream = Live<KCOM::STREAMABLE>(STREAMABLE_KIND, IDS::stream);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->GetStartOffset(), 0.5f);
  EXPECT_EQ(stream->GetLastPartition(), 4);
  EXPECT_TRUE(stream->DrivesMaster());
  EXPECT_EQ(stream->GetMasterHandle().GetHandle(), one.GetHandle());
  ASSERT_EQ(stream->GetSlaveCount(), 2);
  EXPECT_EQ(stream->GetSlaveHandle(0)->GetHandle(), two.GetHandle());
  EXPECT_EQ(stream->GetSlaveHandle(1)->GetHandle(), one.GetHandle());
  EXPECT_EQ(stream->GetOffsetTableReference().GetHandle(), table->GetHandle());

  auto* index = Live<DATA_BANK_IDX>(KCOM::CLASS_ID_DATA_BANK_IDX, IDS::index);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->GetIndexWord(), 77);
  ASSERT_EQ(index->GetChildCount(), 1);
  EXPECT_EQ(index->GetChild(0).GetHandle(), one.GetHandle());
  EXPECT_EQ(index->GetObjects(), nullptr);

  auto* test = Live<TEST_1>(KCOM::CLASS_ID_NON_REGRESSION, IDS::test);
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(test->GetValue(), 5);
  EXPECT_EQ(test->GetValueAt(0) + test->GetValueAt(1) + test->GetValueAt(2), 6);
  EXPECT_STREQ(test->GetText(), "hello");
  EXPECT_STREQ(test->GetEventClass().GetBuffer(), "632D5A23-0000");
  EXPECT_EQ(test->GetThreadId(), -1);
}

// One word of a stored vector: relocated to a byte of the elements, or a
// plain value.
struct WORD {
  // True sends the word through AddPointer, with value as an offset into the container's own
  // image. False writes value as it stands through SetWord.
  bool relocated;
  uint32_t value;
};
// One row of the damage list; the three words go to consecutive slots in this order, and name
// labels a failure.
struct DAMAGE {
  const char* name;
  WORD begin, end, capacity;
};

// A damaged children vector leaves the container without children, logged;
// the rest of the databank binds.
TEST_F(ClassImageTest, DamagedVectorWordsGiveNoChildren) {
  // The writer puts the elements after the 52-byte image, on 8 bytes.
  constexpr uint32_t ELEMENTS = 56;
  // 52 rounded up to a multiple of 8 gives 56, and one child takes 8 bytes, so the sound vector is
  // begin 56, end 64, capacity 64. The rows break this in turn: end 56 before begin 64, end 60
  // leaving 4 of 8 bytes, capacity 56 below end 64, a lone begin, and plain words 0x10 and 0x18
  // whose distance is right but which point nowhere in the image.
  const DAMAGE cases[] = {
      {"end before begin", {true, ELEMENTS + 8}, {true, ELEMENTS}, {true, ELEMENTS + 8}},
      {"half an element", {true, ELEMENTS}, {true, ELEMENTS + 4}, {true, ELEMENTS + 4}},
      {"capacity below end", {true, ELEMENTS}, {true, ELEMENTS + 8}, {true, ELEMENTS}},
      {"begin only", {true, ELEMENTS}, {false, 0}, {false, 0}},
      {"outside the data", {false, 0x10}, {false, 0x18}, {false, 0x18}},
  };
  // Kept outside the block so that it outlives the writer that made it; each case starts again
  // from these bytes.
  std::vector<uint8_t> image;
  {
    DATABANK_WRITER writer;
    COM_INSTANCE one(Handle(1));
    COMMUNICATOR_CONTAINER container(KCOM::GetCommunicatorContainerDescriptor(), nullptr);
    container.AddChild(one.GetHandle(), true);
    image = writer.Image(writer.AddObject(KCOM::CLASS_ID_COMMUNICATOR_CONTAINER, IDS::container, &container));
    // 56 + 8 = 64 bytes. This guards the offsets in the list above: if the layout moves, the test
    // stops here instead of damaging the wrong words.
    ASSERT_EQ(image.size(), ELEMENTS + 8);
  }
  for (const DAMAGE& damage : cases) {
    SCOPED_TRACE(damage.name);
    DATABANK_WRITER writer;
    const int32_t object = writer.AddImage(KCOM::CLASS_ID_COMMUNICATOR_CONTAINER, IDS::container, image);
    const WORD* words[] = {&damage.begin, &damage.end, &damage.capacity};
    // Begin, end and capacity are 4-byte words at CHILDREN_OFFSET plus 0, 4 and 8. All three are
    // set in every case, so nothing of the sound vector remains.
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t slot = COMMUNICATOR_CONTAINER::CHILDREN_OFFSET + i * 4;
      if (words[i]->relocated) {
        // The object is both the holder and the target of the pointer, since the elements follow
        // the container in the same image.
        writer.AddPointer(object, slot, object, words[i]->value);
      } else {
        writer.SetWord(object, slot, words[i]->value);
      }
    }
    // A sound object stored after the damaged one; finding it below shows that loading carried on.
    writer.AddImage(SAMPLE_CLASS, 2, SAMPLE::MakeImage(20));
    COM_INSTANCE bank = Store(writer, 3);
    ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
    auto* built = Live<COMMUNICATOR_CONTAINER>(KCOM::CLASS_ID_COMMUNICATOR_CONTAINER, IDS::container);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->GetChildCount(), 0);
    EXPECT_NE(Find(2), nullptr);
    // Unloaded before the next case, so that its lookup cannot meet the container built in this
    // one.
    bank.GetHandle()->Unload();
  }
}

// A string or an offset array that would run past the data is not read.
TEST_F(ClassImageTest, StringsAndArraysPastTheDataAreRefused) {
  DATABANK_WRITER writer;
  int32_t test = -1;
  int32_t table = -1;
  {
    TEST_1 live(TEST_1::GetDescriptor(), nullptr);
    // A sound length of 3, later replaced by 0x7FFFFFF0. That is 2,147,483,632, still positive as
    // a signed 32-bit number, so a test for negative lengths alone would not catch it.
    live.SetEventClass(VYN_STRING("ABC"));
    test = writer.AddObject(KCOM::CLASS_ID_NON_REGRESSION, IDS::test, &live);
    OFFSET_PARTITION offsets(OFFSET_PARTITION::GetClassDescriptor(), nullptr);
    ASSERT_TRUE(offsets.SetTable({0, 100}, {0}));
    table = writer.AddObject(KCOM::CLASS_ID_OFFSET_PARTITION, IDS::table, &offsets);
  }
  // A length far beyond the end, and a count whose arrays cannot fit.
  writer.SetWord(test, TEST_1::EVENT_CLASS_OFFSET + 4, 0x7FFFFFF0);
  // The count was 1 and becomes 536,870,912, while the image still holds two offsets and one size.
  writer.SetWord(table, OFFSET_PARTITION::COUNT_OFFSET, 0x20000000);
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  auto* built = Live<TEST_1>(KCOM::CLASS_ID_NON_REGRESSION, IDS::test);
  // Both objects are still built; the damaged field alone comes back empty, as an empty string
  // here and as zero partitions below.
  ASSERT_NE(built, nullptr);
  EXPECT_TRUE(built->GetEventClass().IsEmpty());
  auto* offsets = Live<OFFSET_PARTITION>(KCOM::CLASS_ID_OFFSET_PARTITION, IDS::table);
  ASSERT_NE(offsets, nullptr);
  EXPECT_EQ(offsets->GetPartitionCount(), 0);
}

}  // namespace
}  // namespace VYN::TEST
