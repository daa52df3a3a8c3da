#pragma once
// SINT::CAM_BANK_ELM_ABC (class id 4070): the abstract element of a camera
// bank (CamBankAbc.h). An element is one camera placement that a bank can
// pick; the derived elements (zone, plane and shot bank elements) decide
// what it holds and which of the tests below answer for it. A disabled
// element is skipped by every search of its bank.
//
// The three Match tests ask whether the element matches a position looked
// at along a direction (the shot bank uses them); the three Contains tests
// whether it covers a position (the zone and plane banks). A derived element
// answers false from the tests that do not apply to it.
//
// The class registers its construct and destruct methods only: no script
// method and no chunk of its own (the derived elements have theirs).
//
// Stored image (32-bit layout): the communicator's 20 bytes, Name at 20,
// Info at 32 (strings of 12 bytes), Disabled at 44; 48 bytes. Derived
// elements add their fields from 48 (BuildImageLayout first). Main thread
// only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KCORE {
class IMAGE_LAYOUT;
}
namespace M3D {
class NODE;
}
namespace SINT {

class CAM_BANK_ELM_ABC : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4070;
  static constexpr uint32_t NAME_OFFSET = 20;
  static constexpr uint32_t INFO_OFFSET = 32;
  static constexpr uint32_t DISABLED_OFFSET = 44;
  static constexpr uint32_t IMAGE_SIZE = 48;

  CAM_BANK_ELM_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~CAM_BANK_ELM_ABC() override;

  // ---- virtual operations, in slot order ----
  virtual bool MatchAlongNode(M3D::NODE* node, const VECTOR& direction) = 0;
  virtual bool MatchAlongPoint(const VECTOR& point, const VECTOR& direction) = 0;
  virtual bool MatchAlongCoords(float x, float y, float z, const VECTOR& direction) = 0;
  virtual bool ContainsNode(M3D::NODE* node) = 0;
  virtual bool ContainsPoint(const VECTOR& point) = 0;
  virtual bool ContainsCoords(float x, float y, float z) = 0;
  // Name, Info and Disabled (through SetDisabled); derived elements extend
  // it with their own references. Nothing for null.
  virtual void CopyFrom(CAM_BANK_ELM_ABC* other);
  virtual bool IsValid() { return true; }
  virtual void SetDisabled(bool disabled) { m_disabled = disabled; }
  virtual bool IsDisabled() { return m_disabled; }
  // Looks up an element of its own class by name and copies its references.
  virtual void CopyFromNamed(const VYN_STRING& name) = 0;

  const VYN_STRING& GetName() const { return m_name; }
  const VYN_STRING& GetInfo() const { return m_info; }
  void SetName(const VYN_STRING& name) { m_name = name; }
  void SetInfo(const VYN_STRING& info) { m_info = info; }

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // The element from a reference (loaded on demand), or null.
  static CAM_BANK_ELM_ABC* From(const COM_INSTANCE& reference);
  // The element's image fields; derived layouts call it first.
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  VYN_STRING m_name;
  VYN_STRING m_info;
  bool m_disabled = false;
};

}  // namespace SINT
}  // namespace VYN
