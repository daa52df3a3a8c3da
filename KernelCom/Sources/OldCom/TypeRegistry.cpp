/*
 * Keeps a fixed table of type pointers and finds entries by slot, id or name with linear scans,
 * where the lowest matching slot wins. Init sets the table's size and must come before AddType or
 * SetTypeAt, since neither makes it grow. Replacing or destroying the table frees only the pointer
 * array, never the types, so a type must outlive its stay in a slot.
 */
#include "KernelCom/Sources/OldCom/TypeRegistry.h"

#include <cstring>

#include "KernelCom/Sources/OldCom/Desc.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCOM {

TYPE_REGISTRY::~TYPE_REGISTRY() { delete[] m_slots; }

bool TYPE_REGISTRY::RegisterTypes() {
  delete[] m_slots;
  m_slots = nullptr;
  m_slotCount = 0;
  return false;
}

void TYPE_REGISTRY::Init(int32_t n) {
  delete[] m_slots;
  m_slots = nullptr;
  m_slotCount = 0;
  if (n <= 0) return;
  m_slots = new DESC*[static_cast<size_t>(n)];
  // A new pointer array starts with undefined contents, and AddType and the searches rely on null
  // to mark an empty slot.
  for (int32_t i = 0; i < n; ++i) m_slots[i] = nullptr;
  m_slotCount = n;
}

// Duplicates are not checked. A null type is accepted when a slot is empty, but that slot still
// counts as empty afterwards.
bool TYPE_REGISTRY::AddType(DESC* type) {
  for (int32_t i = 0; i < m_slotCount; ++i)
    if (!m_slots[i]) {
      m_slots[i] = type;
      return true;
    }
  // Uses m_key directly because GetKey answers 0 for a registry without slots, which would hide
  // which registry failed.
  ReportFailure("TYPE_REGISTRY::AddType: registry 0x%x has no empty slot for %s", static_cast<unsigned>(m_key),
                type ? type->GetName() : "(null)");
  return false;
}

bool TYPE_REGISTRY::SetTypeAt(int32_t position, DESC* type) {
  if (position < 0 || position >= m_slotCount) return false;
  m_slots[position] = type;
  return true;
}

// Despite the name, the slots keep their types and nothing is freed.
void TYPE_REGISTRY::ReleaseTypes() {
  for (int32_t i = 0; i < m_slotCount; ++i)
    if (m_slots[i]) m_slots[i]->CheckCommands();
}

DESC* TYPE_REGISTRY::GetTypeAt(int32_t position) const {
  return position >= 0 && position < m_slotCount ? m_slots[position] : nullptr;
}

DESC* TYPE_REGISTRY::FindTypeById(int32_t typeId) const {
  for (int32_t i = 0; i < m_slotCount; ++i)
    if (m_slots[i] && m_slots[i]->GetId() == typeId) return m_slots[i];
  return nullptr;
}

DESC* TYPE_REGISTRY::FindTypeByName(const char* name) const {
  if (!name) return nullptr;
  for (int32_t i = 0; i < m_slotCount; ++i)
    if (m_slots[i] && std::strcmp(m_slots[i]->GetName(), name) == 0) return m_slots[i];
  return nullptr;
}

int32_t TYPE_REGISTRY::GetTypeIdAt(int32_t position) const {
  const DESC* type = GetTypeAt(position);
  return type ? type->GetId() : 0;
}

int32_t TYPE_REGISTRY::GetTypeIdByName(const char* name) const {
  const DESC* type = FindTypeByName(name);
  return type ? type->GetId() : 0;
}

void TYPE_REGISTRY::CopyTypeNameAt(int32_t position, char* buffer) const {
  const DESC* type = GetTypeAt(position);
  // For an empty slot the buffer keeps its old contents, so the caller has to preset it;
  // CopyTypeName writes an empty text instead.
  if (type && buffer) type->CopyName(buffer);
}

void TYPE_REGISTRY::CopyTypeName(int32_t typeId, char* buffer) const {
  if (!buffer) return;
  const DESC* type = FindTypeById(typeId);
  if (type)
    type->CopyName(buffer);
  else
    buffer[0] = 0;
}

const char* TYPE_REGISTRY::GetTypeName(int32_t typeId) const {
  const DESC* type = FindTypeById(typeId);
  return type ? type->GetName() : nullptr;
}

}  // namespace VYN::KCOM
