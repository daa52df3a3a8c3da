#pragma once
// The surface holder the render context and its users pass around: the
// colour or depth surface that is bound or read, an optional multisampled
// surface that is bound in its place and resolved into it afterwards, and
// the texture whose level 0 the surface is (owned).
//
// The sizes a holder answers are the size drawn at: the device's
// multisampled surfaces have their logical size, so width and height never
// shrink with the sample count. Main thread only.

#include <cstdint>

namespace VYN::PLATFORM {
class GFX_SURFACE;
}

namespace VYN {

namespace KCORE {
class TEXTURE_DX;
}

class RENDER_SURFACE {
 public:
  RENDER_SURFACE() = default;
  ~RENDER_SURFACE() { Release(); }
  RENDER_SURFACE(const RENDER_SURFACE&) = delete;
  RENDER_SURFACE& operator=(const RENDER_SURFACE&) = delete;

  // Takes a reference on the new surface, then releases the old one.
  void SetSurface(PLATFORM::GFX_SURFACE* surface);
  // Takes over the caller's reference on the multisampled surface.
  void AdoptSecondSurface(PLATFORM::GFX_SURFACE* surface);
  // The owned texture (its device data released, then deleted) and both
  // surfaces go. A holder that is the render context's current target or
  // depth is first replaced there by the context's own pair, so the
  // context never draws into a released surface.
  void Release();

  PLATFORM::GFX_SURFACE* GetSurface() const { return m_surface; }
  PLATFORM::GFX_SURFACE* GetSecondSurface() const { return m_secondSurface; }
  KCORE::TEXTURE_DX* GetTexture() const { return m_texture; }
  // The holder owns the texture from now on.
  void SetTexture(KCORE::TEXTURE_DX* texture) { m_texture = texture; }
  bool GetFlag() const { return m_flag; }
  void SetFlag(bool on) { m_flag = on; }

  // The surface's description (0 without a surface).
  uint32_t GetDescWidth() const;
  uint32_t GetDescHeight() const;
  uint32_t GetMultiSampleType() const;
  // Whether an image drawn into this holder comes out as it would in the
  // other: both surfaces of one size and pixel format, one sample a pixel.
  bool HoldsImagesLike(const RENDER_SURFACE& other) const;
  // The size drawn at.
  uint32_t GetWidth() const { return GetDescWidth(); }
  uint32_t GetHeight() const { return GetDescHeight(); }

 private:
  PLATFORM::GFX_SURFACE* m_surface = nullptr;        // one reference
  PLATFORM::GFX_SURFACE* m_secondSurface = nullptr;  // one reference
  KCORE::TEXTURE_DX* m_texture = nullptr;            // owned
  bool m_flag = false;
};

}  // namespace VYN
