#pragma once
// The elements of remover banks (SectorRemoverBank.h): boxes in which the
// camera may pass through the level's collision geometry.
//
// SINT::REMOVER_BANK_ELM_ABC (class id 4165, abstract): a name and an info
// text, copied with the element; DrawDebug draws the element into a
// primitive set.
//
// SINT::SECTOR_REMOVER_BANK_ELM (class id 4167): one axis-aligned box, empty
// until set. DrawDebug draws its twelve edges in orange (nothing for an
// empty box). Chunk "SRBE_CHK" version 1: six floats, minimum x, y, z then
// maximum x, y, z; cut short, it is refused (warned) and the box stays.
//
// Stored images (32-bit layout): REMOVER_BANK_ELM_ABC: the communicator's
// 20 bytes, Name 20, Info 32; 44 bytes. SECTOR_REMOVER_BANK_ELM: Box 48
// (the box's 80-byte image); 128 bytes. Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace SINT {

class REMOVER_BANK_ELM_ABC : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4165;
  static constexpr uint32_t NAME_OFFSET = 20;
  static constexpr uint32_t INFO_OFFSET = 32;
  static constexpr uint32_t IMAGE_SIZE = 44;

  REMOVER_BANK_ELM_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~REMOVER_BANK_ELM_ABC() override;

  // ---- virtual operation ----
  virtual void DrawDebug(const COM_INSTANCE& primitiveSet) = 0;

  // Name and Info (the derived element adds its own fields); nothing for
  // null.
  virtual void CopyFrom(const REMOVER_BANK_ELM_ABC* other);
  const VYN_STRING& GetName() const { return m_name; }
  const VYN_STRING& GetInfo() const { return m_info; }
  VYN_STRING* GetNameRef() { return &m_name; }
  VYN_STRING* GetInfoRef() { return &m_info; }
  void SetName(const VYN_STRING& name) { m_name = name; }
  void SetInfo(const VYN_STRING& info) { m_info = info; }

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static REMOVER_BANK_ELM_ABC* From(const COM_INSTANCE& reference);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  VYN_STRING m_name;
  VYN_STRING m_info;
};

class SECTOR_REMOVER_BANK_ELM : public REMOVER_BANK_ELM_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4167;
  // How far the box of a zone reaches above its four corners.
  static constexpr float ZONE_BOX_HEIGHT = 190.0f;
  static constexpr uint32_t BOX_OFFSET = 48;
  static constexpr uint32_t IMAGE_SIZE = 128;

  SECTOR_REMOVER_BANK_ELM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SECTOR_REMOVER_BANK_ELM() override;

  void DrawDebug(const COM_INSTANCE& primitiveSet) override;
  // Name, Info and, from another sector element, the box.
  void CopyFrom(const REMOVER_BANK_ELM_ABC* other) override;

  void SetBox(float minX, float maxX, float minY, float maxY, float minZ, float maxZ);
  const KCORE::AABB& GetBox() const { return m_box; }
  KCORE::AABB* GetBoxRef() { return &m_box; }
  // The box around the zone box's corners where its faces 1, 5, 3 meet,
  // then 5, 0, 3, then 0, 4, 3, then 4, 1, 3, and the same four raised by
  // 190; nothing for a reference that is no loaded zone.
  void BuildFromZone(const COM_INSTANCE& zone);

  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static SECTOR_REMOVER_BANK_ELM* From(const COM_INSTANCE& reference);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  KCORE::AABB m_box;
};

}  // namespace SINT
}  // namespace VYN
