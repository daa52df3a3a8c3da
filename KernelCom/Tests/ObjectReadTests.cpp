/*
 * Exercises the two kinds of task run by the files manager's read queue: object reads, which fill
 * an instance from its catalogue range, and partition reads, which hand raw bytes to a registered
 * receiver. Tests store data, build a task, attach a handle, queue it and flush; the effects are
 * then visible in the test log, the handle's flags or the recorded deliveries. The live task
 * counts must return to zero after a flush, however a task ended, since the tests delete none
 * themselves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "KernelCom/Sources/DataBank/IdxId.h"
#include "KernelCom/Sources/File/ReadCommunicator.h"
#include "KernelCom/Sources/File/ReadPartition.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCom/Tests/HandleTestSupport.h"

namespace VYN {
namespace {

using KCOM::READ_COMMUNICATOR;
using KCOM::READ_PARTITION;
using TEST::BYTES;
using TEST::HANDLE_TEST;
using TEST::OBJECT_DATA;
using TEST::TEST_CONTAINER;
using TEST::TEST_CONTAINER_CLASS;
using TEST::TEST_OBJECT_CLASS;
using TEST::g_testLog;

class ObjectReads : public HANDLE_TEST {
 protected:
  // Queues an object read over the handle's catalogue range.
  static void QueueRead(COM_HANDLE* handle, int32_t priority) {
    // The range comes from the handle's index record, so the object must already be stored. The
    // handle is attached before queuing, as the queue may use the task from then on.
    READ_COMMUNICATOR* read = READ_COMMUNICATOR::New();
    read->Init(handle->GetIndexRecord()->GetOffset(), handle->GetIndexRecord()->GetSize(), 0, 0, 0, false);
    read->SetHandle(handle);
    FILES_MANAGER::AddReadTask(priority, read, false);
  }
};

TEST_F(ObjectReads, ASecondReadOfALoadedObjectIsSkippedAndLeavesItsFlags) {
  Store(1, ValueData(5));
  COM_INSTANCE reference(TEST_OBJECT_CLASS, 1);
  ASSERT_NE(reference.GetCommunicator(1), nullptr);
  QueueRead(reference.GetHandle(), 1);
  FILES_MANAGER::FlushReadTasks();
  EXPECT_TRUE(reference.GetHandle()->IsLoaded());
  // The one read is the load made by GetCommunicator above; the queued one added nothing.
  EXPECT_EQ(g_testLog.reads, 1);
  EXPECT_EQ(g_testLog.loadedCalls, 1);

  // A later read of the loaded object: its chunks are not read again, and
  // what the handle says about reads stays as it is.
  reference.GetHandle()->SetFlag(COM_HANDLE::FLAG_READ_QUEUED, true);
  QueueRead(reference.GetHandle(), 2);
  FILES_MANAGER::FlushReadTasks();
  EXPECT_EQ(g_testLog.reads, 1);
  EXPECT_EQ(g_testLog.loadedCalls, 1);
  // The flag was raised by hand with no load pending, so finding it still up proves that the
  // skipped read did not clear it.
  EXPECT_TRUE(reference.GetHandle()->IsReadQueued());
  EXPECT_EQ(READ_COMMUNICATOR::GetLiveCount(), 0);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(ObjectReads, WithoutChildrenAContainerLoadsAloneAndUnknownChunksPass) {
  Store(1, ValueData(1));
  Store(2, ValueData(2));
  // Containers 50 and 51 get identical bytes, so the different outcomes below come from the
  // child-loading switch alone.
  const std::vector<uint8_t> box =
      OBJECT_DATA().Children(1, {{TEST_OBJECT_CLASS, 1}, {TEST_OBJECT_CLASS, 2}}).Chunk("UNKNOWN", 1).LoadContainer(1);
  Store(50, box, TEST_CONTAINER_CLASS);
  Store(51, box, TEST_CONTAINER_CLASS);

  FILES_MANAGER::SetLoadChildren(false);
  COM_INSTANCE alone(TEST_CONTAINER_CLASS, 50);
  auto* container = static_cast<TEST_CONTAINER*>(alone.GetCommunicator(0));
  // The switch is shared by the whole files manager. It goes back on before the ASSERT, which
  // could leave the test early and keep it off for later ones.
  FILES_MANAGER::SetLoadChildren(true);
  ASSERT_NE(container, nullptr);
  EXPECT_TRUE(alone.GetHandle()->IsLoaded());
  for (int32_t id : {1, 2}) {
    // A child may have a handle from being referenced; what it must not have is an instance.
    COM_HANDLE* child = COM_SERVICE::FindHandle(TEST_OBJECT_CLASS, id);
    EXPECT_TRUE(child == nullptr || child->GetInstance() == nullptr) << id;
  }
  EXPECT_EQ(g_testLog.reads, 0);
  EXPECT_EQ(m_failures.Failures(), 0);

  // With children, the unknown chunk is warned and the read fails: the
  // container is not marked loaded.
  COM_INSTANCE full(TEST_CONTAINER_CLASS, 51);
  // Taken before the load so that only warnings raised by this read count.
  const int warnings = m_failures.Warnings();
  full.GetCommunicator(0);
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_GT(m_failures.Warnings(), warnings);
  EXPECT_FALSE(full.GetHandle()->IsLoaded());
  EXPECT_TRUE(full.GetHandle()->IsReadFailed());
}

// What the partition receiver was given.
struct DELIVERY {
  KCOM::COMMUNICATOR* object;
  std::vector<uint8_t> bytes;
};
// Global because the receiver is a plain function pointer and carries no context; SetUp empties it
// for each test.
std::vector<DELIVERY> g_deliveries;

void Receive(KCOM::COMMUNICATOR* object, READ_PARTITION*, const uint8_t* buffer, int32_t size) {
  // Copies the bytes, so the record does not depend on the buffer once the call has returned.
  g_deliveries.push_back({object, std::vector<uint8_t>(buffer, buffer + size)});
}

class PartitionReads : public HANDLE_TEST {
 protected:
  void SetUp() override {
    HANDLE_TEST::SetUp();
    g_deliveries.clear();
    // The receiver is shared state: the old one is kept here and put back in TearDown before the
    // base class cleans up.
    m_previous = READ_PARTITION::GetReceiver();
    READ_PARTITION::SetReceiver(&Receive);
  }
  void TearDown() override {
    READ_PARTITION::SetReceiver(m_previous);
    HANDLE_TEST::TearDown();
  }

  // A loaded object; the partition's bytes lie in the same part file.
  COM_INSTANCE Loaded(int32_t objectId) {
    Store(objectId, ValueData(objectId));
    // Stored as object 999 only to place the bytes in the file; just the offset is used. Partition
    // relies on it, so Loaded has to run first.
    m_partitionOffset = Store(999, m_partition)->GetOffset();
    COM_INSTANCE reference(TEST_OBJECT_CLASS, objectId);
    reference.GetCommunicator(0);
    return reference;
  }
  READ_PARTITION* Partition(COM_HANDLE* handle, int32_t extra = 0) {
    READ_PARTITION* task = READ_PARTITION::New();
    // A positive extra makes the range longer than the stored bytes: 100 asks for 108 where 8 were
    // written.
    task->Init(m_partitionOffset, static_cast<int32_t>(m_partition.size()) + extra, false);
    task->SetHandle(handle);
    return task;
  }

  std::vector<uint8_t> m_partition{9, 8, 7, 6, 5, 4, 3, 2};
  int32_t m_partitionOffset = 0;
  READ_PARTITION::RECEIVER m_previous = nullptr;
};

TEST_F(PartitionReads, TheBytesOfAPartitionGoToItsLoadedObject) {
  COM_INSTANCE reference = Loaded(1);
  READ_PARTITION* task = Partition(reference.GetHandle());
  EXPECT_TRUE(task->IsReadPartition());
  EXPECT_FALSE(task->IsReadCommunicator());
  EXPECT_EQ(task->GetPartitioned(), reference.GetHandle()->GetInstance());
  EXPECT_TRUE(task->IsReady());
  FILES_MANAGER::AddReadTask(1, task, false);
  FILES_MANAGER::FlushReadTasks();
  ASSERT_EQ(g_deliveries.size(), 1u);
  EXPECT_EQ(g_deliveries[0].object, reference.GetHandle()->GetInstance());
  EXPECT_EQ(g_deliveries[0].bytes, m_partition);
  EXPECT_EQ(READ_PARTITION::GetLiveCount(), 0);
}

TEST_F(PartitionReads, NothingIsDeliveredWhenTheReadIsGivenUpOrFails) {
  COM_INSTANCE reference = Loaded(1);

  // Given up while queued: cancelled, detached, owning its raw block.
  auto* raw = new uint8_t[m_partition.size() + 64];
  READ_PARTITION* dropped = READ_PARTITION::New();
  dropped->Init(m_partitionOffset, static_cast<int32_t>(m_partition.size()), true);
  dropped->SetHandle(reference.GetHandle());
  // Moves up to the next multiple of 64, by 1 to 64 bytes: an address with remainder 16 moves 48,
  // an aligned one a full 64. With 64 spare bytes allocated, the 8 partition bytes fit even in the
  // largest case.
  dropped->SetPartitionBuffer(raw, raw + 64 - reinterpret_cast<uintptr_t>(raw) % 64);
  FILES_MANAGER::AddReadTask(1, dropped, false);
  dropped->SetCancelled(true);
  // Passes raw to the task, so the test must not delete it.
  dropped->SetOwnsBuffer(true);
  dropped->SetHandle(nullptr);

  // A range past the end of the file fails (warned) and delivers nothing.
  FILES_MANAGER::AddReadTask(1, Partition(reference.GetHandle(), 100), false);
  FILES_MANAGER::FlushReadTasks();
  EXPECT_TRUE(g_deliveries.empty());
  EXPECT_EQ(m_failures.Failures(), 0);
  // The single warning belongs to the overlong range; the cancelled task ends silently.
  EXPECT_EQ(m_failures.Warnings(), 1);

  // An object that is not loaded receives nothing either.
  reference.GetHandle()->SetFlag(COM_HANDLE::FLAG_LOADED, false);
  FILES_MANAGER::AddReadTask(1, Partition(reference.GetHandle()), false);
  FILES_MANAGER::FlushReadTasks();
  // Only the flag had been lowered, the instance was there throughout; raising it makes the handle
  // consistent again before teardown.
  reference.GetHandle()->SetFlag(COM_HANDLE::FLAG_LOADED, true);
  EXPECT_TRUE(g_deliveries.empty());
  EXPECT_EQ(READ_PARTITION::GetLiveCount(), 0);
}

}  // namespace
}  // namespace VYN
