// Fuzzes the reader of loading recordings (the studio's record of which
// objects were loaded, used and released): the version text, the pairs and
// the events with their call-stack texts. The first byte picks the time
// window. Whatever the bytes, the read ends; what a whole read kept saves to
// a recording that reads again with the same events.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzQuiet.h"
#include "KernelCom/Sources/Database/LoadingsRecorder.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  if (size < 1 || size > (1u << 18)) return 0;
  const uint8_t selector = data[0];
  std::vector<uint8_t> copy(data + 1, data + size);
  VYN::KCORE::MEM_STREAM in(copy.empty() ? nullptr : copy.data(), static_cast<int32_t>(copy.size()));
  const float from = (selector & 1) ? -1.0f : static_cast<float>(selector >> 4);
  const float to = (selector & 2) ? -1.0f : static_cast<float>(selector >> 1) * 10.0f;
  VYN::LOADINGS_RECORDER* recorder = VYN::LOADINGS_RECORDER::Instance();
  recorder->Clear();
  const bool whole = recorder->Load(in, from, to);
  recorder->CollectWastedLoadings();
  if (whole) {
    // What was kept saves to a recording that reads whole again, with the
    // same events, and is never longer than what was read.
    const size_t events = recorder->GetEvents().size();
    VYN::KCORE::MEM_STREAM out;
    recorder->Save(out);
    if (out.GetSize() > in.GetPos() && from < 0.0f) __builtin_trap();
    VYN::KCORE::MEM_STREAM again(out.GetBuffer(), out.GetSize());
    if (!recorder->Load(again, -1.0f, -1.0f) || recorder->GetEvents().size() != events) __builtin_trap();
  }
  recorder->Clear();
  return 0;
}
