#pragma once
// M3D::KZ_TRANSFORM (class 2064, entity kind 12): marks a node that is only
// a transform of the hierarchy. It has no data; hierarchy queries stop at
// its node; it counts as visible and draws nothing. Loaded from "TRANSFOR"
// version 1 (no content) or from a databank image (the entity part only).

#include <cstdint>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace M3D {

class KZ_TRANSFORM : public ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 2064;
  static constexpr uint32_t IMAGE_SIZE = 24;

  KZ_TRANSFORM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~KZ_TRANSFORM() override;

  void InstanciateReferences(int32_t) override {}
  bool ContinueHierarchyQuery(VERTICAL_RAY&, uint8_t&, uint8_t&) override { return false; }
  bool IsVisible(void*) override { return true; }

  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {}
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
};

}  // namespace M3D
}  // namespace VYN
