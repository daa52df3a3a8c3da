#pragma once
// The base value types: bool, char, short, int, float and the engine string.
//
// Each is a class descriptor with a negative class id and an instance size
// equal to the width of the value, with system methods 0 to 3: construct in
// place, destruct, convert to text, convert from text. Self is the address of
// the value. The to-text callback constructs a VYN_STRING in the result
// storage; the from-text callback takes an argument block that starts with a
// VYN_STRING and sets the one-byte result to 1 when the text was accepted
// (the value then replaced) and 0 otherwise (the value left as it was).
//
// The short type adds method 7 (absolute value, as a 32-bit int) and
// method 8 (the 16-bit sum of two 32-bit int arguments).

#include "KernelCom/Sources/ComBasis/ComTypes.h"

namespace VYN {

KCOM::CLASS_DESCRIPTOR* GetBoolType();
KCOM::CLASS_DESCRIPTOR* GetCharType();
KCOM::CLASS_DESCRIPTOR* GetShortType();
KCOM::CLASS_DESCRIPTOR* GetIntType();
KCOM::CLASS_DESCRIPTOR* GetFloatType();
KCOM::CLASS_DESCRIPTOR* GetStringType();

// Numbers of the short type's own methods.
constexpr int32_t SHORT_METHOD_ABS = 7;
constexpr int32_t SHORT_METHOD_SET_SUM = 8;

}  // namespace VYN
