#pragma once
// SHADOW_MAP_REF: one shadow map of a frame. The render pipeline keeps these
// records in its keyed and unkeyed pools and hands them out by key; the
// scene's lighting code fills a record's settings and its lists B, C, E and
// F, and the drawing objects file their casters (lists A and D) with
// AddCaster. The pipeline's shadow pass then calls Display, which draws the
// casters into the render context's 512 x 512 shadow targets from the
// light's point of view, blurs the map, projects it onto the receivers with
// the pipeline's receiver pass, and gives the record back to its pool.
//
// The lists hold links of the display references' pool (GEOMETRY_REF::NODE);
// Reset gives them back. The key, matrices, vectors, colour, projection and
// intensities survive a Reset, so that the next frame's request with the
// same key finds them. A receiver is drawn normally once per frame (its
// SHADOW_DRAWN mark), however many maps it receives.
//
// The key is held as the object layer's 4-byte reference word and counted
// through the render context's hooks (without them the word is only
// compared, never counted). Without a render context or pipeline Display
// draws nothing and only resets the record. Main thread only.

#include <cstdint>

#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Matrix.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
class COM_INSTANCE;
}

namespace VYN::KCORE {

class TEXTURE_DX;

class SHADOW_MAP_REF {
 public:
  // The six lists: A opaque casters, B second casters (with a projection
  // texture), C receivers, D transparent casters, E and F the transparent
  // counterparts of B and C.
  enum LIST : int32_t { LIST_A, LIST_B, LIST_C, LIST_D, LIST_E, LIST_F, LIST_COUNT };

  // Free, without a key, lists empty, caster colour (0, 0, 0, 0).
  SHADOW_MAP_REF() = default;
  // Resets (the links go back to their pool) and releases the key.
  ~SHADOW_MAP_REF();
  SHADOW_MAP_REF(const SHADOW_MAP_REF&) = delete;
  SHADOW_MAP_REF& operator=(const SHADOW_MAP_REF&) = delete;

  bool IsFree() const { return m_free != 0; }
  void SetFree(bool free) { m_free = free ? 1 : 0; }
  // Counts the new key (null: none) and releases the old one.
  void SetKey(const COM_INSTANCE* key);
  // True when the key is the same handle (null matches no key).
  bool HasKey(const COM_INSTANCE* key) const;
  uint32_t GetKeyWord() const { return m_key; }

  // ---- filing ----
  // At the head of list D when the reference's shader is transparent (flag
  // bit 2), else of list A; the record is no longer free. Null is ignored.
  void AddCaster(GEOMETRY_REF* ref);
  // At the head of a list (the lighting code's lists); null or a list
  // outside A to F is ignored.
  void AddToList(int32_t list, GEOMETRY_REF* ref);
  GEOMETRY_REF_NODE* GetList(int32_t list) const {
    return list >= 0 && list < LIST_COUNT ? m_lists[list] : nullptr;
  }

  // ---- the frame ----
  // The record's shadow pass (a free record does nothing), then Reset.
  void Display();
  // The lists back to the pool and emptied; active, additive, the spare
  // bytes, blurred and the projection texture cleared; free again.
  void Reset();
  // The steps of Display.
  void DrawCastersInScene();
  void RenderCasters(bool clear, bool blur, bool masked);
  void RenderSecondCasters();
  void DrawSelfShadow(bool additive);
  void DrawReceivers(bool additive);

  // ---- settings ----
  void SetLightView(const MATRIX& view) { m_lightView = view; }
  const MATRIX& GetLightView() const { return m_lightView; }
  void SetLightPosition(const VECTOR& position) { m_lightPosition = position; }
  const VECTOR& GetLightPosition() const { return m_lightPosition; }
  void SetShadowTarget(const VECTOR& target) { m_shadowTarget = target; }
  const VECTOR& GetShadowTarget() const { return m_shadowTarget; }
  void SetCasterColor(const COLOR_FLOAT& colour) { m_casterColour = colour; }
  const COLOR_FLOAT& GetCasterColor() const { return m_casterColour; }
  // Field of view, near, far and aspect of the light's projection.
  void SetProjection(float fieldOfView, float nearDistance, float farDistance, float aspect);
  const float* GetProjection() const { return m_projection; }
  void SetReceiverIntensity(float intensity) { m_receiverIntensity = intensity; }
  float GetReceiverIntensity() const { return m_receiverIntensity; }
  void SetSelfShadowIntensity(float intensity) { m_selfShadowIntensity = intensity; }
  float GetSelfShadowIntensity() const { return m_selfShadowIntensity; }
  void SetAdditive(bool on) { m_additive = on ? 1 : 0; }
  bool IsAdditive() const { return m_additive != 0; }
  // The two spare bytes (cleared at construction and by Reset).
  uint8_t GetSpare(int32_t i) const { return i == 0 || i == 1 ? m_spare[i] : 0; }
  void SetSpare(int32_t i, uint8_t value) {
    if (i == 0 || i == 1) m_spare[i] = value;
  }
  // The flag byte that the meshes filing references into the record as a
  // pass record OR their bit into (cleared by Reset).
  uint8_t GetPassFlags() const { return m_passFlags; }
  void AddPassFlag(bool on) { m_passFlags = static_cast<uint8_t>(m_passFlags | (on ? 1 : 0)); }
  // The map starts from this texture instead of an empty map (null: none).
  void SetProjectionTexture(TEXTURE_DX* texture) { m_projectionTexture = texture; }
  TEXTURE_DX* GetProjectionTexture() const { return m_projectionTexture; }
  FRUSTRUM& GetFrustum() { return m_frustum; }
  bool IsActive() const { return m_active != 0; }
  int32_t GetBlurred() const { return m_blurred; }

 private:
  // The light's projection and view made current, the context keeping
  // copies of both for the receiver pass.
  void ApplyLightTransforms();

  uint8_t m_free = 1;
  uint32_t m_key = 0;
  GEOMETRY_REF_NODE* m_lists[LIST_COUNT] = {};
  MATRIX m_lightView = MATRIX::IDENTITY;
  VECTOR m_lightPosition{0.0f, 0.0f, 0.0f};
  VECTOR m_shadowTarget{0.0f, 0.0f, 0.0f};
  COLOR_FLOAT m_casterColour{0.0f, 0.0f, 0.0f, 0.0f};
  float m_projection[4] = {1.0f, 1.0f, 1000.0f, 1.0f};
  float m_receiverIntensity = 0.0f;
  float m_selfShadowIntensity = 0.0f;
  uint8_t m_active = 0;
  uint8_t m_additive = 0;
  uint8_t m_spare[2] = {};
  uint8_t m_passFlags = 0;
  int32_t m_blurred = 0;
  TEXTURE_DX* m_projectionTexture = nullptr;
  FRUSTRUM m_frustum{1.0f, 1.0f, 1000.0f, 1.0f};  // set by the lighting code
};

}  // namespace VYN::KCORE
