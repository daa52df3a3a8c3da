#pragma once
// SHADOW_RECORD_ACCESS: how the scene's lighting code reaches the render
// pipeline's two registries of per-light records (the shadow-map registry
// for lights that cast dynamic shadows, the projected-light registry for
// lights projected onto entities) and fills a record. Records are keyed by
// the light's entity reference and handed out again with their settings
// kept, frame after frame. By default the records come from the current
// render pipeline's pools (none without a pipeline: the lighting code then
// skips the light); tests install their own. Main thread only.

#include <cstdint>

#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Matrix.h"

namespace VYN {
class COM_INSTANCE;
struct FRUSTRUM;
}  // namespace VYN

namespace VYN::KCORE {

class SHADOW_MAP_REF;
class TEXTURE_DX;

// The values the lighting code writes into a record for one light.
struct SHADOW_LIGHT_SETUP {
  MATRIX view;          // inverse of the light's (possibly re-aimed) world matrix
  VECTOR position;      // the light's position
  VECTOR secondPosition;  // the light's position again, or the receiving node's
  COLOR_FLOAT colour;
  float intensity = 0.0f;
  float secondValue = 0.0f;
  float fieldOfView = 0.0f;
  float nearDistance = 0.0f;
  float farDistance = 0.0f;
  float fourth = 1.0f;  // aspect of a shadow map, 1 for a projected light
  float lastValue = 0.0f;
  uint8_t lightKind = 0;     // shadow maps: the light projects only (shadow mode 1)
  uint8_t frustumSet = 0;    // projected lights: 0
  uint8_t receiver = 0;      // projected lights: the receiver is a point light's
  bool shadowMap = false;    // which registry the record came from
  // The picture of the light's shadow object, resident on the device, that
  // a shadow map starts from; null for a projected light.
  TEXTURE_DX* projectionTexture = nullptr;
};

class SHADOW_RECORD_ACCESS {
 public:
  virtual ~SHADOW_RECORD_ACCESS() = default;
  virtual SHADOW_MAP_REF* GetShadowMapRecord(const COM_INSTANCE& light) = 0;
  virtual SHADOW_MAP_REF* GetProjectedLightRecord(const COM_INSTANCE& light) = 0;
  virtual void Fill(SHADOW_MAP_REF* record, const SHADOW_LIGHT_SETUP& setup) = 0;
  virtual bool IsFrustumSet(SHADOW_MAP_REF* record) = 0;
  // Stores the light's world frustum and sets the frustum-set byte.
  virtual void SetFrustum(SHADOW_MAP_REF* record, const FRUSTRUM& frustum) = 0;
  virtual void SetReceiver(SHADOW_MAP_REF* record, bool on) = 0;

  // The installed access, else the render pipeline's.
  static SHADOW_RECORD_ACCESS* Get();
  // Null puts the render pipeline's back.
  static void Install(SHADOW_RECORD_ACCESS* access);
};

}  // namespace VYN::KCORE
