// Fuzzes the whole road from a big file to an object's chunks, as the game
// loads an object: the harness writes a catalogue and a part file (.idx and
// .dat) holding one to three objects whose bytes come from the input, plus
// an entry whose range the input gives (it may point anywhere), opens them
// through the database manager, and loads each object through its handle:
// the catalogue lookup, the read task over the part file, and the chunk
// readers of the object's class. Loads are stepped by count; whatever the
// bytes, each load ends (loaded or failed) and everything is given back.
//
// Input: byte 0 picks the object count; then a 16-bit length per object and
// the objects' bytes back to back; what is left gives the extra entry's
// 16-bit offset and size.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzTableSupport.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/ComIterator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/DatabaseManager.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/BigFileWriter.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;

constexpr int32_t DAT_CLASS = 5802;
constexpr int32_t EXTRA_ID = 9;
constexpr int32_t LOAD_PASSES = 100000;

class DAT_OBJECT : public KCOM::COMMUNICATOR_CONTAINER {
 public:
  using COMMUNICATOR_CONTAINER::COMMUNICATOR_CONTAINER;
  int32_t value = 0;
  VYN_STRING name;
  float sum = 0.0f;
};

DAT_OBJECT* From(void* instance) { return static_cast<DAT_OBJECT*>(static_cast<KCOM::COMMUNICATOR*>(instance)); }

void ReadValue(KCORE::IO_STREAM* stream, void* instance) {
  if (stream != nullptr) stream->GetInt(From(instance)->value);
}

void ReadName(KCORE::IO_STREAM* stream, void* instance) {
  if (stream != nullptr) From(instance)->name.Read(*stream);
}

void ReadFloats(KCORE::IO_STREAM* stream, void* instance) {
  if (stream == nullptr) return;
  int32_t count = 0;
  stream->GetInt(count);
  if (count < 0 || count > (stream->GetSize() - stream->GetPos()) / 4) return;
  for (int32_t i = 0; i < count; ++i) {
    float v = 0.0f;
    stream->GetFloat(v);
    From(instance)->sum += v;
  }
}

void WriteValue(KCORE::IO_STREAM* stream, void* instance) { stream->PutInt(From(instance)->value); }

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR& Descriptor();

int32_t Construct(void* self, void*, void* arguments) {
  new (self) DAT_OBJECT(&Descriptor(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t Destruct(void* self, void*, void*) {
  From(self)->~DAT_OBJECT();
  return 0;
}

void InitDatClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&Construct, &Destruct);
  descriptor->AddChunkReader("VALUE", 1, &ReadValue);
  descriptor->AddChunkReader("NAME", 1, &ReadName);
  descriptor->AddChunkReader("FLOATS", 2, &ReadFloats);
  descriptor->AddChunkWriter("VALUE", 1, &WriteValue);
}

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR& Descriptor() {
  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR descriptor(
      VYN_STRING("DAT_OBJECT"), DAT_CLASS, nullptr, static_cast<int32_t>(sizeof(DAT_OBJECT)), &InitDatClass,
      VYN_STRING(), KCOM::GetCommunicatorContainerDescriptor());
  return descriptor;
}

void DropHandles(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
  while (descriptor->GetHandleCount() > 0) {
    KCOM::COM_ITERATOR iterator;
    descriptor->GetHandleIterator(iterator);
    COM_HANDLE* handle = iterator.GetCurrentHandle();
    if (handle == nullptr) break;
    handle->DestroyInstance();
    descriptor->RemoveHandle(handle);
    COM_HANDLE::Destroy(handle);
  }
}

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

const std::string& Base() {
  static const std::string base = [] {
    const std::string folder = FUZZ::ScratchBase() + "-dat";
    ::mkdir(folder.c_str(), 0700);
    std::atexit([] {
      const std::string f = FUZZ::ScratchBase() + "-dat";
      for (const char* suffix : {".idx", ".dat"}) ::unlink((f + "/bank" + suffix).c_str());
      ::rmdir(f.c_str());
    });
    return folder + "/bank";
  }();
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    FUZZ::Prepare();
    Descriptor().Init();
    return true;
  }();
  (void)ready;
  if (size < 1 || size > (1u << 16)) return 0;
  const int32_t count = 1 + data[0] % 3;
  size_t at = 1;
  TEST::BIG_FILE_WRITER writer(Base());
  writer.SetAlignment(16);
  int32_t written = 0;
  for (int32_t i = 0; i < count && at + 2 <= size; ++i) {
    const size_t length = std::min<size_t>(Word(data + at), size - at - 2);
    at += 2;
    writer.AddObject(DAT_CLASS, i + 1, TEST::BYTE_VECTOR(data + at, data + at + length));
    at += length;
    ++written;
  }
  if (at + 4 <= size) {
    TEST::IDX_ENTRY_DATA entry;
    entry.objectId = EXTRA_ID;
    entry.offset = Word(data + at);
    entry.size = Word(data + at + 2);
    writer.AddEntry(DAT_CLASS, entry);
  }
  if (!writer.Write()) return 0;

  DATABASE::SetDatabankName(VYN_STRING(Base().c_str()));
  {
    KCOM::DATABASE_MANAGER manager;
    std::vector<int32_t> ids;
    for (int32_t i = 1; i <= written; ++i) ids.push_back(i);
    ids.push_back(EXTRA_ID);
    for (int32_t id : ids) {
      COM_INSTANCE reference(COM_ID(DAT_CLASS, id));
      if (reference.IsNull()) continue;
      reference.GetCommunicatorNoArgs();
      COM_HANDLE* handle = reference.GetHandle();
      for (int32_t pass = 0; pass < LOAD_PASSES && !handle->IsLoaded() && !handle->IsReadFailed(); ++pass)
        FILES_MANAGER::Update();
      if (!handle->IsLoaded() && !handle->IsReadFailed() && !FILES_MANAGER::AreReadTasksDone()) __builtin_trap();
      if (handle->IsLoaded()) {
        KCORE::MEM_STREAM out;
        handle->WriteChunks(out);
      }
      handle->Unload();
    }
    FILES_MANAGER::FlushReadTasks();
    DropHandles(&Descriptor());
  }
  FILES_MANAGER::Release();
  return 0;
}
