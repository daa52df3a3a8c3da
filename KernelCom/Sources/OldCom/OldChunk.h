#pragma once
// Header of a chunk in the old object format: a 32-bit version and 8 tag
// letters. A default header carries the tag "________" and version 0.

#include <cstdint>
#include <cstring>

namespace VYN::KCOM {

class OLD_CHUNK {
 public:
  static constexpr int32_t TAG_SIZE = 8;

  OLD_CHUNK() { std::memset(m_tag, '_', TAG_SIZE); }
  // The first 8 letters of tag, '_'-padded.
  OLD_CHUNK(const char* tag, int32_t version) : m_version(version) {
    std::memset(m_tag, '_', TAG_SIZE);
    if (tag)
      for (int32_t i = 0; i < TAG_SIZE && tag[i] != 0; ++i) m_tag[i] = tag[i];
  }

  int32_t GetVersion() const { return m_version; }
  const char* GetTag() const { return m_tag; }  // 8 letters, not terminated
  bool HasTag(const char* tag) const {
    OLD_CHUNK other(tag, 0);
    return std::memcmp(m_tag, other.m_tag, TAG_SIZE) == 0;
  }

 private:
  int32_t m_version = 0;
  char m_tag[TAG_SIZE];
};

}  // namespace VYN::KCOM
