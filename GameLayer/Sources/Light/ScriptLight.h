#pragma once
// The script lights: scene lights placed and driven as script entities.
//
// SINT::SCRIPT_LIGHT_ABC (class id 4087, abstract, a container under the
// script entity) forwards to the engine light (M3D::LIGHT_ABC) that its
// node displays and keeps nothing of its own: colour, intensity, switch and
// the lighting-flags word live in the engine light. Scripts see two of its
// lighting bits as booleans: "_bLightingOnPrelit" (bit 0 set: the light
// lights prelit objects) and "_bLightingOnDynamicLit" (bit 1 clear: it
// lights dynamic-lit objects); methods 118 to 126.
//
// SINT::SCRIPT_POINT_LIGHT (class id 4088) is the concrete one: its
// constructor gives it a new run-time node displaying a new M3D::POINT_LIGHT
// and switches lighting on prelit and on dynamic-lit objects on. Methods 127
// and 128 set and read the attenuation kind, stored as given (1 linear, 2
// quadratic, 3 doubled quadratic, anything else constant).
//
// Method 126 takes a float: the light is on when it is not 0. Without an
// engine light (a node or entity that went away) setters do nothing and
// getters answer false, 0 or a zero colour. Both answer the light kind (4)
// to GetScriptEntityKind. Stored image: the script entity's, 180 bytes.
// Main thread only.

#include <cstdint>

#include "GameLayer/Sources/ScriptEntity/ScriptEntityAbc.h"
#include "KernelCore/Sources/Math/ColorFloat.h"

namespace VYN {
namespace M3D {
class LIGHT_ABC;
class POINT_LIGHT;
}  // namespace M3D
namespace SINT {

class SCRIPT_LIGHT_ABC : public SCRIPT_ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4087;
  static constexpr uint32_t LIGHTS_PRELIT = 0x1;
  static constexpr uint32_t NOT_DYNAMIC_LIT = 0x2;

  enum METHOD : int32_t {
    METHOD_SET_LIGHTING_ON_PRELIT = 118,
    METHOD_SET_LIGHTING_ON_DYNAMIC_LIT,
    METHOD_SET_COLOR,
    METHOD_SET_INTENSITY,
    METHOD_IS_LIGHTING_ON_PRELIT,
    METHOD_IS_LIGHTING_ON_DYNAMIC_LIT,
    METHOD_GET_COLOR,
    METHOD_GET_INTENSITY,
    METHOD_SWITCH_ON,
  };
  static_assert(METHOD_SWITCH_ON == 126);

  using SCRIPT_ENTITY_ABC::SCRIPT_ENTITY_ABC;
  ~SCRIPT_LIGHT_ABC() override = default;

  int32_t GetScriptEntityKind() override { return SEK_LIGHT; }

  // The engine light the node displays (loaded on demand), or null.
  M3D::LIGHT_ABC* GetLight();
  void SetLightingOnPrelit(bool on);
  bool IsLightingOnPrelit();
  void SetLightingOnDynamicLit(bool on);
  bool IsLightingOnDynamicLit();
  // The four components stored as given, without refreshing the light.
  void SetColor(float alpha, float red, float green, float blue);
  COLOR_FLOAT GetColor();
  // Through the engine light's setter, which refreshes it.
  void SetIntensity(float intensity);
  float GetIntensity();
  void SwitchOn(bool on);

  // Script methods from 118 (126 here, 128 for the point light).
  virtual void CallOwnMethod(int32_t number, const void* arguments, void* result);
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static SCRIPT_LIGHT_ABC* From(const COM_INSTANCE& reference);
};

class SCRIPT_POINT_LIGHT : public SCRIPT_LIGHT_ABC {
 public:
  static constexpr int32_t CLASS_ID = 4088;

  enum METHOD : int32_t {
    METHOD_SET_ATTENUATION = 127,
    METHOD_GET_ATTENUATION,
  };

  SCRIPT_POINT_LIGHT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SCRIPT_POINT_LIGHT() override = default;

  M3D::POINT_LIGHT* GetPointLight();
  void SetAttenuation(int32_t kind);
  int32_t GetAttenuation();

  void CallOwnMethod(int32_t number, const void* arguments, void* result) override;
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static COM_INSTANCE Create();
  static SCRIPT_POINT_LIGHT* From(const COM_INSTANCE& reference);
};

}  // namespace SINT
}  // namespace VYN
