#pragma once
// The three scene lights on LIGHT_ABC:
// - M3D::SPOT_LIGHT (class 2048, entity kind 23, record type 2): a cone from
//   the node along -z whose length is the range; chunk "SPTLIGHT" adds the
//   attenuation kind and the inner and outer half angles; methods 31 to 36.
// - M3D::POINT_LIGHT (class 2049, kind 21, type 0): a sphere of the range
//   around the node; reaches a volume whose centre lies in it (on it
//   counts); chunk "PTLIGHT" adds the attenuation kind; methods 31 and 32.
// - M3D::DIRECTIONAL_LIGHT (class 2050, kind 22, type 1): reaches every
//   volume while its intensity x colour is not black; "DIRLIGHT" adds
//   nothing.
// Spot and point lights derive their range from the attenuation kind (1
// linear, 2 quadratic, 3 doubled quadratic, anything else constant with the
// range 1,000,000) whenever the kind, the intensity or the colour changes.

#include <cstdint>

#include "3DEngine/Sources/SceneGraph/Entities/Light/LightAbc.h"
#include "KernelCore/Sources/Math/BoundingVolume.h"
#include "KernelCore/Sources/Math/Sphere.h"

namespace VYN::M3D {

// The attenuation kind's part shared by spot and point lights.
class ATTENUATED_LIGHT : public LIGHT_ABC {
 public:
  using LIGHT_ABC::LIGHT_ABC;

  // Stores the kind as given, sets the record's attenuation, then Refresh.
  void SetAttenuation(uint32_t kind);
  uint32_t GetAttenuation() const { return m_attenuation; }
  void SetIntensity(float intensity) override {
    LIGHT_ABC::SetIntensity(intensity);
    Refresh();
  }
  void CallMethod(int32_t number, const void* arguments, void* result) override;
  bool HasMethod(int32_t number) const override { return number >= FIRST_METHOD && number <= 32; }
  // The kind (1, 2, 3 kept, anything else 0), then Refresh.
  bool ReadTail(KCORE::IO_STREAM& stream) override;
  void WriteTail(KCORE::IO_STREAM& stream) const override;

 protected:
  friend struct LIGHT_IMAGE;
  uint32_t m_attenuation = 0;
};

class SPOT_LIGHT : public ATTENUATED_LIGHT {
 public:
  static constexpr int32_t CLASS_ID = CLASS_ID_SPOT_LIGHT;
  static constexpr uint32_t IMAGE_SIZE = 736;

  SPOT_LIGHT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);

  bool IntersectsVolume(const KCORE::BOUNDING_VOLUME& volume, const MATRIX& world) override;
  bool Reaches(NODE* entityNode, const KCORE::BOUNDING_VOLUME& volume, const MATRIX& world) override;
  void Refresh() override;
  // Half angles in radians; the record keeps full angles clamped to [0, pi]
  // with the inner at most the outer.
  void SetInnerAngle(float half);
  void SetOuterAngle(float half);
  float GetInnerAngle() const { return GetRecord().GetInnerAngle(); }
  float GetOuterAngle() const { return GetRecord().GetOuterAngle(); }
  const KCORE::CONE& GetCone() const { return m_cone; }
  float GetHalfAngle() const { return m_cone.reserved; }
  void CallMethod(int32_t number, const void* arguments, void* result) override;
  bool HasMethod(int32_t number) const override { return number >= FIRST_METHOD && number <= LAST_METHOD; }
  bool ReadTail(KCORE::IO_STREAM& stream) override;
  void WriteTail(KCORE::IO_STREAM& stream) const override;

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  friend struct LIGHT_IMAGE;
  // The cone in the node's space: apex, axis, length (-1 until the first
  // range), the half angle (in the record's spare word), its cosine and sine.
  KCORE::CONE m_cone{VECTOR(0.0f, 0.0f, 0.0f), VECTOR(0.0f, 0.0f, -1.0f), -1.0f, 0.0f, 1.0f, 0.0f};
};

class POINT_LIGHT : public ATTENUATED_LIGHT {
 public:
  static constexpr int32_t CLASS_ID = CLASS_ID_POINT_LIGHT;
  static constexpr uint32_t IMAGE_SIZE = 720;

  POINT_LIGHT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);

  bool IntersectsVolume(const KCORE::BOUNDING_VOLUME& volume, const MATRIX& world) override;
  bool Reaches(NODE* entityNode, const KCORE::BOUNDING_VOLUME& volume, const MATRIX& world) override;
  void Refresh() override;
  const KCORE::SPHERE& GetSphere() const { return m_sphere; }

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  friend struct LIGHT_IMAGE;
  KCORE::SPHERE m_sphere{VECTOR(0.0f, 0.0f, 0.0f), 10000.0f};
};

class DIRECTIONAL_LIGHT : public LIGHT_ABC {
 public:
  static constexpr int32_t CLASS_ID = CLASS_ID_DIRECTIONAL_LIGHT;
  static constexpr uint32_t IMAGE_SIZE = 672;

  DIRECTIONAL_LIGHT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);

  bool IntersectsVolume(const KCORE::BOUNDING_VOLUME&, const MATRIX&) override { return true; }
  bool Reaches(NODE* entityNode, const KCORE::BOUNDING_VOLUME& volume, const MATRIX& world) override;

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
};

}  // namespace VYN::M3D
