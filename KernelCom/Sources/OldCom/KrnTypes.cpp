/*
 * Turns raw values of the kernel's old value types into text and holds the table through which all
 * these types are created and released. Each ToString builds its string in storage the caller
 * supplies and reads the value by memcpy, so the value needs no alignment. The table stores
 * functions, not objects, so a type's object comes into being only when its getInstance is called.
 */
#include "KernelCom/Sources/OldCom/KrnTypes.h"

#include <cstring>
#include <new>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KRN {

namespace {

// n floats read from an unaligned value.
void LoadFloats(const void* value, float* out, int32_t n) {
  std::memcpy(out, value, sizeof(float) * static_cast<size_t>(n));
}

// The storage at result must be large and aligned enough for a VYN_STRING, and the caller has to
// destroy the string. The value must not be null; callers test that first.
VYN_STRING* FormatXyz(void* result, const void* value) {
  auto* text = new (result) VYN_STRING();
  float f[3];
  LoadFloats(value, f, 3);
  text->Format("(%f, %f, %f)", f[0], f[1], f[2]);
  return text;
}

// GetInstance returns a TYPE pointer, and a function pointer with that result doesn't convert to
// one returning DESC*. This wrapper gives every type the same signature.
template <typename TYPE>
KCOM::DESC* Instance() {
  return TYPE::GetInstance();
}

template <typename TYPE>
void Release() {
  TYPE::ReleaseInstance();
}

template <typename TYPE>
constexpr KRN_TYPE_ENTRY Entry() {
  return {&Instance<TYPE>, &Release<TYPE>, TYPE::KERNEL_SLOT};
}

// The order is the registration order and also the release order. Exactly sixteen entries are
// needed: a missing one would leave null function pointers, which ReleaseAllKrnTypes would call.
constexpr KRN_TYPE_ENTRY KRN_TYPES[KRN_TYPE_COUNT] = {
    Entry<BOOLEAN_DESC>(),     Entry<INTEGER_DESC>(),     Entry<FLOAT_DESC>(),    Entry<CHAR_DESC>(),
    Entry<OBJECT_TYPE_DESC>(), Entry<OBJECT_ID_DESC>(),   Entry<POINT3D_DESC>(),  Entry<VECTOR_DESC>(),
    Entry<POINT2D_DESC>(),     Entry<COLOR_DESC>(),       Entry<COLOR_FLOAT_DESC>(), Entry<ANGLE3D_DESC>(),
    Entry<SCALE3D_DESC>(),     Entry<QUATERNION_DESC>(),  Entry<STRING_DESC>(),   Entry<COM_INSTANCE_DESC>(),
};

}  // namespace

// Every override constructs the text first; a null value gives it empty.

VYN_STRING* POINT3D_DESC::ToString(void* result, const void* value) const {
  // Just one branch runs, so the string is constructed once in either case.
  return value ? FormatXyz(result, value) : new (result) VYN_STRING();
}

VYN_STRING* VECTOR_DESC::ToString(void* result, const void* value) const {
  return value ? FormatXyz(result, value) : new (result) VYN_STRING();
}

VYN_STRING* ANGLE3D_DESC::ToString(void* result, const void* value) const {
  return value ? FormatXyz(result, value) : new (result) VYN_STRING();
}

VYN_STRING* SCALE3D_DESC::ToString(void* result, const void* value) const {
  return value ? FormatXyz(result, value) : new (result) VYN_STRING();
}

VYN_STRING* POINT2D_DESC::ToString(void* result, const void* value) const {
  auto* text = new (result) VYN_STRING();
  if (value) {
    float f[2];
    LoadFloats(value, f, 2);
    text->Format("(%f, %f)", f[0], f[1]);
  }
  return text;
}

VYN_STRING* COLOR_DESC::ToString(void* result, const void* value) const {
  auto* text = new (result) VYN_STRING();
  if (value) {
    // The colour is one 32-bit number with alpha in the top byte: 0xFF804020 splits into alpha
    // 255, red 128, green 64 and blue 32.
    uint32_t packed = 0;
    std::memcpy(&packed, value, sizeof(packed));
    text->Format("(%ud, %ud, %ud, %ud)", packed >> 24, (packed >> 16) & 0xFF, (packed >> 8) & 0xFF, packed & 0xFF);
  }
  return text;
}

VYN_STRING* COLOR_FLOAT_DESC::ToString(void* result, const void* value) const {
  auto* text = new (result) VYN_STRING();
  if (value) {
    float rgba[4];
    LoadFloats(value, rgba, 4);
    // Alpha is stored last but written first, as for the packed colour: stored 0.1, 0.2, 0.3, 1
    // starts the text with 1.000000.
    text->Format("(%f, %f, %f, %f)", rgba[3], rgba[0], rgba[1], rgba[2]);
  }
  return text;
}

VYN_STRING* QUATERNION_DESC::ToString(void* result, const void* value) const {
  auto* text = new (result) VYN_STRING();
  if (value) {
    float xyzw[4];
    LoadFloats(value, xyzw, 4);
    text->Format("(%f, %f, %f, %f)", xyzw[0], xyzw[1], xyzw[2], xyzw[3]);
  }
  return text;
}

const KRN_TYPE_ENTRY* GetKrnTypeTable() { return KRN_TYPES; }

// A type without an object is passed over harmlessly, since deleting null does nothing. Pointers
// obtained earlier from getInstance are dangling afterwards, but the table stays usable.
void ReleaseAllKrnTypes() {
  for (const KRN_TYPE_ENTRY& entry : KRN_TYPES) entry.releaseInstance();
}

}  // namespace VYN::KRN
