#pragma once
// SINT::WAY_POINT_GRAPH (class id 4123, a communicator): the navigation
// network of a level. Script way points (SCRIPT_WAY_POINT), a way point's
// index being its place in the list, joined by links the graph owns
// (M3D::WAY_POINT_LINK: the two way points' scene nodes and a flag word
// whose low byte marks a one-way link). Besides the graph's list, each link
// is listed on its from way point's engine entity and, unless it is
// one-way, on its to way point's: the path search walks those lists, so a
// one-way link is walked from its from way point only. Removing a link
// takes it out of the graph and out of both entities' lists.
//
// Chunk "GLOW" (versions 0 and 1, appended to what the graph holds): int N,
// N way points {float radius, float x, y, z}, int M, M links {int from
// index, int to index} (version 1: then one byte, one-way when it is 1).
// Link indexes count from the start of the graph's way-point list. A chunk
// whose counts pass its end, or with a link index outside the list as it
// will be, is refused whole (warned, nothing changes). The links a read
// makes are listed on their way points; links read earlier are not listed
// again.
//
// After a load from a databank image the references are resolved and every
// link is listed again on its way points (its to way point too unless it is
// one-way).
//
// Script methods 16 AddWayPoint (r), 17 ClearWayPoints, 18 AddLink (r, r ->
// b), 19 RemoveLink (r, r -> b), 20 ClearLinks, 21 FindNearestWayPoint (v ->
// i), 22 FindNearestWayPointInCone (v, v, f -> i), 23 FindPathSpline (i, i,
// r -> b), 24 GetWayPointPosition (i -> v), 25 GetWayPointRadius (i -> f),
// 26 AddOneWayLink (r, r -> b). Way-point indexes outside the list give
// false, the origin or 0.
//
// The nearest searches read the way points' positions and the links' ends
// from an index (WayPointIndex.h) that keeps them beside trees over them:
// it reads them again, as the accessors read them, once the graph's lists
// changed, a node it read may have moved, been bound to another father or
// entity, or gone (the nodes it reads are marked for it:
// M3D::NODE::WatchPlacement, GetWatchedPlacementEpoch), a script entity's
// node reference may have changed (SCRIPT_ENTITY_ABC::GetNodeBindingEpoch)
// or, when a reference it read named no node, a node was made, since it
// last did, so that every answer is the one a walk over the lists would
// give. Other nodes moving cost it nothing. A link's ends are set by the
// graph only. The path search reads the nodes it can reach and their
// neighbours from a flat copy (WayPointAdjacency.h), read again on the
// same terms and also once some way point's link list may have changed
// (M3D::WAY_POINT::GetLinkListEpoch).
//
// Stored image (32-bit layout): the communicator (20 bytes), the way-point
// vector at 20 (packed ids), the link vector at 32 (relocated pointers to
// 12-byte link records {from, to: packed ids; flag word}); 44 bytes.
// Main thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "GameLayer/Sources/WayPoint/WayPointAdjacency.h"
#include "GameLayer/Sources/WayPoint/WayPointIndex.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
}
namespace KSERV {
struct SCRIPT_METHOD_SIGNATURE;
}
namespace M3D {
class WAY_POINT_LINK;
}

namespace SINT {

class SCRIPT_WAY_POINT;
class SPLINE;

class WAY_POINT_GRAPH : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 4123;
  static constexpr uint32_t WAY_POINTS_OFFSET = 20;
  static constexpr uint32_t LINKS_OFFSET = 32;
  static constexpr uint32_t IMAGE_SIZE = 44;
  static constexpr uint32_t LINK_IMAGE_SIZE = 12;

  enum METHOD : int32_t {
    METHOD_ADD_WAY_POINT = 16,
    METHOD_CLEAR_WAY_POINTS,
    METHOD_ADD_LINK,
    METHOD_REMOVE_LINK,
    METHOD_CLEAR_LINKS,
    METHOD_FIND_NEAREST_WAY_POINT,
    METHOD_FIND_NEAREST_WAY_POINT_IN_CONE,
    METHOD_FIND_PATH_SPLINE,
    METHOD_GET_WAY_POINT_POSITION,
    METHOD_GET_WAY_POINT_RADIUS,
    METHOD_ADD_ONE_WAY_LINK,
  };

  WAY_POINT_GRAPH(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Deletes every link (out of its way points' lists first) and releases
  // the way points.
  ~WAY_POINT_GRAPH() override;
  WAY_POINT_GRAPH(const WAY_POINT_GRAPH&) = delete;
  WAY_POINT_GRAPH& operator=(const WAY_POINT_GRAPH&) = delete;

  // Resolves the way points and both ends of every link, then lists every
  // link on its way points.
  void InstanciateReferences(int32_t value) override;
  // Takes the links out of the loaded way points' lists, nulls the way
  // points and releases both ends of every link (the records stay).
  void ReleaseReferences() override;

  // ---- way points ----
  // Appends (duplicates allowed); false for a reference to anything but a
  // script way point.
  bool AddWayPoint(const COM_INSTANCE& wayPoint);
  // Empties the list; the links and the way points' lists stay.
  void ClearWayPoints();
  // Removes the first occurrence; false when it is not listed.
  bool RemoveWayPoint(const COM_INSTANCE& wayPoint);
  int32_t GetWayPointCount() const { return static_cast<int32_t>(m_wayPoints.size()); }
  bool IsWayPointIndex(int32_t index) const { return index >= 0 && index < GetWayPointCount(); }
  // Null outside the list.
  const COM_INSTANCE& GetWayPointReference(int32_t index) const;
  SCRIPT_WAY_POINT* GetWayPoint(int32_t index) const;
  // The way point's scene node (a null reference outside the list or for a
  // way point without one).
  COM_INSTANCE GetWayPointNode(int32_t index) const;
  // The global position; the origin outside the list or without a node.
  VECTOR GetWayPointPosition(int32_t index) const;
  // The radius; 0 outside the list.
  float GetWayPointRadius(int32_t index) const;

  // ---- links ----
  // A new two-way link from a's node to b's, listed on both; false when the
  // two are linked already (either way) or either has no node.
  bool AddLink(SCRIPT_WAY_POINT* a, SCRIPT_WAY_POINT* b);
  // The same, one-way: listed on a only.
  bool AddOneWayLink(SCRIPT_WAY_POINT* a, SCRIPT_WAY_POINT* b);
  bool IsLinked(SCRIPT_WAY_POINT* a, SCRIPT_WAY_POINT* b) const;
  // Removes the first link, in link order, joining the two (either way).
  bool RemoveLink(SCRIPT_WAY_POINT* a, SCRIPT_WAY_POINT* b);
  bool RemoveLinkByNodes(const COM_INSTANCE& a, const COM_INSTANCE& b);
  // False outside the link list.
  bool RemoveLinkAt(int32_t index);
  // Deletes every link (out of the lists of the way points it is listed on)
  // and empties the link list of every way point of the graph.
  void ClearLinks();
  int32_t GetLinkCount() const { return static_cast<int32_t>(m_links.size()); }
  // Null outside the list.
  M3D::WAY_POINT_LINK* GetLink(int32_t index) const;
  static bool IsOneWay(const M3D::WAY_POINT_LINK& link);

  // ---- searches ----
  // The index of the link nearest to the point (ties keep the earlier), -1
  // without links.
  int32_t FindNearestLink(const VECTOR& point) const;
  // The nearest way point (ties keep the earlier), -1 for an empty list.
  int32_t FindNearestWayPoint(const VECTOR& point) const;
  // The nearest way point whose bearing from the point (about the y axis)
  // differs from the direction's by less than limit degrees; -1 for none.
  int32_t FindNearestWayPointInCone(const VECTOR& point, const VECTOR& direction, float limit) const;
  // The positions of the path's way points, to first (FindWayPointPath).
  bool FindPath(int32_t from, int32_t to, std::vector<VECTOR>& points);
  // Empties the spline, then adds the path's positions in their order (to
  // first); false for an index outside the list or no path.
  bool FindPathSpline(int32_t from, int32_t to, SPLINE* spline);
  // What the path search reads, brought up to date first when the lists, a
  // node, a node reference or a way point's link list may have changed
  // since it was last read.
  const WAY_POINT_ADJACENCY& CurrentAdjacency() const;
  // The index of the way point's node in that copy as CurrentAdjacency
  // last brought it up to date (call it first); -1 outside the list or for
  // a way point without a node.
  int32_t GetWayPointAdjacencyIndex(int32_t index) const {
    return IsWayPointIndex(index) ? m_adjacency.GetSeedIndex(index) : -1;
  }
  // The same for an end of a link (its to end when `to`); -1 outside the
  // list or for a null end.
  int32_t GetLinkEndAdjacencyIndex(int32_t link, bool to) const {
    return link >= 0 && link < GetLinkCount() ? m_adjacency.GetSeedIndex(GetWayPointCount() + 2 * link + (to ? 1 : 0))
                                              : -1;
  }
  // How many times the index or the path search's copy read the graph's
  // nodes again (for tests and measurements).
  int64_t GetNodeReadCount() const { return m_nodeReads; }

  // ---- stored data and scripts ----
  void ReadChunk(KCORE::IO_STREAM& stream, int32_t version);
  void CallMethod(int32_t number, const void* arguments, void* result);

  static WAY_POINT_GRAPH* From(const COM_INSTANCE& reference);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();
  static const KSERV::SCRIPT_METHOD_SIGNATURE* GetMethodSignatures(int32_t& count);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  // The 12-byte image of a link record.
  static const KCORE::IMAGE_LAYOUT& LinkImageLayout();

 private:
  bool AddLinkRecord(SCRIPT_WAY_POINT* a, SCRIPT_WAY_POINT* b, bool oneWay);
  // Lists a link on the entity of its from node, and of its to node unless
  // it is one-way (nodes loaded when needed).
  static void ListLink(M3D::WAY_POINT_LINK* link);
  // Takes a link out of the loaded entities of both ends (first occurrence).
  static void UnlistLink(M3D::WAY_POINT_LINK* link);
  void RemoveLinkRecord(size_t index);
  int32_t LogId() const;
  // The lists changed: the index reads everything again at its next use.
  void NoteListsChanged() { ++m_listChanges; }
  // The index, brought up to date first when the lists, a node or a node
  // reference may have changed since it last read them.
  const WAY_POINT_INDEX& CurrentIndex() const;
  // The way point's node as GetWayPointPosition reads it (null outside the
  // list, without a node reference or when it names no node; `missed` is
  // set for the last).
  M3D::NODE* ReadWayPointNode(int32_t index, bool& missed) const;

  // What held when the graph's nodes were last read for a copy.
  struct READ_STAMP {
    bool read = false;
    uint64_t listChanges = 0;
    uint64_t bindings = 0;
    uint64_t placements = 0;
    // Some reference read named no node: a node made may change that.
    bool missedNode = false;
    uint64_t madeNodes = 0;
  };
  // Whether what was read under the stamp still holds (the lists aside).
  static bool StillHolds(const READ_STAMP& stamp);
  // Taken after the reads: what they computed is what they answered.
  void TakeStamp(READ_STAMP& stamp, bool missedNode) const;

  std::vector<COM_INSTANCE> m_wayPoints;
  std::vector<std::unique_ptr<M3D::WAY_POINT_LINK>> m_links;
  uint64_t m_listChanges = 0;
  // The index and what held when it last read the graph.
  mutable WAY_POINT_INDEX m_index;
  mutable READ_STAMP m_indexStamp;
  mutable std::vector<VECTOR> m_readPositions;
  mutable std::vector<WAY_POINT_INDEX::LINK_ENDS> m_readLinks;
  // The path search's copy and what held when it was last read.
  mutable WAY_POINT_ADJACENCY m_adjacency;
  mutable READ_STAMP m_adjacencyStamp;
  mutable uint64_t m_adjacencyLinkListEpoch = 0;
  mutable int64_t m_nodeReads = 0;
};

}  // namespace SINT
}  // namespace VYN
