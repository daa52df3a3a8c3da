#pragma once
// M3D::MESH_GROUP_GEOMETRY: one render element of a mesh group, the record
// the program's mesh groups are made of (installed at start-up behind
// MESH_GROUP_GEOMETRY_ABC). Besides the base's data it keeps two chains of
// light records (shadow maps) that the scene graph's light passes fill each
// frame: chain A (chain 0) for the receivers' pass of displayed nodes, chain
// B (chain 1) for the casters' pass.
//
// Per frame it is culled against the display manager's view (culling mode
// 0: every culling list from the first active one, then the top portal
// frustum or the context's frustum; mode 1: one volume of the first active
// list, then the top portal frustum, never while visibility is suspended and
// never without an open portal; other modes: the context's frustum), fogged
// by the fog plane or the render context's fog, lit by the lights of its
// zone's first or second list that are on and reach its sphere, and then:
// without a material drawn at once; with a material and chain A as a
// geometry reference filed with every light record of both chains; else
// handed to its material's primitive list. A geometry reference takes at
// most its eight light slots.
//
// After a databank load a console geometry (load kind 1) is replaced by a
// device geometry built from it. Main thread only; the selected-light list
// is one list shared by all elements, emptied before each selection.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/MeshGroupGeometryAbc.h"

namespace VYN {
namespace KCORE {
struct SHADOW_MAP_LINK;
}

namespace M3D {

class LIGHT_ABC;
class MATERIAL_ABC;
class ZONE;

class MESH_GROUP_GEOMETRY : public MESH_GROUP_GEOMETRY_ABC {
 public:
  // Flag bits (0x1 and 0x20 are the base's).
  static constexpr uint32_t FLAG_CLIPPED = 0x2;
  static constexpr uint32_t FLAG_LIGHT_CLIPPED = 0x4;
  static constexpr uint32_t FLAG_SECOND_LIGHTS = 0x8;
  static constexpr uint32_t FLAG_FIRST_LIGHTS = 0x10;
  static constexpr uint32_t FLAG_FOGGED = 0x40;
  // The light slots of a geometry reference.
  static constexpr int32_t REFERENCE_LIGHT_SLOTS = 8;
  // Engine cull index the draws use for single-sided elements.
  static constexpr int32_t DEFAULT_CULL = 2;

  MESH_GROUP_GEOMETRY();
  // Gives the chains back.
  ~MESH_GROUP_GEOMETRY() override;

  // After a databank load: a console geometry becomes a device geometry
  // built from it (the console one then belongs to it); the material's
  // stored id becomes a reference.
  void InstanciateReferences(int32_t kind) override;
  // The geometry's release step, the material cleared, the chains freed.
  void Release() override { MESH_GROUP_GEOMETRY_ABC::Release(); }
  // context: the view's DISPLAY_PARAMETERS.
  bool IsVisible(void* context) override;
  // context: the view's DISPLAY_PARAMETERS, its node the group's.
  void Display(int32_t index, void* context) override;
  void DrawPass(NODE& node) override;
  void DrawUnsorted(NODE& node) override;
  float GetCameraDistance() override { return GetSquareDistanceToCamera(); }
  // From the box's centre to the display manager's current camera node (0
  // without one).
  float GetSquareDistanceToCamera() const;
  void FreeChains() override;
  // The material; its static-lit flag sets bit 0x8, its dynamic-lit flag
  // bit 0x10 (never cleared here).
  void SetMaterial(const COM_INSTANCE& material) override;
  // context: DISPLAY_PARAMETERS whose frustum is the light record's volume.
  bool TestLightVolume(void* context) override;
  void AddLightRecord(int32_t chain, KCORE::SHADOW_MAP_REF* record) override;

  // ---- flags ----
  bool IsDoubleSided() const { return (m_flags & FLAG_DOUBLE_SIDED) != 0; }
  bool IsClipped() const { return (m_flags & FLAG_CLIPPED) != 0; }
  bool IsLightClipped() const { return (m_flags & FLAG_LIGHT_CLIPPED) != 0; }
  bool IsLitBySecondList() const { return (m_flags & FLAG_SECOND_LIGHTS) != 0; }
  bool IsLitByFirstList() const { return (m_flags & FLAG_FIRST_LIGHTS) != 0; }
  bool HasDisplayFlag() const { return (m_flags & FLAG_DISPLAY) != 0; }
  bool IsFogged() const { return (m_flags & FLAG_FOGGED) != 0; }
  void SetLitBySecondList(bool on) { SetFlag(FLAG_SECOND_LIGHTS, on); }
  void SetLitByFirstList(bool on) { SetFlag(FLAG_FIRST_LIGHTS, on); }
  void SetFogged(bool on) { SetFlag(FLAG_FOGGED, on); }

  KCORE::SHADOW_MAP_LINK* GetLightChain(int32_t chain) const {
    return chain == 0 || chain == 1 ? m_chains[chain] : nullptr;
  }
  // The lights the last selection chose, in list order.
  static const std::vector<LIGHT_ABC*>& GetSelectedLights();
  // The mesh groups' factory.
  static MESH_GROUP_GEOMETRY_ABC* Make();

 private:
  void SetFlag(uint32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
  MATERIAL_ABC* Material() const;
  // The lights of the zone's list that the light bits choose, into the
  // shared list, and the list's ambient into the render context; false
  // (list emptied) when no list is chosen.
  bool SelectLights(const ZONE* zone, NODE& node);
  void DrawAtOnce();
  void Submit(int32_t index, NODE& node, MATERIAL_ABC& material, bool highlight);
  // Enables the selected lights; whether any was enabled.
  static bool EnableSelectedLights();

  KCORE::SHADOW_MAP_LINK* m_chains[2] = {nullptr, nullptr};
};

}  // namespace M3D
}  // namespace VYN
