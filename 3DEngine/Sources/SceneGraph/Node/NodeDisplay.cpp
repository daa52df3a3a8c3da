// The node's part in drawing a frame: preparation and display calls made by
// the zone passes, linked nodes displayed once per viewport, the traversal
// start at a zone node and the light passes that hand the render pipeline's
// shadow-map and projected-light records to the nodes they reach.

#include <algorithm>
#include <cmath>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/LightAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/Lights.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/NodeViewpoint.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Display/DisplayReferenceFactory.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/ShadowRecordAccess.h"
#include "KernelCore/Sources/Math/BoundingVolume.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/Texture/TextureNew.h"

namespace VYN::M3D {

namespace {

// Decides how a node is drawn in a pass and collects the shadow records that apply to it.
// Preparation sets FLAG_DISPLAYED from the entity's visibility test and frees the chains of the
// previous pass, so it has to run before the light passes fill them again. The display calls then
// read that flag to choose between the full display and a hidden or shadow pass. The view carries
// the current node to the entities, so it is set before they are called with the view. Rare parts
// hold the linked nodes and the shadow chains and may be absent.
VIEWPOINT_TRAVERSAL s_viewpointTraversal = nullptr;

void PushShadowLink(KCORE::SHADOW_MAP_LINK*& head, KCORE::SHADOW_MAP_REF* record) {
  // The new link goes in front, so a chain lists its latest record first. If no link can be
  // allocated, the record is left out and the chain stays as it was.
  KCORE::SHADOW_MAP_LINK* link = KCORE::AllocateShadowMapLink();
  if (link == nullptr) return;
  link->map = record;
  link->next = head;
  head = link;
}

void FreeShadowChain(KCORE::SHADOW_MAP_LINK*& head) {
  if (head == nullptr) return;
  KCORE::DISPLAY_REFERENCE_FACTORY::FreeChain(head);
  // The head is cleared so that a second release finds an empty chain instead of links already
  // given back.
  head = nullptr;
}

// Meshes, blend shapes and the third mesh kind.
bool IsMeshEntityKind(int32_t kind) { return kind >= KIND_MESH && kind <= 20; }

int32_t NodeLogId(const NODE& node) { return node.GetHandle() != nullptr ? node.GetHandle()->GetObjectId() : -1; }

VECTOR LightTranslation(const MATRIX& m) {
  VECTOR t;
  return m.GetTranslation(t);
}

MATRIX LightInverse(const MATRIX& m) {
  MATRIX inverse;
  inverse.SetInverseAffine(m);
  return inverse;
}

// The picture of a light's shadow object, uploaded whole to the device when
// it is not there yet (when there is a device to draw the map with); null
// when the object is not loaded or no picture.
KCORE::TEXTURE_DX* ShadowPicture(const COM_INSTANCE& object) {
  KCOM::COMMUNICATOR* communicator = object.IsNull() ? nullptr : object.GetCommunicator(0);
  const KCOM::CLASS_DESCRIPTOR* descriptor = communicator != nullptr ? communicator->GetDescriptor(true) : nullptr;
  // The kind test is what makes the static_cast below valid; a shadow object of another class
  // yields no picture.
  if (descriptor == nullptr || !descriptor->IsKindOf(KSERV::TEXTURE_NEW::CLASS_ID)) return nullptr;
  KCORE::TEXTURE_DX* texture = static_cast<KSERV::TEXTURE_NEW*>(communicator)->GetMainTexture();
  if (texture != nullptr && texture->GetDeviceTexture() == nullptr && RENDER_MANAGER::CurrentContext() != nullptr)
    texture->Upload(255);
  return texture;
}

}  // namespace

void SetViewpointTraversal(VIEWPOINT_TRAVERSAL traversal) { s_viewpointTraversal = traversal; }
VIEWPOINT_TRAVERSAL GetViewpointTraversal() { return s_viewpointTraversal; }

// ---------------------------------------------------------------- preparation

void NODE::SetDisplayedFromEntity(VIEW& context) {
  ENTITY_ABC* entity = GetEntity();
  // IsVisible receives only the view, so the node has to be in it before the call. The entity is
  // used without a test here: both callers have already dealt with a node that has none.
  context.SetPointer(VIEW::WORD_CURRENT_NODE, this);
  SetFlag(FLAG_DISPLAYED, entity->IsVisible(&context));
}

void NODE::ReleaseShadowChains() {
  if (m_rareParts == nullptr) return;
  FreeShadowChain(m_rareParts->projectedShadows);
  FreeShadowChain(m_rareParts->casterShadowsA);
  FreeShadowChain(m_rareParts->casterShadowsB);
}

void NODE::PrepareDisplay(VIEW& context) {
  ENTITY_ABC* entity = GetEntity();
  if (entity == nullptr) {
    // Without an entity there is nothing to show, so both flags go. With one, only FLAG_DISPLAYED
    // is decided here and FLAG_SUBTREE_DISPLAYED keeps its value.
    SetFlag(FLAG_DISPLAYED | FLAG_SUBTREE_DISPLAYED, false);
    return;
  }
  SetDisplayedFromEntity(context);
  entity->ReleaseDisplayData();
  ReleaseShadowChains();
}

void NODE::PrepareDisplayNoEnd(VIEW& context) {
  if (GetEntity() == nullptr) {
    SetFlag(FLAG_DISPLAYED | FLAG_SUBTREE_DISPLAYED, false);
    return;
  }
  // The same preparation as PrepareDisplay, except that the entity keeps its display data.
  SetDisplayedFromEntity(context);
  ReleaseShadowChains();
}

void NODE::PrepareSubtreeDisplay(VIEW& context) {
  PrepareDisplay(context);
  // The children are prepared even when this node is not visible, because each is tested on its
  // own.
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (NODE* child = GetChild(i)) child->PrepareSubtreeDisplay(context);
}

void NODE::MarkSubtreeDisplayed() {
  // No visibility test is made: the whole subtree counts as displayed, whatever the view.
  SetFlag(FLAG_DISPLAYED | FLAG_SUBTREE_DISPLAYED, true);
  if (ENTITY_ABC* entity = GetEntity()) entity->ReleaseDisplayData();
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (NODE* child = GetChild(i)) child->MarkSubtreeDisplayed();
}

// ---------------------------------------------------------------- display calls

// False when the node has linked nodes and was displayed in this viewport
// already; otherwise the node and its linked nodes are marked.
bool NODE::MarkLinkedNodes() {
  // A node with no links of its own passes without a look at the flag. So for two nodes A and B to
  // be drawn once between them, each must list the other: A is displayed first and marks B, and
  // B's own call then finds the flag and answers false. The flag has to be cleared before the next
  // viewport, or both would stay away.
  if (m_rareParts == nullptr || m_rareParts->linkedNodes.empty()) return true;
  if (HasFlag(FLAG_IN_VIEWPORT)) return false;
  SetFlag(FLAG_IN_VIEWPORT, true);
  for (const COM_INSTANCE& linked : m_rareParts->linkedNodes)
    if (NODE* node = From(linked)) node->SetFlag(FLAG_IN_VIEWPORT, true);
  return true;
}

void NODE::DisplayEntity(VIEW& context) {
  context.SetPointer(VIEW::WORD_CURRENT_NODE, this);
  ENTITY_ABC* entity = GetEntity();
  if (entity == nullptr) return;
  // Done before the link test, so a node skipped as already displayed is refreshed all the same.
  RefreshIfNeeded();
  if (!MarkLinkedNodes()) return;
  entity->Display(&context);
}

void NODE::DisplaySubtree(VIEW& context) {
  DisplayEntity(context);
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (NODE* child = GetChild(i)) child->DisplaySubtree(context);
}

void NODE::DisplayVisibleOrShadow(VIEW& context) {
  context.SetPointer(VIEW::WORD_CURRENT_NODE, this);
  ENTITY_ABC* entity = GetEntity();
  if (entity == nullptr) return;
  const int32_t kind = entity->GetEntityType();
  // An emitter is displayed whatever its visibility test said, and the flag stays set for later
  // calls that read it.
  if (kind == KIND_PARTICLE_EMITTER) SetFlag(FLAG_DISPLAYED, true);
  if (HasFlag(FLAG_DISPLAYED)) {
    if (MarkLinkedNodes()) entity->Display(&context);
    return;
  }
  // A skeleton or mesh that is not displayed may still matter to shadows, so it gets its own pass
  // instead of being dropped. Only KIND_MESH itself is served here, while DisplayOrShadowPass
  // accepts the whole range of mesh kinds.
  if (kind == KIND_SKELETON) {
    if (auto* skeleton = EntityInterface<SKELETON_ENTITY>(entity)) skeleton->DisplayShadowPass(&context);
  } else if (kind == KIND_MESH) {
    if (auto* mesh = EntityInterface<MESH_ENTITY>(entity)) mesh->DisplayHiddenPass(&context);
  }
}

void NODE::DisplaySubtreeVisibleOrShadow(VIEW& context) {
  DisplayVisibleOrShadow(context);
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (NODE* child = GetChild(i)) child->DisplaySubtreeVisibleOrShadow(context);
}

void NODE::DisplayOrShadowPass(VIEW& context) {
  context.SetPointer(VIEW::WORD_CURRENT_NODE, this);
  ENTITY_ABC* entity = GetEntity();
  if (entity == nullptr) return;
  if (!HasFlag(FLAG_DISPLAYED)) {
    if (IsMeshEntityKind(entity->GetEntityType()))
      if (auto* mesh = EntityInterface<MESH_ENTITY>(entity)) mesh->DisplayHiddenPass(&context);
    return;
  }
  if (MarkLinkedNodes()) entity->Display(&context);
}

void NODE::DisplaySkeletonEntry(VIEW& context) {
  context.SetPointer(VIEW::WORD_CURRENT_NODE, this);
  ENTITY_ABC* entity = GetEntity();
  if (entity == nullptr) return;
  RefreshIfNeeded();
  if (HasFlag(FLAG_DISPLAYED)) {
    // Linked nodes are not considered here, so this displays the entity even if a linked node was
    // drawn in this viewport.
    entity->Display(&context);
  } else if (auto* skeleton = EntityInterface<SKELETON_ENTITY>(entity)) {
    skeleton->DisplayShadowPass(&context);
  }
}

void NODE::DisplayIfVisible(VIEW& context) {
  context.SetPointer(VIEW::WORD_CURRENT_NODE, this);
  ENTITY_ABC* entity = GetEntity();
  if (entity != nullptr && HasFlag(FLAG_DISPLAYED)) entity->Display(&context);
}

void NODE::DisplayAlways(VIEW& context) {
  context.SetPointer(VIEW::WORD_CURRENT_NODE, this);
  if (ENTITY_ABC* entity = GetEntity()) entity->Display(&context);
}

void NODE::DrawPrimitivePass1(VIEW& context, int32_t primitive, int32_t flag) {
  // The draw call is given the node but not the view, so the view's current node is set
  // separately.
  context.SetPointer(VIEW::WORD_CURRENT_NODE, this);
  if (ENTITY_ABC* entity = GetEntity()) entity->DrawPrimitivePass1(*this, primitive, flag);
}

void NODE::DrawPrimitivePass2(VIEW& context, int32_t primitive, int32_t flag) {
  context.SetPointer(VIEW::WORD_CURRENT_NODE, this);
  if (ENTITY_ABC* entity = GetEntity()) entity->DrawPrimitivePass2(*this, primitive, flag);
}

void NODE::DrawPrimitive(VIEW& context, int32_t primitive) {
  context.SetPointer(VIEW::WORD_CURRENT_NODE, this);
  if (ENTITY_ABC* entity = GetEntity()) entity->DrawPrimitive(*this, primitive);
}

float NODE::GetCameraDistance(int32_t primitive) {
  ENTITY_ABC* entity = GetEntity();
  return entity != nullptr ? entity->GetCameraDistance(primitive, this) : 0.0f;
}

// ---------------------------------------------------------------- linked nodes

void NODE::AddAttachedDisplayable(const COM_INSTANCE& node) {
  NODE* other = From(node);
  if (other == nullptr) return;
  std::vector<COM_INSTANCE>& linkedNodes = GetOrMakeRareParts().linkedNodes;
  // The display manager is told only when the first link is made; RemoveAttachedDisplayable takes
  // the node off again when the last one goes.
  if (linkedNodes.empty()) DISPLAY_MANAGER::GetInstance()->AddMarkedNode(OwnReference());
  if (std::find(linkedNodes.begin(), linkedNodes.end(), node) == linkedNodes.end()) linkedNodes.push_back(node);
  // Children are linked pairwise by position, down both trees. With 3 children here and 5 there,
  // the pairs are 0, 1 and 2, and the last two of the other node stay unlinked.
  const int32_t pairs = std::min(GetChildCount(), other->GetChildCount());
  for (int32_t i = 0; i < pairs; ++i)
    if (NODE* child = GetChild(i)) child->AddAttachedDisplayable(other->GetChildReference(i));
}

void NODE::RemoveAttachedDisplayable(const COM_INSTANCE& node) {
  if (m_rareParts != nullptr) {
    std::vector<COM_INSTANCE>& linkedNodes = m_rareParts->linkedNodes;
    auto it = std::find(linkedNodes.begin(), linkedNodes.end(), node);
    if (it != linkedNodes.end()) {
      linkedNodes.erase(it);
      if (linkedNodes.empty()) DISPLAY_MANAGER::GetInstance()->RemoveMarkedNode(OwnReference());
    }
  }
  // The link on this node is removed even if the other no longer resolves, but its children are
  // needed for going further down. The pairs follow the present child order, so it should be the
  // one the links were made with.
  NODE* other = From(node);
  if (other == nullptr) return;
  const int32_t pairs = std::min(GetChildCount(), other->GetChildCount());
  for (int32_t i = 0; i < pairs; ++i)
    if (NODE* child = GetChild(i)) child->RemoveAttachedDisplayable(other->GetChildReference(i));
}

// ---------------------------------------------------------------- viewpoint and lights

void NODE::DisplayFromViewpoint(const MATRIX& eye, VIEW& parameters, int32_t cullMode, SORTED_PORTAL_ZONE* current,
                                SORTED_PORTAL_ZONE* root, bool reentry, int32_t mirrorCount) {
  if (GetEntityType() == KIND_SCENE_GRAPH) return;
  // The traversal is supplied through SetViewpointTraversal; until then nothing is drawn from
  // here.
  if (s_viewpointTraversal != nullptr)
    s_viewpointTraversal(*this, eye, parameters, cullMode, current, root, reentry, mirrorCount);
}

void NODE::UpdateZoneNodesLighting(VIEW& context) {
  auto* zone = KCOM::OfClass<ZONE>(GetEntity());
  if (zone == nullptr) return;
  // By index: a node leaving the zone meanwhile does not break the walk,
  // and nothing is copied per frame.
  const ZONE::NODE_LIST& nodes = zone->GetContainer(ZONE::DYNAMICS);
  for (size_t i = 0; i < nodes.size(); ++i) {
    NODE* node = nodes[i];
    ENTITY_ABC* entity = node != nullptr ? node->GetEntity() : nullptr;
    if (entity == nullptr) continue;
    context.SetPointer(VIEW::WORD_CURRENT_NODE, node);
    entity->UpdateLighting(&context);
  }
}

void NODE::DisplayLights(VIEW& context) {
  auto* zone = KCOM::OfClass<ZONE>(GetEntity());
  KCORE::SHADOW_RECORD_ACCESS* records = KCORE::SHADOW_RECORD_ACCESS::Get();
  if (zone == nullptr || records == nullptr) return;
  const ZONE::NODE_LIST& lights = zone->GetContainer(ZONE::LIGHTS);
  for (size_t i = 0; i < lights.size(); ++i) {
    NODE* lightNode = lights[i];
    auto* light = lightNode != nullptr ? KCOM::OfClass<LIGHT_ABC>(lightNode->GetEntity()) : nullptr;
    if (light == nullptr || !light->IsSwitchedOn() || !light->CastsDynamicShadow()) continue;
    const MATRIX world = lightNode->GetGlobalMatrix();
    FRUSTRUM lightFrustum = light->GetFrustum();
    lightFrustum.Transform(world, 0);
    const bool projectedOnly = light->GetShadowMode() == LIGHT_ABC::SHADOW_MODE_PROJECTED;
    // Only a projected light is dropped for missing the view; a light of another shadow mode goes
    // on even when its frustum lies outside.
    if (projectedOnly && !context.GetFrustum().IntersectsFrustum(lightFrustum)) continue;
    KCORE::SHADOW_MAP_REF* record = records->GetShadowMapRecord(lightNode->GetEntityReference());
    if (record == nullptr) continue;

    // The caster and receiver tests read the frustum from the view, so the light's takes its place
    // while they run and the saved copy is put back at the end of the turn. The checks that skip a
    // light all come before this point; one added in between would leave the light's frustum in
    // the view for what follows.
    const FRUSTRUM view = context.GetFrustum();
    context.GetFrustum() = lightFrustum;
    for (const SHADOW_OBJECT& caster : light->GetShadowCasters())
      if (NODE* node = From(caster.object)) node->AddCasterShadowA(record, context, caster.indices);
    for (const SHADOW_OBJECT& caster : light->GetShadowReceivers())
      if (NODE* node = From(caster.object)) node->AddCasterShadowB(record, context, caster.indices);

    KCORE::SHADOW_LIGHT_SETUP setup;
    setup.view = LightInverse(world);
    const float q1 = lightFrustum.nearDistance, q2 = lightFrustum.farDistance;
    const float q3 = lightFrustum.halfWidth, q4 = lightFrustum.halfHeight;
    // The full vertical angle from half the height at the near distance: with halfHeight 1 and
    // nearDistance 1, atan(1) is 45 degrees and the field of view 90, stored in radians.
    setup.fieldOfView = 2.0f * std::atan(q4 / q1);
    setup.nearDistance = q1;
    setup.farDistance = q2;
    // Width to height, the same for the halves as for the whole: 2 by 1 gives 2.
    setup.fourth = q3 / q4;
    setup.colour = light->GetShadowColourFloat();
    setup.intensity = light->GetShadowIntensity();
    setup.secondValue = light->GetDynamicShadowIntensity();
    setup.lastValue = light->GetShadowIntensity();
    setup.position = setup.secondPosition = LightTranslation(world);
    setup.lightKind = projectedOnly ? 1 : 0;
    setup.shadowMap = true;
    setup.projectionTexture = ShadowPicture(light->GetShadowTexture());
    records->Fill(record, setup);
    context.GetFrustum() = view;
  }
}

void NODE::ComputeEntityLighting(const KCORE::BOUNDING_VOLUME& volume, const std::vector<NODE*>& lights,
                                 const FRUSTRUM& view, int32_t unused, float k) {
  KCORE::SHADOW_RECORD_ACCESS* records = KCORE::SHADOW_RECORD_ACCESS::Get();
  if (records == nullptr) return;
  for (NODE* lightNode : lights) {
    auto* light = lightNode != nullptr ? KCOM::OfClass<LIGHT_ABC>(lightNode->GetEntity()) : nullptr;
    // The remaining lights go one of two ways. One with a dynamic shadow has a record of its own,
    // which is just linked to this node; another gets a projection computed for this node's volume
    // and filled in below.
    if (light == nullptr || (light->GetFlags() & LIGHT_ABC::FLAG_SHADOW_BUILDING) == 0) continue;
    MATRIX world = lightNode->GetGlobalMatrix();

    if (light->CastsDynamicShadow()) {
      FRUSTRUM lightFrustum = light->GetFrustum();
      lightFrustum.Transform(world, 0);
      if (light->GetShadowMode() == LIGHT_ABC::SHADOW_MODE_PROJECTED &&
          !(view.IntersectsFrustum(lightFrustum) && volume.IntersectsFrustum(lightFrustum)))
        continue;
      KCORE::SHADOW_MAP_REF* record = records->GetShadowMapRecord(lightNode->GetEntityReference());
      if (record == nullptr) continue;
      PushShadowLink(GetOrMakeRareParts().projectedShadows, record);
      // The record belongs to the light and can be reached from several nodes, so the frustum is
      // set only by the first that finds it missing.
      if (!records->IsFrustumSet(record)) records->SetFrustum(record, lightFrustum);
      records->SetReceiver(record, false);
      continue;
    }

    // Without receivers nobody would show the projection, so it is not computed.
    if (light->GetShadowReceivers().empty()) continue;
    const VECTOR centre = volume.GetCenter();
    const VECTOR receiverPosition = GetGlobalPosition();
    float fade = k;
    float cone = 0.0f;
    uint8_t receiver = 0;
    VECTOR position = LightTranslation(world);
    VECTOR direction;
    switch (light->GetEntityType()) {
      case KIND_POINT_LIGHT: {
        // Aimed at this entity. The light node takes the aim through its
        // global matrix so that a light under a moving father stays where
        // it is.
        world.LookAt(centre, false);
        lightNode->SetGlobalMatrix(world);
        world.TransformVector(VECTOR(0.0f, 0.0f, -1.0f), direction);
        direction.Normalize(1.0f);
        KCORE::SPHERE sphere(static_cast<POINT_LIGHT*>(light)->GetSphere());
        sphere.Transform(world);
        const float radius = sphere.GetRadius();
        // The fade starts in the outer part of the sphere, where less than 0.4 of the radius
        // remains. With radius 10 and distance 8, d is 0.8, f is 0.2 and the fade is half of k; at
        // distance 3, f is 0.7 and k stays whole. A radius of 0 gives d = 1 and no light.
        const float d = radius > 0.0f ? (position - receiverPosition).GetLength() / radius : 1.0f;
        const float f = 1.0f - std::min(d, 1.0f);
        if (f < 0.4f) fade = f / 0.4f * k;
        receiver = 1;
        break;
      }
      case KIND_DIRECTIONAL_LIGHT: {
        world.TransformVector(VECTOR(0.0f, 0.0f, -1.0f), direction);
        // A directional light has no position that matters, so one is made up: back from the
        // centre against the light, by 10 times the volume's size. For a size of 5 that is 50
        // units. The direction is brought back to length 1 before it is used for the view angle.
        direction.Normalize(10.0f * volume.GetSize());
        position = centre - direction;
        world.SetTranslation(position);
        lightNode->SetGlobalMatrix(world);
        direction.Normalize(1.0f);
        break;
      }
      case KIND_SPOT_LIGHT:
        world.TransformVector(VECTOR(0.0f, 0.0f, -1.0f), direction);
        direction.Normalize(1.0f);
        cone = static_cast<SPOT_LIGHT*>(light)->GetHalfAngle();
        break;
      default:
        // Leaves the switch and goes on with the next light, so other kinds get no projected
        // record.
        continue;
    }

    float nearDistance = 0.0f, depth = 0.0f;
    const float fieldOfView = volume.ComputeViewAngle(position, cone, nearDistance, depth, direction);
    // Written as a negated comparison so that a result that is not a number is turned away along
    // with zero and negative angles.
    if (!(fieldOfView > 0.0f)) continue;
    const float farDistance = nearDistance + 1000.0f;
    // A view of its own for the projection, so the receivers are tested against the light's
    // frustum without touching the caller's view.
    VIEW projected;
    FRUSTRUM& frustum = projected.GetFrustum();
    frustum.Set(fieldOfView, nearDistance, farDistance, 1.0f);
    frustum.Transform(world, 0);
    // A node that is not displayed can still throw a shadow into the picture, so it is dropped
    // only if the projection misses the view as well.
    if (!HasFlag(FLAG_DISPLAYED) && !view.IntersectsFrustum(frustum)) continue;

    KCORE::SHADOW_MAP_REF* record = records->GetProjectedLightRecord(lightNode->GetEntityReference());
    if (record == nullptr) continue;
    PushShadowLink(GetOrMakeRareParts().projectedShadows, record);
    light->SetShadowProjection(fieldOfView, nearDistance, farDistance);
    for (const SHADOW_OBJECT& caster : light->GetShadowReceivers())
      if (NODE* node = From(caster.object)) node->AddCasterShadowB(record, projected, caster.indices);

    KCORE::SHADOW_LIGHT_SETUP setup;
    setup.view = LightInverse(world);
    setup.fieldOfView = fieldOfView;
    setup.nearDistance = nearDistance;
    setup.farDistance = farDistance;
    setup.fourth = 1.0f;
    setup.colour = light->GetShadowColourFloat();
    // The fade applies to this value alone; lastValue keeps the light's full intensity.
    setup.intensity = light->GetShadowIntensity() * fade;
    setup.secondValue = light->GetDynamicShadowIntensity();
    setup.lastValue = light->GetShadowIntensity();
    setup.position = position;
    setup.secondPosition = receiverPosition;
    setup.frustumSet = 0;
    setup.receiver = receiver;
    records->Fill(record, setup);
  }
}

void NODE::AddCasterShadowA(KCORE::SHADOW_MAP_REF* record, VIEW& context, const std::vector<int32_t>& indices) {
  // FLAG_DISPLAYED is not asked for, unlike in AddCasterShadowB, so a caster that is not displayed
  // is still entered if it passes its volume test.
  ENTITY_ABC* entity = GetEntity();
  if (entity == nullptr) return;
  context.SetPointer(VIEW::WORD_CURRENT_NODE, this);
  const int32_t kind = entity->GetEntityType();
  if (IsMeshEntityKind(kind)) {
    auto* mesh = EntityInterface<MESH_ENTITY>(entity);
    if (mesh != nullptr && mesh->TestWorldVolume(&context)) PushShadowLink(GetOrMakeRareParts().casterShadowsA, record);
  } else if (kind == KIND_MESH_GROUP) {
    // A mesh group is handled part by part: only the listed sub-meshes are tested, and the record
    // goes to the sub-mesh and not to the node's chain.
    if (auto* group = EntityInterface<MESH_GROUP_ENTITY>(entity))
      for (int32_t i : indices)
        if (group->TestSubMeshVolume(i, &context)) group->AddSubMeshShadow(i, 1, record);
  } else {
    LogWarning("NODE %d : a shadow caster of entity kind %d is not drawn as a caster", NodeLogId(*this), kind);
  }
}

void NODE::AddCasterShadowB(KCORE::SHADOW_MAP_REF* record, VIEW& context, const std::vector<int32_t>& indices) {
  ENTITY_ABC* entity = GetEntity();
  // A node that is not displayed has no surface on which this record would show.
  if (entity == nullptr || !HasFlag(FLAG_DISPLAYED)) return;
  context.SetPointer(VIEW::WORD_CURRENT_NODE, this);
  const int32_t kind = entity->GetEntityType();
  if (kind == KIND_SKELETON) {
    auto* skeleton = EntityInterface<SKELETON_ENTITY>(entity);
    // One link for each skin mesh: a skeleton with 3 of them gets the same record three times in
    // its chain, and one with none gets no link.
    if (skeleton != nullptr && skeleton->TestShadowVolume(&context))
      for (int32_t i = 0; i < skeleton->GetSkinMeshCount(); ++i) PushShadowLink(GetOrMakeRareParts().casterShadowsB, record);
  } else if (IsMeshEntityKind(kind)) {
    auto* mesh = EntityInterface<MESH_ENTITY>(entity);
    if (mesh != nullptr && mesh->TestWorldVolume(&context)) PushShadowLink(GetOrMakeRareParts().casterShadowsB, record);
  } else if (kind == KIND_MESH_GROUP) {
    if (auto* group = EntityInterface<MESH_GROUP_ENTITY>(entity))
      for (int32_t i : indices)
        if (group->TestSubMeshVolume(i, &context)) group->AddSubMeshShadow(i, 0, record);
  }
}

}  // namespace VYN::M3D
