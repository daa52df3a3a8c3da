#pragma once
// M3D::GROUP (class 2016, entity kind 2): marks a node that groups others.
// It carries a group value, an owned bounding volume of any kind, an owned
// bounding sphere, a reference flag and, when that flag is 0, an object
// reference. Ray casts report no hit on it and hierarchy queries do not
// descend below it; it draws nothing.
//
// Loaded from "GROUP___" version 1, read whole before anything changes: a
// volume kind outside 2 to 5 (the factory makes none) or a chunk cut short
// is refused (logged) and leaves the group as it was. From a databank image
// through its registered layout (both volumes as owned pointers, the
// reference as a packed id). Main thread only.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
class SPHERE;
}  // namespace KCORE
namespace M3D {

class GROUP : public ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 2016;
  static constexpr uint32_t IMAGE_SIZE = 56;

  GROUP(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~GROUP() override;
  GROUP(const GROUP&) = delete;
  GROUP& operator=(const GROUP&) = delete;

  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;
  void Display(void*) override {}
  // No hit; the continue flag is left as it is.
  bool RayCast(RAY_CAST_PARAMETERS&, bool*) override { return false; }
  bool ContinueHierarchyQuery(VERTICAL_RAY&, uint8_t&, uint8_t&) override { return false; }
  void ReleaseDisplayData() override {}

  int32_t GetGroupValue() const { return m_groupValue; }
  const KCORE::BOUNDING_VOLUME* GetVolume() const { return m_volume; }
  const KCORE::SPHERE* GetSphere() const { return m_sphere; }
  int32_t GetReferenceFlag() const { return m_referenceFlag; }
  const COM_INSTANCE& GetObjectReference() const { return m_object; }

  bool ReadBody(KCORE::IO_STREAM& stream);
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  int32_t m_groupValue = 0;
  KCORE::BOUNDING_VOLUME* m_volume = nullptr;
  KCORE::SPHERE* m_sphere = nullptr;
  int32_t m_referenceFlag = 0;
  COM_INSTANCE m_object;
  std::vector<void*> m_pointers;
};

}  // namespace M3D
}  // namespace VYN
