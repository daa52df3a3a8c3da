#pragma once
// M3D::BLEND_SHAPE (class 2039, entity kind 19): a mesh whose vertex
// positions are deformed by weighted morph targets. Every frame, right
// before a geometry is drawn for a node, the mesh takes the weights of the
// blend-shape controller registered under its key on that node and adds the
// weighted targets to the geometry's working positions (position = base +
// sum of weight x delta); a geometry is deformed once per frame however
// often it is drawn, until the display manager's per-frame reset.
//
// Chunk "BSHAPE": version 2 (a block of kind 2), 3 (key 0, kind 3), 5
// (key, kind 3); version 4 is obsolete: logged once and read as nothing, the
// loading goes on. The mesh's own chunks are read as well. Without blend
// data or without a controller for the key nothing is deformed. Vertex
// references are checked against their geometry when the data is resolved
// (records outside it dropped, logged). Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Mesh/Mesh.h"

namespace VYN {
namespace KCORE {
class BLEND_SHAPE_DATAS;
}
namespace M3D {

class BLEND_SHAPE : public MESH, public BLEND_SHAPE_ENTITY {
 public:
  static constexpr int32_t CLASS_ID = 2039;
  // Geometry flag bits: drawn from the working positions, and blended this
  // frame.
  static constexpr uint32_t GEOMETRY_MORPHED = 0x2;
  static constexpr uint32_t GEOMETRY_BLENDED = 0x8;

  BLEND_SHAPE(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~BLEND_SHAPE() override;
  BLEND_SHAPE_ENTITY* GetBlendShapeEntity() override { return this; }

  // The mesh's restore, then the blend data's deferred references.
  void InstanciateReferences(int32_t value) override;

  // ---- BLEND_SHAPE_ENTITY ----
  int32_t GetBlendShapeKey() const override { return m_key; }
  int32_t GetTargetCount() const override;
  const KCORE::BLEND_SHAPE_DATAS* GetBlendData() const override { return m_data.get(); }

  // ---- the mesh's display hooks ----
  void AdjustGeometryRef(VYN::DISPLAY_PARAMETERS* parameters, KCORE::GEOMETRY_REF& reference) override;
  void PrepareGeometry(VYN::DISPLAY_PARAMETERS* parameters, int32_t i) override;
  void PrepareGeometries(void* parameters) override;

  // The chunk body of a version; false when refused.
  bool ReadBlendShape(KCORE::IO_STREAM& stream, int32_t version);
  // Deforms geometry g with the current weights (once per frame).
  void BlendGeometry(int32_t g);
  // Deforms every geometry once.
  void BlendAllGeometries();
  // The per-frame reset: blending is armed again for every geometry.
  void ResetFrame();

  const std::vector<float>& GetWeights() const { return m_weights; }
  void SetKey(int32_t key) { m_key = key; }
  bool IsAppliedOnce() const { return m_appliedOnce; }

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  // Stored image: the mesh's, then applied once (a 4-byte word), the blend
  // data (its own image), the weights (target count floats) and the key.
  static constexpr uint32_t IMAGE_SIZE = MESH::IMAGE_SIZE + 16;
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  // The controller weights for the node of the display parameters, copied;
  // false without a controller.
  bool TakeWeights(VYN::DISPLAY_PARAMETERS* parameters);
  void RestoreBase(KCORE::GEOMETRY_ABC& geometry);

  bool m_appliedOnce = false;
  std::unique_ptr<KCORE::BLEND_SHAPE_DATAS> m_data;
  std::vector<float> m_weights;
  int32_t m_key = 0;
};

}  // namespace M3D
}  // namespace VYN
