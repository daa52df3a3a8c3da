#pragma once
// SINT::SCRIPT_ZONE (class id 4037, a container): a script entity that
// notices the entities walking into it, turning to face a direction inside
// it and leaving it. Its engine object is an M3D::TRIGGER (class 2017), the
// entity of the zone's node: convex volumes in the node's frame, a
// reference angle, a tolerance, an active flag and a memory of who is
// inside, keyed by the entity's node.
//
// Zone triggering belongs to the world: every frame it tests its triggering
// entities against the zones of its zone list (UpdateObjectState), queues
// the codes 3 to 8 as ZONE_EVENT records and hands them to the zones after
// every world is tested (the entry points below). Only listed zones are
// tested: SetActive moves the zone on and off its world's list. An entry
// point first tells the camera banks that use the zone (by id, through
// ZONE_BANK_LINK) and then calls the zone's event method (121 to 124) by
// number with the record as its argument block; a script class deriving
// from the zone gives those methods their bodies, and the machine holds the
// record's two references counted for as long as the thread it starts.
//
// The zone also keeps four ordered camera lists (0 to 3) of script cameras
// with a 32-bit setting each, which the zone camera banks read; a list
// number outside 0..3 is a script's fault: a warning naming the zone and
// the fallback (-1 entries, setting 0, false).
//
// Volume editing: prisms (a base quadrilateral A B C D extruded along +y by
// h) and boxes, corners (three faces, by value with a success flag), world
// space editing (AddVolumeFromPoints, SetVolumeFromPoints), centring the
// node on the volumes, merging and copying zones.
//
// Chunk "SCZN_CHK" versions 1 to 7, read whole before anything changes: a
// block size or count that is negative or larger than the bytes left
// refuses the chunk (warned, nothing applied). Save games carry the active
// flag alone. Script methods 118 to 142. Stored image (32-bit layout): the
// script entity (180 bytes), GUID 180, lists present 196, initially active
// 197, camera lists 200 + 16 n (the vector's allocator word, then {begin,
// end, capacity} at +4), list settings 264, camera-bank ids 280 (vector at
// 284), world 296 (run-time pointer, stored as 0); 300 bytes. Main thread
// only.

#include <cstdint>
#include <vector>

#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/BaseType/Guid.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
struct HEXAHEDRON;
namespace KCORE {
class OBB;
}
namespace M3D {
class TRIGGER;
}
namespace SINT {

struct ZONE_EVENT;

// The codes of M3D::TRIGGER::UpdateObjectState for one entity and one zone.
enum SCRIPT_ZONE_EVENT_CODE : int32_t {
  SZE_NONE = 0,
  SZE_STILL_ORIENTED = 1,
  SZE_STILL_NOT_ORIENTED = 2,
  SZE_ENTERED_ORIENTED = 3,
  SZE_ENTERED_NOT_ORIENTED = 4,
  SZE_NOW_ORIENTED = 5,
  SZE_NO_LONGER_ORIENTED = 6,
  SZE_LEFT_ORIENTED = 7,
  SZE_LEFT_NOT_ORIENTED = 8,
};

class SCRIPT_ZONE : public SCRIPT_ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4037;
  static constexpr int32_t TRIGGER_CLASS_ID = 2017;
  static constexpr int32_t CAMERA_CLASS_ID = 4013;
  static constexpr int32_t LIST_COUNT = 4;

  // Stored image offsets.
  static constexpr uint32_t GUID_OFFSET = 180;
  static constexpr uint32_t LISTS_PRESENT_OFFSET = 196;
  static constexpr uint32_t INITIALLY_ACTIVE_OFFSET = 197;
  static constexpr uint32_t CAMERA_LISTS_OFFSET = 200;
  static constexpr uint32_t CAMERA_LIST_STRIDE = 16;
  static constexpr uint32_t LIST_SETTINGS_OFFSET = 264;
  static constexpr uint32_t BANK_IDS_OFFSET = 280;
  static constexpr uint32_t WORLD_OFFSET = 296;
  static constexpr uint32_t IMAGE_SIZE = 300;

  enum METHOD : int32_t {
    METHOD_SET_ACTIVE = 118,
    METHOD_IS_ACTIVE,
    METHOD_SCRIPT_EVENT,
    METHOD_ON_ENTITY_ENTER,
    METHOD_ON_ENTITY_EXIT,
    METHOD_ON_ZONE_OCCUPIED,
    METHOD_ON_ZONE_EMPTIED,
    METHOD_SET_BOX,
    METHOD_SET_TRIGGER_ANGLE,
    METHOD_GET_TRIGGER_ANGLE,
    METHOD_SET_ANGLE_TOLERANCE,
    METHOD_GET_ANGLE_TOLERANCE,
    METHOD_CLEAR_VOLUMES,
    METHOD_ADD_PRISM_VOLUME,
    METHOD_PLACEHOLDER_132,
    METHOD_ADD_MEMBER,
    METHOD_SET_MEMBER,
    METHOD_GET_MEMBER_COUNT,
    METHOD_GET_MEMBER,
    METHOD_GET_GLOBAL_CORNER,
    METHOD_SET_LIST_SETTING,
    METHOD_GET_LIST_SETTING,
    METHOD_SCRIPT_INT_EVENT,
    METHOD_GET_GUID_STRING,
    METHOD_LOG_TEXT,
  };
  static_assert(METHOD_LOG_TEXT == 142);

  // Construction through the descriptor: a new node with a new dynamic
  // trigger, and a new GUID.
  SCRIPT_ZONE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Without node, trigger or GUID (the image decoder's form).
  SCRIPT_ZONE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, bool bare);
  ~SCRIPT_ZONE() override;
  SCRIPT_ZONE(const SCRIPT_ZONE&) = delete;
  SCRIPT_ZONE& operator=(const SCRIPT_ZONE&) = delete;

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  // The zone a reference names (loaded on demand), or null for an empty
  // reference or an object of another class.
  static SCRIPT_ZONE* From(const COM_INSTANCE& reference);

  // ---- communicator ----
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;
  // The active flag as a bool under the key of the current save game's
  // section.
  void SaveState(const VYN_STRING& section, int32_t key) override;
  // SetActive with the stored flag (false when the key is absent) when the
  // section exists.
  void LoadState(const VYN_STRING& section, int32_t key) override;

  // ---- script entity ----
  // SetActive(initially active).
  void OnSceneEnter() override;
  // Forgets every entity inside and ends the zone's script threads.
  void OnSceneLeave() override;
  void DeactivateNode() override {}
  bool IsScriptZone() override { return true; }

  // ---- identity and world ----
  const GUID& GetGuid() const { return m_guid; }
  void SetGuid(const GUID& guid) { m_guid.Assign(guid); }
  VYN_STRING GetGuidString() const;
  // The world that added the zone (not owned); null outside a world and
  // right after loading. Worlds, areas and scenes set it through
  // WORLD_ENTITY_LINK::SetWorld (WORLD::AddEntity,
  // SCRIPT_ENTITY_CONTAINER::RegisterZoneSubEntities). Only that world
  // lists the zone: a zone another world takes (or none) leaves the former
  // one's list, so that its destruction, which takes it off its world's
  // list, leaves no world naming it.
  WORLD* GetZoneWorld() const { return m_world; }
  void SetZoneWorld(WORLD* world);
  bool GetListsPresent() const { return m_listsPresent; }
  // The start-active byte (1 or 0) that OnSceneEnter hands to SetActive;
  // any byte but 0 stores 1.
  uint8_t IsStartActive() const { return m_initiallyActive ? 1 : 0; }
  void SetStartActive(uint8_t active) { m_initiallyActive = active != 0; }

  // ---- trigger ----
  // The node's engine entity when it is a trigger, else null.
  M3D::TRIGGER* GetTrigger();
  bool IsActive();
  // Inactive to active adds the zone to its world's list, active to
  // inactive removes it; then the trigger's flag (inactive forgets every
  // entity inside, without events).
  void SetActive(bool active);
  float GetTriggerAngle();
  void SetTriggerAngle(float angle);
  float GetAngleTolerance();
  void SetAngleTolerance(float tolerance);

  // ---- triggering ----
  int32_t UpdateObjectState(const COM_INSTANCE& entityNode, const COM_INSTANCE& zoneNode, const KCORE::AABB& box,
                            float heading);
  // 0 when the zone or the entity has no node.
  int32_t UpdateEntityState(const COM_INSTANCE& entity);
  void RemoveEntityState(const COM_INSTANCE& entity);
  // The point (world coordinates) lies in a volume carried by the node's
  // global matrix.
  bool ContainsNode(const VECTOR& point);
  bool ContainsNodeBounds(const COM_INSTANCE& node);

  // ---- event entry points ----
  void OnZoneOccupied(const ZONE_EVENT& event);
  void OnEntityEnter(const ZONE_EVENT& event);
  void OnEntityExit(const ZONE_EVENT& event);
  void OnZoneEmptied(const ZONE_EVENT& event);

  // ---- camera lists ----
  // -1 (warned) for a bad list number.
  int32_t GetMemberCount(int32_t list);
  // False (warned) for a bad list or index; out untouched then.
  bool GetMember(int32_t list, int32_t index, COM_INSTANCE& out);
  void AddMember(int32_t list, const COM_INSTANCE& camera);
  void SetMember(int32_t list, int32_t index, const COM_INSTANCE& camera);
  void RemoveMember(int32_t list, const COM_INSTANCE& camera);
  void ClearMembers(int32_t list);
  bool HasNoNullMember() const;
  int32_t GetListSetting(int32_t list);
  void SetListSetting(int32_t list, int32_t value);

  // ---- camera banks ----
  int32_t FindBankElement(const COM_INSTANCE& bank);
  void RemoveBankElement(const COM_INSTANCE& bank);
  void ClearBanks() { m_bankIds.clear(); }
  const std::vector<COM_ID>& GetBankIds() const { return m_bankIds; }

  // ---- volumes ----
  int32_t GetVolumeCount();
  void RemoveVolume(int32_t index);
  void ClearVolumes();
  void SetVolumeValue(int32_t index, uint32_t value);
  bool IsVolumeClosed(int32_t index);
  float GetVolumeHeight(int32_t index);
  bool GetVolumeBaseCorners(int32_t index, VECTOR& a, VECTOR& b, VECTOR& c, VECTOR& d);
  // The corner of three faces of a volume in world coordinates; false
  // (point (0, 0, 0)) when the faces do not meet or there is no such volume.
  bool GetGlobalCorner(int32_t volume, int32_t faceA, int32_t faceB, int32_t faceC, VECTOR& out);
  // Replaces the volumes by one box (half sizes along unit axes, node frame)
  // whose faces 2 and 3 are the planes of its most upright axis, as a
  // prism's top and bottom are.
  void SetBox(const VECTOR& centre, const VECTOR& axis1, const VECTOR& axis2, const VECTOR& axis3, float extent1,
              float extent2, float extent3);
  // Node frame; false (nothing added) for a refused prism.
  bool AddPrismVolume(const VECTOR& a, const VECTOR& b, const VECTOR& c, const VECTOR& d, float height);
  // World coordinates, then CenterNodeOnVolumes.
  bool AddVolumeFromPoints(const VECTOR& a, const VECTOR& b, const VECTOR& c, const VECTOR& d, float height);
  bool SetVolumeFromPoints(int32_t index, const VECTOR& a, const VECTOR& b, const VECTOR& c, const VECTOR& d,
                           float height);
  bool CenterNodeOnVolumes();
  void MergeZone(SCRIPT_ZONE& other);
  void CopyZone(SCRIPT_ZONE& other);

  // ---- chunks ----
  // The handle of a stored object: known already, or made by the database
  // that holds it; null when none does.
  static COM_HANDLE* FindStoredHandle(const COM_ID& id);
  static void ReadChunk1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunk2(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunk3(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunk4(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunk5(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunk6(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunk7(KCORE::IO_STREAM* stream, void* instance);
  // The trigger's chunks as {int32 size, bytes} ("TRIGGER " version 2).
  void WriteTriggerBlock(KCORE::IO_STREAM& stream);
  // The list as int32 count, then each camera's chunks as {int32 size,
  // bytes}.
  void WriteMemberList(int32_t list, KCORE::IO_STREAM& stream);

  // ---- script methods ----
  void CallMethod(int32_t number, const void* arguments, void* result);
  static void RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR* descriptor);
  // Methods 118 to 142, in number order.
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

 private:
  friend struct SCRIPT_ZONE_CHUNK;
  bool IsValidList(int32_t list, const char* operation) const;
  std::vector<COM_INSTANCE>& CameraList(int32_t list);
  const std::vector<COM_INSTANCE>& CameraList(int32_t list) const;
  // Every camera bank of the ids present now, told that the zone is
  // occupied or emptied.
  void TellBanks(bool occupied);
  // The zone's event method by number, the record as its argument block.
  void RaiseEvent(int32_t method, const ZONE_EVENT& event);

  GUID m_guid;
  bool m_listsPresent = false;
  bool m_initiallyActive = true;
  std::vector<COM_INSTANCE> m_cameraList0;
  std::vector<COM_INSTANCE> m_cameraList1;
  std::vector<COM_INSTANCE> m_cameraList2;
  std::vector<COM_INSTANCE> m_cameraList3;
  int32_t m_listSettings[LIST_COUNT] = {0, 0, 0, 0};
  std::vector<COM_ID> m_bankIds;
  WORLD* m_world = nullptr;
};

}  // namespace SINT
}  // namespace VYN
