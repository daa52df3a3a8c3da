#pragma once
// M3D::LIGHT_ABC (class 2092): the base of the scene lights (spot, point,
// directional, in Lights.h). A light is carried by a node, which gives it
// its world position and orientation. Each frame it fills its render light
// record from its colour, intensity and node; it answers whether it reaches
// an entity's volume (registering the skin meshes of skeletons it reaches as
// shadow receivers), carries the shadow settings and the caster, receiver
// and third shadow-object lists, and owns the baked lighting that follows
// its colour.
//
// Loaded from "SPTLIGHT", "PTLIGHT" and "DIRLIGHT" versions 3 to 6, whose
// common body ReadCommon reads; a body cut short is logged and what was read
// whole is kept. Script methods 16 to 36 by number (CallMethod), five
// properties. Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "3DEngine/Sources/SceneGraph/Node/ShadowObject.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCore/Sources/Display/LightSource.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Frustrum.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace M3D {

class DATAS_PSEUDO_DYNAMIC_LIT;

class LIGHT_ABC : public ENTITY_ABC, public LIGHT_ENTITY {
 public:
  static constexpr int32_t CLASS_ID = 2092;
  static constexpr uint32_t FLAG_SHADOW_BUILDING = 0x4;
  static constexpr int32_t FIRST_METHOD = 16;
  static constexpr int32_t LAST_METHOD = 36;
  static constexpr int32_t PROPERTY_COUNT = 5;
  enum PROPERTY { COLOUR, INTENSITY, SHADOW_COLOUR, SHADOW_INTENSITY, DYNAMIC_SHADOW_INTENSITY };
  static const char* const PROPERTY_NAMES[PROPERTY_COUNT];
  // Shadow mode 1: a light with a dynamic shadow only projects it.
  static constexpr int32_t SHADOW_MODE_PROJECTED = 1;

  LIGHT_ABC(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, int32_t kind, int32_t recordType);
  ~LIGHT_ABC() override;
  LIGHT_ENTITY* GetLightEntity() override { return this; }
  LIGHT_ABC(const LIGHT_ABC&) = delete;
  LIGHT_ABC& operator=(const LIGHT_ABC&) = delete;

  // ---- communicator ----
  // After a restore from an image: the stored ids become references.
  void InstanciateReferences(int32_t value) override { ResolveReferences(); }
  void ReleaseReferences() override;
  void ResolveReferences();

  // ---- entity ----
  // Fills the render record from the node the context shows.
  void Display(void* context) override;
  bool IsVisible(void*) override { return true; }
  uint32_t GetLightFlags() const override { return m_flags; }

  // ---- the four of the light base ----
  virtual bool IntersectsVolume(const KCORE::BOUNDING_VOLUME& volume, const MATRIX& world) = 0;
  // Whether the light reaches the entity's volume (in world space); may
  // register the skin meshes of a skeleton entity (see RegisterSkin).
  virtual bool Reaches(NODE* entityNode, const KCORE::BOUNDING_VOLUME& volume, const MATRIX& world) { return false; }
  virtual void Refresh() {}
  virtual void SetIntensity(float intensity) { m_intensity = intensity; }

  // Fills the record from a world matrix (what Display does with the node's).
  void UpdateRecord(const MATRIX& world);
  bool IsSwitchedOn() const { return m_switchedOn; }
  bool CastsDynamicShadow() const { return m_dynamicShadow && !m_shadowTexture.IsNull(); }
  void SwitchOn(bool on);
  void UpdatePseudoDynamicColour();
  // The colour times the brightness, packed, alpha 255: what the baked
  // lighting follows while the light is on.
  COLOR GetBakedColour() const;
  // The range an attenuation kind gives: 1 linear, 2 square root, 3 cube
  // root of brightness x intensity x the brightest channel / 0.05; any
  // other kind 1,000,000.
  float ComputeRange(uint32_t kind) const;
  // Appends a copy unless an entry with the same reference is there.
  void AddShadowReceiver(const SHADOW_OBJECT& object);
  void SetLocalDirection(const VECTOR& direction) { m_localDirection = direction; }
  const VECTOR& GetLocalDirection() const { return m_localDirection; }
  float GetIntensity() const { return m_intensity; }
  float GetBrightness() const { return m_brightness; }
  void SetBrightness(float brightness) { m_brightness = brightness; }
  const COLOR_FLOAT& GetColourFloat() const { return m_colour; }
  // Stores the four components as they are, without Refresh.
  void SetColourFloat(const COLOR_FLOAT& colour) { m_colour = colour; }
  // Each byte / 255, then Refresh.
  void SetColour(COLOR colour);
  COLOR GetColour() const;
  void SetShadowColour(COLOR colour);
  COLOR GetShadowColour() const;
  // The shadow colour as it is kept; its alpha is the shadow intensity.
  const COLOR_FLOAT& GetShadowColourFloat() const { return m_shadowColour; }
  float GetShadowIntensity() const { return m_shadowColour.a; }
  void SetShadowIntensity(float intensity) { m_shadowColour.a = intensity; }
  float GetDynamicShadowIntensity() const { return m_dynamicShadowIntensity; }
  void SetDynamicShadowIntensity(float intensity) { m_dynamicShadowIntensity = intensity; }
  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }

  KCORE::LIGHT_SOURCE& GetRecord() { return m_record; }
  const KCORE::LIGHT_SOURCE& GetRecord() const { return m_record; }
  DATAS_PSEUDO_DYNAMIC_LIT* GetPseudoDynamicLit() const { return m_pseudoDynamic.get(); }
  // Gives the light baked lighting (replacing any it had).
  void SetPseudoDynamicLit(std::unique_ptr<DATAS_PSEUDO_DYNAMIC_LIT> data);
  std::vector<SHADOW_OBJECT>& GetShadowCasters() { return m_casters; }
  std::vector<SHADOW_OBJECT>& GetShadowReceivers() { return m_receivers; }
  std::vector<SHADOW_OBJECT>& GetThirdShadowList() { return m_third; }
  const COM_INSTANCE& GetShadowTexture() const { return m_shadowTexture; }
  void SetShadowTexture(const COM_INSTANCE& texture) { m_shadowTexture = texture; }
  FRUSTRUM& GetFrustum() { return m_frustum; }
  bool HasDynamicShadow() const { return m_dynamicShadow; }
  void SetDynamicShadow(bool on) { m_dynamicShadow = on; }
  int32_t GetShadowMapParameter() const { return m_shadowMapParameter; }
  int32_t GetShadowMode() const { return m_shadowMode; }
  void SetShadowMode(int32_t mode) { m_shadowMode = mode; }
  // What the static shadow builder writes back (aspect set to 1).
  void SetShadowProjection(float fov, float nearDistance, float farDistance);
  void GetShadowProjection(float& fov, float& nearDistance, float& farDistance, float& aspect) const;

  // Script methods 16 to 30 here, 31 to 36 in the kinds; numbers a kind
  // does not take do nothing. Arguments and results by value.
  virtual void CallMethod(int32_t number, const void* arguments, void* result);
  // Whether the kind takes that method number.
  virtual bool HasMethod(int32_t number) const { return number >= FIRST_METHOD && number <= 30; }
  void GetProperty(int32_t property, void* value) const;
  void SetProperty(int32_t property, const void* value);

  // The common chunk body of versions 3 to 6 (false, logged, when it is cut
  // short: what was read whole is kept), and its writer.
  bool ReadCommon(KCORE::IO_STREAM& stream, int32_t version);
  void WriteCommon(KCORE::IO_STREAM& stream, int32_t version) const;
  // A whole chunk: the common body, the kind's tail, then the baked
  // lighting's colour. Versions other than 3 to 6 read nothing.
  bool ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  void WriteChunk(KCORE::IO_STREAM& stream, int32_t version) const;
  virtual bool ReadTail(KCORE::IO_STREAM& stream) { return true; }
  virtual void WriteTail(KCORE::IO_STREAM& stream) const {}
  // Registers the chunk readers of versions 3 to 6 under tag and script
  // methods 16 to last.
  static void RegisterKind(KCOM::CLASS_DESCRIPTOR* descriptor, const char* tag, int32_t lastMethod);

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 protected:
  // Registers the skin meshes of a skeleton entity as shadow receivers when
  // the light casts no dynamic shadow and its caster list is not empty.
  void RegisterSkin(NODE* entityNode);
  // The id logged with the light's warnings.
  int32_t LogId() const;

 private:
  friend struct LIGHT_IMAGE;

  uint32_t m_flags = 0;
  KCORE::LIGHT_SOURCE m_record;
  float m_intensity = 1.0f;
  float m_brightness = 1.0f;
  COLOR_FLOAT m_colour{1.0f, 1.0f, 1.0f, 1.0f};
  COLOR_FLOAT m_shadowColour{0.0f, 0.0f, 0.0f, 0.0f};
  float m_dynamicShadowIntensity = 0.0f;
  float m_shadowFov = 0.0f;
  float m_shadowNear = 0.0f;
  float m_shadowFar = 0.0f;
  float m_shadowAspect = 0.0f;
  bool m_switchedOn = true;
  std::unique_ptr<DATAS_PSEUDO_DYNAMIC_LIT> m_pseudoDynamic;
  VECTOR m_localDirection{0.0f, 0.0f, -1.0f};
  std::vector<SHADOW_OBJECT> m_casters;
  std::vector<SHADOW_OBJECT> m_receivers;
  std::vector<SHADOW_OBJECT> m_third;
  COM_INSTANCE m_shadowTexture;
  FRUSTRUM m_frustum{1.0f, 1.0f, 2.0f, 1.0f};
  bool m_dynamicShadow = false;
  int32_t m_shadowMapParameter = 0;
  int32_t m_shadowMode = 2;
};

}  // namespace M3D
}  // namespace VYN
