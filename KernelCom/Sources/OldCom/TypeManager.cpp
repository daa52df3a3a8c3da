/*
 * Answers questions about old-style types by passing them on to the registries it holds, in array
 * order. Lookups take one of three routes: a global position goes through Locate, an id or name
 * search asks the registries in turn, and a key picks a single registry through FindRegistryByKey.
 * Slot counts are read again on each call, so global positions shift when a registry is removed or
 * resized. Registries are held as bare pointers and must be removed here before they are
 * destroyed.
 */
#include "KernelCom/Sources/OldCom/TypeManager.h"

#include "KernelCom/Sources/OldCom/Desc.h"
#include "KernelCom/Sources/OldCom/KrnTypeIds.h"
#include "KernelCom/Sources/OldCom/TypeRegistry.h"

namespace VYN {

namespace {
TYPE_MANAGER* g_typeManager = nullptr;
}

TYPE_MANAGER* TYPE_MANAGER::Instance() {
  if (!g_typeManager) g_typeManager = new TYPE_MANAGER();
  return g_typeManager;
}

// Pointers taken from Instance earlier are dangling after this. Resetting the global to null is
// what lets the next Instance build a new manager.
void DeleteTypeManager() {
  delete g_typeManager;
  g_typeManager = nullptr;
}

bool TYPE_MANAGER::AddRegistry(KCOM::TYPE_REGISTRY* registry) {
  if (!registry) return true;
  // The duplicate test comes before the capacity test, so adding a held registry again still
  // answers true when the table is full.
  for (int32_t i = 0; i < m_count; ++i)
    if (m_registries[i] == registry) return true;
  if (m_count >= MAX_REGISTRIES) return false;
  m_registries[m_count++] = registry;
  return true;
}

void TYPE_MANAGER::RemoveRegistry(KCOM::TYPE_REGISTRY* registry) {
  if (!registry) return;
  for (int32_t i = 0; i < m_count; ++i)
    if (m_registries[i] == registry) {
      // Removing B from A, B, C, D gives A, D, C. This keeps the table without gaps, but changes
      // the search order and the global positions of the registries involved.
      m_registries[i] = m_registries[m_count - 1];
      m_registries[m_count - 1] = nullptr;
      --m_count;
      return;
    }
}

KCOM::TYPE_REGISTRY* TYPE_MANAGER::GetRegistry(int32_t i) const {
  return i >= 0 && i < m_count ? m_registries[i] : nullptr;
}

int32_t TYPE_MANAGER::GetTypeCount() const {
  int32_t total = 0;
  for (int32_t i = 0; i < m_count; ++i) total += m_registries[i]->GetSlotCount();
  return total;
}

// Takes each registry's slot count off the position until the rest falls inside one. With
// registries of 3 and 5 slots, position 4 becomes slot 1 of the second, and position 8 runs past
// both and answers null.
KCOM::DESC* TYPE_MANAGER::Locate(int32_t position) const {
  if (position < 0) return nullptr;
  for (int32_t i = 0; i < m_count; ++i) {
    const int32_t slots = m_registries[i]->GetSlotCount();
    if (position < slots) return m_registries[i]->GetTypeAt(position);
    position -= slots;
  }
  return nullptr;
}

KCOM::DESC* TYPE_MANAGER::GetTypeAt(int32_t position) const { return Locate(position); }

int32_t TYPE_MANAGER::GetTypeIdAt(int32_t position) const {
  const KCOM::DESC* type = Locate(position);
  return type ? type->GetId() : 0;
}

// Does not look at the registry keys, so it also finds a type held by a registry whose key differs
// from the id's upper half. GetTypeName would miss such a type.
KCOM::DESC* TYPE_MANAGER::FindTypeById(int32_t typeId) const {
  for (int32_t i = 0; i < m_count; ++i)
    if (KCOM::DESC* type = m_registries[i]->FindTypeById(typeId)) return type;
  return nullptr;
}

KCOM::DESC* TYPE_MANAGER::FindTypeByNameInAll(const char* name) const {
  for (int32_t i = 0; i < m_count; ++i)
    if (KCOM::DESC* type = m_registries[i]->FindTypeByName(name)) return type;
  return nullptr;
}

int32_t TYPE_MANAGER::GetTypeIdByName(const char* name) const {
  const KCOM::DESC* type = FindTypeByNameInAll(name);
  return type ? type->GetId() : 0;
}

KCOM::TYPE_REGISTRY* TYPE_MANAGER::FindRegistryByKey(int32_t key) const {
  // 0x00120000 can match, 0x00120005 is refused at once. Key 0 passes and may match a registry
  // without slots, whose lookups then all come out empty.
  if ((key & 0xFFFF) != 0) return nullptr;
  for (int32_t i = 0; i < m_count; ++i)
    if (m_registries[i]->GetKey() == key) return m_registries[i];
  return nullptr;
}

int32_t TYPE_MANAGER::GetSlotCountOfKey(int32_t key) const {
  const KCOM::TYPE_REGISTRY* registry = FindRegistryByKey(key);
  return registry ? registry->GetSlotCount() : 0;
}

KCOM::DESC* TYPE_MANAGER::GetTypeAtInKey(int32_t key, int32_t position) const {
  const KCOM::TYPE_REGISTRY* registry = FindRegistryByKey(key);
  return registry ? registry->GetTypeAt(position) : nullptr;
}

int32_t TYPE_MANAGER::GetTypeIdAtInKey(int32_t key, int32_t position) const {
  const KCOM::DESC* type = GetTypeAtInKey(key, position);
  return type ? type->GetId() : 0;
}

const char* TYPE_MANAGER::GetTypeName(int32_t typeId) const {
  // An id such as 0x00120005 is reduced to the key 0x00120000 first, because FindRegistryByKey
  // refuses a full id.
  const KCOM::TYPE_REGISTRY* registry = FindRegistryByKey(KRN::RegistryKeyOf(typeId));
  return registry ? registry->GetTypeName(typeId) : nullptr;
}

void TYPE_MANAGER::GetCommandName(int32_t typeId, char* buffer) const {
  if (!buffer) return;
  const KCOM::TYPE_REGISTRY* registry = FindRegistryByKey(KRN::RegistryKeyOf(typeId));
  if (registry)
    registry->CopyTypeName(typeId, buffer);
  else
    buffer[0] = 0;
}

void TYPE_MANAGER::GetCommandNameAt(int32_t position, char* buffer) const {
  // A position without a type becomes id 0, which gives an empty text unless a registry of key 0
  // holds a type with that id.
  GetCommandName(GetTypeIdAt(position), buffer);
}

}  // namespace VYN
