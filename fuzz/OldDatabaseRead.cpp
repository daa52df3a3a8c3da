// Feeds outside bytes to the readers of the older database and of the
// non-regression test class: a stored type list, stored index entries one
// after another (entry headers included), and the stored chunks of a test
// object (its text line and its engine string).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "FuzzQuiet.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/NonRegression/Test1.h"
#include "KernelCom/Sources/OldCom/IndexList.h"
#include "KernelCom/Sources/OldCom/OldDatabase.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"

// Names the engine's positioned operator new so that the engine's operators
// (and its low-memory heap) are linked before the sanitizer's.
void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;

// Reports are expected here: they go nowhere.
void SetUpOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  FUZZ::Silence();
  KCOM::TEST_1::GetDescriptor()->Init();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  SetUpOnce();
  const uint8_t selector = size > 0 ? data[0] : 0;
  const auto n = static_cast<int32_t>(size > 0 ? size - 1 : 0);
  auto* bytes = new uint8_t[static_cast<size_t>(n) + 1];
  if (n > 0) std::memcpy(bytes, data + 1, static_cast<size_t>(n));

  switch (selector % 3) {
    case 0: {
      KCORE::MEM_STREAM stream(bytes, n);
      KCOM::INDEX_BY_TYPE list(stream);
      KCORE::MEM_STREAM out;
      list.Write(out);
      break;
    }
    case 1: {
      KCORE::MEM_STREAM stream(bytes, n);
      KCOM::OLD_DATABASE database;
      while (stream.GetPos() < stream.GetSize()) {
        const int32_t before = stream.GetPos();
        database.ReadIndex(stream);
        if (stream.GetPos() <= before) break;
      }
      if (stream.GetPos() > stream.GetSize()) __builtin_trap();
      break;
    }
    default: {
      COM_INSTANCE object(KCOM::TEST_1::GetDescriptor()->CreateInstance());
      if (COM_HANDLE* handle = object.GetHandle()) {
        handle->ReadChunksReportMissing(bytes, n);
        auto* test = static_cast<KCOM::TEST_1*>(handle->GetInstance());
        if (test != nullptr && std::strlen(test->GetText()) >= KCOM::TEST_1::TEXT_SIZE) __builtin_trap();
        KCORE::MEM_STREAM out;
        handle->WriteChunks(out);
      }
      object.Clear();
      break;
    }
  }
  delete[] bytes;
  return 0;
}
