/*
 * Defines the value types Vector, Point3D, Point2D, Quaternion, Angle3D, Color and ObjectID as
 * static class descriptors. Each descriptor is built with an Init function that registers its
 * construct and destruct callbacks, its text conversions and, except for ObjectID, its attributes
 * and numbered methods. The callbacks share one form: self is the raw value, result receives an
 * answer, arguments is a block read by byte offset, and the return value is 0. Texts are parsed
 * into locals and stored only when the whole text is accepted, so a failed conversion leaves the
 * value as it was.
 */
#include "KernelCom/Sources/ComplexType/ComplexTypes.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/BaseType/ValueTypeCalls.h"
#include "KernelCom/Sources/ComBasis/AttributeDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/OldCom/ObjectId.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

namespace {

using KCOM::CLASS_DESCRIPTOR;

// Offsets of the fields within the values.
constexpr int X = 0;
constexpr int Y = 4;
constexpr int Z = 8;
constexpr int W = 12;
// A colour lies in memory as blue, green, red, alpha, while its texts and argument blocks run
// alpha, red, green, blue. Code that moves between the two must name each channel and cannot copy
// the four bytes as a block.
constexpr int BLUE = 0;
constexpr int GREEN = 1;
constexpr int RED = 2;
constexpr int ALPHA = 3;

using namespace VALUE_TYPE_CALLS;

// ---- text parsing ----

const char* SkipBlanks(const char* p) {
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
  return p;
}

// n components separated by commas, each read by `read`, the whole
// optionally in parentheses, blanks allowed around every part.
template <typename READ>
bool ParseList(const char* text, int32_t n, READ read) {
  // With n = 3 both "1,2,3" and "( 1 , 2 , 3 )" pass. "(1,2,3" fails for want of the closing
  // parenthesis, and "1,2,3," fails at the end because text is left over.
  const char* p = SkipBlanks(text);
  const bool parenthesised = *p == '(';
  if (parenthesised) ++p;
  for (int32_t i = 0; i < n; ++i) {
    p = SkipBlanks(p);
    // The reader gets p by reference and must move it past what it consumed; the comma test below
    // starts from there.
    if (!read(i, p)) return false;
    p = SkipBlanks(p);
    if (i + 1 < n) {
      if (*p != ',') return false;
      ++p;
    }
  }
  if (parenthesised) {
    if (*p != ')') return false;
    ++p;
  }
  // Anything but blanks after the list refuses the whole text, so "1,2,3,4" is no list of three.
  return *SkipBlanks(p) == 0;
}

bool ParseFloats(const char* text, float* out, int32_t n) {
  return ParseList(text, n, [out](int32_t i, const char*& p) {
    char* end = nullptr;
    errno = 0;
    const float value = std::strtof(p, &end);
    // end == p means that no number was found. The isfinite test refuses "inf" and "nan", and also
    // an overflow such as "1e40", which strtof answers with infinity.
    if (end == p || !std::isfinite(value)) return false;
    // Components before a bad one are already written when the parse fails ("1,2,x" leaves two),
    // so callers pass a local array and copy it only on success.
    out[i] = value;
    p = end;
    return true;
  });
}

// Four channels 0 to 255, each optionally followed by 'd'.
bool ParseChannels(const char* text, uint8_t* out) {
  return ParseList(text, 4, [out](int32_t i, const char*& p) {
    // strtol alone would also accept a sign, so "+5" and "-0" are refused here by asking for a
    // digit first.
    if (*p < '0' || *p > '9') return false;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || value < 0 || value > 255) return false;
    out[i] = static_cast<uint8_t>(value);
    p = end;
    // Accepts the letter that ColorToString writes after each channel, so that its output, such as
    // "(255d, 128d, 0d, 64d)", can be read back.
    if (*p == 'd') ++p;
    return true;
  });
}

bool ParseInt(const char*& p, int32_t& out) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would refuse
  // a good number.
  errno = 0;
  const long value = std::strtol(p, &end, 10);
  // Where long has 64 bits the comparisons with the int32_t limits catch a value such as
  // 3000000000; where it has 32 bits, ERANGE does. On failure neither p nor out has changed.
  if (end == p || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return false;
  out = static_cast<int32_t>(value);
  p = end;
  return true;
}

// "type,id" or "type,id,name", optionally between double quotes.
bool ParseObjectId(const char* text, int32_t& typeId, int32_t& objectId) {
  const char* p = SkipBlanks(text);
  // end marks the end of the text without its trailing blanks, which lets the closing quote be
  // found at end[-1].
  const char* end = p + std::strlen(p);
  while (end > p && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r' || end[-1] == '\n')) --end;
  if (*p == '"') {
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    // After the step inward, end points at the closing quote.
    if (end - p < 2 || end[-1] != '"') return false;
    ++p;
    --end;
  }
  p = SkipBlanks(p);
  if (!ParseInt(p, typeId)) return false;
  p = SkipBlanks(p);
  if (*p != ',') return false;
  p = SkipBlanks(p + 1);
  if (!ParseInt(p, objectId)) return false;
  // The id must be followed by the end or a comma: "12,34" and "12,34,Door" pass, "12,34x" does
  // not. Skipping trailing blanks can carry p beyond end in an unquoted text, hence the comparison
  // with >= below.
  p = SkipBlanks(p);
  // The name that may follow is the old database's, not part of the value.
  return p >= end || *p == ',';
}

// ---- shared callbacks ----

int32_t LeaveStorage(void*, void*, void*) { return 0; }
int32_t NothingToDestruct(void*, void*, void*) { return 0; }

// The offset is a template parameter because a callback is a plain function pointer with no room
// for data of its own; each field gets its own instantiation. The same function serves as
// attribute getter and as getter method.
template <int OFFSET>
int32_t GetFloatField(void* self, void* result, void*) {
  if (result != nullptr) Store<float>(result, Load<float>(self, OFFSET));
  return 0;
}

// Reads the new value from the start of the argument block; without a block the field keeps its
// value.
template <int OFFSET>
int32_t SetFloatField(void* self, void*, void* arguments) {
  if (arguments != nullptr) Store<float>(self, Load<float>(arguments), OFFSET);
  return 0;
}

// n floats from the argument block into the fields at the offsets.
int32_t SetFloatFields(void* self, const void* arguments, const int* offsets, int32_t n) {
  if (arguments == nullptr) return 0;
  // Arguments are packed floats in call order, and offsets says where each one goes. With {W, X,
  // Y, Z}, that is {12, 0, 4, 8}, the first argument lands at byte 12 and the second at byte 0.
  for (int32_t i = 0; i < n; ++i) Store<float>(self, Load<float>(arguments, 4 * i), offsets[i]);
  return 0;
}

// Copies `bytes` bytes from the value whose address is the argument, when
// script memory holds all of them there.
int32_t CopyFromAddress(void* self, const void* arguments, int32_t bytes) {
  const void* source = AddressArgument(arguments, bytes);
  // A null source leaves the value unchanged. memmove is used because the source may partly
  // overlap self.
  if (source != nullptr && source != self) std::memmove(self, source, static_cast<size_t>(bytes));
  return 0;
}

void AddFloatAttribute(CLASS_DESCRIPTOR* d, const char* name, METHOD_CALLBACK getter, METHOD_CALLBACK setter) {
  auto* attribute = new ATTRIBUTE_DESCRIPTOR(VYN_STRING(name), VYN_STRING(), GetFloatType());
  attribute->SetAccessors(getter, setter);
  d->AddAttribute(attribute);
}

void AddCharAttribute(CLASS_DESCRIPTOR* d, const char* name, METHOD_CALLBACK getter, METHOD_CALLBACK setter) {
  auto* attribute = new ATTRIBUTE_DESCRIPTOR(VYN_STRING(name), VYN_STRING(), GetCharType());
  attribute->SetAccessors(getter, setter);
  d->AddAttribute(attribute);
}

// Appends a method; the result type of getters is fetched and dropped, as
// only releasable results are kept.
void AddMethod(CLASS_DESCRIPTOR* d, int32_t number, const char* name, METHOD_CALLBACK callback,
               CLASS_DESCRIPTOR* resultType = nullptr) {
  auto* method = new METHOD_DESCRIPTOR(name, "");
  // The type must agree with what the callback stores in result: a getter registered with the
  // float type has to store a float there.
  if (resultType != nullptr) method->SetReturnType("", "", resultType);
  d->AddMethod(number, method, callback);
}

// ---- Vector and Point3D ----

int32_t XyzToString(void* self, void* result, void*) {
  // %f keeps six decimals: 1.5 becomes "1.500000" and 0.0000001 becomes "0.000000", so a value
  // taken to text and back can lose precision.
  StoreText(result, VYN_STRING().Format("(%f, %f, %f)", Load<float>(self, X), Load<float>(self, Y), Load<float>(self, Z)));
  return 0;
}

int32_t XyzFromString(void* self, void* result, void* arguments) {
  const ARGUMENT_TEXT text(arguments);
  float xyz[3];
  // Parsed into the local array first; self is touched only after all three numbers and the end of
  // the text have been accepted.
  const bool converted = ParseFloats(text.GetText(), xyz, 3);
  if (converted) {
    const int offsets[3] = {X, Y, Z};
    SetFloatFields(self, xyz, offsets, 3);
  }
  SetConverted(result, converted);
  return 0;
}

// Copies three floats. Vector and Point3D have 16 bytes of storage, and the last four are left as
// they are.
int32_t XyzCopy(void* self, void*, void* arguments) { return CopyFromAddress(self, arguments, 12); }

int32_t XyzSet(void* self, void*, void* arguments) {
  const int offsets[3] = {X, Y, Z};
  return SetFloatFields(self, arguments, offsets, 3);
}

int32_t VectorLength(void* self, void* result, void*) {
  // Computed from x, y and z alone; the fourth word of the storage does not enter the length.
  const VECTOR v(Load<float>(self, X), Load<float>(self, Y), Load<float>(self, Z));
  if (result != nullptr) Store<float>(result, v.GetLength());
  return 0;
}

// Shared by Vector and Point3D. Angle3D registers attributes of its own, since its accessors
// convert units.
void AddXyzAttributes(CLASS_DESCRIPTOR* d) {
  AddFloatAttribute(d, "_rX", GetFloatField<X>, SetFloatField<X>);
  AddFloatAttribute(d, "_rY", GetFloatField<Y>, SetFloatField<Y>);
  AddFloatAttribute(d, "_rZ", GetFloatField<Z>, SetFloatField<Z>);
}

void InitVectorType(CLASS_DESCRIPTOR* d) {
  // The construct callback leaves the storage as it finds it, so a new Vector has no defined
  // components until Set, Copy or an attribute writes them. Point2D, Quaternion and Angle3D are
  // initialised instead.
  d->SetConstructDestruct(LeaveStorage, NothingToDestruct);
  d->SetToFromString(XyzToString, XyzFromString);
  AddXyzAttributes(d);
  // Methods can be called by number (CallMethod), and the numbers are particular to each type: Set
  // is 9 here but 8 for Point3D. Renumbering one would send existing calls to another callback.
  AddMethod(d, 7, "Copy", XyzCopy);
  AddMethod(d, 8, "GetLength", VectorLength, GetFloatType());
  AddMethod(d, 9, "Set", XyzSet);
}

void InitPoint3DType(CLASS_DESCRIPTOR* d) {
  d->SetConstructDestruct(LeaveStorage, NothingToDestruct);
  d->SetToFromString(XyzToString, XyzFromString);
  AddXyzAttributes(d);
  AddMethod(d, 7, "Copy", XyzCopy);
  AddMethod(d, 8, "Set", XyzSet);
  // The getter and setter methods reuse the attributes' callbacks, so both ways of reaching a
  // field behave alike.
  AddMethod(d, 9, "GetX", GetFloatField<X>, GetFloatType());
  AddMethod(d, 10, "SetX", SetFloatField<X>);
  AddMethod(d, 11, "GetY", GetFloatField<Y>, GetFloatType());
  AddMethod(d, 12, "SetY", SetFloatField<Y>);
  AddMethod(d, 13, "GetZ", GetFloatField<Z>, GetFloatType());
  AddMethod(d, 14, "SetZ", SetFloatField<Z>);
}

// ---- Point2D ----

int32_t Point2DConstruct(void* self, void*, void*) {
  Store<float>(self, 0.0f, X);
  Store<float>(self, 0.0f, Y);
  return 0;
}

int32_t Point2DToString(void* self, void* result, void*) {
  StoreText(result, VYN_STRING().Format("(%f, %f)", Load<float>(self, X), Load<float>(self, Y)));
  return 0;
}

int32_t Point2DFromString(void* self, void* result, void* arguments) {
  const ARGUMENT_TEXT text(arguments);
  float xy[2];
  // Two components exactly: "(1, 2)" converts, while "(1, 2, 3)" fails at the missing parenthesis
  // and leaves the point unchanged.
  const bool converted = ParseFloats(text.GetText(), xy, 2);
  if (converted) {
    const int offsets[2] = {X, Y};
    SetFloatFields(self, xy, offsets, 2);
  }
  SetConverted(result, converted);
  return 0;
}

// 8 bytes are the two floats, the whole of a Point2D.
int32_t Point2DCopy(void* self, void*, void* arguments) { return CopyFromAddress(self, arguments, 8); }

int32_t Point2DSet(void* self, void*, void* arguments) {
  const int offsets[2] = {X, Y};
  return SetFloatFields(self, arguments, offsets, 2);
}

void InitPoint2DType(CLASS_DESCRIPTOR* d) {
  d->SetConstructDestruct(Point2DConstruct, NothingToDestruct);
  d->SetToFromString(Point2DToString, Point2DFromString);
  AddFloatAttribute(d, "_rX", GetFloatField<X>, SetFloatField<X>);
  AddFloatAttribute(d, "_rY", GetFloatField<Y>, SetFloatField<Y>);
  AddMethod(d, 7, "Copy", Point2DCopy);
  AddMethod(d, 8, "Set", Point2DSet);
  AddMethod(d, 9, "GetX", GetFloatField<X>, GetFloatType());
  AddMethod(d, 10, "SetX", SetFloatField<X>);
  AddMethod(d, 11, "GetY", GetFloatField<Y>, GetFloatType());
  AddMethod(d, 12, "SetY", SetFloatField<Y>);
}

// ---- Quaternion ----

int32_t QuaternionConstruct(void* self, void*, void*) {
  Store<float>(self, 0.0f, X);
  Store<float>(self, 0.0f, Y);
  Store<float>(self, 0.0f, Z);
  // W = 1 with the rest 0 is the identity rotation; four zeros would be no rotation at all.
  Store<float>(self, 1.0f, W);
  return 0;
}

int32_t QuaternionToString(void* self, void* result, void*) {
  // W is written first although it lies last in memory. A new quaternion therefore reads
  // "(1.000000, 0.000000, 0.000000, 0.000000)", the order QuaternionFromString expects.
  StoreText(result, VYN_STRING().Format("(%f, %f, %f, %f)", Load<float>(self, W), Load<float>(self, X),
                                        Load<float>(self, Y), Load<float>(self, Z)));
  return 0;
}

int32_t QuaternionFromString(void* self, void* result, void* arguments) {
  const ARGUMENT_TEXT text(arguments);
  float wxyz[4];
  const bool converted = ParseFloats(text.GetText(), wxyz, 4);
  if (converted) {
    // Must match the order QuaternionToString writes: the first number of the text goes to byte
    // 12, the other three to bytes 0, 4 and 8.
    const int offsets[4] = {W, X, Y, Z};
    SetFloatFields(self, wxyz, offsets, 4);
  }
  SetConverted(result, converted);
  return 0;
}

// Copies in memory order, X first, because the source is another quaternion and not an argument
// list.
int32_t QuaternionCopy(void* self, void*, void* arguments) { return CopyFromAddress(self, arguments, 16); }

int32_t QuaternionSet(void* self, void*, void* arguments) {
  // Takes W as the first argument, as the text form does.
  const int offsets[4] = {W, X, Y, Z};
  return SetFloatFields(self, arguments, offsets, 4);
}

void InitQuaternionType(CLASS_DESCRIPTOR* d) {
  d->SetConstructDestruct(QuaternionConstruct, NothingToDestruct);
  d->SetToFromString(QuaternionToString, QuaternionFromString);
  AddFloatAttribute(d, "_rW", GetFloatField<W>, SetFloatField<W>);
  AddFloatAttribute(d, "_rX", GetFloatField<X>, SetFloatField<X>);
  AddFloatAttribute(d, "_rY", GetFloatField<Y>, SetFloatField<Y>);
  AddFloatAttribute(d, "_rZ", GetFloatField<Z>, SetFloatField<Z>);
  AddMethod(d, 7, "Copy", QuaternionCopy);
  AddMethod(d, 8, "Set", QuaternionSet);
  AddMethod(d, 9, "GetX", GetFloatField<X>, GetFloatType());
  AddMethod(d, 10, "SetX", SetFloatField<X>);
  AddMethod(d, 11, "GetY", GetFloatField<Y>, GetFloatType());
  AddMethod(d, 12, "SetY", SetFloatField<Y>);
  AddMethod(d, 13, "GetZ", GetFloatField<Z>, GetFloatType());
  AddMethod(d, 14, "SetZ", SetFloatField<Z>);
  AddMethod(d, 15, "GetW", GetFloatField<W>, GetFloatType());
  AddMethod(d, 16, "SetW", SetFloatField<W>);
}

// ---- Angle3D ----

float ToDegrees(float radians) {
  // Multiplies in double and rounds to float once, at the end. The value itself holds radians;
  // degrees exist only on the way in and out.
  return static_cast<float>(static_cast<double>(radians) * static_cast<double>(ANGLE3D_DEGREES_PER_RADIAN));
}

float ToRadians(float degrees) {
  return static_cast<float>(static_cast<double>(degrees) * static_cast<double>(ANGLE3D_RADIANS_PER_DEGREE));
}

int32_t Angle3DConstruct(void* self, void*, void*) {
  Store<float>(self, 0.0f, X);
  Store<float>(self, 0.0f, Y);
  Store<float>(self, 0.0f, Z);
  return 0;
}

// Together with SetDegrees this makes attributes and methods work in degrees over a field kept in
// radians. A round trip goes through two roundings, so the number read may differ slightly from
// the one set.
template <int OFFSET>
int32_t GetDegrees(void* self, void* result, void*) {
  if (result != nullptr) Store<float>(result, ToDegrees(Load<float>(self, OFFSET)));
  return 0;
}

template <int OFFSET>
int32_t SetDegrees(void* self, void*, void* arguments) {
  if (arguments != nullptr) Store<float>(self, ToRadians(Load<float>(arguments)), OFFSET);
  return 0;
}

int32_t Angle3DSetDegrees(void* self, void*, void* arguments) {
  if (arguments == nullptr) return 0;
  const int offsets[3] = {X, Y, Z};
  // Each argument is converted on its own, which is why SetFloatFields, a plain copy, cannot serve
  // here.
  for (int32_t i = 0; i < 3; ++i) Store<float>(self, ToRadians(Load<float>(arguments, 4 * i)), offsets[i]);
  return 0;
}

void InitAngle3DType(CLASS_DESCRIPTOR* d) {
  d->SetConstructDestruct(Angle3DConstruct, NothingToDestruct);
  // The text form uses the stored radians, unlike the attributes: an angle set to 180 degrees is
  // written as about 3.141593, and a text "(180, 0, 0)" is taken as 180 radians.
  d->SetToFromString(XyzToString, XyzFromString);
  AddFloatAttribute(d, "_rRotX", GetDegrees<X>, SetDegrees<X>);
  AddFloatAttribute(d, "_rRotY", GetDegrees<Y>, SetDegrees<Y>);
  AddFloatAttribute(d, "_rRotZ", GetDegrees<Z>, SetDegrees<Z>);
  // Copies the stored radians from another Angle3D, with no conversion.
  AddMethod(d, 7, "Copy", XyzCopy);
  AddMethod(d, 8, "Set", Angle3DSetDegrees);
  AddMethod(d, 9, "SetX", SetDegrees<X>);
  AddMethod(d, 10, "SetY", SetDegrees<Y>);
  AddMethod(d, 11, "SetZ", SetDegrees<Z>);
  AddMethod(d, 12, "GetX", GetDegrees<X>, GetFloatType());
  AddMethod(d, 13, "GetY", GetDegrees<Y>, GetFloatType());
  AddMethod(d, 14, "GetZ", GetDegrees<Z>, GetFloatType());
}

// ---- Color ----

int32_t ColorToString(void* self, void* result, void*) {
  const auto* bytes = static_cast<const uint8_t*>(self);
  // In "%ud" the d is a literal letter after an unsigned number: opaque red gives "(255d, 255d,
  // 0d, 0d)".
  StoreText(result,
            VYN_STRING().Format("(%ud, %ud, %ud, %ud)", bytes[ALPHA], bytes[RED], bytes[GREEN], bytes[BLUE]));
  return 0;
}

int32_t ColorFromString(void* self, void* result, void* arguments) {
  const ARGUMENT_TEXT text(arguments);
  uint8_t argb[4];
  const bool converted = ParseChannels(text.GetText(), argb);
  if (converted) {
    auto* bytes = static_cast<uint8_t*>(self);
    // The text "(255, 10, 20, 30)" ends up in memory as the bytes 30, 20, 10, 255.
    bytes[ALPHA] = argb[0];
    bytes[RED] = argb[1];
    bytes[GREEN] = argb[2];
    bytes[BLUE] = argb[3];
  }
  SetConverted(result, converted);
  return 0;
}

// The attribute accessors: one char, the channel byte.
template <int OFFSET>
int32_t GetChannel(void* self, void* result, void*) {
  if (result != nullptr) Store<uint8_t>(result, Load<uint8_t>(self, OFFSET));
  return 0;
}

// Takes one byte from the block, so every value it can receive is a valid channel and no range
// check is needed.
template <int OFFSET>
int32_t SetChannel(void* self, void*, void* arguments) {
  if (arguments != nullptr) Store<uint8_t>(self, Load<uint8_t>(arguments), OFFSET);
  return 0;
}

int32_t ColorSetChars(void* self, void*, void* arguments) {
  if (arguments == nullptr) return 0;
  auto* bytes = static_cast<uint8_t*>(self);
  // The four arguments are packed bytes at offsets 0 to 3. ColorSetInts reads the same order in
  // steps of four bytes, so the two argument blocks cannot be exchanged.
  bytes[ALPHA] = Load<uint8_t>(arguments, 0);
  bytes[RED] = Load<uint8_t>(arguments, 1);
  bytes[GREEN] = Load<uint8_t>(arguments, 2);
  bytes[BLUE] = Load<uint8_t>(arguments, 3);
  return 0;
}

int32_t ColorSetInts(void* self, void*, void* arguments) {
  if (arguments == nullptr) return 0;
  auto* bytes = static_cast<uint8_t*>(self);
  // The cast keeps the low eight bits and does not clamp: 255 stays 255, 256 becomes 0, 300
  // becomes 44 and -1 becomes 255.
  bytes[ALPHA] = static_cast<uint8_t>(Load<int32_t>(arguments, 0));
  bytes[RED] = static_cast<uint8_t>(Load<int32_t>(arguments, 4));
  bytes[GREEN] = static_cast<uint8_t>(Load<int32_t>(arguments, 8));
  bytes[BLUE] = static_cast<uint8_t>(Load<int32_t>(arguments, 12));
  return 0;
}

// The getter methods: results of their declared types, a float and ints.
int32_t ColorGetAlpha(void* self, void* result, void*) {
  // The float is the channel's own number, not a fraction: alpha 128 gives 128.0.
  if (result != nullptr) Store<float>(result, static_cast<float>(Load<uint8_t>(self, ALPHA)));
  return 0;
}

template <int OFFSET>
int32_t ColorGetChannelInt(void* self, void* result, void*) {
  // Writes a whole int, where GetChannel writes a single byte. The channel is loaded unsigned, so
  // 200 stays 200 and does not turn negative.
  if (result != nullptr) Store<int32_t>(result, Load<uint8_t>(self, OFFSET));
  return 0;
}

void InitColorType(CLASS_DESCRIPTOR* d) {
  // A new Color is not cleared: its four bytes are whatever the storage held until something sets
  // them.
  d->SetConstructDestruct(LeaveStorage, NothingToDestruct);
  d->SetToFromString(ColorToString, ColorFromString);
  AddCharAttribute(d, "_cA", GetChannel<ALPHA>, SetChannel<ALPHA>);
  AddCharAttribute(d, "_cR", GetChannel<RED>, SetChannel<RED>);
  AddCharAttribute(d, "_cG", GetChannel<GREEN>, SetChannel<GREEN>);
  AddCharAttribute(d, "_cB", GetChannel<BLUE>, SetChannel<BLUE>);
  AddMethod(d, 7, "SetChars", ColorSetChars);
  AddMethod(d, 8, "SetInts", ColorSetInts);
  // Alpha is declared float and the other three int, in step with the callbacks; changing one side
  // alone would make callers misread the result.
  AddMethod(d, 9, "GetAlpha", ColorGetAlpha, GetFloatType());
  AddMethod(d, 10, "GetRed", ColorGetChannelInt<RED>, GetIntType());
  AddMethod(d, 11, "GetGreen", ColorGetChannelInt<GREEN>, GetIntType());
  AddMethod(d, 12, "GetBlue", ColorGetChannelInt<BLUE>, GetIntType());
}

// ---- ObjectID ----

int32_t ObjectIdConstruct(void* self, void*, void*) {
  Store<OBJECT_ID>(self, OBJECT_ID());
  return 0;
}

int32_t ObjectIdToString(void* self, void* result, void*) {
  const OBJECT_ID id = Load<OBJECT_ID>(self);
  const char* name = id.GetName();
  VYN_STRING text;
  // Gives a text such as "12,34,Door" inside double quotes. Without a name the second comma
  // remains, which ParseObjectId accepts.
  text.Format("\"%i,%i,", id.GetTypeId(), id.GetId());
  // Appended, so a name of any length is kept whole.
  text += name != nullptr ? name : "";
  text += '"';
  StoreText(result, std::move(text));
  return 0;
}

int32_t ObjectIdFromString(void* self, void* result, void* arguments) {
  const ARGUMENT_TEXT text(arguments);
  int32_t typeId = 0;
  int32_t objectId = 0;
  const bool converted = ParseObjectId(text.GetText(), typeId, objectId);
  // Built from the two numbers alone: a name in the text is dropped, so converting to text and
  // back does not carry it over.
  if (converted) Store<OBJECT_ID>(self, OBJECT_ID(typeId, objectId));
  SetConverted(result, converted);
  return 0;
}

void InitObjectIdType(CLASS_DESCRIPTOR* d) {
  d->SetConstructDestruct(ObjectIdConstruct, NothingToDestruct);
  d->SetToFromString(ObjectIdToString, ObjectIdFromString);
}

// ---- descriptors ----

CLASS_DESCRIPTOR s_angle3DType(VYN_STRING(), KCOM::CLASS_ID_ANGLE3D_TYPE, nullptr, 12, InitAngle3DType, VYN_STRING(),
                               nullptr, CLASS_DESCRIPTOR::POOL_FROM_HEAP, 1);
CLASS_DESCRIPTOR s_colorType(VYN_STRING(), KCOM::CLASS_ID_COLOR_TYPE, nullptr, 4, InitColorType, VYN_STRING(),
                             nullptr, CLASS_DESCRIPTOR::POOL_FROM_HEAP, 1);
CLASS_DESCRIPTOR s_point2DType(VYN_STRING(), KCOM::CLASS_ID_POINT2D_TYPE, nullptr, 8, InitPoint2DType, VYN_STRING(),
                               nullptr, CLASS_DESCRIPTOR::POOL_FROM_HEAP, 1);
// Sixteen bytes although the callbacks use three floats: bytes 12 to 15 belong to the value's
// storage but are not set or read here.
CLASS_DESCRIPTOR s_point3DType(VYN_STRING(), KCOM::CLASS_ID_POINT3D_TYPE, nullptr, 16, InitPoint3DType,
                               VYN_STRING(), nullptr, CLASS_DESCRIPTOR::POOL_FROM_HEAP, 1);
CLASS_DESCRIPTOR s_quaternionType(VYN_STRING(), KCOM::CLASS_ID_QUATERNION_TYPE, nullptr, 16, InitQuaternionType,
                                  VYN_STRING(), nullptr, CLASS_DESCRIPTOR::POOL_FROM_HEAP, 1);
CLASS_DESCRIPTOR s_vectorType(VYN_STRING(), KCOM::CLASS_ID_VECTOR_TYPE, nullptr, 16, InitVectorType, VYN_STRING(),
                              nullptr, CLASS_DESCRIPTOR::POOL_FROM_HEAP, 1);
// The size is taken from the type itself, because the callbacks load and store whole OBJECT_ID
// values.
CLASS_DESCRIPTOR s_objectIdType(VYN_STRING(), KCOM::CLASS_ID_OBJECT_ID_TYPE, nullptr,
                                static_cast<int32_t>(sizeof(OBJECT_ID)), InitObjectIdType, VYN_STRING(), nullptr,
                                CLASS_DESCRIPTOR::POOL_FROM_HEAP, 1);

}  // namespace

// These getters return the addresses of static objects: the result is not null and must not be
// deleted. The address can be taken even before the descriptor's constructor has run, but the
// descriptor may be used only afterwards.
KCOM::CLASS_DESCRIPTOR* GetAngle3DType() { return &s_angle3DType; }
KCOM::CLASS_DESCRIPTOR* GetColorType() { return &s_colorType; }
KCOM::CLASS_DESCRIPTOR* GetPoint2DType() { return &s_point2DType; }
KCOM::CLASS_DESCRIPTOR* GetPoint3DType() { return &s_point3DType; }
KCOM::CLASS_DESCRIPTOR* GetQuaternionType() { return &s_quaternionType; }
KCOM::CLASS_DESCRIPTOR* GetVectorType() { return &s_vectorType; }
KCOM::CLASS_DESCRIPTOR* GetObjectIdType() { return &s_objectIdType; }

}  // namespace VYN
