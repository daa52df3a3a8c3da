#pragma once
// M3D::PARTICLE_SHAPE (class 2020) and M3D::PARTICLE_SHAPE_SPRITE (class
// 2021): what the particles of an emitter are. A shape owns its data (plain
// shape data, or sprite data for the sprite shape) and stores into it what
// scripts and its chunk give: life span, mass, the size keys (stored halved:
// a size of 4 is kept as 2), and for sprites the texture frames, the colour
// tracks, the oriented flag and its two unit axes, and the material whose
// shader is the sprites' batch key (0 without a material). Key times never
// decrease: a time below the previous key's is raised to it.
//
// The sprite shape reads "PARTICLE" versions 0 to 3. A chunk is read whole
// before anything changes: a chunk cut short, or whose key counts pass the
// bytes left, is refused (logged) and the shape keeps what it had. Key and
// track indices out of range are ignored. Stored images: the shape holds
// its data by owned pointer, decoded through the data's own layout. Main
// thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
class PARTICLE_SHAPE_DATA;
class PARTICLE_SHAPE_SPRITE_DATA;
}  // namespace KCORE
namespace M3D {

class MATERIAL_ABC;

class PARTICLE_SHAPE : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 2020;
  static constexpr uint32_t IMAGE_SIZE = 24;
  static constexpr int32_t FIRST_METHOD = 16;
  static constexpr int32_t LAST_METHOD = 28;

  PARTICLE_SHAPE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~PARTICLE_SHAPE() override;
  PARTICLE_SHAPE(const PARTICLE_SHAPE&) = delete;
  PARTICLE_SHAPE& operator=(const PARTICLE_SHAPE&) = delete;

  // Does nothing (the sprite shape forwards to it).
  virtual void OnValue(float) {}
  // The material the particles are drawn with; null here.
  virtual MATERIAL_ABC* GetMaterial() { return nullptr; }

  KCORE::PARTICLE_SHAPE_DATA* GetData() const { return m_data; }
  // The data as sprite data when it is of that kind, else null.
  KCORE::PARTICLE_SHAPE_SPRITE_DATA* GetSpriteData() const;

  // Script method n (16 to 28 here, 29 to 44 for the sprite shape) with its
  // argument block; false for another number.
  virtual bool CallMethod(int32_t n, const void* arguments, void* result);

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 protected:
  // For the sprite shape: the data is sprite data.
  PARTICLE_SHAPE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle, KCORE::PARTICLE_SHAPE_DATA* data);

 private:
  KCORE::PARTICLE_SHAPE_DATA* m_data;
};

class PARTICLE_SHAPE_SPRITE : public PARTICLE_SHAPE {
 public:
  static constexpr int32_t CLASS_ID = 2021;
  static constexpr uint32_t IMAGE_SIZE = 32;
  static constexpr int32_t LAST_METHOD = 44;

  PARTICLE_SHAPE_SPRITE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~PARTICLE_SHAPE_SPRITE() override;

  // Binds the material reference and refreshes the key.
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;
  void OnValue(float value) override { PARTICLE_SHAPE::OnValue(value); }
  MATERIAL_ABC* GetMaterial() override;
  bool CallMethod(int32_t n, const void* arguments, void* result) override;

  const COM_INSTANCE& GetMaterialReference() const { return m_material; }
  void SetMaterial(const COM_INSTANCE& material);
  // Key := the material's shader, or 0 without a material.
  void RefreshKey();

  // The "PARTICLE" chunk of that version (0 to 3); false (logged, nothing
  // changed) when it is cut short or its counts pass the bytes left.
  bool ReadBody(KCORE::IO_STREAM& stream, int32_t version);
  // The stream form of version 3 (tests, export).
  void WriteBody(KCORE::IO_STREAM& stream) const;

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  COM_INSTANCE m_material;
  // The material reference holds a packed id (decoded from an image) until
  // the references are bound.
  bool m_packed = false;
};

}  // namespace M3D
}  // namespace VYN
