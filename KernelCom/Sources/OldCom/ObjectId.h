#pragma once
// Old-style object identifier: a type id of the old type system (its
// registry key in the upper 16 bits) and an object id.
// Stream form, 8 bytes: the type id, then the object id, as 32-bit integers.

#include <cstdint>

namespace VYN {

namespace KCORE {
class IO_STREAM;
}

class OBJECT_ID {
 public:
  OBJECT_ID() = default;
  explicit OBJECT_ID(int32_t typeId) : m_typeId(typeId) {}
  OBJECT_ID(int32_t typeId, int32_t objectId) : m_typeId(typeId), m_objectId(objectId) {}
  OBJECT_ID(const OBJECT_ID&) = default;
  OBJECT_ID& operator=(const OBJECT_ID&) = default;

  void Set(int32_t typeId, int32_t objectId) {
    m_typeId = typeId;
    m_objectId = objectId;
  }
  // The type id with object id 0.
  void SetType(int32_t typeId) { Set(typeId, 0); }
  // The type id alone, from a 32-bit word.
  void SetTypeWord(uint32_t typeWord) { m_typeId = static_cast<int32_t>(typeWord); }
  void SetId(int32_t objectId) { m_objectId = objectId; }

  // The address of the identifier: its first word is the type id.
  int32_t* GetAddress() { return &m_typeId; }
  int32_t GetTypeId() const { return m_typeId; }
  int32_t GetId() const { return m_objectId; }

  bool operator==(const OBJECT_ID& other) const {
    return m_typeId == other.m_typeId && m_objectId == other.m_objectId;
  }
  bool operator!=(const OBJECT_ID& other) const { return !(*this == other); }

  // The old database's entity name of the identifier; null when it has none.
  const char* GetName() const;
  // The name of the type in the type manager; null when unknown.
  const char* GetTypeName() const;

  void Write(KCORE::IO_STREAM& stream) const;
  // False, with the identifier unchanged, when fewer than 8 bytes remain.
  bool Read(KCORE::IO_STREAM& stream);

 private:
  int32_t m_typeId = 0;
  int32_t m_objectId = 0;
};

static_assert(sizeof(OBJECT_ID) == 8);

}  // namespace VYN
