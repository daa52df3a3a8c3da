/*
 * Turns the shadow volumes filed for one light into darkened pixels. The light position and camera
 * data have to be stored before Render, which builds the near-clip pyramid from them, has the
 * volumes count into the stencil buffer, draws the shells of the static ones and finally blends
 * the quad where the counts allow it. The volumes are not owned and the list is emptied by Render,
 * so they are filed anew for the next one. The quad belongs to the object, while its shader is
 * shared by the whole program.
 */
#include "KernelCore/Sources/Display/ShadowRef.h"

#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/ShadowVolume.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Plane.h"
#include "KernelCore/Sources/Math/Point2D.h"

namespace VYN::KCORE {

namespace {

SHADOW_REF::IMMEDIATE_DRAW g_immediateDraw = nullptr;

constexpr int32_t kQuadFormat = 3;

// The program-wide shader of the shadow quads, made on first use and kept.
OLD_SHADER& QuadShader() {
  static OLD_SHADER* shader = new OLD_SHADER;
  return *shader;
}

// The pipeline's immediate draw as the quad needs it, for use without a
// pipeline: lighting off, the world matrix, the whole geometry.
void DrawQuadThroughContext(GEOMETRY_ABC* geometry, const MATRIX* world) {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  // The cast is unchecked, so the geometry has to be a GEOMETRY_DX. The draw range is kept in the
  // geometry and is reset here to cover all vertices and indices.
  auto* quad = static_cast<GEOMETRY_DX*>(geometry);
  if (context == nullptr || quad == nullptr) return;
  context->SetLightingEnable(false);
  context->SetWorldMatrix(world);
  quad->SetDrawFirstVertex(0);
  quad->SetDrawVertexCount(quad->GetVertexCount());
  quad->SetDrawFirstIndex(0);
  quad->SetDrawElementCount(uint32_t(quad->GetIndexCount()));
  quad->Draw();
}

}  // namespace

void SHADOW_REF::SetImmediateDraw(IMMEDIATE_DRAW draw) { g_immediateDraw = draw; }

SHADOW_REF::SHADOW_REF() {
  m_quad = new GEOMETRY_DX;
  m_quad->SetKinds(GEOMETRY_ABC::KIND_INDEXED_LIST, kQuadFormat);
  m_quad->Allocate(4, 6, 1);
  m_quad->CreateBuffers(kQuadFormat, 4, 6, 1, false, false);
  m_quad->SetFlags(m_quad->GetFlags() | GEOMETRY_ABC::FLAG_VERTICES_FILLED | GEOMETRY_ABC::FLAG_INDICES_FILLED);
  InitQuad();
}

SHADOW_REF::~SHADOW_REF() {
  delete m_quad;
  SHADOW_VOLUME::ReleaseReference(&m_light);
}

void SHADOW_REF::SetLight(const COM_INSTANCE* light, COLOR shadowColour) {
  // Comparing words first means the hold is renewed only when the light changes. The colour is
  // overwritten on each call, so the last volume filed decides the colour of the quad.
  if (SHADOW_VOLUME::ReferenceWord(light) != m_light) SHADOW_VOLUME::HoldReference(&m_light, light);
  m_shadowColour = shadowColour;
}

bool SHADOW_REF::IsLight(const COM_INSTANCE* light) const { return SHADOW_VOLUME::ReferenceWord(light) == m_light; }

void SHADOW_REF::AddVolume(SHADOW_VOLUME* volume) {
  m_volumes.push_back(volume);
  ++m_volumeCount;
}

void SHADOW_REF::SetCamera(const VECTOR* nearCorners, float nearDistance, const MATRIX* cameraMatrix) {
  m_cameraCorners = nearCorners;
  m_nearDistance = nearDistance;
  m_cameraMatrix = cameraMatrix;
}

// ---------------------------------------------------------------- the quad

void SHADOW_REF::GetScreenSize(int32_t* width, int32_t* height) {
  const RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  *width = context != nullptr ? context->GetDisplayWidth() : 0;
  *height = context != nullptr ? context->GetDisplayHeight() : 0;
}

void SHADOW_REF::PercentToPixels(float xPercent, float yPercent, float* x, float* y) {
  int32_t width = 0, height = 0;
  GetScreenSize(&width, &height);
  *x = xPercent * float(width) / 100.0f;
  *y = yPercent * float(height) / 100.0f;
}

void SHADOW_REF::InitQuad() {
  for (int32_t i = 0; i < 4; ++i) {
    m_quad->SetColor(uint32_t(i), COLOR(0u));
    m_quad->SetSpecular(uint32_t(i), COLOR(0u));
    m_quad->SetUV(0, uint32_t(i), POINT2D(0.0f, 0.0f));
  }
  if (uint16_t* indices = m_quad->GetIndexArray()) {
    const uint16_t order[6] = {0, 1, 2, 1, 3, 2};
    for (int32_t i = 0; i < 6; ++i) indices[i] = order[i];
  }
  LayoutQuad();
  m_shadowColour = COLOR(0u);
}

void SHADOW_REF::LayoutQuad() {
  // At 1280 x 720 vertex 3 sits at (1280, 720), and the index order 0 1 2, 1 3 2 splits the
  // rectangle along the edge between vertices 1 and 2. Without a render context the size is 0 x 0,
  // and the quad covers nothing until it is laid out again.
  int32_t width = 0, height = 0;
  GetScreenSize(&width, &height);
  const float w = float(width), h = float(height);
  m_quad->SetPosition(0, VECTOR(0.0f, 0.0f, 0.0f));
  m_quad->SetPosition(1, VECTOR(0.0f, h, 0.0f));
  m_quad->SetPosition(2, VECTOR(w, 0.0f, 0.0f));
  m_quad->SetPosition(3, VECTOR(w, h, 0.0f));
  m_quad->RefreshBuffers();
}

void SHADOW_REF::SetQuadColor(COLOR colour) {
  if (colour.value == m_quadColour.value) return;
  for (int32_t i = 0; i < 4; ++i) m_quad->SetColor(uint32_t(i), colour);
  m_quad->RefreshBuffers();
  m_quadColour = colour;
}

void SHADOW_REF::DrawShadowQuad() {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  if (context == nullptr) return;
  // Cull mode and alpha test are read here and put back after the draw. Depth writing is not
  // saved: it ends up on, whatever it was before.
  const int32_t cull = context->GetCullMode();
  const bool alphaTest = context->GetStateCache().IsAlphaTestEnabled();
  context->SetCullMode(0);
  context->SetZWriteEnable(false);
  context->SetWorldMatrix(&MATRIX::IDENTITY);
  OLD_SHADER& shader = QuadShader();
  shader.SetMaterialFlags(shader.GetMaterialFlags() | OLD_SHADER::ALPHA_BLENDING);
  m_quad->SetMaterial(nullptr, &shader);
  (g_immediateDraw != nullptr ? g_immediateDraw : &DrawQuadThroughContext)(m_quad, &MATRIX::IDENTITY);
  context->SetCullMode(cull);
  context->SetZWriteEnable(true);
  context->GetStateCache().SetAlphaTestEnable(alphaTest);
}

// ---------------------------------------------------------------- the frame

void SHADOW_REF::BuildNearClipVolume() {
  if (m_cameraCorners == nullptr || m_cameraMatrix == nullptr) return;
  const MATRIX& camera = *m_cameraMatrix;
  VECTOR c[4];
  for (int32_t i = 0; i < 4; ++i) camera.TransformPoint(m_cameraCorners[i], c[i]);
  VECTOR forward, centre;
  camera.TransformVector(VECTOR(0.0f, 0.0f, -1.0f), forward);
  camera.TransformPoint(VECTOR(0.0f, 0.0f, -m_nearDistance), centre);
  const VECTOR& light = m_lightPosition;
  VECTOR towards = centre - light;
  towards.Normalize(1.0f);
  // When the light lies beyond the near plane the pyramid points back at the camera, so the corner
  // order and the near normal are flipped. Both ways the light ends up on the negative side of the
  // near plane: with an identity camera, near distance 1 and the light at (0, 0, 4), the normal is
  // (0, 0, -1), the constant is -1 and the light gives -4 - 1 = -5.
  const bool ahead = towards.Dot(forward) >= 0.0f;
  PLANE sides[4];
  if (ahead) {
    sides[0].SetFromPoints(light, c[1], c[2]);
    sides[1].SetFromPoints(light, c[3], c[0]);
    sides[2].SetFromPoints(light, c[0], c[1]);
    sides[3].SetFromPoints(light, c[2], c[3]);
  } else {
    sides[0].SetFromPoints(light, c[2], c[1]);
    sides[1].SetFromPoints(light, c[0], c[3]);
    sides[2].SetFromPoints(light, c[1], c[0]);
    sides[3].SetFromPoints(light, c[3], c[2]);
    forward.Negate();
  }
  const PLANE nearPlane(forward.x, forward.y, forward.z, -forward.Dot(c[0]));
  const VECTOR back = -towards;
  const PLANE backPlane(back.x, back.y, back.z, -back.Dot(light));
  m_nearClip.Set(nearPlane, backPlane, sides[0], sides[1], sides[2], sides[3]);
}

void SHADOW_REF::Render(GEOMETRY_DX* target) {
  if (m_volumeCount == 0) return;
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  // The pyramid has to be ready before the volumes render, since each unbuilt one tests its caster
  // against it to choose its counting method.
  BuildNearClipVolume();
  for (SHADOW_VOLUME* volume : m_volumes) volume->RenderStencil(target);
  m_volumeCount = 0;
  // The shadow's alpha is scaled by the context's vertex alpha in integers: 128 with 128 gives
  // 16384 / 255 = 64. Without a context it keeps its value.
  const uint32_t alpha =
      (m_shadowColour.value >> 24) * (context != nullptr ? uint32_t(context->GetVertexAlpha()) : 255u) / 255u;
  const float scale = 1.0f / 255.0f;
  const COLOR_FLOAT shell(float(alpha) * scale, float((m_shadowColour.value >> 16) & 0xFF) * scale,
                          float((m_shadowColour.value >> 8) & 0xFF) * scale, float(m_shadowColour.value & 0xFF) * scale);
  for (SHADOW_VOLUME* volume : m_volumes) {
    if (volume->IsDynamic()) continue;
    volume->SetColor(shell);
    volume->RenderShell(target);
  }
  m_volumes.clear();
  if (context == nullptr) return;
  // RenderStencil leaves colour writing off, so it has to come back on before the quad is drawn.
  // The depth compare is set to always so that the scene cannot hide the quad and the stencil test
  // alone picks the pixels.
  context->GetStateCache().EnableColorWrite(true);
  const int32_t cull = context->GetCullMode();
  const int32_t depth = context->GetZFunc();
  context->SetZFunc(RENDER_CONTEXT::COMPARE_ALWAYS);
  context->SetCullMode(0);
  context->SetStencilFunc(RENDER_CONTEXT::COMPARE_LESS);
  context->SetStencilPass(RENDER_CONTEXT::STENCIL_ZERO);
  SetQuadColor(m_shadowColour);
  DrawShadowQuad();
  context->SetZFunc(depth);
  context->SetCullMode(cull);
}

}  // namespace VYN::KCORE
