// Databanks: building objects from their images (relocations, long table,
// raw patches, references, dynamic ids, copies), slicing by the time budget,
// dependencies, release order, unloading during the read, persistence, the
// restore of raw dependencies, and the refusal of damaged data.

#include <cstring>
#include <functional>

#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/DataBank/IdxId.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "TestKit/Sources/SteppingTime.h"

namespace VYN::TEST {
namespace {

using KCOM::DATA_BANK;
using KCOM::DATA_BANK_RAW;
using KCOM::READ_DATA_BANK;

// These tests write databanks with DATABANK_WRITER, put them in the fake database and load them
// through COM_INSTANCE references, either at once or step by step through FILES_MANAGER. They then
// look at the objects built from the images, at the events those objects record and at the
// messages logged. Object pointers come from relocations, payload pointers from patches against a
// raw databank with the id below. Event kind 'I' counts objects initialised, 'R' objects released
// and 'D' objects destroyed, so a count of zero 'I' events means that nothing was built. Loader
// state is global, and the base fixture clears it between tests.
constexpr int32_t RAW_ID = 40;

// Lays the values out one after another, four bytes each in the machine's own byte order, as the
// payload that follows an image: Ints({5, 6, 7}) gives 12 bytes.
std::vector<uint8_t> Ints(std::initializer_list<int32_t> values) {
  std::vector<uint8_t> bytes(values.size() * 4);
  size_t at = 0;
  for (int32_t value : values) {
    std::memcpy(bytes.data() + at, &value, 4);
    at += 4;
  }
  return bytes;
}

// Gives the one-word form in which an image stores a reference. Class and object share the word,
// so a small number such as 0x20 unpacks to class 0, object 32.
uint32_t Packed(int32_t classId, int32_t objectId) { return PACKED_COM_ID::Pack(classId, objectId).GetValue(); }

// Overwrites four bytes in place; at + 4 must not pass the end of the vector. Copying bytes lets
// the offset be unaligned.
void PutInt(std::vector<uint8_t>& bytes, size_t at, int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// A query of the loading screen that answers yes.
int32_t Yes(void*, void* result, void*) {
  if (result != nullptr) *static_cast<uint8_t*>(result) = 1;
  return 1;
}

// Adds two ways of driving a read to the shared fixture: a databank that blocks the scheduler's
// first list, and a pump for files whose transfers have to be completed by hand.
class DatabankTest : public DATABANK_TEST {
 protected:
  // Databank 1 (its object 1 polls for ever) stored and started: it stays
  // busy at the head of list 1, so databanks asked for afterwards wait in
  // the background queues.
  COM_INSTANCE StartBusyDatabank() {
    DATABANK_WRITER busy;
    // With 1 << 30 polls, over a billion, the object does not become ready within a test. A test
    // that wants the databank to finish sets pollsLeft to 0 itself.
    busy.AddImage(SAMPLE_CLASS, 1, SAMPLE::MakeImage(1, 0, 1 << 30));
    COM_INSTANCE bank = Store(busy, 1);
    bank.GetCommunicator(1);
    // After these two steps object 1 exists and is polling, which callers rely on when they look
    // it up with Find(1).
    FILES_MANAGER::Update();
    FILES_MANAGER::Update();
    return bank;
  }

  // Completes the pending transfers of the (asynchronous) part file while
  // stepping, until the handle is loaded or failed.
  void PumpAsync(COM_HANDLE* handle, int32_t n = 1000) {
    for (int32_t i = 0; i < n && !handle->IsLoaded() && !handle->IsReadFailed(); ++i) {
      // The transfer is completed before the step, so that the same Update can already work on the
      // data that arrived.
      if (m_database->GetFile().HasPendingRead()) m_database->GetFile().Complete();
      FILES_MANAGER::Update();
    }
  }
};

// ---- building ----

TEST_F(DatabankTest, BuildsEveryObjectFromItsImage) {
  DATABANK_WRITER writer;
  writer.SetMode(7);
  const int32_t one = writer.AddImage(SAMPLE_CLASS, 1, SAMPLE::MakeImage(10));
  // The count 3 is stored in the image and the three integers follow it as payload; the pointer to
  // them is added separately below.
  const int32_t two = writer.AddImage(SAMPLE_CLASS, 2, SAMPLE::MakeImage(20, 0, 0, 3, Ints({5, 6, 7})));
  const int32_t three = writer.AddImage(SAMPLE_CLASS, 3, SAMPLE::MakeImage(30, Packed(SAMPLE_CLASS, 1)));
  writer.AddPointer(one, SAMPLE::LINK_OFFSET, three);
  // An image can point into itself: the target is object two again, IMAGE_SIZE bytes in, which is
  // where its payload begins.
  writer.AddPointer(two, SAMPLE::DATA_OFFSET, two, SAMPLE::IMAGE_SIZE);
  // The built bytes are kept because their size is what the loaded size counters are compared
  // with.
  const std::vector<uint8_t> data = writer.Build();
  COM_INSTANCE bank = Store(writer);

  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_TRUE(bank.GetHandle()->IsLoaded());
  SAMPLE* a = Find(1);
  SAMPLE* b = Find(2);
  SAMPLE* c = Find(3);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->value, 10);
  EXPECT_EQ(a->link, c);
  EXPECT_EQ(a->mode, 7);
  ASSERT_EQ(b->dataCount, 3);
  ASSERT_NE(b->data, nullptr);
  // The sum 5 + 6 + 7 = 18 shows that the pointer landed on the start of the payload and that all
  // three values are in place.
  EXPECT_EQ(b->data[0] + b->data[1] + b->data[2], 18);
  EXPECT_EQ(c->reference.GetHandle(), FindHandle(1));
  for (int32_t id : {1, 2, 3}) {
    EXPECT_TRUE(FindHandle(id)->IsLoaded());
    EXPECT_TRUE(FindHandle(id)->HasFlag(COM_HANDLE::FLAG_IN_DATABANK_IMAGE));
    EXPECT_FALSE(FindHandle(id)->IsReadQueued());
  }

  DATA_BANK* databank = Bank(bank);
  ASSERT_NE(databank, nullptr);
  EXPECT_EQ(databank->GetObjectEntryCount(), 3);
  EXPECT_EQ(databank->GetObjectEntry(1), FindHandle(2));
  // The buffer must start on a 64-byte boundary. The allocation is 64 bytes larger than the data
  // to leave room for moving the start up, and the next check asks that it is moved by at least
  // one byte, even if the allocation happened to be aligned.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(databank->GetBuffer()) % 64, 0u);
  EXPECT_GT(databank->GetBuffer(), databank->GetBufferAllocation());
  EXPECT_EQ(DATA_BANK::GetLoadedCount(), 1);
  EXPECT_EQ(DATA_BANK::GetLoadedSize(), static_cast<int32_t>(data.size()));
  EXPECT_EQ(DATA_BANK::GetLoadedBufferSize(0), static_cast<int32_t>(data.size()) + 64);
  EXPECT_EQ(DATA_BANK::GetLoadedHandle(0), bank.GetHandle());
  EXPECT_EQ(m_failures.Failures(), 0);
}

// Every reference word of an image is checked as the image is read: a word
// whose class id names no class of object is warned with the object that
// holds it and the reference stays null; a packed id of a class is kept
// for the object to resolve.
TEST_F(DatabankTest, AReferenceWordThatIsNoReferenceIsWarnedWithItsObjectAndLeftNull) {
  DATABANK_WRITER writer;
  writer.AddImage(SAMPLE_CLASS, 1, SAMPLE::MakeImage(1));
  // The word 0x20 unpacks to class 0, object 32. The warning has to show both the raw word and the
  // two parts.
  writer.AddImage(SAMPLE_CLASS, 2, SAMPLE::MakeImage(2, 0x20));
  writer.AddImage(SAMPLE_CLASS, 3, SAMPLE::MakeImage(3, Packed(SAMPLE_CLASS, 1)));
  COM_INSTANCE bank = Store(writer);

  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  ASSERT_TRUE(Find(2) && Find(3));
  EXPECT_TRUE(Find(2)->reference.IsNull());
  EXPECT_EQ(Find(3)->reference.GetHandle(), FindHandle(1));
  EXPECT_EQ(m_failures.Warnings(), 1);
  EXPECT_TRUE(m_failures.Contains("the reference word 0x00000020 (class 0, object 32) names no class of object"));
  EXPECT_TRUE(m_failures.Contains("(5101)::2 of databank 1"));
  EXPECT_EQ(m_failures.Failures(), 0);
}

// Every warning that stored data causes names the object and the file it
// comes from, whatever part of the loader or of the object's class raises
// it: the reference of an image to an object that is nowhere, and chunks
// that claim more bytes than the object's data holds.
TEST_F(DatabankTest, WarningsOfDamagedObjectsNameTheObjectAndTheFile) {
  const std::string file = m_database->GetName().GetBuffer();
  DATABANK_WRITER writer;
  writer.AddImage(SAMPLE_CLASS, 1, SAMPLE::MakeImage(1));
  // Object 77 is stored nowhere, and the last argument makes object 2 load its reference while it
  // is being initialised, so the warning is raised deep inside the object's own work.
  writer.AddImage(SAMPLE_CLASS, 2, SAMPLE::MakeImage(2, Packed(SAMPLE_CLASS, 77), 0, 0, {}, 1));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  int named = 0;
  for (const std::string& line : m_failures.Texts()) {
    // Searching backwards from position 0 matches the prefix at the start of the line and nowhere
    // else. Other messages are passed over, which is why the count of checked lines must reach at
    // least one.
    if (line.rfind("[WARNING] : COM_", 0) == 0) {
      EXPECT_NE(line.find(", in the image of SAMPLE_IMAGE_OBJECT(5101)::2 of databank 1 (from " + file + ")"),
                std::string::npos)
          << line;
      ++named;
    }
  }
  EXPECT_GE(named, 1);

  // An object read from its chunks: the chunk's size word says 0x02000000.
  std::vector<uint8_t> chunks = SAMPLE::MakeChunks(90);
  // The word at byte 12 is the size of the first chunk. 0x02000000 claims 33,554,432 bytes where
  // the data has four left.
  PutInt(chunks, 12, 0x02000000);
  m_database->AddObject(SAMPLE_CLASS, 9, chunks);
  // Clearing the captured messages keeps the databank's warnings out of the check that follows.
  m_failures.Clear();
  COM_INSTANCE read(COM_ID(SAMPLE_CLASS, 9));
  read.GetCommunicatorNoArgs();
  EXPECT_TRUE(Logged("does not fit the 4 bytes left, in the chunks of SAMPLE_IMAGE_OBJECT(5101)::9 (from " + file +
                     ")"));
  EXPECT_EQ(m_failures.Failures(), 0);
}

// Three pointers, three reasons for an entry in the long table: one is forced there, one spans
// more than a short step can, and one goes back to an earlier image. The writer must count three,
// and after loading each must lead to the right place.
TEST_F(DatabankTest, LongRelocationsReachBackwardsAndFar) {
  DATABANK_WRITER writer;
  const int32_t one = writer.AddImage(SAMPLE_CLASS, 1, SAMPLE::MakeImage(1));
  // An image longer than 16-bit steps reach, with its array at the far end.
  std::vector<uint8_t> far(300000, 0);
  const std::vector<uint8_t> tail = Ints({42, 43});
  std::copy(tail.begin(), tail.end(), far.end() - 8);
  const int32_t two = writer.AddImage(SAMPLE_CLASS, 2, SAMPLE::MakeImage(2, 0, 0, 2, far));
  const int32_t three = writer.AddImage(SAMPLE_CLASS, 3, SAMPLE::MakeImage(3));
  writer.AddPointer(one, SAMPLE::LINK_OFFSET, three, 0, true);                      // forced
  // The target is the last 8 bytes of the 300000-byte payload, where 42 and 43 were copied; that
  // is 299992 bytes past the end of the fixed image.
  writer.AddPointer(two, SAMPLE::DATA_OFFSET, two, SAMPLE::IMAGE_SIZE + 300000 - 8);  // too far
  writer.AddPointer(three, SAMPLE::LINK_OFFSET, one);                                // backwards
  EXPECT_EQ(writer.GetLongRelocationCount(), 3);
  COM_INSTANCE bank = Store(writer);

  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  ASSERT_TRUE(Find(1) && Find(2) && Find(3));
  EXPECT_EQ(Find(1)->link, Find(3));
  EXPECT_EQ(Find(3)->link, Find(1));
  ASSERT_NE(Find(2)->data, nullptr);
  EXPECT_EQ(Find(2)->data[0], 42);
  EXPECT_EQ(Find(2)->data[1], 43);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(DatabankTest, LiveObjectsWrittenThroughTheirLayoutComeBackAlike) {
  SAMPLE first(nullptr, nullptr);
  SAMPLE second(nullptr, nullptr);
  // The two stack objects are models for the writer and not databank objects, so they must stay
  // out of the recorded events.
  first.recordEvents = second.recordEvents = false;
  first.value = 11;
  second.value = 22;
  first.link = &second;
  second.link = &first;
  const std::vector<uint8_t> payload = {0x5A, 0x6B, 0x7C};
  // Pointing at the second payload byte makes the offset matter: a patch that lost it would yield
  // 0x5A in place of 0x6B.
  second.raw = payload.data() + 1;

  DATABANK_WRITER writer;
  const int32_t raw = writer.AddRawDependency(RAW_ID, payload);
  // The first object points at the second before the second has been added, so its address is tied
  // to index 1 in advance. The assertions on AddObject confirm that the indices come out as
  // promised.
  writer.MapLive(&second, 1);
  writer.MapRaw(payload.data() + 1, raw, 1);
  ASSERT_EQ(writer.AddObject(SAMPLE_CLASS, 1, &first), 0);
  ASSERT_EQ(writer.AddObject(SAMPLE_CLASS, 2, &second), 1);
  COM_INSTANCE bank = Store(writer);

  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  ASSERT_TRUE(Find(1) && Find(2));
  EXPECT_EQ(Find(1)->value, 11);
  EXPECT_EQ(Find(2)->value, 22);
  EXPECT_EQ(Find(1)->link, Find(2));
  EXPECT_EQ(Find(2)->link, Find(1));
  EXPECT_EQ(Find(2)->firstRawByte, 0x6B);
  // The first object has no raw pointer, and -1 is the value the sample reports then.
  EXPECT_EQ(Find(1)->firstRawByte, -1);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(DatabankTest, DynamicIdsAreMadeUniqueByTheDatabankId) {
  DATABANK_WRITER writer;
  // The two objects refer to each other by their stored ids, so the test covers a dynamic id both
  // as an object's own id and as a reference inside another image.
  writer.AddImage(SAMPLE_CLASS, -5, SAMPLE::MakeImage(1, Packed(SAMPLE_CLASS, 4)));
  writer.AddImage(SAMPLE_CLASS, 4, SAMPLE::MakeImage(2, Packed(SAMPLE_CLASS, -5)));
  COM_INSTANCE bank = Store(writer, 3);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);

  // The databank id times a million is subtracted: -5 in databank 3 becomes -3000005. The same -5
  // in another databank would get a different id, so the two could be loaded together.
  COM_HANDLE* dynamic = FindHandle(-5 - 3 * 1000000);
  ASSERT_NE(dynamic, nullptr);
  EXPECT_EQ(FindHandle(-5), nullptr);
  EXPECT_EQ(dynamic->GetDatabase(), DATABASE::GetDynamicDatabase());
  EXPECT_TRUE(dynamic->IsDynamicObject());
  ASSERT_NE(Find(4), nullptr);
  EXPECT_EQ(FindHandle(4)->GetDatabase(), m_database.get());
  EXPECT_EQ(Find(4)->reference.GetHandle(), dynamic);
  EXPECT_EQ(Find(-3000005)->reference.GetHandle(), FindHandle(4));

  // Outside a binding, ids are left as they are.
  int32_t id = -5;
  DATA_BANK::ToGlobalDynamicId(id);
  // The conversion needs to know which databank is being bound. Nothing is being bound here, so
  // the id comes back unchanged.
  EXPECT_EQ(id, -5);
}

TEST_F(DatabankTest, AnObjectAlreadyInMemoryGetsTheImageChainedAsACopy) {
  // One instance owned by its handle (an object read), one from a databank.
  m_database->AddObject(SAMPLE_CLASS, 9, SAMPLE::MakeChunks(90));
  COM_INSTANCE owned(COM_ID(SAMPLE_CLASS, 9));
  ASSERT_NE(owned.GetCommunicatorNoArgs(), nullptr);
  SAMPLE* original = Find(9);

  // Object 9 is already in memory with value 90 when the first databank brings it with 99. Object
  // 8 comes from both databanks, with 10 in the first and 20 in the second. Whichever instance was
  // there first stays the head, and the later image is chained behind it.
  DATABANK_WRITER first;
  first.AddImage(SAMPLE_CLASS, 9, SAMPLE::MakeImage(99));
  first.AddImage(SAMPLE_CLASS, 8, SAMPLE::MakeImage(10));
  DATABANK_WRITER second;
  second.AddImage(SAMPLE_CLASS, 8, SAMPLE::MakeImage(20));
  COM_INSTANCE bankA = Store(first, 1);
  COM_INSTANCE bankB = Store(second, 2);
  ASSERT_NE(bankA.GetCommunicatorNoArgs(), nullptr);
  ASSERT_NE(bankB.GetCommunicatorNoArgs(), nullptr);

  EXPECT_EQ(Find(9), original);
  EXPECT_EQ(original->value, 90);
  ASSERT_EQ(FindHandle(9)->GetCopyCount(), 1);
  EXPECT_EQ(static_cast<SAMPLE*>(FindHandle(9)->GetFirstCopy())->value, 99);
  // The flag speaks for the head instance, and the head of object 9 was read by itself; its
  // databank copy does not change that.
  EXPECT_FALSE(FindHandle(9)->HasFlag(COM_HANDLE::FLAG_IN_DATABANK_IMAGE));
  EXPECT_EQ(Find(8)->value, 10);
  ASSERT_EQ(FindHandle(8)->GetCopyCount(), 1);

  // Unloading the first databank leaves the owned instance and makes the
  // second databank's image the head.
  bankA.GetHandle()->Unload();
  // Object 9 loses its copy and keeps its head. Object 8 loses its head, so its copy with value 20
  // moves up and the handle stays loaded.
  EXPECT_EQ(Find(9), original);
  EXPECT_EQ(FindHandle(9)->GetCopyCount(), 0);
  ASSERT_NE(Find(8), nullptr);
  EXPECT_EQ(Find(8)->value, 20);
  EXPECT_TRUE(FindHandle(8)->IsLoaded());

  bankB.GetHandle()->Unload();
  // With the second databank gone nothing holds an instance of object 8, so its handle goes too.
  // Object 9 lasts until the owning reference is dropped.
  EXPECT_EQ(FindHandle(8), nullptr);
  owned = COM_INSTANCE();
  EXPECT_EQ(FindHandle(9), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(DatabankTest, AnEmptyDatabankLoads) {
  DATABANK_WRITER writer;
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_TRUE(bank.GetHandle()->IsLoaded());
  EXPECT_EQ(Bank(bank)->GetObjectEntryCount(), 0);
}

// With no objects the word where the first image offset would be belongs to
// the dependency table: whatever it holds, nothing is placed by it.
TEST_F(DatabankTest, WithoutObjectsTheFirstImageWordIsNoOffset) {
  // The values sit around the sign change of a 32-bit offset, near its two ends, and at 16, the
  // smallest one, whose derived relocation is 0.
  const uint32_t words[] = {0x80000000u, 0x80000008u, 0x7FFFFFFFu, 0xFFFFFFF0u, 16u};
  for (uint32_t word : words) {
    DATABANK_WRITER writer;
    const int32_t raw = writer.AddRawDependency(RAW_ID, {1, 2, 3, 4});
    std::vector<uint8_t> data = writer.Build();
    // At least 48 bytes are needed for the words overwritten here: a 32-byte header and one table
    // entry of 16 bytes.
    ASSERT_GE(data.size(), 48u);
    std::memcpy(data.data() + KCOM::DATA_BANK_IMAGE::FIRST_IMAGE_OFFSET_WORD, &word, 4);
    // A first relocation equal to (word - 16) in 32 bits.
    const uint32_t relocation = word - 16u;
    std::memcpy(data.data() + KCOM::DATA_BANK_IMAGE::FIRST_RELOCATION_OFFSET, &relocation, 4);
    m_database->AddObject(DATABANK_WRITER::RAW_CLASS, RAW_ID, writer.BuildRaw(raw));
    m_database->AddObject(DATABANK_WRITER::DATA_BANK_CLASS, 1, data);
    COM_INSTANCE bank(COM_HANDLE_ID(1));
    bank.GetCommunicatorNoArgs();
    COM_HANDLE* handle = bank.GetHandle();
    // Loading and refusing are both accepted. What counts is that the read ends and that no object
    // is placed.
    EXPECT_TRUE(handle->IsLoaded() || handle->IsReadFailed()) << std::hex << word;
    if (Bank(bank) != nullptr) {
      EXPECT_EQ(Bank(bank)->GetObjectEntryCount(), 0);
    }
    // Each round puts its own data under the same two ids, so the handle is unloaded, leftover
    // read tasks are flushed and both entries are removed before the next word is tried.
    handle->Unload();
    FILES_MANAGER::FlushReadTasks();
    m_database->RemoveObject(DATABANK_WRITER::DATA_BANK_CLASS, 1);
    m_database->RemoveObject(DATABANK_WRITER::RAW_CLASS, RAW_ID);
  }
}

TEST_F(DatabankTest, ObjectsWithoutAnImageLayoutAreSkippedAndReported) {
  DATABANK_WRITER writer;
  writer.AddImage(5199, 1, SAMPLE::MakeImage(1));                                        // no such class
  // Four bytes less than the fixed part of a sample, so the object cannot be laid over this image.
  writer.AddImage(SAMPLE_CLASS, 2, std::vector<uint8_t>(SAMPLE::IMAGE_SIZE - 4, 0));   // image too short
  writer.AddImage(SAMPLE_CLASS, 3, SAMPLE::MakeImage(3));
  writer.SetMinimumSize(0);
  // Padding goes at the end, where it would lengthen the last image only.
  writer.AddImage(SAMPLE_CLASS, 4, SAMPLE::MakeImage(4, 0, 0, 0, std::vector<uint8_t>(400, 0)));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_TRUE(bank.GetHandle()->IsLoaded());
  EXPECT_EQ(FindHandle(2), nullptr);
  ASSERT_NE(Find(3), nullptr);
  ASSERT_NE(Find(4), nullptr);
  // A skipped object keeps its place in the entry table as a null entry, so the entries after it
  // do not move up. Code that walks the table has to expect nulls.
  EXPECT_EQ(Bank(bank)->GetObjectEntry(0), nullptr);
  EXPECT_EQ(Bank(bank)->GetObjectEntry(1), nullptr);
  EXPECT_TRUE(Logged("object 5199_1 of databank 1 is not built"));
  EXPECT_TRUE(Logged("object 5101_2 of databank 1 is not built"));
}

// ---- slicing ----

struct SLICE_CASE {
  // The name becomes the suffix of the test name, so it may hold just letters, digits and
  // underscores.
  const char* name;
  int32_t priority;
  bool loadingScreen;
  // Expected outcome: true if the forty objects must be spread over several steps.
  bool sliced;
};

class DatabankSliceTest : public DatabankTest, public ::testing::WithParamInterface<SLICE_CASE> {};

TEST_P(DatabankSliceTest, StepsAreCutByTheBudgetUnlessSomebodyWaits) {
  const SLICE_CASE& c = GetParam();
  // The installed clock replaces the real one, so where a step is cut does not depend on the speed
  // of the machine.
  STEPPING_TIME::Install(0.05f);
  // The hook answers yes to the loading screen query. With a loading screen up there is no frame
  // to keep smooth, and the budget is lifted.
  if (c.loadingScreen) LOADING_SCREEN_SERVICE::SetHooks(nullptr, nullptr, nullptr, nullptr, &Yes, nullptr);
  DATABANK_WRITER writer;
  for (int32_t id = 1; id <= 40; ++id) writer.AddImage(SAMPLE_CLASS, id, SAMPLE::MakeImage(id));
  COM_INSTANCE bank = Store(writer);
  bank.GetCommunicator(c.priority);
  int32_t largestStep = 0;
  int32_t steps = 0;
  while (!bank.GetHandle()->IsLoaded() && steps < 1000) {
    // The number of objects initialised is taken before and after each Update, and the largest
    // difference tells how much a single step was allowed to do.
    const int32_t before = CountEvents('I');
    FILES_MANAGER::Update();
    largestStep = std::max(largestStep, CountEvents('I') - before);
    ++steps;
  }
  ASSERT_TRUE(bank.GetHandle()->IsLoaded());
  EXPECT_EQ(CountEvents('I'), 40);
  if (c.sliced) {
    EXPECT_LT(largestStep, 40);
    EXPECT_GT(largestStep, 0);
  } else if (c.priority != 0) {
    EXPECT_EQ(largestStep, 40);
  }
}

INSTANTIATE_TEST_SUITE_P(Budgets, DatabankSliceTest,
                         ::testing::Values(SLICE_CASE{"background", 1, false, true},
                                           SLICE_CASE{"loading_screen", 1, true, false},
                                           SLICE_CASE{"waited_for", 0, false, false}),
                         [](const ::testing::TestParamInfo<SLICE_CASE>& info) { return info.param.name; });

TEST_F(DatabankTest, ASlowDatabankIsFinishedAtOnceAfterSixSeconds) {
  STEPPING_TIME* time = STEPPING_TIME::Install(0.05f);
  DATABANK_WRITER writer;
  for (int32_t id = 1; id <= 40; ++id) writer.AddImage(SAMPLE_CLASS, id, SAMPLE::MakeImage(id));
  COM_INSTANCE bank = Store(writer);
  bank.GetCommunicator(1);
  FILES_MANAGER::Update();
  ASSERT_FALSE(bank.GetHandle()->IsLoaded());
  ASSERT_LT(CountEvents('I'), 40);
  // Seven seconds, in milliseconds, pass the six-second limit. The next Update drops the budget
  // and initialises everything that is left in one go.
  time->Advance(7000.0f);
  FILES_MANAGER::Update();
  EXPECT_EQ(CountEvents('I'), 40);
  EXPECT_TRUE(Logged("[WARNING] : "));
  // Having every object initialised is not yet the end of the read; a few more steps may pass
  // before the handle counts as loaded.
  Pump(bank.GetHandle());
  EXPECT_TRUE(bank.GetHandle()->IsLoaded());
}

TEST_F(DatabankTest, AnObjectThatIsNotReadyHoldsBackTheNextOnes) {
  STEPPING_TIME::Install(0.05f);
  DATABANK_WRITER writer;
  // Object 1 asks to be polled 50 times before it is ready. Objects are taken in stored order, so
  // object 2 must not even exist until then.
  writer.AddImage(SAMPLE_CLASS, 1, SAMPLE::MakeImage(1, 0, 50));
  writer.AddImage(SAMPLE_CLASS, 2, SAMPLE::MakeImage(2));
  COM_INSTANCE bank = Store(writer);
  bank.GetCommunicator(1);
  FILES_MANAGER::Update();
  ASSERT_NE(Find(1), nullptr);
  EXPECT_GT(Find(1)->pollsLeft, 0);
  EXPECT_EQ(Find(2), nullptr);
  EXPECT_FALSE(bank.GetHandle()->IsLoaded());
  Pump(bank.GetHandle());
  EXPECT_TRUE(bank.GetHandle()->IsLoaded());
  EXPECT_EQ(Find(1)->pollsLeft, 0);
  EXPECT_NE(Find(2), nullptr);
}

// ---- reading in parts ----

TEST_F(DatabankTest, TheRelocationChainResumesWhereTheReadHadGot) {
  DATABANK_WRITER writer;
  const std::vector<uint8_t> pad(1000, 0);
  const int32_t one = writer.AddImage(SAMPLE_CLASS, 1, SAMPLE::MakeImage(1, 0, 0, 0, pad));
  const int32_t two = writer.AddImage(SAMPLE_CLASS, 2, SAMPLE::MakeImage(2, 0, 0, 0, pad));
  const int32_t three = writer.AddImage(SAMPLE_CLASS, 3, SAMPLE::MakeImage(3, 0, 0, 1, Ints({77})));
  // The links cross the images on purpose: 1 points forward to 3, 2 points back to 1, and 3 points
  // into itself. The chain of slots therefore has one stop in each image.
  writer.AddPointer(one, SAMPLE::LINK_OFFSET, three);
  writer.AddPointer(two, SAMPLE::LINK_OFFSET, one);
  writer.AddPointer(three, SAMPLE::DATA_OFFSET, three, SAMPLE::IMAGE_SIZE);
  const int32_t secondImage = writer.GetImageOffset(two);
  m_database->GetFile().SetAsynchronous(true);
  COM_INSTANCE bank = Store(writer);
  bank.GetCommunicator(1);
  FILES_MANAGER::Update();
  ASSERT_TRUE(m_database->GetFile().HasPendingRead());

  // The first image and the start of the second have arrived.
  const int32_t start = bank.GetHandle()->GetIndexRecord()->GetOffset();
  // The transferred position counts from the start of the file, so the databank's own offset is
  // added. The 20 extra bytes end inside the second image, which must then be treated as not there
  // yet.
  m_database->GetFile().SetTransferred(start + secondImage + 20);
  DATA_BANK* databank = Bank(bank);
  // An unlimited budget rules out time as the reason for stopping, so missing data is what ends
  // this step.
  databank->ProcessRead(DATA_BANK::UNLIMITED_BUDGET);
  ASSERT_NE(Find(1), nullptr);
  EXPECT_EQ(Find(2), nullptr);
  // The chain waits at the link slot of the second image. Positions in the chain are counted from
  // byte 16 of the databank, hence the subtraction.
  EXPECT_EQ(databank->GetNextRelocation(), secondImage + static_cast<int32_t>(SAMPLE::LINK_OFFSET) - 16);

  PumpAsync(bank.GetHandle());
  ASSERT_TRUE(bank.GetHandle()->IsLoaded());
  ASSERT_TRUE(Find(2) && Find(3));
  EXPECT_EQ(Find(1)->link, Find(3));
  EXPECT_EQ(Find(2)->link, Find(1));
  ASSERT_NE(Find(3)->data, nullptr);
  EXPECT_EQ(Find(3)->data[0], 77);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(DatabankTest, UnloadingDuringTheReadLeavesTheBufferToTheTask) {
  DATABANK_WRITER writer;
  writer.AddImage(SAMPLE_CLASS, 1, SAMPLE::MakeImage(1));
  m_database->GetFile().SetAsynchronous(true);
  COM_INSTANCE bank = Store(writer);
  bank.GetCommunicator(1);
  FILES_MANAGER::Update();
  ASSERT_TRUE(m_database->GetFile().HasPendingRead());
  // The task is fetched before the unload, because the databank instance that leads to it is gone
  // afterwards.
  READ_DATA_BANK* task = Bank(bank)->GetReadTask();
  ASSERT_NE(task, nullptr);

  bank.GetHandle()->Unload();
  EXPECT_EQ(bank.GetHandle()->GetInstance(), nullptr);
  EXPECT_TRUE(task->IsCancelled());
  // A transfer is still writing into the buffer, so it cannot be freed with the databank. The task
  // takes over the allocation and lets go of the handle, and it stays alive until the transfer is
  // over.
  EXPECT_TRUE(task->OwnsAllocation());
  EXPECT_EQ(task->GetHandle(), nullptr);
  EXPECT_EQ(DATA_BANK::GetLoadedCount(), 0);
  EXPECT_EQ(READ_DATA_BANK::GetLiveCount(), 1);

  // The transfer ends into the task's memory; the task frees it once.
  m_database->GetFile().Complete();
  FILES_MANAGER::FlushReadTasks();
  EXPECT_EQ(READ_DATA_BANK::GetLiveCount(), 0);
  EXPECT_EQ(CountEvents('I'), 0);
  EXPECT_EQ(m_failures.Failures(), 0);
}

// ---- dependencies ----

DATABANK_WRITER WithRawDependency(std::vector<uint8_t> payload, int32_t firstId = 1) {
  DATABANK_WRITER writer;
  const int32_t raw = writer.AddRawDependency(RAW_ID, std::move(payload));
  const int32_t a = writer.AddImage(SAMPLE_CLASS, firstId, SAMPLE::MakeImage(1));
  const int32_t b = writer.AddImage(SAMPLE_CLASS, firstId + 1, SAMPLE::MakeImage(2));
  // The first object is patched to payload byte 0 and the second to byte 2, so the payload needs
  // at least three bytes. {0xAB, 0x01, 0xCD, 0x02} makes them see 0xAB and 0xCD.
  writer.AddRawPatch(raw, a, SAMPLE::RAW_OFFSET, 0);
  writer.AddRawPatch(raw, b, SAMPLE::RAW_OFFSET, 2);
  writer.SetRawGap(raw, 12);
  return writer;
}

TEST_F(DatabankTest, DependenciesLoadFirstAndArePatchedInThenLetGo) {
  DATABANK_WRITER writer = WithRawDependency({0xAB, 0x01, 0xCD, 0x02});
  m_database->GetFile().SetAsynchronous(true);
  COM_INSTANCE bank = Store(writer);
  bank.GetCommunicator(1);

  // The raw databank is let go once the objects are built, so its loaded state has to be noted
  // while stepping; at the end it could no longer be seen.
  bool rawSeenLoaded = false;
  for (int32_t i = 0; i < 100 && !bank.GetHandle()->IsLoaded(); ++i) {
    if (m_database->GetFile().HasPendingRead()) m_database->GetFile().Complete();
    FILES_MANAGER::Update();
    COM_HANDLE* raw = FindHandle(RAW_ID, DATABANK_WRITER::RAW_CLASS);
    if (raw != nullptr && raw->IsLoaded()) rawSeenLoaded = true;
    if (CountEvents('I') > 0) {
      EXPECT_TRUE(rawSeenLoaded) << "an object was built before its dependency";
    }
  }
  ASSERT_TRUE(bank.GetHandle()->IsLoaded());
  ASSERT_TRUE(Find(1) && Find(2));
  EXPECT_EQ(Find(1)->firstRawByte, 0xAB);
  EXPECT_EQ(Find(2)->firstRawByte, 0xCD);

  // Once every object is built the raw data is let go.
  COM_HANDLE* raw = FindHandle(RAW_ID, DATABANK_WRITER::RAW_CLASS);
  ASSERT_NE(raw, nullptr);
  EXPECT_FALSE(raw->IsLoaded());
  EXPECT_EQ(raw->GetInstance(), nullptr);
  // The flag is false again because the pointers patched into the objects lead nowhere once the
  // raw data has gone. Objects have to take what they need from it while they are initialised, as
  // the sample does with firstRawByte.
  EXPECT_FALSE(Bank(bank)->IsRawPatched());
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(DatabankTest, DependenciesLongRelocationsAndPatchesTogetherBindInSlices) {
  STEPPING_TIME::Install(0.05f);
  DATABANK_WRITER writer;
  // Each payload byte equals its own index, so the byte an object sees tells directly which offset
  // it was patched to.
  const int32_t raw = writer.AddRawDependency(RAW_ID, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
  for (int32_t id = 1; id <= 30; ++id) {
    const int32_t object = writer.AddImage(SAMPLE_CLASS, id, SAMPLE::MakeImage(id));
    // Every object points back at the first (long past the second), and at
    // its own payload byte.
    if (object > 0) writer.AddPointer(object, SAMPLE::LINK_OFFSET, 0, 0, object % 2 == 0);
    writer.AddRawPatch(raw, object, SAMPLE::RAW_OFFSET, static_cast<uint32_t>(id % 16));
  }
  ASSERT_GT(writer.GetLongRelocationCount(), 10);
  COM_INSTANCE bank = Store(writer);
  bank.GetCommunicator(1);
  int32_t steps = 0;
  while (!bank.GetHandle()->IsLoaded() && !bank.GetHandle()->IsReadFailed() && steps < 1000) {
    FILES_MANAGER::Update();
    ++steps;
  }
  ASSERT_TRUE(bank.GetHandle()->IsLoaded());
  // More than three steps shows that the work was really cut into slices and that relocations and
  // patches were carried on from one step to the next.
  EXPECT_GT(steps, 3);
  for (int32_t id = 1; id <= 30; ++id) {
    ASSERT_NE(Find(id), nullptr) << id;
    // Offsets repeat after sixteen objects: object 16 sees byte 0 and object 30 sees byte 14.
    EXPECT_EQ(Find(id)->firstRawByte, id % 16) << id;
    EXPECT_EQ(Find(id)->link, id == 1 ? nullptr : Find(1)) << id;
  }
  EXPECT_EQ(FindHandle(RAW_ID, DATABANK_WRITER::RAW_CLASS)->GetInstance(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(DatabankTest, RestoreReadsTheDependenciesAgainAndRepatches) {
  DATABANK_WRITER writer = WithRawDependency({0xAB, 0x01, 0xCD, 0x02});
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* raw = FindHandle(RAW_ID, DATABANK_WRITER::RAW_CLASS);
  ASSERT_NE(raw, nullptr);
  ASSERT_FALSE(raw->IsLoaded());
  // The count is taken after the first load, so that the restore can be shown to cost exactly one
  // more read: the raw data comes back and the databank itself is not read again.
  const int32_t reads = m_database->GetFile().GetReadCount();

  DATA_BANK::GetClassDescriptor()->CallMethod(DATA_BANK::METHOD_RESTORE_ALL_RAW_DEPENDENCIES, nullptr, nullptr,
                                              nullptr);
  EXPECT_TRUE(raw->IsLoaded());
  EXPECT_EQ(m_database->GetFile().GetReadCount(), reads + 1);
  EXPECT_TRUE(Bank(bank)->IsRawPatched());
  DATA_BANK_RAW* data = DATA_BANK_RAW::From(raw->GetInstance());
  ASSERT_NE(data, nullptr);
  // The built objects point into the data read again.
  ASSERT_TRUE(data->IsInPayload(Find(1)->raw));
  // The bytes are read through the raw pointer itself, since firstRawByte was stored when the
  // object was initialised and would look right even without a new patch.
  EXPECT_EQ(Find(1)->raw[0], 0xAB);
  EXPECT_EQ(Find(2)->raw[0], 0xCD);

  DATA_BANK::UnloadAllRawDependencies();
  EXPECT_FALSE(raw->IsLoaded());
  EXPECT_EQ(raw->GetInstance(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(DatabankTest, ARawDependencySharedByTwoDatabanksIsReadOnceAndKeptForBoth) {
  // Bank 1's first object loads bank 2 while bank 1 holds the raw data.
  DATABANK_WRITER first = WithRawDependency({0x11, 0, 0x22, 0}, 1);
  // Two words of the first image are rewritten: the reference now names databank 2, and the word
  // after it tells the object to load that reference while it is initialised. Databank 2 is thus
  // read in the middle of building databank 1.
  first.SetWord(0, SAMPLE::REFERENCE_OFFSET, Packed(DATABANK_WRITER::DATA_BANK_CLASS, 2));
  first.SetWord(0, SAMPLE::LOAD_REFERENCE_OFFSET, 1);
  DATABANK_WRITER second = WithRawDependency({0x11, 0, 0x22, 0}, 11);
  // The reference that Store returns is dropped at once. What brings databank 2 in is the
  // reference held by object 1.
  Store(second, 2);
  COM_INSTANCE bank = Store(first, 1);

  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  ASSERT_TRUE(bank.GetHandle()->IsLoaded());
  COM_HANDLE* other = Find(1)->reference.GetHandle();
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(other->IsLoaded());
  ASSERT_TRUE(Find(11) && Find(12) && Find(2));
  EXPECT_EQ(Find(11)->firstRawByte, 0x11);
  EXPECT_EQ(Find(12)->firstRawByte, 0x22);
  EXPECT_EQ(Find(2)->firstRawByte, 0x22);
  // Two databanks and one raw databank read.
  EXPECT_EQ(m_database->GetFile().GetReadCount(), 3);
  COM_HANDLE* raw = FindHandle(RAW_ID, DATABANK_WRITER::RAW_CLASS);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->GetInstance(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(DatabankTest, ADatabankWithDependenciesInTheBackgroundQueueCompletes) {
  // Bank 2 goes to the background queue; its dependency must run there too.
  COM_INSTANCE first = StartBusyDatabank();
  DATABANK_WRITER withRaw = WithRawDependency({0x33, 0, 0x44, 0}, 11);
  COM_INSTANCE second = Store(withRaw, 2);
  ASSERT_NE(Find(1), nullptr);
  second.GetCommunicator(1);
  // It is enough that one of the two queues has an entry; which of them was chosen does not matter
  // here.
  ASSERT_FALSE(FILES_MANAGER::GetBackgroundQueue(0)->IsEmpty() && FILES_MANAGER::GetBackgroundQueue(1)->IsEmpty());
  // The busy databank at the head of the first list does not finish, so the switch to the
  // background queues has to be forced for databank 2 to get its turn.
  FILES_MANAGER::ForceBackgroundSwitch(true);
  Pump(second.GetHandle(), 200);
  EXPECT_TRUE(second.GetHandle()->IsLoaded());
  EXPECT_FALSE(first.GetHandle()->IsLoaded());
  ASSERT_NE(Find(11), nullptr);
  EXPECT_EQ(Find(11)->firstRawByte, 0x33);
  // With no polls left object 1 reports ready, and databank 1, which was held up all along, can
  // complete as well.
  Find(1)->pollsLeft = 0;
  Pump(first.GetHandle());
  EXPECT_TRUE(first.GetHandle()->IsLoaded());
}

// At exit the loaded databanks are unloaded and the reads still on their
// way cancelled: flushing the read tasks afterwards reads none of them.
TEST_F(DatabankTest, ShutdownCancelsTheDatabanksStillOnTheirWay) {
  DATABANK_WRITER withRaw = WithRawDependency({0x33, 0, 0x44, 0}, 11);
  COM_INSTANCE second = Store(withRaw, 2);
  DATABANK_WRITER plain;
  plain.AddImage(SAMPLE_CLASS, 21, SAMPLE::MakeImage(21));
  COM_INSTANCE third = Store(plain, 3);
  DATABANK_WRITER loaded;
  loaded.AddImage(SAMPLE_CLASS, 31, SAMPLE::MakeImage(31));
  COM_INSTANCE fourth = Store(loaded, 4);
  // Databank 4 is loaded fully before the busy one starts, so that shutdown meets all the states:
  // loaded, being built, and waiting in the queues with and without a dependency.
  ASSERT_NE(fourth.GetCommunicatorNoArgs(), nullptr);

  COM_INSTANCE first = StartBusyDatabank();
  second.GetCommunicator(1);
  third.GetCommunicator(2);
  ASSERT_FALSE(FILES_MANAGER::GetBackgroundQueue(0)->IsEmpty() && FILES_MANAGER::GetBackgroundQueue(1)->IsEmpty());
  // Objects 31 and 1 have already left events. Clearing them makes the later count cover the
  // shutdown alone.
  SAMPLE::Events().clear();

  DATA_BANK::UnloadDatabanks();
  // The unload takes care of the databanks on the loaded list, and the cancel of reads that have
  // not got that far. The flush comes last, so that any read left over would show up as
  // initialised objects.
  DATA_BANK::CancelPendingReads();
  FILES_MANAGER::FlushReadTasks();
  EXPECT_EQ(CountEvents('I'), 0);
  for (const COM_INSTANCE* bank : {&first, &second, &third, &fourth}) {
    EXPECT_FALSE(bank->GetHandle()->IsLoaded());
    EXPECT_EQ(bank->GetHandle()->GetInstance(), nullptr);
  }
  EXPECT_EQ(Find(11), nullptr);
  EXPECT_EQ(Find(21), nullptr);
  EXPECT_EQ(DATA_BANK::GetLoadedCount(), 0);
  EXPECT_EQ(READ_DATA_BANK::GetLiveCount(), 0);
  EXPECT_TRUE(FILES_MANAGER::AreAllQueuesEmpty());
  EXPECT_EQ(m_failures.Failures(), 0);
}

// ---- unloading ----

TEST_F(DatabankTest, ObjectsAreReleasedByTheReleaseOrderOfTheirClasses) {
  DATABANK_WRITER writer;
  writer.AddImage(LAST_RELEASED_CLASS, 1, SAMPLE::MakeImage(1));
  writer.AddImage(SECOND_RELEASED_CLASS, 2, SAMPLE::MakeImage(2));
  writer.AddImage(SAMPLE_CLASS, 3, SAMPLE::MakeImage(3));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  // Events from building are removed so that what remains comes from the unload.
  SAMPLE::Events().clear();
  bank.GetHandle()->Unload();

  std::vector<int32_t> released;
  for (const SAMPLE::EVENT& event : SAMPLE::Events())
    if (event.kind == 'R') released.push_back(event.objectId);
  // Objects go in the passes of their classes and not in stored order: the ordinary class first
  // (3), then the second pass (2), then the class released last (1).
  EXPECT_EQ(released, (std::vector<int32_t>{3, 2, 1}));
  EXPECT_EQ(CountEvents('D'), 3);
  EXPECT_EQ(FindHandle(1, LAST_RELEASED_CLASS), nullptr);
  EXPECT_EQ(FindHandle(3), nullptr);
  EXPECT_EQ(DATA_BANK::GetLoadedCount(), 0);
  EXPECT_EQ(DATA_BANK::GetLoadedListCount(), 0);
}

TEST_F(DatabankTest, UnloadDatabanksLeavesPersistentDatabanks) {
  DATABANK_WRITER kept;
  kept.AddImage(SAMPLE_CLASS, 1, SAMPLE::MakeImage(1));
  DATABANK_WRITER dropped;
  dropped.AddImage(SAMPLE_CLASS, 2, SAMPLE::MakeImage(2));
  COM_INSTANCE keptBank = Store(kept, 1);
  COM_INSTANCE droppedBank = Store(dropped, 2);
  ASSERT_NE(keptBank.GetCommunicatorNoArgs(), nullptr);
  ASSERT_NE(droppedBank.GetCommunicatorNoArgs(), nullptr);

  uint8_t on = 1;
  KCOM::CLASS_DESCRIPTOR* descriptor = DATA_BANK::GetClassDescriptor();
  // The call goes through the class descriptor, the way a script makes it: the databank reference
  // is the first argument and the flag is passed as the address of a byte.
  descriptor->CallMethod(DATA_BANK::METHOD_SET_PERSISTANT, &keptBank, nullptr, &on);
  EXPECT_TRUE(Bank(keptBank)->IsPersistant());
  descriptor->CallMethod(DATA_BANK::METHOD_UNLOAD_DATABANKS, nullptr, nullptr, nullptr);

  EXPECT_TRUE(keptBank.GetHandle()->IsLoaded());
  EXPECT_NE(Find(1), nullptr);
  EXPECT_EQ(droppedBank.GetHandle()->GetInstance(), nullptr);
  EXPECT_EQ(FindHandle(2), nullptr);
  EXPECT_EQ(DATA_BANK::GetLoadedCount(), 1);

  // A databank that is not loaded (never, or no more) has no record to
  // mark: a script's call, warned, never reported, and nothing changes.
  EXPECT_EQ(m_failures.Failures(), 0);
  // Databank 2 was unloaded just above, so the reference is valid but has no instance behind it.
  COM_INSTANCE unloaded(COM_HANDLE_ID(2));
  descriptor->CallMethod(DATA_BANK::METHOD_SET_PERSISTANT, &unloaded, nullptr, &on);
  EXPECT_TRUE(Logged("DATA_BANK::SetDatabankPersistant : the databank 2 isn't loaded; nothing is changed"));
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_EQ(m_failures.Warnings(), 1);
  EXPECT_EQ(DATA_BANK::GetLoadedCount(), 1);
}

// ---- refusals ----

struct REFUSAL {
  const char* name;
  // Runs on the writer before the bytes are built, for faults the writer can produce itself, such
  // as another version number. It may be empty.
  std::function<void(DATABANK_WRITER&)> shape;
  // Damages the built databank and raw data (offsets from the writer).
  std::function<void(const DATABANK_WRITER&, std::vector<uint8_t>&, std::vector<uint8_t>&)> damage;
  // A part of the warning that must be logged. It ties each case to its own check, so that a
  // refusal for some other reason does not pass.
  const char* text;
  // Takes the raw databank out of the database after both have been added, so that the dependency
  // names an object that cannot be found.
  bool removeRaw = false;
};

class DatabankRefusalTest : public DatabankTest, public ::testing::WithParamInterface<REFUSAL> {};

TEST_P(DatabankRefusalTest, DamagedDataIsRefusedAndTheWaiterReturns) {
  const REFUSAL& c = GetParam();
  DATABANK_WRITER writer;
  const int32_t raw = writer.AddRawDependency(RAW_ID, {1, 2, 3, 4, 5, 6, 7, 8});
  const int32_t a = writer.AddImage(SAMPLE_CLASS, 1, SAMPLE::MakeImage(1));
  const int32_t b = writer.AddImage(SAMPLE_CLASS, 2, SAMPLE::MakeImage(2));
  // The undamaged databank has one of everything the cases need: a short relocation from a to b, a
  // long one from b back to a, and a patch of b to payload byte 4. The long table therefore holds
  // a single entry.
  writer.AddPointer(a, SAMPLE::LINK_OFFSET, b);
  writer.AddPointer(b, SAMPLE::LINK_OFFSET, a, 0, true);
  writer.AddRawPatch(raw, b, SAMPLE::RAW_OFFSET, 4);
  if (c.shape) c.shape(writer);
  std::vector<uint8_t> data = writer.Build();
  std::vector<uint8_t> rawData = writer.BuildRaw(raw);
  // Damage is done to the finished bytes, after the writer has computed its offsets, so the writer
  // cannot correct it.
  if (c.damage) c.damage(writer, data, rawData);
  m_database->AddObject(DATABANK_WRITER::RAW_CLASS, RAW_ID, rawData);
  m_database->AddObject(DATABANK_WRITER::DATA_BANK_CLASS, 1, data);
  if (c.removeRaw) m_database->RemoveObject(DATABANK_WRITER::RAW_CLASS, RAW_ID);

  COM_INSTANCE bank(COM_HANDLE_ID(1));
  // This call waits for the databank. That it returns at all is part of the test, since a refused
  // read must release whoever waits for it.
  bank.GetCommunicatorNoArgs();
  EXPECT_TRUE(bank.GetHandle()->IsReadFailed());
  EXPECT_FALSE(bank.GetHandle()->IsLoaded());
  EXPECT_TRUE(Bank(bank) == nullptr || Bank(bank)->IsFailed());
  // Refusal has to come before the first object is initialised; half a databank must not be left
  // behind.
  EXPECT_EQ(CountEvents('I'), 0);
  EXPECT_EQ(FindHandle(1), nullptr);
  EXPECT_TRUE(Logged(c.text)) << c.text;
  EXPECT_EQ(m_failures.Failures(), 0) << "damaged data is a warning, never a failure report";
  COM_HANDLE* dependency = FindHandle(RAW_ID, DATABANK_WRITER::RAW_CLASS);
  // The handle of the raw databank may or may not have been created, depending on how early the
  // refusal came. If it exists it must not hold data.
  if (dependency != nullptr) {
    EXPECT_EQ(dependency->GetInstance(), nullptr);
  }
  EXPECT_EQ(READ_DATA_BANK::GetLiveCount(), 0);
}

// Gives the position, in the built databank, of the link pointer of an object. Before loading,
// this word holds the relocation and not an address.
size_t SlotOf(const DATABANK_WRITER& writer, int32_t object) {
  return static_cast<size_t>(writer.GetImageOffset(object)) + SAMPLE::LINK_OFFSET;
}

// Offsets used by the cases: in the databank the object count is the 16-bit value at 16, the first
// relocation is at 24 and tables of 16-byte entries start at 32. With d[17] = 0x7F the count 2
// becomes 0x7F02, or 32514 entries of 16 bytes, far beyond the data. A first relocation of 8 means
// byte 8 + 16 = 24, inside the header. In the raw databank the patch count is at 16 and the first
// patch at 32, its target before its source; source 9 passes the payload of 8 bytes.
INSTANTIATE_TEST_SUITE_P(
    Damage, DatabankRefusalTest,
    ::testing::Values(
        REFUSAL{"version", [](DATABANK_WRITER& w) { w.SetVersion(87); }, nullptr, "format version 87, not 88"},
        REFUSAL{"under_512_bytes", [](DATABANK_WRITER& w) { w.SetMinimumSize(0); }, nullptr,
                "under the 512 bytes of a databank"},
        REFUSAL{"negative_count", nullptr,
                [](const DATABANK_WRITER&, std::vector<uint8_t>& d, std::vector<uint8_t>&) { d[16] = d[17] = 0xFF; },
                "counts -1 objects"},
        REFUSAL{"tables_past_the_end", nullptr,
                [](const DATABANK_WRITER&, std::vector<uint8_t>& d, std::vector<uint8_t>&) { d[17] = 0x7F; },
                "pass the end"},
        REFUSAL{"image_outside", nullptr,
                [](const DATABANK_WRITER&, std::vector<uint8_t>& d, std::vector<uint8_t>&) {
                  // Byte 60 is the image offset in the second table entry: 32 bytes of header, one
                  // entry of 16, then 12 bytes in. Here it points 4 bytes past the end.
                  PutInt(d, 32 + 16 + 12, static_cast<int32_t>(d.size()) + 4);
                },
                "lies at"},
        REFUSAL{"images_out_of_order", nullptr,
                [](const DATABANK_WRITER&, std::vector<uint8_t>& d, std::vector<uint8_t>&) {
                  // The same word, now 40: inside the data, but in the tables and ahead of the
                  // image before it.
                  PutInt(d, 32 + 16 + 12, 40);
                },
                "lies at"},
        REFUSAL{"slot_in_the_tables", nullptr,
                [](const DATABANK_WRITER&, std::vector<uint8_t>& d, std::vector<uint8_t>&) { PutInt(d, 24, 8); },
                "lies outside its images"},
        REFUSAL{"target_past_the_end", nullptr,
                [](const DATABANK_WRITER& w, std::vector<uint8_t>& d, std::vector<uint8_t>&) {
                  // A slot packs two 16-bit halves. The low half 0xFFFE leads to a target far past
                  // the end of so small a databank, while the zero high half keeps it a short
                  // relocation.
                  PutInt(d, SlotOf(w, 0), 0x0000FFFE);
                },
                "points outside its data"},
        REFUSAL{"long_index_past_the_table", nullptr,
                [](const DATABANK_WRITER& w, std::vector<uint8_t>& d, std::vector<uint8_t>&) {
                  // A high half of 0xFFFF marks a long relocation, and the low half is the index
                  // into the long table. Index 5 is asked of a table with one entry.
                  PutInt(d, SlotOf(w, 1), static_cast<int32_t>(0xFFFF0005u));
                },
                "long relocation 5"},
        REFUSAL{"backward_step", nullptr,
                [](const DATABANK_WRITER&, std::vector<uint8_t>& d, std::vector<uint8_t>&) {
                  // The long table's one entry (the chain's last slot): a step back.
                  PutInt(d, 32 + 3 * 16, -8);
                },
                "followed by a step of -8"},
        REFUSAL{"dependency_of_another_class",
                [](DATABANK_WRITER& w) { w.SetDependencyClass(0, DATABANK_WRITER::DATA_BANK_CLASS); }, nullptr,
                "is of class 7, not a raw databank"},
        REFUSAL{"dependency_in_no_database", nullptr, nullptr, "is in no database", true},
        REFUSAL{"patch_target_outside", nullptr,
                [](const DATABANK_WRITER&, std::vector<uint8_t>&, std::vector<uint8_t>& r) { PutInt(r, 32, 0x100000); },
                "lies outside its data"},
        REFUSAL{"patch_source_outside", nullptr,
                [](const DATABANK_WRITER&, std::vector<uint8_t>&, std::vector<uint8_t>& r) { PutInt(r, 36, 9); },
                "lies outside its data"},
        REFUSAL{"patch_count_negative", nullptr,
                [](const DATABANK_WRITER&, std::vector<uint8_t>&, std::vector<uint8_t>& r) { PutInt(r, 16, -1); },
                "has no valid data"}),
    [](const ::testing::TestParamInfo<REFUSAL>& info) { return info.param.name; });

TEST_F(DatabankTest, ADependencyWhoseReadFailsRefusesTheDatabank) {
  DATABANK_WRITER writer = WithRawDependency({1, 2, 3, 4});
  COM_INSTANCE bank = Store(writer);
  bank.GetCommunicator(1);
  FILES_MANAGER::Update();  // the databank's own read, then its header
  ASSERT_NE(FindHandle(RAW_ID, DATABANK_WRITER::RAW_CLASS), nullptr);
  // The databank's own read is already over, so the transfer that fails is the one of its
  // dependency. Set any earlier, this would test the failure of the databank itself.
  m_database->GetFile().FailNextTransfer();
  Pump(bank.GetHandle());
  EXPECT_TRUE(bank.GetHandle()->IsReadFailed());
  EXPECT_EQ(CountEvents('I'), 0);
  EXPECT_TRUE(Logged("a dependency of databank 1 cannot be loaded"));
  EXPECT_EQ(FindHandle(RAW_ID, DATABANK_WRITER::RAW_CLASS)->GetInstance(), nullptr);
}

// A raw dependency the catalogue does not hold (a damaged or incomplete
// big file) is the data's fault: one warning, naming where the databank
// comes from, and the databank refused; no failure report.
TEST_F(DatabankTest, ADependencyMissingFromTheCatalogueIsWarnedAndRefusesTheDatabank) {
  DATABANK_WRITER writer = WithRawDependency({1, 2, 3, 4});
  COM_INSTANCE bank = Store(writer);
  // Store puts the raw databank in the database together with the databank, so it has to be taken
  // out again afterwards and before the load begins.
  m_database->RemoveObject(DATABANK_WRITER::RAW_CLASS, RAW_ID);
  bank.GetCommunicator(1);
  Pump(bank.GetHandle());
  EXPECT_TRUE(bank.GetHandle()->IsReadFailed());
  EXPECT_EQ(CountEvents('I'), 0);
  EXPECT_TRUE(Logged("dependency 10_" + std::to_string(RAW_ID) + " of databank 1 is in no database (from " +
                     std::string(m_database->GetName().GetBuffer()) + ")"));
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_EQ(m_failures.Warnings(), 1) << "one warning, naming the databank's source";
}

TEST_F(DatabankTest, AFailedReadOfTheDatabankRefusesIt) {
  DATABANK_WRITER writer;
  writer.AddImage(SAMPLE_CLASS, 1, SAMPLE::MakeImage(1));
  COM_INSTANCE bank = Store(writer);
  // Nothing has been read yet, so the failure hits the first transfer, that of the databank's own
  // data.
  m_database->GetFile().FailNextTransfer();
  bank.GetCommunicatorNoArgs();
  EXPECT_TRUE(bank.GetHandle()->IsReadFailed());
  EXPECT_EQ(CountEvents('I'), 0);
  EXPECT_TRUE(Logged("the data of databank 1 could not be read (from " +
                     std::string(m_database->GetName().GetBuffer()) + ")"))
      << "the warning names where the databank comes from";
}

}  // namespace
}  // namespace VYN::TEST
