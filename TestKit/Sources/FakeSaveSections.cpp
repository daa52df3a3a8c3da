/*
 * Keeps saved values in nested maps, by section name and then by key, and is the installed
 * save-section access from its construction on. The typed adds share Add, which finds or makes the
 * entry; the typed gets share Find, which falls back to an entry of default values. An entry has
 * one field per type, so a key can carry an int, a float, a bool and bytes side by side.
 */
#include "TestKit/Sources/FakeSaveSections.h"

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::TEST {

FAKE_SAVE_SECTIONS::FAKE_SAVE_SECTIONS() { Install(this); }
FAKE_SAVE_SECTIONS::~FAKE_SAVE_SECTIONS() {
  // Another access installed in the meantime stays installed.
  if (Get() == this) Install(nullptr);
}

FAKE_SAVE_SECTIONS::ENTRY* FAKE_SAVE_SECTIONS::Add(const VYN_STRING& section, int32_t key) {
  auto it = m_sections.find(section.GetBuffer());
  if (it == m_sections.end()) {
    if (!m_create) return nullptr;
    it = m_sections.emplace(section.GetBuffer(), std::map<int32_t, ENTRY>()).first;
  }
  // The first entry of a key is the one read back: a second add keeps it.
  return &it->second.emplace(key, ENTRY()).first->second;
}
// found tells whether the section exists, not the key. A known section with an unknown key
// therefore makes GetInt answer true with the value 0.
const FAKE_SAVE_SECTIONS::ENTRY* FAKE_SAVE_SECTIONS::Find(const VYN_STRING& section, int32_t key, bool& found) {
  static const ENTRY none;
  auto it = m_sections.find(section.GetBuffer());
  found = it != m_sections.end();
  if (!found) return &none;
  auto entry = it->second.find(key);
  return entry == it->second.end() ? &none : &entry->second;
}

// Add hands back the existing entry for a repeated key, so adding 5 and then 7 leaves 7, with the
// entry's other fields untouched.
bool FAKE_SAVE_SECTIONS::AddInt(const VYN_STRING& section, int32_t key, int32_t value) {
  ENTRY* e = Add(section, key);
  if (e) e->i = value;
  return e != nullptr;
}
bool FAKE_SAVE_SECTIONS::AddFloat(const VYN_STRING& section, int32_t key, float value) {
  ENTRY* e = Add(section, key);
  if (e) e->f = value;
  return e != nullptr;
}
bool FAKE_SAVE_SECTIONS::AddBool(const VYN_STRING& section, int32_t key, bool value) {
  ENTRY* e = Add(section, key);
  if (e) e->b = value;
  return e != nullptr;
}
bool FAKE_SAVE_SECTIONS::AddData(const VYN_STRING& section, int32_t key, KCORE::MEM_STREAM& data) {
  ENTRY* e = Add(section, key);
  if (!e) return false;
  // The caller's stream is switched to reading and rewound, so the copy starts at its first byte
  // wherever the writer had stopped.
  data.SetModeRead();
  data.Rewind();
  e->data.resize(static_cast<size_t>(data.GetSize()));
  if (!e->data.empty()) data.ReadAvailable(e->data.data(), data.GetSize());
  return true;
}
bool FAKE_SAVE_SECTIONS::GetInt(const VYN_STRING& section, int32_t key, int32_t& value) {
  bool found;
  value = Find(section, key, found)->i;
  return found;
}
bool FAKE_SAVE_SECTIONS::GetFloat(const VYN_STRING& section, int32_t key, float& value) {
  bool found;
  value = Find(section, key, found)->f;
  return found;
}
bool FAKE_SAVE_SECTIONS::GetBool(const VYN_STRING& section, int32_t key, bool& value) {
  bool found;
  value = Find(section, key, found)->b;
  return found;
}
KCORE::MEM_STREAM* FAKE_SAVE_SECTIONS::GetData(const VYN_STRING& section, int32_t key) {
  bool found;
  m_readBytes = Find(section, key, found)->data;
  if (!found) return nullptr;
  // The stream belongs to this object and is replaced by the next successful call, so callers must
  // neither delete it nor keep it across calls.
  m_read = std::make_unique<KCORE::MEM_STREAM>(m_readBytes.data(), static_cast<int32_t>(m_readBytes.size()));
  return m_read.get();
}
void FAKE_SAVE_SECTIONS::ScanEntries(RETIRED_HANDLE_SWEEP& sweep) {
  for (const auto& [name, entries] : m_sections) {
    for (const auto& [key, entry] : entries) {
      // The numbers and the byte block go to the sweep as raw memory; the bool is not scanned.
      sweep.Scan(&entry.i, sizeof(entry.i));
      sweep.Scan(&entry.f, sizeof(entry.f));
      sweep.Scan(entry.data.data(), static_cast<int64_t>(entry.data.size()));
    }
  }
}

}  // namespace VYN::TEST
