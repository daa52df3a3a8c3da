#pragma once
// LIGHT_SOURCE: one light as the render device sees it: a point,
// directional or spot light with its colours, range, attenuation and cone.
// The scene's light entities own one each and fill it from their
// properties; shaders and skinned groups keep copies by value; draw
// references and the render context keep pointers to records that must
// outlive the draw that enabled them.
//
// The setters keep two invariants: 0 <= inner angle <= outer angle <= pi,
// and an attenuation that is never (0, 0, 0). They clamp; nothing fails.
// Main thread only.

#include <cstdint>

#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::KCORE {

class LIGHT_SOURCE {
 public:
  enum TYPE : int32_t { POINT = 0, DIRECTIONAL = 1, SPOT = 2 };
  static constexpr float MAX_ANGLE = 3.1415927f;

  // A point light at the origin looking down -z, black, range 10000,
  // attenuation (1, 0, 0), cone 0.78539807 inside 1.5707961, falloff 1.
  LIGHT_SOURCE();

  int32_t GetType() const { return m_type; }
  void SetType(int32_t type) { m_type = type; }
  const VECTOR& GetPosition() const { return m_position; }
  void SetPosition(const VECTOR& position) { m_position = position; }
  const VECTOR& GetDirection() const { return m_direction; }
  void SetDirection(const VECTOR& direction) { m_direction = direction; }
  const COLOR_FLOAT& GetAmbient() const { return m_ambient; }
  void SetAmbient(const COLOR_FLOAT& colour) { m_ambient = colour; }
  const COLOR_FLOAT& GetDiffuse() const { return m_diffuse; }
  void SetDiffuse(const COLOR_FLOAT& colour) { m_diffuse = colour; }
  const COLOR_FLOAT& GetSpecular() const { return m_specular; }
  void SetSpecular(const COLOR_FLOAT& colour) { m_specular = colour; }
  // Kept for the light's owner; the render code does not read it.
  COLOR GetPackedColor() const { return m_packedColor; }
  void SetPackedColor(COLOR colour) { m_packedColor = colour; }
  float GetRange() const { return m_range; }
  void SetRange(float range) { m_range = range; }
  float GetFalloff() const { return m_falloff; }
  void SetFalloff(float falloff) { m_falloff = falloff; }
  // Skipped where lists of lights are enabled (skinned groups).
  bool IsOff() const { return m_off != 0; }
  void SetOff(bool off) { m_off = off ? 1 : 0; }
  // Counted towards a skeleton's cap of lights (lights without it are taken
  // in addition).
  bool IsCounted() const { return m_counted != 0; }
  void SetCounted(bool counted) { m_counted = counted ? 1 : 0; }

  // All three 0 gives (1, 0, 0).
  void SetAttenuation(float constant, float linear, float quadratic);
  void GetAttenuation(float& constant, float& linear, float& quadratic) const;
  // Full cone angles in radians, clamped to [0, pi]; the inner angle is
  // then kept at most the outer one, the outer at least the inner one.
  void SetInnerAngle(float angle);
  void SetOuterAngle(float angle);
  float GetInnerAngle() const { return m_innerAngle; }
  float GetOuterAngle() const { return m_outerAngle; }

  // The brightest of the diffuse red, green and blue over the attenuation
  // at the point's distance from the light's position, whatever the type.
  float GetIntensityAt(const VECTOR& point) const;

 private:
  int32_t m_type = POINT;
  int32_t m_ownerWords[3] = {0, 0, 0};  // the owner's; not read here
  VECTOR m_position{0.0f, 0.0f, 0.0f};
  VECTOR m_direction{0.0f, 0.0f, -1.0f};
  COLOR_FLOAT m_ambient{0.0f, 0.0f, 0.0f, 0.0f};
  COLOR_FLOAT m_diffuse{0.0f, 0.0f, 0.0f, 0.0f};
  COLOR_FLOAT m_specular{0.0f, 0.0f, 0.0f, 0.0f};
  COLOR m_packedColor{0u};
  float m_range = 10000.0f;
  float m_attenuation[3] = {1.0f, 0.0f, 0.0f};
  float m_innerAngle = 0.78539807f;
  float m_outerAngle = 1.5707961f;
  float m_falloff = 1.0f;
  uint8_t m_off = 0;
  uint8_t m_counted = 0;
};

static_assert(sizeof(LIGHT_SOURCE) == 144);

}  // namespace VYN::KCORE
