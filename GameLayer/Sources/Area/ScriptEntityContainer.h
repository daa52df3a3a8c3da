#pragma once
// SINT::SCRIPT_ENTITY_CONTAINER (class id 4089): the common base of the game
// layer's containers of script entities, the area and the scene. Beside the
// container's child list it keeps two lists of counted references:
// - the sub-entities: run-time script entities made from the container's own
//   data (chunk "SUB_ENTY") while it is read, in reading order, duplicates
//   kept;
// - the entity references: script entities that are objects of their own,
//   each listed once.
// The container's children are not loaded with it: its read drops the child
// list, and CollectChildren fills it again from the entity references.
//
// Script methods 16 to 19 (0 to 15 are every communicator's): zone
// sub-entities found by the text of their GUID (16) or by its four words
// (19); 17 and 18 print nothing.
//
// "SUB_ENTY" version 1: int32 count, then per sub-entity an int32 class id,
// an int32 size and that many bytes of the object's chunks. A class id with
// no communicator class skips its data (warned); a size beyond the chunk
// stops the reading there (warned); what was read before stays. Only script
// entity classes (AREA_ENTITY_LINK::IsScriptEntityClass) are made: another
// class id passes over its data, warned.
//
// Stored image (32-bit): the container's 52 bytes, then the sub-entity
// vector at 52 and the entity-reference vector at 64 (elements: packed ids);
// 76 bytes.
//
// Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"

namespace VYN {
class GUID;
namespace KCOM {
class COMMUNICATOR_CONTAINER_DESCRIPTOR;
}
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace SINT {

class WORLD;

class SCRIPT_ENTITY_CONTAINER : public KCOM::COMMUNICATOR_CONTAINER {
 public:
  static constexpr int32_t CLASS_ID = 4089;
  static constexpr int32_t ZONE_CLASS_ID = 4037;
  static constexpr uint32_t SUB_ENTITIES_OFFSET = 52;
  static constexpr uint32_t ENTITY_REFERENCES_OFFSET = 64;
  static constexpr uint32_t IMAGE_SIZE = 76;

  enum METHOD : int32_t {
    METHOD_FIND_ZONE_BY_GUID_TEXT = 16,
    METHOD_DEBUG_PRINT,
    METHOD_DEBUG_PRINT_NAME,
    METHOD_FIND_ZONE_BY_GUID,
  };

  SCRIPT_ENTITY_CONTAINER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SCRIPT_ENTITY_CONTAINER() override;

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  // The loaded container (of this class or a derived one) a reference names,
  // or null.
  static SCRIPT_ENTITY_CONTAINER* From(const COM_INSTANCE& reference);

  // ---- virtual operations ----
  // The packed ids of both lists become references.
  void InstanciateReferences(int32_t value) override;
  // Every entry of both lists emptied (the lists keep their length).
  void ReleaseReferences() override;
  // Empties the child list instead of queueing its reads.
  void QueueChildrenReadTasks(KCOM::READ_TASK* parent) override;
  // Every entity reference joins the child list (owned, once).
  virtual void CollectChildren();
  virtual int32_t GetEntityCount();
  // Entry index (below GetEntityCount()); an empty reference past the end.
  virtual COM_INSTANCE GetEntityAt(int32_t index);
  // Both lists assigned to the other container.
  virtual void CopyTo(SCRIPT_ENTITY_CONTAINER& other);

  // ---- sub-entities ----
  // Appends (an empty reference is not appended).
  void AddSubEntity(const COM_INSTANCE& entity);
  int32_t GetSubEntityCount() const { return static_cast<int32_t>(m_subEntities.size()); }
  const COM_INSTANCE& GetSubEntityAt(int32_t index) const { return m_subEntities[static_cast<size_t>(index)]; }
  const std::vector<COM_INSTANCE>& GetSubEntities() const { return m_subEntities; }
  void ClearSubEntities();

  // ---- entity references ----
  // Appends unless an equal reference is listed (an empty one is not).
  void AddEntityReference(const COM_INSTANCE& entity);
  const std::vector<COM_INSTANCE>& GetEntityReferences() const { return m_entityReferences; }
  void ClearEntityReferences();

  // ---- zones ----
  // The first zone sub-entity whose GUID text equals the text
  // (case-sensitive); none: a warning naming the container and the text,
  // and an empty reference.
  COM_INSTANCE FindZoneByGuidText(const VYN_STRING& text) const;
  // The same search with the GUID made of four words.
  COM_INSTANCE FindZoneByGuid(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3) const;
  // The sub-entity found by the zone's GUID text is replaced by the zone.
  void ReplaceZone(const COM_INSTANCE& zone);
  // A zone's GUID (by default a zero GUID; the script entities answer
  // through AREA_ENTITY_LINK).
  static GUID GetZoneGuid(const COM_INSTANCE& zone);
  // Every zone sub-entity gets the world (the world's entity link: IsZone,
  // SetWorld), which counts the container among its holders, and, when
  // active, joins its zone list; unregistering lets the zones go: a zone no
  // other area or scene of the world holds loses its world and, when
  // active, leaves the list. Nothing for a null world.
  void RegisterZoneSubEntities(WORLD* world);
  void UnregisterZoneSubEntities(WORLD* world);

  // ---- stored data ----
  // "SUB_ENTY" version 1 from the stream (the chunk's data).
  void ReadSubEntities(KCORE::IO_STREAM& stream);
  static void ReadSubEntitiesChunk(KCORE::IO_STREAM* stream, void* instance);
  // The container's image fields and this class's (derived classes add
  // theirs after them).
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  const void* ZoneHolder() const;

  std::vector<COM_INSTANCE> m_subEntities;
  std::vector<COM_INSTANCE> m_entityReferences;
};

}  // namespace SINT
}  // namespace VYN
