// The typed instructions of the engine's value types: angles (groups 26 to
// 28), packed colours (29 to 31), float colours (32 to 34), 2D points (35 to
// 37), 3D points (38 to 40), quaternions (41 to 43), scales (44 to 46),
// vectors (47 to 49) and object ids (50 to 52). Values are worked on as
// copies of their float words (script slots need not be aligned); every
// address is checked against script memory.

#include <array>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

#include "KernelCom/Sources/OldCom/ObjectId.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"

namespace VYN::VM {

namespace ComplexOps {
using namespace OPERAND;

// Also serves as a plain block of N words for data that is not float, such as packed colours and
// object ids; such data may only be copied or compared by bytes.
template <int N>
using FLOATS = std::array<float, N>;

template <int N>
FLOATS<N> Read(const uint8_t* p) {
  FLOATS<N> v;
  std::memcpy(v.data(), p, 4 * N);
  return v;
}
template <int N>
void Write(uint8_t* p, const FLOATS<N>& v) {
  std::memcpy(p, v.data(), 4 * N);
}
// n words by value (deepest first).
template <int N>
bool PopFloats(INTERPRETER& t, FLOATS<N>& v) {
  // v[0] receives the deepest word, so the components arrive in the order they were pushed. With
  // several values on the stack the last one pushed comes off first, which is why the handlers
  // below pop b before a.
  return t.Pop(v.data(), 4 * N);
}

// Vectors passed by value take four words on the stack; the fourth is dropped here. Popping only
// three would leave a word behind and shift the operands that follow.
VECTOR ToVector(const FLOATS<4>& v) { return VECTOR(v[0], v[1], v[2]); }
VECTOR ToVector(const FLOATS<3>& v) { return VECTOR(v[0], v[1], v[2]); }
FLOATS<3> FromVector(const VECTOR& v) { return {v.x, v.y, v.z}; }
// Memory holds x, y, z, w, but the constructor takes w first: the words 0, 0, 0, 1 become
// QUATERNION(1, 0, 0, 0). FromQuaternion restores the memory order, and the two must stay in step.
QUATERNION ToQuaternion(const FLOATS<4>& v) { return QUATERNION(v[3], v[0], v[1], v[2]); }
FLOATS<4> FromQuaternion(const QUATERNION& q) { return {q.x, q.y, q.z, q.w}; }

// ---- generic operations ----
template <int N>
void Assign(INTERPRETER& t) {
  uint8_t* s[3];
  // memmove allows the two ranges to be the same or to overlap, which memcpy does not.
  if (Operands(t, s, {4 * N, 0, 4 * N})) std::memmove(s[0], s[2], 4 * N);
}
// The sign is 1 for a sum and -1 for a difference, so one loop serves both: 5 and 3 with sign -1
// give 5 + -1 * 3 = 2.
template <int N>
FLOATS<N> Sum(const FLOATS<N>& a, const FLOATS<N>& b, float sign) {
  FLOATS<N> r;
  for (int i = 0; i < N; ++i) r[i] = a[i] + sign * b[i];
  return r;
}
template <int N, int SIGN>
void AddAssign(INTERPRETER& t) {
  uint8_t* s[3];
  // Read makes copies of both operands before Write changes the target, so adding a value to
  // itself doubles each component.
  if (Operands(t, s, {4 * N, 0, 4 * N})) Write<N>(s[0], Sum<N>(Read<N>(s[0]), Read<N>(s[2]), SIGN));
}
template <int N, int SIGN>
void Add(INTERPRETER& t) {
  uint8_t* s[3];
  if (Operands(t, s, {4 * N, 4 * N, 4 * N})) Write<N>(s[1], Sum<N>(Read<N>(s[0]), Read<N>(s[2]), SIGN));
}
// Equal when every component differs by less than 0.00001.
template <int N>
bool Near(const FLOATS<N>& a, const FLOATS<N>& b) {
  // The test is written as "not smaller" so that a NaN counts as a difference; with ">=" it would
  // slip through as equal. Since the tolerance is absolute, very small values can count as equal
  // even when one is many times the other.
  for (int i = 0; i < N; ++i)
    if (!(std::fabs(a[i] - b[i]) < MATH_EQUALITY_TOLERANCE)) return false;
  return true;
}
// Compares bits, for words that are not really floats. As floats, some bit patterns would be NaN
// and differ from themselves, and 0x80000000 would equal 0.
template <int N>
bool Exact(const FLOATS<N>& a, const FLOATS<N>& b) {
  return std::memcmp(a.data(), b.data(), 4 * N) == 0;
}
// This and QuaternionEqual give the math classes' own IsEqual the signature Compare needs for its
// F.
bool VectorEqual(const FLOATS<3>& a, const FLOATS<3>& b) { return ToVector(a).IsEqual(ToVector(b)); }
bool QuaternionEqual(const FLOATS<4>& a, const FLOATS<4>& b) { return ToQuaternion(a).IsEqual(ToQuaternion(b)); }
// One template serves both operators: EQUAL = true writes 1 when F finds the values equal, EQUAL =
// false writes 1 when it does not. The result is a single byte.
template <int N, bool (*F)(const FLOATS<N>&, const FLOATS<N>&), bool EQUAL>
void Compare(INTERPRETER& t) {
  uint8_t* s[3];
  if (Operands(t, s, {4 * N, 1, 4 * N})) s[1][0] = F(Read<N>(s[0]), Read<N>(s[2])) == EQUAL ? 1 : 0;
}
// Pops its two slots and leaves the value.
void PopsOnly(INTERPRETER& t) { t.Release(8); }
template <int N>
void Zero(INTERPRETER& t) {
  uint8_t* s[2];
  // Zero bytes are 0.0 in every component, so no floats have to be written one by one.
  if (Operands(t, s, {4 * N, 0})) std::memset(s[0], 0, 4 * N);
}
void QuaternionMul(INTERPRETER& t) {
  uint8_t* s[3];
  if (!Operands(t, s, {16, 16, 16})) return;
  QUATERNION r;
  // The order of the factors matters, since quaternion products do not commute: left operand
  // first, right operand second. The product is built in r, so the result slot may be one of the
  // operands.
  r.SetProduct(ToQuaternion(Read<4>(s[0])), ToQuaternion(Read<4>(s[2])));
  Write<4>(s[1], FromQuaternion(r));
}

// ---- components ----
// get: A:value, A:result
template <int N, int I>
void GetComponent(INTERPRETER& t) {
  uint8_t* s[2];
  if (Operands(t, s, {4 * N, 4})) std::memcpy(s[1], s[0] + 4 * I, 4);
}
// set: A:value, _, V:component
template <int N, int I>
void SetComponent(INTERPRETER& t) {
  uint32_t word;
  uint8_t* s[2];
  // The component lies above the two slots and must come off first; the && keeps that order and
  // skips the rest if the pop fails.
  if (t.PopWord(word) && Operands(t, s, {4 * N, 0})) std::memcpy(s[0] + 4 * I, &word, 4);
}
// A:value, _, V:c0 ... V:c(N-1), the components in the order of ORDER.
template <int N, int I0, int I1, int I2, int I3>
void SetAll(INTERPRETER& t) {
  // A -1 marks an unused place in the order, so the count follows from the last valid index: <3,
  // 0, 1, 2, -1> takes three words and <2, 0, 1, -1, -1> takes two.
  constexpr int COUNT = I3 >= 0 ? 4 : (I2 >= 0 ? 3 : 2);
  FLOATS<COUNT> values;
  uint8_t* s[2];
  if (!PopFloats<COUNT>(t, values) || !Operands(t, s, {4 * N, 0})) return;
  const int order[4] = {I0, I1, I2, I3};
  // Word i goes to component order[i]. For <4, 3, 0, 1, 2> the first word lands at byte 12 and the
  // next three at 0, 4 and 8. The loop ends before it would meet a -1.
  for (int i = 0; i < COUNT; ++i) std::memcpy(s[0] + 4 * order[i], &values[static_cast<size_t>(i)], 4);
}
// The two factors are not exact inverses; their product is slightly below 1. Degrees that are set
// and read back may therefore differ in the last digits.
constexpr double TO_DEGREES = 57.295780181884766;
constexpr double TO_RADIANS = 0.01745329052209854;
template <int I>
void GetDegrees(INTERPRETER& t) {
  uint8_t* s[2];
  if (!Operands(t, s, {12, 4})) return;
  // Angles are kept in radians. The product is formed in double and rounded to float once: a
  // stored 1.5707964 reads as about 90.
  const float value = static_cast<float>(Read<3>(s[0])[I] * TO_DEGREES);
  std::memcpy(s[1], &value, 4);
}
template <int I>
void SetDegrees(INTERPRETER& t) {
  float degrees;
  uint8_t* s[2];
  // The degrees lie on top by value, so they come off before the address of the angle.
  if (!t.Pop(&degrees, 4) || !Operands(t, s, {12, 0})) return;
  const float value = static_cast<float>(degrees * TO_RADIANS);
  std::memcpy(s[0] + 4 * I, &value, 4);
}

// ---- text ----
template <int N>
using TEXT_FUNCTION = void (*)(VYN_STRING&, const FLOATS<N>&);
template <int N, TEXT_FUNCTION<N> F>
void ToText(INTERPRETER& t) {
  uint8_t* s[2];
  if (!Operands(t, s, {4 * N, static_cast<int32_t>(sizeof(VYN_STRING))})) return;
  // The same path as the text conversions of the base types: a local string is filled, then
  // WriteLocalString puts it into the result slot.
  VYN_STRING text;
  F(text, Read<N>(s[0]));
  WriteLocalString(t, s[1], text);
}
// Prints the stored radians, not degrees. %g gives six significant digits, so the text is not an
// exact copy of the value: 0.1234567 appears as 0.123457.
void AngleText(VYN_STRING& s, const FLOATS<3>& v) { s.Format("ANGLE3D(%g, %g, %g)", double(v[0]), double(v[1]), double(v[2])); }
void ColorFloatText(VYN_STRING& s, const FLOATS<4>& v) {
  // Alpha is last in memory but first in the text, hence v[3] at the front.
  s.Format("COLOR_FLOAT(%g, %g, %g, %g)", double(v[3]), double(v[0]), double(v[1]), double(v[2]));
}
void Point2Text(VYN_STRING& s, const FLOATS<2>& v) { s.Format("POINT2D(%g, %g)", double(v[0]), double(v[1])); }
void Point3Text(VYN_STRING& s, const FLOATS<3>& v) { s.Format("POINT3D(%g, %g, %g)", double(v[0]), double(v[1]), double(v[2])); }
void ScaleText(VYN_STRING& s, const FLOATS<3>& v) { s.Format("SCALE3D(%g, %g, %g)", double(v[0]), double(v[1]), double(v[2])); }
void VectorText(VYN_STRING& s, const FLOATS<3>& v) { s.Format("VECTOR(%g, %g, %g)", double(v[0]), double(v[1]), double(v[2])); }
void QuaternionText(VYN_STRING& s, const FLOATS<4>& v) {
  s.Format("QUATERNION(%g, %g, %g, %g)", double(v[3]), double(v[0]), double(v[1]), double(v[2]));
}

// ---- packed colour: byte 3 alpha, 2 red, 1 green, 0 blue ----
template <int BYTE>
void GetColorByte(INTERPRETER& t) {
  uint8_t* s[2];
  // The byte is widened to a whole word, so the result is an int from 0 to 255.
  if (Operands(t, s, {4, 4})) SetWord(s[1], s[0][BYTE]);
}
template <int BYTE>
void SetColorByte(INTERPRETER& t) {
  uint32_t word;
  uint8_t* s[2];
  // Only the low byte of the word is used, without clamping: 300 stores 44. The other three
  // channels keep their values.
  if (t.PopWord(word) && Operands(t, s, {4, 0})) s[0][BYTE] = static_cast<uint8_t>(word & 0xFF);
}
void SetArgb(INTERPRETER& t) {
  uint32_t argb[4];
  uint8_t* s[2];
  if (!t.Pop(argb, 16) || !Operands(t, s, {4, 0})) return;
  // argb[0] is the deepest word, alpha, and goes to byte 3. The words 255, 16, 32, 48 are stored
  // as bytes 48, 32, 16, 255, which read as 0xFF102030 on a little-endian machine.
  for (int i = 0; i < 4; ++i) s[0][3 - i] = static_cast<uint8_t>(argb[i] & 0xFF);
}
void ColorText(INTERPRETER& t) {
  uint8_t* s[2];
  if (!Operands(t, s, {4, static_cast<int32_t>(sizeof(VYN_STRING))})) return;
  VYN_STRING text;
  text.Format("COLOR(%i, %i, %i, %i)", s[0][3], s[0][2], s[0][1], s[0][0]);
  WriteLocalString(t, s[1], text);
}

// ---- vector ----
// A:value, _, V:factor: every component times the factor.
template <int N>
void Scale(INTERPRETER& t) {
  float k;
  uint8_t* s[2];
  // The factor is popped ahead of the two slots. For a quaternion, N = 4, w is scaled along with
  // x, y and z.
  if (!t.Pop(&k, 4) || !Operands(t, s, {4 * N, 0})) return;
  FLOATS<N> v = Read<N>(s[0]);
  for (float& c : v) c *= k;
  Write<N>(s[0], v);
}
void VectorSet(INTERPRETER& t) {
  FLOATS<4> v;
  uint8_t* s[2];
  // Takes four words and stores three, in contrast to SetAll for three components, which pops
  // exactly three. The two are not interchangeable.
  if (PopFloats<4>(t, v) && Operands(t, s, {12, 0})) Write<3>(s[0], FromVector(ToVector(v)));
}
void VectorFromPoints(INTERPRETER& t) {
  FLOATS<4> a, b;
  uint8_t* s[2];
  // The point pushed last is popped first, so b is the end and a the start: from (1, 2, 3) to (4,
  // 6, 8) the vector is (3, 4, 5).
  if (PopFloats<4>(t, b) && PopFloats<4>(t, a) && Operands(t, s, {12, 0}))
    Write<3>(s[0], {b[0] - a[0], b[1] - a[1], b[2] - a[2]});
}
void VectorLength(INTERPRETER& t) {
  uint8_t* s[2];
  if (!Operands(t, s, {12, 4})) return;
  const float length = ToVector(Read<3>(s[0])).GetLength();
  std::memcpy(s[1], &length, 4);
}
void VectorNormalize(INTERPRETER& t) {
  uint8_t* s[2];
  if (!Operands(t, s, {12, 0})) return;
  VECTOR v = ToVector(Read<3>(s[0]));
  // There is no test for a vector of length zero here; what comes out of it is up to
  // SetUnitLength.
  v.SetUnitLength();
  Write<3>(s[0], FromVector(v));
}
void VectorDot(INTERPRETER& t) {
  FLOATS<4> other;
  uint8_t* s[2];
  // The second vector comes by value from the stack, the first from the address in the left slot,
  // which is only read.
  if (!PopFloats<4>(t, other) || !Operands(t, s, {12, 4})) return;
  const float dot = ToVector(Read<3>(s[0])).Dot(ToVector(other));
  std::memcpy(s[1], &dot, 4);
}
void VectorCross(INTERPRETER& t) {
  FLOATS<4> a, b;
  uint8_t* s[2];
  if (!PopFloats<4>(t, b) || !PopFloats<4>(t, a) || !Operands(t, s, {12, 0})) return;
  VECTOR r;
  // a was pushed before b, and the result is a cross b; exchanging the two would turn its
  // direction around.
  r.Cross(ToVector(a), ToVector(b));
  Write<3>(s[0], FromVector(r));
}
void VectorRotate(INTERPRETER& t) {
  FLOATS<4> q;
  uint8_t* s[2];
  if (!PopFloats<4>(t, q) || !Operands(t, s, {12, 0})) return;
  VECTOR r;
  // The rotated vector is built in r and then replaces the old one. The quaternion is used as it
  // was pushed; it is not brought to unit length first.
  ToQuaternion(q).RotateVector(r, ToVector(Read<3>(s[0])));
  Write<3>(s[0], FromVector(r));
}

// ---- quaternion ----
// A:q, _, then values by value that F pops; q = what F makes of them.
template <bool (*F)(INTERPRETER&, QUATERNION&)>
void QuaternionSet(INTERPRETER& t) {
  QUATERNION q;
  uint8_t* s[2];
  // F has to run first because its values lie above the two slots. If F returns false, the target
  // is not written.
  if (F(t, q) && Operands(t, s, {16, 0})) Write<4>(s[0], FromQuaternion(q));
}
// Works on a copy and writes it back when F is done, so F needs to know nothing about script
// memory.
template <void (*F)(QUATERNION&)>
void QuaternionInPlace(INTERPRETER& t) {
  uint8_t* s[2];
  if (!Operands(t, s, {16, 0})) return;
  QUATERNION q = ToQuaternion(Read<4>(s[0]));
  F(q);
  Write<4>(s[0], FromQuaternion(q));
}
void Unit(QUATERNION& q) { q.SetUnitLength(); }
void Invert(QUATERNION& q) {
  // The inverse is the conjugate divided by the squared length. The factor must be taken before
  // any component changes. For x, y, z, w = 0, 0, 2, 0 it is 0.25, which gives z = -0.5; for a
  // unit quaternion it is 1 and only the signs of x, y and z turn.
  const float s = 1.0f / (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  q.w = q.w * s;
  q.x = -q.x * s;
  q.y = -q.y * s;
  q.z = -q.z * s;
}
bool RotationArc(INTERPRETER& t, QUATERNION& q) {
  FLOATS<4> a, b;
  if (!PopFloats<4>(t, b) || !PopFloats<4>(t, a)) return false;
  // The arc leads from a, pushed first, to b, pushed second.
  q.SetRotationArc(ToVector(a), ToVector(b));
  return true;
}
template <bool SPHERICAL>
bool Interpolate(INTERPRETER& t, QUATERNION& q) {
  FLOATS<4> a, b;
  float k;
  // The stack is undone from the top: the factor k, then b, then a. A failed pop leaves q out of
  // use, since QuaternionSet then stops.
  if (!t.Pop(&k, 4) || !PopFloats<4>(t, b) || !PopFloats<4>(t, a)) return false;
  if (SPHERICAL)
    q.Slerp(k, ToQuaternion(a), ToQuaternion(b));
  else
    q.Lerp(k, ToQuaternion(a), ToQuaternion(b), false);
  return true;
}
bool BlendFromIdentity(INTERPRETER& t, QUATERNION& q) {
  FLOATS<4> source;
  float k;
  uint32_t normalize;
  if (!t.PopWord(normalize) || !t.Pop(&k, 4) || !PopFloats<4>(t, source)) return false;
  // Only the low byte of the flag word counts, as bools are one byte wide: 256 would mean false.
  q.BlendFromIdentity(k, ToQuaternion(source), (normalize & 0xFF) != 0);
  return true;
}
bool SlerpFromIdentity(INTERPRETER& t, QUATERNION& q) {
  FLOATS<4> source;
  float k;
  if (!t.Pop(&k, 4) || !PopFloats<4>(t, source)) return false;
  q.SlerpFromIdentity(k, ToQuaternion(source));
  return true;
}
void QuaternionPostMul(INTERPRETER& t) {
  FLOATS<4> other;
  uint8_t* s[2];
  if (!PopFloats<4>(t, other) || !Operands(t, s, {16, 0})) return;
  QUATERNION q = ToQuaternion(Read<4>(s[0]));
  // The other factor comes by value and the product replaces the target, whereas QuaternionMul
  // takes both operands by address and writes to a slot of its own.
  q.PostMul(ToQuaternion(other));
  Write<4>(s[0], FromQuaternion(q));
}

// ---- object ids {type id, object id} ----
bool IdEqual(const FLOATS<2>& a, const FLOATS<2>& b) { return Exact<2>(a, b); }
void NullId(INTERPRETER& t) {
  uint8_t* s[2];
  if (Operands(t, s, {8, 0})) std::memset(s[0], 0, 8);
}
// An id is two raw words; Assign moves them as bytes, so treating them as FLOATS<2> does not alter
// them.
void IdCopy(INTERPRETER& t) { Assign<2>(t); }
// The entity lookup of the record operations answers nothing here.
void IdRecord(INTERPRETER& t) {
  // The three slots are released before the error is reported, so the stack is balanced although
  // no record is delivered.
  t.Release(12);
  t.ScriptError("object id record of an unknown entity");
}
// "OBJECT_ID(name, id, type)"; an entity without name gives an empty name,
// an unknown type "unknown(0x...)".
void IdText(INTERPRETER& t) {
  uint8_t* s[2];
  if (!Operands(t, s, {8, static_cast<int32_t>(sizeof(VYN_STRING))})) return;
  // The first word is the type id, the second the object id, and the constructor takes them in
  // that order.
  const OBJECT_ID id(static_cast<int32_t>(Word(s[0])), static_cast<int32_t>(Word(s[0] + 4)));
  const char* name = id.GetName();
  const char* type = id.GetTypeName();
  VYN_STRING typeText;
  // A null type name must not reach the %s below. The number is shown in hex instead: type 31
  // gives "unknown(0x1f)".
  if (type)
    typeText = type;
  else
    typeText.Format("unknown(0x%x)", static_cast<uint32_t>(id.GetTypeId()));
  VYN_STRING text;
  text.Format("OBJECT_ID(%s, %i, %s)", name ? name : "", id.GetId(), typeText.GetBuffer());
  WriteLocalString(t, s[1], text);
}
// No entity is ever found: the result is not written.
void IdObjectText(INTERPRETER& t) { t.Release(8); }

// ---- tables ----
using ENTRIES = std::vector<INSTRUCTION_ENTRY>;
using HANDLERS = std::initializer_list<std::pair<int32_t, HANDLER>>;
// Unlike the table builder of the base types this one takes no lengths. All entries keep length 4,
// so no handler in these groups may read a constant from the code.
ENTRIES Entries(int32_t count, HANDLERS handlers) {
  ENTRIES table(static_cast<size_t>(count), INSTRUCTION_ENTRY{nullptr, 4, nullptr, 0});
  for (const auto& [index, handler] : handlers) table[static_cast<size_t>(index)].handler = handler;
  return table;
}
constexpr int32_t MAIN = 62;

// 3D points and scales share their own group but for the text.
ENTRIES ThreeOwn(HANDLER text) {
  return Entries(10, {{0, GetComponent<3, 0>}, {1, GetComponent<3, 1>}, {2, GetComponent<3, 2>},
                      {3, SetComponent<3, 0>}, {4, SetComponent<3, 1>}, {5, SetComponent<3, 2>},
                      {6, SetAll<3, 0, 1, 2, -1>}, {7, text}, {8, SaveVector3}, {9, LoadVector3}});
}

std::vector<ENTRIES> BuildGroups() {
  // The group number is used directly as index, so 53 places are needed for groups up to 52.
  // Places 0 to 25 stay empty.
  std::vector<ENTRIES> g(53);
  // angle
  g[26] = Entries(MAIN, {{13, Assign<3>}, {20, Compare<3, Near<3>, false>}, {21, Compare<3, Near<3>, true>},
                         {36, PopsOnly}, {37, PopsOnly}});
  // Entries 0 to 6 work on the stored radians, entries 8 to 13 on degrees. Both act on the same
  // three floats.
  g[27] = Entries(16, {{0, GetComponent<3, 0>}, {1, GetComponent<3, 1>}, {2, GetComponent<3, 2>},
                       {3, SetComponent<3, 0>}, {4, SetComponent<3, 1>}, {5, SetComponent<3, 2>},
                       {6, SetAll<3, 0, 1, 2, -1>}, {7, ToText<3, AngleText>}, {8, GetDegrees<0>},
                       {9, GetDegrees<1>}, {10, GetDegrees<2>}, {11, SetDegrees<0>}, {12, SetDegrees<1>},
                       {13, SetDegrees<2>}, {14, SaveAngle}, {15, LoadAngle}});
  // packed colour
  g[29] = Entries(MAIN, {{13, Assign<1>}, {20, Compare<1, Exact<1>, false>}, {21, Compare<1, Exact<1>, true>},
                         {36, PopsOnly}, {37, PopsOnly}});
  // The instructions count alpha, red, green, blue while the bytes run the other way, so index 0
  // reads byte 3 and index 3 reads byte 0.
  g[30] = Entries(12, {{0, GetColorByte<3>}, {1, GetColorByte<2>}, {2, GetColorByte<1>}, {3, GetColorByte<0>},
                       {4, SetColorByte<3>}, {5, SetColorByte<2>}, {6, SetColorByte<1>}, {7, SetColorByte<0>},
                       {8, SetArgb}, {9, ColorText}, {10, SaveColor}, {11, LoadColor}});
  // float colour: r, g, b, a in memory; the instructions name a, r, g, b
  g[32] = Entries(MAIN, {{13, Assign<4>}, {20, Compare<4, Near<4>, false>}, {21, Compare<4, Near<4>, true>},
                         {29, Add<4, 1>}, {36, PopsOnly}, {37, Zero<4>}});
  // Index 0 is alpha, the fourth float in memory, so the component numbers run 3, 0, 1, 2.
  // Getters, setters and SetAll must use the same order.
  g[33] = Entries(12, {{0, GetComponent<4, 3>}, {1, GetComponent<4, 0>}, {2, GetComponent<4, 1>},
                       {3, GetComponent<4, 2>}, {4, SetComponent<4, 3>}, {5, SetComponent<4, 0>},
                       {6, SetComponent<4, 1>}, {7, SetComponent<4, 2>}, {8, SetAll<4, 3, 0, 1, 2>},
                       {9, ToText<4, ColorFloatText>}, {10, SaveColorFloat}, {11, LoadColorFloat}});
  // 2D point
  g[35] = Entries(MAIN, {{9, AddAssign<2, 1>}, {13, Assign<2>}, {20, Compare<2, Near<2>, false>},
                         {21, Compare<2, Near<2>, true>}, {29, Add<2, 1>}, {36, PopsOnly}, {37, Zero<2>}});
  g[36] = Entries(8, {{0, GetComponent<2, 0>}, {1, GetComponent<2, 1>}, {2, SetComponent<2, 0>},
                      {3, SetComponent<2, 1>}, {4, SetAll<2, 0, 1, -1, -1>}, {5, ToText<2, Point2Text>},
                      {6, SavePoint2}, {7, LoadPoint2}});
  // 3D point
  g[38] = Entries(MAIN, {{9, AddAssign<3, 1>}, {13, Assign<3>}, {20, Compare<3, VectorEqual, false>},
                         {21, Compare<3, VectorEqual, true>}, {29, Add<3, 1>}, {36, PopsOnly}, {37, Zero<3>}});
  g[39] = ThreeOwn(ToText<3, Point3Text>);
  // quaternion: x, y, z, w in memory; the instructions name w, x, y, z
  g[41] = Entries(MAIN, {{13, Assign<4>}, {20, Compare<4, QuaternionEqual, false>},
                         {21, Compare<4, QuaternionEqual, true>}, {32, QuaternionMul}, {36, PopsOnly},
                         {37, PopsOnly}});
  // Entries 9 to 13 replace the quaternion with one made from stack values; 14 to 17 change the
  // one already there.
  g[42] = Entries(21, {{0, GetComponent<4, 3>}, {1, GetComponent<4, 0>}, {2, GetComponent<4, 1>},
                       {3, GetComponent<4, 2>}, {4, SetComponent<4, 3>}, {5, SetComponent<4, 0>},
                       {6, SetComponent<4, 1>}, {7, SetComponent<4, 2>}, {8, SetAll<4, 3, 0, 1, 2>},
                       {9, QuaternionSet<RotationArc>}, {10, QuaternionSet<Interpolate<false>>},
                       {11, QuaternionSet<Interpolate<true>>}, {12, QuaternionSet<BlendFromIdentity>},
                       {13, QuaternionSet<SlerpFromIdentity>}, {14, QuaternionInPlace<Unit>},
                       {15, QuaternionInPlace<Invert>}, {16, Scale<4>}, {17, QuaternionPostMul},
                       {18, ToText<4, QuaternionText>}, {19, SaveQuaternion}, {20, LoadQuaternion}});
  // scale
  g[44] = Entries(MAIN, {{13, Assign<3>}, {20, Compare<3, VectorEqual, false>}, {21, Compare<3, VectorEqual, true>},
                         {36, PopsOnly}, {37, PopsOnly}});
  g[45] = ThreeOwn(ToText<3, ScaleText>);
  // vector
  g[47] = Entries(MAIN, {{8, AddAssign<3, -1>}, {9, AddAssign<3, 1>}, {13, Assign<3>},
                         {20, Compare<3, VectorEqual, false>}, {21, Compare<3, VectorEqual, true>}, {28, Add<3, -1>},
                         {29, Add<3, 1>}, {36, PopsOnly}, {37, Zero<3>}});
  g[48] = Entries(18, {{0, GetComponent<3, 0>}, {1, GetComponent<3, 1>}, {2, GetComponent<3, 2>},
                       {3, SetComponent<3, 0>}, {4, SetComponent<3, 1>}, {5, SetComponent<3, 2>},
                       {6, SetAll<3, 0, 1, 2, -1>}, {7, Scale<3>}, {8, VectorSet}, {9, VectorFromPoints},
                       {10, VectorLength}, {11, VectorNormalize}, {12, VectorDot}, {13, VectorCross},
                       {14, ToText<3, VectorText>}, {15, VectorRotate}, {16, SaveVector3}, {17, LoadVector3}});
  // object id
  g[50] = Entries(MAIN, {{13, IdCopy}, {20, Compare<2, IdEqual, false>}, {21, Compare<2, IdEqual, true>},
                         {36, NullId}, {37, NullId}, {58, IdCopy}});
  g[51] = Entries(4, {{0, IdRecord}, {1, IdRecord}, {2, IdObjectText}, {3, IdText}});
  // the third groups repeat the own groups
  for (int32_t own : {27, 30, 33, 36, 39, 42, 45, 48, 51}) g[static_cast<size_t>(own + 1)] = g[static_cast<size_t>(own)];
  // The third groups are copies taken in the loop above. An own group changed after that loop
  // would leave its third group with the old entries.
  return g;
}
}  // namespace ComplexOps

const INSTRUCTION_ENTRY* ComplexTypeInstructions(int32_t group, int32_t& count) {
  // Built on the first call and const from then on, so the pointers returned below stay valid.
  static const std::vector<ComplexOps::ENTRIES> groups = ComplexOps::BuildGroups();
  // The range test has to come first, because the index is not checked by operator[] and a
  // negative group would turn into a huge one.
  if (group < 26 || group > 52 || groups[static_cast<size_t>(group)].empty()) {
    count = 0;
    return nullptr;
  }
  count = static_cast<int32_t>(groups[static_cast<size_t>(group)].size());
  return groups[static_cast<size_t>(group)].data();
}

}  // namespace VYN::VM
