#pragma once
// Hardware detection: the singleton HARDWARE_CONFIG (class id 1019, global
// variable "HARDWARE_CONFIG") that grades the machine into a hardware level on
// the first request and answers the figures it measured.
//
// Levels: 0 hardware transform and lighting without pixel shaders, 1 with
// pixel shaders of major version 1 or more, 3 physical memory of 128,000,000
// bytes or less, 4 video-memory query failed with less than 32 MiB free,
// 5 no hardware transform and lighting, 6 no CPUID, 7 no time-stamp counter,
// 8 speed measurement failed (never produced), 9 not evaluated.
//
// The figures are kept in 64 bits so that large machines grade correctly;
// the script methods answer them clamped to the int32 range.
//
// The processor and memory come from a system probe (the machine itself
// unless a test installs another); the video figures from the video source
// the render device installs at start-up (none: the query fails). Main
// thread only.
//
// Script methods: 7 level (evaluated on the first call), 8 speed in MHz,
// 9 vendor code, 10 physical memory, 11 free and 12 total video memory,
// 13 adapter description, 14 true when the level has been evaluated.

#include <cstdint>
#include <string>

namespace VYN::KCOM {
class SINGLETON_DESCRIPTOR;
}

namespace VYN::KSERV {

// What the display device reports about itself.
class HARDWARE_VIDEO_SOURCE {
 public:
  virtual ~HARDWARE_VIDEO_SOURCE() = default;
  // Total and free video memory in bytes; false when the query failed (the
  // free amount may still be set).
  virtual bool GetVideoMemory(uint64_t* total, uint64_t* free) = 0;
  virtual std::string GetAdapterDescription() = 0;
  // The device capability flags (hardware transform and lighting 0x10000).
  virtual uint32_t GetDeviceCaps() = 0;
  // The pixel-shader version, major number in bits 8 to 15.
  virtual uint32_t GetPixelShaderVersion() = 0;
};

// The processor and memory of the machine.
class HARDWARE_SYSTEM_PROBE {
 public:
  virtual ~HARDWARE_SYSTEM_PROBE() = default;
  // Registers {eax, ebx, ecx, edx} of CPUID function `leaf`; false when the
  // function is not available.
  virtual bool CpuId(uint32_t leaf, uint32_t registers[4]);
  virtual uint64_t ReadTimeStamp();
  // Sleeps until the performance counter has run `milliseconds` (0: ends at once;
  // no counter frequency: ends at once).
  virtual void Wait(int32_t milliseconds);
  // Total physical memory in bytes (0 when unknown).
  virtual uint64_t GetPhysicalMemory();
};

class HARDWARE_CONFIG {
 public:
  static constexpr int32_t CLASS_ID = 1019;
  static constexpr uint32_t CAPS_HW_TRANSFORM_AND_LIGHT = 0x10000;
  static constexpr uint64_t MINIMUM_PHYSICAL_MEMORY = 128000000;
  static constexpr uint64_t MINIMUM_FREE_VIDEO_MEMORY = 33554432;
  static constexpr int32_t SPEED_WAIT_MS = 50;

  enum LEVEL : int32_t {
    LEVEL_TNL = 0,
    LEVEL_TNL_PIXEL_SHADERS = 1,
    LEVEL_LOW_MEMORY = 3,
    LEVEL_LOW_VIDEO_MEMORY = 4,
    LEVEL_NO_TNL = 5,
    LEVEL_NO_CPUID = 6,
    LEVEL_NO_TIME_STAMP = 7,
    LEVEL_SPEED_FAILED = 8,
    LEVEL_NOT_EVALUATED = 9,
  };
  enum VENDOR : int32_t { VENDOR_OTHER = 9, VENDOR_FAULT = 10 };

  enum METHOD : int32_t {
    METHOD_GET_LEVEL = 7,
    METHOD_GET_PROCESSOR_SPEED,
    METHOD_GET_VENDOR,
    METHOD_GET_PHYSICAL_MEMORY,
    METHOD_GET_FREE_VIDEO_MEMORY,
    METHOD_GET_TOTAL_VIDEO_MEMORY,
    METHOD_GET_ADAPTER_DESCRIPTION,
    METHOD_IS_EVALUATED,
  };

  static KCOM::SINGLETON_DESCRIPTOR* GetDescriptor();

  // The level, evaluated when it is 9.
  static int32_t GetHardwareLevel();
  static bool IsEvaluated();
  // Back to 9 (and the figures cleared): the next request evaluates again.
  static void ResetLevel();

  static int32_t GetVendorCode();
  static int64_t GetProcessorSpeed();
  static uint64_t GetPhysicalMemory();
  static uint64_t GetFreeVideoMemory();
  static uint64_t GetTotalVideoMemory();
  static const std::string& GetAdapterDescription();

  // The code of a 12-character CPUID vendor text (9 for any other).
  static int32_t GetVendorCodeOf(const char* text12);
  // A figure as a script sees it.
  static int32_t ClampToInt32(int32_t value) { return value; }
  static int32_t ClampToInt32(int64_t value);
  static int32_t ClampToInt32(uint64_t value);

  // Null restores the defaults (the machine; no video source). The objects
  // stay the caller's.
  static void SetSystemProbe(HARDWARE_SYSTEM_PROBE* probe);
  static void SetVideoSource(HARDWARE_VIDEO_SOURCE* source);
  static HARDWARE_VIDEO_SOURCE* GetVideoSource();
};

}  // namespace VYN::KSERV
