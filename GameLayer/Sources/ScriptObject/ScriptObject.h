#pragma once
// SINT::SCRIPT_OBJECT (class id 4005, a container): the script entity of a
// prop, an object other than a character that scripts place, animate and
// switch. Its node comes from its linked object, the catalog (class 3)
// that lists the prop's nodes and resources, loaded as the object's
// resource.
//
// It embeds a collision entity (parameter word 5, mode 2, flag 0) bound to
// its node and listed with the collision manager while the node is in a
// world, against the object's collision mesh (the node itself or the last
// collider mesh below it that has a volume).
//
// Portal objects stand in the opening between two zones: the object holds
// the nodes of the opening's two twin portals and a partner object on the
// other side (holding them in the opposite order). The area loader offers
// portal nodes (AddPortalObject: the second must match the first: rectangle
// areas within 50, facing opposite ways within 0.1 on every axis, less than
// 20 apart; a node without a loaded twin portal with a rectangle is
// refused, warned), sets the links up (SetupPortalLinks: both nodes under
// their portals' zones, drawn from both) and removes them (UnlinkPortals);
// areas and scripts connect and disconnect the twins (ConnectPortals,
// DisconnectPortals). Rotation and animation calls are mirrored to the
// partner; the partner's mirror guard keeps the call from coming back.
// A partner made here is held by this object alone and names it back
// without a count: the maker takes that link back whenever it unlinks or
// goes, so the pair never holds itself once nothing else holds the maker.
// A node given by a script while the object stands in an opening unlinks
// it first, so the links go with the node they were made with.
//
// Saved state (NODE_SAVED_STATE, shared with characters): one byte (0
// without a node), then the node's global matrix as 16 floats from element
// 15 down. A state cut short or holding a non-finite matrix is refused
// (warned) and the node is left as it was. Chunks "OBJ" 1 (linked object id) and 2 (with the portal-object
// byte). Script methods 118 to 125.
//
// Stored image (32-bit layout): the script entity (180 bytes), linked
// object 180, linked object id 184, first portal 188, second portal 192,
// partner 196, collision entity 208 (its own 640-byte layout), user flag
// 848, portal object 849, partner created 850, portals disconnected 851,
// mirror guard 852; 864 bytes. Main thread only.

#include <cstdint>

#include "3DEngine/Sources/Collision/CollisionEntity.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace KCOM {
class COMMUNICATOR_CONTAINER_DESCRIPTOR;
}
namespace M3D {
class NODE;
}

namespace SINT {

class SCRIPT_OBJECT : public SCRIPT_ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4005;
  static constexpr int32_t CATALOG_CLASS_ID = 3;
  static constexpr int32_t ZONE_CLASS_ID = 2010;
  static constexpr int32_t SCENE_GRAPH_CLASS_ID = 2005;
  // The collision entity's settings.
  static constexpr int32_t COLLISION_PARAMETER = 5;
  static constexpr int32_t COLLISION_MODE = 2;
  static constexpr int32_t COLLISION_FLAG = 0;
  // The portal tests.
  static constexpr float PORTAL_AREA_TOLERANCE = 50.0f;
  static constexpr float PORTAL_FACING_TOLERANCE = 0.1f;
  static constexpr float PORTAL_DISTANCE = 20.0f;

  enum METHOD : int32_t {
    METHOD_SET_NODE = 118,
    METHOD_SET_NODE_WITHOUT_REZONING,
    METHOD_SET_LINKED_OBJECT,
    METHOD_CONNECT_PORTALS,
    METHOD_DISCONNECT_PORTALS,
    METHOD_SET_COLLISION_ACTIVE,
    METHOD_SET_USER_FLAG,
    METHOD_GET_USER_FLAG,
  };
  static_assert(METHOD_GET_USER_FLAG == 125);

  // Stored image offsets.
  static constexpr uint32_t LINKED_OBJECT_OFFSET = 180;
  static constexpr uint32_t LINKED_OBJECT_ID_OFFSET = 184;
  static constexpr uint32_t FIRST_PORTAL_OFFSET = 188;
  static constexpr uint32_t SECOND_PORTAL_OFFSET = 192;
  static constexpr uint32_t PARTNER_OFFSET = 196;
  static constexpr uint32_t COLLISION_OFFSET = 208;
  static constexpr uint32_t USER_FLAG_OFFSET = COLLISION_OFFSET + M3D::COLLISION_ENTITY::IMAGE_SIZE;
  static constexpr uint32_t PORTAL_OBJECT_OFFSET = USER_FLAG_OFFSET + 1;
  static constexpr uint32_t PARTNER_CREATED_OFFSET = USER_FLAG_OFFSET + 2;
  static constexpr uint32_t PORTALS_DISCONNECTED_OFFSET = USER_FLAG_OFFSET + 3;
  static constexpr uint32_t MIRROR_GUARD_OFFSET = USER_FLAG_OFFSET + 4;
  static constexpr uint32_t IMAGE_SIZE = 864;
  static_assert(USER_FLAG_OFFSET == 848);

  SCRIPT_OBJECT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Leaves the collision manager, deactivates the node, then releases the
  // references.
  ~SCRIPT_OBJECT() override;
  SCRIPT_OBJECT(const SCRIPT_OBJECT&) = delete;
  SCRIPT_OBJECT& operator=(const SCRIPT_OBJECT&) = delete;

  // ---- communicator ----
  void PrepareUnload() override { m_linkedObject.Clear(); }
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;
  void SaveState(const VYN_STRING& section, int32_t key) override;
  void WriteState(KCORE::IO_STREAM& stream) override;
  void LoadState(const VYN_STRING& section, int32_t key) override;
  void ReadState(KCORE::IO_STREAM& stream) override;
  // Reading an object queues no reads of its children: LoadResources loads
  // the catalog.
  void QueueChildrenReadTasks(KCOM::READ_TASK* parent) override {}
  void OnContainerSpare() override { RebuildChildren(); }

  // ---- movie playable ----
  void CopyFrom(MOVIE_PLAYABLE_ABC* source) override;
  bool IsScriptObject() override { return true; }
  void MovieLoadResources(int32_t readContext) override { LoadResources(nullptr, true); }
  bool AreMovieResourcesLoaded() override { return AreResourcesLoaded(); }

  // ---- script entity ----
  void SetGlobalRotation(const QUATERNION& rotation) override;
  bool IsPortalObject() override { return m_portalObject; }
  void OnNodeAttached() override;
  void OnNodeDetached() override;
  void SetAnimation(const COM_INSTANCE& animation) override;
  void StartAnimation() override;
  void PlayAnimation(const COM_INSTANCE& animation, int32_t blendLength) override;
  void StopAnimation() override;
  void PauseAnimation() override;
  void ResumeAnimation() override;
  void SetAnimationSpeedFactor(float factor) override;
  void SetAnimationTime(float time) override;
  void ActivateNode() override;
  void LoadResources(void* readContext, bool now) override;
  void DeactivateNode() override;
  bool AreResourcesLoaded() override;
  int32_t GetScriptEntityKind() override { return SEK_SCRIPT_OBJECT; }
  void RebuildChildren() override;

  // ---- linked object ----
  const COM_INSTANCE& GetLinkedObject() const { return m_linkedObject; }
  void SetLinkedObject(const COM_INSTANCE& catalog) { m_linkedObject = catalog; }
  int32_t GetLinkedObjectId() const { return m_linkedObjectId; }
  void SetLinkedObjectId(int32_t id) { m_linkedObjectId = id; }
  // Binds the empty reference from (3, id) when the id is above 0.
  void BindLinkedObject();
  // The node a catalog offers: its last fatherless node, else its last node
  // whose loaded father carries a zone or a scene graph; empty when none.
  static COM_INSTANCE ChooseCatalogNode(const COM_INSTANCE& catalog);
  // The node itself when it qualifies (a collider mesh with a volume), else
  // the last qualifying node below it, depth first; count gets how many
  // qualify.
  static M3D::NODE* FindCollisionMeshNode(M3D::NODE* node, int32_t& count);

  // ---- collision ----
  M3D::COLLISION_ENTITY& GetCollisionEntity() { return m_collision; }
  void SetCollisionActive(bool on) { m_collision.SetActive(on); }

  // ---- portals ----
  int32_t GetPortalLinkCount() const;
  const COM_INSTANCE& GetFirstPortal() const { return m_firstPortal; }
  const COM_INSTANCE& GetSecondPortal() const { return m_secondPortal; }
  // The partner, or for a partner made by another object its maker.
  COM_INSTANCE GetPartner() const;
  // A partner made here is let go first.
  void SetPartner(const COM_INSTANCE& partner);
  void SetPortalObject(bool on) { m_portalObject = on; }
  bool IsPartnerCreated() const { return m_partnerCreated; }
  bool ArePortalsDisconnected() const { return m_portalsDisconnected; }
  bool IsMirrorGuardSet() const { return m_mirrorGuard; }
  // Portal nodes offered by the area loader; a third, or a second that does
  // not match the first, is refused (warned).
  void AddPortalObject(const COM_INSTANCE& portalNode);
  void SetupPortalLinks();
  void UnlinkPortals();
  void ConnectPortals();
  void DisconnectPortals();
  // Whether the second portal node passes the tests against the first.
  static bool PortalsMatch(M3D::NODE& first, M3D::NODE& second);

  // ---- user flag ----
  bool GetUserFlag() const { return m_userFlag; }
  void SetUserFlag(bool on) { m_userFlag = on; }

  // ---- script methods 118 to 125 ----
  void CallMethod(int32_t number, const void* arguments, void* result);
  static void RegisterScriptMethods(KCOM::CLASS_DESCRIPTOR* descriptor);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);

  // ---- chunks ----
  static void ReadObjectChunk1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadObjectChunk2(KCORE::IO_STREAM* stream, void* instance);

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  // The object a reference names (loaded on demand), or null.
  static SCRIPT_OBJECT* From(const COM_INSTANCE& reference);

 private:
  // Runs op on the partner with its guard set, unless this object's guard
  // is set (a mirrored call) or there is no partner; clears this object's
  // guard afterwards.
  template <typename OPERATION>
  void Mirror(bool needsLoadedPartner, OPERATION&& op);
  void CopyObjectStateTo(SCRIPT_OBJECT& target);
  // The partner's object (the maker's for a made partner), or null.
  SCRIPT_OBJECT* PartnerObject() const;
  // Lets the partner go; a partner made here forgets this object first.
  void LetPartnerGo();
  // A new run-time ANIM with the settings of the animation (empty for an
  // empty one).
  static COM_INSTANCE CopyAnimationForPartner(const COM_INSTANCE& animation);

  COM_INSTANCE m_linkedObject;
  int32_t m_linkedObjectId = -1;
  COM_INSTANCE m_firstPortal;
  COM_INSTANCE m_secondPortal;
  COM_INSTANCE m_partner;
  // The object that made this one as its partner, not counted (it holds
  // this one and clears this link when it unlinks or goes); null otherwise.
  COM_HANDLE* m_maker = nullptr;
  M3D::COLLISION_ENTITY m_collision;
  bool m_userFlag = false;
  bool m_portalObject = false;
  bool m_partnerCreated = false;
  bool m_portalsDisconnected = true;
  bool m_mirrorGuard = false;
};

}  // namespace SINT
}  // namespace VYN
