#pragma once
// Type ids of the kernel's old-style value types (registry key 0x10000).
// A type id carries the key of its registry in its upper 16 bits.

#include <cstdint>

namespace VYN::KRN {

constexpr int32_t KERNEL_REGISTRY_KEY = 0x10000;

constexpr int32_t TYPE_BOOL = 0x11001;
constexpr int32_t TYPE_INT = 0x11002;
constexpr int32_t TYPE_FLOAT = 0x11003;
constexpr int32_t TYPE_CHAR = 0x11004;
constexpr int32_t TYPE_OBJECT_TYPE = 0x11005;
constexpr int32_t TYPE_OBJECT_ID = 0x11006;
constexpr int32_t TYPE_POINT3D = 0x11007;
constexpr int32_t TYPE_VECTOR = 0x11008;
constexpr int32_t TYPE_POINT2D = 0x11009;
constexpr int32_t TYPE_COLOR = 0x1100A;
constexpr int32_t TYPE_COLOR_FLOAT = 0x1100B;
constexpr int32_t TYPE_ANGLE3D = 0x1100C;
constexpr int32_t TYPE_SCALE3D = 0x1100D;
constexpr int32_t TYPE_QUATERNION = 0x1100E;
constexpr int32_t TYPE_STRING = 0x1100F;
constexpr int32_t TYPE_COM_INSTANCE = 0x11010;

// Every kernel value-type id has this bit.
constexpr int32_t KRN_TYPE_BIT = 0x1000;

// The registry key of a type id (its upper 16 bits).
constexpr int32_t RegistryKeyOf(int32_t typeId) {
  return static_cast<int32_t>(static_cast<uint32_t>(typeId) & 0xFFFF0000u);
}

}  // namespace VYN::KRN
