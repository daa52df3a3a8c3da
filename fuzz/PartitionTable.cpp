// Feeds outside bytes to the readers of partitioned data: the three stored
// forms of an offset table, a streamable's "STREAMAB" record with its slave
// records, and a partition's data handed out to a group of a master and its
// slaves through their slave offset tables. Blocks read every byte of the
// range they are given, so a range outside the data is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "FuzzQuiet.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/Streaming/OffsetPartition.h"
#include "KernelCom/Sources/Streaming/Streamable.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Streaming/StreamBlock.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelCore/Sources/Tools/VynString.h"

// The sanitizer runtime brings operators new and delete of its own; naming
// the engine's positioned form pulls the engine's in (4-byte handle pointers
// need the low-memory heap).
void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;

constexpr int32_t FUZZ_STREAM_CLASS = 5811;
constexpr int32_t MAX_BREAK_DEPTH = 16;
volatile uint32_t g_sum = 0;

class FUZZ_BLOCK : public KCORE::STREAM_BLOCK {
 public:
  FUZZ_BLOCK(int32_t k, float start, float end, const uint8_t* data, int32_t size)
      : STREAM_BLOCK(k, start, end, data, size) {
    if (size < 0) __builtin_trap();
    uint32_t sum = 0;
    for (int32_t i = 0; i < size; ++i) sum += data[i];
    g_sum = g_sum + sum;
  }
  int32_t Write(KCORE::IO_STREAM&, float, float, float, bool, bool, bool) override { return 0; }
};

class FUZZ_STREAM : public KCOM::STREAMABLE {
 public:
  using STREAMABLE::STREAMABLE;
  KCOM::STREAMABLE_PARTITION_WRITER* CreatePartitionWriter() override { return nullptr; }
  KCORE::STREAM_BLOCK* CreateBlock(int32_t k, float start, float end, const uint8_t* data, int32_t size) override {
    return new FUZZ_BLOCK(k, start, end, data, size);
  }
};

KCOM::COMMUNICATOR_PARTITION_DESCRIPTOR& Descriptor();

int32_t Construct(void* self, void*, void* arguments) {
  new (self) FUZZ_STREAM(&Descriptor(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t Destruct(void* self, void*, void*) {
  static_cast<FUZZ_STREAM*>(static_cast<KCOM::COMMUNICATOR*>(self))->~FUZZ_STREAM();
  return 0;
}

void InitFuzzClass(KCOM::CLASS_DESCRIPTOR* descriptor) { descriptor->SetConstructDestruct(&Construct, &Destruct); }

KCOM::COMMUNICATOR_PARTITION_DESCRIPTOR& Descriptor() {
  static KCOM::COMMUNICATOR_PARTITION_DESCRIPTOR descriptor(
      VYN_STRING("FUZZ_STREAM"), FUZZ_STREAM_CLASS, nullptr, static_cast<int32_t>(sizeof(FUZZ_STREAM)),
      &InitFuzzClass, VYN_STRING(), KCOM::STREAMABLE::GetClassDescriptor());
  return descriptor;
}

void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  FUZZ::Silence();
  KCOM::OFFSET_PARTITION::GetClassDescriptor()->Init();
  Descriptor().Init();
}

FUZZ_STREAM* Stream(const COM_INSTANCE& reference) {
  return reference.GetHandle() != nullptr ? dynamic_cast<FUZZ_STREAM*>(reference.GetHandle()->GetInstance())
                                          : nullptr;
}

// Masters and slaves hold one another: the links are undone from the
// deepest slaves up, so that every object goes with its last reference.
void Break(KCOM::STREAMABLE* object, int32_t depth) {
  if (object == nullptr || depth > MAX_BREAK_DEPTH) return;
  for (int32_t i = 0; i < object->GetSlaveCount(); ++i) Break(object->GetLoadedSlave(i), depth + 1);
  object->ReleaseReferences();
}

void ReadTable(const uint8_t* bytes, int32_t n, int32_t version) {
  KCOM::OFFSET_PARTITION table(KCOM::OFFSET_PARTITION::GetClassDescriptor(), nullptr);
  KCORE::MEM_STREAM stream(const_cast<uint8_t*>(bytes), n);
  if (version == 1) KCOM::OFFSET_PARTITION::ReadTableV1(&stream, &table);
  if (version == 2) KCOM::OFFSET_PARTITION::ReadTableV2(&stream, &table);
  if (version == 3) KCOM::OFFSET_PARTITION::ReadTableV3(&stream, &table);
  // What a kept table promises the partition loader.
  for (int32_t k = 0; k < table.GetPartitionCount(); ++k) {
    const int32_t length = table.GetPartitionLength(k);
    const int32_t size = table.GetPartitionSize(k);
    if (table.GetOffset(k) < 0 || length < 0) __builtin_trap();
    if (size == 0 ? length < KCOM::OFFSET_PARTITION::UNSIZED_HEADER_SIZE
                  : size < KCOM::OFFSET_PARTITION::SIZED_HEADER_SIZE || size > length)
      __builtin_trap();
  }
}

void ReadRecord(const uint8_t* bytes, int32_t n) {
  COM_INSTANCE object(Descriptor().CreateInstance());
  FUZZ_STREAM* stream = Stream(object);
  if (stream == nullptr) return;
  KCORE::MEM_STREAM data(const_cast<uint8_t*>(bytes), n);
  KCOM::STREAMABLE::ReadStreamChunk(&data, stream);
  Break(stream, 0);
}

// A master with two slaves, the second with a slave of its own.
void HandOut(const uint8_t* bytes, int32_t n) {
  COM_INSTANCE master(Descriptor().CreateInstance());
  COM_INSTANCE first(Descriptor().CreateInstance());
  COM_INSTANCE second(Descriptor().CreateInstance());
  COM_INSTANCE nested(Descriptor().CreateInstance());
  if (Stream(master) == nullptr || Stream(first) == nullptr || Stream(second) == nullptr ||
      Stream(nested) == nullptr)
    return;
  Stream(master)->AddSlave(first);
  Stream(master)->AddSlave(second);
  Stream(first)->SetMaster(master);
  Stream(first)->SetDrivesMaster(true);
  Stream(second)->SetMaster(master);
  Stream(second)->AddSlave(nested);
  Stream(nested)->SetMaster(second);
  Stream(nested)->SetDrivesMaster(true);
  Stream(master)->OnPartitionData(0, 0.0f, 1.0f, bytes, n);
  // Every block given back once: the group's last one ends the partition.
  for (const COM_INSTANCE* member : {&nested, &second, &first, &master}) Stream(*member)->UnloadPartition(0);
  Break(Stream(master), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  SetUpOnce();
  const uint8_t selector = size > 0 ? data[0] : 0;
  const auto n = static_cast<int32_t>(size > 0 ? size - 1 : 0);
  // A private copy in engine memory, exactly as long as the input.
  auto* bytes = new uint8_t[static_cast<size_t>(n) + 1];
  if (n > 0) std::memcpy(bytes, data + 1, static_cast<size_t>(n));
  switch (selector % 5) {
    case 0:
    case 1:
    case 2:
      ReadTable(bytes, n, selector % 5 + 1);
      break;
    case 3:
      ReadRecord(bytes, n);
      break;
    default:
      HandOut(bytes, n);
      break;
  }
  delete[] bytes;
  return 0;
}
