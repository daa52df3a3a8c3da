// The typed instructions of the engine's value types and object ids run in
// assembled programs: one table of cases per family (result, tolerance,
// stack effect, script errors) and the texts they produce.

#include "VM/Tests/TypedTestSupport.h"

namespace VYN::VM {
namespace {

// Tolerance for results that go through rounding arithmetic, such as the length, dot and product
// cases. At the dot result of 32 neighbouring floats lie about 0.0000038 apart, so this allows a
// difference of two float steps there.
constexpr float E5 = 0.00001f;
// Wider tolerance for the rotation of a vector by a quaternion, which chains more products and
// sums than the other cases.
constexpr float E3 = 0.001f;

// A float pushed by value.
std::string V(float f) { return " v" + std::to_string(Bits(f)) + " "; }
// Pushes x first and w last, whatever the four numbers mean to the instruction. Setters that take
// w or alpha first therefore get it as the x argument: V4(1, 2, 3, 4) for "set wxyz" gives w = 1,
// which is stored as the last word.
std::string V4(float x, float y, float z, float w) { return V(x) + V(y) + V(z) + V(w); }

// Equality has a different limit for each family, and the cases sit on both sides of it: angles
// 0.000009 apart are equal and 0.00002 apart are not, 3D points accept 0.0009 and refuse 0.002,
// while 2D points already differ at 0.0009. Packed colours are compared exactly.
TEST_F(TYPED_VALUE_TEST, AnglesColoursAndPoints) {
  // Two float steps below the float nearest to pi. The instruction must give this very value for
  // 180 degrees, and converting it back gives 179.99998 rather than 180, so a more exact constant
  // here would break both cases.
  const int32_t pi = Bits(3.14159226f);
  // A case gives the starting words, the operands to push, the instruction, then the index and
  // value of the word to check. In "a0 a6 a3" the operands are the object, the place of the result
  // and the other operand; z fills the result's place when the object itself is changed. Setting
  // red to 300 keeps 300 - 256 = 44 = 0x2C, which lands in bits 16 to 23: 0x002C0000.
  const TYPED_CASE cases[] = {
      // angle: A at words 0-2, B at 3-5, results at 6
      {"angle equal within 0.00001", {0, 0, 0, Bits(0.000009f), 0, 0, 0}, "a0 a6 a3", "26.21", 6, 1, false, -1, -1, FLAG_MASK},
      {"angle not equal beyond", {0, 0, 0, Bits(0.00002f), 0, 0, 0}, "a0 a6 a3", "26.20", 6, 1, false, -1, -1, FLAG_MASK},
      {"angle assign", {0, 0, 0, 0, 0, Bits(2.0f), 0}, "a0 z a3", "26.13", 2, Bits(2.0f)},
      {"angle construct leaves it", {Bits(1.0f), 0, 0}, "a0 z", "26.37", 0, Bits(1.0f)},
      {"angle set y", {0, 0, 0}, "a0 z" + V(0.5f), "27.4", 1, Bits(0.5f)},
      {"angle set xyz", {0, 0, 0}, "a0 z" + V(1) + V(2) + V(3), "28.6", 2, Bits(3.0f)},
      {"angle get z", {0, 0, Bits(0.25f), 0, 0, 0, 0}, "a0 a6", "27.2", 6, Bits(0.25f)},
      {"180 degrees in single precision", {0, 0, 0}, "a0 z" + V(180.0f), "27.11", 0, pi},
      {"back to degrees", {pi, 0, 0, 0, 0, 0, 0}, "a0 a6", "27.8", 6, Bits(179.99998f)},
      // packed colour at word 0, result at 1
      {"set red takes the low byte", {0, 0}, "a0 z v300", "30.5", 0, 0x002C0000},
      {"get alpha", {static_cast<int32_t>(0x80FF0000u), 0}, "a0 a1", "30.0", 1, 128},
      {"get blue", {0x00000033, 0}, "a0 a1", "31.3", 1, 0x33},
      {"set argb", {0, 0}, "a0 z v1 v2 v3 v4", "31.8", 0, 0x01020304},
      {"colour equal is exact", {5, 0, 5}, "a0 a1 a2", "29.21", 1, 1, false, -1, -1, FLAG_MASK},
      {"colour not equal", {5, 0, 6}, "a0 a1 a2", "29.20", 1, 1, false, -1, -1, FLAG_MASK},
      // float colour: r, g, b, a at 0-3, other at 4-7, result at 8-11
      {"float colour add", {Bits(0.1f), 0, 0, Bits(0.5f), 0, 0, 0, Bits(0.25f), 0, 0, 0, 0}, "a0 a8 a4", "32.29", 11,
       Bits(0.75f), false, E5},
      {"float colour get a is the last word", {0, 0, 0, Bits(0.5f), 0, 0, 0, 0, 0}, "a0 a8", "33.0", 8, Bits(0.5f)},
      {"float colour set argb", {0, 0, 0, 0}, "a0 z" + V4(1, 2, 3, 4), "34.8", 0, Bits(2.0f)},
      {"float colour construct zero", {Bits(1.0f), Bits(1.0f), Bits(1.0f), Bits(1.0f)}, "a0 z", "32.37", 3, 0},
      {"float colour equal", {0, 0, 0, 0, 0, 0, 0, Bits(0.000001f), 0}, "a0 a8 a4", "32.21", 8, 1, false, -1, -1, FLAG_MASK},
      // 2D points: A at 0-1, B at 2-3, result at 4-5
      {"point2d equal is strict at 0.0009", {0, 0, Bits(0.0009f), 0, 0}, "a0 a4 a2", "35.21", 4, 0, false, -1, -1, FLAG_MASK},
      {"point2d add assign", {Bits(1.0f), Bits(2.0f), Bits(3.0f), Bits(4.0f)}, "a0 z a2", "35.9", 1, Bits(6.0f)},
      {"point2d add", {Bits(1.0f), Bits(2.0f), Bits(3.0f), Bits(4.0f), 0, 0}, "a0 a4 a2", "35.29", 4, Bits(4.0f)},
      {"point2d set xy", {0, 0}, "a0 z" + V(7) + V(8), "37.4", 1, Bits(8.0f)},
      {"point2d get y", {0, Bits(9.0f), 0}, "a0 a2", "36.1", 2, Bits(9.0f)},
      // 3D points and scales: A at 0-2, B at 3-5, result at 6-8
      {"point3d add", {Bits(1.0f), Bits(2.0f), Bits(3.0f), Bits(10.0f), Bits(20.0f), Bits(30.0f), 0, 0, 0}, "a0 a6 a3",
       "38.29", 8, Bits(33.0f)},
      {"point3d equal at 0.0009", {0, 0, 0, Bits(0.0009f), 0, 0, 0}, "a0 a6 a3", "38.21", 6, 1, false, -1, -1, FLAG_MASK},
      {"point3d not equal at 0.002", {0, 0, 0, Bits(0.002f), 0, 0, 0}, "a0 a6 a3", "38.20", 6, 1, false, -1, -1, FLAG_MASK},
      {"point3d set z", {0, 0, 0}, "a0 z" + V(4.0f), "40.5", 2, Bits(4.0f)},
      {"scale construct leaves it", {Bits(2.0f), 0, 0}, "a0 z", "44.37", 0, Bits(2.0f)},
      {"scale set xyz", {0, 0, 0}, "a0 z" + V(1) + V(2) + V(3), "45.6", 1, Bits(2.0f)},
      {"scale equal", {Bits(1.0f), 0, 0, Bits(1.0005f), 0, 0, 0}, "a0 a6 a3", "44.21", 6, 1, false, -1, -1, FLAG_MASK},
      {"operand outside script memory", {0, 0, 0}, "v16 a0 a0", "38.29", 0, 0, true},
  };
  // The last case pushes the plain number 16 where the address of the object belongs. It expects a
  // script error, with word 0 still 0.
  Run(cases, std::size(cases));
}

// Quaternions lie in memory as x, y, z, w, so w is word 3. One and its negation describe the same
// rotation and must compare equal. Normalizing a zero vector must leave zeros and not the result
// of a division by zero.
TEST_F(TYPED_VALUE_TEST, VectorsQuaternionsAndObjectIds) {
  // Sine and cosine of 45 degrees, half of the quarter turn, because a quaternion holds the half
  // angle. (0, 0, h, h) turns about z and takes (1, 0, 0) to (0, 1, 0), hence the check of word 1.
  const float h = std::sqrt(0.5f);
  // "Vector from points" is the second point minus the first: (4, 5, 6) - (1, 1, 1) = (3, 4, 5),
  // so word 2 is 5. The lerp halfway from (0, 0, 0, 1) to (1, 0, 0, 0) expects x = 0.5, the plain
  // mean; a normalized result would have about 0.707.
  const TYPED_CASE cases[] = {
      // vectors: A at 0-2, B at 3-5, result at 6-8
      {"vector sub", {Bits(1.0f), 0, 0, Bits(3.0f), 0, 0, 0, 0, 0}, "a0 a6 a3", "47.28", 6, Bits(-2.0f)},
      {"vector sub assign", {Bits(1.0f), 0, 0, Bits(3.0f), 0, 0}, "a0 z a3", "47.8", 0, Bits(-2.0f)},
      {"vector equal at 0.0009", {0, 0, 0, Bits(0.0009f), 0, 0, 0}, "a0 a6 a3", "47.21", 6, 1, false, -1, -1, FLAG_MASK},
      {"vector construct zero", {Bits(1.0f), Bits(1.0f), Bits(1.0f)}, "a0 z", "47.37", 2, 0},
      {"vector scale", {Bits(1.0f), Bits(2.0f), 0}, "a0 z" + V(3.0f), "48.7", 1, Bits(6.0f)},
      {"vector set by value", {0, 0, 0}, "a0 z" + V4(1, 2, 3, 99), "49.8", 2, Bits(3.0f)},
      {"vector from points", {0, 0, 0}, "a0 z" + V4(1, 1, 1, 0) + V4(4, 5, 6, 0), "48.9", 2, Bits(5.0f)},
      {"vector length", {Bits(3.0f), Bits(4.0f), 0, 0, 0, 0, 0}, "a0 a6", "48.10", 6, Bits(5.0f), false, E5},
      {"vector normalize", {Bits(3.0f), Bits(4.0f), 0}, "a0 z", "48.11", 0, Bits(0.6f), false, E5},
      {"vector normalize of zero", {0, 0, 0}, "a0 z", "48.11", 0, 0},
      {"vector dot", {Bits(1.0f), Bits(2.0f), Bits(3.0f), 0, 0, 0, 0}, "a0 a6" + V4(4, 5, 6, 0), "48.12", 6,
       Bits(32.0f), false, E5},
      {"vector cross", {0, 0, 0}, "a0 z" + V4(1, 0, 0, 0) + V4(0, 1, 0, 0), "48.13", 2, Bits(1.0f), false, E5},
      {"vector rotate a quarter turn", {Bits(1.0f), 0, 0}, "a0 z" + V4(0, 0, h, h), "48.15", 1, Bits(1.0f), false, E3},
      // quaternions: x, y, z, w at 0-3, other at 4-7, result at 8-11
      {"quaternion get w is the last word", {0, 0, 0, Bits(0.5f), 0, 0, 0, 0, 0}, "a0 a8", "42.0", 8, Bits(0.5f)},
      {"quaternion set x", {0, 0, 0, 0}, "a0 z" + V(2.0f), "43.5", 0, Bits(2.0f)},
      {"quaternion set wxyz", {0, 0, 0, 0}, "a0 z" + V4(1, 2, 3, 4), "42.8", 3, Bits(1.0f)},
      {"quaternion product by identity", {0, 0, Bits(0.6f), Bits(0.8f), 0, 0, 0, Bits(1.0f), 0, 0, 0, 0}, "a0 a8 a4",
       "41.32", 10, Bits(0.6f), false, E5},
      {"quaternion equal to its negation", {0, 0, Bits(0.6f), Bits(0.8f), 0, 0, Bits(-0.6f), Bits(-0.8f), 0},
       "a0 a8 a4", "41.21", 8, 1, false, -1, -1, FLAG_MASK},
      {"invert of a unit gives the conjugate", {0, 0, Bits(0.6f), Bits(0.8f)}, "a0 z", "42.15", 2, Bits(-0.6f), false, E5},
      {"quaternion scale", {Bits(1.0f), 0, 0, Bits(1.0f)}, "a0 z" + V(2.0f), "42.16", 3, Bits(2.0f)},
      {"quaternion post mul", {0, 0, 0, Bits(1.0f)}, "a0 z" + V4(0, 0, 0.6f, 0.8f), "42.17", 2, Bits(0.6f), false, E5},
      {"quaternion lerp", {0, 0, 0, 0}, "a0 z" + V4(0, 0, 0, 1) + V4(1, 0, 0, 0) + V(0.5f), "42.10", 0, Bits(0.5f),
       false, E5},
      {"quaternion normalize", {0, 0, 0, Bits(2.0f)}, "a0 z", "42.14", 3, Bits(1.0f), false, E5},
      // object ids {type, id} at 0-1, other at 2-3, result at 4
      {"object id equal", {7, 3, 7, 3, 0}, "a0 a4 a2", "50.21", 4, 1, false, -1, -1, FLAG_MASK},
      {"object id not equal", {7, 3, 7, 4, 0}, "a0 a4 a2", "50.20", 4, 1, false, -1, -1, FLAG_MASK},
      {"object id construct is null", {7, 3}, "a0 z", "50.37", 0, 0},
      {"object id copy", {0, 0, 7, 3}, "a0 z a2", "50.58", 1, 3},
      {"object id record is an error", {7, 3, 0}, "a0 z a2", "51.0", 0, 7, true},
      {"object text writes nothing", {7, 3, 55}, "a0 a2", "52.2", 2, 55},
  };
  // The last two cases pin down what must stay as it was: the object id record raises a script
  // error and leaves the type 7 in place, and the object text leaves 55 in its result word without
  // an error.
  Run(cases, std::size(cases));
}

// Engine-object references: null and fill-pattern words read as null, a
// word that is no handle of the pool is a script error, never followed.
TEST_F(TYPED_VALUE_TEST, ReferencesOnlyFollowHandles) {
  // The cast is needed because the words of a case are signed. Copying this pattern, or
  // constructing over it, must leave 0 in the target.
  const int32_t reserved = static_cast<int32_t>(INTERPRETER::WORD_RESERVED);
  // The words 16 and 5 stand for references that no pool handle has. Result words start at 9 where
  // a 0 is expected, so that an instruction that writes nothing fails the case. Asking null for
  // its object id or class id both writes -1 and raises the script error, while the validity and
  // id comparisons answer without one.
  const TYPED_CASE cases[] = {
      {"two nulls are the same", {0, 0, 0}, "a0 a1 a2", "53.21", 1, 1, false, -1, -1, FLAG_MASK},
      {"a fill pattern reads as null", {reserved, 0, 0}, "a0 a1 a2", "53.20", 1, 0, false, -1, -1, FLAG_MASK},
      {"a forged word is an error", {16, 5, 0}, "a0 a1 a2", "53.21", 1, 5, true},
      {"assign of null", {0, 0, 0}, "a0 z a2", "53.13", 0, 0},
      {"assign from a forged word", {0, 0, 16}, "a0 z a2", "53.13", 0, 0, true},
      {"copy construct over a fill pattern", {reserved, 0, 0}, "a0 z a2", "53.58", 0, 0},
      {"reference copy", {0, reserved}, "a0 a1", "54.2", 1, 0},
      {"release of null", {0, 0}, "a0 z", "54.4", 0, 0},
      {"is valid of null", {0, 9}, "a0 a1", "54.5", 1, 0, false, -1, -1, FLAG_MASK},
      {"is loaded of null", {0, 9}, "a0 a1", "55.15", 1, 0, false, -1, -1, FLAG_MASK},
      {"object id of null", {0, 9}, "a0 a1", "54.13", 1, -1, true},
      {"class id of null", {0, 9}, "a0 a1", "55.18", 1, -1, true},
      {"equal id against null", {0, 9}, "a0 a1", "54.16 i32 7 i32 3", 1, 0, false, -1, -1, FLAG_MASK},
      {"equal id keep", {0, 9}, "a0 a1", "54.17 i32 7 i32 3", 1, 0, false, -1, 1, FLAG_MASK},
      {"not equal id keep against null", {0, 9}, "a0 a1", "54.18 i32 7 i32 3", 1, 1, false, -1, 1, FLAG_MASK},
      {"check not null", {0}, "a0 z z z z", "54.20", 0, 0, true},
      {"name of null", {0, 0, 0, 0}, "a0 a1", "54.19", 0, 0, true},
      {"text of null", {0, 0, 0, 0}, "a0 a1", "54.0", 0, 0},
      {"text of a forged word", {16, 0, 0, 0}, "a0 a1", "54.0", 0, 16, true},
      {"use of null", {0}, "a0 z v1", "54.3", 0, 0},
      {"use of null, second entry", {0}, "a0 z v0", "55.19", 0, 0},
      {"use of a forged word", {16}, "a0 z v1", "54.22", 0, 16, true},
      {"unload of null", {0}, "a0 z", "54.6", 0, 0},
      {"unload pending of null", {0}, "a0 z", "55.7", 0, 0},
      {"unload pending of null, second entry", {0}, "a0 z", "54.8", 0, 0},
      {"save of null", {0}, "a0 z z z z v4", "54.9", 0, 0},
      {"load of null", {0}, "a0 z z z z v4", "54.10", 0, 0},
      {"set object id of null", {0}, "a0 z v3", "54.14", 0, 0, true},
      {"move of a script class from null", {0}, "a0 z v0", "54.1", 0, 0},
      {"move of a script class onto a forged word", {0}, "a0 z v16", "54.1", 0, 0, true},
  };
  // Use, unload, save and load accept null and leave the word at 0 without an error, but use of
  // the forged 16 is an error and leaves the 16 untouched. A failed assignment keeps the old
  // target, here null.
  Run(cases, std::size(cases));
}

// Texts can't be checked as single words, so this test builds its own programs. The printed order
// is not the stored one: the quaternion words 1, 2, 3, 4 print as (4, 1, 2, 3), w first, and the
// float colour prints its alpha first. An object id of an unregistered type prints an empty name
// and the type in hex.
TEST_F(TYPED_VALUE_TEST, ValueTexts) {
  struct CASE {
    // Stored from static byte 0 on. At most eight words fit before the text's place at byte 32.
    std::vector<int32_t> words;
    const char* op;
    const char* text;
  } cases[] = {
      {{static_cast<int32_t>(0x80FF0000u)}, "30.9", "COLOR(128, 255, 0, 0)"},
      {{Bits(1.5f), 0, Bits(-2.0f)}, "27.7", "ANGLE3D(1.5, 0, -2)"},
      {{Bits(0.25f), Bits(0.5f), Bits(0.75f), Bits(1.0f)}, "33.9", "COLOR_FLOAT(1, 0.25, 0.5, 0.75)"},
      {{Bits(1.0f), Bits(2.0f)}, "36.5", "POINT2D(1, 2)"},
      {{Bits(1.0f), Bits(2.0f), Bits(3.0f)}, "39.7", "POINT3D(1, 2, 3)"},
      {{Bits(1.0f), Bits(2.0f), Bits(3.0f)}, "46.7", "SCALE3D(1, 2, 3)"},
      {{Bits(1.0f), Bits(2.0f), Bits(3.0f)}, "48.14", "VECTOR(1, 2, 3)"},
      {{Bits(1.0f), Bits(2.0f), Bits(3.0f), Bits(4.0f)}, "42.18", "QUATERNION(4, 1, 2, 3)"},
      {{0x7123456, 3}, "52.3", "OBJECT_ID(, 3, unknown(0x7123456))"},
  };
  for (const CASE& c : cases) {
    // The 64 static bytes are split in two halves: the value in the lower one, the text result
    // from byte 32 on.
    std::string code = "boot 0\nclass 0 Text\n  statics 64\n  method 0 entry\n";
    // Stores the value word by word: push the word, push the address of the static data, add the
    // byte offset, store. Word 2 goes to byte 8.
    for (size_t i = 0; i < c.words.size(); ++i)
      code += "    59.38 i32 " + std::to_string(c.words[i]) + "\n    59.47 i16 0\n    59.9 i32 " + std::to_string(4 * i) +
              "\n    59.46\n";
    // Same operand order as in the tables above: first the address of the value, then that of the
    // result, which is the static address plus 32.
    code += "    59.47 i16 0\n    59.47 i16 0\n    59.9 i32 32\n    " + std::string(c.op) + "\n";
    Boot(code + SleepAndEnd());
    // One pass has to carry the program through the text instruction, as the result is read right
    // after it.
    Passes(1);
    // A script error ends the whole test here, since the text would mean nothing; a wrong text
    // below is reported and the remaining cases still run.
    ASSERT_FALSE(SCHEDULER::IsBreaked()) << c.op;
    EXPECT_EQ(TextAt(32), c.text) << c.op;
    // The threads go before the stores that hold the code they run. Both must be gone before the
    // next case boots its own class 0.
    SCHEDULER::KillAllThreads();
    TEST::FreeMachineStores();
  }
}

}  // namespace
}  // namespace VYN::VM
