/*
 * Checks how a machine is graded into a hardware level and how its figures reach scripts. A
 * FAKE_HARDWARE is filled with made-up values and installed, the first level request measures it,
 * and the level is then kept until ResetLevel or a newly installed fake. Most script-facing checks
 * go through CallMethod on the class descriptor, as a script call would. The last two tests need
 * no fake: one maps vendor texts to codes, the other reads the real processor.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/Hardware/HardwareConfig.h"
#include "KernelServ/Tests/ServTestSupport.h"
#include "TestKit/Sources/FakeHardware.h"

namespace VYN {
namespace {

using KSERV::HARDWARE_CONFIG;

class HardwareConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    TEST::InitClassesOnce();
    m_fake.Install();
  }

  int32_t CallInt(int32_t method) {
    // A value no level or figure here has, so a method that writes no result is noticed.
    int32_t result = -99;
    HARDWARE_CONFIG::GetDescriptor()->CallMethod(method, HARDWARE_CONFIG::GetDescriptor()->GetInstance(), &result,
                                                 nullptr);
    return result;
  }
  bool CallBool(int32_t method) {
    // The method writes a single byte; starting from 2 keeps an unwritten result from passing as
    // true.
    uint8_t result = 2;
    HARDWARE_CONFIG::GetDescriptor()->CallMethod(method, HARDWARE_CONFIG::GetDescriptor()->GetInstance(), &result,
                                                 nullptr);
    return result == 1;
  }
  std::string CallText(int32_t method) {
    // The method constructs its string in this raw storage, so the storage needs the string's size
    // and alignment. No destructor runs by itself: the text is copied out first and the string
    // then destroyed by hand.
    alignas(VYN_STRING) unsigned char storage[sizeof(VYN_STRING)];
    HARDWARE_CONFIG::GetDescriptor()->CallMethod(method, HARDWARE_CONFIG::GetDescriptor()->GetInstance(), storage,
                                                 nullptr);
    auto* text = reinterpret_cast<VYN_STRING*>(storage);
    const std::string copy = text->GetBuffer();
    text->~VYN_STRING();
    return copy;
  }

  FAKE_HARDWARE m_fake;
};

// Each case spoils one property of a machine that otherwise grades 1. The memory limit is strict:
// 128,000,000 bytes fail and one more passes. The 4 GiB case guards against cutting to 32 bits,
// which would leave 0. Free video memory counts only when the video query fails, with 33554432
// bytes as the least that passes.
TEST_F(HardwareConfig, LevelsFromTheMachineAndTheDevice) {
  struct CASE {
    const char* name;
    void (*set)(FAKE_HARDWARE&);
    int32_t level;
  };
  const CASE cases[] = {
      {"all tests pass with pixel shaders", [](FAKE_HARDWARE&) {}, 1},
      {"all tests pass without pixel shaders", [](FAKE_HARDWARE& f) { f.pixelShaderVersion = 0xFFFF0000; }, 0},
      {"exactly 128,000,000 bytes", [](FAKE_HARDWARE& f) { f.physicalMemory = 128000000; }, 3},
      {"one byte more passes", [](FAKE_HARDWARE& f) { f.physicalMemory = 128000001; }, 1},
      {"more than 4 GiB passes", [](FAKE_HARDWARE& f) { f.physicalMemory = 6ull << 30; }, 1},
      {"exactly 4 GiB passes", [](FAKE_HARDWARE& f) { f.physicalMemory = 4ull << 30; }, 1},
      {"failed query, little free video memory",
       [](FAKE_HARDWARE& f) {
         f.videoQueryOk = false;
         f.freeVideoMemory = 33554431;
       },
       4},
      {"failed query, 32 MiB free passes",
       [](FAKE_HARDWARE& f) {
         f.videoQueryOk = false;
         f.freeVideoMemory = 33554432;
       },
       1},
      {"succeeding query passes whatever the amounts",
       [](FAKE_HARDWARE& f) {
         f.totalVideoMemory = 0;
         f.freeVideoMemory = 0;
       },
       1},
      {"no hardware transform", [](FAKE_HARDWARE& f) { f.deviceCaps = 0; }, 5},
      {"no CPUID", [](FAKE_HARDWARE& f) { f.hasCpuId = false; }, 6},
      {"no time-stamp counter", [](FAKE_HARDWARE& f) { f.hasTimeStamp = false; }, 7},
      {"no feature function", [](FAKE_HARDWARE& f) { f.hasFeatures = false; }, 7},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    FAKE_HARDWARE fake;
    c.set(fake);
    fake.Install();
    // The level of the previous case must be forgotten by now, or this one would merely repeat it.
    EXPECT_FALSE(HARDWARE_CONFIG::IsEvaluated());
    EXPECT_EQ(HARDWARE_CONFIG::GetHardwareLevel(), c.level);
    EXPECT_TRUE(HARDWARE_CONFIG::IsEvaluated());
  }
}

TEST_F(HardwareConfig, ASecondRequestMeasuresNothing) {
  EXPECT_EQ(CallInt(HARDWARE_CONFIG::METHOD_GET_LEVEL), 1);
  const int32_t waits = m_fake.waits;
  EXPECT_EQ(waits, 2);
  // Would grade 5 if it were measured; the level stays 1 and the wait count stands still until
  // ResetLevel.
  m_fake.deviceCaps = 0;
  EXPECT_EQ(CallInt(HARDWARE_CONFIG::METHOD_GET_LEVEL), 1);
  EXPECT_EQ(m_fake.waits, waits);
  HARDWARE_CONFIG::ResetLevel();
  EXPECT_FALSE(CallBool(HARDWARE_CONFIG::METHOD_IS_EVALUATED));
  EXPECT_EQ(CallInt(HARDWARE_CONFIG::METHOD_GET_LEVEL), 5);
  EXPECT_TRUE(CallBool(HARDWARE_CONFIG::METHOD_IS_EVALUATED));
}

TEST_F(HardwareConfig, ScriptsSeeTheFiguresClampedTo32Bits) {
  m_fake.physicalMemory = 6ull << 30;
  m_fake.totalVideoMemory = 3ull << 30;
  m_fake.freeVideoMemory = 1ull << 30;
  m_fake.cyclesPerMs = 3000000;
  m_fake.adapter = "Fake GL adapter";
  std::memcpy(m_fake.vendor, "AuthenticAMD", 12);
  EXPECT_EQ(CallInt(HARDWARE_CONFIG::METHOD_GET_LEVEL), 1);
  EXPECT_EQ(HARDWARE_CONFIG::GetPhysicalMemory(), 6ull << 30);
  // 6 GiB is 6442450944, above the largest signed 32-bit value 2147483647, so scripts get that
  // maximum while the C++ getter keeps the full figure. 3 GiB is clamped too; 1 GiB fits and comes
  // through unchanged.
  EXPECT_EQ(CallInt(HARDWARE_CONFIG::METHOD_GET_PHYSICAL_MEMORY), INT32_MAX);
  EXPECT_EQ(CallInt(HARDWARE_CONFIG::METHOD_GET_TOTAL_VIDEO_MEMORY), INT32_MAX);
  EXPECT_EQ(CallInt(HARDWARE_CONFIG::METHOD_GET_FREE_VIDEO_MEMORY), 1 << 30);
  // 3,000,000 cycles per millisecond are 3000 per microsecond, a speed in MHz.
  EXPECT_EQ(CallInt(HARDWARE_CONFIG::METHOD_GET_PROCESSOR_SPEED), 3000);
  EXPECT_EQ(CallInt(HARDWARE_CONFIG::METHOD_GET_VENDOR), 0);
  EXPECT_EQ(CallText(HARDWARE_CONFIG::METHOD_GET_ADAPTER_DESCRIPTION), "Fake GL adapter");
}

// Two texts share code 0 and two share 8. Unknown texts give 9, and GenuineIntex shows that one
// differing letter is enough.
TEST(HardwareVendor, CodesFromTheVendorText) {
  struct CASE {
    const char* text;
    int32_t code;
  };
  const CASE cases[] = {{"AuthenticAMD", 0}, {"AMD ISBETTER", 0}, {"GenuineIntel", 1}, {"Geode By NSC", 2},
                        {"UMC UMC UMC ", 3}, {"CyrixInstead", 4}, {"NexGenDriven", 5}, {"CentaurHauls", 6},
                        {"RiseRiseRise", 7}, {"GenuineTMx86", 8}, {"TransmetaCPU", 8}, {"GenuineIntex", 9},
                        {"HygonGenuine", 9}};
  for (const CASE& c : cases) EXPECT_EQ(HARDWARE_CONFIG::GetVendorCodeOf(c.text), c.code) << c.text;
}

TEST(HardwareMachine, TheRealMachineGradesWithoutAVideoDevice) {
  KSERV::HARDWARE_SYSTEM_PROBE machine;
  uint32_t registers[4] = {};
  ASSERT_TRUE(machine.CpuId(0, registers));
  EXPECT_GT(machine.GetPhysicalMemory(), 0u);
  const uint64_t before = machine.ReadTimeStamp();
  machine.Wait(5);
  // The counter has to advance strictly across a wait of 5, as the speed measurement depends on
  // it.
  EXPECT_GT(machine.ReadTimeStamp(), before);
}

}  // namespace
}  // namespace VYN
