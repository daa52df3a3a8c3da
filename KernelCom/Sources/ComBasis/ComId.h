#pragma once
// Object identity.
//
// COM_ID names an object by its class id and its object id within the class
// (negative object ids are objects created while the program runs).
// PACKED_COM_ID is the 32-bit form in which stored object data refers to
// another object: class id in bits 31 to 19 (0 to 8191), object id as a
// 19-bit two's-complement number in bits 18 to 0 (-262144 to 262143); the
// value 0 is the null reference.

#include <cstdint>

namespace VYN {

class VYN_STRING;
namespace KCORE {
class IO_STREAM;
}

class COM_ID {
 public:
  constexpr COM_ID() = default;
  constexpr COM_ID(int32_t classId, int32_t objectId) : m_classId(classId), m_objectId(objectId) {}

  constexpr bool operator==(const COM_ID& other) const = default;

  constexpr int32_t GetClassId() const { return m_classId; }
  constexpr int32_t GetObjectId() const { return m_objectId; }
  void SetClassId(int32_t classId) { m_classId = classId; }
  void SetObjectId(int32_t objectId) { m_objectId = objectId; }

  // Stream form: class id, then object id, each a 32-bit integer.
  void Write(KCORE::IO_STREAM& stream) const;
  void Read(KCORE::IO_STREAM& stream);
  // "<class id>_<object id>" (2006_15, 2006_-3), replacing the string's text.
  VYN_STRING& ToString(VYN_STRING& text) const;

 private:
  int32_t m_classId = 0;
  int32_t m_objectId = 0;
};

class PACKED_COM_ID {
 public:
  static constexpr uint32_t CLASS_SHIFT = 19;
  static constexpr uint32_t CLASS_MASK = 0x1FFF;
  static constexpr uint32_t OBJECT_MASK = 0x7FFFF;
  static constexpr uint32_t OBJECT_SIGN = 0x40000;
  static constexpr int32_t MAX_CLASS_ID = 8191;
  static constexpr int32_t MIN_OBJECT_ID = -262144;
  static constexpr int32_t MAX_OBJECT_ID = 262143;

  constexpr PACKED_COM_ID() = default;
  constexpr explicit PACKED_COM_ID(uint32_t value) : m_value(value) {}

  constexpr uint32_t GetValue() const { return m_value; }
  constexpr bool IsNull() const { return m_value == 0; }
  constexpr int32_t GetClassId() const { return static_cast<int32_t>((m_value >> CLASS_SHIFT) & CLASS_MASK); }
  constexpr int32_t GetObjectId() const {
    const uint32_t low = m_value & OBJECT_MASK;
    return static_cast<int32_t>((low & OBJECT_SIGN) != 0 ? (low | ~OBJECT_MASK) : low);
  }
  constexpr COM_ID ToComId() const { return COM_ID(GetClassId(), GetObjectId()); }

  // True when both ids fit the packed fields.
  static constexpr bool CanPack(int32_t classId, int32_t objectId) {
    return classId >= 0 && classId <= MAX_CLASS_ID && objectId >= MIN_OBJECT_ID && objectId <= MAX_OBJECT_ID;
  }
  // (class id << 19) | (object id & 0x7FFFF). Ids that do not fit would name
  // another object: they are reported and give the null reference.
  static PACKED_COM_ID Pack(int32_t classId, int32_t objectId);
  static PACKED_COM_ID Pack(const COM_ID& id) { return Pack(id.GetClassId(), id.GetObjectId()); }

 private:
  uint32_t m_value = 0;
};

static_assert(sizeof(COM_ID) == 8);
static_assert(sizeof(PACKED_COM_ID) == 4);

}  // namespace VYN
