#pragma once
// SHADOW_REF: the stencil shadows of one light for one frame. The render
// pipeline files every caster's SHADOW_VOLUME of the light here; the casters
// store the light position in world space and the camera's near-plane data.
// Render then draws every volume into the stencil buffer, the shells of the
// static volumes, and a full-screen quad in the shadow colour over the
// pixels whose stencil count is not zero, which sets those counts back to
// zero for the next light.
//
// The quad (an owned device geometry of screen-space vertices) is laid out
// for the drawing size at construction and again on a display-mode change;
// its colours are written only when the shadow colour changes. A reference
// with no volumes this frame draws nothing. The light is a counted
// reference of the object layer kept as its 4-byte word (render context
// hooks). Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/Hexahedron.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
struct MATRIX;
class COM_INSTANCE;
}  // namespace VYN

namespace VYN::KCORE {

class GEOMETRY_ABC;
class GEOMETRY_DX;
class SHADOW_VOLUME;

class SHADOW_REF {
 public:
  // How the quad is drawn: the render pipeline's immediate draw of a
  // geometry with a world matrix, installed by the pipeline. Without one the
  // quad draws itself the same way through the render context.
  using IMMEDIATE_DRAW = void (*)(GEOMETRY_ABC* geometry, const MATRIX* world);
  static void SetImmediateDraw(IMMEDIATE_DRAW draw);

  SHADOW_REF();
  ~SHADOW_REF();
  SHADOW_REF(const SHADOW_REF&) = delete;
  SHADOW_REF& operator=(const SHADOW_REF&) = delete;

  // Stores both (the pipeline calls it each time a volume is filed).
  void SetLight(const COM_INSTANCE* light, COLOR shadowColour);
  uint32_t GetLightWord() const { return m_light; }
  // Whether the reference is that light's.
  bool IsLight(const COM_INSTANCE* light) const;
  void AddVolume(SHADOW_VOLUME* volume);
  int32_t GetVolumeCount() const { return m_volumeCount; }
  const std::vector<SHADOW_VOLUME*>& GetVolumes() const { return m_volumes; }

  // What the casters store: the light in world space, and the current
  // camera's near-plane corners (4, camera space; kept, not copied), near
  // distance and global matrix (kept, not copied).
  void SetLightPosition(const VECTOR& position) { m_lightPosition = position; }
  const VECTOR& GetLightPosition() const { return m_lightPosition; }
  void SetCamera(const VECTOR* nearCorners, float nearDistance, const MATRIX* cameraMatrix);

  void InitQuad();
  void LayoutQuad();
  void OnDisplayModeChanged() { LayoutQuad(); }
  void SetQuadColor(COLOR colour);
  COLOR GetShadowColor() const { return m_shadowColour; }
  COLOR GetQuadColor() const { return m_quadColour; }
  GEOMETRY_DX* GetQuad() const { return m_quad; }

  // The frame's shadows of this light; target is the pipeline's shared
  // dynamic geometry.
  void Render(GEOMETRY_DX* target);
  // The pyramid from the light to the camera's near rectangle (left as it
  // was without camera data).
  void BuildNearClipVolume();
  const HEXAHEDRON& GetNearClipVolume() const { return m_nearClip; }
  void DrawShadowQuad();

  // The drawing size: the display mode's in full screen, else the window's.
  static void GetScreenSize(int32_t* width, int32_t* height);
  // A point given in percent of the screen, in pixels.
  static void PercentToPixels(float xPercent, float yPercent, float* x, float* y);

 private:
  uint32_t m_light = 0;
  VECTOR m_lightPosition{0.0f, 0.0f, 0.0f};
  COLOR m_shadowColour{0u};
  COLOR m_quadColour{0u};
  int32_t m_volumeCount = 0;
  std::vector<SHADOW_VOLUME*> m_volumes;
  GEOMETRY_DX* m_quad = nullptr;
  HEXAHEDRON m_nearClip;
  const VECTOR* m_cameraCorners = nullptr;
  float m_nearDistance = 0.0f;
  const MATRIX* m_cameraMatrix = nullptr;
};

}  // namespace VYN::KCORE
