// The area's portal linking: script objects standing in its twin portals,
// their partners in the other active areas of the world, and the automatic
// joins of free portals, recorded so that they are made again; and the
// undoing of all that when the area deactivates. Script methods 33 and 34
// edit the record list.

#include <cmath>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/TwinPortal.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Area/AreaLinks.h"
#include "GameLayer/Sources/World/World.h"
#include "GameLayer/Sources/World/WorldLinks.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Obr.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::SINT {

namespace {

// The platform index of this program (entities' exclusion masks).
constexpr int32_t kLinkingPlatform = 0;

// Facing limits, all excluded.
constexpr float kLinkingAreaTolerance = 50.0f;
constexpr float kLinkingNormalTolerance = 0.1f;
constexpr float kLinkingFacingDistance = 20.0f;

// "name (class_object)", or "(class_object)" for an object without a name.
std::string LinkingLabel(const COM_INSTANCE& object) {
  COM_HANDLE* handle = object.IsNull() ? nullptr : object.GetHandle();
  if (handle == nullptr) return "(none)";
  const VYN_STRING& name = COM_SERVICE::GetObjectName(handle->GetClassId(), handle->GetObjectId());
  std::string text = name.GetBuffer() != nullptr ? name.GetBuffer() : "";
  if (!text.empty()) text += " ";
  return text + "(" + std::to_string(handle->GetClassId()) + "_" + std::to_string(handle->GetObjectId()) + ")";
}

M3D::TWIN_PORTAL* LinkingPortalOfNode(M3D::NODE* node) {
  return node != nullptr ? KCOM::OfClass<M3D::TWIN_PORTAL>(node->GetEntity()) : nullptr;
}

M3D::TWIN_PORTAL* LinkingPortalOf(const COM_INSTANCE& node) { return LinkingPortalOfNode(M3D::NODE::From(node)); }

// The portal of a node that is loaded now; null for a node that is not (it
// is not loaded for the asking).
M3D::TWIN_PORTAL* LinkingLoadedPortalOf(const COM_INSTANCE& node) {
  const COM_HANDLE* handle = node.IsNull() ? nullptr : node.GetHandle();
  if (handle == nullptr || !handle->IsLoaded() || handle->GetInstance() == nullptr) return nullptr;
  return LinkingPortalOf(node);
}

bool LinkingHasTwin(const COM_INSTANCE& node) {
  M3D::TWIN_PORTAL* portal = LinkingPortalOf(node);
  return portal != nullptr && !portal->GetTwinNodeReference().IsNull();
}

// The entity at the index when it may be used: its handle is loaded, or any
// entity while databanks are off (it is loaded then). Empty otherwise.
COM_INSTANCE LinkingUsableEntity(AREA& area, int32_t index) {
  COM_INSTANCE entity = area.GetEntityAt(index);
  COM_HANDLE* handle = entity.IsNull() ? nullptr : entity.GetHandle();
  if (handle == nullptr) return COM_INSTANCE();
  if (!handle->IsLoaded() && DATABASE_SERVICE::IsDatabankEnabled()) return COM_INSTANCE();
  if (entity.GetCommunicator(0) == nullptr) return COM_INSTANCE();
  return entity;
}

// The usable entities of the area, as the enumeration gives them when the
// step starts.
std::vector<COM_INSTANCE> LinkingUsableEntities(AREA& area) {
  std::vector<COM_INSTANCE> entities;
  const int32_t count = area.GetEntityCount();
  for (int32_t i = 0; i < count; ++i) {
    COM_INSTANCE entity = LinkingUsableEntity(area, i);
    if (!entity.IsNull()) entities.push_back(entity);
  }
  return entities;
}

// The usable, available entities that stand in exactly one portal.
std::vector<COM_INSTANCE> LinkingSinglePortalObjects(AREA& area) {
  AREA_ENTITY_LINK& objects = AREA_ENTITY_LINK::Get();
  std::vector<COM_INSTANCE> result;
  for (const COM_INSTANCE& entity : LinkingUsableEntities(area))
    if (objects.IsAvailable(entity) && objects.GetPortalLinkCount(entity) == 1) result.push_back(entity);
  return result;
}

M3D::NODE* LinkingEntityNode(const COM_INSTANCE& entity) {
  return M3D::NODE::FromObject(WORLD_ENTITY_LINK::Get().GetNodeHandle(entity));
}

// The other areas of the world that are active and have entities, in the
// world's order (the areas of another class are passed over).
std::vector<AREA*> LinkingOtherActiveAreas(const AREA& self, WORLD* world, bool withEntities) {
  std::vector<AREA*> areas;
  if (world == nullptr) return areas;
  for (const COM_INSTANCE& reference : world->GetAreas()) {
    AREA* area = AREA::From(reference);
    if (area == nullptr || area == &self || !area->IsActive() || area->GetWorld() != world) continue;
    if (withEntities && area->GetEntityCount() <= 0) continue;
    areas.push_back(area);
  }
  return areas;
}

}  // namespace

bool AREA::PortalsFace(const COM_INSTANCE& a, const COM_INSTANCE& b) {
  M3D::NODE* p = M3D::NODE::From(a);
  M3D::NODE* q = M3D::NODE::From(b);
  M3D::TWIN_PORTAL* pp = LinkingPortalOfNode(p);
  M3D::TWIN_PORTAL* qp = LinkingPortalOfNode(q);
  if (pp == nullptr || qp == nullptr || pp->GetOutline() == nullptr || qp->GetOutline() == nullptr) return false;
  if (!(std::fabs(qp->GetOutline()->GetArea() - pp->GetOutline()->GetArea()) < kLinkingAreaTolerance)) return false;
  const VECTOR z(0.0f, 0.0f, 1.0f);
  VECTOR np, nq;
  p->GetLocalMatrix().TransformVector(z, np);
  q->GetLocalMatrix().TransformVector(z, nq);
  const VECTOR sum = np + nq;
  if (!(std::fabs(sum.x) < kLinkingNormalTolerance && std::fabs(sum.y) < kLinkingNormalTolerance &&
        std::fabs(sum.z) < kLinkingNormalTolerance))
    return false;
  return (q->GetLocalPosition() - p->GetLocalPosition()).GetSquareLength() <
         kLinkingFacingDistance * kLinkingFacingDistance;
}

void AREA::LinkPortalObjects() {
  AREA_ENTITY_LINK& objects = AREA_ENTITY_LINK::Get();
  WORLD_ENTITY_LINK& entities = WORLD_ENTITY_LINK::Get();
  const COM_INSTANCE self(GetHandle());

  // 1. Entities excluded on this platform become unavailable.
  for (const COM_INSTANCE& entity : LinkingUsableEntities(*this))
    if (objects.IsExcludedOnPlatform(entity, kLinkingPlatform)) objects.SetUnavailable(entity);

  // 2. The objects standing in each portal; portals with neither an object
  // nor a twin are free.
  std::vector<COM_INSTANCE> freePortals;
  const std::vector<COM_INSTANCE> portals = m_portalNodes;
  for (const COM_INSTANCE& portalNode : portals) {
    M3D::NODE* node = M3D::NODE::From(portalNode);
    M3D::TWIN_PORTAL* portal = LinkingPortalOfNode(node);
    if (portal == nullptr) continue;
    const MATRIX& placement = node->UpdateGlobalMatrix();
    // The portal's box, kept in its node's space, placed by the node (an
    // axis-aligned box turns with the node, as an oriented one).
    KCORE::OBB box;
    bool hasBox = true;
    const KCORE::BOUNDING_VOLUME* volume = portal->GetBoundingVolume();
    const int32_t kind = volume != nullptr ? volume->GetKind() : 0;
    if (kind == KCORE::BOUNDING_VOLUME::KIND_AABB) {
      box.SetFromAABB(*static_cast<const KCORE::AABB*>(volume));
    } else if (kind == KCORE::BOUNDING_VOLUME::KIND_OBB) {
      box = *static_cast<const KCORE::OBB*>(volume);
    } else {
      hasBox = false;
    }
    if (hasBox) box.Transform(placement);

    bool found = false;
    for (const COM_INSTANCE& entity : LinkingUsableEntities(*this)) {
      if (!objects.IsAvailable(entity)) continue;
      entities.AttachToParent(entity, 0, true);
      M3D::NODE* entityNode = LinkingEntityNode(entity);
      if (entityNode == nullptr) {
        LogWarning("AREA::LinkPortalObjects : %s of the area %s has no node", LinkingLabel(entity).c_str(),
                   LinkingLabel(self).c_str());
        continue;
      }
      M3D::ENTITY_ABC* engineEntity = entityNode->GetEntity();
      if (engineEntity == nullptr) {
        LogWarning("AREA::LinkPortalObjects : the node of %s of the area %s has no entity",
                   LinkingLabel(entity).c_str(), LinkingLabel(self).c_str());
        continue;
      }
      if (engineEntity->GetEntityType() != M3D::KIND_TRANSFORM || !hasBox) continue;
      if (box.IsPointInsideMargin(entityNode->GetGlobalPosition(), PORTAL_BOX_MARGIN)) {
        objects.AddPortalObject(entity, portalNode);
        found = true;
      }
    }
    if (!found && portal->GetTwinNodeReference().IsNull()) freePortals.push_back(portalNode);
  }

  // 3. Partners: objects in one portal each, in two active areas, close
  // together, whose portals face each other.
  const std::vector<AREA*> neighbours = LinkingOtherActiveAreas(*this, m_world, true);
  const std::vector<COM_INSTANCE> ownSingles = LinkingSinglePortalObjects(*this);
  for (const COM_INSTANCE& a : ownSingles) {
    M3D::NODE* aNode = LinkingEntityNode(a);
    if (aNode == nullptr) continue;
    for (AREA* area : neighbours) {
      for (const COM_INSTANCE& b : LinkingSinglePortalObjects(*area)) {
        M3D::NODE* bNode = LinkingEntityNode(b);
        if (bNode == nullptr) continue;
        const float d2 = (bNode->GetGlobalPosition() - aNode->GetGlobalPosition()).GetSquareLength();
        if (!(d2 < NEAR_DISTANCE * NEAR_DISTANCE)) continue;
        if (!PortalsFace(objects.GetPortalObject(a, 0), objects.GetPortalObject(b, 0))) continue;
        objects.SetPartner(a, b);
        objects.SetPartner(b, a);
      }
    }
  }

  // 4. A free portal facing the portal of an object of another area is a
  // data fault (reported); the others wait for a free portal to join.
  for (const COM_INSTANCE& freePortal : freePortals) {
    for (AREA* area : neighbours) {
      for (const COM_INSTANCE& d : LinkingSinglePortalObjects(*area)) {
        if (PortalsFace(freePortal, objects.GetPortalObject(d, 0))) {
          LogWarning("AREA::LinkPortalObjects : the free portal %s of the area %s faces the portal of %s",
                     LinkingLabel(freePortal).c_str(), LinkingLabel(self).c_str(), LinkingLabel(d).c_str());
          break;
        }
      }
    }
    if (!LinkingHasTwin(freePortal)) m_unlinkedPortalNodes.push_back(freePortal);
  }

  // 6. The converse: an object's portal here facing a free portal there.
  for (const COM_INSTANCE& a : ownSingles) {
    const COM_INSTANCE aPortal = objects.GetPortalObject(a, 0);
    for (AREA* area : LinkingOtherActiveAreas(*this, m_world, false)) {
      for (const COM_INSTANCE& unlinked : area->GetUnlinkedPortalNodes()) {
        if (PortalsFace(aPortal, unlinked))
          LogWarning("AREA::LinkPortalObjects : the portal %s of %s faces the free portal %s",
                     LinkingLabel(aPortal).c_str(), LinkingLabel(a).c_str(), LinkingLabel(unlinked).c_str());
      }
    }
  }

  // 7. The objects join their portals through themselves and their partners.
  for (const COM_INSTANCE& entity : LinkingUsableEntities(*this))
    if (objects.IsAvailable(entity)) objects.SetupPortalLinks(entity);

  // 8. The recorded and the automatic joins.
  ConnectPortalsToActiveAreas();
}

void AREA::ConnectPortalsToActiveAreas() {
  const COM_INSTANCE self(GetHandle());
  // 1. The recorded links towards areas that are active in this world.
  const std::vector<PORTAL_LINK> links = m_portalLinks;
  for (const PORTAL_LINK& link : links) {
    if (link.otherArea.GetClassId() == 0 || link.otherArea.GetObjectId() == 0) continue;
    COM_INSTANCE otherArea;
    otherArea.SetFromComID(link.otherArea);
    COM_HANDLE* handle = otherArea.IsNull() ? nullptr : otherArea.GetHandle();
    if (handle == nullptr || !handle->IsLoaded()) continue;
    AREA* area = From(otherArea);
    if (area == nullptr || m_world == nullptr || area->GetWorld() != m_world || !area->IsActive()) continue;
    M3D::TWIN_PORTAL* own = LinkingPortalOf(link.ownPortal);
    M3D::TWIN_PORTAL* other = LinkingPortalOf(link.otherPortal);
    if (own == nullptr || other == nullptr) continue;
    own->SetTwinNode(link.otherPortal);
    other->SetTwinNode(link.ownPortal);
  }

  // 2. Free portals of this area joined with facing free portals of the
  // active areas of the world, this one included.
  if (m_world == nullptr) return;
  const std::vector<COM_INSTANCE> areas = m_world->GetAreas();
  for (const COM_INSTANCE& reference : areas) {
    AREA* area = From(reference);
    if (area == nullptr || !area->IsActive() || area->GetWorld() != m_world) continue;
    const std::vector<COM_INSTANCE> own = m_unlinkedPortalNodes;
    for (const COM_INSTANCE& a : own) {
      M3D::TWIN_PORTAL* aPortal = LinkingPortalOf(a);
      if (aPortal == nullptr || !aPortal->GetTwinNodeReference().IsNull()) continue;
      const std::vector<COM_INSTANCE> others = area->m_unlinkedPortalNodes;
      for (const COM_INSTANCE& b : others) {
        M3D::TWIN_PORTAL* bPortal = LinkingPortalOf(b);
        if (bPortal == nullptr || bPortal == aPortal || !bPortal->GetTwinNodeReference().IsNull()) continue;
        if (!PortalsFace(a, b)) continue;
        bPortal->SetTwinNode(a);
        aPortal->SetTwinNode(b);
        AddPortalLink(a, b, reference);
        area->AddPortalLink(b, a, self);
        break;
      }
    }
  }
}

void AREA::UnlinkPortalObjects() {
  AREA_ENTITY_LINK& objects = AREA_ENTITY_LINK::Get();
  for (const COM_INSTANCE& entity : LinkingUsableEntities(*this))
    if (objects.GetPortalLinkCount(entity) > 0) objects.UnlinkPortals(entity);
  ClearPortalTwins();
  m_unlinkedPortalNodes.clear();
}

void AREA::ClearPortalTwins() {
  // Only loaded nodes: an area released while its databank goes may list
  // nodes already unloaded, and reading them back would load them again.
  for (const COM_INSTANCE& node : m_portalNodes) {
    M3D::TWIN_PORTAL* portal = LinkingLoadedPortalOf(node);
    if (portal == nullptr) continue;
    const COM_INSTANCE twin = portal->GetTwinNodeReference();
    if (twin.IsNull()) continue;
    portal->ClearTwinNode();
    // The twin's own link is emptied only when it comes back here: a twin
    // joined to a third portal keeps that join.
    M3D::TWIN_PORTAL* other = LinkingLoadedPortalOf(twin);
    if (other != nullptr && other->GetTwinNodeReference() == node) other->ClearTwinNode();
  }
}

void AREA::AddPortalLink(const COM_INSTANCE& ownPortal, const COM_INSTANCE& otherPortal,
                         const COM_INSTANCE& otherArea) {
  bool listed = false;
  for (const COM_INSTANCE& node : m_portalNodes) {
    if (node == ownPortal && !node.IsNull()) {
      listed = true;
      break;
    }
  }
  if (!listed) {
    LogWarning("AREA::AddPortalLink : %s is not a portal of the area %s; nothing is recorded",
               LinkingLabel(ownPortal).c_str(), LinkingLabel(COM_INSTANCE(GetHandle())).c_str());
    return;
  }
  PORTAL_LINK link;
  link.ownPortal = ownPortal;
  link.otherPortal = otherPortal;
  if (!otherArea.IsNull()) link.otherArea = otherArea.GetHandle()->GetComId();
  m_portalLinks.push_back(link);
}

void AREA::RemovePortalLink(const COM_INSTANCE& ownPortal, const COM_INSTANCE& otherPortal,
                            const COM_INSTANCE& otherArea) {
  PORTAL_LINK wanted;
  wanted.ownPortal = ownPortal;
  wanted.otherPortal = otherPortal;
  if (!otherArea.IsNull()) wanted.otherArea = otherArea.GetHandle()->GetComId();
  for (auto it = m_portalLinks.begin(); it != m_portalLinks.end(); ++it) {
    if (*it == wanted) {
      m_portalLinks.erase(it);
      return;
    }
  }
  LogWarning("AREA::RemovePortalLink : the area %s has no link of %s with %s",
             LinkingLabel(COM_INSTANCE(GetHandle())).c_str(), LinkingLabel(ownPortal).c_str(),
             LinkingLabel(otherPortal).c_str());
}

void AREA::RemoveUnlinkedPortal(const COM_INSTANCE& node) {
  std::vector<COM_INSTANCE> kept;
  kept.reserve(m_unlinkedPortalNodes.size());
  for (const COM_INSTANCE& entry : m_unlinkedPortalNodes)
    if (!(entry == node)) kept.push_back(entry);
  m_unlinkedPortalNodes.swap(kept);
}

}  // namespace VYN::SINT
