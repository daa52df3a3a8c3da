#pragma once
// SINT::SCENE (class id 4011, a container): a group of script entities that
// belongs to one area of a world. An area owns a run-time scene of its own
// and a list of authored scenes, one of them current; it attaches its
// current scene, activates and deactivates its scenes with itself and hands
// save and restore on to the current scene. While a scene is activated and
// its area active, the scene's entities hang in the area's world (their
// nodes under a parent node, the area's portal zones or the world's root)
// and trigger zones.
//
// The entity list is the scene's own: entities added by scripts, by the
// area and by the scene's activation (its sub-entities), each listed once,
// in the order they came. The container's entity references are the
// scene's members: "SCN_CHK" version 3 fills them; they are never moved
// into the entity list.
//
// The script: a GUID names the byte-code group requested when the scene is
// loaded and the script method started as a thread when a databank scene is
// attached to its area (GUID text "%08X-%04X-%04X-%02X%02X-...", upper
// case). Hooks 23 (started), 30 (saved) and 31 (restored) are empty engine
// methods that a script class derived from the scene gives a body; they are
// called through the scene's own class.
//
// "SCN_CHK": version 1 reads nothing and gives the scene a new GUID at every
// load; version 2 the GUID (16 bytes); version 3 the GUID, an int32 member
// count and that many (class id, object id) pairs. A chunk cut short or a
// count that is negative or passes the chunk's end refuses the whole chunk
// (warned): nothing of it is applied.
//
// Script methods 20 to 31. An entity argument that names no script entity
// counts as null (warned).
//
// Failures: attaching while the area id is unset is reported and goes on
// with the null id. Adding without an area, a null entity, a duplicate or
// an entity that already belongs to an area is silently ignored; so is
// removing one that is not listed.
//
// Stored image (32-bit layout): the container's 76 bytes, the entity list
// (vector of packed ids) at 76, area id 88, script GUID 96, script thread id
// 112 (run-time: read as -1), flags 116 (only bit 1 is read back); 120
// bytes. Main thread only.

#include <cstdint>
#include <vector>

#include "GameLayer/Sources/Area/ScriptEntityContainer.h"
#include "KernelCom/Sources/BaseType/Guid.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/Services/ScriptThreadSlot.h"

namespace VYN {
namespace KCOM {
class CLASS_DESCRIPTOR;
class COMMUNICATOR_CONTAINER_DESCRIPTOR;
}  // namespace KCOM
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace SINT {

class AREA;
class SCRIPT_ENTITY_ABC;
class WORLD;

class SCENE : public SCRIPT_ENTITY_CONTAINER {
 public:
  static constexpr int32_t CLASS_ID = 4011;
  static constexpr uint32_t FLAG_ACTIVATED = 0x1;
  static constexpr uint32_t FLAG_NO_BYTE_CODE_REQUEST = 0x2;

  static constexpr uint32_t ENTITIES_OFFSET = 76;
  static constexpr uint32_t AREA_ID_OFFSET = 88;
  static constexpr uint32_t GUID_OFFSET = 96;
  static constexpr uint32_t THREAD_ID_OFFSET = 112;
  static constexpr uint32_t FLAGS_OFFSET = 116;
  static constexpr uint32_t IMAGE_SIZE = 120;

  enum METHOD : int32_t {
    METHOD_ADD_ENTITY = 20,
    METHOD_REMOVE_ENTITY,
    METHOD_LOAD_ENTITY_RESOURCES,
    METHOD_ON_START,
    METHOD_ADD_ENTITY2,
    METHOD_ADD_ENTITY3,
    METHOD_ADD_ENTITY4,
    METHOD_REMOVE_ENTITY2,
    METHOD_REMOVE_ENTITY3,
    METHOD_REMOVE_ENTITY4,
    METHOD_ON_SAVE,
    METHOD_ON_LOAD,
  };
  static_assert(METHOD_ON_LOAD == 31);

  SCENE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Kills the script thread when one runs, then lets the entities go.
  ~SCENE() override;

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  // The loaded scene (of this class or a derived one) a reference names, or
  // null.
  static SCENE* From(const COM_INSTANCE& reference);

  // ---- virtual operations ----
  void PrepareUnload() override { ReleaseEntities(); }
  // The container's resolution and the entity list's; then the byte-code
  // group of the GUID is requested (unless bit 1 is set or the GUID is 0).
  void InstanciateReferences(int32_t value) override;
  // A further in-memory copy of the object takes over the script thread;
  // then the entity list is released and emptied, then the container's.
  void ReleaseReferences() override;
  // Both ignore their arguments and run hook 30 (save) or 31 (restore).
  void SaveState(const VYN_STRING& section, int32_t key) override;
  void LoadState(const VYN_STRING& section, int32_t key) override;

  // ---- entities ----
  void AddEntity(const COM_INSTANCE& entity, bool markInWorld, bool notify);
  void RemoveEntity(const COM_INSTANCE& entity, bool notify);
  bool ContainsEntity(const COM_INSTANCE& entity) const;
  // RemoveEntity (notify) from the last listed entity to the first.
  void RemoveAllEntities();
  // RemoveAllEntities, then the area id becomes the null id.
  void Reset();
  void ActivateEntity(const COM_INSTANCE& entity);
  void DeactivateEntity(const COM_INSTANCE& entity, bool stopAnimation);
  void ActivateAllEntities();
  void DeactivateAllEntities(bool stopAnimation);
  void AddSubEntities(bool notify);
  void RemoveSubEntities(bool notify);
  const std::vector<COM_INSTANCE>& GetEntities() const { return m_entities; }
  int32_t GetEntityListSize() const { return static_cast<int32_t>(m_entities.size()); }

  // ---- the area ----
  void Activate();
  void Deactivate(bool stopAnimation, bool notify);
  void AttachToArea(bool fireStartEvent, bool areaActive);
  void DetachFromArea();
  // Every listed entity: world id := null, area id := the scene's.
  void StampAreaOnEntities();
  // Re-links the nodes of in-world entities that lost their father under
  // the world's root (activated scenes of an area in a world only).
  void ReattachEntities();
  void RegisterZones(WORLD* world);
  void UnregisterZones(WORLD* world);
  // DeactivateNode on every listed entity that is loaded.
  void ReleaseEntities();
  // LoadResources (now) on every listed entity. The script's read context
  // is a number with no meaning here: entities load without one.
  void LoadEntityResources(int32_t readContext);
  // The area object of the area id (loaded when needed), held by holder;
  // null without an area id or when the id names no area.
  AREA* GetArea(COM_INSTANCE& holder) const;
  WORLD* GetWorld() const;
  bool IsCurrentSceneOfArea() const;
  const COM_ID& GetAreaId() const { return m_areaId; }
  void SetAreaId(const COM_ID& id) { m_areaId = id; }

  // ---- the script ----
  void StartScript(bool fireStartEvent);
  // Whether the start holds (SCRIPT_THREAD_SLOT::Start): true without a
  // script.
  bool StartScriptThread();
  void KillScriptThread();
  // Hook 23 inside a loading-screen bracket.
  void FireStartEvent();
  const GUID& GetScriptGuid() const { return m_scriptGuid; }
  void SetScriptGuid(const GUID& guid) { m_scriptGuid.Assign(guid); }
  int32_t GetScriptThreadId() const { return m_scriptThread.GetId(); }
  void SetScriptThreadId(int32_t id) { m_scriptThread.SetId(id); }
  bool IsActivated() const { return (m_flags & FLAG_ACTIVATED) != 0; }
  void SetActivated(bool on) { m_flags = on ? (m_flags | FLAG_ACTIVATED) : (m_flags & ~FLAG_ACTIVATED); }
  bool IsByteCodeRequestDisabled() const { return (m_flags & FLAG_NO_BYTE_CODE_REQUEST) != 0; }
  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }

  // ---- stored data ----
  // "SCN_CHK" of the version from the chunk's data.
  void ReadSceneChunk(KCORE::IO_STREAM& stream, int32_t version);
  static void ReadSceneChunk1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadSceneChunk2(KCORE::IO_STREAM* stream, void* instance);
  static void ReadSceneChunk3(KCORE::IO_STREAM* stream, void* instance);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

  // ---- script methods ----
  void CallMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

 private:
  // Runs one of the scene's own methods through its class (a script
  // class's body when it has one).
  void CallOwnMethod(int32_t number);
  // The text that warnings give for the scene.
  VYN_STRING Describe() const;

  std::vector<COM_INSTANCE> m_entities;
  COM_ID m_areaId;
  GUID m_scriptGuid;
  SCRIPT_THREAD_SLOT m_scriptThread;
  uint32_t m_flags = 0;
};

}  // namespace SINT
}  // namespace VYN
