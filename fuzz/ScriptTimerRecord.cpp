// Fuzzes what a script timer reads: the first byte picks the saved record
// (float elapsed, one byte of flags) or the stored image; the bytes after it
// are the data. Whatever the bytes, nothing is read outside them, a record
// that is not whole (too short, or an elapsed time that is no number)
// changes nothing, a restored timer is never put into the running list, and
// a timer started from what was read runs, times out or stops cleanly.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptTimer/ScriptTimer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::SCRIPT_TIMER;

void Run(SCRIPT_TIMER& timer) {
  if (timer.IsListed() || SINT::GetRunningScriptTimerCount() != 0) __builtin_trap();
  timer.Start();
  for (int32_t frame = 0; frame < 3; ++frame) SINT::UpdateScriptTimers();
  timer.Stop();
  if (timer.IsListed() || SINT::GetRunningScriptTimerCount() != 0) __builtin_trap();
}

void Record(const std::vector<uint8_t>& bytes) {
  SCRIPT_TIMER timer(SCRIPT_TIMER::GetClassDescriptor(), nullptr);
  timer.SetDelay(static_cast<int32_t>(bytes.size()));
  std::vector<uint8_t> copy = bytes;
  KCORE::MEM_STREAM stream(copy.empty() ? nullptr : copy.data(), static_cast<int32_t>(copy.size()));
  bool whole = bytes.size() >= static_cast<size_t>(SCRIPT_TIMER::RECORD_BYTES);
  if (whole) {
    float elapsed = 0.0f;
    std::memcpy(&elapsed, bytes.data(), 4);
    whole = std::isfinite(elapsed);
  }
  const bool applied = timer.ReadRecord(stream);
  if (applied != whole) __builtin_trap();
  if (!applied && (timer.GetElapsed() != 0.0f || timer.IsRunning() || timer.IsPaused())) __builtin_trap();
  if (timer.GetDelay() != static_cast<int32_t>(bytes.size())) __builtin_trap();
  Run(timer);
}

void Image(const std::vector<uint8_t>& bytes) {
  SCRIPT_TIMER timer(SCRIPT_TIMER::GetClassDescriptor(), nullptr);
  VYN::FUZZ::DecodeStoredImage(timer, SCRIPT_TIMER::CLASS_ID, bytes);
  Run(timer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool module = [] {
    SINT::MODULE_SCRIPT_TYPES::Get();
    return true;
  }();
  (void)module;
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 12)) return 0;
  const std::vector<uint8_t> bytes(data + 1, data + size);
  if (data[0] % 2 == 0)
    Record(bytes);
  else
    Image(bytes);
  return 0;
}
