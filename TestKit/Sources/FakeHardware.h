#pragma once
// A machine and display device whose figures the test sets, for the hardware
// detection. Install puts it in place of the machine and the render device;
// the destructor takes it out again.

#include <cstdint>
#include <string>

#include "KernelServ/Sources/Hardware/HardwareConfig.h"

namespace VYN {

class FAKE_HARDWARE final : public KSERV::HARDWARE_SYSTEM_PROBE, public KSERV::HARDWARE_VIDEO_SOURCE {
 public:
  FAKE_HARDWARE() = default;
  ~FAKE_HARDWARE() override;
  FAKE_HARDWARE(const FAKE_HARDWARE&) = delete;
  FAKE_HARDWARE& operator=(const FAKE_HARDWARE&) = delete;

  // Installs this fake as probe and video source, and resets the level.
  void Install();

  // ---- HARDWARE_SYSTEM_PROBE ----
  bool CpuId(uint32_t leaf, uint32_t registers[4]) override;
  // Advances by `cyclesPerMs` for each millisecond waited, plus
  // `frameCycles` per read pair.
  uint64_t ReadTimeStamp() override;
  void Wait(int32_t milliseconds) override;
  uint64_t GetPhysicalMemory() override { return physicalMemory; }

  // ---- HARDWARE_VIDEO_SOURCE ----
  bool GetVideoMemory(uint64_t* total, uint64_t* free) override;
  std::string GetAdapterDescription() override { return adapter; }
  uint32_t GetDeviceCaps() override { return deviceCaps; }
  uint32_t GetPixelShaderVersion() override { return pixelShaderVersion; }

  bool hasCpuId = true;
  bool hasFeatures = true;
  char vendor[13] = "GenuineIntel";
  bool hasTimeStamp = true;
  uint64_t cyclesPerMs = 2000000;  // 2000 MHz
  uint64_t frameCycles = 100;
  uint64_t physicalMemory = 1ull << 31;
  bool videoQueryOk = true;
  uint64_t totalVideoMemory = 256ull << 20;
  uint64_t freeVideoMemory = 200ull << 20;
  std::string adapter = "Fake adapter";
  uint32_t deviceCaps = KSERV::HARDWARE_CONFIG::CAPS_HW_TRANSFORM_AND_LIGHT;
  uint32_t pixelShaderVersion = 0xFFFF0200;

  // Calls counted for tests.
  int32_t waits = 0;

 private:
  uint64_t m_clock = 0;
  bool m_installed = false;
};

}  // namespace VYN
