/*
 * Plays the machine and its display device from public fields, over a simulated cycle counter that
 * ReadTimeStamp and Wait advance.
 */
#include "TestKit/Sources/FakeHardware.h"

#include <cstring>

namespace VYN {

FAKE_HARDWARE::~FAKE_HARDWARE() {
  if (!m_installed) return;
  KSERV::HARDWARE_CONFIG::SetSystemProbe(nullptr);
  // A video source installed later by other code is left in place.
  if (KSERV::HARDWARE_CONFIG::GetVideoSource() == this) KSERV::HARDWARE_CONFIG::SetVideoSource(nullptr);
  KSERV::HARDWARE_CONFIG::ResetLevel();
}

void FAKE_HARDWARE::Install() {
  KSERV::HARDWARE_CONFIG::SetSystemProbe(this);
  KSERV::HARDWARE_CONFIG::SetVideoSource(this);
  KSERV::HARDWARE_CONFIG::ResetLevel();
  m_installed = true;
}

bool FAKE_HARDWARE::CpuId(uint32_t leaf, uint32_t registers[4]) {
  if (!hasCpuId) return false;
  registers[0] = registers[1] = registers[2] = registers[3] = 0;
  if (leaf == 0) {
    registers[0] = 1;
    // CPUID leaf 0 returns the vendor text in EBX, EDX, ECX order, hence registers 1, 3, 2.
    std::memcpy(&registers[1], vendor, 4);
    std::memcpy(&registers[3], vendor + 4, 4);
    std::memcpy(&registers[2], vendor + 8, 4);
    return true;
  }
  if (leaf == 1 && hasFeatures) {
    registers[3] = hasTimeStamp ? (1u << 4) : 0;
    return true;
  }
  return false;
}

uint64_t FAKE_HARDWARE::ReadTimeStamp() {
  // With the default figures, two reads around Wait(10) differ by 20,000,000 cycles for the wait
  // plus 50 for the second read.
  m_clock += frameCycles / 2;
  return m_clock;
}

void FAKE_HARDWARE::Wait(int32_t milliseconds) {
  ++waits;
  if (milliseconds > 0) m_clock += cyclesPerMs * static_cast<uint64_t>(milliseconds);
}

bool FAKE_HARDWARE::GetVideoMemory(uint64_t* total, uint64_t* free) {
  *total = totalVideoMemory;
  *free = freeVideoMemory;
  return videoQueryOk;
}

}  // namespace VYN
