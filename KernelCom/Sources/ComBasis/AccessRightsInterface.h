#pragma once
// Rights word carried by class descriptors and by the records that describe
// their members (methods, attributes, enum values). Registrations set the
// bits; nothing in the engine tests them.

#include <cstdint>

namespace VYN::KCOM {

class ACCESS_RIGHTS_INTERFACE {
 public:
  ACCESS_RIGHTS_INTERFACE() = default;
  explicit ACCESS_RIGHTS_INTERFACE(uint32_t rights) : m_rights(rights) {}

  void SetRight1(bool on) { m_rights = on ? (m_rights | 0x1u) : (m_rights & ~0x1u); }
  // Rights 2 and 4 replace the default right 1.
  void SetRight2(bool on) {
    m_rights &= ~0x1u;
    m_rights = on ? (m_rights | 0x2u) : (m_rights & ~0x2u);
  }
  void SetRight4(bool on) {
    m_rights &= ~0x1u;
    m_rights = on ? (m_rights | 0x4u) : (m_rights & ~0x4u);
  }
  void SetRight8(bool on) { m_rights = on ? (m_rights | 0x8u) : (m_rights & ~0x8u); }
  void SetRight10(bool on) { m_rights = on ? (m_rights | 0x10u) : (m_rights & ~0x10u); }
  bool HasRight(uint32_t bit) const { return (m_rights & bit & 0x1Fu) != 0; }

  uint32_t GetRights() const { return m_rights; }
  void SetRights(uint32_t rights) { m_rights = rights; }

 protected:
  uint32_t m_rights = 1;
};

}  // namespace VYN::KCOM
