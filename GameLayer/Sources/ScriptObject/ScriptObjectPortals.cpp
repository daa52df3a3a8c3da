// SCRIPT_OBJECT in the opening between two zones: its twin portals, its
// partner on the other side, and the calls mirrored to the partner.
#include <cmath>

#include "3DEngine/Sources/SceneGraph/Entities/Portal/TwinPortal.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Motion/Anim.h"
#include "GameLayer/Sources/Motion/AnimAbc.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Obr.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// Builds, joins and takes apart the pair of objects standing in an opening, and repeats rotation
// and animation calls on the other side. AddPortalObject fills the two slots, SetupPortalLinks
// finds or makes the partner and places both nodes, and ConnectPortals then joins the twins until
// DisconnectPortals or UnlinkPortals parts them. The two objects share the connection state by
// writing each other's flag. The maker holds its made partner through m_partner, and that partner
// points back through the uncounted m_maker, which is why lookups try m_maker first.
bool PortalHandleLoaded(const COM_INSTANCE& reference) {
  return !reference.IsNull() && reference.GetHandle()->IsLoaded();
}

// The twin portal a loaded node carries, or null.
M3D::TWIN_PORTAL* ObjectTwinPortalOf(const COM_INSTANCE& node) {
  if (!PortalHandleLoaded(node)) return nullptr;
  M3D::NODE* n = M3D::NODE::From(node);
  return n != nullptr ? KCOM::OfClass<M3D::TWIN_PORTAL>(n->GetEntity()) : nullptr;
}

void ObjectClearTwinOf(const COM_INSTANCE& node) {
  if (M3D::TWIN_PORTAL* portal = ObjectTwinPortalOf(node)) portal->ClearTwinNode();
}

int32_t PortalNodeId(const COM_INSTANCE& node) { return node.IsNull() ? 0 : node.GetHandle()->GetObjectId(); }

}  // namespace

// ---------------------------------------------------------------- portal slots

COM_INSTANCE SCRIPT_OBJECT::GetPartner() const { return m_maker != nullptr ? COM_INSTANCE(m_maker) : m_partner; }

SCRIPT_OBJECT* SCRIPT_OBJECT::PartnerObject() const {
  return m_maker != nullptr ? From(BORROWED_INSTANCE(m_maker)) : From(m_partner);
}

// The comparison uses GetPartner, so handing a made partner its own maker changes nothing. Storing
// it in m_partner instead would add a counted link back, and the two objects would keep each other
// alive.
void SCRIPT_OBJECT::SetPartner(const COM_INSTANCE& partner) {
  if (partner == GetPartner()) return;
  LetPartnerGo();
  m_partner = partner;
}

void SCRIPT_OBJECT::LetPartnerGo() {
  // A partner not in memory names nothing: it is made again from nothing.
  if (m_partnerCreated && PortalHandleLoaded(m_partner))
    if (SCRIPT_OBJECT* partner = From(m_partner); partner != nullptr && partner->m_maker == GetHandle())
      partner->m_maker = nullptr;
  m_maker = nullptr;
  m_partnerCreated = false;
  // Cleared last, because this may drop the last count on a partner made here; its link back has
  // been removed by then.
  m_partner.Clear();
}

int32_t SCRIPT_OBJECT::GetPortalLinkCount() const {
  return (m_firstPortal.IsNull() ? 0 : 1) + (m_secondPortal.IsNull() ? 0 : 1);
}

bool SCRIPT_OBJECT::PortalsMatch(M3D::NODE& first, M3D::NODE& second) {
  auto* a = KCOM::OfClass<M3D::TWIN_PORTAL>(first.GetEntity());
  auto* b = KCOM::OfClass<M3D::TWIN_PORTAL>(second.GetEntity());
  if (a == nullptr || b == nullptr || a->GetOutline() == nullptr || b->GetOutline() == nullptr) return false;
  // 1. Openings of about the same size.
  const float area = a->GetOutline()->GetArea();
  const float other = b->GetOutline()->GetArea();
  // Both bounds are exclusive: against an area of 400, 351 passes and 450 fails. Written as a
  // negated acceptance, the test also refuses a NaN area.
  if (!(other > area - PORTAL_AREA_TOLERANCE && other < area + PORTAL_AREA_TOLERANCE)) return false;
  // 2. Facing opposite ways: the Z axes cancel out.
  VECTOR za, zb;
  // The local matrices and positions are used, so each node is measured in its father's space; the
  // results compare properly only where those two spaces agree.
  first.GetLocalMatrix().TransformVector(VECTOR(0.0f, 0.0f, 1.0f), za);
  second.GetLocalMatrix().TransformVector(VECTOR(0.0f, 0.0f, 1.0f), zb);
  // Axes (0, 0, 1) and (0.05, 0, -0.99) add up to (0.05, 0, 0.01) and pass. Two axes of (0, 0, 1)
  // add up to 2 on Z and fail.
  const VECTOR sum(za.x + zb.x, za.y + zb.y, za.z + zb.z);
  for (float c : {sum.x, sum.y, sum.z})
    if (!(c > -PORTAL_FACING_TOLERANCE && c < PORTAL_FACING_TOLERANCE)) return false;
  // 3. Close together.
  const VECTOR p = first.GetLocalPosition();
  const VECTOR q = second.GetLocalPosition();
  const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
  // The limit is exclusive: offsets of 12 and 16 give exactly 20 and fail, while 12 and 15 give
  // about 19.2 and pass.
  return std::sqrt(dx * dx + dy * dy + dz * dz) < PORTAL_DISTANCE;
}

void SCRIPT_OBJECT::AddPortalObject(const COM_INSTANCE& portalNode) {
  // A node without a loaded twin portal with an opening cannot be measured
  // or joined: the data is at fault.
  M3D::TWIN_PORTAL* portal = ObjectTwinPortalOf(portalNode);
  if (portal == nullptr || portal->GetOutline() == nullptr) {
    LogWarning("SCRIPT_OBJECT %d : node %d offered as a portal carries no loaded twin portal; it is refused",
               LogId(), PortalNodeId(portalNode));
    return;
  }
  // The first node is taken without a match test, as there is nothing to compare it with yet; the
  // order of offers therefore decides which portal is this object's own side.
  if (m_firstPortal.IsNull()) {
    m_firstPortal = portalNode;
    return;
  }
  if (!m_secondPortal.IsNull()) {
    LogWarning("SCRIPT_OBJECT %d : a third portal (node %d) is refused", LogId(),
               PortalNodeId(portalNode));
    return;
  }
  M3D::NODE* first = M3D::NODE::From(m_firstPortal);
  M3D::NODE* second = M3D::NODE::From(portalNode);
  // Offering the first node again also ends here: its axis is added to itself, so an unscaled axis
  // cannot cancel out.
  if (first == nullptr || second == nullptr || !PortalsMatch(*first, *second)) {
    LogWarning("SCRIPT_OBJECT %d : portal node %d does not match portal node %d; it is refused",
               LogId(), PortalNodeId(portalNode), PortalNodeId(m_firstPortal));
    return;
  }
  m_secondPortal = portalNode;
}

// ---------------------------------------------------------------- links

void SCRIPT_OBJECT::SetupPortalLinks() {
  // A partner made by another object was set up by its maker.
  if (m_firstPortal.IsNull() || m_maker != nullptr) return;
  // Stays true when the partner brings no node of its own to use, and a new node is then created
  // for it. It turns false only when the second portal is borrowed from an existing partner whose
  // node differs from this one.
  bool sameNode = true;
  SCRIPT_OBJECT* partner = From(m_partner);
  if (m_secondPortal.IsNull() && partner != nullptr) {
    // Here each object was offered one portal: the partner's first portal is this object's second.
    m_secondPortal = partner->m_firstPortal;
    if (!(partner->GetNodeHandle() == GetNodeHandle())) sameNode = false;
  }
  if (m_firstPortal.IsNull() || m_secondPortal.IsNull()) return;
  const COM_INSTANCE ownNodeReference = GetNodeHandle();
  M3D::NODE* ownNode = GetNode();
  // Checked before a partner is created, so a missing node leaves no new object behind.
  if (ownNode == nullptr) {
    WarnNoNode("SetupPortalLinks");
    return;
  }
  if (partner == nullptr) {
    COM_HANDLE* handle = GetClassDescriptor()->CreateInstance(nullptr);
    if (handle == nullptr) return;
    m_partner = COM_INSTANCE(handle);
    partner = From(m_partner);
    if (partner == nullptr) {
      m_partner.Clear();
      return;
    }
    // Set only once the new object has been resolved. From here on the flag tells LetPartnerGo and
    // UnlinkPortals that the partner belongs to this object.
    m_partnerCreated = true;
  }
  COM_INSTANCE partnerNodeReference;
  if (sameNode) {
    COM_HANDLE* handle = M3D::NODE::GetClassDescriptor()->CreateInstance(nullptr);
    if (handle != nullptr) partnerNodeReference = COM_INSTANCE(handle);
  } else {
    partnerNodeReference = partner->GetNodeHandle();
  }
  M3D::NODE* partnerNode = M3D::NODE::From(partnerNodeReference);
  if (partnerNode == nullptr) {
    LogWarning("SCRIPT_OBJECT %d : its partner %d has no node; the portals are not set up", LogId(),
               partner->LogId());
    return;
  }
  // A node made at run time takes a copy of the other.
  if (partnerNodeReference.GetHandle()->IsDynamicObject()) {
    // Only a childless node is filled, so content already there is not doubled, and a node shared
    // by both sides is not cloned into itself.
    if (partnerNode->GetChildCount() == 0 && partnerNode != ownNode) ownNode->CloneInto(*partnerNode);
  } else if (ownNodeReference.GetHandle()->IsDynamicObject()) {
    // The opposite direction, reached when this object's node was made at run time and the
    // partner's was not.
    if (ownNode->GetChildCount() == 0 && partnerNode != ownNode) partnerNode->CloneInto(*ownNode);
  }
  // Each node under its portal's zone.
  const COM_INSTANCE firstZone = M3D::NODE::From(m_firstPortal) != nullptr
                                     ? M3D::NODE::From(m_firstPortal)->FindZoneFather()
                                     : COM_INSTANCE();
  const COM_INSTANCE secondZone = M3D::NODE::From(m_secondPortal) != nullptr
                                      ? M3D::NODE::From(m_secondPortal)->FindZoneFather()
                                      : COM_INSTANCE();
  // A portal without a zone father skips the attachment, and the node stays where it was.
  if (M3D::NODE* zone = M3D::NODE::From(firstZone)) zone->AttachChild(ownNodeReference, false);
  if (M3D::NODE* zone = M3D::NODE::From(secondZone)) zone->AttachChild(partnerNodeReference, false);
  SetParentNode(firstZone);
  partner->SetParentNode(secondZone);
  // Only a made partner takes over the catalog and its first portal from here; a partner that
  // existed before keeps its own.
  if (m_partnerCreated) {
    partner->m_linkedObject = m_linkedObject;
    partner->m_linkedObjectId = m_linkedObjectId;
    partner->m_firstPortal = m_secondPortal;
    partner->m_maker = GetHandle();
  }
  // The two sides hold the portals in opposite order: with A and B here, the partner has B and A.
  partner->m_secondPortal = m_firstPortal;
  // False is also what METHOD_SET_NODE_WITHOUT_REZONING passes; both nodes have just been placed
  // under their zones above.
  BindNode(ownNodeReference, false);
  partner->BindNode(partnerNodeReference, false);
  // The prop is drawn from both zones.
  ownNode->AddAttachedDisplayable(partnerNodeReference);
  partnerNode->AddAttachedDisplayable(ownNodeReference);
  // The twins are left apart here; ConnectPortals joins them.
  ObjectClearTwinOf(m_firstPortal);
  ObjectClearTwinOf(m_secondPortal);
}

void SCRIPT_OBJECT::UnlinkPortals() {
  // A made partner names its maker through m_maker and not m_partner, so a call on it skips this
  // block and drops only its own links.
  if (PortalHandleLoaded(m_firstPortal) && PortalHandleLoaded(m_secondPortal) && PortalHandleLoaded(m_partner)) {
    ObjectClearTwinOf(m_firstPortal);
    ObjectClearTwinOf(m_secondPortal);
    if (SCRIPT_OBJECT* partner = From(m_partner)) {
      M3D::NODE* ownNode = GetLoadedNode();
      M3D::NODE* partnerNode = partner->GetLoadedNode();
      if (partnerNode != nullptr) {
        const COM_INSTANCE partnerNodeReference = partner->GetNodeHandle();
        if (ownNode != nullptr) {
          ownNode->RemoveAttachedDisplayable(partnerNodeReference);
          partnerNode->RemoveAttachedDisplayable(GetNodeHandle());
        }
      }
      if (m_partnerCreated) {
        if (partnerNode != nullptr) {
          // The made partner's node was put under the second portal's zone, so it has to be taken
          // out of the scene along with the link.
          partnerNode->DetachFromFather();
          partnerNode->DetachRecursive();
        }
        // The partner made here goes with this link.
        partner->m_maker = nullptr;
      } else {
        // A partner that existed before keeps its first portal, which is its own, and loses only
        // what came from this pairing.
        partner->m_secondPortal.Clear();
        partner->m_partner.Clear();
        partner->m_portalsDisconnected = true;
      }
    }
  }
  // Has to follow the block above, which still reads m_partner and m_partnerCreated; both are
  // reset here.
  LetPartnerGo();
  m_firstPortal.Clear();
  m_secondPortal.Clear();
  SetParentNode(COM_INSTANCE());
  // Back to the initial value; ConnectPortals returns at once while this is false, so a later
  // pairing could not be joined otherwise.
  m_portalsDisconnected = true;
}

void SCRIPT_OBJECT::ConnectPortals() {
  if (!m_portalsDisconnected || !IsAvailable()) return;
  if (m_firstPortal.IsNull() || m_secondPortal.IsNull() || GetPartner().IsNull()) return;
  M3D::TWIN_PORTAL* first = ObjectTwinPortalOf(m_firstPortal);
  M3D::TWIN_PORTAL* second = ObjectTwinPortalOf(m_secondPortal);
  // Each portal is given the other's node, so the passage is joined in both directions.
  if (first != nullptr) first->SetTwinNode(m_secondPortal);
  if (second != nullptr) second->SetTwinNode(m_firstPortal);
  m_portalsDisconnected = false;
  // The partner's flag follows, so a second connect from the other side does nothing and either
  // side can disconnect.
  if (SCRIPT_OBJECT* partner = PartnerObject()) partner->m_portalsDisconnected = false;
}

void SCRIPT_OBJECT::DisconnectPortals() {
  if (m_portalsDisconnected || !IsAvailable()) return;
  if (m_firstPortal.IsNull() || m_secondPortal.IsNull() || GetPartner().IsNull()) return;
  ObjectClearTwinOf(m_firstPortal);
  ObjectClearTwinOf(m_secondPortal);
  m_portalsDisconnected = true;
  // Keeps both flags equal, so a later ConnectPortals is accepted from either object.
  if (SCRIPT_OBJECT* partner = PartnerObject()) partner->m_portalsDisconnected = true;
}

// ---------------------------------------------------------------- mirroring

template <typename OPERATION>
void SCRIPT_OBJECT::Mirror(bool needsLoadedPartner, OPERATION&& op) {
  // The handle is taken without resolving the object, so that IsLoaded can be asked before
  // PartnerObject loads the partner on demand.
  const COM_HANDLE* handle = m_maker != nullptr ? m_maker : m_partner.GetHandle();
  if (handle != nullptr && !m_mirrorGuard && (!needsLoadedPartner || handle->IsLoaded())) {
    if (SCRIPT_OBJECT* partner = PartnerObject()) {
      // With objects A and B, A's call sets B's guard and runs B's call; B's own Mirror finds the
      // guard set, does not call A back, and clears it.
      partner->m_mirrorGuard = true;
      op(*partner);
    }
  }
  // Cleared on every path. An operation passed to Mirror must therefore end in the partner's own
  // Mirror call, or the partner's guard would stay set and swallow its next call.
  m_mirrorGuard = false;
}

COM_INSTANCE SCRIPT_OBJECT::CopyAnimationForPartner(const COM_INSTANCE& animation) {
  if (animation.IsNull()) return COM_INSTANCE();
  auto* source = KCOM::OfClass<ANIM_ABC>(animation.GetCommunicator(0));
  // A reference that is no ANIM_ABC also gives an empty result, so the partner is then passed an
  // empty animation.
  if (source == nullptr) return COM_INSTANCE();
  COM_HANDLE* handle = ANIM::GetClassDescriptor()->CreateInstance(nullptr);
  if (handle == nullptr) return COM_INSTANCE();
  COM_INSTANCE copy(handle);
  if (auto* target = KCOM::OfClass<ANIM>(copy.GetCommunicator(0))) target->CopySettings(*source);
  return copy;
}

void SCRIPT_OBJECT::SetGlobalRotation(const QUATERNION& rotation) {
  SCRIPT_ENTITY_ABC::SetGlobalRotation(rotation);
  Mirror(false, [&](SCRIPT_OBJECT& partner) { partner.SetGlobalRotation(rotation); });
}

void SCRIPT_OBJECT::SetAnimation(const COM_INSTANCE& animation) {
  SCRIPT_ENTITY_ABC::SetAnimation(animation);
  // The partner gets its own ANIM with the same settings, so the two objects do not share one
  // animation instance.
  Mirror(false, [&](SCRIPT_OBJECT& partner) { partner.SetAnimation(CopyAnimationForPartner(animation)); });
}

void SCRIPT_OBJECT::StartAnimation() {
  SCRIPT_ENTITY_ABC::StartAnimation();
  // Runs before the call is mirrored; the partner's StartAnimation does the same for its own node,
  // so both sides are updated within one call.
  if (M3D::NODE* node = GetLoadedNode()) node->UpdateHierarchy(0.0f);
  Mirror(false, [](SCRIPT_OBJECT& partner) { partner.StartAnimation(); });
}

void SCRIPT_OBJECT::PlayAnimation(const COM_INSTANCE& animation, int32_t blendLength) {
  SCRIPT_ENTITY_ABC::PlayAnimation(animation, blendLength);
  if (M3D::NODE* node = GetLoadedNode()) node->UpdateHierarchy(0.0f);
  Mirror(false, [&](SCRIPT_OBJECT& partner) {
    partner.PlayAnimation(CopyAnimationForPartner(animation), blendLength);
  });
}

void SCRIPT_OBJECT::StopAnimation() {
  SCRIPT_ENTITY_ABC::StopAnimation();
  // The only mirrored call that asks for a loaded partner: an object would otherwise be loaded
  // just to be stopped.
  Mirror(true, [](SCRIPT_OBJECT& partner) { partner.StopAnimation(); });
}

void SCRIPT_OBJECT::PauseAnimation() {
  SCRIPT_ENTITY_ABC::PauseAnimation();
  Mirror(false, [](SCRIPT_OBJECT& partner) { partner.PauseAnimation(); });
}

void SCRIPT_OBJECT::ResumeAnimation() {
  SCRIPT_ENTITY_ABC::ResumeAnimation();
  Mirror(false, [](SCRIPT_OBJECT& partner) { partner.ResumeAnimation(); });
}

void SCRIPT_OBJECT::SetAnimationSpeedFactor(float factor) {
  SCRIPT_ENTITY_ABC::SetAnimationSpeedFactor(factor);
  Mirror(false, [&](SCRIPT_OBJECT& partner) { partner.SetAnimationSpeedFactor(factor); });
}

void SCRIPT_OBJECT::SetAnimationTime(float time) {
  SCRIPT_ENTITY_ABC::SetAnimationTime(time);
  // Each side plays its own copy of the animation, so the time has to be handed over for the two
  // to show the same moment.
  Mirror(false, [&](SCRIPT_OBJECT& partner) { partner.SetAnimationTime(time); });
}

}  // namespace VYN::SINT
