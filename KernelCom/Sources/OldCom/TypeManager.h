#pragma once
// The root of the old type system: up to 16 type registries, in the order
// they were added, and the questions asked about old-style type ids across
// all of them. A global position numbers the slots of every registry in a
// row (empty slots included): registry 0 covers 0 to its slot count - 1,
// the next continues from there. A type id finds its registry by its upper
// 16 bits (the registry's key).
//
// One object, created empty by the first Instance and freed by
// DeleteTypeManager; the registries are not owned.

#include <cstdint>

namespace VYN {

namespace KCOM {
class DESC;
class TYPE_REGISTRY;
}  // namespace KCOM

class TYPE_MANAGER {
 public:
  static constexpr int32_t MAX_REGISTRIES = 16;
  static constexpr int32_t COMMAND_NAME_SIZE = 32;

  // The one type manager, created on the first call.
  static TYPE_MANAGER* Instance();

  // A null registry is accepted without being stored, and so is one already
  // held (true). With 16 registries held the call fails (false, nothing
  // changes).
  bool AddRegistry(KCOM::TYPE_REGISTRY* registry);
  // The last registry takes the removed one's place. Nothing for null or for
  // a registry not held.
  void RemoveRegistry(KCOM::TYPE_REGISTRY* registry);
  int32_t GetRegistryCount() const { return m_count; }
  KCOM::TYPE_REGISTRY* GetRegistry(int32_t i) const;

  // The sum of the slot counts of all registries.
  int32_t GetTypeCount() const;
  // The type at a global position; null out of range or for an empty slot.
  KCOM::DESC* GetTypeAt(int32_t position) const;
  // 0 when GetTypeAt answers null.
  int32_t GetTypeIdAt(int32_t position) const;
  // The first registry's answer, in order; null when none has it.
  KCOM::DESC* FindTypeById(int32_t typeId) const;
  KCOM::DESC* FindTypeByNameInAll(const char* name) const;
  // 0 when no type has the name.
  int32_t GetTypeIdByName(const char* name) const;

  // The first registry with the key; none for a key whose lower 16 bits are
  // not 0 (a registry without slots answers key 0).
  KCOM::TYPE_REGISTRY* FindRegistryByKey(int32_t key) const;
  int32_t GetSlotCountOfKey(int32_t key) const;
  KCOM::DESC* GetTypeAtInKey(int32_t key, int32_t position) const;
  int32_t GetTypeIdAtInKey(int32_t key, int32_t position) const;

  // The name of the type with exactly this id in the registry of its upper
  // 16 bits; null when either is missing.
  const char* GetTypeName(int32_t typeId) const;
  // The same name with its terminator into a buffer of at least 32 bytes,
  // or an empty text.
  void GetCommandName(int32_t typeId, char* buffer) const;
  // The name of the type id found at a global position.
  void GetCommandNameAt(int32_t position, char* buffer) const;

 private:
  TYPE_MANAGER() = default;
  friend void DeleteTypeManager();

  // The type at a global position, null when out of range.
  KCOM::DESC* Locate(int32_t position) const;

  int32_t m_count = 0;
  KCOM::TYPE_REGISTRY* m_registries[MAX_REGISTRIES] = {};
};

// Frees the type manager (not its registries); a later Instance creates a
// new, empty one.
void DeleteTypeManager();

}  // namespace VYN
