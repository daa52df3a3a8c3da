#pragma once
// Shared by the tests of partitioned objects, streamables and partition
// writers: a streamable test class whose blocks see their data and record
// what they write, its partition writer, builders of stored partition data
// and offset tables, and a fixture with an in-memory databank.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/ComIterator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/File/ReadPartition.h"
#include "KernelCom/Sources/Streaming/CommunicatorPartition.h"
#include "KernelCom/Sources/Streaming/OffsetPartition.h"
#include "KernelCom/Sources/Streaming/Streamable.h"
#include "KernelCom/Sources/Streaming/StreamablePartitionWriter.h"
#include "KernelCom/Tests/ComTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Streaming/StreamBlock.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {

constexpr int32_t TEST_STREAM_CLASS = 5201;

// One range a block was asked to write.
struct RANGE_WRITE {
  int32_t partition;
  float from;
  float to;
  float length;
  bool gap;
  bool full;
  bool coded;
};

struct STREAM_LOG {
  int32_t blocksMade = 0;
  int32_t blocksDeleted = 0;
  int32_t resets = 0;
  std::vector<RANGE_WRITE> ranges;
  // (partition, duration) of every WritePartitionData, and durations of
  // every WriteEmpty.
  std::vector<std::pair<int32_t, float>> dataWrites;
  std::vector<float> emptyWrites;
};
inline STREAM_LOG g_streamLog;

// A block that reads its data only when asked (so that a block whose data
// went is caught by the sanitizers), and writes "R" and its range.
class TEST_BLOCK : public KCORE::STREAM_BLOCK {
 public:
  using STREAM_BLOCK::STREAM_BLOCK;
  ~TEST_BLOCK() override { ++g_streamLog.blocksDeleted; }
  int32_t Write(KCORE::IO_STREAM& stream, float from, float to, float length, bool gap, bool full,
                bool coded) override {
    g_streamLog.ranges.push_back({GetPartitionIndex(), from, to, length, gap, full, coded});
    stream.PutChar('R');
    stream.PutFloat(from);
    stream.PutFloat(to);
    return GetDataSize();
  }
  std::vector<uint8_t> Bytes() const { return std::vector<uint8_t>(GetData(), GetData() + GetDataSize()); }
};

class TEST_STREAM : public KCOM::STREAMABLE {
 public:
  using STREAMABLE::STREAMABLE;
  KCOM::STREAMABLE_PARTITION_WRITER* CreatePartitionWriter() override;
  void ResetStreaming() override {
    ++g_streamLog.resets;
    STREAMABLE::ResetStreaming();
  }
  KCORE::STREAM_BLOCK* CreateBlock(int32_t k, float startTime, float endTime, const uint8_t* data,
                                   int32_t size) override {
    if (!makesBlocks) return nullptr;
    ++g_streamLog.blocksMade;
    return new TEST_BLOCK(k, startTime, endTime, data, size);
  }
  static TEST_STREAM* From(const COM_INSTANCE& reference) {
    return dynamic_cast<TEST_STREAM*>(reference.GetHandle()->GetInstance());
  }
  TEST_BLOCK* Block(int32_t k) const { return static_cast<TEST_BLOCK*>(FindBlock(k)); }

  bool makesBlocks = true;
};

// Writes partition k as dataSizes[k] bytes of value k + 1 (4 bytes "k" when
// no size is given); a marker, when set, stands for the data of a slave
// writer.
class TEST_WRITER : public KCOM::STREAMABLE_PARTITION_WRITER {
 public:
  using STREAMABLE_PARTITION_WRITER::STREAMABLE_PARTITION_WRITER;
  void WritePartitionData(KCORE::IO_STREAM& stream, int32_t k, float duration) override {
    g_streamLog.dataWrites.emplace_back(k, duration);
    if (k < static_cast<int32_t>(dataSizes.size())) {
      for (int32_t i = 0; i < dataSizes[static_cast<size_t>(k)]; ++i) stream.PutUChar(static_cast<uint8_t>(k + 1));
    } else {
      stream.PutInt(k);
    }
  }
  void WritePartitionHeader(KCORE::IO_STREAM& stream, int32_t k) override {
    if (header) stream.PutInt(0x48440000 + k);
  }
  void WriteEmpty(KCORE::IO_STREAM& stream, float duration) override {
    g_streamLog.emptyWrites.push_back(duration);
    stream.PutChar('E');
    stream.PutFloat(duration);
  }
  void WriteFromBlocks(KCORE::IO_STREAM& stream, int32_t k, float duration) override {
    if (marker.empty()) {
      STREAMABLE_PARTITION_WRITER::WriteFromBlocks(stream, k, duration);
      return;
    }
    stream.PutBytes(marker.data(), static_cast<int32_t>(marker.size()));
  }

  std::vector<int32_t> dataSizes;
  bool header = false;
  std::string marker;
};

inline KCOM::STREAMABLE_PARTITION_WRITER* TEST_STREAM::CreatePartitionWriter() {
  return new TEST_WRITER(GetTotalDuration(), GetPartitionDuration(), COM_INSTANCE(this), GetOffsetTableReference());
}

inline int32_t ConstructTestStream(void* self, void*, void* arguments) {
  new (self) TEST_STREAM(KCOM::FindCommunicatorDescriptor(TEST_STREAM_CLASS), static_cast<COM_HANDLE*>(arguments));
  return 0;
}
inline int32_t DestructTestStream(void* self, void*, void*) {
  static_cast<TEST_STREAM*>(static_cast<KCOM::COMMUNICATOR*>(self))->~TEST_STREAM();
  return 0;
}
inline void InitTestStreamClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructTestStream, &DestructTestStream);
}

// ---- stored data ----

inline std::vector<uint8_t> Payload(size_t n, uint8_t value) { return std::vector<uint8_t>(n, value); }

// The blocks of a partitioned object's first chunk and the table that
// describes them.
struct PARTITION_AREA {
  std::vector<uint8_t> bytes;
  std::vector<int32_t> offsets;
  std::vector<int32_t> sizes;
};

// Partitions without sizes: 12-byte header and payload, back to back from
// the start of the chunk's data.
inline PARTITION_AREA UnsizedArea(const std::vector<std::vector<uint8_t>>& payloads, float length) {
  PARTITION_AREA area;
  for (size_t k = 0; k < payloads.size(); ++k) {
    area.offsets.push_back(static_cast<int32_t>(area.bytes.size()));
    area.sizes.push_back(0);
    const BYTES block = BYTES()
                            .Int(static_cast<int32_t>(k))
                            .Float(length * static_cast<float>(k))
                            .Float(length * static_cast<float>(k + 1))
                            .Raw(payloads[k]);
    area.bytes.insert(area.bytes.end(), block.Get().begin(), block.Get().end());
  }
  area.offsets.push_back(static_cast<int32_t>(area.bytes.size()));
  return area;
}

// Partitions with sizes: 2032 bytes of room, then blocks of a 16-byte header
// and the payload, each padded to 2048 bytes.
inline PARTITION_AREA SizedArea(const std::vector<std::vector<uint8_t>>& payloads, float length) {
  constexpr size_t ROOM = 2032;
  PARTITION_AREA area;
  area.bytes.assign(ROOM, 0);
  for (size_t k = 0; k < payloads.size(); ++k) {
    area.offsets.push_back(static_cast<int32_t>(area.bytes.size() - ROOM));
    const BYTES block = BYTES()
                            .Int(static_cast<int32_t>(k))
                            .Float(length * static_cast<float>(k))
                            .Float(length * static_cast<float>(k + 1))
                            .Int(0)
                            .Raw(payloads[k]);
    area.sizes.push_back(static_cast<int32_t>(block.Get().size()));
    area.bytes.insert(area.bytes.end(), block.Get().begin(), block.Get().end());
    while ((area.bytes.size() + 16) % 2048 != 0) area.bytes.push_back(0);
  }
  area.offsets.push_back(static_cast<int32_t>(area.bytes.size() - ROOM));
  return area;
}

inline std::vector<uint8_t> TableV1(const std::vector<int32_t>& offsets) {
  BYTES bytes;
  bytes.Int(static_cast<int32_t>(offsets.size()) - 1);
  for (int32_t offset : offsets) bytes.Int(offset);
  return OBJECT_DATA().Chunk("TBOFFSET", 1, bytes);
}
inline std::vector<uint8_t> TableV2(const std::vector<int32_t>& offsets, int32_t regular, int32_t last) {
  BYTES bytes;
  bytes.Int(static_cast<int32_t>(offsets.size()) - 1).Int(regular).Int(last);
  for (int32_t offset : offsets) bytes.Int(offset);
  return OBJECT_DATA().Chunk("TBOFFSET", 2, bytes);
}
inline std::vector<uint8_t> TableV3(const std::vector<int32_t>& offsets, const std::vector<int32_t>& sizes) {
  BYTES bytes;
  bytes.Int(static_cast<int32_t>(sizes.size()));
  for (int32_t offset : offsets) bytes.Int(offset);
  for (int32_t size : sizes) bytes.Int(size);
  return OBJECT_DATA().Chunk("TBOFFSET", 3, bytes);
}

// "STREAMAB" payload of a stored root: lengths and slave count; slave
// records follow (SlaveRecord).
inline BYTES StreamRecord(float total, float length, int32_t slaves) {
  return BYTES().Float(total).Float(length).Int(slaves);
}
// A slave's record: class, lengths, its own slave count and the offset-table
// words that every dynamic object's record carries.
inline BYTES SlaveRecord(float total, float length, int32_t slaves = 0, int32_t classId = TEST_STREAM_CLASS) {
  return BYTES().Int(classId).Float(total).Float(length).Int(slaves).Int(KCOM::CLASS_ID_OFFSET_PARTITION).Int(0);
}

// ---- fixture ----

class PARTITION_TEST : public ::testing::Test {
 protected:
  void SetUp() override {
    g_streamLog = STREAM_LOG();
    KCOM::COMMUNICATOR_PARTITION::GetClassDescriptor()->Init();
    KCOM::OFFSET_PARTITION::GetClassDescriptor()->Init();
    m_streams = std::make_unique<KCOM::COMMUNICATOR_PARTITION_DESCRIPTOR>(
        VYN_STRING("TEST_STREAM"), TEST_STREAM_CLASS, nullptr, static_cast<int32_t>(sizeof(TEST_STREAM)),
        &InitTestStreamClass, VYN_STRING(), KCOM::STREAMABLE::GetClassDescriptor());
    m_streams->Init();
    m_database = std::make_unique<FAKE_DATABASE>();
  }

  void TearDown() override {
    FILES_MANAGER::Release();
    BreakLinks(m_streams.get());
    BreakLinks(KCOM::COMMUNICATOR_PARTITION::GetClassDescriptor());
    DropHandles(m_streams.get());
    DropHandles(KCOM::COMMUNICATOR_PARTITION::GetClassDescriptor());
    DropHandles(KCOM::OFFSET_PARTITION::GetClassDescriptor());
    m_database.reset();
    DATABASE::DeleteDynamicDatabase();
    m_streams.reset();
    EXPECT_EQ(KCOM::COMMUNICATOR_PARTITION::GetStreamingMemory(), 0);
  }

  // Objects that hold one another (master and slaves, an object and the
  // writer attached to it) are never freed by their references alone: their
  // links are undone first, one object at a time (each undoing may free
  // others).
  static void BreakLinks(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    for (bool found = true; found;) {
      found = false;
      for (int32_t b = 0; b < KCOM::COMMUNICATOR_DESCRIPTOR::BUCKET_COUNT && !found; ++b) {
        for (COM_HANDLE* handle = descriptor->GetBucketHead(b); handle != nullptr && !found;
             handle = handle->GetNextInBucket()) {
          auto* partitioned = dynamic_cast<KCOM::COMMUNICATOR_PARTITION*>(handle->GetInstance());
          if (partitioned == nullptr) continue;
          auto* stream = dynamic_cast<KCOM::STREAMABLE*>(partitioned);
          bool linked = partitioned->GetWriter() != nullptr;
          if (stream != nullptr) {
            linked = linked || !stream->GetMasterHandle().IsNull();
            for (int32_t i = 0; i < stream->GetSlaveCount(); ++i)
              linked = linked || !stream->GetSlaveHandle(i)->IsNull();
          }
          if (!linked) continue;
          handle->AddReference();
          partitioned->DeleteWriter();
          if (stream != nullptr) stream->ReleaseReferences();
          handle->Release();
          found = true;
        }
      }
    }
  }

  // Frees the handles a test left in a class table; each is pinned while
  // its instance goes, so that releases made by the instance cannot free it.
  static void DropHandles(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    while (descriptor->GetHandleCount() > 0) {
      KCOM::COM_ITERATOR iterator;
      descriptor->GetHandleIterator(iterator);
      COM_HANDLE* handle = iterator.GetCurrentHandle();
      if (handle == nullptr) break;
      handle->AddReference();
      handle->DestroyInstance();
      descriptor->RemoveHandle(handle);
      COM_HANDLE::Destroy(handle);
    }
  }

  // A stored offset table (class 5) and a stored partitioned object of the
  // class whose first chunk holds the area and whose other chunks follow.
  void StoreTable(int32_t tableId, const std::vector<uint8_t>& table) {
    m_database->AddObject(KCOM::CLASS_ID_OFFSET_PARTITION, tableId, table);
  }
  void StoreObject(int32_t classId, int32_t objectId, const PARTITION_AREA& area, int32_t tableId,
                   const std::vector<uint8_t>& more = {}) {
    OBJECT_DATA data;
    data.Chunk("PARTITIO", 1, area.bytes)
        .Chunk("PARTOFFS", 1, BYTES().Int(KCOM::CLASS_ID_OFFSET_PARTITION).Int(tableId));
    std::vector<uint8_t> bytes = data.Get();
    bytes.insert(bytes.end(), more.begin(), more.end());
    m_database->AddObject(classId, objectId, bytes);
  }
  // A stored streamable of the test class with its table (v3) over the
  // area, and the "STREAMAB" record.
  void StoreStream(int32_t objectId, const PARTITION_AREA& area, const BYTES& record, int32_t tableId = 0) {
    if (tableId == 0) tableId = 900 + objectId;
    StoreTable(tableId, TableV3(area.offsets, area.sizes));
    StoreObject(TEST_STREAM_CLASS, objectId, area, tableId, OBJECT_DATA().Chunk("STREAMAB", 1, record));
  }

  // A dynamic offset table holding the table.
  static COM_INSTANCE DynamicTable(const std::vector<int32_t>& offsets, const std::vector<int32_t>& sizes) {
    COM_INSTANCE table(KCOM::OFFSET_PARTITION::GetClassDescriptor()->CreateInstance());
    if (!table.IsNull())
      static_cast<KCOM::OFFSET_PARTITION*>(table.GetHandle()->GetInstance())->SetTable(offsets, sizes);
    return table;
  }
  // A dynamic streamable of the test class.
  COM_INSTANCE DynamicStream(float total, float length, const COM_INSTANCE& table = COM_INSTANCE()) {
    COM_INSTANCE stream(m_streams->CreateInstance());
    TEST_STREAM* object = TEST_STREAM::From(stream);
    object->SetTotalDuration(total);
    object->SetPartitionDuration(length);
    object->SetOffsetTable(table);
    return stream;
  }

  bool Has(const std::string& text) const {
    for (const std::string& line : m_failures.Texts())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  FAILURE_CAPTURE m_failures;
  std::unique_ptr<KCOM::COMMUNICATOR_PARTITION_DESCRIPTOR> m_streams;
  std::unique_ptr<FAKE_DATABASE> m_database;
};

}  // namespace VYN::TEST
