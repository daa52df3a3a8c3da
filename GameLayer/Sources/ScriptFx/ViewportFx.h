#pragma once
// SINT::VIEWPORT_FX (class id 4147, a SCRIPT_FX_ABC): lays a coloured quad
// over a script viewport and ramps it in three phases, fade in, hold and
// fade out. The blend mode decides what ramps: AlphaBlend (0) the colour's
// alpha, Additive (1) half of its red, green and blue, RevSubtract (3) its
// red, green and blue; Subtract (2) and any other mode show the colour
// unchanged. The material of the quad takes the blend value mode + 1 (so -1
// draws opaque) and the effect's texture.
//
// A shared fade drives the viewport's own fade quad (its effect item)
// instead of a private one, so one fade can hand the quad to the next: a
// shared fade-in without hide-at-end leaves the quad on screen at full
// colour, and the next shared fade-out picks it up and hides it at its end.
// A shared fade always blends by alpha. A shared fade that would both fade
// in and fade out is refused at Start (warned; it does not start and is
// marked stopped, so that a movie waiting for its end goes on).
//
// The colour reaches the quad at the first update. The update at which the
// elapsed time reaches the duration (fade-in + hold + fade-out, set by
// Start) stops the effect; when a script lengthens the duration past the
// three phases, the fade-out stays at its end (nothing shown). Without a
// viewport the effect runs on its own quad, which nothing draws.
//
// Script methods 19 (SetViewport), 20 (SetFadeOutTime), 21 (SetFadeInTime),
// 22 (SetColor, the ARGB word), 23 (SetBlendMode), 24 (SetHoldTime), 25
// (SetTexture), 26 (SetShared), 27 (SetHideAtEnd). Chunk "VP_FX" versions 1
// to 3 (times, the colour's four bytes, the texture's ids; then shared and
// hide at end; version 3 starts with the blend mode); a chunk cut short
// changes nothing.
//
// Stored image (32-bit layout): the effect's 32 bytes, viewport 32, texture
// 36, fade element 40 (packed ids), colour 44, fade-out 48, fade-in 52, hold
// 56, blend mode 60, shared 64, hide at end 65 (bytes); 68 bytes. A loaded
// effect gets a new quad. Main thread only.

#include <cstdint>

#include "GameLayer/Sources/ScriptFx/ScriptFxAbc.h"
#include "KernelCore/Sources/Math/Color.h"

namespace VYN {
namespace SINT {

class VIEWPORT_FX : public SCRIPT_FX_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4147;
  static constexpr uint32_t VIEWPORT_OFFSET = 32;
  static constexpr uint32_t TEXTURE_OFFSET = 36;
  static constexpr uint32_t FADE_ELEMENT_OFFSET = 40;
  static constexpr uint32_t COLOR_OFFSET = 44;
  static constexpr uint32_t FADE_OUT_OFFSET = 48;
  static constexpr uint32_t FADE_IN_OFFSET = 52;
  static constexpr uint32_t HOLD_OFFSET = 56;
  static constexpr uint32_t BLEND_MODE_OFFSET = 60;
  static constexpr uint32_t SHARED_OFFSET = 64;
  static constexpr uint32_t HIDE_AT_END_OFFSET = 65;
  static constexpr uint32_t IMAGE_SIZE = 68;

  enum BLEND_MODE : int32_t {
    BLEND_NONE = -1,
    BLEND_ALPHA = 0,
    BLEND_ADDITIVE = 1,
    BLEND_SUBTRACT = 2,
    BLEND_REV_SUBTRACT = 3,
  };

  enum METHOD : int32_t {
    METHOD_SET_VIEWPORT = 19,
    METHOD_SET_FADE_OUT_TIME,
    METHOD_SET_FADE_IN_TIME,
    METHOD_SET_COLOR,
    METHOD_SET_BLEND_MODE,
    METHOD_SET_HOLD_TIME,
    METHOD_SET_TEXTURE,
    METHOD_SET_SHARED,
    METHOD_SET_HIDE_AT_END,
  };

  // Times 1000 ms each, AlphaBlend, not shared, hide at end; a new prepared
  // quad; the colour 0.
  VIEWPORT_FX(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);

  // The stored references resolved, then a new prepared quad.
  void InstanciateReferences(int32_t value) override;
  // The fade element, the viewport and the texture are released.
  void ReleaseReferences() override;

  void Start() override;
  void Stop() override;
  void Update() override;
  // Sets the duration to fade-in + hold + fade-out and answers it.
  int32_t GetDuration() const override;
  // The texture when it is a databank object (kind 1).
  void CollectChildren(KCOM::COMMUNICATOR_CONTAINER* container) override;

  // The colour shown at elapsed time e (ms) by the phases and blend mode.
  COLOR ComputeColor(float elapsed) const;

  void SetViewport(const COM_INSTANCE& viewport) { m_viewport = viewport; }
  const COM_INSTANCE& GetViewportReference() const { return m_viewport; }
  void SetTexture(const COM_INSTANCE& texture) { m_texture = texture; }
  const COM_INSTANCE& GetTexture() const { return m_texture; }
  void SetColor(COLOR color) { m_color = color; }
  COLOR GetColor() const { return m_color; }
  void SetFadeOutTime(int32_t ms) { m_fadeOutTime = ms; }
  int32_t GetFadeOutTime() const { return m_fadeOutTime; }
  void SetFadeInTime(int32_t ms) { m_fadeInTime = ms; }
  int32_t GetFadeInTime() const { return m_fadeInTime; }
  void SetHoldTime(int32_t ms) { m_holdTime = ms; }
  int32_t GetHoldTime() const { return m_holdTime; }
  void SetBlendMode(int32_t mode) { m_blendMode = mode; }
  int32_t GetBlendMode() const { return m_blendMode; }
  void SetShared(bool on) { m_shared = on; }
  bool IsShared() const { return m_shared; }
  void SetHideAtEnd(bool on) { m_hideAtEnd = on; }
  bool IsHideAtEnd() const { return m_hideAtEnd; }
  // The quad this effect drives (its own, or the viewport's fade quad it
  // took over).
  const COM_INSTANCE& GetFadeElement() const { return m_fadeElement; }
  // The fade element's four vertices take the colour.
  void SetElementColor(COLOR color);

  // "AlphaBlend", "Additive", "Subtract", "RevSubtract"; "unknown" for any
  // other value.
  static const char* BlendModeName(int32_t mode);
  // The mode of one of the four names (case-sensitive); -1 for any other.
  static int32_t BlendModeFromName(const char* name);

  static VIEWPORT_FX* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  // "VP_FX" versions 1 to 3.
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV2(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV3(KCORE::IO_STREAM* stream, void* instance);

 private:
  // A new quad over the whole viewport with a blended colour-per-vertex
  // material.
  void PrepareFadeElement();
  static void ReadChunk(KCORE::IO_STREAM* stream, void* instance, int32_t version);

  COM_INSTANCE m_viewport;
  COM_INSTANCE m_texture;
  COM_INSTANCE m_fadeElement;
  COLOR m_color{0u};
  int32_t m_fadeOutTime = 1000;
  int32_t m_fadeInTime = 1000;
  int32_t m_holdTime = 1000;
  int32_t m_blendMode = BLEND_ALPHA;
  bool m_shared = false;
  bool m_hideAtEnd = true;
};

}  // namespace SINT
}  // namespace VYN
