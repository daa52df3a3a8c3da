#pragma once
// DISPLAY_MANAGER, in the least form the scene graph needs until the display
// itself is built: the blend-shape list that node registration fills, the
// flag word of the current viewport, and the render states the zones put on
// and take off (ambient colour and fog, read and written through the render
// context's state cache, which the render device installs). One instance per
// process, created on first use; main thread only, no locks.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Math/ColorFloat.h"

namespace VYN {

// The render context's cached states a zone changes. Each setter reaches the
// device only when the value differs from the cached one.
class ZONE_RENDER_STATES {
 public:
  virtual COLOR_FLOAT GetAmbient() = 0;
  virtual void SetAmbient(const COLOR_FLOAT& colour) = 0;
  virtual bool GetFogEnable() = 0;
  virtual void SetFogEnable(bool on) = 0;
  virtual float GetFogStart() = 0;
  virtual void SetFogStart(float value) = 0;
  virtual float GetFogEnd() = 0;
  virtual void SetFogEnd(float value) = 0;
  virtual uint32_t GetFogColor() = 0;
  virtual void SetFogColor(uint32_t colour) = 0;

 protected:
  ~ZONE_RENDER_STATES() = default;
};

class DISPLAY_MANAGER {
 public:
  // Bits of the current viewport's flag word read here.
  static constexpr uint32_t VIEWPORT_ZONE_FOG = 1u << 9;
  static constexpr uint32_t VIEWPORT_PORTAL_VIEWS = 1u << 10;

  static DISPLAY_MANAGER* GetInstance();
  static DISPLAY_MANAGER* GetInstancePointer();
  static void Destroy();

  // The blend shapes to update this frame; no duplicates.
  void AddBlendShape(void* blendShape);
  void RemoveBlendShape(void* blendShape);
  const std::vector<void*>& GetBlendShapes() const { return m_blendShapes; }

  uint32_t GetCurrentViewportFlags() const { return m_viewportFlags; }
  void SetCurrentViewportFlags(uint32_t flags) { m_viewportFlags = flags; }
  bool GetCurrentViewportFlag9() const { return (m_viewportFlags & VIEWPORT_ZONE_FOG) != 0; }
  bool GetCurrentViewportFlag10() const { return (m_viewportFlags & VIEWPORT_PORTAL_VIEWS) != 0; }

  // Null until the render device installs its states.
  ZONE_RENDER_STATES* GetRenderStates() const { return m_states; }
  void SetRenderStates(ZONE_RENDER_STATES* states) { m_states = states; }

 private:
  std::vector<void*> m_blendShapes;
  uint32_t m_viewportFlags = 0;
  ZONE_RENDER_STATES* m_states = nullptr;
};

}  // namespace VYN
