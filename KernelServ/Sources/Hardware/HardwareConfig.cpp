/*
 * Grades the machine into a hardware level and keeps the figures measured on the way, for C++
 * callers and scripts alike. The first request for the level runs one pass of checks over
 * processor, memory and video; the first check that fails decides the level and ends the pass. The
 * results sit in one file-wide record that the getters read. Reading a figure does not start the
 * pass, so the level has to be asked for first. Processor and memory are read through a
 * replaceable probe and video through an installed source, so both belong in place before that
 * request.
 */
#include "KernelServ/Sources/Hardware/HardwareConfig.h"

#include <cpuid.h>
#include <x86intrin.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/GlobalVariable.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "Platform/Sources/Process.h"

namespace VYN::KSERV {

namespace {

// The defaults describe a machine not graded yet: level 9, vendor 9 and amounts of 0. A pass that
// ends early leaves the fields of the later checks at these values.
struct HARDWARE_FIGURES {
  int32_t level = HARDWARE_CONFIG::LEVEL_NOT_EVALUATED;
  int32_t vendor = HARDWARE_CONFIG::VENDOR_OTHER;
  int64_t speedMhz = 0;
  uint64_t physicalMemory = 0;
  uint64_t totalVideoMemory = 0;
  uint64_t freeVideoMemory = 0;
  std::string adapter;
};

HARDWARE_FIGURES s_hardwareFigures;
HARDWARE_SYSTEM_PROBE s_machineProbe;
// Not null: SetSystemProbe puts the machine's own probe back when it is given null, so Evaluate
// uses the pointer unchecked.
HARDWARE_SYSTEM_PROBE* s_systemProbe = &s_machineProbe;
HARDWARE_VIDEO_SOURCE* s_videoSource = nullptr;

struct VENDOR_TEXT {
  const char* text;
  int32_t code;
};
// Each text is exactly 12 characters long, a trailing blank included, because GetVendorCodeOf
// compares 12 bytes. Texts may share a code, as the last two share 8.
constexpr VENDOR_TEXT kVendorTexts[] = {
    {"AuthenticAMD", 0}, {"AMD ISBETTER", 0}, {"GenuineIntel", 1}, {"Geode By NSC", 2},
    {"UMC UMC UMC ", 3}, {"CyrixInstead", 4}, {"NexGenDriven", 5}, {"CentaurHauls", 6},
    {"RiseRiseRise", 7}, {"GenuineTMx86", 8}, {"TransmetaCPU", 8},
};

// Cycles spent by the probe's wait of `milliseconds`, framed by two reads of
// the time-stamp counter.
int64_t MeasureCycles(HARDWARE_SYSTEM_PROBE* probe, int32_t milliseconds) {
  const uint64_t start = probe->ReadTimeStamp();
  probe->Wait(milliseconds);
  const uint64_t end = probe->ReadTimeStamp();
  // A counter that reads lower at the end gives -1 instead of a huge unsigned difference.
  return end >= start ? static_cast<int64_t>(end - start) : -1;
}

// Returns some level other than 9 on every path, so GetHardwareLevel runs it once until
// ResetLevel.
int32_t Evaluate() {
  HARDWARE_FIGURES& f = s_hardwareFigures;
  HARDWARE_SYSTEM_PROBE* probe = s_systemProbe;
  uint32_t regs[4] = {};
  if (!probe->CpuId(0, regs)) return HARDWARE_CONFIG::LEVEL_NO_CPUID;

  // Vendor text: EBX, EDX, ECX.
  char vendor[13] = {};
  // The registers arrive as EAX, EBX, ECX, EDX, hence the index order 1, 3, 2: "Genu", "ineI" and
  // "ntel" join to "GenuineIntel".
  std::memcpy(vendor, &regs[1], 4);
  std::memcpy(vendor + 4, &regs[3], 4);
  std::memcpy(vendor + 8, &regs[2], 4);
  uint32_t features[4] = {};
  if (!probe->CpuId(1, features)) {
    f.vendor = HARDWARE_CONFIG::VENDOR_FAULT;
    return HARDWARE_CONFIG::LEVEL_NO_TIME_STAMP;
  }
  f.vendor = HARDWARE_CONFIG::GetVendorCodeOf(vendor);
  // Bit 4 of EDX reports the time-stamp counter. The test has to precede the measurement, which
  // reads that counter.
  if ((features[3] & (1u << 4)) == 0) return HARDWARE_CONFIG::LEVEL_NO_TIME_STAMP;

  // The second measurement, with a wait of 0, is the cost of the calls themselves and is taken
  // off. 150,000,000 cycles left over 50 ms are 3,000,000 per millisecond, so 3000 MHz. A result
  // of 0 or less gives speed 0 and the pass goes on.
  const int64_t measured = MeasureCycles(probe, HARDWARE_CONFIG::SPEED_WAIT_MS);
  const int64_t frame = MeasureCycles(probe, 0);
  const int64_t cycles = measured - frame;
  f.speedMhz = cycles > 0 ? cycles / HARDWARE_CONFIG::SPEED_WAIT_MS / 1000 : 0;

  f.physicalMemory = probe->GetPhysicalMemory();
  // An unknown amount arrives as 0 and so ends here too.
  if (f.physicalMemory <= HARDWARE_CONFIG::MINIMUM_PHYSICAL_MEMORY) return HARDWARE_CONFIG::LEVEL_LOW_MEMORY;

  f.totalVideoMemory = f.freeVideoMemory = 0;
  const bool known = s_videoSource != nullptr && s_videoSource->GetVideoMemory(&f.totalVideoMemory, &f.freeVideoMemory);
  // Without a source the free amount is still 0 from the line above, so the pass ends here. A
  // failed query passes when it still reported 32 MiB or more.
  if (!known && f.freeVideoMemory < HARDWARE_CONFIG::MINIMUM_FREE_VIDEO_MEMORY)
    return HARDWARE_CONFIG::LEVEL_LOW_VIDEO_MEMORY;

  f.adapter = s_videoSource != nullptr ? s_videoSource->GetAdapterDescription() : std::string();
  const uint32_t caps = s_videoSource != nullptr ? s_videoSource->GetDeviceCaps() : 0;
  if ((caps & HARDWARE_CONFIG::CAPS_HW_TRANSFORM_AND_LIGHT) == 0) return HARDWARE_CONFIG::LEVEL_NO_TNL;
  // The source cannot be null here: without one, caps would be 0 and the line above would have
  // returned.
  const uint32_t pixelShaderMajor = (s_videoSource->GetPixelShaderVersion() >> 8) & 0xFF;
  return pixelShaderMajor != 0 ? HARDWARE_CONFIG::LEVEL_TNL_PIXEL_SHADERS : HARDWARE_CONFIG::LEVEL_TNL;
}

// ---- script methods ----

int32_t NoHardwareObjectWork(void*, void*, void*) { return 0; }

// A figure's method: the value clamped to what a script's int holds.
template <auto FIGURE>
int32_t FigureMethod(void*, void* result, void*) {
  // The type of the figure picks the clamp: the level and vendor pass through, while 8 GiB of
  // memory reaches the script as 2147483647.
  StoreResult<int32_t>(result, HARDWARE_CONFIG::ClampToInt32(FIGURE()));
  return 0;
}
int32_t GetAdapterDescriptionMethod(void*, void* result, void*) {
  StoreTextResult(result, VYN_STRING(HARDWARE_CONFIG::GetAdapterDescription().c_str()));
  return 0;
}
int32_t IsEvaluatedMethod(void*, void* result, void*) {
  StoreBoolResult(result, HARDWARE_CONFIG::IsEvaluated());
  return 0;
}

void InitHardwareConfigClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  using H = HARDWARE_CONFIG;
  // The figures are static, so an instance has nothing to construct or destroy.
  descriptor->SetConstructDestruct(NoHardwareObjectWork, NoHardwareObjectWork);
  AddScriptMethod(descriptor, H::METHOD_GET_LEVEL, FigureMethod<H::GetHardwareLevel>);
  AddScriptMethod(descriptor, H::METHOD_GET_PROCESSOR_SPEED, FigureMethod<H::GetProcessorSpeed>);
  AddScriptMethod(descriptor, H::METHOD_GET_VENDOR, FigureMethod<H::GetVendorCode>);
  AddScriptMethod(descriptor, H::METHOD_GET_PHYSICAL_MEMORY, FigureMethod<H::GetPhysicalMemory>);
  AddScriptMethod(descriptor, H::METHOD_GET_FREE_VIDEO_MEMORY, FigureMethod<H::GetFreeVideoMemory>);
  AddScriptMethod(descriptor, H::METHOD_GET_TOTAL_VIDEO_MEMORY, FigureMethod<H::GetTotalVideoMemory>);
  AddScriptMethod(descriptor, H::METHOD_GET_ADAPTER_DESCRIPTION, GetAdapterDescriptionMethod, GetStringType());
  AddScriptMethod(descriptor, H::METHOD_IS_EVALUATED, IsEvaluatedMethod);
  RegisterGlobalVariable(H::CLASS_ID, VYN_STRING("HARDWARE_CONFIG"), descriptor, nullptr);
}

// Initialising this constant makes the descriptor at program start, before a script can ask for
// the class.
KCOM::SINGLETON_DESCRIPTOR* const s_hardwareConfigRegistered = HARDWARE_CONFIG::GetDescriptor();

}  // namespace

bool HARDWARE_SYSTEM_PROBE::CpuId(uint32_t leaf, uint32_t registers[4]) {
  return __get_cpuid(leaf, &registers[0], &registers[1], &registers[2], &registers[3]) != 0;
}

uint64_t HARDWARE_SYSTEM_PROBE::ReadTimeStamp() { return __rdtsc(); }

void HARDWARE_SYSTEM_PROBE::Wait(int32_t milliseconds) {
  const int64_t frequency = PLATFORM::QueryPerformanceFrequency();
  if (frequency <= 0 || milliseconds <= 0) return;
  // At 1,000,000,000 ticks per second, 50 ms are 50,000,000 ticks and the first sleep is 50,001
  // microseconds. The added microsecond keeps a remainder below one from becoming a sleep of 0.
  const int64_t ticks = frequency / 1000 * milliseconds;
  const int64_t start = PLATFORM::QueryPerformanceCounter();
  // Sleeps rather than spins: the time-stamp counter runs on while the
  // thread sleeps, and a spinning wait kept a core busy for the whole second.
  for (int64_t left = ticks; left > 0; left = ticks - (PLATFORM::QueryPerformanceCounter() - start))
    std::this_thread::sleep_for(std::chrono::microseconds(left * 1000000 / frequency + 1));
}

uint64_t HARDWARE_SYSTEM_PROBE::GetPhysicalMemory() {
  PLATFORM::MEMORY_STATUS status{};
  return PLATFORM::GetMemoryStatus(&status) ? status.totalPhysical : 0;
}

KCOM::SINGLETON_DESCRIPTOR* HARDWARE_CONFIG::GetDescriptor() {
  // Built on the first call, so it does not matter which static initialiser asks first.
  static auto* descriptor =
      new KCOM::SINGLETON_DESCRIPTOR(VYN_STRING("HARDWARE_CONFIG"), CLASS_ID, nullptr,
                                     static_cast<int32_t>(sizeof(int32_t)), InitHardwareConfigClass, VYN_STRING(), nullptr);
  return descriptor;
}

int32_t HARDWARE_CONFIG::GetHardwareLevel() {
  // Evaluate writes the other figures into the same record; the level is stored last, when it
  // returns.
  if (s_hardwareFigures.level == LEVEL_NOT_EVALUATED) s_hardwareFigures.level = Evaluate();
  return s_hardwareFigures.level;
}

bool HARDWARE_CONFIG::IsEvaluated() { return s_hardwareFigures.level != LEVEL_NOT_EVALUATED; }

void HARDWARE_CONFIG::ResetLevel() { s_hardwareFigures = HARDWARE_FIGURES(); }

int32_t HARDWARE_CONFIG::GetVendorCode() { return s_hardwareFigures.vendor; }
int64_t HARDWARE_CONFIG::GetProcessorSpeed() { return s_hardwareFigures.speedMhz; }
uint64_t HARDWARE_CONFIG::GetPhysicalMemory() { return s_hardwareFigures.physicalMemory; }
uint64_t HARDWARE_CONFIG::GetFreeVideoMemory() { return s_hardwareFigures.freeVideoMemory; }
uint64_t HARDWARE_CONFIG::GetTotalVideoMemory() { return s_hardwareFigures.totalVideoMemory; }
const std::string& HARDWARE_CONFIG::GetAdapterDescription() { return s_hardwareFigures.adapter; }

int32_t HARDWARE_CONFIG::GetVendorCodeOf(const char* text12) {
  if (text12 == nullptr) return VENDOR_OTHER;
  for (const VENDOR_TEXT& entry : kVendorTexts) {
    if (std::memcmp(entry.text, text12, 12) == 0) return entry.code;
  }
  return VENDOR_OTHER;
}

int32_t HARDWARE_CONFIG::ClampToInt32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

int32_t HARDWARE_CONFIG::ClampToInt32(uint64_t value) {
  // The limit is widened to unsigned 64 bits so that the comparison is made before anything is
  // narrowed.
  return value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                             : static_cast<int32_t>(value);
}

// A new probe does not change a level already found; ResetLevel has to follow for it to be used.
void HARDWARE_CONFIG::SetSystemProbe(HARDWARE_SYSTEM_PROBE* probe) {
  s_systemProbe = probe != nullptr ? probe : &s_machineProbe;
}

void HARDWARE_CONFIG::SetVideoSource(HARDWARE_VIDEO_SOURCE* source) { s_videoSource = source; }

HARDWARE_VIDEO_SOURCE* HARDWARE_CONFIG::GetVideoSource() { return s_videoSource; }

}  // namespace VYN::KSERV
