#pragma once
// The typed instructions in assembled programs: a case gives the static
// words before the instruction, the operand slots, the instruction and the
// word it must write; every case also checks the stack effect.

#include <bit>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN::VM {

inline constexpr int32_t MARK = 0x5EED;
// The bits of a one-byte flag.
inline constexpr int32_t FLAG_MASK = 0xFF;

inline int32_t Bits(float value) { return std::bit_cast<int32_t>(value); }
inline float FloatOf(int32_t bits) { return std::bit_cast<float>(bits); }

// words: the first static words before the instruction. push: the
// operand slots, deepest first: "aN" the address of static word N, "vN" the
// value N, "z" a zero word. The instruction's top word after it ran lands in
// static word 15; keep names the static word whose address it must be (-1:
// the mark below the operands; -2: the top word is the checked word 15).
struct TYPED_CASE {
  const char* name;
  std::vector<int32_t> words;
  std::string push;
  const char* op;
  int32_t word;        // static word checked
  int32_t expect;      // its expected bits
  bool error = false;  // a script error
  float tolerance = -1.0f;  // >= 0: compared as floats
  int32_t keep = -1;
  int32_t mask = -1;  // bits compared
};

class TYPED_VALUE_TEST : public TEST::VM_MACHINE_TEST {
 protected:
  static std::string Address(int32_t word) {
    return "    59.47 i16 0\n    59.9 i32 " + std::to_string(4 * word) + "\n";
  }
  static std::string Program(const TYPED_CASE& c) {
    std::string code;
    for (int32_t i = 0; i < static_cast<int32_t>(c.words.size()); ++i) code += "    59.38 i32 " + std::to_string(c.words[i]) + "\n" + Address(i) + "    59.46\n";
    code += "    59.38 i32 " + std::to_string(MARK) + "\n";
    std::istringstream tokens(c.push);
    std::string token;
    while (tokens >> token) {
      if (token[0] == 'a') code += Address(std::stoi(token.substr(1)));
      else if (token[0] == 'v') code += "    59.38 i32 " + token.substr(1) + "\n";
      else code += "    59.11\n";
    }
    code += "    " + std::string(c.op) + "\n" + Address(15) + "    59.46\n";
    // A kept slot leaves the mark below it.
    if (c.keep != -1) code += "    59.48\n";
    code += "    4.7\n";
    return "boot 0\nclass 0 Typed\n  statics 64\n  method 0 entry\n" + code;
  }
  // Ends a program: the thread sleeps, keeping its local strings alive.
  static std::string SleepAndEnd() { return "    59.11\n    59.12\n    59.38 i32 100\n    57.0\n    4.7\n"; }
  // The text of the string in static data at byte.
  static std::string TextAt(int32_t byte) {
    return reinterpret_cast<const VYN_STRING*>(CLASS_VM::GetClass(0)->GetStatics()->m_staticData + byte)->GetBuffer();
  }
  void Run(const TYPED_CASE* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const TYPED_CASE& c = cases[i];
      Boot(Program(c));
      Passes(1);
      EXPECT_EQ(SCHEDULER::IsBreaked(), c.error) << c.name;
      const int32_t got = Static(0, c.word);
      if (c.tolerance >= 0.0f)
        EXPECT_NEAR(FloatOf(got), FloatOf(c.expect), c.tolerance) << c.name;
      else
        EXPECT_EQ(got & c.mask, c.expect & c.mask) << c.name;
      if (!c.error) {
        const int32_t top = Static(0, 15);
        const uint8_t* statics = CLASS_VM::GetClass(0)->GetStatics()->m_staticData;
        if (c.keep == -1) {
          EXPECT_EQ(top, MARK) << c.name << " stack effect";
        } else if (c.keep >= 0) {
          EXPECT_EQ(static_cast<uint32_t>(top), OPERAND::WordOf(statics + 4 * c.keep)) << c.name << " kept slot";
        }
      }
      SCHEDULER::KillAllThreads();
      TEST::FreeMachineStores();
    }
  }
};

}  // namespace VYN::VM
