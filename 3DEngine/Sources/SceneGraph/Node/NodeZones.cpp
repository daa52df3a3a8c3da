// The node side of the zones: registration of a subtree in the containers of
// its zone, the search of the zone holding a point, re-attachment by
// position or through a crossed twin portal, and the subtree queries (hit
// test, bounds, the vertical-ray visit).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/NodeManager.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/VerticalRay.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Adds a box of an entity's own space (oriented or axis-aligned) to the
// bounds, placed by the entity node's global matrix.
void AddPlacedEntityBox(KCORE::AABB& bounds, const KCORE::BOUNDING_VOLUME& local, const MATRIX& global) {
  KCORE::OBB placed;
  if (local.GetKind() == KCORE::BOUNDING_VOLUME::KIND_OBB) {
    placed = static_cast<const KCORE::OBB&>(local);
  } else if (local.GetKind() == KCORE::BOUNDING_VOLUME::KIND_AABB) {
    const auto& box = static_cast<const KCORE::AABB&>(local);
    const VECTOR corners[2] = {box.GetMinimum(), box.GetMaximum()};
    placed = KCORE::OBB(2, corners);
  } else {
    return;
  }
  placed.Transform(global);
  bounds.AddBoundingVolume(placed);
}

// The zone entity of a zone node whose entity handle is loaded, else null.
ZONE* LoadedZoneOf(NODE& zoneNode) {
  if (!zoneNode.IsEntityLoaded()) return nullptr;
  return KCOM::OfClass<ZONE>(zoneNode.GetEntity());
}

// The one container of the kinds that join exactly one, by entity class id;
// CONTAINER_COUNT for the others.
ZONE::CONTAINER_KIND SingleContainerOf(int32_t classId) {
  switch (classId) {
    case CLASS_ID_LIFE_FIELD:
    case CLASS_ID_UNIFORM_FIELD:
    case CLASS_ID_VORTEX_FIELD:
    case CLASS_ID_RADIAL_FIELD:
    case CLASS_ID_PERTURBATION_FIELD: return ZONE::FORCE_FIELDS;
    case CLASS_ID_TRIGGER: return ZONE::TRIGGERS;
    case CLASS_ID_GLOW: return ZONE::GLOWS;
    case CLASS_ID_PRIMITIVE_SET: return ZONE::PRIMITIVE_SETS;
    case CLASS_ID_COLLISION_MESH: return ZONE::COLLISION_MESHES;
    case CLASS_ID_WAY_POINT: return ZONE::WAY_POINTS;
    case CLASS_ID_MESH_GROUP: return ZONE::MESH_GROUPS;
    default: return ZONE::CONTAINER_COUNT;
  }
}

template <typename T>
T* EntityAs(NODE& node) {
  return EntityInterface<T>(node.GetEntity());
}

// ---- the children a zone search looks at ----
//
// FindZoneAtPosition looks at each child of the zone holder in turn: the
// node (From), its entity's kind, and for a zone whether it holds the
// point. A child whose handle is loaded with its object, and whose node
// carries no entity or a loaded one that is not a zone, is passed by with
// nothing loaded and nothing found: such children are left out of the
// list each holder keeps, in child order, of those it must look at. What
// tells them apart changes only with a handle's object or loaded flag
// (COM_HANDLE::GetInstanceEpoch) or a node's entity (NODE::s_entityChanges,
// together the list's epoch); the list is built again when the epoch moved
// and kept in step with the holder's children otherwise.

struct ZONE_SCAN {
  std::vector<int32_t> places;
  uint64_t epoch = 0;
};

// Per holder; holders are few (the nodes a zone search started from). Never
// destroyed: nodes may go at exit after the file's statics.
std::unordered_map<const NODE*, ZONE_SCAN>& ZoneScans() {
  static auto* scans = new std::unordered_map<const NODE*, ZONE_SCAN>();
  return *scans;
}

// Whether FindZoneAtPosition's look at the child loads nothing and finds
// no zone.
bool IsPassedChild(const COM_INSTANCE& child) {
  COM_HANDLE* handle = child.IsNull() ? nullptr : child.GetHandle();
  if (handle == nullptr) return true;
  if (!handle->IsLoaded() || handle->GetInstance() == nullptr) return false;
  // Loaded, with its object: From loads nothing.
  NODE* node = NODE::From(child);
  if (node == nullptr) return true;
  const COM_INSTANCE& entity = node->GetEntityReference();
  if (entity.IsNull()) return true;
  COM_HANDLE* entityHandle = entity.GetHandle();
  if (entityHandle == nullptr || !entityHandle->IsLoaded() || entityHandle->GetInstance() == nullptr || IsCopyMode())
    return false;
  return node->GetEntityType() != KIND_ZONE;
}

}  // namespace

uint64_t NODE::ZoneScanEpoch() { return COM_HANDLE::GetInstanceEpoch() + s_entityChanges; }

const std::vector<int32_t>& NODE::CurrentZoneScan() const {
  ZONE_SCAN& scan = ZoneScans()[this];
  const uint64_t epoch = ZoneScanEpoch();
  if (!m_zoneScanKept || scan.epoch != epoch) {
    // Telling the children apart changes nothing: the epoch stays.
    scan.places.clear();
    for (size_t i = 0; i < m_children.size(); ++i)
      if (!IsPassedChild(m_children[i])) scan.places.push_back(static_cast<int32_t>(i));
    scan.epoch = epoch;
    m_zoneScanKept = true;
  }
  return scan.places;
}

void NODE::ForgetZoneScan() const {
  if (!m_zoneScanKept) return;
  ZoneScans().erase(this);
  m_zoneScanKept = false;
}

void NODE::AppendChild(const COM_INSTANCE& child) {
  m_children.push_back(child);
  WatchHandle();
  if (child.GetHandle() != nullptr) child.GetHandle()->WatchReleases();
  if (!m_zoneScanKept) return;
  // A list out of date is built again at its next use.
  ZONE_SCAN& scan = ZoneScans()[this];
  if (scan.epoch == ZoneScanEpoch() && !IsPassedChild(m_children.back()))
    scan.places.push_back(static_cast<int32_t>(m_children.size() - 1));
}

void NODE::EraseChildAt(size_t place) {
  m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(place));
  if (!m_zoneScanKept) return;
  std::vector<int32_t>& places = ZoneScans()[this].places;
  const int32_t erased = static_cast<int32_t>(place);
  places.erase(std::remove(places.begin(), places.end(), erased), places.end());
  for (int32_t& at : places)
    if (at > erased) --at;
}

void NODE::ClearChildren() {
  m_children.clear();
  ForgetZoneScan();
}

void NODE::SetChildren(const std::vector<COM_INSTANCE>& children) {
  m_children = children;
  if (!m_children.empty()) WatchHandle();
  for (const COM_INSTANCE& child : m_children)
    if (child.GetHandle() != nullptr) child.GetHandle()->WatchReleases();
  ForgetZoneScan();
}

void NODE::RegisterSelf(NODE& zoneNode) {
  const int32_t id = GetEntityClassId();
  ZONE* zone = LoadedZoneOf(zoneNode);
  switch (id) {
    case CLASS_ID_MESH:
    case CLASS_ID_BLEND_SHAPE:
    case CLASS_ID_MESH_VARIANT: {
      if (zone == nullptr) break;
      zone->AddMeshNode(this);
      ENTITY_ABC* entity = GetEntity();
      auto* mesh = EntityInterface<MESH_ENTITY>(entity);
      if (mesh != nullptr && mesh->IsPhysical() && PHYSICS_HOOKS::Get() != nullptr)
        PHYSICS_HOOKS::Get()->RegisterMesh(*entity, GetGlobalMatrix(), 1, false);
      if (mesh != nullptr && (mesh->GetMeshFlags() & MESH_ENTITY::FLAG_DYNAMIC) != 0) zone->AddDynamicNode(this);
      if (id == CLASS_ID_BLEND_SHAPE) DISPLAY_MANAGER::GetInstance()->AddBlendShape(static_cast<KCOM::COMMUNICATOR*>(entity));
      break;
    }
    case CLASS_ID_ZONE: {
      if (zone == nullptr) break;
      if (auto* sceneGraph = KCOM::OfClass<SCENE_GRAPH>(zone)) sceneGraph->AddZoneNode(this);
      break;
    }
    case CLASS_ID_SKELETON: {
      auto* skeleton = EntityAs<SKELETON_ENTITY>(*this);
      if (zone != nullptr) {
        if (skeleton != nullptr && skeleton->IsDynamic()) zone->AddDynamicNode(this);
        zone->AddSkeletonNode(this);
      }
      if (skeleton != nullptr)
        for (int32_t i = 0; i < 1024; ++i) {
          void* shape = skeleton->FindBlendShape(i);
          if (shape == nullptr) break;
          DISPLAY_MANAGER::GetInstance()->AddBlendShape(shape);
        }
      break;
    }
    case CLASS_ID_MIRROR_PORTAL:
    case CLASS_ID_TWIN_PORTAL:
      if (zone != nullptr) {
        zone->AddPortalNode(this);
        zone->AddPortalListNode(this);
      }
      break;
    case CLASS_ID_PARTICLE_EMITTER: {
      if (zone != nullptr) zone->AddEmitterNode(this);
      auto* emitter = EntityAs<EMITTER_ENTITY>(*this);
      if (!DATABASE_SERVICE::IsDatabankEnabled() && emitter != nullptr && emitter->HasPrewarm())
        AdvanceEntity(emitter->GetPrewarmTime());
      NODE_MANAGER::GetInstance()->RegisterNode(OwnReference(), id);
      m_inNodeManager = true;
      break;
    }
    case CLASS_ID_SPOT_LIGHT:
    case CLASS_ID_POINT_LIGHT:
    case CLASS_ID_DIRECTIONAL_LIGHT: {
      if (zone == nullptr) break;
      auto* light = EntityAs<LIGHT_ENTITY>(*this);
      const uint32_t flags = light != nullptr ? light->GetLightFlags() : 0;
      if ((flags & LIGHT_ENTITY::FLAG_NOT_IN_ZONE) == 0) zone->AddLightNode(this);
      if ((flags & LIGHT_ENTITY::FLAG_SECOND_LIST) != 0) zone->AddSecondLightNode(this);
      break;
    }
    default:
      if (zone != nullptr && SingleContainerOf(id) != ZONE::CONTAINER_COUNT) zone->Add(SingleContainerOf(id), this);
      break;
  }
}

// The zone's lists are left by LeaveZoneLists, as the node's record names
// them; what is undone here is what the entity registered beside them.
void NODE::UnregisterSelf(NODE& zoneNode) {
  const int32_t id = GetEntityClassId();
  switch (id) {
    case CLASS_ID_MESH:
    case CLASS_ID_BLEND_SHAPE:
    case CLASS_ID_MESH_VARIANT:
      if (IsEntityLoaded()) {
        ENTITY_ABC* entity = GetEntity();
        auto* mesh = EntityInterface<MESH_ENTITY>(entity);
        if (mesh != nullptr && mesh->IsPhysical() && PHYSICS_HOOKS::Get() != nullptr)
          PHYSICS_HOOKS::Get()->ReleaseMesh(*entity, &GetGlobalMatrix());
        if (id == CLASS_ID_BLEND_SHAPE) DISPLAY_MANAGER::GetInstance()->RemoveBlendShape(static_cast<KCOM::COMMUNICATOR*>(entity));
      }
      break;
    case CLASS_ID_SKELETON:
      if (LoadedZoneOf(zoneNode) != nullptr)
        if (auto* skeleton = EntityAs<SKELETON_ENTITY>(*this))
          for (int32_t i = 0; i < 1024; ++i) {
            void* shape = skeleton->FindBlendShape(i);
            if (shape == nullptr) break;
            DISPLAY_MANAGER::GetInstance()->RemoveBlendShape(shape);
          }
      break;
    default:
      break;
  }
}

void NODE::LeaveZoneLists() {
  // Each zone's leaving takes its record away.
  while (!m_zoneListings.empty()) {
    const size_t before = m_zoneListings.size();
    m_zoneListings.back().zone->LeaveEveryList(*this);
    if (m_zoneListings.size() == before) m_zoneListings.pop_back();
  }
}

void NODE::LeaveNodeManager() {
  if (!m_inNodeManager) return;
  m_inNodeManager = false;
  if (NODE_MANAGER* manager = NODE_MANAGER::GetInstancePointer())
    manager->UnregisterNode(OwnReference(), CLASS_ID_PARTICLE_EMITTER);
}

uint32_t NODE::RegistrationHolds() const {
  if (!m_inNodeManager) return 0;
  const NODE_MANAGER* manager = NODE_MANAGER::GetInstancePointer();
  return manager != nullptr && manager->Lists(GetHandle()) ? 1 : 0;
}

void NODE::RegisterInZone() {
  if (NODE* zoneNode = FindZoneFatherNode()) RegisterSelf(*zoneNode);
  const std::vector<COM_INSTANCE> children = m_children;
  for (const COM_INSTANCE& child : children)
    if (NODE* c = From(child)) c->RegisterInZone();
}

void NODE::UnregisterFromZone() {
  // The lists this node joined (its zone's and the node manager's), wherever
  // its zone father is now and whatever entity it carries (a node without an
  // entity joins none, but its subtree was registered through it and leaves
  // with it). A zone's dynamic list may name the node for what stands in it
  // (a character lit where it stands), not for its registration: that stays
  // until the node goes.
  bool registersDynamic = false;
  if (IsEntityLoaded()) {
    const int32_t id = GetEntityClassId();
    if (id == CLASS_ID_SKELETON) {
      auto* skeleton = EntityAs<SKELETON_ENTITY>(*this);
      registersDynamic = skeleton != nullptr && skeleton->IsDynamic();
    } else if (id == CLASS_ID_MESH || id == CLASS_ID_BLEND_SHAPE || id == CLASS_ID_MESH_VARIANT) {
      auto* mesh = EntityInterface<MESH_ENTITY>(GetEntity());
      registersDynamic = mesh != nullptr && (mesh->GetMeshFlags() & MESH_ENTITY::FLAG_DYNAMIC) != 0;
    }
  }
  std::vector<ZONE*> dynamicIn;
  for (const ZONE_LISTING& listing : m_zoneListings)
    if (!registersDynamic && (listing.lists & (1u << ZONE::DYNAMICS)) != 0) dynamicIn.push_back(listing.zone);
  LeaveZoneLists();
  for (ZONE* zone : dynamicIn) zone->AddDynamicNode(this);
  LeaveNodeManager();
  if (!m_entity.IsNull())
    if (NODE* zoneNode = FindZoneFatherNode()) UnregisterSelf(*zoneNode);
  const std::vector<COM_INSTANCE> children = m_children;
  for (const COM_INSTANCE& child : children)
    if (NODE* c = From(child)) c->UnregisterFromZone();
}

void NODE::AdvanceEntity(float seconds) {
  if (GetEntityClassId() != CLASS_ID_PARTICLE_EMITTER) return;
  if (auto* emitter = EntityAs<EMITTER_ENTITY>(*this)) emitter->Update(seconds, this);
}

NODE* NODE::FindZoneAtPosition(const VECTOR& p) const {
  NODE* s = From(m_father);
  if (s == nullptr) return nullptr;
  NODE* holder = nullptr;
  NODE* undecided = nullptr;
  const int32_t kind = s->GetEntityType();
  if (kind == KIND_ZONE) {
    holder = s->GetFatherNode();
    if (holder == nullptr) return nullptr;
    undecided = holder;
  } else if (kind == KIND_SCENE_GRAPH) {
    if ((s->m_descendantKinds & 0x9u) == 0) return s;
    holder = s;
  } else {
    return nullptr;
  }
  // Every containing zone is a candidate, however many there are.
  std::vector<NODE*> candidates;
  const auto consider = [&candidates, &p](const COM_INSTANCE& child) {
    NODE* c = From(child);
    if (c == nullptr || c->GetEntityType() != KIND_ZONE) return;
    auto* zone = KCOM::OfClass<ZONE>(c->GetEntity());
    if (zone != nullptr && zone->ContainsPosition(p)) candidates.push_back(c);
  };
  if (s_zoneSearchOverEveryChild) {
    for (const COM_INSTANCE& child : holder->m_children) consider(child);
    return ResolveZoneCandidates(candidates, p, holder, undecided);
  }
  // The children the holder keeps as those to look at, in order (the
  // others are passed by as the look would pass them). A look that loads
  // something, or changes the children, may change what can be passed by:
  // from there on every child is looked at. (The places are copied aside:
  // a look may start another search.)
  static std::vector<int32_t> s_places;
  const size_t base = s_places.size();
  const std::vector<int32_t>& places = holder->CurrentZoneScan();
  s_places.insert(s_places.end(), places.begin(), places.end());
  const uint64_t epoch = ZoneScanEpoch();
  const size_t children = holder->m_children.size();
  size_t next = 0;
  bool listed = true;
  for (size_t k = base; k < s_places.size(); ++k) {
    if (ZoneScanEpoch() != epoch || holder->m_children.size() != children) {
      listed = false;
      break;
    }
    const size_t place = static_cast<size_t>(s_places[k]);
    consider(holder->m_children[place]);
    next = place + 1;
  }
  s_places.resize(base);
  if (!listed || ZoneScanEpoch() != epoch || holder->m_children.size() != children)
    for (size_t i = next; i < holder->m_children.size(); ++i) consider(holder->m_children[i]);
  return ResolveZoneCandidates(candidates, p, holder, undecided);
}

NODE* NODE::ResolveZoneCandidates(const std::vector<NODE*>& candidates, const VECTOR& p, NODE* holder,
                                  NODE* undecided) {
  if (candidates.empty()) return holder;
  if (candidates.size() == 1) return candidates.front();
  NODE* both = nullptr;
  NODE* second = nullptr;
  for (NODE* candidate : candidates) {
    VERTICAL_RAY ray(p);
    uint8_t above = 0;
    uint8_t below = 0;
    candidate->VisitVerticalRay(ray, above, below);
    if (above != 0 && below != 0) both = candidate;
    if (below != 0) second = candidate;
  }
  if (both != nullptr) return both;
  if (second != nullptr) return second;
  return undecided;
}

void NODE::ReparentByPosition(const VECTOR& p) {
  if (!HasFlag(FLAG_FOLLOWS_ZONES)) return;
  COM_HANDLE* fatherHandle = m_father.IsNull() ? nullptr : m_father.GetHandle();
  if (fatherHandle == nullptr || !fatherHandle->IsLoaded()) return;
  VECTOR q = p;
  const int32_t kind = GetEntityType();
  if (kind == KIND_SKELETON && GetHandle() != nullptr && GetHandle()->GetClassId() == CLASS_ID_SKELETON_NODE) {
    const MATRIX* bone = GetGlobalMatrixPtr(0);
    q = VECTOR(bone->m[3][0], bone->m[3][1], bone->m[3][2]);
  } else if (kind == KIND_CAMERA) {
    if (auto* camera = EntityAs<CAMERA_ENTITY>(*this)) {
      VECTOR offset;
      GetGlobalMatrix().TransformVector(VECTOR(0.0f, 0.0f, -camera->GetNearDistance()), offset);
      q = q + offset;
    }
  } else if (kind == KIND_TRANSFORM && !m_children.empty()) {
    NODE* first = From(m_children.front());
    if (first != nullptr && first->GetEntityType() == KIND_MESH) {
      POINT3D centre;
      first->GetEntityCenterInGlobal(centre);
      q = centre;
    }
  }
  NODE* zone = FindZoneAtPosition(q);
  if (zone != nullptr && zone != GetFatherNode()) zone->AttachChild(OwnReference(), false);
}

void NODE::CrossPortals(const VECTOR& previous) {
  if (!HasFlag(FLAG_FOLLOWS_ZONES)) return;
  COM_HANDLE* fatherHandle = m_father.IsNull() ? nullptr : m_father.GetHandle();
  if (fatherHandle == nullptr || !fatherHandle->IsLoaded()) return;
  UpdateGlobalMatrix();
  VECTOR n = GetGlobalPosition();
  if (GetEntityType() == KIND_SKELETON) {
    const MATRIX* bone = GetGlobalMatrixPtr(0);
    n = VECTOR(bone->m[3][0], bone->m[3][1], bone->m[3][2]);
  }
  NODE* f = From(m_father);
  if (f == nullptr) return;
  const int32_t fatherKind = f->GetEntityType();
  if (fatherKind == KIND_ZONE) {
    const VECTOR d = n - previous;
    if (std::fabs(d.x) < 1e-6f && std::fabs(d.y) < 1e-6f && std::fabs(d.z) < 1e-6f) return;
    const float length = std::sqrt(d.Dot(d));
    const VECTOR direction = d * (1.0f / length);
    auto* zone = KCOM::OfClass<ZONE>(f->GetEntity());
    if (zone == nullptr) return;
    const std::vector<NODE*> portals = zone->GetContainer(ZONE::PORTALS);
    for (NODE* portalNode : portals) {
      if (portalNode == nullptr || portalNode->GetEntityType() != KIND_TWIN_PORTAL) continue;
      auto* portal = EntityAs<TWIN_PORTAL_CROSSING>(*portalNode);
      if (portal == nullptr) continue;
      // The path and one unit before it: a portal is crossed only where the
      // step reaches its opening, not wherever it lies ahead on the line.
      RAY_CAST_PARAMETERS query;
      query.ray.origin = previous - direction;
      query.ray.direction = direction;
      query.bestDistance = length + 1.0f;
      query.transform = portalNode->UpdateGlobalMatrix();
      if (!portal->IsCrossedBy(query)) continue;
      NODE* twin = portal->GetTwinNode();
      NODE* target = twin != nullptr ? twin->FindZoneFatherNode() : nullptr;
      if (target == nullptr) return;
      target->AttachChild(OwnReference(), false);
      if (ENTITY_ABC* entity = GetEntity()) entity->StartPoseBlend(500.0f);
      return;
    }
  } else if (fatherKind == KIND_SCENE_GRAPH) {
    ReparentByPosition(GetGlobalPosition());
  }
}

bool NODE::TestEntityHit(RAY_CAST_PARAMETERS& query, bool& descend) {
  descend = false;
  ENTITY_ABC* entity = GetEntity();
  if (entity == nullptr) return false;
  if (!query.reference2.IsNull() && query.reference2.GetHandle() == GetHandle()) {
    descend = true;
    return false;
  }
  query.transform = GetGlobalMatrix();
  query.reference1 = OwnReference();
  const bool hit = entity->RayCast(query, &descend);
  if (hit) query.hitObject = OwnReference();
  return hit;
}

void NODE::RayCast(RAY_CAST_PARAMETERS& query) {
  if (HasFlag(FLAG_NO_HIT)) return;
  bool descend = false;
  if (TestEntityHit(query, descend)) query.hitObject = OwnReference();
  if (!descend) return;
  const std::vector<COM_INSTANCE> children = m_children;
  for (const COM_INSTANCE& child : children)
    if (NODE* c = From(child)) c->RayCast(query);
}

void NODE::AccumulateEntityBounds(KCORE::AABB& box) {
  switch (GetEntityClassId()) {
    case CLASS_ID_MESH:
    case CLASS_ID_BLEND_SHAPE:
    case CLASS_ID_MESH_VARIANT:
      // The mesh's local box placed by the node, as the emitter's below.
      if (auto* mesh = EntityAs<MESH_ENTITY>(*this))
        if ((mesh->GetMeshFlags() & MESH_ENTITY::FLAG_HAS_BOX) != 0 && mesh->GetBoxVolume() != nullptr)
          AddPlacedEntityBox(box, *mesh->GetBoxVolume(), GetGlobalMatrix());
      break;
    case CLASS_ID_MIRROR_PORTAL:
    case CLASS_ID_TWIN_PORTAL:
      if (auto* portal = EntityAs<PORTAL_ENTITY>(*this))
        if ((portal->GetPortalFlags() & PORTAL_ENTITY::FLAG_HAS_VOLUME) != 0 && portal->GetVolume() != nullptr)
          box.AddAABB(*portal->GetVolume());
      break;
    case CLASS_ID_PARTICLE_EMITTER:
      if (auto* emitter = EntityAs<EMITTER_ENTITY>(*this))
        if (const KCORE::AABB* local = emitter->GetEmitterBox()) AddPlacedEntityBox(box, *local, GetGlobalMatrix());
      break;
    case CLASS_ID_MESH_GROUP:
      if (auto* group = EntityAs<MESH_GROUP_ENTITY>(*this))
        if (group->GetRootBox() != nullptr) box.AddAABB(*group->GetRootBox());
      break;
    default:
      break;
  }
  const std::vector<COM_INSTANCE> children = m_children;
  for (const COM_INSTANCE& child : children)
    if (NODE* c = From(child)) c->AccumulateEntityBounds(box);
}

void NODE::VisitVerticalRay(VERTICAL_RAY& ray, uint8_t& above, uint8_t& below) {
  ENTITY_ABC* entity = GetEntity();
  if (entity != nullptr && !entity->ContinueHierarchyQuery(ray, above, below)) return;
  const std::vector<COM_INSTANCE> children = m_children;
  for (const COM_INSTANCE& child : children)
    if (NODE* c = From(child)) c->VisitVerticalRay(ray, above, below);
}

}  // namespace VYN::M3D
