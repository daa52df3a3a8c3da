#pragma once
// M3D::SPRITE_BANK (class 2106): a container that numbers a set of objects:
// each entry pairs an integer id with an object the bank also holds as a
// child (kind 1). Ids need not be unique; lookups take the first match.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"

namespace VYN::KCOM {
class COMMUNICATOR_CONTAINER_DESCRIPTOR;
}

namespace VYN::M3D {

class SPRITE_BANK : public KCOM::COMMUNICATOR_CONTAINER {
 public:
  static constexpr int32_t CLASS_ID = 2106;

  struct SPRITE_ENTRY {
    int32_t id = 0;
    COM_INSTANCE object;
  };

  SPRITE_BANK(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SPRITE_BANK() override;
  SPRITE_BANK(const SPRITE_BANK&) = delete;
  SPRITE_BANK& operator=(const SPRITE_BANK&) = delete;

  // Appends {id, object} and lists the object as a child unless it is one.
  void AddSprite(int32_t id, const COM_INSTANCE& object);
  // Empties the child list, then adds every sprite of the other bank in
  // order; the entries held before stay, ahead of the copies.
  void CopySprites(const SPRITE_BANK& other);
  int32_t GetSpriteCount() const { return static_cast<int32_t>(m_entries.size()); }
  const SPRITE_ENTRY& GetEntry(int32_t index) const { return m_entries[static_cast<size_t>(index)]; }

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();

 private:
  std::vector<SPRITE_ENTRY> m_entries;
};

}  // namespace VYN::M3D
