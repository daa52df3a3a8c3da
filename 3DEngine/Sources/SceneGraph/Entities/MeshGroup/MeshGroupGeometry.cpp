/*
 * Culls, lights and draws one sub-mesh whose box and sphere are already in world space. The
 * visibility and light-volume tests store their results as bits in the flag word, and the later
 * draw steps read those bits instead of testing again. Display then takes one of three routes: an
 * immediate plain draw, a geometry reference filed with the light records, or the material's
 * primitive list, from which DrawPass and DrawUnsorted draw. Light selection goes through one list
 * shared by all elements, so each selection has to be used before the next element selects.
 */
#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/MeshGroupGeometry.h"

#include <memory>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/LightAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCore/Sources/Display/DisplayReferenceFactory.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/ShaderAbc.h"
#include "KernelCore/Sources/Display/ShadowMapRef.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Obb.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// The lights of the last selection, shared by every element.
std::vector<LIGHT_ABC*> s_groupSelectedLights;

// Engine comparison index GREATEREQUAL and the reference a highlighted
// (alpha-tested) element's reference draws with.
constexpr int32_t GROUP_HIGHLIGHT_MODE = 5;
// With a greater-or-equal test against 255, only full alpha passes: 255 is drawn, 254 is rejected.
constexpr uint8_t GROUP_HIGHLIGHT_BYTE = 255;

// The context arrives untyped and the cast is unchecked, so callers must pass a
// ::VYN::DISPLAY_PARAMETERS or null.
NODE* GroupContextNode(void* context) {
  return context != nullptr
             ? static_cast<::VYN::DISPLAY_PARAMETERS*>(context)->GetPointer<NODE>(::VYN::DISPLAY_PARAMETERS::WORD_CURRENT_NODE)
             : nullptr;
}

// The node's lighting record: the zone the view is drawing, else the zone
// the node lies in.
const ZONE* GroupLightingZone(void* context, NODE& node) {
  // DrawPass and DrawUnsorted pass a null context, which leads straight to the zone found from the
  // node.
  if (context != nullptr)
    if (const ZONE* zone =
            static_cast<::VYN::DISPLAY_PARAMETERS*>(context)->GetPointer<ZONE>(::VYN::DISPLAY_PARAMETERS::WORD_ZONE))
      return zone;
  NODE* zoneNode = node.FindZoneFatherNode();
  // The result is null both when no zone node is found and when its entity is not a ZONE;
  // SelectLights accepts null.
  return zoneNode != nullptr ? dynamic_cast<const ZONE*>(zoneNode->GetEntity()) : nullptr;
}

// Takes the head by reference so that the element's own chain slot changes. New links go in front,
// so a chain is walked from the latest record to the earliest. When no link can be allocated, the
// record is left out and the chain stays as it was.
void PushLightLink(KCORE::SHADOW_MAP_LINK*& head, KCORE::SHADOW_MAP_REF* record) {
  KCORE::SHADOW_MAP_LINK* link = KCORE::AllocateShadowMapLink();
  if (link == nullptr) return;
  link->map = record;
  link->next = head;
  head = link;
}

// One culling volume of the display manager against the box (through the
// display's volume test); crosses receives whether the box crosses its first
// plane.
bool GroupVolumePasses(const void* volume, const KCORE::OBB& box, bool portalTest, bool& crosses) {
  // Without an installed hook every volume counts as failed, not as passed.
  const MESH_DISPLAY_HOOKS& hooks = GetMeshDisplayHooks();
  return hooks.testCullingVolume != nullptr && hooks.testCullingVolume(volume, box, portalTest, crosses);
}

// Only the crossing result is handed on, for the clipped flag; whether the box lies wholly inside
// is dropped.
bool GroupFrustumPasses(const FRUSTRUM& frustum, const KCORE::OBB& box, bool& crosses) {
  bool inside = false;
  return box.TestHexahedron(frustum.hexahedron, inside, crosses);
}

}  // namespace

MESH_GROUP_GEOMETRY::MESH_GROUP_GEOMETRY() = default;

// The chains are raw pointers and must be freed here: once the base destructor runs, a virtual
// FreeChains would reach only the empty base version.
MESH_GROUP_GEOMETRY::~MESH_GROUP_GEOMETRY() { FreeChains(); }

MESH_GROUP_GEOMETRY_ABC* MESH_GROUP_GEOMETRY::Make() { return new MESH_GROUP_GEOMETRY(); }

const std::vector<LIGHT_ABC*>& MESH_GROUP_GEOMETRY::GetSelectedLights() { return s_groupSelectedLights; }

// Gives null for an empty reference and also for a communicator that is not a material, so callers
// treat both as having no material.
MATERIAL_ABC* MESH_GROUP_GEOMETRY::Material() const {
  return m_material.IsNull() ? nullptr : dynamic_cast<MATERIAL_ABC*>(m_material.GetCommunicator(0));
}

// ---- after loading and release ----

void MESH_GROUP_GEOMETRY::InstanciateReferences(int32_t kind) {
  // The choice rests on the geometry's own platform, not on the load kind. The static_cast below
  // relies on platform 1 meaning a GEOMETRY_PS2.
  if (m_geometry != nullptr && m_geometry->GetPlatform() == 1) {
    // A console geometry is never drawn as it is: it becomes the source of
    // a device geometry, which owns it from then on.
    auto* console = static_cast<KCORE::GEOMETRY_PS2*>(m_geometry.release());
    auto converted = std::make_unique<KCORE::GEOMETRY_DX>();
    if (!converted->BuildFromPS2Geometry(console)) {
      // Ownership was released above, so a failed build leaves two cases: the new geometry already
      // holds the console one and will delete it, or nobody does and it is deleted here. Without
      // this test it would be freed twice or leaked.
      if (converted->GetConsoleGeometry() != console) delete console;
      LogWarning("MESH_GROUP_GEOMETRY : a console geometry has no device form; the element draws nothing");
    }
    // The device geometry is installed even after a failed build, so m_geometry being non-null
    // does not prove there is something to draw.
    m_geometry = std::move(converted);
  }
  MESH_GROUP_GEOMETRY_ABC::InstanciateReferences(kind);
}

void MESH_GROUP_GEOMETRY::FreeChains() {
  // Each head is reset after freeing, so Release followed by the destructor does not free a chain
  // twice.
  for (KCORE::SHADOW_MAP_LINK*& head : m_chains) {
    if (head != nullptr) KCORE::DISPLAY_REFERENCE_FACTORY::FreeChain(head);
    head = nullptr;
  }
}

void MESH_GROUP_GEOMETRY::SetMaterial(const COM_INSTANCE& material) {
  m_material = material;
  // Read back after the assignment, because Material() looks at m_material. A reference that
  // yields no material leaves the light bits as they were. SetMaterialPackedId does not pass
  // through here, so that path leaves the bits to the flag word.
  const MATERIAL_ABC* set = Material();
  if (set == nullptr) return;
  if ((set->GetMaterialFlags() & MATERIAL_ABC::FLAG_STATIC_LIT) != 0) SetFlag(FLAG_SECOND_LIGHTS, true);
  if ((set->GetMaterialFlags() & MATERIAL_ABC::FLAG_DYNAMIC_LIT) != 0) SetFlag(FLAG_FIRST_LIGHTS, true);
}

// ---- culling ----

bool MESH_GROUP_GEOMETRY::IsVisible(void* context) {
  // Leaves the flag word untouched, unlike a rejection by the tests below.
  if (context == nullptr) return false;
  const auto& parameters = *static_cast<const ::VYN::DISPLAY_PARAMETERS*>(context);
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
  MESH_VIEW view;
  if (GetMeshDisplayHooks().getView != nullptr) GetMeshDisplayHooks().getView(view);
  KCORE::OBB box;
  box.SetFromAABB(m_box);
  bool crosses = false;
  bool visible = false;
  // True when at least one culling list is active: first 1 of 3 gives a stack, first 3 of 3 gives
  // none and the volume tests are skipped.
  const bool stack = display != nullptr && display->GetFirstActiveCullingList() < display->GetCullingListCount();
  if (view.cullingMode == 0) {
    visible = !stack || display->EveryCullingListPasses(
                            [&](const void* volume) { return GroupVolumePasses(volume, box, false, crosses); });
    // The frustum is tested only once the lists have passed; an open portal's frustum replaces the
    // context's.
    if (visible)
      visible = GroupFrustumPasses(view.portalFrustum != nullptr ? *view.portalFrustum : parameters.GetFrustum(), box,
                                   crosses);
  } else if (view.cullingMode == 1) {
    // Suspended, or without an open portal, nothing is seen this way.
    if (display == nullptr || display->IsVisibilitySuspended() || view.portalFrustum == nullptr) {
      visible = false;
    } else {
      const int32_t first = display->GetFirstActiveCullingList();
      // A negative first index is raised to 0, so -1 starts at list 0.
      visible = !stack || display->AnyCullingVolumePasses(first > 0 ? first : 0, [&](const void* volume) {
        return GroupVolumePasses(volume, box, true, crosses);
      });
      if (visible) visible = GroupFrustumPasses(*view.portalFrustum, box, crosses);
    }
  } else {
    visible = GroupFrustumPasses(parameters.GetFrustum(), box, crosses);
  }
  // Written before the early return, so a rejected element still gets a current clipped bit, while
  // its fog bit keeps the value from the last time it was visible.
  SetFlag(FLAG_CLIPPED, crosses);
  if (!visible) return false;
  if (view.fogPlaneOn) {
    const PLANE plane(view.fogPlane[0], view.fogPlane[1], view.fogPlane[2], view.fogPlane[3]);
    // With a fog plane, only a box the plane test reports as in front stays without fog; a box
    // straddling the plane is fogged.
    SetFlag(FLAG_FOGGED, !m_box.IsInFrontOfPlane(plane));
  } else {
    RENDER_CONTEXT* render = RENDER_MANAGER::CurrentContext();
    SetFlag(FLAG_FOGGED, render != nullptr && render->GetStateCache().IsFogEnabled());
  }
  return true;
}

bool MESH_GROUP_GEOMETRY::TestLightVolume(void* context) {
  if (context == nullptr) return false;
  bool inside = false, crosses = false;
  const bool touched = m_box.TestHexahedron(
      static_cast<const ::VYN::DISPLAY_PARAMETERS*>(context)->GetFrustum().hexahedron, inside, crosses);
  // Kept apart from FLAG_CLIPPED because the volume here is a light's, not the view's. Each call
  // overwrites the bit, so Submit sees the result of the last light tested.
  SetFlag(FLAG_LIGHT_CLIPPED, crosses);
  return touched;
}

void MESH_GROUP_GEOMETRY::AddLightRecord(int32_t chain, KCORE::SHADOW_MAP_REF* record) {
  // There are two chain slots, so any other number is dropped before it can index the array.
  if ((chain == 0 || chain == 1) && record != nullptr) PushLightLink(m_chains[chain], record);
}

float MESH_GROUP_GEOMETRY::GetSquareDistanceToCamera() const {
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
  NODE* camera = display != nullptr ? display->GetCurrentCameraNode() : nullptr;
  if (camera == nullptr) return 0.0f;
  // The distance stays squared: a centre at (3, 4, 0) with the camera at the origin gives 25, not
  // 5. GetCameraDistance returns the same squared value, so it must not be compared with plain
  // distances.
  return SquareDistance(m_box.GetCenter(), camera->GetGlobalPosition());
}

// ---- lights ----

bool MESH_GROUP_GEOMETRY::SelectLights(const ZONE* zone, NODE& node) {
  // Emptied before any return, so an unlit element cannot inherit the lights of the one before it.
  s_groupSelectedLights.clear();
  if ((m_flags & (FLAG_FIRST_LIGHTS | FLAG_SECOND_LIGHTS)) == 0) return false;
  // Without a zone the answer is still true, but the list is empty and the current ambient is
  // unchanged.
  if (zone == nullptr) return true;
  // When both light bits are set, the first list wins and the second is not read.
  const bool first = (m_flags & FLAG_FIRST_LIGHTS) != 0;
  if (RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext())
    context->SetCurrentAmbient(first ? zone->GetDynamicAmbient() : zone->GetStaticAmbient());
  // The element is placed in world space already: its own sphere is tested.
  for (NODE* lightNode : zone->GetContainer(first ? ZONE::LIGHTS : ZONE::SECOND_LIGHTS)) {
    auto* light = lightNode != nullptr ? dynamic_cast<LIGHT_ABC*>(lightNode->GetEntity()) : nullptr;
    if (light != nullptr && light->IsSwitchedOn() && light->Reaches(&node, m_sphere, lightNode->GetGlobalMatrix()))
      s_groupSelectedLights.push_back(light);
  }
  return true;
}

bool MESH_GROUP_GEOMETRY::EnableSelectedLights() {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  if (context == nullptr) return false;
  bool any = false;
  // The context may refuse a light; lighting is switched on only when at least one was accepted.
  // Callers undo this with DisableAllLights after their draw.
  for (LIGHT_ABC* light : s_groupSelectedLights)
    if (context->EnableLight(&light->GetRecord())) any = true;
  if (any) context->SetLightingEnable(true);
  return any;
}

// ---- display ----

void MESH_GROUP_GEOMETRY::Display(int32_t index, void* context) {
  NODE* node = GroupContextNode(context);
  if (node == nullptr) return;
  MATERIAL_ABC* material = Material();
  if (material == nullptr) {
    DrawAtOnce();
    return;
  }
  // Chain 0 alone decides this route, so the receivers' light pass must have run before Display.
  // An element with records only in chain 1 goes to the material's list.
  if (m_chains[0] != nullptr) {
    // Must come directly before Submit, which copies both the shared light list and the ambient
    // this call puts in the render context.
    SelectLights(GroupLightingZone(context, *node), *node);
    Submit(index, *node, *material, material->IsAlphaTested());
    return;
  }
  // An empty primitive list means the material is not yet filed with the pass. If three elements
  // share a material, the first adds the material and all three add themselves.
  if (material->GetPrimitiveCount() == 0) {
    DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
    SORTED_PORTAL_ZONE* pass = display != nullptr ? display->GetCurrentRecord() : nullptr;
    if (pass == nullptr) {
      // No pass collects materials: the material draws the element at once.
      material->AddPrimitive(node, index);
      // This is M3D's own DISPLAY_PARAMETERS, a different type from the ::VYN one the context
      // points to.
      M3D::DISPLAY_PARAMETERS immediate;
      material->SubmitPrimitives(immediate);
      return;
    }
    pass->AddMaterial(material);
  }
  material->AddPrimitive(node, index);
}

void MESH_GROUP_GEOMETRY::DrawAtOnce() {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  if (context == nullptr || m_geometry == nullptr) return;
  // Only the cull mode is put back; the shader, texture, lighting and alpha-test changes stay in
  // the context for the next draw to set.
  const int32_t savedCull = context->GetCullMode();
  context->SetShader(nullptr);
  context->SetCullMode(IsDoubleSided() ? 0 : DEFAULT_CULL);
  context->SetLightingEnable(false);
  context->GetStateCache().SetAlphaTestEnable(false);
  context->SetTexture(0, nullptr);
  DrawEntityGeometry(m_geometry.get(), 0);
  context->SetCullMode(savedCull);
}

void MESH_GROUP_GEOMETRY::Submit(int32_t index, NODE& node, MATERIAL_ABC& material, bool highlight) {
  if (m_geometry == nullptr) return;
  KCORE::GEOMETRY_REF* reference = AddEntityReference();
  if (reference == nullptr) return;
  KCORE::SHADER_ABC* shader = material.GetShader();
  m_geometry->SetMaterial(&m_material, shader);
  // The reference stores addresses, not copies, of the geometry, shader, matrix and light records,
  // so these must outlive its use.
  reference->_pGeometry = m_geometry.get();
  reference->_pShader = shader;
  reference->_pWorldMatrix = &node.GetGlobalMatrix();
  reference->_nGeometryIndex = index;
  if (RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext()) {
    reference->_AmbientColor = context->GetCurrentAmbient();
    // Fog values are written only for a fogged element; otherwise the reference's fog fields are
    // left alone and bit 0x1000 is cleared below.
    if (IsFogged()) {
      reference->_rFogStart = context->GetStateCache().GetFogStart();
      reference->_rFogEnd = context->GetStateCache().GetFogEnd();
      reference->_FogColor = COLOR(context->GetStateCache().GetFogColor());
    }
  }
  uint32_t flags = reference->_nFlags;
  // Sets or clears, so a bit left in the reference cannot survive, while bits not named here are
  // kept. Starting from 0, an element that is only double-sided ends with 0x33, and with highlight
  // 0x8033.
  auto put = [&flags](uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); };
  put(0x1, true);
  put(0x2, IsDoubleSided());
  put(0x4, IsClipped());
  put(0x200, IsLightClipped());
  put(0x400, HasDisplayFlag());
  put(0x30, true);
  put(0x1000, IsFogged());
  put(0x8000, highlight);
  reference->_nFlags = flags;
  if (highlight) {
    reference->_nAlphaFunc = GROUP_HIGHLIGHT_MODE;
    reference->_nAlphaRef = GROUP_HIGHLIGHT_BYTE;
  }
  m_geometry->SetDirty(false);
  // No more lights than the reference has slots.
  for (LIGHT_ABC* light : s_groupSelectedLights) {
    // Lights past the limit are dropped in list order: from a count of 0, twelve selected lights
    // leave the first eight.
    if (reference->_nLightCount >= REFERENCE_LIGHT_SLOTS) break;
    reference->_pLights[reference->_nLightCount++] = &light->GetRecord();
  }
  // Filed with every light record: chain A's receive it, chain B's cast it,
  // each in its transparent list when the shader is transparent.
  const bool transparent = shader != nullptr && (shader->GetFlags() & KCORE::SHADER_ABC::FLAG_TRANSPARENT) != 0;
  // One and the same reference goes into every list; it is not duplicated per light.
  for (KCORE::SHADOW_MAP_LINK* link = m_chains[0]; link != nullptr; link = link->next)
    if (link->map != nullptr)
      link->map->AddToList(transparent ? KCORE::SHADOW_MAP_REF::LIST_F : KCORE::SHADOW_MAP_REF::LIST_C, reference);
  for (KCORE::SHADOW_MAP_LINK* link = m_chains[1]; link != nullptr; link = link->next)
    if (link->map != nullptr)
      link->map->AddToList(transparent ? KCORE::SHADOW_MAP_REF::LIST_D : KCORE::SHADOW_MAP_REF::LIST_A, reference);
}

// ---- draws back from the material ----

void MESH_GROUP_GEOMETRY::DrawPass(NODE& node) {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  MATERIAL_ABC* material = Material();
  if (context == nullptr || m_geometry == nullptr) return;
  // The null context makes the lookup use the node's own zone, whatever zone the view is drawing.
  SelectLights(GroupLightingZone(nullptr, node), node);
  EnableSelectedLights();
  KCORE::SHADER_ABC* shader = material != nullptr ? material->GetShader() : nullptr;
  if (context->GetShader() != shader) context->SetShader(shader);
  const int32_t savedCull = context->GetCullMode();
  // Either the element or its shader can turn culling off.
  context->SetCullMode(IsDoubleSided() || (shader != nullptr && shader->IsTwoSided()) ? 0 : DEFAULT_CULL);
  context->GetStateCache().SetAlphaTestEnable(false);
  // Masked down to a single flag, so the draw gets either 0 or FLAG_STATIC_LIT.
  const uint32_t drawFlags = material != nullptr ? (material->GetMaterialFlags() & MATERIAL_ABC::FLAG_STATIC_LIT) : 0;
  DrawEntityGeometry(m_geometry.get(), drawFlags);
  // The enabled lights would otherwise carry over into the next element's draw.
  context->DisableAllLights();
  context->SetCullMode(savedCull);
}

void MESH_GROUP_GEOMETRY::DrawUnsorted(NODE& node) {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  if (context == nullptr || m_geometry == nullptr) return;
  MATERIAL_ABC* material = Material();
  SelectLights(GroupLightingZone(nullptr, node), node);
  EnableSelectedLights();
  // The material draws its primitives with its shader's two-sided bit as
  // the no-cull flag of its display parameters.
  const KCORE::SHADER_ABC* shader = material != nullptr ? material->GetShaderConst() : nullptr;
  const int32_t savedCull = context->GetCullMode();
  context->SetCullMode(IsDoubleSided() || (shader != nullptr && shader->IsTwoSided()) ? 0 : DEFAULT_CULL);
  const bool savedFog = context->GetStateCache().IsFogEnabled();
  // Fog follows the bit IsVisible stored for this element, whatever the context had; the earlier
  // state returns after the draw.
  context->GetStateCache().SetFogEnable(IsFogged());
  const uint32_t drawFlags = material != nullptr ? (material->GetMaterialFlags() & MATERIAL_ABC::FLAG_STATIC_LIT) : 0;
  DrawEntityGeometry(m_geometry.get(), drawFlags);
  context->GetStateCache().SetFogEnable(savedFog);
  context->DisableAllLights();
  context->SetCullMode(savedCull);
}

}  // namespace VYN::M3D
