// The mesh in a frame: light gathering, hand-over of the geometries to their
// materials or, with shadow records on the node, as geometry references;
// the draws back from the materials with their render states; culling;
// shadow casters and shadow volumes; depth and ray queries; the draws of
// skin clusters.
#include <algorithm>

#include "3DEngine/Sources/Collision/AabbTreeAbc.h"
#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/Display/HdrObject.h"
#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/Display/TransparentObject.h"
#include "3DEngine/Sources/SceneGraph/Entities/Light/LightAbc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshHooks.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/SoftBody.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Material/MaterialAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCore/Sources/Display/DisplayReferenceFactory.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/ShaderAbc.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Math/Sphere.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/Physic/PhysicalParticleSolver.h"

namespace VYN::M3D {

namespace {

// Steers the whole path from light gathering to the draw through one table of callbacks. Without
// addMaterialToZone a material draws its primitive at once, without addReference a local array
// supplies the references, and without drawGeometry the device geometry draws itself. Each use
// tests its pointer first, so a hook may stay null.
MESH_DISPLAY_HOOKS s_meshHooks;

// Engine cull index the draws return to: counter-clockwise faces culled.
constexpr int32_t MESH_DEFAULT_CULL = 2;
// Engine comparison index EQUAL: a skinned blended, alpha-tested part keeps
// only its opaque texels.
constexpr int32_t SKINNED_ALPHA_EQUAL = 2;
// What a skinned part's box of bone positions grows by beyond its margin.
constexpr float SKINNED_BOX_MARGIN = 40.0f;
// Node flag that carries the crossing result of TestVisibility to NewReference, which copies it
// into reference bit 0x4.
constexpr uint32_t MESH_NODE_CROSSES_PLANE = 0x80000;
// Distance at which BuildShadowVolume places a directional light from the mesh's node, so that it
// can be handled as a position like a point light.
constexpr float MESH_DIRECTIONAL_DISTANCE = 1000000.0f;
constexpr float MESH_SKIN_BOX_MARGIN = 40.0f;

// The cast from void* is unchecked: every context handed to the mesh must really point to a
// VYN::DISPLAY_PARAMETERS, with the drawn node in word 0.
NODE* NodeOfContext(void* context) {
  return context != nullptr ? static_cast<VYN::DISPLAY_PARAMETERS*>(context)->GetPointer<NODE>(0) : nullptr;
}

// Null when the node has no zone above it or that node's entity is not a ZONE; GatherLights then
// finds no lights.
ZONE* ZoneOfNode(NODE& node) {
  NODE* zoneNode = node.FindZoneFatherNode();
  return zoneNode != nullptr ? KCOM::OfClass<ZONE>(zoneNode->GetEntity()) : nullptr;
}

LIGHT_ABC* LightOfNode(NODE* node) { return node != nullptr ? KCOM::OfClass<LIGHT_ABC>(node->GetEntity()) : nullptr; }

// The lit marker a material draws by: the dynamic-lit one first, as the
// mesh's derived flags pick it (the mesh gathers only those lights), then
// the static-lit one; 0 for neither.
uint16_t LitMarker(const MATERIAL_ABC* material) {
  const uint16_t flags = material != nullptr ? material->GetMaterialFlags() : 0;
  // The order of the tests decides for a material with both bits: it draws with the dynamic lights
  // and the dynamic ambient, and the static ones are ignored.
  if ((flags & MATERIAL_ABC::FLAG_DYNAMIC_LIT) != 0) return MATERIAL_ABC::FLAG_DYNAMIC_LIT;
  return flags & MATERIAL_ABC::FLAG_STATIC_LIT;
}

// Drops a light only when both conditions hold: it casts a dynamic shadow and its shadow mode is
// projected. With just one of them it still lights the mesh.
bool KeepsLight(const LIGHT_ABC& light) {
  return !(light.CastsDynamicShadow() && light.GetShadowMode() == LIGHT_ABC::SHADOW_MODE_PROJECTED);
}

// A missing hook counts as no records, which sends Display down the material path, unless pass
// records exist, and ends the shadow caster calls early.
bool HasLitOrCasterRecords(NODE& node) {
  return s_meshHooks.hasLitOrCasterRecords != nullptr && s_meshHooks.hasLitOrCasterRecords(node);
}

// Flag 0x1000 and the fog values of a reference from the render context's
// fog switch.
void PutContextFog(KCORE::GEOMETRY_REF& reference, RENDER_CONTEXT* context) {
  // Used for casters and skinned references, which follow the context's switch; SubmitGeometry
  // goes by the node's own fog flag instead. With fog off, only the bit is cleared and the old fog
  // values stay in the reference.
  const bool fog = context != nullptr && context->GetStateCache().IsFogEnabled();
  reference._nFlags = fog ? (reference._nFlags | 0x1000u) : (reference._nFlags & ~0x1000u);
  if (!fog) return;
  reference._rFogStart = context->GetStateCache().GetFogStart();
  reference._rFogEnd = context->GetStateCache().GetFogEnd();
  reference._FogColor = COLOR(context->GetStateCache().GetFogColor());
}

bool HasPassRecords(NODE& node) { return s_meshHooks.hasPassRecords != nullptr && s_meshHooks.hasPassRecords(node); }

// Without a pipeline the references come from one static array that starts over once BLOCK of them
// are used, so a pointer from here must not be kept beyond the current draw. Callers must also
// accept null from the hook.
KCORE::GEOMETRY_REF* AddReference() {
  if (s_meshHooks.addReference != nullptr) return s_meshHooks.addReference();
  static KCORE::GEOMETRY_REF_ARRAY references;
  if (references.GetUsed() >= KCORE::GEOMETRY_REF_ARRAY::BLOCK) references.Reset();
  return references.Add();
}

// Appends after the lights the reference already counts and stops adding at 8; further lights are
// dropped in list order. The reference stores the address of the light's record, so the light must
// outlive it.
void AddLightsToReference(KCORE::GEOMETRY_REF& reference, const std::vector<COM_INSTANCE>& lights) {
  for (const COM_INSTANCE& lightNode : lights) {
    LIGHT_ABC* light = LightOfNode(KCOM::OfClass<NODE>(lightNode.GetCommunicator(0)));
    if (light == nullptr || !KeepsLight(*light) || reference._nLightCount >= 8) continue;
    reference._pLights[reference._nLightCount++] = &light->GetRecord();
  }
}

// Lights enabled here stay on in the context until DisableAllLights, which the calling draw has to
// issue once its geometry is out.
void EnableLights(RENDER_CONTEXT& context, const std::vector<COM_INSTANCE>& lights) {
  for (const COM_INSTANCE& lightNode : lights) {
    LIGHT_ABC* light = LightOfNode(KCOM::OfClass<NODE>(lightNode.GetCommunicator(0)));
    if (light != nullptr && KeepsLight(*light)) context.EnableLight(&light->GetRecord());
  }
}

void EnableLightRecords(RENDER_CONTEXT& context, const std::vector<const void*>& records) {
  for (const void* record : records) {
    // The records arrive untyped from the skin parameters, so whoever fills those lists must store
    // LIGHT_SOURCE pointers. Only null and switched-off records are skipped; the KeepsLight rule
    // is not applied to them.
    const auto* light = static_cast<const KCORE::LIGHT_SOURCE*>(record);
    if (light != nullptr && !light->IsOff()) context.EnableLight(light);
  }
}

// The pipeline's geometry draw, or the render context's draw of a geometry
// whose device buffers hold its data.
void DrawMeshGeometry(KCORE::GEOMETRY_ABC* geometry, uint32_t drawFlags) {
  if (geometry == nullptr) return;
  if (s_meshHooks.drawGeometry != nullptr) {
    // The pipeline gets the draw flags; the fallback below does not use them.
    s_meshHooks.drawGeometry(geometry, int32_t(drawFlags));
    return;
  }
  // Without a pipeline: the whole geometry through the current shader.
  auto* device = dynamic_cast<KCORE::GEOMETRY_DX*>(geometry);
  if (RENDER_MANAGER::CurrentContext() == nullptr || device == nullptr || device->GetVertexBuffer() == nullptr) return;
  const bool indexed = geometry->GetPrimitiveKind() == KCORE::GEOMETRY_ABC::KIND_INDEXED_STRIP ||
                       geometry->GetPrimitiveKind() == KCORE::GEOMETRY_ABC::KIND_INDEXED_LIST;
  device->SetDrawFirstVertex(0);
  // The draw range depends on the primitive kind. An indexed geometry with 4 vertices and 6
  // indices sets a vertex count of 4 and an element count of 6; an unindexed one with 6 vertices
  // sets 0 and 6.
  device->SetDrawVertexCount(indexed ? geometry->GetVertexCount() : 0);
  device->SetDrawFirstIndex(0);
  device->SetDrawElementCount(uint32_t(indexed ? geometry->GetIndexCount() : geometry->GetVertexCount()));
  device->Draw();
}

// Asks the hook first, then the display manager's camera node. When both fail, the starting value
// is what remains, so distances are then measured from the origin unless the hook wrote to
// position before refusing.
VECTOR CameraPosition() {
  VECTOR position(0.0f, 0.0f, 0.0f);
  if (s_meshHooks.getCameraPosition != nullptr && s_meshHooks.getCameraPosition(position)) return position;
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
  NODE* camera =
      display != nullptr ? KCOM::OfClass<NODE>(display->GetCameraReferenceNode().GetCommunicator(0)) : nullptr;
  return camera != nullptr ? camera->GetGlobalPosition() : position;
}

// Without a display manager the result is 0, so each viewport test below reads as off: no glow
// pass, no viewport shadows and no VIEWPORT_FLAG5.
uint32_t ViewportFlags() {
  const DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
  return display != nullptr ? display->GetCurrentViewportFlags() : 0;
}

// The box of a soft body's world volume as an oriented box.
KCORE::OBB BoxOfVolume(const KCORE::BOUNDING_VOLUME* volume) {
  // A null volume fails both casts, as does a volume of another kind, and the box is then returned
  // as default-constructed.
  KCORE::OBB box;
  if (const auto* aabb = dynamic_cast<const KCORE::AABB*>(volume))
    box.SetFromAABB(*aabb);
  else if (const auto* obb = dynamic_cast<const KCORE::OBB*>(volume))
    box = *obb;
  return box;
}

}  // namespace

// Copies the whole table, so a hook left null in the new table also removes the one installed
// before.
void InstallMeshDisplayHooks(const MESH_DISPLAY_HOOKS& hooks) { s_meshHooks = hooks; }
const MESH_DISPLAY_HOOKS& GetMeshDisplayHooks() { return s_meshHooks; }
// This and the next function give other entities access to the file-local helpers, so that they
// share the same reference array and the same draw fallback.
KCORE::GEOMETRY_REF* AddEntityReference() { return AddReference(); }
void DrawEntityGeometry(KCORE::GEOMETRY_ABC* geometry, uint32_t drawFlags) { DrawMeshGeometry(geometry, drawFlags); }

// Doubles as the test for a usable soft body: null means there is none or it has no solver. The
// pointer leads to the soft body's own box, not to a copy.
const KCORE::BOUNDING_VOLUME* MESH::SoftBodyBox() const {
  return m_softBody != nullptr && m_softBody->GetSolver() != nullptr ? &m_softBody->GetWorldBox() : nullptr;
}

// A driving soft body is drawn without the node's matrix: SetWorldMatrixOf sets the identity and
// SubmitGeometry leaves the matrix out. In mode 0 the node's matrix still applies there.
bool MESH::IsSoftBodyDriving() const { return SoftBodyBox() != nullptr && m_softBody->GetMode() != 0; }

void MESH::OutputSoftBody() {
  // The soft body has to update its geometry before the result is applied to the mesh's
  // geometries. The second step also runs for a soft body without a solver.
  if (SoftBodyBox() != nullptr) m_softBody->UpdateGeometry();
  ApplySoftBodyToGeometries();
}

void MESH::ApplySoftBodyToGeometries() {
  if (m_softBody != nullptr) m_softBody->ApplyToGeometries(*this);
}

// Clears the solver's not-seen mark. It is called when the mesh passes the visibility test and
// when it is submitted as a caster, so a body seen only through its shadow is marked as seen too.
void MESH::WakeSoftBody() {
  if (SoftBodyBox() != nullptr) m_softBody->GetSolver()->SetNotSeen(false);
}

// Bit 0 is set for a mesh that is not dynamically lit. Mesh flags from bit 11 up move down to bit
// 8 and up: 0x1800 shifted right by 11 is 3, and shifted left by 8 gives 0x300. Flags below bit 11
// are lost on the way.
uint32_t MESH::GetDrawFlags() const {
  uint32_t flags = (m_flags & FLAG_DYNAMIC_LIT) == 0 ? 1u : 0u;
  flags |= ((m_flags >> 11) << 8) & 0x1FFFFFFFu;
  return flags;
}

// Runs ahead of drawing and of shadow casting. Each geometry's value selects an entry of the
// shared data set, which is then applied to that geometry; a negative value selects none.
void MESH::UpdateVertexData() {
  if (m_vertexDataSet.IsNull() || m_geometryValues.empty()) return;
  auto* set = dynamic_cast<MESH_VERTEX_DATA_SET*>(m_vertexDataSet.GetCommunicator(0));
  if (set == nullptr) return;
  for (int32_t i = 0; i < GetGeometryCount(); ++i) {
    const int32_t entry = GetGeometryValue(i);
    // An entry the set does not hold leaves the geometry as it is.
    if (entry >= 0 && entry < set->GetEntryCount()) set->ApplyEntry(entry, *m_geometries[size_t(i)]);
  }
}

// ---- lights ----

void MESH::GatherLights(VYN::DISPLAY_PARAMETERS& parameters) {
  // Both lists are emptied first, so a mesh without a node, zone or bounding sphere ends with no
  // lights rather than those of the last call. The two ambient colours are not reset and keep
  // their last values.
  m_dynamicLights.clear();
  m_staticLights.clear();
  NODE* node = parameters.GetPointer<NODE>(0);
  const KCORE::BOUNDING_VOLUME* local = m_localSphere.get();
  const auto* sphere = local != nullptr && local->GetKind() == KCORE::BOUNDING_VOLUME::KIND_SPHERE
                           ? static_cast<const KCORE::SPHERE*>(local)
                           : nullptr;
  ZONE* zone = node != nullptr ? ZoneOfNode(*node) : nullptr;
  if (node != nullptr && sphere != nullptr && zone != nullptr) {
    // The test needs the sphere in world space. A copy is moved because m_localSphere must stay in
    // mesh space for later calls and for RayCast.
    KCORE::SPHERE moved(*sphere);
    moved.Transform(node->GetGlobalMatrix());
    // A light joins the list when it is switched on and reaches the moved sphere. The KeepsLight
    // rule is applied later, when the lists are put into a reference or the render context.
    auto gather = [&](ZONE::CONTAINER_KIND kind, std::vector<COM_INSTANCE>& into) {
      for (NODE* lightNode : zone->GetContainer(kind)) {
        LIGHT_ABC* light = LightOfNode(lightNode);
        if (light != nullptr && light->IsSwitchedOn() && light->Reaches(node, moved, lightNode->GetGlobalMatrix()))
          into.emplace_back(lightNode);
      }
    };
    // Each kind is gathered only if the mesh carries the matching flag, so a material whose marker
    // has no counterpart in the mesh flags draws with an empty list.
    if ((m_flags & FLAG_STATIC_LIT) != 0) {
      gather(ZONE::SECOND_LIGHTS, m_staticLights);
      m_staticAmbient = zone->GetStaticAmbient();
    }
    if ((m_flags & FLAG_DYNAMIC_LIT) != 0) {
      gather(ZONE::LIGHTS, m_dynamicLights);
      m_dynamicAmbient = zone->GetDynamicAmbient();
    }
  }
  // Set even when nothing was found. It keeps Display and DisplayShadowCaster from gathering again
  // until Display clears it.
  m_flags |= FLAG_LIGHTS_GATHERED;
}

void MESH::UpdateLighting(void* context) {
  auto* parameters = static_cast<VYN::DISPLAY_PARAMETERS*>(context);
  NODE* node = NodeOfContext(context);
  if (node == nullptr) return;
  // Gathers unconditionally, unlike Display, so lists left from an earlier call are replaced here
  // and then reused by the display of the same frame.
  GatherLights(*parameters);
  if (s_meshHooks.computeEntityLighting != nullptr)
    s_meshHooks.computeEntityLighting(*node, m_worldBox, m_dynamicLights, parameters->GetFrustum());
}

// ---- submission ----

void MESH::AddPrimitiveToMaterial(MATERIAL_ABC& material, NODE* node, int32_t i) {
  if (s_meshHooks.addMaterialToZone == nullptr) {
    // No zone collects materials: the material draws the primitive at once.
    material.AddPrimitive(node, i);
    M3D::DISPLAY_PARAMETERS immediate;
    material.SubmitPrimitives(immediate);
    return;
  }
  // The zone must learn of a material once, at its first primitive, so the count has to be read
  // before AddPrimitive raises it.
  if (material.GetPrimitiveCount() == 0) s_meshHooks.addMaterialToZone(material);
  material.AddPrimitive(node, i);
}

// Brings vertices, lights and soft body up to date, then sends each geometry one of three ways:
// drawn at once without a material, handed to its material, or submitted as a reference when the
// node has shadow records.
void MESH::Display(void* context) {
  NODE* node = NodeOfContext(context);
  if (node == nullptr) return;
  auto& parameters = *static_cast<VYN::DISPLAY_PARAMETERS*>(context);
  UpdateVertexData();
  if ((m_flags & FLAG_LIGHTS_GATHERED) == 0) GatherLights(parameters);
  OutputSoftBody();
  // Lit or caster records count only for a mesh that casts shadows; pass records count for any
  // mesh.
  const bool shadowRecords =
      ((m_flags & FLAG_CASTS_SHADOWS) != 0 && HasLitOrCasterRecords(*node)) || HasPassRecords(*node);
  for (int32_t i = 0; i < GetGeometryCount(); ++i) {
    MATERIAL_ABC* material = GetMaterial(i);
    if (material == nullptr) {
      DrawGeometryWithoutMaterial(i, *node);
      continue;
    }
    if (!shadowRecords) {
      AddPrimitiveToMaterial(*material, node, i);
      continue;
    }
    bool main = true;
    // A blended geometry without alpha test goes both ways: its material draws it, and the
    // reference is still submitted but with the main bit 0x800 off.
    if (!material->IsAlphaTested() && (material->GetMaterialFlags() & MATERIAL_ABC::FLAG_BLENDED) != 0) {
      main = false;
      AddPrimitiveToMaterial(*material, node, i);
    }
    SubmitGeometry(parameters, i, *material, main);
  }
  // Ends the validity of the gathered lights, so the next frame gathers afresh for wherever the
  // node and the lights are by then.
  m_flags &= ~FLAG_LIGHTS_GATHERED;
}

// Creates a reference and fills the parts common to the main, caster and skinned submissions. Bits
// 0x800, 0x1000 and 0x8000 are left for the caller to settle, as are the bounds, the lights and
// the alpha values. Null means no reference could be had and the geometry is to be skipped.
KCORE::GEOMETRY_REF* MESH::NewReference(NODE& node, int32_t i, MATERIAL_ABC& material, bool noMatrix) {
  KCORE::GEOMETRY_ABC* geometry = GetGeometry(i);
  KCORE::SHADER_ABC* shader = material.GetShader();
  // The geometry receives the address of the slot in m_materials, so that array must not be
  // reallocated while the geometry still uses it.
  geometry->SetMaterial(&m_materials[size_t(i)], shader);
  KCORE::GEOMETRY_REF* reference = AddReference();
  if (reference == nullptr) return nullptr;
  reference->_pGeometry = geometry;
  reference->_pShader = shader;
  // Starts from the bits the reference already has. put sets or clears each bit explicitly, so a
  // value left from an earlier use of the reference cannot survive in the bits handled here.
  uint32_t flags = reference->_nFlags;
  auto put = [&flags](uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); };
  if (noMatrix) {
    reference->_pWorldMatrix = nullptr;
    put(0x1, true);
  } else {
    // The reference points at the node's matrix and does not copy it, so the node must live until
    // the reference is consumed.
    reference->_pWorldMatrix = &node.GetGlobalMatrix();
    put(0x1, (m_flags & FLAG_WORLD_SPACE) != 0);
  }
  put(0x2, (m_flags & FLAG_NO_CULL) != 0);
  put(0x80, (m_flags & FLAG_CASTS_SHADOWS) != 0);
  // Set when the mesh has no shadow setting of its own and the viewport has VIEWPORT_FLAG5.
  // BuildShadowVolume stores the exact opposite in volume.clear.
  put(0x100, (m_flags & FLAG_OWN_SHADOW_SETTING) == 0 && (ViewportFlags() & DISPLAY_MANAGER::VIEWPORT_FLAG5) != 0);
  put(0x4, node.HasFlag(MESH_NODE_CROSSES_PLANE));
  put(0x10, false);
  put(0x400, (m_flags & FLAG_REF_400) != 0);
  put(0x200, (m_flags & FLAG_REF_200) != 0);
  put(0x20, (m_flags & FLAG_STATIC_LIT) != 0);
  reference->_nFlags = flags;
  reference->_nGeometryIndex = i;
  // A default only: submissions of lit materials replace it with the ambient of their zone.
  if (RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext()) reference->_AmbientColor = context->GetCurrentAmbient();
  return reference;
}

void MESH::SubmitGeometry(VYN::DISPLAY_PARAMETERS& parameters, int32_t i, MATERIAL_ABC& material, bool main) {
  NODE* node = parameters.GetPointer<NODE>(0);
  if (node == nullptr || GetGeometry(i) == nullptr) return;
  KCORE::GEOMETRY_REF* reference = NewReference(*node, i, material, IsSoftBodyDriving());
  if (reference == nullptr) return;
  auto put = [reference](uint32_t bit, bool on) {
    reference->_nFlags = on ? (reference->_nFlags | bit) : (reference->_nFlags & ~bit);
  };
  put(0x800, main);
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  // The fog decision is the node's, made by DecideNodeFog during the visibility test, while start,
  // end and colour come from the render context.
  const bool fog = node->HasFlag(NODE::FLAG_FOG);
  put(0x1000, fog);
  if (fog && context != nullptr) {
    reference->_rFogStart = context->GetStateCache().GetFogStart();
    reference->_rFogEnd = context->GetStateCache().GetFogEnd();
    reference->_FogColor = COLOR(context->GetStateCache().GetFogColor());
  }
  // Runs before the bounds, lights and alpha bit are written, so changes made to the bounds or to
  // bit 0x8000 in this call are overwritten below.
  AdjustGeometryRef(&parameters, *reference);
  // Both volumes point at the mesh's own m_worldBox. Whatever recomputes that box before the
  // reference is read changes the reference's bounds as well.
  reference->_pBoundingVolume = &m_worldBox;
  reference->_pCullingVolume = &m_worldBox;
  const uint16_t marker = LitMarker(&material);
  if (marker == MATERIAL_ABC::FLAG_DYNAMIC_LIT) {
    reference->_AmbientColor = m_dynamicAmbient;
    AddLightsToReference(*reference, m_dynamicLights);
  } else if (marker == MATERIAL_ABC::FLAG_STATIC_LIT) {
    reference->_AmbientColor = m_staticAmbient;
    AddLightsToReference(*reference, m_staticLights);
  }
  const bool alphaTested = material.IsAlphaTested();
  put(0x8000, alphaTested);
  if (alphaTested) {
    // Index 2 is EQUAL, so with a reference value of 255 only fully opaque texels pass.
    reference->_nAlphaFunc = 2;
    reference->_nAlphaRef = 255;
  }
  if (s_meshHooks.linkReference != nullptr) {
    const bool blended = reference->_pShader != nullptr &&
                         (reference->_pShader->GetFlags() & KCORE::SHADER_ABC::FLAG_TRANSPARENT) != 0;
    // The fourth argument is true when the node has only pass records. The last one hands on
    // FLAG_REF_200, which UpdateWorldBox sets from its crossing result.
    s_meshHooks.linkReference(*node, reference, blended, !HasLitOrCasterRecords(*node), (m_flags & FLAG_REF_200) != 0);
  }
}

// ---- draws ----

void MESH::SetWorldMatrixOf(NODE& node) {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  if (context == nullptr) return;
  // The vertices of a driving soft body are taken as they stand in world space; applying the
  // node's matrix would move them a second time.
  if (IsSoftBodyDriving())
    context->SetWorldMatrix(&MATRIX::IDENTITY);
  else
    context->SetWorldMatrix(&node.GetGlobalMatrix());
}

// Draws one geometry at once and sets up every state it relies on itself, since the previous draw
// may have been a skinned or alpha-tested one. Fog, lights and cull mode are put back afterwards;
// shader, world matrix and ambient are left as set.
void MESH::DrawWithStates(int32_t i, NODE& node, KCORE::SHADER_ABC* shader, bool withMaterial) {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  KCORE::GEOMETRY_ABC* geometry = GetGeometry(i);
  if (context == nullptr || geometry == nullptr) return;
  // Either side can switch culling off: the mesh by its flag or the shader by being two-sided.
  const bool noCull = (m_flags & FLAG_NO_CULL) != 0 || (shader != nullptr && shader->IsTwoSided());
  context->SetShader(shader);
  // The geometry keeps the shader it is drawn with.
  if (geometry->GetShader() != shader) geometry->SetMaterial(withMaterial ? &m_materials[size_t(i)] : nullptr, shader);
  context->SetCullMode(noCull ? 0 : MESH_DEFAULT_CULL);
  context->SetLightingEnable(true);
  if (withMaterial) {
    const uint16_t marker = LitMarker(GetMaterial(i));
    if (marker == MATERIAL_ABC::FLAG_DYNAMIC_LIT) {
      context->SetCurrentAmbient(m_dynamicAmbient);
      EnableLights(*context, m_dynamicLights);
    } else if (marker == MATERIAL_ABC::FLAG_STATIC_LIT) {
      context->SetCurrentAmbient(m_staticAmbient);
      EnableLights(*context, m_staticLights);
    }
  }
  // DrawSkinnedPart leaves vertex blending enabled when it returns, so a rigid draw has to switch
  // it off before setting its single world matrix.
  context->SetVertexBlend(3, false);
  SetWorldMatrixOf(node);
  {
    // The hooks of derived meshes find the node drawn for in word 0.
    VYN::DISPLAY_PARAMETERS drawn;
    drawn.SetPointer(VYN::DISPLAY_PARAMETERS::WORD_CURRENT_NODE, &node);
    PrepareGeometry(&drawn, i);
  }
  context->GetStateCache().SetAlphaTestEnable(false);
  // The node's fog flag applies to this draw alone. The context's own switch is saved here and
  // restored after the draw, because PutContextFog and DecideNodeFog read it for other entities.
  const bool previousFog = context->GetStateCache().IsFogEnabled();
  context->GetStateCache().SetFogEnable(node.HasFlag(NODE::FLAG_FOG));
  DrawMeshGeometry(geometry, GetDrawFlags());
  context->GetStateCache().SetFogEnable(previousFog);
  // Lights add up in the context, so without this call the next geometry would also be lit by this
  // one's.
  context->DisableAllLights();
  context->SetCullMode(MESH_DEFAULT_CULL);
}

void MESH::DrawGeometrySubset(int32_t i, NODE& node) {
  MATERIAL_ABC* material = GetMaterial(i);
  if (material == nullptr) {
    DrawGeometryWithoutMaterial(i, node);
    return;
  }
  DrawWithStates(i, node, material->GetShader(), true);
}

void MESH::DrawGeometryWithoutMaterial(int32_t i, NODE& node) { DrawWithStates(i, node, nullptr, false); }

// The materials call the draws back through these three entry points, which all end in the same
// immediate draw; the last argument of the two passes is not used.
void MESH::DrawPrimitivePass1(NODE& node, int32_t primitive, int32_t) { DrawGeometrySubset(primitive, node); }
void MESH::DrawPrimitivePass2(NODE& node, int32_t primitive, int32_t) { DrawGeometrySubset(primitive, node); }
void MESH::DrawPrimitive(NODE& node, int32_t primitive) { DrawGeometrySubset(primitive, node); }

// ---- visibility ----

bool MESH::TestVisibility(VYN::DISPLAY_PARAMETERS& parameters) {
  if ((m_flags & FLAG_HIDDEN) != 0) return false;
  NODE* node = parameters.GetPointer<NODE>(0);
  if (node == nullptr || m_localBox == nullptr) return false;
  // Leaves the tested box in m_worldBox, where the fog decision, the references and the distance
  // queries pick it up.
  auto test = [&](bool useSoftBody, bool& crosses) {
    if (useSoftBody) {
      m_worldBox = BoxOfVolume(SoftBodyBox());
    } else {
      m_worldBox = *m_localBox;
      // Flag 0 says that the local box is already in world space. The skinned paths set it because
      // they build the box from bone positions; transforming it again would displace it.
      if (!parameters.GetFlag(0)) m_worldBox.Transform(node->GetGlobalMatrix());
    }
    return TestBoxCulling(m_worldBox, parameters.GetFrustum(), crosses);
  };
  bool crosses = false;
  bool visible = test(SoftBodyBox() != nullptr, crosses);
  // The soft body's box alone cannot reject the mesh: when it fails, the local box under the
  // node's matrix gets a second chance and stays in m_worldBox.
  if (!visible && SoftBodyBox() != nullptr) visible = test(false, crosses);
  if (!visible) return false;
  // Reached only by a visible mesh. A culled one keeps the fog and crossing flags of its last
  // visible test.
  DecideNodeFog(*node, m_worldBox);
  node->SetFlag(MESH_NODE_CROSSES_PLANE, crosses);
  WakeSoftBody();
  return true;
}

bool MESH::IsVisible(void* context) {
  if (context == nullptr) return false;
  auto& parameters = *static_cast<VYN::DISPLAY_PARAMETERS*>(context);
  // Runs even when an ancestor will decide, because it also refreshes this mesh's world box and
  // its node's fog flag.
  const bool own = TestVisibility(parameters);
  if ((m_flags & FLAG_FOLLOWS_ANCESTOR) == 0) return own;
  NODE* node = parameters.GetPointer<NODE>(0);
  // Climbs to the nearest ancestor that holds a mesh or a skeleton and returns that one's result.
  // Nodes with no entity or another kind are passed over, while an entity that is not loaded ends
  // the climb and leaves the mesh's own result.
  for (NODE* father = node != nullptr ? node->GetFatherNode() : nullptr; father != nullptr;
       father = father->GetFatherNode()) {
    if (!father->IsEntityLoaded()) break;
    ENTITY_ABC* entity = father->GetEntity();
    if (entity == nullptr) continue;
    const int32_t kind = entity->GetEntityType();
    if (kind != KIND_MESH && kind != KIND_SKELETON) continue;
    // The ancestor's box says nothing about where this mesh crosses the planes, so the node is
    // marked as crossing whatever its own test found.
    node->SetFlag(MESH_NODE_CROSSES_PLANE, true);
    // A copy takes the father in word 0, so the caller's parameters still name this node
    // afterwards.
    VYN::DISPLAY_PARAMETERS copy(parameters);
    copy.SetPointer(0, father);
    // Calls TestVisibility and not IsVisible, so an ancestor mesh answers for itself and the climb
    // does not continue from it.
    if (auto* mesh = dynamic_cast<MESH*>(entity)) return mesh->TestVisibility(copy);
    return entity->IsVisible(&copy);
  }
  return own;
}

// Tests against the given frustum only, without portal or culling lists. Returns false, with the
// box unchanged, when there is no soft body and either the node or the local box is missing.
bool MESH::UpdateWorldBox(VYN::DISPLAY_PARAMETERS& parameters) {
  NODE* node = parameters.GetPointer<NODE>(0);
  if (SoftBodyBox() != nullptr) {
    m_worldBox = BoxOfVolume(SoftBodyBox());
  } else {
    if (node == nullptr || m_localBox == nullptr) return false;
    m_worldBox = *m_localBox;
    m_worldBox.Transform(node->GetGlobalMatrix());
  }
  bool inside = false, crosses = false;
  const bool visible = m_worldBox.TestHexahedron(parameters.GetFrustum().hexahedron, inside, crosses);
  // The crossing result goes into a mesh flag that later references carry; a mesh found outside
  // keeps the flag's old value.
  if (visible) SetFlag(FLAG_REF_200, crosses);
  return visible;
}

// ---- shadows ----

void MESH::DisplayShadowCaster(VYN::DISPLAY_PARAMETERS& parameters) {
  NODE* node = parameters.GetPointer<NODE>(0);
  UpdateVertexData();
  if (node == nullptr || !HasLitOrCasterRecords(*node)) return;
  // Leaves FLAG_LIGHTS_GATHERED set, so a Display that follows uses the lists gathered here.
  if ((m_flags & FLAG_LIGHTS_GATHERED) == 0) GatherLights(parameters);
  const KCORE::BOUNDING_VOLUME* volume = SoftBodyBox();
  // Without a soft body the caster uses m_worldBox as the last visibility or box update left it;
  // nothing recomputes it here.
  SubmitShadowCaster(parameters, volume != nullptr ? *volume : static_cast<const KCORE::BOUNDING_VOLUME&>(m_worldBox));
}

// Submits every geometry that has a material as a caster, with its bones when skin is given. The
// references keep the address of volume, so it must stay alive and in place until they are
// consumed.
void MESH::SubmitShadowCaster(VYN::DISPLAY_PARAMETERS& parameters, const KCORE::BOUNDING_VOLUME& volume,
                              const MESH_SKIN_PARAMETERS* skin) {
  NODE* node = parameters.GetPointer<NODE>(0);
  if (node == nullptr || (m_flags & FLAG_CASTS_SHADOWS) == 0 || !HasLitOrCasterRecords(*node)) return;
  OutputSoftBody();
  WakeSoftBody();
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  for (int32_t i = 0; i < GetGeometryCount(); ++i) {
    MATERIAL_ABC* material = GetMaterial(i);
    if (material == nullptr) continue;
    // A skinned part casts with its bones, a bad one not at all.
    const MESH_SKIN_SUBSET* subset = skin != nullptr ? SkinnedSubset(i, *skin) : nullptr;
    if (skin != nullptr && subset == nullptr) continue;
    KCORE::GEOMETRY_REF* reference = NewReference(*node, i, *material, SoftBodyBox() != nullptr);
    if (reference == nullptr) continue;
    if (subset != nullptr) SetSkinnedBones(*reference, *skin, *subset);
    auto put = [reference](uint32_t bit, bool on) {
      reference->_nFlags = on ? (reference->_nFlags | bit) : (reference->_nFlags & ~bit);
    };
    // Clearing the main bit marks the reference as a caster only, not as part of the visible
    // picture.
    put(0x800, false);
    PutContextFog(*reference, context);
    AdjustGeometryRef(&parameters, *reference);
    reference->_pBoundingVolume = &volume;
    reference->_pCullingVolume = &volume;
    // Counts the alpha test only for a blended material, so the reference of an alpha-tested but
    // unblended one carries no alpha test.
    const bool alphaTested =
        (material->GetMaterialFlags() & MATERIAL_ABC::FLAG_BLENDED) != 0 && material->IsAlphaTested();
    put(0x8000, alphaTested);
    if (alphaTested) {
      reference->_nAlphaFunc = 2;
      reference->_nAlphaRef = 255;
    }
    if (s_meshHooks.linkReference != nullptr) {
      const bool blended = reference->_pShader != nullptr &&
                           (reference->_pShader->GetFlags() & KCORE::SHADER_ABC::FLAG_TRANSPARENT) != 0;
      s_meshHooks.linkReference(*node, reference, blended, false, false);
    }
  }
}

namespace {

// The shadow volume of one light for a mesh, or false for a light that casts
// none (a spot light, or no light).
bool BuildShadowVolume(MESH& mesh, NODE& node, NODE& lightNode, int32_t value, uint8_t mode,
                       MESH_SHADOW_VOLUME& volume) {
  LIGHT_ABC* light = LightOfNode(&lightNode);
  if (light == nullptr) return false;
  const int32_t kind = light->GetEntityType();
  // Spot lights end here, before anything has been written to the volume or to the mesh's
  // geometries.
  if (kind != KIND_POINT_LIGHT && kind != KIND_DIRECTIONAL_LIGHT) return false;
  const MATRIX& world = node.GetGlobalMatrix();
  MATRIX inverse;
  inverse.SetInverseAffine(world);
  VECTOR position;
  if (kind == KIND_DIRECTIONAL_LIGHT) {
    const MATRIX& lightMatrix = lightNode.GetGlobalMatrix();
    const VECTOR& axis = light->GetLocalDirection();
    // Turns the light's local direction by the upper three rows of its matrix. The translation row
    // is left out because a direction has no position.
    VECTOR turned(axis.x * lightMatrix.m[0][0] + axis.y * lightMatrix.m[1][0] + axis.z * lightMatrix.m[2][0],
                  axis.x * lightMatrix.m[0][1] + axis.y * lightMatrix.m[1][1] + axis.z * lightMatrix.m[2][1],
                  axis.x * lightMatrix.m[0][2] + axis.y * lightMatrix.m[1][2] + axis.z * lightMatrix.m[2][2]);
    // Turns the direction into a far point seen from this mesh. With an unrotated light, an axis
    // of (0, 1, 0) and the node at (5, 0, 0), the light lands at (5, 1000000, 0).
    const VECTOR origin = node.GetGlobalPosition();
    position = VECTOR(origin.x + turned.x * MESH_DIRECTIONAL_DISTANCE, origin.y + turned.y * MESH_DIRECTIONAL_DISTANCE,
                      origin.z + turned.z * MESH_DIRECTIONAL_DISTANCE);
  } else {
    position = lightNode.GetGlobalPosition();
  }
  VECTOR inMesh;
  // The inverse of the node's matrix brings the light, and below it the camera, into mesh space,
  // where the geometry's vertices are.
  inverse.TransformPoint(position, inMesh);
  VECTOR camera;
  inverse.TransformPoint(CameraPosition(), camera);
  volume.light = COM_INSTANCE(static_cast<const KCOM::COMMUNICATOR*>(light));
  volume.shadowColour = light->GetShadowColour().value;
  volume.mesh = &mesh;
  volume.node = &node;
  volume.clear = (mesh.GetFlags() & MESH::FLAG_OWN_SHADOW_SETTING) != 0 ||
                 (ViewportFlags() & DISPLAY_MANAGER::VIEWPORT_FLAG5) == 0;
  volume.nodeMatrix = world;
  volume.twoSided = (mesh.GetFlags() & MESH::FLAG_NO_CULL) != 0;
  volume.lightInMesh = inMesh;
  volume.lightInWorld = position;
  volume.shadowLength = mesh.GetShadowLength();
  // Length of the camera position in mesh space: (3, 4, 0) gives 5. It is measured in mesh units,
  // so a scaled node changes it.
  volume.cameraDistance = std::sqrt(camera.x * camera.x + camera.y * camera.y + camera.z * camera.z);
  volume.value = value;
  volume.mode = mode;
  // Gives each geometry its current material and shader before the volume is cast; one without a
  // material keeps what it had.
  for (int32_t i = 0; i < mesh.GetGeometryCount(); ++i)
    if (MATERIAL_ABC* material = mesh.GetMaterial(i))
      mesh.GetGeometry(i)->SetMaterial(mesh.GetMaterialReference(i), material->GetShader());
  return true;
}

}  // namespace

// Casts for one light with mode 0 and checks only the node and the kind of light. The shadow,
// viewport and stencil conditions are tested in CastShadowVolumes alone, so a caller of this one
// has to settle them.
void MESH::CastShadowVolume(VYN::DISPLAY_PARAMETERS& parameters, int32_t value, NODE& lightNode) {
  NODE* node = parameters.GetPointer<NODE>(0);
  MESH_SHADOW_VOLUME volume;
  if (node == nullptr || !BuildShadowVolume(*this, *node, lightNode, value, 0, volume)) return;
  if (s_meshHooks.castShadowVolume != nullptr) s_meshHooks.castShadowVolume(volume);
}

void MESH::CastShadowVolumes(VYN::DISPLAY_PARAMETERS& parameters, const std::vector<COM_INSTANCE>& lightNodes,
                             int32_t value) {
  NODE* node = parameters.GetPointer<NODE>(0);
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  // The volumes need stencil support as well as the mesh's own shadow flag and a viewport with
  // shadows on; if one is missing, no light is looked at.
  if (node == nullptr || (m_flags & FLAG_CASTS_SHADOWS) == 0 || display == nullptr ||
      !display->IsShadowVolumeSupported() || context == nullptr || !context->IsStencilAvailable() ||
      (ViewportFlags() & DISPLAY_MANAGER::VIEWPORT_SHADOWS) == 0)
    return;
  for (const COM_INSTANCE& reference : lightNodes) {
    auto* lightNode = KCOM::OfClass<NODE>(reference.GetCommunicator(0));
    LIGHT_ABC* light = LightOfNode(lightNode);
    // An entry that is not a light node gives a null light and is skipped here, which also covers
    // the dereference of lightNode below.
    if (light == nullptr || (light->GetFlags() & LIGHT_ABC::FLAG_SHADOW_BUILDING) == 0) continue;
    // A spot light gets no volume; the lights after it still do.
    MESH_SHADOW_VOLUME volume;
    if (!BuildShadowVolume(*this, *node, *lightNode, value, 1, volume)) continue;
    if (s_meshHooks.castShadowVolume != nullptr) s_meshHooks.castShadowVolume(volume);
  }
}

// ---- queries ----

float MESH::GetCameraDistance(int32_t, NODE* node) {
  // Recomputes m_worldBox as a side effect. With no soft body and no node or local box, the last
  // box is measured instead.
  if (SoftBodyBox() != nullptr) {
    m_worldBox = BoxOfVolume(SoftBodyBox());
  } else if (node != nullptr && m_localBox != nullptr) {
    m_worldBox = *m_localBox;
    m_worldBox.Transform(node->GetGlobalMatrix());
  }
  // No root is taken of this value, so it can only be compared with other depths from
  // SquareDistance, such as those DisplaySkinnedGeometry sorts by.
  return SquareDistance(CameraPosition(), m_worldBox.GetCenter());
}

// Goes through all geometries without stopping at a hit, since each of them works on the same
// query and a later one may lie nearer.
bool MESH::AnyGeometryHit(RAY_CAST_PARAMETERS& query, const RAY& ray, bool frontFacesOnly) {
  bool hit = false;
  const int32_t faceMode = frontFacesOnly ? KCORE::GEOMETRY_ABC::FACES_BY_SHADER : KCORE::GEOMETRY_ABC::FACES_BOTH;
  for (auto& geometry : m_geometries)
    if (geometry != nullptr && geometry->DispatchByFormat(query, ray, faceMode)) hit = true;
  return hit;
}

bool MESH::RayCast(RAY_CAST_PARAMETERS& query, bool* descend) {
  if (descend != nullptr) *descend = true;
  // Works on a copy, because query.ray has to stay as given for the other entities the query
  // visits.
  RAY ray = query.ray;
  if ((m_flags & FLAG_WORLD_SPACE) == 0) {
    MATRIX inverse;
    inverse.SetInverseAffine(query.GetMatrix());
    // Sphere, collision tree and geometries are in mesh space, so the ray must be brought there
    // before the first test. A world-space mesh skips this.
    ray.Transform(inverse);
  }
  if (m_localSphere == nullptr) return false;
  float distance = 0.0f;
  if (!m_localSphere->IntersectRayDistance(ray, distance)) return false;
  // A ray from inside the sphere is never rejected by the distance.
  if (!m_localSphere->IsPointInside(ray.origin) && query.bestDistance < distance) return false;
  // A collision tree replaces the test of the geometries completely; the front-face restriction
  // below is not handed to it.
  if (m_collisionTree != nullptr) return m_collisionTree->CastGivenRay(query, ray);
  // Mode bit 0x2 asks for front faces only, but a mesh drawn without culling shows both sides and
  // is therefore hit on both.
  const bool frontOnly = (query.mode & 0x2) != 0 && (m_flags & FLAG_NO_CULL) == 0;
  return AnyGeometryHit(query, ray, frontOnly);
}

// ---- skinned draws ----

void MESH::DisplayGeometryPart(int32_t i, MESH_SKIN_PARAMETERS& skin) { DrawSkinnedPart(i, skin, false); }

// Returns the bone subset of a part, or null if anything the skinned code will index or
// dereference is missing or out of range. The callers rely on this and do no checks of their own
// on the bones.
const MESH_SKIN_SUBSET* MESH::SkinnedSubset(int32_t i, const MESH_SKIN_PARAMETERS& skin) {
  KCORE::GEOMETRY_ABC* geometry = GetGeometry(i);
  if (geometry == nullptr) return nullptr;
  // The part's subset and its bones, checked before anything is drawn.
  const int32_t subsetIndex = i < int32_t(m_subsetMapping.size()) ? m_subsetMapping[size_t(i)] : -1;
  const MESH_SKIN_SUBSET* subset =
      subsetIndex >= 0 && subsetIndex < skin.subsetCount && skin.subsets != nullptr ? &skin.subsets[subsetIndex] : nullptr;
  const std::vector<int32_t>& bones = geometry->GetBoneIndexTable();
  // The limit of 4 bones matches the four matrix slots of a draw and the four pose slots of a
  // reference.
  bool valid = subset != nullptr && subset->boneCount >= 1 && subset->boneCount <= 4 && subset->bonePoses != nullptr &&
               skin.boneMatrices != nullptr && int32_t(bones.size()) >= subset->boneCount;
  // Each bone index must fall inside the offset table and each slot must have a pose; the first
  // failure ends the loop.
  for (int32_t j = 0; valid && j < subset->boneCount; ++j)
    valid = bones[size_t(j)] >= 0 && bones[size_t(j)] < skin.boneMatrixCount && subset->bonePoses[j] != nullptr;
  if (valid) return subset;
  // One warning per mesh, not per part: once m_warned is set, other bad parts are left out
  // silently.
  if (!m_warned) LogWarning("MESH %d : skinned part %d has no valid subset or bones; it is not drawn", LogId(), i);
  m_warned = true;
  return nullptr;
}

void MESH::SetSkinnedBones(KCORE::GEOMETRY_REF& reference, const MESH_SKIN_PARAMETERS& skin,
                           const MESH_SKIN_SUBSET& subset) {
  reference._pBindMatrices = BindMatricesOf(skin.boneMatrices, skin.boneMatrixCount);
  reference._nBoneCount = uint32_t(subset.boneCount);
  // All four slots are written, the unused ones with null, so no pose from an earlier use of the
  // reference remains.
  for (int32_t j = 0; j < 4; ++j) reference._pBones[j] = j < subset.boneCount ? subset.bonePoses[j] : nullptr;
}

// Returns a table of pointers to the offsets, shared by all references with the same array and
// count. The count must be at least 1 because front() is read; SkinnedSubset ensures that, as no
// bone index is valid in an empty array. Matrices changed in place are seen without a new table.
MATRIX** MESH::BindMatricesOf(const MATRIX* offsets, int32_t count) {
  for (const auto& table : m_bindTables)
    if (table->front() == offsets && int32_t(table->size()) == count) return table->data();
  // A table is never resized: the references of a frame keep pointing into
  // it, whatever other skeletons draw this mesh.
  auto table = std::make_unique<std::vector<MATRIX*>>(size_t(count));
  for (int32_t k = 0; k < count; ++k) (*table)[size_t(k)] = const_cast<MATRIX*>(&offsets[k]);
  m_bindTables.push_back(std::move(table));
  return m_bindTables.back()->data();
}

void MESH::SubmitSkinnedReference(int32_t i, MESH_SKIN_PARAMETERS& skin, MATERIAL_ABC& material, bool alphaTested) {
  const MESH_SKIN_SUBSET* subset = SkinnedSubset(i, skin);
  if (subset == nullptr || skin.node == nullptr) return;
  NODE& node = *skin.node;
  VYN::DISPLAY_PARAMETERS parameters;
  parameters.SetPointer(0, skin.node);
  parameters.SetFlag(0, true);
  bool main = true;
  // With culling off, the box is not rebuilt and the part counts as main without a test.
  if (!skin.noCulling) {
    KCORE::AABB bonesBox;
    for (int32_t j = 0; j < subset->boneCount; ++j) {
      // The bone's position is the translation row of its pose matrix.
      const MATRIX& pose = *subset->bonePoses[j];
      bonesBox.AddPoint(VECTOR(pose.m[3][0], pose.m[3][1], pose.m[3][2]));
    }
    bonesBox.Inflate(GetBoundsMargin(i) + SKINNED_BOX_MARGIN);
    if (m_localBox == nullptr) m_localBox = std::make_unique<KCORE::OBB>();
    m_localBox->SetFromAABB(bonesBox);
    // Failing the test does not drop the part, as it does in DrawSkinnedPart; it only turns the
    // main bit off, and the reference is still submitted.
    main = TestVisibility(parameters);
  }
  KCORE::GEOMETRY_REF* reference = NewReference(node, i, material, IsSoftBodyDriving());
  if (reference == nullptr) return;
  auto put = [reference](uint32_t bit, bool on) {
    reference->_nFlags = on ? (reference->_nFlags | bit) : (reference->_nFlags & ~bit);
  };
  put(0x800, main);
  PutContextFog(*reference, RENDER_MANAGER::CurrentContext());
  AdjustGeometryRef(&parameters, *reference);
  const KCORE::BOUNDING_VOLUME* box = m_localBox.get();
  reference->_pBoundingVolume = box;
  reference->_pCullingVolume = skin.volume != nullptr ? skin.volume : box;
  // The pipeline blends each bone's offset (by the geometry's bone table)
  // with its pose; the table was checked against the offsets above.
  SetSkinnedBones(*reference, skin, *subset);
  const uint16_t marker = LitMarker(&material);
  // The lights come from the skin parameters, the ambient colours from the mesh. An unlit material
  // leaves records null and the loop does not run.
  const std::vector<const void*>* records = nullptr;
  if (marker == MATERIAL_ABC::FLAG_DYNAMIC_LIT) {
    reference->_AmbientColor = m_dynamicAmbient;
    records = &skin.dynamicLights;
  } else if (marker == MATERIAL_ABC::FLAG_STATIC_LIT) {
    reference->_AmbientColor = m_staticAmbient;
    records = &skin.staticLights;
  }
  // Stops at 8 lights. Null and switched-off records do not use up a slot.
  for (size_t k = 0; records != nullptr && k < records->size() && reference->_nLightCount < 8; ++k) {
    auto* light = static_cast<KCORE::LIGHT_SOURCE*>(const_cast<void*>((*records)[k]));
    if (light != nullptr && !light->IsOff()) reference->_pLights[reference->_nLightCount++] = light;
  }
  put(0x8000, alphaTested);
  if (alphaTested) {
    reference->_nAlphaFunc = SKINNED_ALPHA_EQUAL;
    reference->_nAlphaRef = 255;
  }
  if (s_meshHooks.linkReference != nullptr) {
    const bool blended = reference->_pShader != nullptr &&
                         (reference->_pShader->GetFlags() & KCORE::SHADER_ABC::FLAG_TRANSPARENT) != 0;
    s_meshHooks.linkReference(node, reference, blended, !HasLitOrCasterRecords(node), (m_flags & FLAG_REF_200) != 0);
  }
}

void MESH::DrawSkinnedPart(int32_t i, MESH_SKIN_PARAMETERS& skin, bool alphaTested) {
  MATERIAL_ABC* material = GetMaterial(i);
  KCORE::GEOMETRY_ABC* geometry = GetGeometry(i);
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  if (material == nullptr || geometry == nullptr || context == nullptr || skin.node == nullptr) return;
  // Checked before the first change to the render context, so a part that is refused leaves no
  // state behind.
  const MESH_SKIN_SUBSET* subset = SkinnedSubset(i, skin);
  if (subset == nullptr) return;
  const std::vector<int32_t>& bones = geometry->GetBoneIndexTable();
  KCORE::SHADER_ABC* shader = material->GetShader();
  const bool noCull = (m_flags & FLAG_NO_CULL) != 0 || (shader != nullptr && shader->IsTwoSided());
  context->SetShader(shader);
  context->SetCullMode(noCull ? 0 : MESH_DEFAULT_CULL);
  KCORE::AABB bonesBox;
  for (int32_t j = 0; j < 4; ++j) {
    if (j < subset->boneCount) {
      // The two factors are indexed differently: the offset through the geometry's bone table, the
      // pose directly by its slot in the subset.
      m_boneMatrices[j].SetMul(skin.boneMatrices[bones[size_t(j)]], *subset->bonePoses[j]);
      const MATRIX& pose = *subset->bonePoses[j];
      bonesBox.AddPoint(VECTOR(pose.m[3][0], pose.m[3][1], pose.m[3][2]));
    } else {
      m_boneMatrices[j] = MATRIX::IDENTITY;
    }
  }
  context->SetWorldMatrix(&m_boneMatrices[0]);
  context->SetWorldMatrix1(&m_boneMatrices[1]);
  context->SetWorldMatrix2(&m_boneMatrices[2]);
  context->SetWorldMatrix3(&m_boneMatrices[3]);
  // The first argument is one less than the number of bones: 0 for a single bone, 3 for four.
  context->SetVertexBlend(uint32_t(subset->boneCount - 1), true);
  bonesBox.Inflate(GetBoundsMargin(i));
  if (m_localBox == nullptr) m_localBox = std::make_unique<KCORE::OBB>();
  m_localBox->SetFromAABB(bonesBox);
  VYN::DISPLAY_PARAMETERS parameters;
  parameters.SetPointer(0, skin.node);
  // The box comes from bone poses and is already in world space, so TestVisibility must not apply
  // the node's matrix.
  parameters.SetFlag(0, true);
  if (!skin.noCulling && !TestVisibility(parameters)) {
    // Lights are enabled only after this test, so the cull mode is all that has to be put back on
    // this way out.
    context->SetCullMode(MESH_DEFAULT_CULL);
    return;
  }
  context->SetLightingEnable(true);
  const uint16_t marker = LitMarker(material);
  if (marker == MATERIAL_ABC::FLAG_DYNAMIC_LIT) {
    context->SetCurrentAmbient(m_dynamicAmbient);
    EnableLightRecords(*context, skin.dynamicLights);
  } else if (marker == MATERIAL_ABC::FLAG_STATIC_LIT) {
    context->SetCurrentAmbient(m_staticAmbient);
    EnableLightRecords(*context, skin.staticLights);
  }
  PrepareGeometry(&parameters, i);
  // Written for both cases, since an earlier part may have left the alpha test on.
  context->GetStateCache().SetAlphaTestEnable(alphaTested);
  if (alphaTested) {
    context->SetAlphaFunc(SKINNED_ALPHA_EQUAL);
    context->SetAlphaRef(255);
  }
  DrawMeshGeometry(geometry, GetDrawFlags());
  context->DisableAllLights();
  context->SetCullMode(MESH_DEFAULT_CULL);
}

// Sends each part of a skinned mesh to the pass it belongs to: the zone's glow list, its
// transparent lists, the shadow records as a reference, or an immediate draw. The first match
// wins, so a glowing part never reaches the later tests.
void MESH::DisplaySkinnedGeometry(MESH_SKIN_PARAMETERS& skin, int32_t value) {
  OutputSoftBody();
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer();
  SORTED_PORTAL_ZONE* record = display != nullptr ? display->GetCurrentRecord() : nullptr;
  for (int32_t i = 0; i < GetGeometryCount(); ++i) {
    MATERIAL_ABC* material = GetMaterial(i);
    if (material == nullptr) continue;
    const uint16_t flags = material->GetMaterialFlags();
    // Glow and plain blended geometries wait for the zone's glow and
    // transparent passes, which draw them back as parts of this item.
    if ((ViewportFlags() & MATERIAL_ABC::VIEWPORT_GLOW) != 0 && (flags & MATERIAL_ABC::FLAG_GLOW) != 0) {
      // Without a current zone record there is no later pass to draw the part, and it is left out.
      if (record != nullptr)
        record->AddHdr(HDR_OBJECT(skin.node, i, value, material->GetShaderBit(KCORE::SHADER_ABC::FLAG_CONSTRUCTED)));
      continue;
    }
    const bool blended = (flags & MATERIAL_ABC::FLAG_BLENDED) != 0;
    if (blended && !material->IsAlphaTested()) {
      if (record == nullptr) continue;
      if ((flags & MATERIAL_ABC::FLAG_DEPTH_SORTED) != 0) {
        // The depth is taken from the whole skin's volume, so all sorted parts of one skeleton get
        // the same value; without a volume it is 0.
        const float depth = skin.volume != nullptr ? SquareDistance(CameraPosition(), skin.volume->GetCenter()) : 0.0f;
        record->AddSortedTransparent(TRANSPARENT_OBJECT(depth, skin.node, i, value));
      } else {
        record->AddTransparent(TRANSPARENT_OBJECT(0.0f, skin.node, i, value));
      }
      continue;
    }
    // With shadow records on the node the part goes to them as a reference.
    if (skin.node != nullptr && (((m_flags & FLAG_CASTS_SHADOWS) != 0 && HasLitOrCasterRecords(*skin.node)) ||
                                 HasPassRecords(*skin.node))) {
      SubmitSkinnedReference(i, skin, *material, blended);
      continue;
    }
    // Plain blended parts have left the loop by now, so blended here means blended and
    // alpha-tested, which is why it serves as the alphaTested argument.
    DrawSkinnedPart(i, skin, blended);
  }
}

}  // namespace VYN::M3D
