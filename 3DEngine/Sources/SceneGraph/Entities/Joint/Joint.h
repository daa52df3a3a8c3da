#pragma once
// M3D::JOINT (class 2008, entity kind 3): marks a node of a skeleton's joint
// hierarchy. It carries the bone index the joint stands for, the special
// bone kind (24: none), the bone's volume (a box for volume kind 0, a
// cylinder for 1, none otherwise), further owned volumes of the bone and the
// reference-bone data (flag and height) a skeleton node reads when it
// builds its bones. It draws nothing and is never visible.
//
// Loaded from "JOINT___" versions 1 to 5. A chunk is read whole before any
// field changes: one cut short, or whose count of further volumes is
// negative or larger than its remaining bytes allow, is refused (logged)
// and leaves the joint as it was. From a databank image through its
// registered layout (the further volumes as owned pointers). Main thread
// only.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Math/Obb.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace M3D {

class JOINT : public ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 2008;
  static constexpr uint32_t IMAGE_SIZE = 288;
  static constexpr int32_t NO_SPECIAL_KIND = 24;
  static constexpr int32_t VOLUME_BOX = 0;
  static constexpr int32_t VOLUME_CYLINDER = 1;

  JOINT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~JOINT() override;
  JOINT(const JOINT&) = delete;
  JOINT& operator=(const JOINT&) = delete;

  void InstanciateReferences(int32_t value) override {}
  void Display(void*) override {}
  bool IsVisible(void*) override { return false; }
  // The box (kind 0), the cylinder (kind 1), else null.
  KCORE::BOUNDING_VOLUME* GetBoundingVolume() override;

  int32_t GetBoneIndex() const { return m_boneIndex; }
  void SetBoneIndex(int32_t index) { m_boneIndex = index; }
  int32_t GetSpecialKind() const { return m_specialKind; }
  void SetSpecialKind(int32_t kind) { m_specialKind = kind; }
  int32_t GetVolumeKind() const { return m_volumeKind; }
  const KCORE::OBB& GetBox() const { return m_box; }
  const KCORE::CYLINDER& GetCylinder() const { return m_cylinder; }
  const std::vector<KCORE::BOUNDING_VOLUME*>& GetExtraVolumes() const { return m_extraVolumes; }
  // Takes ownership.
  void AddExtraVolume(KCORE::BOUNDING_VOLUME* volume);
  float GetReferenceHeight() const { return m_referenceHeight; }
  bool IsReference() const { return m_referenceFlag != 0; }
  void SetReference(bool on, float height) {
    m_referenceFlag = on ? 1 : 0;
    m_referenceHeight = height;
  }
  void SetBoxVolume(const KCORE::OBB& box);
  void SetCylinderVolume(const KCORE::CYLINDER& cylinder);

  // Reads a chunk of the version given; false (logged, nothing changed) for
  // one the stream does not hold or that makes no sense.
  bool ReadBody(KCORE::IO_STREAM& stream, int32_t version);
  template <int32_t VERSION>
  static void ReadChunk(KCORE::IO_STREAM* stream, void* instance);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  void FreeExtraVolumes();

  KCORE::OBB m_box;
  KCORE::CYLINDER m_cylinder;
  int32_t m_boneIndex = 0;
  int32_t m_specialKind = NO_SPECIAL_KIND;
  int32_t m_volumeKind = -1;
  std::vector<KCORE::BOUNDING_VOLUME*> m_extraVolumes;
  float m_referenceHeight = 0.0f;
  uint8_t m_referenceFlag = 0;
};

}  // namespace M3D
}  // namespace VYN
