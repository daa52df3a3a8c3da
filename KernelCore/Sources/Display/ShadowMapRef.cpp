/*
 * Renders one shadow map's share of the frame: it draws the filed casters into the scene, builds
 * an image of them from the light's view in a shadow target, and has the pipeline draw the
 * receivers with that image. Display picks one of three step sequences from the projection texture
 * and lists B and E, then resets the record. The steps share the context's shadow target and its
 * copies of the light's matrices, so a receiver pass has to follow a step that set them. Steps
 * that change the view or target put the scene's own back before they return.
 */
#include "KernelCore/Sources/Display/ShadowMapRef.h"

#include <vector>

#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderPipelineDx.h"
#include "KernelCore/Sources/Display/RenderSurface.h"
#include "KernelCore/Sources/Display/ShaderAbc.h"
#include "KernelCore/Sources/Display/ShadowVolume.h"

namespace VYN::KCORE {

namespace {

constexpr uint32_t kOpaqueBlack = 0xFF000000u, kOpaqueWhite = 0xFFFFFFFFu;

// What the steps save around a draw into the shadow targets.
struct SAVED_VIEW {
  // x, y, width and height. The depth range is not kept: RestoreViewport always sets 0 to 1.
  uint32_t viewport[4];
  MATRIX view;
  // Field of view, near, far and aspect, the same order as m_projection.
  float projection[4];
};

SAVED_VIEW SaveView(RENDER_CONTEXT* context) {
  SAVED_VIEW saved;
  context->GetViewport(saved.viewport);
  // Copied by value, because ApplyLightTransforms replaces the context's view while the saved one
  // is still needed.
  saved.view = *context->GetTransform(4);
  saved.projection[0] = context->GetFieldOfView();
  saved.projection[1] = context->GetNearDistance();
  saved.projection[2] = context->GetFarDistance();
  saved.projection[3] = context->GetViewportAspect();
  return saved;
}

void RestoreViewAndProjection(RENDER_CONTEXT* context, const SAVED_VIEW& saved) {
  context->SetViewMatrix(&saved.view);
  context->SetProjection(saved.projection[0], saved.projection[1], saved.projection[2], saved.projection[3]);
}

void RestoreViewport(RENDER_CONTEXT* context, const SAVED_VIEW& saved) {
  context->SetViewport(saved.viewport[0], saved.viewport[1], saved.viewport[2], saved.viewport[3], 0.0f, 1.0f);
}

// Every bit of set must be present and no bit of clear. With set 6 and clear 8, flags 7 pass,
// flags 5 fail the first test and flags 15 the second.
bool HasFlags(const GEOMETRY_REF* ref, uint32_t set, uint32_t clear) {
  return (ref->_nFlags & set) == set && (ref->_nFlags & clear) == 0;
}

// The bone palette of a reference with bones: world matrix i = the bind
// matrix of the geometry's bone i x bone i, the identity past the bones.
void SetBonePalette(RENDER_CONTEXT* context, GEOMETRY_REF* ref) {
  MATRIX palette[4];
  std::vector<int32_t>* table = ref->_pGeometry != nullptr ? &ref->_pGeometry->GetBoneIndexTable() : nullptr;
  for (uint32_t i = 0; i < 4; ++i) {
    palette[i] = MATRIX::IDENTITY;
    // The tests run left to right, so the bone array is not read past the count, nor the index
    // table past its size. A negative table entry means no bind matrix, and the slot stays the
    // identity.
    if (i >= ref->_nBoneCount || ref->_pBones[i] == nullptr || ref->_pBindMatrices == nullptr || table == nullptr ||
        i >= table->size() || (*table)[i] < 0)
      continue;
    const MATRIX* bind = ref->_pBindMatrices[(*table)[i]];
    if (bind != nullptr) palette[i].SetMul(*bind, *ref->_pBones[i]);
  }
  context->SetWorldMatrix(&palette[0]);
  context->SetWorldMatrix1(&palette[1]);
  context->SetWorldMatrix2(&palette[2]);
  context->SetWorldMatrix3(&palette[3]);
  // The count passed is one less than the bones, so 3 bones give 2. The reference must have at
  // least one bone, which DrawCastersInScene checks before calling.
  context->SetVertexBlend(ref->_nBoneCount - 1, true);
}

template <typename VISIT>
void ForEach(GEOMETRY_REF_NODE* head, VISIT&& visit) {
  // The next link is read after the visit, so a visitor must not free the link it is called for.
  for (GEOMETRY_REF_NODE* node = head; node != nullptr; node = node->next)
    if (node->ref != nullptr) visit(node->ref);
}

}  // namespace

SHADOW_MAP_REF::~SHADOW_MAP_REF() {
  Reset();
  SHADOW_VOLUME::ReleaseReference(&m_key);
}

void SHADOW_MAP_REF::SetKey(const COM_INSTANCE* key) { SHADOW_VOLUME::HoldReference(&m_key, key); }

bool SHADOW_MAP_REF::HasKey(const COM_INSTANCE* key) const {
  const uint32_t word = SHADOW_VOLUME::ReferenceWord(key);
  // The zero test comes first because a record without a key holds 0, and a null key would
  // otherwise match it.
  return word != 0 && word == m_key;
}

void SHADOW_MAP_REF::SetProjection(float fieldOfView, float nearDistance, float farDistance, float aspect) {
  m_projection[0] = fieldOfView;
  m_projection[1] = nearDistance;
  m_projection[2] = farDistance;
  m_projection[3] = aspect;
}

// ---------------------------------------------------------------- filing

void SHADOW_MAP_REF::AddToList(int32_t list, GEOMETRY_REF* ref) {
  if (ref == nullptr || list < 0 || list >= LIST_COUNT) return;
  GEOMETRY_REF_NODE* link = GEOMETRY_REF::AllocateLink();
  // When no link can be had the reference is dropped and the record stays as it was, free or not.
  if (link == nullptr) return;
  link->ref = ref;
  // Filing at the head reverses the order: references filed as 1, 2, 3 are drawn as 3, 2, 1.
  link->next = m_lists[list];
  m_lists[list] = link;
  m_free = 0;
}

void SHADOW_MAP_REF::AddCaster(GEOMETRY_REF* ref) {
  // Needed although AddToList also refuses null, since the shader is read first. A reference
  // without a shader counts as opaque.
  if (ref == nullptr) return;
  const bool transparent = ref->_pShader != nullptr && (ref->_pShader->GetFlags() & SHADER_ABC::FLAG_TRANSPARENT) != 0;
  AddToList(transparent ? LIST_D : LIST_A, ref);
}

void SHADOW_MAP_REF::Reset() {
  // The loop variable is a reference to the array element, so setting it to null empties the list
  // itself and no freed chain stays reachable.
  for (GEOMETRY_REF_NODE*& head : m_lists) {
    if (head != nullptr) GEOMETRY_REF::FreeChain(head);
    head = nullptr;
  }
  m_active = m_additive = 0;
  m_spare[0] = m_spare[1] = 0;
  m_passFlags = 0;
  m_blurred = 0;
  m_projectionTexture = nullptr;
  m_free = 1;
}

// ---------------------------------------------------------------- the frame

void SHADOW_MAP_REF::Display() {
  if (IsFree()) return;
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  RENDER_PIPELINE_ABC* pipeline = RENDER_PIPELINE_ABC::GetCurrent();
  if (context == nullptr || pipeline == nullptr) {
    Reset();
    return;
  }
  // Lets the steps hand the light's position and target to the context. A step called outside
  // Display finds it 0 and leaves the context's shadow light alone.
  m_active = 1;
  context->DisableAllLights();
  RENDER_STATE_CACHE& states = context->GetStateCache();
  const bool colourVertex = states.IsColorVertex();
  states.SetColorVertex(false);
  if (m_projectionTexture == nullptr) {
    DrawCastersInScene();
    // Without receivers the map would not be used, so neither it nor its blur is made.
    if (m_lists[LIST_C] != nullptr || m_lists[LIST_F] != nullptr) {
      RenderCasters(true, true, false);
      DrawReceivers(false);
    }
  } else if (m_lists[LIST_B] == nullptr && m_lists[LIST_E] == nullptr) {
    const bool additive = m_additive != 0;
    DrawCastersInScene();
    // The texture pass gives the target its starting image: over black for additive, over white
    // otherwise. RenderCasters must then be told not to clear, or that image would be lost.
    context->DrawShadowTargetPass(COLOR(additive ? kOpaqueBlack : kOpaqueWhite), m_projectionTexture, !additive);
    // Comes before RenderCasters, so the list A casters receive the texture but not their own
    // shapes, which are not yet in the target.
    DrawSelfShadow(additive);
    RenderCasters(false, false, additive);
    DrawReceivers(additive);
  } else {
    DrawCastersInScene();
    ForEach(m_lists[LIST_B], [pipeline](GEOMETRY_REF* ref) { pipeline->DrawReference(ref); });
    ForEach(m_lists[LIST_E], [pipeline](GEOMETRY_REF* ref) { pipeline->DrawReference(ref); });
    context->DrawShadowTargetPass(COLOR(kOpaqueBlack), m_projectionTexture, false);
    // Drawn before the self-shadow step, so lists B and E can shade the list A casters. This
    // branch passes true for additive to the later steps whatever m_additive holds; only
    // RenderSecondCasters still reads the setting.
    RenderSecondCasters();
    DrawSelfShadow(true);
    RenderCasters(false, false, true);
    DrawReceivers(true);
  }
  states.SetColorVertex(colourVertex);
  Reset();
}

void SHADOW_MAP_REF::DrawCastersInScene() {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  RENDER_PIPELINE_ABC* pipeline = RENDER_PIPELINE_ABC::GetCurrent();
  if (context == nullptr || pipeline == nullptr) return;
  const uint32_t wanted = GEOMETRY_REF::SHADOW_CASTER | GEOMETRY_REF::SHADOW_PASS;
  ForEach(m_lists[LIST_A], [&](GEOMETRY_REF* ref) {
    // A caster filed in several maps is drawn into the scene once, because the mark lives on the
    // reference and not on this record.
    if (!HasFlags(ref, wanted, GEOMETRY_REF::SHADOW_DRAWN)) return;
    ref->_nFlags |= GEOMETRY_REF::SHADOW_DRAWN;
    RENDER_PIPELINE_DX* device = pipeline->GetDevicePipeline();
    // Without a device pipeline a reference with bones takes the ordinary path and no palette is
    // set.
    if (ref->_nBoneCount > 0 && device != nullptr) {
      SetBonePalette(context, ref);
      device->DrawSkinnedShadowReceiver(ref);
    } else {
      pipeline->DrawReferenceWithCulling(ref);
    }
  });
  ForEach(m_lists[LIST_D], [&](GEOMETRY_REF* ref) {
    if (!HasFlags(ref, wanted, GEOMETRY_REF::SHADOW_DRAWN)) return;
    context->SetAlphaFunc(ref->_nAlphaFunc);
    context->SetAlphaRef(ref->_nAlphaRef);
    pipeline->DrawReferenceWithCulling(ref);
    ref->_nFlags |= GEOMETRY_REF::SHADOW_DRAWN;
  });
}

void SHADOW_MAP_REF::ApplyLightTransforms() {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  // The projection is set before transform 5 is read below, so that the copy handed to the context
  // holds the light's projection and not the scene's.
  context->SetProjection(m_projection[0], m_projection[1], m_projection[2], m_projection[3]);
  context->SetViewMatrix(&m_lightView);
  context->SetLightViewProjection(m_lightView, *context->GetTransform(5));
}

void SHADOW_MAP_REF::RenderCasters(bool clear, bool blur, bool masked) {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  RENDER_PIPELINE_ABC* pipeline = RENDER_PIPELINE_ABC::GetCurrent();
  if (context == nullptr || pipeline == nullptr) return;
  RENDER_SURFACE* first = context->GetActiveShadowTarget();
  if (first == nullptr) return;  // no shadow targets: shadow maps are off
  if (m_active) context->SetShadowLight(m_lightPosition, m_shadowTarget);
  const SAVED_VIEW saved = SaveView(context);
  RENDER_SURFACE* savedTarget = context->GetBackBuffer();
  RENDER_SURFACE* savedDepth = context->GetDepthSurface();
  context->SetRenderTarget(first, nullptr);
  const uint32_t width = first->GetWidth(), height = first->GetHeight();
  // The whole target is opened for the clear; the smaller viewport for the casters follows it. For
  // a target 512 wide that one starts at 1 with width 511, covering columns 1 to 511.
  context->SetViewport(0, 0, width, height, 0.0f, 1.0f);
  if (clear) {
    const COLOR black(kOpaqueBlack);
    // The target has no depth surface of its own: only its colour is cleared.
    context->Clear(1, &black, 1.0f, 0);
  }
  // Column 0 and row 0 keep the clear colour.
  context->SetViewport(1, 1, width > 1 ? width - 1 : 0, height > 1 ? height - 1 : 0, 0.0f, 1.0f);
  ApplyLightTransforms();
  // Only list A goes into the map here. The transparent casters of list D are drawn in the scene
  // alone.
  ForEach(m_lists[LIST_A], [&](GEOMETRY_REF* ref) { pipeline->DrawShadowCaster(ref, &m_casterColour, masked); });
  RENDER_SURFACE* second = context->GetShadowTarget(1);
  // The blur needs two different surfaces, as each copy reads one while drawing into the other. It
  // goes from first to second and back, so the result ends in first, where the unblurred map was.
  if (blur && second != nullptr && second != first) {
    m_blurred = 1;
    const COLOR white(kOpaqueWhite);
    context->SetRenderTarget(second, nullptr);
    context->DrawFullScreenQuad(first, white, 0, 1.0f);
    context->DrawTexturedPasses(first, 2, 1, 0, 1, 1.0f, 128, nullptr);
    context->SetRenderTarget(first, nullptr);
    context->DrawFullScreenQuad(second, white, 0, 1.0f);
    context->DrawTexturedPasses(second, 1, 1, 0, 1, 1.0f, 128, nullptr);
  }
  // The target goes back before the viewport, whose saved rectangle belongs to the scene's target.
  context->SetRenderTarget(savedTarget, savedDepth);
  RestoreViewAndProjection(context, saved);
  RestoreViewport(context, saved);
}

void SHADOW_MAP_REF::RenderSecondCasters() {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  RENDER_PIPELINE_ABC* pipeline = RENDER_PIPELINE_ABC::GetCurrent();
  if (context == nullptr || pipeline == nullptr) return;
  RENDER_SURFACE* first = context->GetActiveShadowTarget();
  if (first == nullptr) return;
  if (m_active) context->SetShadowLight(m_lightPosition, m_shadowTarget);
  const SAVED_VIEW saved = SaveView(context);
  RENDER_SURFACE* savedTarget = context->GetBackBuffer();
  RENDER_SURFACE* savedDepth = context->GetDepthSurface();
  // Nothing is cleared here: the casters go over the image that DrawShadowTargetPass left in the
  // target.
  context->SetRenderTarget(first, nullptr);
  ApplyLightTransforms();
  const COLOR_FLOAT none(0.0f, 0.0f, 0.0f, 0.0f);
  const bool additive = m_additive != 0;
  ForEach(m_lists[LIST_B], [&](GEOMETRY_REF* ref) { pipeline->DrawShadowCaster(ref, &none, additive); });
  ForEach(m_lists[LIST_E], [&](GEOMETRY_REF* ref) { pipeline->DrawShadowCaster(ref, &none, additive); });
  context->SetRenderTarget(savedTarget, savedDepth);
  RestoreViewAndProjection(context, saved);
  RestoreViewport(context, saved);
}

void SHADOW_MAP_REF::DrawSelfShadow(bool additive) {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  RENDER_PIPELINE_ABC* pipeline = RENDER_PIPELINE_ABC::GetCurrent();
  if (context == nullptr || pipeline == nullptr) return;
  if (m_active) context->SetShadowLight(m_lightPosition, m_shadowTarget);
  const SAVED_VIEW saved = SaveView(context);
  // Only the copies for the receiver pass: the scene's view and projection
  // are put back at once.
  ApplyLightTransforms();
  RestoreViewAndProjection(context, saved);
  ForEach(m_lists[LIST_A], [&](GEOMETRY_REF* ref) {
    if (ref->IsShadowCaster()) pipeline->DrawShadowReceiver(ref, m_selfShadowIntensity, additive);
  });
  RestoreViewport(context, saved);
}

void SHADOW_MAP_REF::DrawReceivers(bool additive) {
  RENDER_PIPELINE_ABC* pipeline = RENDER_PIPELINE_ABC::GetCurrent();
  if (pipeline == nullptr) return;
  auto receive = [&](GEOMETRY_REF* ref) {
    // The normal draw must come before the shadow pass, which works over it. A receiver already
    // marked by another map, or as a caster, gets only the shadow pass.
    if (!ref->IsShadowDrawn()) {
      pipeline->DrawReference(ref);
      ref->_nFlags |= GEOMETRY_REF::SHADOW_DRAWN;
    }
    pipeline->DrawShadowReceiver(ref, m_receiverIntensity, additive);
  };
  ForEach(m_lists[LIST_C], receive);
  ForEach(m_lists[LIST_F], receive);
}

}  // namespace VYN::KCORE
