// The shell of a static shadow volume: the caster's casting faces pushed out
// along their normals and drawn in the shadow colour where the stencil count
// is zero, each vertex with an alpha that follows its target from frame to
// frame (full on unlit faces and the silhouette, half on lit faces touching
// it, zero elsewhere).
#include <algorithm>

#include "KernelCore/Sources/Display/ConnectInfo.h"
#include "KernelCore/Sources/Display/DrawRecord.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/OldShader.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderStatistics.h"
#include "KernelCore/Sources/Display/ShadowVolume.h"
#include "KernelCore/Sources/Math/Matrix.h"

namespace VYN::KCORE {

namespace {

constexpr float kShellOffset = 0.05f;
// Share of the stored alpha kept at each build. From 0 towards a wanted 200, the first build gives
// 10 and the second 19.5, so the fade advances per build and not per second.
constexpr float kShellSmoothing = 0.95f;
constexpr uint32_t kMaskColour = 0xFFFFFFFFu;

// The program-wide shell shader, made on first use and kept.
OLD_SHADER& ShellShader() {
  static OLD_SHADER* shader = new OLD_SHADER;
  return *shader;
}

}  // namespace

void SHADOW_VOLUME::BuildShell() { BuildShellFrom(true); }

void SHADOW_VOLUME::BuildShellFromCapNormals() { BuildShellFrom(false); }

// Reads the lit flags and silhouette marks but does not make them, so the faces must have been
// classified for this light beforehand. With copyNormals false, normalScratch must still hold the
// normals the front cap left there.
void SHADOW_VOLUME::BuildShellFrom(bool copyNormals) {
  m_shellVertexCount = m_shellIndexCount = m_maskVertexCount = 0;
  if (!HasShellBuffers() || m_refused || m_connectivity == nullptr) return;
  COLOR packed;
  packed.FromColorFloat(m_colour);
  const float target = float(packed.value >> 24);
  // The index map belongs to the slot and is shared with the volume build, so old entries have to
  // go or they would point at vertices of another buffer.
  ResetVolumeIndices();
  bool overflow = false;
  for (int32_t f = 0; f < m_faceCount && !overflow; ++f) {
    // Face f owns edges 3f to 3f + 2, so the start and end of the first edge and the end of the
    // second name its three corners.
    const CORNER corners[3] = {StartOf(3 * f), EndOf(3 * f), EndOf(3 * f + 1)};
    if (!FaceCasts(corners)) continue;
    // Tested before anything is written, for the worst case of three new vertices: at 7498
    // vertices the next casting face drops the shell, even if it shares corners.
    if (m_shellVertexCount + 3 > VERTEX_LIMIT || m_shellIndexCount + 3 > INDEX_LIMIT ||
        m_maskVertexCount + 3 > VERTEX_LIMIT) {
      overflow = true;
      break;
    }
    bool anySilhouette = false, allSilhouette = true;
    for (const CORNER& c : corners) {
      SLOT& slot = m_slots[size_t(c.slot)];
      if (copyNormals)
        slot.normalScratch[size_t(c.vertex)] =
            slot.normals != nullptr ? slot.normals[c.vertex] : VECTOR(0.0f, 0.0f, 0.0f);
      const bool marked = slot.silhouette[size_t(c.vertex)] != 0;
      anySilhouette |= marked;
      allSilhouette &= marked;
    }
    // Lit flags sit one place up: face f reads entry f + 1.
    const bool lit = m_faceLit[size_t(f) + 1] != 0;
    for (const CORNER& c : corners) {
      SLOT& slot = m_slots[size_t(c.slot)];
      const size_t v = size_t(c.vertex);
      // The first face to reach a vertex fixes its position and alpha, and later faces reuse the
      // index. This also limits the smoothing to one step per vertex and build.
      if (slot.volumeIndex[v] == NO_VERTEX) {
        VECTOR& normal = slot.normalScratch[v];
        normal.Normalize(kShellOffset);
        const uint16_t index = uint16_t(m_shellVertexCount++);
        m_shellVertices[index] = slot.positions[v] + normal;
        float wanted = 0.0f;
        if (slot.silhouette[v] != 0 || !lit)
          wanted = target;
        else if (anySilhouette)
          wanted = target * 0.5f;
        const float stored = slot.shellAlpha[v];
        // A negative stored alpha means none yet, so the wanted value is taken at once. Otherwise
        // a stored 100 with a wanted 200 gives 95 + 10 = 105.
        const float alpha = stored >= 0.0f ? stored * kShellSmoothing + wanted * (1.0f - kShellSmoothing) : wanted;
        slot.shellAlpha[v] = alpha;
        m_shellColours[index] = (packed.value & 0x00FFFFFFu) | (uint32_t(uint8_t(alpha)) << 24);
        slot.volumeIndex[v] = index;
      }
      m_shellIndices[size_t(m_shellIndexCount++)] = slot.volumeIndex[v];
    }
    // Mask triangles keep the caster's own positions, without the offset, and repeat their corners
    // because they are drawn without indices.
    if (allSilhouette || !lit) {
      for (const CORNER& c : corners)
        m_maskVertices[size_t(m_maskVertexCount++)] = m_slots[size_t(c.slot)].positions[c.vertex];
    }
  }
  if (overflow) {
    m_shellVertexCount = m_shellIndexCount = m_maskVertexCount = 0;
    WarnOnce(&m_warnedShell, "the shell passes its buffers (7500 vertices, 15000 indices)");
  }
}

bool SHADOW_VOLUME::FillShellBuffers(GEOMETRY_DX* target) {
  return FillTarget(target, m_shellVertices.data(), m_shellColours.data(), 0, m_shellVertexCount,
                    m_shellIndices.data(), m_shellIndexCount, true);
}

bool SHADOW_VOLUME::FillMaskBuffer(GEOMETRY_DX* target) {
  return FillTarget(target, m_maskVertices.data(), nullptr, kMaskColour, m_maskVertexCount, nullptr, 0, false);
}

void SHADOW_VOLUME::RenderShell(GEOMETRY_DX* target) {
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  if (!m_dynamic && m_shellMode && HasShellBuffers() && context != nullptr) {
    context->SetWorldMatrix(m_world != nullptr ? m_world : &MATRIX::IDENTITY);
    // Only the build is skipped on later passes. The target is shared, so both fills below run at
    // every call.
    if (!m_built) {
      const bool capNormals =
          m_cameraInside && m_cameraDistance < INSET_CAMERA_DISTANCE && m_slots[0].normals != nullptr;
      if (capNormals)
        BuildShellFromCapNormals();
      else
        BuildShell();
    }
    context->SetShader(nullptr);
    // Mask: the stencil count under the unlit and fully silhouetted faces
    // becomes zero.
    context->SetStencilFunc(0);
    context->SetStencilPass(1);
    // The mask must change the stencil count without showing, so colour writes stay off until the
    // shell is drawn.
    context->GetStateCache().EnableColorWrite(false);
    if (FillMaskBuffer(target)) DrawTarget(target, DRAW_TRIANGLE_LIST, m_maskVertexCount, m_maskVertexCount, 0);
    // Shell: drawn where the count does not pass the reference.
    context->SetStencilFunc(5);
    context->SetStencilPass(0);
    context->GetStateCache().EnableColorWrite(true);
    OLD_SHADER& shader = ShellShader();
    shader.SetMaterialFlags(shader.GetMaterialFlags() | OLD_SHADER::ALPHA_BLENDING);
    context->SetShader(&shader);
    if (FillShellBuffers(target))
      DrawTarget(target, DRAW_INDEXED_TRIANGLE_LIST, m_shellIndexCount, m_shellVertexCount, 1);
    RENDER_STATISTICS::Active().polygonsDrawn += uint32_t(m_maskVertexCount / 3 + m_shellIndexCount / 3);
  }
  m_built = 1;
}

}  // namespace VYN::KCORE
