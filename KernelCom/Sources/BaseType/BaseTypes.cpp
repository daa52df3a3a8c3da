/*
 * Supplies the callbacks and static class descriptors that let six base value types be
 * constructed, destructed and converted to and from text through one calling form. A callback
 * receives the address of the value, the result storage and an argument block, and its return is 0
 * in all cases, so whether a text was accepted is told by the result byte alone. The Init
 * functions connect the callbacks to a descriptor, and the descriptors at the end name their Init
 * function together with class id and instance size. The getters hand out the addresses of those
 * statics, which callers do not own.
 */
#include "KernelCom/Sources/BaseType/BaseTypes.h"

#include <cstring>
#include <new>
#include <utility>

#include "KernelCom/Sources/BaseType/ValueTypeCalls.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

namespace {

using KCOM::CLASS_DESCRIPTOR;

using namespace VALUE_TYPE_CALLS;

// ---- bool ----

int32_t BoolConstruct(void* self, void*, void*) {
  Store<uint8_t>(self, 0);
  return 0;
}

// Shared by the five types whose value is plain bytes; only the string holds something that has to
// be released.
int32_t NothingToDestruct(void*, void*, void*) { return 0; }

// A nonzero byte of whatever value counts as true, so a stored 2 also prints "true".
int32_t BoolToString(void* self, void* result, void*) {
  StoreText(result, Load<uint8_t>(self) != 0 ? "true" : "false");
  return 0;
}

// The words match in either case, so "TRUE" and "Off" are accepted, while the digits must be
// exactly "1" or "0". Other text leaves the value alone and reports 0.
int32_t BoolFromString(void* self, void* result, void* arguments) {
  const ARGUMENT_TEXT argument(arguments);
  const VYN_STRING& text = argument.Get();
  if (text.EqualsNoCaseText("true") || text.EqualsNoCaseText("on") || text == "1") {
    Store<uint8_t>(self, 1);
    SetConverted(result, true);
  } else if (text.EqualsNoCaseText("false") || text.EqualsNoCaseText("off") || text == "0") {
    Store<uint8_t>(self, 0);
    SetConverted(result, true);
  } else {
    SetConverted(result, false);
  }
  return 0;
}

// ---- char ----

int32_t CharConstruct(void* self, void*, void*) {
  Store<char>(self, 0);
  return 0;
}

// Writes the character between single quotes, the same form CharFromString asks for.
int32_t CharToString(void* self, void* result, void*) {
  StoreText(result, VYN_STRING().Format("'%c'", Load<char>(self)));
  return 0;
}

int32_t CharFromString(void* self, void* result, void* arguments) {
  const ARGUMENT_TEXT argument(arguments);
  const VYN_STRING& text = argument.Get();
  // Exactly three characters are needed, with the quotes at 0 and 2, so 'a' stores the a at index
  // 1. The size is tested first, which keeps GetChar from being asked for positions a shorter text
  // lacks.
  const bool accepted = text.GetSize() == 3 && text.GetChar(0) == '\'' && text.GetChar(2) == '\'';
  if (accepted) Store<char>(self, text.GetChar(1));
  SetConverted(result, accepted);
  return 0;
}

// ---- short ----

int32_t ShortConstruct(void* self, void*, void*) {
  Store<int16_t>(self, 0);
  return 0;
}

int32_t ShortToString(void* self, void* result, void*) {
  // Widened to 32 bits with its sign, so a stored -5 is formatted from the int -5.
  StoreText(result, VYN_STRING(static_cast<int32_t>(Load<int16_t>(self))));
  return 0;
}

int32_t ShortFromString(void* self, void* result, void* arguments) {
  const ARGUMENT_TEXT argument(arguments);
  // Keeps the low 16 bits of the parsed int instead of clamping it: 70000 (0x11170) is stored as
  // 4464 (0x1170), and 40000 as -25536.
  Store<int16_t>(self, static_cast<int16_t>(static_cast<uint16_t>(argument.Get().ToInt())));
  SetConverted(result, true);
  return 0;
}

int32_t ShortAbs(void* self, void* result, void*) {
  // Widening before the negation matters for -32768: its absolute value 32768 fits the 32-bit
  // result but would not fit a short.
  const int32_t value = Load<int16_t>(self);
  if (result != nullptr) Store<int32_t>(result, value < 0 ? -value : value);
  return 0;
}

// The block holds two 32-bit ints, at byte offsets 0 and 4. Without a block the value stays as it
// is, and the result storage is never touched.
int32_t ShortSetSum(void* self, void*, void* arguments) {
  if (arguments == nullptr) return 0;
  const auto* bytes = static_cast<const uint8_t*>(arguments);
  const uint16_t a = static_cast<uint16_t>(Load<int32_t>(bytes));
  const uint16_t b = static_cast<uint16_t>(Load<int32_t>(bytes + 4));
  // The sum wraps at 16 bits through unsigned arithmetic: 32767 and 1 give 0x8000, stored as
  // -32768.
  Store<int16_t>(self, static_cast<int16_t>(static_cast<uint16_t>(a + b)));
  return 0;
}

// ---- int ----

int32_t IntConstruct(void* self, void*, void*) {
  Store<int32_t>(self, 0);
  return 0;
}

int32_t IntToString(void* self, void* result, void*) {
  StoreText(result, VYN_STRING(Load<int32_t>(self)));
  return 0;
}

int32_t IntFromString(void* self, void* result, void* arguments) {
  const ARGUMENT_TEXT argument(arguments);
  // The value is whatever ToInt makes of the text, and the flag is 1 for every text.
  Store<int32_t>(self, argument.Get().ToInt());
  SetConverted(result, true);
  return 0;
}

// ---- float ----

int32_t FloatConstruct(void* self, void*, void*) {
  Store<float>(self, 0.0f);
  return 0;
}

int32_t FloatToString(void* self, void* result, void*) {
  // The text comes from the string's float constructor, so that constructor decides the digits
  // shown.
  StoreText(result, VYN_STRING(Load<float>(self)));
  return 0;
}

int32_t FloatFromString(void* self, void* result, void* arguments) {
  const ARGUMENT_TEXT argument(arguments);
  Store<float>(self, argument.Get().ToFloat());
  SetConverted(result, true);
  return 0;
}

// ---- string ----

// A string's self is a slot of any alignment (a script's value): its words
// are worked on in an aligned place.
int32_t StringConstruct(void* self, void*, void*) {
  // Self is raw storage here, with no earlier string to release; calling this on a live string
  // would lose what that string holds.
  ConstructInSlot<VYN_STRING>(self);
  return 0;
}

// Runs the destructor on the aligned copy and does not write it back. Afterwards self holds no
// live string and must be constructed again before another string callback uses it.
int32_t StringDestruct(void* self, void*, void*) {
  STRING_SLOT slot;
  slot.Load(self);
  slot.Get().~VYN_STRING();
  return 0;
}

int32_t StringToString(void* self, void* result, void*) {
  STRING_SLOT slot;
  slot.Load(self);
  // Built by appending, so a text of any length converts whole.
  VYN_STRING text;
  text += '"';
  text += slot.Get();
  text += '"';
  StoreText(result, std::move(text));
  return 0;
}

int32_t StringFromString(void* self, void* result, void* arguments) {
  const ARGUMENT_TEXT argument(arguments);
  const VYN_STRING& text = argument.Get();
  const int32_t length = text.GetSize();
  // At least one character must stand between the quotes, hence the minimum of 3. For "abc" with
  // its quotes the length is 5, and ExtractMid(1, 3) takes abc. Inner quotes are kept as they are,
  // since only the first and last characters are examined.
  const bool accepted = length >= 3 && text.GetChar(0) == '"' && text.GetChar(length - 1) == '"';
  if (accepted) {
    STRING_SLOT slot;
    slot.Load(self);
    slot.Get() = text.ExtractMid(1, length - 2);
    // The assignment changed only the aligned copy. Without this store self would keep the words
    // of the old string, which the assignment may already have released.
    slot.Store(self);
  }
  SetConverted(result, accepted);
  return 0;
}

// ---- registration ----

void InitBoolType(CLASS_DESCRIPTOR* d) {
  d->SetConstructDestruct(BoolConstruct, NothingToDestruct);
  d->SetToFromString(BoolToString, BoolFromString);
}

void InitCharType(CLASS_DESCRIPTOR* d) {
  d->SetConstructDestruct(CharConstruct, NothingToDestruct);
  d->SetToFromString(CharToString, CharFromString);
}

void InitShortType(CLASS_DESCRIPTOR* d) {
  d->SetConstructDestruct(ShortConstruct, NothingToDestruct);
  d->SetToFromString(ShortToString, ShortFromString);

  auto* abs = new METHOD_DESCRIPTOR("Abs", "The absolute value");
  // The return type is int, not short, to match the 32-bit store in ShortAbs.
  abs->SetReturnType("iAbs", "", GetIntType());
  d->AddMethod(SHORT_METHOD_ABS, abs, ShortAbs);

  auto* setSum = new METHOD_DESCRIPTOR("SetSum", "Sets the value to the sum of two ints");
  (void)GetIntType();  // parameter types are fetched and dropped
  (void)GetIntType();
  d->AddMethod(SHORT_METHOD_SET_SUM, setSum, ShortSetSum);
}

void InitIntType(CLASS_DESCRIPTOR* d) {
  d->SetConstructDestruct(IntConstruct, NothingToDestruct);
  d->SetToFromString(IntToString, IntFromString);
}

void InitFloatType(CLASS_DESCRIPTOR* d) {
  d->SetConstructDestruct(FloatConstruct, NothingToDestruct);
  d->SetToFromString(FloatToString, FloatFromString);
}

void InitStringType(CLASS_DESCRIPTOR* d) {
  // The one type with a real destruct callback; constructing and destructing must stay paired for
  // its values.
  d->SetConstructDestruct(StringConstruct, StringDestruct);
  d->SetToFromString(StringToString, StringFromString);
}

// The number after the null pointer is the instance size in bytes and must equal the width its
// callbacks load and store, here the one byte of Store<uint8_t>.
CLASS_DESCRIPTOR s_boolType(VYN_STRING(), KCOM::CLASS_ID_BOOL_TYPE, nullptr, 1, InitBoolType, VYN_STRING(),
                            nullptr, CLASS_DESCRIPTOR::POOL_FROM_HEAP, 1);
CLASS_DESCRIPTOR s_charType(VYN_STRING(), KCOM::CLASS_ID_CHAR_TYPE, nullptr, 1, InitCharType, VYN_STRING(),
                            nullptr, CLASS_DESCRIPTOR::POOL_FROM_HEAP, 1);
CLASS_DESCRIPTOR s_floatType(VYN_STRING(), KCOM::CLASS_ID_FLOAT_TYPE, nullptr, 4, InitFloatType, VYN_STRING(),
                             nullptr, CLASS_DESCRIPTOR::POOL_FROM_HEAP, 1);
// Stands before s_shortType because InitShortType uses this descriptor's address, and statics of
// one source file are constructed from top to bottom.
CLASS_DESCRIPTOR s_intType(VYN_STRING(), KCOM::CLASS_ID_INT_TYPE, nullptr, 4, InitIntType, VYN_STRING(),
                           nullptr, CLASS_DESCRIPTOR::POOL_FROM_HEAP, 1);
CLASS_DESCRIPTOR s_shortType(VYN_STRING(), KCOM::CLASS_ID_SHORT_TYPE, nullptr, 2, InitShortType, VYN_STRING(),
                             nullptr, CLASS_DESCRIPTOR::POOL_FROM_HEAP, 1);
// The size is taken from the class itself, so it follows a change in the layout of VYN_STRING.
CLASS_DESCRIPTOR s_stringType(VYN_STRING(), KCOM::CLASS_ID_STRING_TYPE, nullptr,
                              static_cast<int32_t>(sizeof(VYN_STRING)), InitStringType, VYN_STRING(), nullptr,
                              CLASS_DESCRIPTOR::POOL_FROM_HEAP, 1);

}  // namespace

// Returns the address of a static, so every call gives the same pointer and it must not be
// deleted.
KCOM::CLASS_DESCRIPTOR* GetBoolType() { return &s_boolType; }
KCOM::CLASS_DESCRIPTOR* GetCharType() { return &s_charType; }
KCOM::CLASS_DESCRIPTOR* GetShortType() { return &s_shortType; }
KCOM::CLASS_DESCRIPTOR* GetIntType() { return &s_intType; }
KCOM::CLASS_DESCRIPTOR* GetFloatType() { return &s_floatType; }
KCOM::CLASS_DESCRIPTOR* GetStringType() { return &s_stringType; }

}  // namespace VYN
