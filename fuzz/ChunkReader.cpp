// Feeds outside bytes to an object's chunk readers as the loader does: the
// stored form (full and container-only reads), one stored chunk taken from
// a stream, and the embedded form. The object is a container, so the child
// list chunks are read too, beside a few readers of values, texts and
// nested embedded objects.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "FuzzQuiet.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelCore/Sources/Tools/VynString.h"

// The sanitizer runtime brings operators new and delete of its own, so the
// linker would not fetch the engine's from the kernel library; naming the
// engine's positioned form pulls them in, and with them the low-memory heap
// that 4-byte handle and string pointers need.
void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;

constexpr int32_t FUZZ_CLASS = 5801;
constexpr int32_t MAX_EMBEDDING = 4;
int32_t g_embedding = 0;

class FUZZ_OBJECT : public KCOM::COMMUNICATOR_CONTAINER {
 public:
  using COMMUNICATOR_CONTAINER::COMMUNICATOR_CONTAINER;
  int32_t value = 0;
  VYN_STRING name;
  float sum = 0.0f;
  COM_INSTANCE embedded;
};

FUZZ_OBJECT* From(void* instance) {
  return static_cast<FUZZ_OBJECT*>(static_cast<KCOM::COMMUNICATOR*>(instance));
}

int32_t Left(KCORE::IO_STREAM& stream) { return stream.GetSize() - stream.GetPos(); }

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
  if (count < 0 || count > Left(*stream) / 4) return;
  for (int32_t i = 0; i < count; ++i) {
    float v = 0.0f;
    stream->GetFloat(v);
    From(instance)->sum += v;
  }
}

void ReadEmbedded(KCORE::IO_STREAM* stream, void* instance) {
  if (stream == nullptr || g_embedding >= MAX_EMBEDDING) return;
  ++g_embedding;
  From(instance)->embedded.ReadEmbedded(*stream);
  --g_embedding;
}

void WriteValue(KCORE::IO_STREAM* stream, void* instance) { stream->PutInt(From(instance)->value); }

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR& Descriptor();

int32_t Construct(void* self, void*, void* arguments) {
  new (self) FUZZ_OBJECT(&Descriptor(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t Destruct(void* self, void*, void*) {
  From(self)->~FUZZ_OBJECT();
  return 0;
}

void InitFuzzClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&Construct, &Destruct);
  descriptor->AddChunkReader("VALUE", 1, &ReadValue);
  descriptor->AddChunkReader("NAME", 1, &ReadName);
  descriptor->AddChunkReader("FLOATS", 2, &ReadFloats);
  descriptor->AddChunkReader("EMBED", 1, &ReadEmbedded);
  descriptor->AddChunkWriter("VALUE", 1, &WriteValue);
}

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR& Descriptor() {
  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR descriptor(
      VYN_STRING("FUZZ_OBJECT"), FUZZ_CLASS, nullptr, static_cast<int32_t>(sizeof(FUZZ_OBJECT)), &InitFuzzClass,
      VYN_STRING(), KCOM::GetCommunicatorContainerDescriptor());
  return descriptor;
}

// Reports are expected here: they go nowhere.
void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  FUZZ::Silence();
  Descriptor().Init();
  // Children the chunks name get their handles here.
  static DATABASE bank(VYN_STRING("FuzzBank"), DATABASE::KIND_FILE);
  DATABASE::SetMainDatabase(&bank);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  SetUpOnce();
  const uint8_t selector = size > 0 ? data[0] : 0;
  const auto n = static_cast<int32_t>(size > 0 ? size - 1 : 0);
  // A private copy in engine memory, so a reader that wrote into its view
  // would be caught.
  auto* bytes = new uint8_t[static_cast<size_t>(n) + 1];
  if (n > 0) std::memcpy(bytes, data + 1, static_cast<size_t>(n));

  COM_INSTANCE object(Descriptor().CreateInstance());
  COM_HANDLE* handle = object.GetHandle();
  if (handle != nullptr) {
    switch (selector & 3) {
      case 0:
        handle->ReadChunksReportMissing(bytes, n);
        break;
      case 1:
        handle->ReadChunks(bytes, n);
        break;
      case 2: {
        KCORE::MEM_STREAM stream(bytes, n);
        while (stream.GetPos() < stream.GetSize() && handle->ReadChunkFromStream(stream)) {
        }
        break;
      }
      default: {
        KCORE::MEM_STREAM stream(bytes, n);
        COM_INSTANCE embedded;
        embedded.ReadEmbedded(stream);
        if (stream.GetPos() > stream.GetSize()) __builtin_trap();
        break;
      }
    }
    // Whatever was read, the object writes back in the stored form.
    KCORE::MEM_STREAM out;
    handle->WriteChunks(out);
  }
  object.Clear();
  delete[] bytes;
  return 0;
}
