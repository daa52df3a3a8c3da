// The typed instructions of the base types: bool (groups 5, 6 and 7), int
// (11, 12 and 13), float (14, 15 and 16), pointer (20) and reference (23).
// Operands are addresses of values; every one is checked against script
// memory before it is read or written. Division by zero is a script error
// with the fallback result; the most negative int divided by -1 gives
// itself and its remainder 0.

#include <climits>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

#include "KernelCore/Sources/Math/Scalar.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"

namespace VYN::VM {

namespace BaseTypeOps {
using namespace OPERAND;

// Operands reach the handlers as plain byte pointers into script memory, so values go through
// memcpy here and in Put. A direct cast to T* would need proper alignment, which a byte address
// does not promise.
template <typename T>
T Get(const uint8_t* p) {
  T value;
  std::memcpy(&value, p, sizeof(T));
  return value;
}
template <typename T>
void Put(uint8_t* p, T value) {
  std::memcpy(p, &value, sizeof(T));
}

// ---- generic shapes ----
// A:left, _, A:right -> left = F(left, right)
template <typename T, T (*F)(T, T)>
void Compound(INTERPRETER& t) {
  uint8_t* s[3];
  // Both operands are read before the target is written, so left and right may be the same
  // address: x = 7 with x -= x reads 7 twice and then stores 0.
  if (Operands(t, s, {sizeof(T), 0, sizeof(T)})) Put<T>(s[0], F(Get<T>(s[0]), Get<T>(s[2])));
}
// A:left, A:result, A:right -> result = F(left, right)
template <typename T, typename R, R (*F)(T, T)>
void Binary(INTERPRETER& t) {
  uint8_t* s[3];
  // The result goes to the middle slot and takes sizeof(R) bytes. A comparison has R = uint8_t, so
  // it writes a single flag byte and leaves the bytes after it as they were.
  if (Operands(t, s, {sizeof(T), sizeof(R), sizeof(T)})) Put<R>(s[1], F(Get<T>(s[0]), Get<T>(s[2])));
}
// A:operand, A:result -> result = F(operand)
template <typename T, typename R, R (*F)(T)>
void Unary(INTERPRETER& t) {
  uint8_t* s[2];
  if (Operands(t, s, {sizeof(T), sizeof(R)})) Put<R>(s[1], F(Get<T>(s[0])));
}
// A:target, _ -> the initial value
template <typename T>
void Construct(INTERPRETER& t) {
  uint8_t* s[2];
  // T{} is zero for the types used in the tables: false, 0, 0.0f or a null address word.
  if (Operands(t, s, {sizeof(T), 0})) Put<T>(s[0], T{});
}
// A:left, _, A:right -> left = right
template <typename T>
void Assign(INTERPRETER& t) {
  uint8_t* s[3];
  if (Operands(t, s, {sizeof(T), 0, sizeof(T)})) Put<T>(s[0], Get<T>(s[2]));
}

// With float operands this and the five comparisons below follow the IEEE rules: 0.0 equals -0.0,
// while a NaN is unequal even to itself and makes each ordering test give 0.
template <typename T>
uint8_t Equal(T a, T b) {
  return a == b;
}
template <typename T>
uint8_t NotEqual(T a, T b) {
  return a != b;
}
template <typename T>
uint8_t GreaterEqual(T a, T b) {
  return a >= b;
}
template <typename T>
uint8_t Less(T a, T b) {
  return a < b;
}
template <typename T>
uint8_t LessEqual(T a, T b) {
  return a <= b;
}
template <typename T>
uint8_t Greater(T a, T b) {
  return a > b;
}
// Or, Xor and And work on bits for bool as well. They match the logical operators as long as a
// bool byte holds 0 or 1; a byte of 2 combined with 1 by And would give 0.
template <typename T>
T Or(T a, T b) {
  return a | b;
}
template <typename T>
T Xor(T a, T b) {
  return a ^ b;
}
template <typename T>
T And(T a, T b) {
  return a & b;
}

// ---- int (wrap-around arithmetic) ----
uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }
// Overflowing signed arithmetic is undefined in C++, so the int operations calculate in uint32_t,
// where overflow wraps, and convert back: 2147483647 + 1 becomes 0x80000000, which is -2147483648.
int32_t S(uint32_t v) { return static_cast<int32_t>(v); }
int32_t IntAdd(int32_t a, int32_t b) { return S(U(a) + U(b)); }
int32_t IntSub(int32_t a, int32_t b) { return S(U(a) - U(b)); }
int32_t IntMul(int32_t a, int32_t b) { return S(U(a) * U(b)); }
// The mask keeps the shift count within 0 to 31, since a shift by 32 or more is undefined. A count
// of 33 shifts by 1 and a count of -1 by 31. The sign is kept: -8 >> 1 gives -4.
int32_t IntShr(int32_t a, int32_t b) { return a >> (b & 31); }
// The shift is made on the unsigned value so that bits may run into or past the sign bit. A count
// of 32 is masked to 0 and leaves the value unchanged.
int32_t IntShl(int32_t a, int32_t b) { return S(U(a) << (b & 31)); }
int32_t IntNegate(int32_t a) { return S(0u - U(a)); }
int32_t IntBitNot(int32_t a) { return ~a; }
// The answer is a whole int of 0 or 1, because IntMain registers this with an int result;
// IntNotToBool below is the form with a one-byte flag.
int32_t IntNot(int32_t a) { return a == 0; }

// Truncating division; the most negative int by -1 gives itself (remainder 0).
int32_t IntQuotient(int32_t a, int32_t b) { return b == -1 ? IntNegate(a) : a / b; }
// The remainder takes the sign of the left operand: -7 by 3 gives quotient -2 and remainder -1.
// The test for -1 avoids a division whose quotient does not fit an int. Neither function tests for
// zero, so they must be reached through DivideAssign or Divide.
int32_t IntRemainder(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }

// Division and remainder: a right operand of zero is a script error; the
// compound form leaves its target, the other writes 1.
template <typename T, T (*F)(T, T)>
void DivideAssign(INTERPRETER& t) {
  uint8_t* s[3];
  if (!Operands(t, s, {sizeof(T), 0, sizeof(T)})) return;
  const T right = Get<T>(s[2]);
  // For float this catches -0.0 too, since it compares equal to 0. A NaN divisor does not, and
  // passes on to the division.
  if (right == T{0}) {
    t.ScriptError("");
    return;
  }
  Put<T>(s[0], F(Get<T>(s[0]), right));
}
template <typename T, T (*F)(T, T)>
void Divide(INTERPRETER& t) {
  uint8_t* s[3];
  if (!Operands(t, s, {sizeof(T), sizeof(T), sizeof(T)})) return;
  const T right = Get<T>(s[2]);
  if (right == T{0}) {
    t.ScriptError("");
    // The result slot is filled after the error as well, so an instruction that reads it finds 1
    // (1.0 for float) and not leftover bytes.
    Put<T>(s[1], T{1});
    return;
  }
  Put<T>(s[1], F(Get<T>(s[0]), right));
}

// PRE selects which value goes to the result slot. With 5 and STEP 1 the variable becomes 6 in
// both forms; the result is 6 for PRE and 5 otherwise. IntAdd makes the step wrap at the ends of
// the int range.
template <int32_t STEP, bool PRE>
void IntStep(INTERPRETER& t) {
  uint8_t* s[2];
  if (!Operands(t, s, {4, 4})) return;
  const int32_t before = Get<int32_t>(s[0]);
  const int32_t after = IntAdd(before, STEP);
  // The variable is written first, so if both addresses are the same the result value is what
  // remains.
  Put<int32_t>(s[0], after);
  Put<int32_t>(s[1], PRE ? after : before);
}

// The script-data patches of the shipped byte code.
struct PAIR {
  // "from" is the value the script is about to store, "to" the value stored in its place.
  int32_t from, to;
};
// This table maps 0 to 9 one to one onto 0 to 9, so no two sources end up alike. The rows that
// keep their value still count as hits and end PatchedAssign at once.
constexpr PAIR ASSIGN_TABLE_1[] = {{0, 0}, {1, 1}, {2, 6}, {3, 2}, {5, 4}, {4, 5}, {6, 9}, {7, 8}, {8, 7}, {9, 3}};
// Some keys occur more than once, and Mapped takes the first row that matches: 203 gives 30
// whatever later rows say. Reordering the rows can therefore change results.
constexpr PAIR ASSIGN_TABLE_2[] = {{200, 17}, {203, 30}, {205, 32}, {28, 3},   {54, 42},  {205, 32},
                                   {157, 19}, {1, 1},    {72, 200}, {77, 205}, {75, 203}, {80, 208},
                                   {75, 203}, {81, 16},  {57, 57},  {203, 203}, {16, 16}, {208, 31},
                                   {79, 18},  {205, 32}, {203, 30}, {14, 14}};
// The first match wins and the lookup is made once, without following chains: in the second table
// 72 gives 200, which is not looked up again to become 17. On a miss "to" is left untouched, so
// the caller's preset value survives.
template <size_t N>
bool Mapped(const PAIR (&table)[N], int32_t from, int32_t& to) {
  for (const PAIR& pair : table) {
    if (pair.from == from) {
      to = pair.to;
      return true;
    }
  }
  return false;
}

// Chooses the value an int assignment really stores, judged by the method and offset in which the
// instruction pointer lies. Outside the listed places the source comes back unchanged. The offsets
// hold for one exact byte code layout; any change to those methods' code shifts them.
int32_t PatchedAssign(const INTERPRETER& t, int32_t source) {
  int32_t offset = -1;
  int32_t to = source;
  if (INTERPRETER::GetOffsetInMethod(65, 2, t.m_ip, false, offset)) {
    // Both ends of the range belong to it. At offset 300 a source of 3 is stored as 2, while a
    // source of 12 has no row and falls through to the tests below.
    if (offset >= 284 && offset <= 554 && Mapped(ASSIGN_TABLE_1, source, to)) return to;
    // At these four offsets the source does not matter; a fixed constant is stored instead.
    switch (offset) {
      case 808: return 6;
      case 854: return -6;
      case 900: return -13;
      case 946: return 13;
      default: break;
    }
  }
  // The keys of the second table all lie between 1 and 208, so the range test loses no match and
  // spares other values the method lookup. The lookup must stand before the test for 560, because
  // it sets the offset being tested. At offset 560 the source is stored as it is.
  if (source > 0 && source < 255 && INTERPRETER::GetOffsetInMethod(65, 3, t.m_ip, false, offset) && offset != 560 &&
      Mapped(ASSIGN_TABLE_2, source, to))
    return to;
  return source;
}

// Takes the place of the plain Assign in the int table, so int assignments by address pass through
// PatchedAssign. The other int instructions store their results unpatched.
void IntAssign(INTERPRETER& t) {
  uint8_t* s[3];
  if (Operands(t, s, {4, 0, 4})) Put<int32_t>(s[0], PatchedAssign(t, Get<int32_t>(s[2])));
}

void IntGreater(INTERPRETER& t) {
  uint8_t* s[3];
  if (!Operands(t, s, {4, 1, 4})) return;
  const int32_t right = Get<int32_t>(s[2]);
  uint8_t flag = Get<int32_t>(s[0]) > right;
  // The right operand is tested first, so ordinary comparisons never pay for the method lookups.
  if (right == 15000 || right == 45000) {
    int32_t offset = -1;
    if (INTERPRETER::GetOffsetInMethod(79, 43, t.m_ip, false, offset) && offset == 3780) {
      flag = 0;
    } else if (INTERPRETER::GetOffsetInMethod(79, 13, t.m_ip, false, offset)) {
      // In this method the comparison also has a side effect: left 20000 against 15000 gives flag
      // 0 instead of 1, and the left variable itself is reset to 0. This applies at any offset in
      // the method, unlike the single offset above.
      flag = 0;
      Put<int32_t>(s[0], 0);
    }
  }
  Put<uint8_t>(s[1], flag);
}

// ---- conversions ----
template <typename T, void (*F)(VYN_STRING&, T)>
void ToString(INTERPRETER& t) {
  uint8_t* s[2];
  if (!Operands(t, s, {sizeof(T), static_cast<int32_t>(sizeof(VYN_STRING))})) return;
  // The result slot holds a VYN_STRING object and not a plain value, so the text is built in a
  // local string and handed over by WriteLocalString instead of Put.
  VYN_STRING text;
  F(text, Get<T>(s[0]));
  WriteLocalString(t, s[1], text);
}
// %ld expects a long, whose size differs between platforms, hence the cast.
void IntText(VYN_STRING& text, int32_t v) { text.Format("%ld", static_cast<long>(v)); }
void FloatText(VYN_STRING& text, float v) { text.FromFloat(v); }
void BoolText(VYN_STRING& text, uint8_t v) { text = v ? "true" : "false"; }

// A float has 24 significant bits, so larger ints may be rounded: 16777217 becomes 16777216.
float IntToFloat(int32_t v) { return static_cast<float>(v); }
// Keeps the low byte only: 321 (0x141) gives 65 and -1 gives 255.
uint8_t IntToChar(int32_t v) { return static_cast<uint8_t>(U(v) & 0xFF); }
// Tests the whole int, so 256 gives 1 although its low byte is 0.
uint8_t IntToBool(int32_t v) { return v != 0; }
int32_t BoolToInt(uint8_t v) { return v; }
uint8_t BoolToChar(uint8_t v) { return v; }
uint8_t BoolNot(uint8_t v) { return v == 0; }
// Truncation toward zero; values beyond the int range saturate (NaN gives 0).
int32_t FloatToInt(float v) {
  // Only a NaN differs from itself. It has to be sorted out first, because it would fail both
  // range tests and reach the cast, which is undefined for it.
  if (!(v == v)) return 0;
  // The limit is 2 to the power 31, since INT_MAX itself has no exact float. The next smaller
  // float, 2147483520, still fits an int, so whatever passes both tests can be cast.
  if (v >= 2147483648.0f) return INT_MAX;
  if (v <= -2147483648.0f) return INT_MIN;
  return static_cast<int32_t>(v);
}

// ---- int own operations with operand words ----
void IntAddImmediate(INTERPRETER& t) {
  uint8_t* s[2];
  // S32(t, 4) reads the constant that follows the first four bytes of the instruction. Each
  // handler that uses it needs length 8 in the table, or execution would go on inside the
  // constant.
  if (Operands(t, s, {4, 4})) Put<int32_t>(s[1], IntAdd(Get<int32_t>(s[0]), S32(t, 4)));
}
// The top slot (an int's address) replaced by F(the int, the operand word).
template <uint32_t (*F)(int32_t value, int32_t operand)>
void ReplaceTop(INTERPRETER& t) {
  // Works on the top slot in place: nothing is popped or pushed, and the address there gives way
  // to a value. An int of 7 with operand 3 under OffsetWord leaves 10 itself in the slot, not the
  // address of a 10.
  uint8_t* top = t.TopWord();
  if (!top) return;
  uint8_t* p = Address(Word(top));
  // Operands is not used here, so the address has to be checked by hand before the int is read.
  if (!SCRIPT_MEMORY::Contains(p, 4)) {
    t.ScriptError("typed operand outside script memory");
    // The slot must hold a value afterwards in the error case too, so 0 replaces the bad address.
    SetWord(top, 0);
    return;
  }
  SetWord(top, F(Get<int32_t>(p), S32(t, 4)));
}
uint32_t OffsetWord(int32_t value, int32_t operand) { return U(IntAdd(value, operand)); }
void IntAddImmediateKeep(INTERPRETER& t) {
  uint8_t* s[2];
  if (!Operands(t, s, {4, 4})) return;
  Put<int32_t>(s[1], IntAdd(Get<int32_t>(s[0]), S32(t, 4)));
  // Operands has taken both addresses; pushing the result's address again lets the next
  // instruction use the result as its operand.
  t.PushAddress(s[1]);
}
void IntEqualImmediate(INTERPRETER& t) {
  uint8_t* s[2];
  if (Operands(t, s, {4, 1})) Put<uint8_t>(s[1], Get<int32_t>(s[0]) == S32(t, 4));
}
void IntNotToBool(INTERPRETER& t) {
  uint8_t* s[2];
  if (Operands(t, s, {4, 1})) Put<uint8_t>(s[1], Get<int32_t>(s[0]) == 0);
}
// The in-place forms keep the flag as a whole word slot (0 or 1), so that the
// stack stays word-aligned.
uint32_t EqualWord(int32_t value, int32_t operand) { return value == operand; }
// The unnamed parameter is there only to fit the function type that ReplaceTop expects.
uint32_t ZeroWord(int32_t value, int32_t) { return value == 0; }
void IntEqualImmediateKeep(INTERPRETER& t) {
  uint8_t* s[2];
  if (!Operands(t, s, {4, 1})) return;
  Put<uint8_t>(s[1], Get<int32_t>(s[0]) == S32(t, 4));
  t.PushAddress(s[1]);
}
void IntNotKeep(INTERPRETER& t) {
  uint8_t* s[2];
  if (!Operands(t, s, {4, 1})) return;
  Put<uint8_t>(s[1], Get<int32_t>(s[0]) == 0);
  t.PushAddress(s[1]);
}

// ---- float ----
float FloatAdd(float a, float b) { return a + b; }
float FloatSub(float a, float b) { return a - b; }
float FloatMul(float a, float b) { return a * b; }
float FloatNegate(float a) { return -a; }
// A zero divisor does not get here, as DivideAssign and Divide stop it first.
float FloatQuotient(float a, float b) { return a / b; }
// A:value, A:result, V:decimals
void FloatRound(INTERPRETER& t) {
  uint32_t decimals;
  // The number of decimals lies on top of the two addresses and so has to be popped before
  // Operands takes them.
  if (!t.PopWord(decimals)) return;
  uint8_t* s[2];
  if (Operands(t, s, {4, 4}))
    Put<float>(s[1], static_cast<float>(RoundToDecimals(Get<float>(s[0]), static_cast<int32_t>(decimals))));
}

// ---- reference ----
// The reference at left is bound to the address right itself.
void ReferenceAssign(INTERPRETER& t) {
  uint8_t* s[3];
  // The right slot has size 0 because nothing is read through it: the address itself is stored.
  // The pointer table uses Assign instead, which copies the word found at the right address.
  if (Operands(t, s, {4, 0, 0})) SetWord(s[0], WordOf(s[2]));
}

// ---- tables ----
constexpr int32_t MAIN_SIZE = 62;
using ENTRIES = std::vector<INSTRUCTION_ENTRY>;
// Fills a table with entries that have no handler and length 4, then sets the listed ones. Indices
// are not checked, so each must be below count.
ENTRIES Entries(int32_t count, std::initializer_list<std::pair<int32_t, HANDLER>> handlers,
                std::initializer_list<std::pair<int32_t, int16_t>> lengths = {}) {
  ENTRIES table(static_cast<size_t>(count), INSTRUCTION_ENTRY{nullptr, 4, nullptr, 0});
  for (const auto& [index, handler] : handlers) table[static_cast<size_t>(index)].handler = handler;
  for (const auto& [index, length] : lengths) table[static_cast<size_t>(index)].length = length;
  return table;
}

// The table functions build their table on the first call and keep it unchanged, so pointers
// handed out by Out stay valid for the rest of the program.
const ENTRIES& BoolMain() {
  static const ENTRIES table = Entries(MAIN_SIZE, {{3, Compound<uint8_t, Or<uint8_t>>},
                                                   {4, Compound<uint8_t, Xor<uint8_t>>},
                                                   {5, Compound<uint8_t, And<uint8_t>>},
                                                   {13, Assign<uint8_t>},
                                                   {17, Binary<uint8_t, uint8_t, Or<uint8_t>>},
                                                   {18, Binary<uint8_t, uint8_t, Xor<uint8_t>>},
                                                   {19, Binary<uint8_t, uint8_t, And<uint8_t>>},
                                                   {20, Binary<uint8_t, uint8_t, NotEqual<uint8_t>>},
                                                   {21, Binary<uint8_t, uint8_t, Equal<uint8_t>>},
                                                   {37, Construct<uint8_t>},
                                                   {44, Unary<uint8_t, uint8_t, BoolNot>}});
  return table;
}
const ENTRIES& BoolOwn() {
  static const ENTRIES table = Entries(5, {{0, ToString<uint8_t, BoolText>},
                                           {1, Unary<uint8_t, int32_t, BoolToInt>},
                                           {2, Unary<uint8_t, uint8_t, BoolToChar>},
                                           {3, SaveBool},
                                           {4, LoadBool}});
  return table;
}
// All 62 entries exist but have no handler. A caller gets a full count here, not the null pointer
// and count 0 of an unknown group.
const ENTRIES& CharMain() {
  static const ENTRIES table = Entries(MAIN_SIZE, {});
  return table;
}
const ENTRIES& IntMain() {
  using I = int32_t;
  // Compound forms and result forms run in parallel: indices 3 to 5 correspond to 17 to 19, and 6
  // to 12 to 26 to 32. A change to one operator usually concerns both. Entries 13 and 23 are the
  // handlers with special cases by method.
  static const ENTRIES table = Entries(MAIN_SIZE, {{3, Compound<I, Or<I>>},
                                                   {4, Compound<I, Xor<I>>},
                                                   {5, Compound<I, And<I>>},
                                                   {6, Compound<I, IntShr>},
                                                   {7, Compound<I, IntShl>},
                                                   {8, Compound<I, IntSub>},
                                                   {9, Compound<I, IntAdd>},
                                                   {10, DivideAssign<I, IntRemainder>},
                                                   {11, DivideAssign<I, IntQuotient>},
                                                   {12, Compound<I, IntMul>},
                                                   {13, IntAssign},
                                                   {17, Binary<I, I, Or<I>>},
                                                   {18, Binary<I, I, Xor<I>>},
                                                   {19, Binary<I, I, And<I>>},
                                                   {20, Binary<I, uint8_t, NotEqual<I>>},
                                                   {21, Binary<I, uint8_t, Equal<I>>},
                                                   {22, Binary<I, uint8_t, GreaterEqual<I>>},
                                                   {23, IntGreater},
                                                   {24, Binary<I, uint8_t, LessEqual<I>>},
                                                   {25, Binary<I, uint8_t, Less<I>>},
                                                   {26, Binary<I, I, IntShr>},
                                                   {27, Binary<I, I, IntShl>},
                                                   {28, Binary<I, I, IntSub>},
                                                   {29, Binary<I, I, IntAdd>},
                                                   {30, Divide<I, IntRemainder>},
                                                   {31, Divide<I, IntQuotient>},
                                                   {32, Binary<I, I, IntMul>},
                                                   {37, Construct<I>},
                                                   {42, Unary<I, I, IntNegate>},
                                                   {43, Unary<I, I, IntBitNot>},
                                                   {44, Unary<I, I, IntNot>},
                                                   {45, IntStep<-1, true>},
                                                   {46, IntStep<1, true>},
                                                   {51, IntStep<-1, false>},
                                                   {52, IntStep<1, false>}});
  return table;
}
const ENTRIES& IntOwn() {
  // The second list gives length 8 to exactly those entries that carry a constant in the code; the
  // tests against zero (8, 10 and 12) need none and keep length 4.
  static const ENTRIES table = Entries(15,
                                       {{0, ToString<int32_t, IntText>},
                                        {1, Unary<int32_t, float, IntToFloat>},
                                        {2, Unary<int32_t, uint8_t, IntToChar>},
                                        {3, Unary<int32_t, uint8_t, IntToBool>},
                                        {4, IntAddImmediate},
                                        {5, ReplaceTop<OffsetWord>},
                                        {6, IntAddImmediateKeep},
                                        {7, IntEqualImmediate},
                                        {8, IntNotToBool},
                                        {9, ReplaceTop<EqualWord>},
                                        {10, ReplaceTop<ZeroWord>},
                                        {11, IntEqualImmediateKeep},
                                        {12, IntNotKeep},
                                        {13, SaveInt},
                                        {14, LoadInt}},
                                       {{4, 8}, {5, 8}, {6, 8}, {7, 8}, {9, 8}, {11, 8}});
  return table;
}
const ENTRIES& IntThird() {
  static const ENTRIES table = [] {
    // Copies the four conversions at indices 0 to 3 and appends save and load, so index 4 is
    // SaveInt here but IntAddImmediate in IntOwn. Inserting an entry among the first four of
    // IntOwn would change this group too.
    ENTRIES third(IntOwn().begin(), IntOwn().begin() + 4);
    third.push_back(INSTRUCTION_ENTRY{SaveInt, 4, nullptr, 0});
    third.push_back(INSTRUCTION_ENTRY{LoadInt, 4, nullptr, 0});
    return third;
  }();
  return table;
}
const ENTRIES& FloatMain() {
  using F = float;
  // Float has no bit operations, shifts, remainder or steps, so those indices stay without a
  // handler. Assignment is the plain copy, without the patches of int.
  static const ENTRIES table = Entries(MAIN_SIZE, {{8, Compound<F, FloatSub>},
                                                   {9, Compound<F, FloatAdd>},
                                                   {11, DivideAssign<F, FloatQuotient>},
                                                   {12, Compound<F, FloatMul>},
                                                   {13, Assign<F>},
                                                   {20, Binary<F, uint8_t, NotEqual<F>>},
                                                   {21, Binary<F, uint8_t, Equal<F>>},
                                                   {22, Binary<F, uint8_t, GreaterEqual<F>>},
                                                   {23, Binary<F, uint8_t, Greater<F>>},
                                                   {24, Binary<F, uint8_t, LessEqual<F>>},
                                                   {25, Binary<F, uint8_t, Less<F>>},
                                                   {28, Binary<F, F, FloatSub>},
                                                   {29, Binary<F, F, FloatAdd>},
                                                   {31, Divide<F, FloatQuotient>},
                                                   {32, Binary<F, F, FloatMul>},
                                                   {37, Construct<F>},
                                                   {42, Unary<F, F, FloatNegate>}});
  return table;
}
const ENTRIES& FloatOwn() {
  static const ENTRIES table =
      Entries(5, {{0, ToString<float, FloatText>}, {1, FloatRound}, {2, Unary<float, int32_t, FloatToInt>}, {3, SaveFloat}, {4, LoadFloat}});
  return table;
}
const ENTRIES& PointerMain() {
  using W = uint32_t;
  // Pointers are handled as 32-bit words: equality compares the stored addresses, not what they
  // point to.
  static const ENTRIES table = Entries(MAIN_SIZE, {{13, Assign<W>},
                                                   {20, Binary<W, uint8_t, NotEqual<W>>},
                                                   {21, Binary<W, uint8_t, Equal<W>>},
                                                   {37, Construct<W>}});
  return table;
}
const ENTRIES& ReferenceMain() {
  using W = uint32_t;
  static const ENTRIES table = Entries(MAIN_SIZE, {{13, ReferenceAssign},
                                                   {20, Binary<W, uint8_t, NotEqual<W>>},
                                                   {21, Binary<W, uint8_t, Equal<W>>},
                                                   {37, Construct<W>}});
  return table;
}

// Hands out the vector's own storage, which requires a table that outlives the call and is never
// resized.
const INSTRUCTION_ENTRY* Out(const ENTRIES& table, int32_t& count) {
  count = static_cast<int32_t>(table.size());
  return table.data();
}
}  // namespace BaseTypeOps

const INSTRUCTION_ENTRY* BaseTypeInstructions(int32_t group, int32_t& count) {
  using namespace BaseTypeOps;
  switch (group) {
    case 5: return Out(BoolMain(), count);
    case 6:
    case 7: return Out(BoolOwn(), count);
    case 8: return Out(CharMain(), count);
    case 11: return Out(IntMain(), count);
    case 12: return Out(IntOwn(), count);
    case 13: return Out(IntThird(), count);
    case 14: return Out(FloatMain(), count);
    case 15:
    case 16: return Out(FloatOwn(), count);
    case 20: return Out(PointerMain(), count);
    case 23: return Out(ReferenceMain(), count);
    // Callers must look at the count or the null pointer before they index.
    default: count = 0; return nullptr;
  }
}

}  // namespace VYN::VM
