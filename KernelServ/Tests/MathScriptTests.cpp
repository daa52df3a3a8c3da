// MATH called from assembled byte code (group 60): the arguments a script
// pushes are the method's argument block, the result goes where the call
// block says, and the reference word of a singleton class is not read.

#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "KernelServ/Sources/Math/Math.h"
#include "KernelServ/Tests/ServTestSupport.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN {
namespace {

std::string Word(int32_t value) { return "    59.38 i32 " + std::to_string(value) + "\n"; }
std::string Float(float value) { return Word(std::bit_cast<int32_t>(value)); }
std::string StaticAddress(int32_t word) { return "    59.47 i16 0\n    59.9 i32 " + std::to_string(4 * word) + "\n"; }

struct MATH_CALL_CASE {
  const char* name;
  int32_t method;
  std::string arguments;
  int32_t bytes;
  bool isFloat;
  float expect;  // static word 1 (the result), or word 2 with the result word
  int32_t word = 1;
};

class MathFromScripts : public TEST::VM_MACHINE_TEST {
 protected:
  void SetUp() override {
    VM_MACHINE_TEST::SetUp();
    TEST::InitClassesOnce();
  }
};

TEST_F(MathFromScripts, MethodsByNumberWithTheirArgumentBlocks) {
  const MATH_CALL_CASE cases[] = {
      {"sqrt", MATH::METHOD_SQRT, Float(9.0f), 4, true, 3.0f},
      {"int power", MATH::METHOD_INT_POW, Word(2) + Word(10), 8, false, 1024.0f},
      {"atan2", MATH::METHOD_ATAN2, Float(1.0f) + Float(1.0f), 8, true, MATH::PI / 4.0f},
      {"int abs", MATH::METHOD_ABS, Word(-5), 4, false, 5.0f},
      {"pi without arguments", MATH::METHOD_PI, "", 0, true, MATH::PI},
      {"sin and cos through two addresses", MATH::METHOD_SIN_COS, Float(0.0f) + StaticAddress(2) + StaticAddress(3), 12,
       true, 1.0f, 2},
  };
  for (const bool instance : {false, true}) {
    if (instance)
      MATH::Instance();
    else
      MATH::DeleteInstance();
    for (const MATH_CALL_CASE& c : cases) {
      // A forged reference word: a singleton class never reads it.
      const std::string code = Word(16) + StaticAddress(1) + c.arguments + "    60.0 i32 " +
                               std::to_string(MATH::CLASS_ID) + " i32 " + std::to_string(c.method) + " i32 " +
                               std::to_string(c.bytes) + "\n    4.7\n";
      Boot("boot 0\nclass 0 Maths\n  statics 64\n  method 0 entry\n" + code);
      Passes(1);
      EXPECT_FALSE(VM::SCHEDULER::IsBreaked()) << c.name;
      const int32_t got = Static(0, c.word);
      if (c.isFloat)
        EXPECT_NEAR(std::bit_cast<float>(got), c.expect, 1e-6f) << c.name;
      else
        EXPECT_EQ(got, static_cast<int32_t>(c.expect)) << c.name;
      VM::SCHEDULER::KillAllThreads();
      TEST::FreeMachineStores();
    }
  }
}

}  // namespace
}  // namespace VYN
