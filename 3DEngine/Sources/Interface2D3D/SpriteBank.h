#pragma once
// M3D::SPRITE_BANK (class 2106): a container that numbers a set of objects:
// each entry pairs an integer id with an object the bank also holds as a
// child (kind 1). Ids need not be unique; lookups take the first match in
// entry order. Two names are kept for the tools; nothing else reads them.
//
// The "SPB_CHK" chunk (version 1: a count, then one id per child of the
// bank's own child list, read before it) appends one entry per id with the
// child of the same position. A count above the number of children stops
// at the last child (warned); a chunk cut short stops where its ids end
// (warned). Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCOM {
class COMMUNICATOR_CONTAINER_DESCRIPTOR;
}
namespace VYN::KCORE {
class IO_STREAM;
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

  // The container's children first, then every entry takes its child's
  // reference again.
  void InstanciateReferences(int32_t value) override;

  // Appends {id, object} and lists the object as a child unless it is one.
  void AddSprite(int32_t id, const COM_INSTANCE& object);
  // Empties the child list, then adds every sprite of the other bank in
  // order; the entries held before stay, ahead of the copies.
  void CopyFrom(const SPRITE_BANK& other);
  // The first entry with the id (or the object) leaves the bank and its
  // object the children; nothing without a match.
  void RemoveSpriteById(int32_t id);
  void RemoveSprite(const COM_INSTANCE& object);
  // A reference to the first entry's object with the id, or null.
  COM_INSTANCE GetSprite(int32_t id) const;
  // The id of the first entry of the object, or -1.
  int32_t GetSpriteId(const COM_INSTANCE& object) const;
  bool HasId(int32_t id) const;
  bool HasSprite(const COM_INSTANCE& object) const;
  int32_t GetSpriteCount() const { return static_cast<int32_t>(m_entries.size()); }
  const SPRITE_ENTRY& GetEntry(int32_t index) const { return m_entries[static_cast<size_t>(index)]; }

  void SetFirstName(const VYN_STRING& name) { m_firstName = name; }
  const VYN_STRING& GetFirstName() const { return m_firstName; }
  void SetSecondName(const VYN_STRING& name) { m_secondName = name; }
  const VYN_STRING& GetSecondName() const { return m_secondName; }

  // The "SPB_CHK" body; false when it stopped early (warned).
  bool ReadBody(KCORE::IO_STREAM& stream);
  void WriteBody(KCORE::IO_STREAM& stream) const;

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();

 private:
  void RemoveEntry(size_t index);

  VYN_STRING m_firstName;
  VYN_STRING m_secondName;
  std::vector<SPRITE_ENTRY> m_entries;
  // The child position each entry was read with (-1 for sprites added).
  std::vector<int32_t> m_childIndexes;
};

}  // namespace VYN::M3D
