/*
 * Holds a table of integer pairs and searches it in both directions by scanning from entry 0, so
 * among duplicate keys or values the lowest position wins. The constructor or Read fixes the
 * number of entries; the setters change entries in place and never add one. Write and Read share
 * one layout, so a written list loads back in the same order.
 */
#include "KernelCom/Sources/OldCom/ParameterList.h"

#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

PARAMETER_LIST::PARAMETER_LIST(uint32_t n) {
  if (n > MAX_ENTRIES) {
    LogWarning("PARAMETER_LIST: %u entries are too many", n);
    return;
  }
  if (n == 0) return;
  m_entries = new ENTRY[n];
  for (uint32_t i = 0; i < n; ++i) m_entries[i] = {0, 0};
  // Set last, so a refused or zero n leaves an empty list that every lookup handles.
  m_count = n;
}

bool PARAMETER_LIST::SetKey(uint32_t i, int32_t key) {
  if (i >= m_count) return false;
  m_entries[i].key = key;
  return true;
}

bool PARAMETER_LIST::GetEntry(uint32_t i, int32_t& key, int32_t& value) const {
  if (i >= m_count) return false;
  key = m_entries[i].key;
  value = m_entries[i].value;
  return true;
}

// A stored value of 0 looks the same as a missing key here; the two-argument form tells them
// apart.
int32_t PARAMETER_LIST::FindValue(int32_t key) const {
  int32_t value = 0;
  return FindValue(key, value) ? value : 0;
}

bool PARAMETER_LIST::FindValue(int32_t key, int32_t& value) const {
  for (uint32_t i = 0; i < m_count; ++i)
    if (m_entries[i].key == key) {
      value = m_entries[i].value;
      return true;
    }
  return false;
}

int32_t PARAMETER_LIST::FindKey(int32_t value) const {
  for (uint32_t i = 0; i < m_count; ++i)
    if (m_entries[i].value == value) return m_entries[i].key;
  return 0;
}

bool PARAMETER_LIST::SetValueOfKey(int32_t key, int32_t value) {
  for (uint32_t i = 0; i < m_count; ++i)
    if (m_entries[i].key == key) {
      m_entries[i].value = value;
      return true;
    }
  return false;
}

// The value goes to the first entry with the key, which need not be entry i. With keys {5, 7},
// SetEntry(1, 5, 9) makes the keys {5, 5}, writes 9 to entry 0 and answers 0; entry 1 keeps its
// old value.
uint32_t PARAMETER_LIST::SetEntry(uint32_t i, int32_t key, int32_t value) {
  if (i < m_count) m_entries[i].key = key;
  for (uint32_t k = 0; k < m_count; ++k)
    if (m_entries[k].key == key) {
      m_entries[k].value = value;
      return k;
    }
  return m_count;
}

void PARAMETER_LIST::Write(KCORE::IO_STREAM& stream) const {
  stream.PutUInt(m_count);
  for (uint32_t i = 0; i < m_count; ++i) {
    stream.PutInt(m_entries[i].key);
    stream.PutInt(m_entries[i].value);
  }
}

bool PARAMETER_LIST::Read(KCORE::IO_STREAM& stream) {
  const int64_t left = static_cast<int64_t>(stream.GetSize()) - stream.GetPos();
  if (left < 4) {
    LogWarning("PARAMETER_LIST::Read: no room for a count (%lld bytes left)", static_cast<long long>(left));
    return false;
  }
  uint32_t count = 0;
  stream.GetUInt(count);
  // The product is taken in 64 bits so that it cannot wrap. Three entries need 24 bytes, so 20
  // bytes after the count are refused. By then the stream has already moved past the count.
  if (count > MAX_ENTRIES || static_cast<int64_t>(count) * 8 > left - 4) {
    LogWarning("PARAMETER_LIST::Read: %u entries do not fit the %lld bytes left", count,
               static_cast<long long>(left - 4));
    return false;
  }
  ENTRY* entries = count > 0 ? new ENTRY[count] : nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    stream.GetInt(entries[i].key);
    stream.GetInt(entries[i].value);
  }
  // The old table goes only after the new one is filled, which keeps the list unchanged on the
  // failures above.
  delete[] m_entries;
  m_entries = entries;
  m_count = count;
  return true;
}

}  // namespace VYN
