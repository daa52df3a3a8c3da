// The typed instructions of bool, int, float, pointer and reference run in
// assembled programs: one table of cases per group gives the operands, the
// instruction, the word it writes and whether it is a script error; every
// case also checks the stack effect (the word below the operands is on top
// afterwards).

#include "VM/Tests/TypedTestSupport.h"

namespace VYN::VM {
namespace {

// The repeated 0x77 makes the width of a write visible: an instruction that writes one byte leaves
// 0x777777 above it, as in 0x77777701, while one that writes a whole word leaves nothing of the
// pattern. Rows whose instruction fails before writing expect R itself back.
constexpr int32_t R = 0x77777777;  // a result word before the instruction

// Pins the integer arithmetic where plain C++ would be undefined or could differ: overflow wraps
// (INT32_MAX + 1 gives INT32_MIN), and INT32_MIN divided by -1 stays INT32_MIN with remainder 0.
// Shift counts use their low 5 bits, so a shift by 33 shifts by 1 (3 becomes 6) and one by 34
// shifts by 2 (-16 becomes -4). Division by zero is a script error that still has a defined
// result: the assigning forms keep the left operand (9), the three-operand forms write 1.
TEST_F(TYPED_VALUE_TEST, IntMainGroup) {
  // A row holds its name, the starting words a0 to a3, the operands, the instruction, the index of
  // the word checked and the value expected there. In "a0 a1 a2" the result address stands between
  // the left and right operands, so word 1 is checked; the assigning forms have z in that place
  // and change word 0. A trailing true expects a script error. FLAG_MASK is given where a
  // comparison leaves the upper bytes of R in place; "flag writes one byte" goes without it to
  // prove that they stay.
  const TYPED_CASE cases[] = {
      {"or assign", {12, R, 3, 0}, "a0 z a2", "11.3", 0, 15},
      {"xor assign", {12, R, 10, 0}, "a0 z a2", "11.4", 0, 6},
      {"and assign", {12, R, 10, 0}, "a0 z a2", "11.5", 0, 8},
      {"shr assign is arithmetic", {-16, R, 2, 0}, "a0 z a2", "11.6", 0, -4},
      {"shl assign masks to 5 bits", {3, R, 33, 0}, "a0 z a2", "11.7", 0, 6},
      {"sub assign", {3, R, 10, 0}, "a0 z a2", "11.8", 0, -7},
      {"add assign wraps", {INT32_MAX, R, 1, 0}, "a0 z a2", "11.9", 0, INT32_MIN},
      {"mod assign", {-7, R, 2, 0}, "a0 z a2", "11.10", 0, -1},
      {"mod assign INT_MIN by -1", {INT32_MIN, R, -1, 0}, "a0 z a2", "11.10", 0, 0},
      {"mod assign by zero", {9, R, 0, 0}, "a0 z a2", "11.10", 0, 9, true},
      {"div assign", {-7, R, 2, 0}, "a0 z a2", "11.11", 0, -3},
      {"div assign INT_MIN by -1", {INT32_MIN, R, -1, 0}, "a0 z a2", "11.11", 0, INT32_MIN},
      {"div assign by zero", {9, R, 0, 0}, "a0 z a2", "11.11", 0, 9, true},
      {"mul assign wraps", {0x10000, R, 0x10000, 0}, "a0 z a2", "11.12", 0, 0},
      {"assign", {1, R, -5, 0}, "a0 z a2", "11.13", 0, -5},
      {"or", {12, R, 3, 0}, "a0 a1 a2", "11.17", 1, 15},
      {"xor", {12, R, 10, 0}, "a0 a1 a2", "11.18", 1, 6},
      {"and", {12, R, 10, 0}, "a0 a1 a2", "11.19", 1, 8},
      {"not equal", {4, R, 5, 0}, "a0 a1 a2", "11.20", 1, 1, false, -1, -1, FLAG_MASK},
      {"equal", {4, R, 5, 0}, "a0 a1 a2", "11.21", 1, 0, false, -1, -1, FLAG_MASK},
      {"greater equal", {5, R, 5, 0}, "a0 a1 a2", "11.22", 1, 1, false, -1, -1, FLAG_MASK},
      {"greater is signed", {-1, R, 1, 0}, "a0 a1 a2", "11.23", 1, 0, false, -1, -1, FLAG_MASK},
      {"greater", {2, R, 1, 0}, "a0 a1 a2", "11.23", 1, 1, false, -1, -1, FLAG_MASK},
      {"greater of 15000 outside the patched class", {20000, R, 15000, 0}, "a0 a1 a2", "11.23", 1, 1, false, -1, -1, FLAG_MASK},
      {"less equal", {6, R, 5, 0}, "a0 a1 a2", "11.24", 1, 0, false, -1, -1, FLAG_MASK},
      {"less", {-6, R, 5, 0}, "a0 a1 a2", "11.25", 1, 1, false, -1, -1, FLAG_MASK},
      {"flag writes one byte", {-6, R, 5, 0}, "a0 a1 a2", "11.25", 1, 0x77777701},
      {"shr", {-16, R, 34, 0}, "a0 a1 a2", "11.26", 1, -4},
      {"shl", {1, R, 31, 0}, "a0 a1 a2", "11.27", 1, INT32_MIN},
      {"sub wraps", {INT32_MIN, R, 1, 0}, "a0 a1 a2", "11.28", 1, INT32_MAX},
      {"add", {40, R, 2, 0}, "a0 a1 a2", "11.29", 1, 42},
      {"mod follows the left sign", {-7, R, 2, 0}, "a0 a1 a2", "11.30", 1, -1},
      {"mod INT_MIN by -1", {INT32_MIN, R, -1, 0}, "a0 a1 a2", "11.30", 1, 0},
      {"mod by zero gives 1", {7, R, 0, 0}, "a0 a1 a2", "11.30", 1, 1, true},
      {"div truncates", {-7, R, 2, 0}, "a0 a1 a2", "11.31", 1, -3},
      {"div INT_MIN by -1", {INT32_MIN, R, -1, 0}, "a0 a1 a2", "11.31", 1, INT32_MIN},
      {"div by zero gives 1", {7, R, 0, 0}, "a0 a1 a2", "11.31", 1, 1, true},
      {"mul", {-6, R, 7, 0}, "a0 a1 a2", "11.32", 1, -42},
      {"construct", {9, R, 0, 0}, "a0 z", "11.37", 0, 0},
      {"negate INT_MIN", {INT32_MIN, R, 0, 0}, "a0 a1", "11.42", 1, INT32_MIN},
      {"negate", {5, R, 0, 0}, "a0 a1", "11.42", 1, -5},
      {"bit not", {0, R, 0, 0}, "a0 a1", "11.43", 1, -1},
      {"not writes an int", {0, R, 0, 0}, "a0 a1", "11.44", 1, 1},
      {"pre decrement: result", {5, R, 0, 0}, "a0 a1", "11.45", 1, 4},
      {"pre increment: operand", {5, R, 0, 0}, "a0 a1", "11.46", 0, 6},
      {"post decrement: result", {5, R, 0, 0}, "a0 a1", "11.51", 1, 5},
      {"post decrement: operand", {5, R, 0, 0}, "a0 a1", "11.51", 0, 4},
      {"post increment wraps", {INT32_MAX, R, 0, 0}, "a0 a1", "11.52", 0, INT32_MIN},
      {"operand outside script memory", {1, R, 2, 0}, "v16 a1 a2", "11.29", 1, R, true},
      {"result outside script memory", {1, R, 2, 0}, "a0 v-4 a2", "11.29", 1, R, true},
  };
  Run(cases, std::size(cases));
}

// Covers the conversions out of int and the forms with an immediate operand. 16777217 is 2^24 + 1,
// which a float cannot hold, so the conversion must give 16777216. Conversions to char and bool
// write only the low byte: 0x1234 becomes 0x34 under the 0x777777 of R.
TEST_F(TYPED_VALUE_TEST, IntOwnGroups) {
  // The field before the mask is -1 in ordinary rows and differs where the instruction leaves
  // something else on the stack. It is -2 in the rows whose only operand is a0; these have no
  // result address, and their result is looked for in word 15 instead of word 1. It is 1 in the
  // three "keep" rows, which still write their result to word 1.
  const TYPED_CASE cases[] = {
      {"to float", {-3, R, 0, 0}, "a0 a1", "12.1", 1, Bits(-3.0f)},
      {"to float nearest", {16777217, R, 0, 0}, "a0 a1", "12.1", 1, Bits(16777216.0f)},
      {"to char keeps the low byte", {0x1234, R, 0, 0}, "a0 a1", "12.2", 1, 0x77777734},
      {"to bool", {-9, R, 0, 0}, "a0 a1", "12.3", 1, 0x77777701},
      {"add immediate", {5, R, 0, 0}, "a0 a1", "12.4 i32 -8", 1, -3},
      {"offset address", {8, R, 0, 0}, "a0", "12.5 i32 4", 15, 12, false, -1, -2},
      {"add immediate keep", {5, R, 0, 0}, "a0 a1", "12.6 i32 10", 1, 15, false, -1, 1},
      {"equal immediate", {5, R, 0, 0}, "a0 a1", "12.7 i32 5", 1, 1, false, -1, -1, FLAG_MASK},
      {"not to bool", {0, R, 0, 0}, "a0 a1", "12.8", 1, 1, false, -1, -1, FLAG_MASK},
      {"equal immediate in place keeps a word", {5, R, 0, 0}, "a0", "12.9 i32 5", 15, 1, false, -1, -2},
      {"not in place keeps a word", {5, R, 0, 0}, "a0", "12.10", 15, 0, false, -1, -2},
      {"equal immediate keep", {5, R, 0, 0}, "a0 a1", "12.11 i32 4", 1, 0, false, -1, 1, FLAG_MASK},
      {"not keep", {0, R, 0, 0}, "a0 a1", "12.12", 1, 1, false, -1, 1, FLAG_MASK},
      {"third group repeats the conversions", {-3, R, 0, 0}, "a0 a1", "13.1", 1, Bits(-3.0f)},
  };
  Run(cases, std::size(cases));
}

// Float words are passed as raw bits, so Bits(1.0f) + 1 is the next float above 1.0, and the
// equality rows show that no tolerance is applied by the instruction itself. Dividing by zero is a
// script error, for -0.0 too: the assigning form keeps 2.0, the three-operand form writes 1.0.
// Conversion to int gives INT32_MAX for 1e20 and 0 for NaN, both undefined for a plain C++ cast.
TEST_F(TYPED_VALUE_TEST, FloatGroups) {
  // The tolerance for computed results, given after the error flag. One third differs from the
  // expected 0.33333 by about 0.0000033, which is within it. Rows that leave it at -1 are those
  // with an exact answer, such as assign, the comparisons and the conversions to int.
  const float e = 0.00001f;
  // The rounding rows pass the number of decimals as a literal operand (v2, v1). They fix results
  // that ordinary rounding to nearest would not all give: 0.125 goes to 0.12 and -0.126 also goes
  // to -0.12, not -0.13.
  const TYPED_CASE cases[] = {
      {"sub assign", {Bits(1.5f), R, Bits(0.25f), 0}, "a0 z a2", "14.8", 0, Bits(1.25f), false, e},
      {"add assign", {Bits(1.5f), R, Bits(0.25f), 0}, "a0 z a2", "14.9", 0, Bits(1.75f), false, e},
      {"div assign", {Bits(1.0f), R, Bits(3.0f), 0}, "a0 z a2", "14.11", 0, Bits(0.33333f), false, e},
      {"div assign by zero", {Bits(2.0f), R, Bits(-0.0f), 0}, "a0 z a2", "14.11", 0, Bits(2.0f), true, 0.0f},
      {"mul assign", {Bits(1.5f), R, Bits(-2.0f), 0}, "a0 z a2", "14.12", 0, Bits(-3.0f), false, e},
      {"assign", {0, R, Bits(7.5f), 0}, "a0 z a2", "14.13", 0, Bits(7.5f)},
      {"equal is exact", {Bits(1.0f), R, Bits(1.0f) + 1, 0}, "a0 a1 a2", "14.21", 1, 0, false, -1, -1, FLAG_MASK},
      {"not equal in the last bit", {Bits(1.0f), R, Bits(1.0f) + 1, 0}, "a0 a1 a2", "14.20", 1, 1, false, -1, -1, FLAG_MASK},
      {"greater equal", {Bits(1.0f), R, Bits(1.0f), 0}, "a0 a1 a2", "14.22", 1, 1, false, -1, -1, FLAG_MASK},
      {"greater", {Bits(-1.0f), R, Bits(1.0f), 0}, "a0 a1 a2", "14.23", 1, 0, false, -1, -1, FLAG_MASK},
      {"less equal", {Bits(2.0f), R, Bits(1.0f), 0}, "a0 a1 a2", "14.24", 1, 0, false, -1, -1, FLAG_MASK},
      {"less", {Bits(-2.0f), R, Bits(1.0f), 0}, "a0 a1 a2", "14.25", 1, 1, false, -1, -1, FLAG_MASK},
      {"sub", {Bits(0.1f), R, Bits(0.3f), 0}, "a0 a1 a2", "14.28", 1, Bits(-0.2f), false, 0.001f},
      {"add", {Bits(0.1f), R, Bits(0.2f), 0}, "a0 a1 a2", "14.29", 1, Bits(0.3f), false, e},
      {"div", {Bits(1.0f), R, Bits(8.0f), 0}, "a0 a1 a2", "14.31", 1, Bits(0.125f), false, e},
      {"div by zero gives 1.0", {Bits(1.0f), R, 0, 0}, "a0 a1 a2", "14.31", 1, Bits(1.0f), true, 0.0f},
      {"mul", {Bits(0.5f), R, Bits(0.5f), 0}, "a0 a1 a2", "14.32", 1, Bits(0.25f), false, e},
      {"construct", {Bits(3.0f), R, 0, 0}, "a0 z", "14.37", 0, Bits(0.0f)},
      {"negate", {Bits(3.0f), R, 0, 0}, "a0 a1", "14.42", 1, Bits(-3.0f)},
      {"round half is not rounded up", {Bits(0.125f), R, 0, 0}, "a0 a1 v2", "15.1", 1, Bits(0.12f), false, e},
      {"round of a negative", {Bits(-0.126f), R, 0, 0}, "a0 a1 v2", "15.1", 1, Bits(-0.12f), false, e},
      {"round up", {Bits(1.26f), R, 0, 0}, "a0 a1 v1", "16.1", 1, Bits(1.3f), false, e},
      {"to int truncates", {Bits(-2.7f), R, 0, 0}, "a0 a1", "15.2", 1, -2},
      {"to int saturates", {Bits(1e20f), R, 0, 0}, "a0 a1", "15.2", 1, INT32_MAX},
      {"to int of NaN", {0x7FC00000, R, 0, 0}, "a0 a1", "15.2", 1, 0},
  };
  Run(cases, std::size(cases));
}

// Bools are handled as single bytes, whereas pointers and references are compared and cleared as
// whole words.
TEST_F(TYPED_VALUE_TEST, BoolPointerAndReferenceGroups) {
  // The second byte of the operands is filled to catch a write that is too wide: 0x0101
  // or-assigned with 0x0202 gives 0x0103, only the low byte changing. Values other than 0 and 1
  // show that bytes are compared as they are (1 and 2 are not equal) and that not treats 2 as
  // true. Conversion to int reads one byte but writes the full word, so 0x4403 becomes 3 with
  // nothing of R left.
  const TYPED_CASE cases[] = {
      {"bool or assign on bytes", {0x0101, R, 0x0202, 0}, "a0 z a2", "5.3", 0, 0x0103},
      {"bool xor assign", {1, R, 1, 0}, "a0 z a2", "5.4", 0, 0},
      {"bool and assign", {3, R, 1, 0}, "a0 z a2", "5.5", 0, 1},
      {"bool assign copies one byte", {0x0100, R, 0x0201, 0}, "a0 z a2", "5.13", 0, 0x0101},
      {"bool or", {0, R, 1, 0}, "a0 a1 a2", "5.17", 1, 0x77777701},
      {"bool xor", {1, R, 1, 0}, "a0 a1 a2", "5.18", 1, 0x77777700},
      {"bool and", {1, R, 0, 0}, "a0 a1 a2", "5.19", 1, 0x77777700},
      {"bool not equal", {1, R, 2, 0}, "a0 a1 a2", "5.20", 1, 0x77777701},
      {"bool equal", {1, R, 1, 0}, "a0 a1 a2", "5.21", 1, 0x77777701},
      {"bool construct", {0x0101, R, 0, 0}, "a0 z", "5.37", 0, 0x0100},
      {"bool not", {2, R, 0, 0}, "a0 a1", "5.44", 1, 0x77777700},
      {"bool to int", {0x4403, R, 0, 0}, "a0 a1", "6.1", 1, 3},
      {"bool to char", {0x4403, R, 0, 0}, "a0 a1", "7.2", 1, 0x77777703},
      {"pointer assign", {0, R, 0x1234, 0}, "a0 z a2", "20.13", 0, 0x1234},
      {"pointer equal", {8, R, 8, 0}, "a0 a1 a2", "20.21", 1, 1, false, -1, -1, FLAG_MASK},
      {"pointer not equal", {8, R, 8, 0}, "a0 a1 a2", "20.20", 1, 0, false, -1, -1, FLAG_MASK},
      {"pointer construct", {8, R, 8, 0}, "a0 z", "20.37", 0, 0},
      {"reference construct", {8, R, 8, 0}, "a0 z", "23.37", 0, 0},
      {"reference equal compares the words", {8, R, 8, 0}, "a0 a1 a2", "23.21", 1, 1, false, -1, -1, FLAG_MASK},
  };
  Run(cases, std::size(cases));
}

// Reference ASSIGN binds the address itself: two references bound to the
// same variable are equal, and an int read through one sees the variable.
TEST_F(TYPED_VALUE_TEST, ReferenceAssignBindsTheAddress) {
  std::string code = "boot 0\nclass 0 Refs\n  statics 32\n  method 0 entry\n";
  // Emits the two instructions that push the address of a static word. The offset is in bytes,
  // hence the factor 4: word 4 is at offset 16.
  const auto address = [](int32_t word) {
    return "    59.47 i16 0\n    59.9 i32 " + std::to_string(4 * word) + "\n";
  };
  // Stores 42 in word 0, the variable that both references will be bound to.
  code += "    59.38 i32 42\n" + address(0) + "    59.46\n";
  // Binds word 1, and the next line word 2, to the address of word 0.
  code += address(1) + "    59.11\n" + address(0) + "    23.13\n";
  code += address(2) + "    59.11\n" + address(0) + "    23.13\n";
  // The operands go left, result, right, as in the tables: words 1 and 2 are compared and the flag
  // lands in word 3.
  code += address(1) + address(3) + address(2) + "    23.21\n";
  // word 4 = *reference 1 + 0 through int ADD_IMMEDIATE
  code += address(1) + "    59.10\n" + address(4) + "    12.4 i32 0\n    4.7\n";
  Boot(code);
  Passes(1);
  EXPECT_FALSE(SCHEDULER::IsBreaked());
  // Equal words alone would also be found if neither reference had been bound, so the next check
  // rules out 0. Had the assignment copied the value 42 instead of the address, both checks would
  // still pass; the read through reference 1 into word 4 tells the two apart.
  EXPECT_EQ(Static(0, 1), Static(0, 2));
  EXPECT_NE(Static(0, 1), 0);
  // The comparison writes a single byte, so only the low byte of word 3 is looked at.
  EXPECT_EQ(Static(0, 3) & 0xFF, 1);
  EXPECT_EQ(Static(0, 4), 42);
}

// The conversions to text write a local string of the thread, released when
// the thread ends; a second conversion into the same slot releases the first.
TEST_F(TYPED_VALUE_TEST, ConversionsToTextAreLocalStrings) {
  // The value is the raw word placed in static word 0, so the float case passes the bits of 2.5
  // and the bool cases pass 1 and 0.
  struct CASE {
    const char* op;
    int32_t value;
    const char* text;
  } cases[] = {{"12.0", -42, "-42"}, {"13.0", 7, "7"}, {"15.0", Bits(2.5f), "2.5"}, {"6.0", 1, "true"}, {"7.0", 0, "false"}};
  for (const CASE& c : cases) {
    std::string code = "boot 0\nclass 0 Text\n  statics 32\n  method 0 entry\n";
    code += "    59.38 i32 " + std::to_string(c.value) + "\n    59.47 i16 0\n    59.46\n";
    // Converts word 0 into the slot at byte 4 twice, so that the second round meets a slot already
    // holding a string.
    for (int32_t i = 0; i < 2; ++i) code += "    59.47 i16 0\n    59.47 i16 0\n    59.9 i32 4\n    " + std::string(c.op) + "\n";
    // The thread has to be still alive after the pass, since its end releases the string that
    // TextAt reads; the sleep keeps it listed until KillAllThreads.
    Boot(code + SleepAndEnd());
    Passes(1);
    ASSERT_FALSE(SCHEDULER::IsBreaked()) << c.op;
    EXPECT_EQ(TextAt(4), c.text) << c.op;
    SCHEDULER::KillAllThreads();
    // Byte 4 is static word 1, the same slot read as text above. Once the thread has ended, it
    // must hold the released marker instead of a string.
    EXPECT_EQ(Static(0, 1), static_cast<int32_t>(INTERPRETER::WORD_RELEASED)) << c.op;
    // Each case boots its own program, so the stores of this one are freed before the next round.
    TEST::FreeMachineStores();
  }
}

}  // namespace
}  // namespace VYN::VM
