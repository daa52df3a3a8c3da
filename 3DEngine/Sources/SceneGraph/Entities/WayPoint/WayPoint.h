#pragma once
// M3D::WAY_POINT (class 2108, entity kind 29): marks a node as a way point
// of the game's path-finding graph: a radius and the links that touch it
// (not owned; the graph owns them). It is never visible and draws nothing.
// Its link list is not carried over a load. A count moves whenever some
// way point's link list may have changed (the list handed out for
// changing, a way point made, loaded or destroyed), so that what was read
// of the lists still holds while it stays the same. WAY_POINT_LINK: the undirected
// link between two way-point nodes, with the squared distance from a point
// to the segment between them; a link with an end that has no node answers
// the largest float, so that a nearest-link search never picks it.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/EntityAbc.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
}
namespace M3D {

class WAY_POINT;

class WAY_POINT_LINK {
 public:
  WAY_POINT_LINK() = default;
  ~WAY_POINT_LINK() { ReleaseReferences(); }
  WAY_POINT_LINK(const WAY_POINT_LINK&) = delete;
  WAY_POINT_LINK& operator=(const WAY_POINT_LINK&) = delete;

  // The way point of that end's node (not loaded beyond what the reference
  // holds), null when the node carries another entity or none.
  WAY_POINT* GetFromWayPoint() const;
  WAY_POINT* GetToWayPoint() const;
  // Both ends, read in their packed form, become references.
  void InstanciateReferences();
  void ReleaseReferences();
  // Squared distance from the point to the segment between the two ends'
  // global positions (never a square root); the largest float when an end
  // has no node.
  float DistanceToPoint(const VECTOR& point) const;
  // The squared distance from the point to the segment from a to b, as
  // DistanceToPoint computes it.
  static float SegmentSquareDistance(const VECTOR& a, const VECTOR& b, const VECTOR& point);

  COM_INSTANCE from;
  COM_INSTANCE to;
  int32_t value = 0;
};

class WAY_POINT : public ENTITY_ABC {
 public:
  static constexpr int32_t CLASS_ID = 2108;
  static constexpr uint32_t IMAGE_SIZE = 40;

  WAY_POINT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~WAY_POINT() override;

  void InstanciateReferences(int32_t) override {
    ++s_linkListChanges;
    std::vector<WAY_POINT_LINK*>().swap(m_links);
  }
  void ReleaseReferences() override {
    ++s_linkListChanges;
    std::vector<WAY_POINT_LINK*>().swap(m_links);
  }
  void Display(void*) override {}
  bool IsVisible(void*) override { return false; }

  float GetRadius() const { return m_radius; }
  void SetRadius(float radius) { m_radius = radius; }
  // The list for changing: counts as a change of it.
  std::vector<WAY_POINT_LINK*>& GetLinks() {
    ++s_linkListChanges;
    return m_links;
  }
  // The list for reading.
  const std::vector<WAY_POINT_LINK*>& ReadLinks() const { return m_links; }
  static uint64_t GetLinkListEpoch() { return s_linkListChanges; }

  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  static inline uint64_t s_linkListChanges = 0;
  float m_radius = 0.0f;
  std::vector<WAY_POINT_LINK*> m_links;
};

}  // namespace M3D
}  // namespace VYN
