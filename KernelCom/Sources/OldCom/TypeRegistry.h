#pragma once
// A group of old-style types (KCOM::DESC), one per module: a key (the upper
// 16 bits that its types' ids carry) and a table of slots, each empty or
// holding a type. The registry does not own its types. Registries are held
// by the TYPE_MANAGER, which numbers the slots of all registries in a row.

#include <cstdint>

namespace VYN::KCOM {

class DESC;

class TYPE_REGISTRY {
 public:
  // No slots yet.
  explicit TYPE_REGISTRY(int32_t key) : m_key(key) {}
  virtual ~TYPE_REGISTRY();
  TYPE_REGISTRY(const TYPE_REGISTRY&) = delete;
  TYPE_REGISTRY& operator=(const TYPE_REGISTRY&) = delete;

  // Fills the slots and joins the type manager; this base forgets its
  // slots and answers false.
  virtual bool RegisterTypes();

  // n empty slots replace the table (none for 0 or less).
  void Init(int32_t n);
  // Into the first empty slot; false (reported) without one.
  bool AddType(DESC* type);
  // Puts the type into a slot (null empties it); false outside the slots.
  bool SetTypeAt(int32_t position, DESC* type);
  // Runs DESC::CheckCommands on every type held.
  void ReleaseTypes();

  int32_t GetSlotCount() const { return m_slotCount; }
  // 0 while the registry has no slots.
  int32_t GetKey() const { return m_slots ? m_key : 0; }
  // Null outside the slots or for an empty slot.
  DESC* GetTypeAt(int32_t position) const;
  DESC* FindTypeById(int32_t typeId) const;
  DESC* FindTypeByName(const char* name) const;
  // 0 outside the slots, for an empty slot, or for an unknown name.
  int32_t GetTypeIdAt(int32_t position) const;
  int32_t GetTypeIdByName(const char* name) const;
  // The type's name with its terminator into a buffer of at least 32 bytes;
  // nothing for an empty slot, an empty text for an unknown id.
  void CopyTypeNameAt(int32_t position, char* buffer) const;
  void CopyTypeName(int32_t typeId, char* buffer) const;
  // Null for an unknown id.
  const char* GetTypeName(int32_t typeId) const;

 private:
  int32_t m_slotCount = 0;
  int32_t m_key;
  DESC** m_slots = nullptr;
};

}  // namespace VYN::KCOM
