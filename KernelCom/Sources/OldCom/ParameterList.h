#pragma once
// A command map of the old object layer: an ordered table of {key, value}
// pairs of 32-bit integers (a linked object maps command ids to the
// commands it takes them as).
// Stream form: the count (32 bits, unsigned), then key and value of every
// entry in order (32 bits each).

#include <cstdint>

namespace VYN {

namespace KCORE {
class IO_STREAM;
}

class PARAMETER_LIST {
 public:
  struct ENTRY {
    int32_t key;
    int32_t value;
  };

  // Bounds the count a stream may announce.
  static constexpr uint32_t MAX_ENTRIES = 1u << 20;

  PARAMETER_LIST() = default;
  // n entries, keys and values 0.
  explicit PARAMETER_LIST(uint32_t n);
  PARAMETER_LIST(const PARAMETER_LIST&) = delete;
  PARAMETER_LIST& operator=(const PARAMETER_LIST&) = delete;
  ~PARAMETER_LIST() { delete[] m_entries; }

  uint32_t GetCount() const { return m_count; }
  // -1 when i is not below the count.
  int32_t GetKey(uint32_t i) const { return i < m_count ? m_entries[i].key : -1; }
  int32_t GetValue(uint32_t i) const { return i < m_count ? m_entries[i].value : -1; }
  // False when i is not below the count.
  bool SetKey(uint32_t i, int32_t key);
  bool GetEntry(uint32_t i, int32_t& key, int32_t& value) const;
  // The value of the first entry with the key; 0 when none.
  int32_t FindValue(int32_t key) const;
  // True and the value when an entry has the key.
  bool FindValue(int32_t key, int32_t& value) const;
  // The key of the first entry with the value; 0 when none.
  int32_t FindKey(int32_t value) const;
  // False when no entry has the key.
  bool SetValueOfKey(int32_t key, int32_t value);
  // Entry i's key becomes key (when i is below the count); then the first
  // entry with that key gets the value. Answers that entry's position, or
  // the count when no entry has the key.
  uint32_t SetEntry(uint32_t i, int32_t key, int32_t value);

  void Write(KCORE::IO_STREAM& stream) const;
  // Replaces the entries. False, with the list unchanged, when the count is
  // missing or announces more entries than the stream holds.
  bool Read(KCORE::IO_STREAM& stream);

 private:
  uint32_t m_count = 0;
  ENTRY* m_entries = nullptr;
};

}  // namespace VYN
