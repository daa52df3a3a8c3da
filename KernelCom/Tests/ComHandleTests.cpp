#include <gtest/gtest.h>

#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/File/ReadCommunicator.h"
#include "KernelCom/Tests/HandleTestSupport.h"

namespace VYN {
namespace {

using TEST::BYTES;
using TEST::g_testLog;
using TEST::HANDLE_TEST;
using TEST::OBJECT_DATA;
using TEST::TEST_OBJECT;
using TEST::TEST_OBJECT_CLASS;

class ComHandleTest : public HANDLE_TEST {
 protected:
  // A referenced handle of a stored object, not loaded.
  COM_INSTANCE Banked(int32_t objectId, const std::vector<uint8_t>& data) {
    Store(objectId, data);
    COM_INSTANCE reference(TEST_OBJECT_CLASS, objectId);
    EXPECT_FALSE(reference.IsNull());
    return reference;
  }
  bool Has(const std::string& text) const {
    for (const std::string& line : m_failures.Texts())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

// ---- loading ----

TEST_F(ComHandleTest, SynchronousLoadReadsTheChunksAndTellsTheObject) {
  COM_INSTANCE reference = Banked(1, ValueData(17));
  COM_HANDLE* handle = reference.GetHandle();
  EXPECT_TRUE(handle->IsDatabankObject());
  KCOM::COMMUNICATOR* object = handle->GetCommunicator(0);
  ASSERT_NE(object, nullptr);
  EXPECT_TRUE(handle->IsLoaded());
  EXPECT_FALSE(handle->IsReadQueued());
  EXPECT_EQ(static_cast<TEST_OBJECT*>(object)->value, 17);
  EXPECT_EQ(g_testLog.loadedCalls, 1);
  EXPECT_EQ(object->GetHandle(), handle);
  // Loaded: a further dereference reads nothing.
  EXPECT_EQ(handle->GetCommunicator(0), object);
  EXPECT_EQ(g_testLog.reads, 1);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(ComHandleTest, DeferredLoadReturnsAtOnceAndALaterWaitQueuesItsOwnRead) {
  COM_INSTANCE reference = Banked(1, ValueData(5));
  COM_HANDLE* handle = reference.GetHandle();
  KCOM::COMMUNICATOR* object = handle->GetCommunicator(1);
  ASSERT_NE(object, nullptr);
  EXPECT_TRUE(handle->IsReadQueued());
  EXPECT_FALSE(handle->IsLoaded());
  EXPECT_EQ(g_testLog.reads, 0);

  EXPECT_EQ(handle->GetCommunicator(0), object);
  EXPECT_TRUE(handle->IsLoaded());
  // The first read, still queued, finds the object loaded and reads nothing.
  FILES_MANAGER::FlushReadTasks();
  EXPECT_EQ(g_testLog.reads, 1);
  EXPECT_EQ(g_testLog.loadedCalls, 1);
}

TEST_F(ComHandleTest, DynamicHandleIsInstantiatedWithoutARead) {
  COM_HANDLE* handle = DATABASE::GetDynamicDatabase()->CreateObjectHandle(TEST_OBJECT_CLASS, -50, VYN_STRING());
  ASSERT_NE(handle, nullptr);
  handle->SetDatabase(DATABASE::GetDynamicDatabase());
  ASSERT_TRUE(handle->IsDynamicObject());
  ASSERT_NE(handle->GetCommunicator(0), nullptr);
  EXPECT_TRUE(handle->IsReadQueued());
  EXPECT_FALSE(handle->IsLoaded());
  EXPECT_EQ(KCOM::READ_COMMUNICATOR::GetLiveCount(), 0);
  COM_INSTANCE owner(handle);
}

TEST_F(ComHandleTest, CopyModeAnswersTheLastInstanceOfTheChain) {
  COM_INSTANCE reference;
  reference.CreateNew(TEST_OBJECT_CLASS, VYN_STRING());
  COM_HANDLE* handle = reference.GetHandle();
  KCOM::COMMUNICATOR* head = handle->GetInstance();
  TEST_OBJECT copy(m_objects.get(), handle);
  handle->AppendCopy(&copy);
  EXPECT_EQ(handle->GetCopyCount(), 1);
  EXPECT_EQ(handle->GetFirstCopy(), &copy);

  BeginCopyMode(COM_ID(7, 1));
  EXPECT_EQ(handle->GetCommunicator(0), &copy);
  EndCopyMode();
  EXPECT_EQ(handle->GetCommunicator(0), head);

  handle->RemoveCopy(&copy);
  EXPECT_FALSE(handle->IsInChain(&copy));
  EXPECT_EQ(handle->GetInstance(), head);
  EXPECT_EQ(copy.GetNextInstance(), nullptr);
}

// Stored data naming an object its database does not hold (a damaged
// databank): warned once, naming the database, and not loaded.
TEST_F(ComHandleTest, ObjectWithoutIndexRecordIsWarnedOnceAndNotLoaded) {
  COM_HANDLE* handle = m_database->CreateObjectHandle(TEST_OBJECT_CLASS, 60, VYN_STRING());
  COM_INSTANCE reference(handle);
  ASSERT_NE(handle->GetCommunicator(0), nullptr);
  EXPECT_FALSE(handle->IsLoaded());
  EXPECT_TRUE(handle->IsReadFailed());
  EXPECT_TRUE(Has("COM_HANDLE::PushReadTask() : _pIdxId is NULL : TEST_OBJECT(5001)::(60) (not in " +
                  std::string(m_database->GetName().GetBuffer()) + "); it is not loaded"));
  handle->GetCommunicator(0);
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_EQ(m_failures.Warnings(), 1);
}

// An object made at run time in a stored database (a databank making a
// part of its object) is a run-time object: made at once and loaded,
// nothing read for it, nothing warned.
TEST_F(ComHandleTest, AnObjectMadeAtRunTimeInAStoredDatabaseIsReadFromNowhere) {
  COM_INSTANCE made(KCOM::FindCommunicatorDescriptor(TEST_OBJECT_CLASS)->CreateInstance(m_database.get()));
  ASSERT_FALSE(made.IsNull());
  COM_HANDLE* handle = made.GetHandle();
  EXPECT_EQ(handle->GetDatabase(), m_database.get());
  EXPECT_TRUE(handle->IsDynamicObject());
  EXPECT_FALSE(handle->IsDatabankObject());
  EXPECT_TRUE(handle->IsLoaded());
  EXPECT_FALSE(handle->IsReadQueued());
  EXPECT_NE(handle->GetInstance(), nullptr);
  EXPECT_EQ(g_testLog.reads, 0);
  EXPECT_EQ(m_failures.Warnings(), 0);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(ComHandleTest, ClassWithoutCommunicatorGivesNoInstance) {
  COM_HANDLE* handle = COM_HANDLE::Create(m_database.get(), 4444, 1);
  EXPECT_EQ(handle->GetCommunicator(0), nullptr);
  EXPECT_EQ(m_failures.Failures(), 1);
  COM_HANDLE::Destroy(handle);
  COM_INSTANCE reference;
  EXPECT_FALSE(reference.SetFromID(4444, 1));

  // A communicator class that registers no construction makes no object.
  KCOM::COMMUNICATOR_DESCRIPTOR bare(VYN_STRING("BARE"), 5004, nullptr, 64, nullptr, VYN_STRING());
  bare.Init();
  COM_HANDLE* orphan = bare.CreateInstance();
  EXPECT_EQ(orphan, nullptr);
  EXPECT_EQ(bare.GetHandleCount(), 0);
  EXPECT_EQ(bare.GetLiveInstanceCount(), 0);
}

int32_t BuildsNothing(void*, void*, void*) { return 0; }
void InitBuildsNothing(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&BuildsNothing, &BuildsNothing);
}

TEST_F(ComHandleTest, ReferenceToAClassThatMakesNoObjectIsWarnedAndGivesNone) {
  // Stored data names the class: a warning, no object, the memory given
  // back, and nothing of the bare memory ever used as an object.
  struct CASE {
    const char* what;
    int32_t size;
    bool initialised;
  };
  for (const CASE& c : {CASE{"construction builds nothing", 256, true}, CASE{"never initialised", 256, false},
                        CASE{"smaller than an object", 4, true}}) {
    SCOPED_TRACE(c.what);
    KCOM::COMMUNICATOR_DESCRIPTOR empty(VYN_STRING("EMPTY"), 5005, nullptr, c.size, &InitBuildsNothing,
                                        VYN_STRING());
    if (c.initialised) empty.Init();
    const int warnings = m_failures.Warnings();
    COM_HANDLE* handle = DATABASE::GetDynamicDatabase()->CreateObjectHandle(5005, -7, VYN_STRING(), &empty);
    ASSERT_NE(handle, nullptr);
    handle->SetDatabase(DATABASE::GetDynamicDatabase());
    EXPECT_EQ(handle->GetCommunicator(0), nullptr);
    EXPECT_EQ(handle->GetInstance(), nullptr);
    EXPECT_EQ(empty.GetLiveInstanceCount(), 0);
    EXPECT_EQ(m_failures.Warnings(), warnings + 1);
    EXPECT_EQ(m_failures.Failures(), 0);
    EXPECT_EQ(empty.CreateInstance(), nullptr);
    DropHandles(&empty);
  }
}

TEST_F(ComHandleTest, FailedTransfersAndMissingFilesEndTheWait) {
  struct CASE {
    const char* what;
    void (*prepare)(TEST::FAKE_DATABASE&);
  };
  const CASE cases[] = {
      {"failed transfer", [](TEST::FAKE_DATABASE& database) { database.GetFile().FailNextTransfer(); }},
      {"refused transfer", [](TEST::FAKE_DATABASE& database) { database.GetFile().FailNextIssue(); }},
      {"no part file", [](TEST::FAKE_DATABASE& database) { database.SetPartFileAvailable(false); }},
  };
  int32_t objectId = 70;
  for (const CASE& c : cases) {
    COM_INSTANCE reference = Banked(objectId++, ValueData(3));
    c.prepare(*m_database);
    ASSERT_NE(reference.GetHandle()->GetCommunicator(0), nullptr) << c.what;
    EXPECT_FALSE(reference.GetHandle()->IsLoaded()) << c.what;
    EXPECT_TRUE(reference.GetHandle()->IsReadFailed()) << c.what;
    EXPECT_EQ(g_testLog.reads, 0) << c.what;
    m_database->SetPartFileAvailable(true);
  }
}

// A catalogue entry whose bytes its part file does not hold (a damaged
// offset or size word) is warned with the file and the object, and neither
// read nor given a buffer: for every kind of read, the object stays
// unloaded and nothing is reported as the program's fault.
TEST_F(ComHandleTest, EntriesPastTheirPartFileAreWarnedAndNeitherReadNorAllocated) {
  struct CASE {
    const char* what;
    int32_t offset;  // relative to the object's own, or absolute when set
    bool absoluteOffset;
    int32_t size;
    bool databankRead;
  };
  const CASE cases[] = {
      {"size word 0x7FFFFFFF", 0, false, 0x7FFFFFFF, false},
      {"size word -1", 0, false, -1, false},
      {"offset word -16", -16, true, 8, false},
      {"offset past the end", 0x7FFFFF00, true, 8, false},
      {"databank read, size word 0x7FFFFFFF", 0, false, 0x7FFFFFFF, true},
      {"databank read, size word -1", 0, false, -1, true},
  };
  int32_t objectId = 80;
  for (const CASE& c : cases) {
    m_failures.Clear();
    IDX_ID* record = Store(objectId, ValueData(3));
    record->_nSize = c.size;
    if (c.absoluteOffset) record->_nOffset = c.offset;
    COM_INSTANCE reference(TEST_OBJECT_CLASS, objectId);
    m_objects->SetDatabankRead(c.databankRead);
    reference.GetHandle()->GetCommunicator(0);
    m_objects->SetDatabankRead(false);
    EXPECT_FALSE(reference.GetHandle()->IsLoaded()) << c.what;
    EXPECT_TRUE(reference.GetHandle()->IsReadFailed()) << c.what;
    EXPECT_EQ(g_testLog.reads, 0) << c.what;
    EXPECT_EQ(m_failures.Failures(), 0) << c.what;
    EXPECT_EQ(m_failures.Warnings(), 1) << c.what;
    EXPECT_TRUE(Has("TEST_OBJECT(5001)::(" + std::to_string(objectId) + ") : " + std::to_string(c.size) +
                    " bytes at " + std::to_string(record->_nOffset) + " do not lie in the"))
        << c.what;
    EXPECT_TRUE(Has(m_database->GetName().GetBuffer())) << c.what;
    // Asked again, it is not read again.
    reference.GetHandle()->GetCommunicator(0);
    EXPECT_EQ(m_failures.Warnings(), 1) << c.what;
    EXPECT_EQ(KCOM::READ_COMMUNICATOR::GetLiveCount(), 0) << c.what;
    ++objectId;
  }
}

// A wait no read ends in time (a file too slow or too large for it) is
// warned, never reported: the caller goes on with the object not loaded.
TEST_F(ComHandleTest, WaitThatNeverEndsGivesUpWithAWarning) {
  COM_INSTANCE reference = Banked(1, ValueData(3));
  m_database->GetFile().SetAsynchronous(true);
  SetLoadWaitLimit(30.0f);
  KCOM::COMMUNICATOR* object = reference.GetHandle()->GetCommunicator(0);
  ASSERT_NE(object, nullptr);
  EXPECT_FALSE(reference.GetHandle()->IsLoaded());
  EXPECT_TRUE(Has("gave up waiting for TEST_OBJECT(5001)::(1)"));
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_EQ(m_failures.Warnings(), 1);
  // The read goes on and completes later.
  m_database->GetFile().Complete();
  FILES_MANAGER::FlushReadTasks();
  EXPECT_TRUE(reference.GetHandle()->IsLoaded());
  EXPECT_EQ(TEST::HANDLE_TEST::Object(reference)->value, 3);
}

TEST_F(ComHandleTest, HandleReleasedBeforeItsQueuedReadRunsIsForgottenByTheRead) {
  COM_INSTANCE reference = Banked(1, ValueData(3));
  reference.GetHandle()->GetCommunicator(2);
  ASSERT_EQ(KCOM::READ_COMMUNICATOR::GetLiveCount(), 1);
  reference.Clear();
  EXPECT_EQ(m_objects->FindHandle(1), nullptr);
  FILES_MANAGER::FlushReadTasks();
  EXPECT_EQ(g_testLog.reads, 0);
  EXPECT_EQ(KCOM::READ_COMMUNICATOR::GetLiveCount(), 0);
}

TEST_F(ComHandleTest, ReaderThatLoadsAnotherObjectGetsItBeforeItGoesOn) {
  Store(2, ValueData(22));
  COM_INSTANCE reference = Banked(
      1, OBJECT_DATA().Chunk("REF", 1, BYTES().Int(TEST_OBJECT_CLASS).Int(2)).Chunk("VALUE", 1, BYTES().Int(11)));
  ASSERT_NE(reference.GetCommunicatorNoArgs(), nullptr);
  TEST_OBJECT* object = Object(reference);
  EXPECT_EQ(object->value, 11);
  ASSERT_FALSE(object->reference.IsNull());
  EXPECT_TRUE(object->reference.GetHandle()->IsLoaded());
  EXPECT_EQ(Object(object->reference)->value, 22);
}

TEST_F(ComHandleTest, PartitionClassReadStartsAfterItsFirstChunk) {
  constexpr int32_t PARTITION_CLASS = 5003;
  KCOM::COMMUNICATOR_PARTITION_DESCRIPTOR partitions(
      VYN_STRING("TEST_PARTITION"), PARTITION_CLASS, nullptr, static_cast<int32_t>(sizeof(TEST_OBJECT)),
      [](KCOM::CLASS_DESCRIPTOR* descriptor) {
        descriptor->SetConstructDestruct(
            [](void* self, void*, void* arguments) -> int32_t {
              new (self) TEST_OBJECT(KCOM::FindCommunicatorDescriptor(PARTITION_CLASS),
                                     static_cast<COM_HANDLE*>(arguments));
              return 0;
            },
            &TEST::DestructTestObject);
        descriptor->AddChunkReader("VALUE", 1, &TEST::ReadValue);
      },
      VYN_STRING());
  partitions.Init();
  EXPECT_TRUE(partitions.IsDatabankRead());

  // The first chunk holds the partition data, which is not read here: it
  // has no reader and is not reported.
  Store(1, OBJECT_DATA().Chunk("PARTITIO", 1, BYTES().Int(1).Int(2).Int(3)).Chunk("VALUE", 1, BYTES().Int(12)),
        PARTITION_CLASS);
  // A first chunk that claims more bytes than the object has.
  Store(2, OBJECT_DATA().ChunkWithSize("PARTITIO", 1, 64, BYTES().Int(1)), PARTITION_CLASS);
  {
    COM_INSTANCE good(PARTITION_CLASS, 1);
    good.GetCommunicatorNoArgs();
    EXPECT_TRUE(good.GetHandle()->IsLoaded());
    EXPECT_EQ(Object(good)->value, 12);
    EXPECT_EQ(m_failures.Failures(), 0);

    COM_INSTANCE bad(PARTITION_CLASS, 2);
    bad.GetCommunicatorNoArgs();
    EXPECT_FALSE(bad.GetHandle()->IsLoaded());
    EXPECT_TRUE(bad.GetHandle()->IsReadFailed());
    EXPECT_TRUE(Has("bad partition header of TEST_PARTITION(5003)::(2)"));
    EXPECT_EQ(m_failures.Failures(), 0) << "damaged data is warned, not reported as the program's fault";
  }
  DropHandles(&partitions);
}

TEST_F(ComHandleTest, DatabankReadClassWithoutDatabankReaderFailsItsReadAtOnce) {
  m_objects->SetDatabankRead(true);
  COM_INSTANCE reference = Banked(1, ValueData(3));
  reference.GetCommunicatorNoArgs();
  m_objects->SetDatabankRead(false);
  EXPECT_TRUE(reference.GetHandle()->IsReadFailed());
  EXPECT_TRUE(Has("no databank read for TEST_OBJECT(5001)::(1)"));
  EXPECT_FALSE(reference.GetHandle()->LoadPartitionIfStreamed(0));
}

// ---- chunks ----

TEST_F(ComHandleTest, ChunkWithoutReaderIsReportedSkippedAndFailsTheRead) {
  COM_INSTANCE reference = Banked(
      1, OBJECT_DATA().Chunk("VALUE", 1, BYTES().Int(8)).Chunk("UNKNOWN", 3, BYTES().Int(0)).Chunk("EMPTY", 1));
  reference.GetCommunicatorNoArgs();
  COM_HANDLE* handle = reference.GetHandle();
  EXPECT_EQ(Object(reference)->value, 8);
  EXPECT_TRUE(Has("no reader of chunk UNKNOWN_ version 3"));
  // Skipped by its size: the chunk after it was still read.
  EXPECT_EQ(g_testLog.reads, 2);
  EXPECT_FALSE(handle->IsLoaded());
  EXPECT_TRUE(handle->IsReadFailed());
  EXPECT_EQ(g_testLog.loadedCalls, 0);
}

// An empty chunk is read the same wherever it lies: its reader gets a
// stream of no bytes, the last chunk's included.
TEST_F(ComHandleTest, EmptyChunksGetAnEmptyStreamTheLastOneToo) {
  COM_INSTANCE reference = Banked(1, OBJECT_DATA().Chunk("EMPTY", 1).Chunk("VALUE", 1, BYTES().Int(4)).Chunk("EMPTY", 1));
  reference.GetCommunicatorNoArgs();
  EXPECT_TRUE(reference.GetHandle()->IsLoaded());
  EXPECT_EQ(g_testLog.reads, 3);
  EXPECT_EQ(g_testLog.nullStreams, 0);
  EXPECT_EQ(g_testLog.emptyStreams, 2);
}

TEST_F(ComHandleTest, MalformedChunkSizesFailTheReadWithoutReadingPastTheData) {
  struct CASE {
    const char* what;
    std::vector<uint8_t> data;
  };
  const CASE cases[] = {
      {"negative size", OBJECT_DATA().ChunkWithSize("VALUE", 1, -4, BYTES().Int(1)).Get()},
      {"size past the end", OBJECT_DATA().ChunkWithSize("VALUE", 1, 400, BYTES().Int(1)).Get()},
      {"second size past the end",
       OBJECT_DATA().Chunk("VALUE", 1, BYTES().Int(1)).ChunkWithSize("EMPTY", 1, 9, BYTES().Int(1)).Get()},
      {"truncated header", BYTES().Tag("VALUE").Int(1).Get()},
  };
  int32_t objectId = 10;
  for (const CASE& c : cases) {
    COM_INSTANCE reference = Banked(objectId++, c.data);
    reference.GetCommunicatorNoArgs();
    EXPECT_FALSE(reference.GetHandle()->IsLoaded()) << c.what;
    EXPECT_TRUE(reference.GetHandle()->IsReadFailed()) << c.what;
  }
}

TEST_F(ComHandleTest, ShortTagsArePaddedAndMatchOnlyOnAllEightBytes) {
  COM_INSTANCE reference;
  reference.CreateNew(TEST_OBJECT_CLASS, VYN_STRING());
  Object(reference)->value = 99;
  KCORE::MEM_STREAM stored;
  const int32_t written = reference.GetHandle()->WriteChunks(stored);
  const std::vector<uint8_t> expected =
      OBJECT_DATA().Chunk("VALUE", 1, BYTES().Int(99)).Chunk("DBRAW", 1, BYTES().Int(3).Byte('r').Byte('a').Byte('w'));
  ASSERT_EQ(written, static_cast<int32_t>(expected.size()));
  ASSERT_EQ(stored.GetSize(), written);
  EXPECT_EQ(std::memcmp(stored.GetBuffer(), expected.data(), expected.size()), 0);
  EXPECT_EQ(std::memcmp(stored.GetBuffer() + 20, "DBRAW___", 8), 0);

  // "DBRAWX__" and version 2 are other chunks.
  COM_INSTANCE other = Banked(
      1, OBJECT_DATA().Chunk("DBRAW", 1, BYTES().Int(0)).Chunk("DBRAWX", 1).Chunk("DBRAW", 2, BYTES().Int(0)));
  other.GetCommunicatorNoArgs();
  EXPECT_EQ(g_testLog.reads, 1);
  EXPECT_TRUE(Has("DBRAWX__ version 1"));
  EXPECT_TRUE(Has("DBRAW___ version 2"));
  // Chunks the data brings without a reader are the data's fault: warned,
  // never a failure report (which ends a program running without boxes).
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(ComHandleTest, StoredChunksReadBackIntoAnObject) {
  COM_INSTANCE source;
  source.CreateNew(TEST_OBJECT_CLASS, VYN_STRING());
  Object(source)->value = 7;
  KCORE::MEM_STREAM stored;
  source.GetHandle()->WriteChunks(stored);

  COM_INSTANCE target;
  target.CreateNew(TEST_OBJECT_CLASS, VYN_STRING());
  EXPECT_TRUE(target.GetHandle()->ReadChunksReportMissing(stored.GetBuffer(), stored.GetSize()));
  EXPECT_EQ(Object(target)->value, 7);
  EXPECT_EQ(g_testLog.rawBytes, 3);

  // One chunk at a time from a stream.
  stored.SeekTo(0);
  Object(target)->value = 0;
  EXPECT_TRUE(target.GetHandle()->ReadChunkFromStream(stored));
  EXPECT_EQ(Object(target)->value, 7);

  KCORE::MEM_STREAM bodies;
  source.GetHandle()->WriteChunkBodies(bodies);
  EXPECT_EQ(bodies.GetSize(), 4 + 7);
}

// ---- unloading ----

TEST_F(ComHandleTest, UnloadKeepsTheHandleAndALaterUseLoadsAgain) {
  COM_INSTANCE reference = Banked(1, ValueData(6));
  reference.GetCommunicatorNoArgs();
  COM_HANDLE* handle = reference.GetHandle();
  handle->Unload();
  EXPECT_EQ(g_testLog.prepared, 1);
  EXPECT_EQ(g_testLog.destroyed, 1);
  EXPECT_EQ(handle->GetInstance(), nullptr);
  EXPECT_FALSE(handle->IsLoaded());
  EXPECT_FALSE(handle->IsUnloading());
  EXPECT_EQ(handle->GetReferenceCount(), 1u);

  handle->Reload();
  EXPECT_TRUE(handle->IsLoaded());
  EXPECT_EQ(Object(reference)->value, 6);
  EXPECT_EQ(m_failures.Failures(), 0);
}

// A script may hand an object it made where stored data is unloaded: the
// unload is warned, never reported, and done.
TEST_F(ComHandleTest, UnloadOfADynamicObjectIsWarnedAndStillDone) {
  COM_INSTANCE reference;
  reference.CreateNew(TEST_OBJECT_CLASS, VYN_STRING());
  reference.GetHandle()->Unload();
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_EQ(m_failures.Warnings(), 1);
  EXPECT_EQ(reference.GetHandle()->GetInstance(), nullptr);
}

TEST_F(ComHandleTest, ImageInstancesAreOnlyUnlinked) {
  COM_INSTANCE reference;
  reference.CreateNew(TEST_OBJECT_CLASS, VYN_STRING());
  COM_HANDLE* handle = reference.GetHandle();
  TEST_OBJECT copy(m_objects.get(), handle);
  handle->AppendCopy(&copy);
  handle->SetFlag(COM_HANDLE::FLAG_IN_DATABANK_IMAGE, true);
  handle->SetDatabankObject(true);
  handle->Unload();
  EXPECT_NE(handle->GetInstance(), nullptr);
  EXPECT_TRUE(handle->IsLoaded());
  EXPECT_EQ(handle->GetCopyCount(), 0);
  EXPECT_EQ(g_testLog.prepared, 0);
  // The image's memory is not the handle's: it is not freed at the end.
  handle->SetFlag(COM_HANDLE::FLAG_IN_DATABANK_IMAGE, false);
}

TEST_F(ComHandleTest, PoolKeepsTheBytesOfLiveHandles) {
  const int32_t before = GetComHandleBytes();
  COM_HANDLE* handle = COM_HANDLE::Create(nullptr, TEST_OBJECT_CLASS, 1);
  EXPECT_EQ(GetComHandleBytes(), before + static_cast<int32_t>(sizeof(COM_HANDLE)));
  EXPECT_TRUE(COM_HANDLE::IsHandleAddress(handle));
  // A word inside a record, as a damaged image or a script may hold, is no
  // handle.
  EXPECT_FALSE(COM_HANDLE::IsHandleAddress(reinterpret_cast<const uint8_t*>(handle) + 1));
  EXPECT_FALSE(handle->IsDatabankObject() || handle->IsDynamicObject());
  EXPECT_FALSE(handle->IsValid());
  COM_HANDLE::Destroy(handle);
  EXPECT_EQ(GetComHandleBytes(), before);
  // A freed record, as a stale word naming an unloaded object holds, is no
  // handle either.
  EXPECT_FALSE(COM_HANDLE::IsHandleAddress(handle));
}

}  // namespace
}  // namespace VYN
