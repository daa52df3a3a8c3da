/*
 * Keeps a graph of way points and the links between them, and answers nearest-point and path
 * queries on it. The graph owns the link records, while the engine way points list bare pointers
 * to them, so a record has to leave those lists before it is freed. Edits to the way points or
 * links report through NoteListsChanged; CurrentIndex and CurrentAdjacency compare a stamp with
 * the present counters and read the scene again when they differ. Data enters through script
 * methods, "GLOW" chunks or stored images, and stored links are listed once their references are
 * resolved.
 */
#include "GameLayer/Sources/WayPoint/WayPointGraph.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>

#include "3DEngine/Sources/SceneGraph/Entities/WayPoint/WayPoint.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Motion/MotionBlendImage.h"
#include "GameLayer/Sources/Spline/Spline.h"
#include "GameLayer/Sources/WayPoint/ScriptWayPoint.h"
#include "GameLayer/Sources/WayPoint/WayPointPathSearch.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Math/BoundingVolume.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

void InitWayPointGraphClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_wayPointGraphDescriptor(VYN_STRING(""), WAY_POINT_GRAPH::CLASS_ID, nullptr,
                                                        static_cast<int32_t>(sizeof(WAY_POINT_GRAPH)),
                                                        &InitWayPointGraphClass, VYN_STRING(""),
                                                        KCOM::COMMUNICATOR::GetClassDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_wayPointGraphImage(KCORE::IMAGE_FAMILY_CLASS, WAY_POINT_GRAPH::CLASS_ID,
                                                          WAY_POINT_GRAPH::IMAGE_SIZE, "WAY_POINT_GRAPH",
                                                          &WAY_POINT_GRAPH::BuildImageLayout);

// Arguments and results of methods 16 to 26 (MethodSignature.h).
constexpr KSERV::SCRIPT_METHOD_SIGNATURE GRAPH_METHODS[] = {
    {16, "r", '-'},  {17, "", '-'},  {18, "rr", 'b'}, {19, "rr", 'b'}, {20, "", '-'},   {21, "v", 'i'},
    {22, "vvf", 'i'}, {23, "iir", 'b'}, {24, "i", 'v'}, {25, "i", 'f'}, {26, "rr", 'b'},
};
constexpr int32_t GRAPH_METHOD_COUNT = static_cast<int32_t>(sizeof(GRAPH_METHODS) / sizeof(GRAPH_METHODS[0]));

// Expands to one registration per number: N runs from 0 to 10, giving methods 16 to 26. The table
// above must therefore begin at 16 and have no gaps.
template <int32_t... N>
void AddGraphMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 16 + N, &KCOM::CLASS_REGISTRATION::Method<WAY_POINT_GRAPH, 16 + N>), ...);
}

void InitWayPointGraphClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<WAY_POINT_GRAPH, &s_wayPointGraphDescriptor>(descriptor);
  AddGraphMethods(descriptor, std::make_integer_sequence<int32_t, GRAPH_METHOD_COUNT>());
  KSERV::DeclareResultSizes(descriptor, GRAPH_METHODS);
  KCOM::CLASS_REGISTRATION::AddChunkReaders<WAY_POINT_GRAPH>(descriptor, "GLOW",
                                                             std::integer_sequence<int32_t, 0, 1>());
}

// Bytes of one way point and of one link in "GLOW".
constexpr int64_t GLOW_WAY_POINT_BYTES = 16;
constexpr int64_t GLOW_LINK_BYTES = 8;

// The link's flag word: its low byte marks a one-way link.
constexpr int32_t ONE_WAY_FLAG = 1;

// The engine way point a link end names, the node loaded when needed.
M3D::WAY_POINT* LoadedWayPointOf(const COM_INSTANCE& end) {
  if (end.IsNull() || !COM_HANDLE::IsHandleAddress(end.GetHandle())) return nullptr;
  M3D::NODE* node = M3D::NODE::From(end);
  return node != nullptr ? KCOM::OfClass<M3D::WAY_POINT>(node->GetEntity()) : nullptr;
}

// Takes out one occurrence and keeps the order of the rest; a link that is not listed changes
// nothing.
void EraseFirst(std::vector<M3D::WAY_POINT_LINK*>& links, const M3D::WAY_POINT_LINK* link) {
  auto found = std::find(links.begin(), links.end(), link);
  if (found != links.end()) links.erase(found);
}

// Two null references do not count as the same node, so a link with a missing end joins nothing.
bool SameNode(const COM_INSTANCE& a, const COM_INSTANCE& b) {
  return !a.IsNull() && !b.IsNull() && a.GetHandle() == b.GetHandle();
}

// Direction is left out of the test: a link from A to B also joins B and A, even when it is
// one-way.
bool Joins(const M3D::WAY_POINT_LINK& link, const COM_INSTANCE& a, const COM_INSTANCE& b) {
  return (SameNode(link.from, a) && SameNode(link.to, b)) || (SameNode(link.from, b) && SameNode(link.to, a));
}

// The way point a reference word of an argument block names, or null.
SCRIPT_WAY_POINT* WayPointArgument(uint32_t word) {
  COM_HANDLE* handle = KSERV::ARGUMENT_READER::HandleOfWord(word);
  if (handle == nullptr) return nullptr;
  return SCRIPT_WAY_POINT::From(COM_INSTANCE(handle));
}

float Degrees(float radians) { return radians * (180.0f / std::numbers::pi_v<float>); }

// One link of a "GLOW" chunk as read.
struct GLOW_LINK {
  // Indexes into the graph's list as it will stand after the read, not into the chunk's own way
  // points.
  int32_t from;
  int32_t to;
  bool oneWay;
};

struct GLOW_WAY_POINT {
  float radius;
  float x, y, z;
};

}  // namespace

WAY_POINT_GRAPH::WAY_POINT_GRAPH(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

WAY_POINT_GRAPH::~WAY_POINT_GRAPH() {
  // Engine way points can outlive the graph, so their lists must drop the pointers while the
  // records still exist.
  for (const auto& link : m_links) UnlistLink(link.get());
  m_links.clear();
  m_wayPoints.clear();
}

KCOM::COMMUNICATOR_DESCRIPTOR* WAY_POINT_GRAPH::GetClassDescriptor() { return &s_wayPointGraphDescriptor; }

const KSERV::SCRIPT_METHOD_SIGNATURE* WAY_POINT_GRAPH::GetMethodSignatures(int32_t& count) {
  count = GRAPH_METHOD_COUNT;
  return GRAPH_METHODS;
}

WAY_POINT_GRAPH* WAY_POINT_GRAPH::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<WAY_POINT_GRAPH>(reference.GetCommunicator(0));
}

int32_t WAY_POINT_GRAPH::LogId() const {
  const COM_HANDLE* handle = GetHandle();
  return handle != nullptr ? handle->GetObjectId() : 0;
}

// Tests the low byte alone: a value of 1 is one-way, 256 is two-way.
bool WAY_POINT_GRAPH::IsOneWay(const M3D::WAY_POINT_LINK& link) { return (link.value & 0xFF) != 0; }

// ---------------------------------------------------------------- references

void WAY_POINT_GRAPH::InstanciateReferences(int32_t) {
  NoteListsChanged();
  for (COM_INSTANCE& wayPoint : m_wayPoints) wayPoint.InstanciateFromPackedID();
  for (const auto& link : m_links) link->InstanciateReferences();
  // A separate pass, after the loop above has resolved the ends: ListLink passes over an end still
  // in packed form, and the link would be missing from that way point's list.
  for (const auto& link : m_links) ListLink(link.get());
}

void WAY_POINT_GRAPH::ReleaseReferences() {
  NoteListsChanged();
  // Comes before the ends are released, because UnlistLink finds the lists through them.
  for (const auto& link : m_links) UnlistLink(link.get());
  for (COM_INSTANCE& wayPoint : m_wayPoints) wayPoint.Clear();
  for (const auto& link : m_links) link->ReleaseReferences();
}

// Puts the record on the list of its from end, and on that of its to end as well when it is
// two-way. The adjacency is read from these lists, so a one-way link cannot be followed from its
// far end.
void WAY_POINT_GRAPH::ListLink(M3D::WAY_POINT_LINK* link) {
  if (M3D::WAY_POINT* from = LoadedWayPointOf(link->from)) from->GetLinks().push_back(link);
  if (IsOneWay(*link)) return;
  if (M3D::WAY_POINT* to = LoadedWayPointOf(link->to)) to->GetLinks().push_back(link);
}

// Looks at both ends whatever the flag says; a one-way link is simply not found on its to end.
void WAY_POINT_GRAPH::UnlistLink(M3D::WAY_POINT_LINK* link) {
  // Entities not loaded hold no link (their lists start empty on a load);
  // an end still in its packed form names no handle yet.
  if (COM_HANDLE::IsHandleAddress(link->from.GetHandle()))
    if (M3D::WAY_POINT* from = link->GetFromWayPoint()) EraseFirst(from->GetLinks(), link);
  if (COM_HANDLE::IsHandleAddress(link->to.GetHandle()))
    if (M3D::WAY_POINT* to = link->GetToWayPoint()) EraseFirst(to->GetLinks(), link);
}

// ---------------------------------------------------------------- way points

bool WAY_POINT_GRAPH::AddWayPoint(const COM_INSTANCE& wayPoint) {
  if (SCRIPT_WAY_POINT::From(wayPoint) == nullptr) return false;
  m_wayPoints.push_back(wayPoint);
  NoteListsChanged();
  return true;
}

// Links are left in place, still listed on their way points.
void WAY_POINT_GRAPH::ClearWayPoints() {
  m_wayPoints.clear();
  NoteListsChanged();
}

// Erases the first entry with this handle. Later indexes move down by one, links stay, and null
// entries are skipped so that a null argument matches none.
bool WAY_POINT_GRAPH::RemoveWayPoint(const COM_INSTANCE& wayPoint) {
  for (auto it = m_wayPoints.begin(); it != m_wayPoints.end(); ++it) {
    if (!it->IsNull() && it->GetHandle() == wayPoint.GetHandle()) {
      m_wayPoints.erase(it);
      NoteListsChanged();
      return true;
    }
  }
  return false;
}

const COM_INSTANCE& WAY_POINT_GRAPH::GetWayPointReference(int32_t index) const {
  static const COM_INSTANCE none;
  return IsWayPointIndex(index) ? m_wayPoints[static_cast<size_t>(index)] : none;
}

SCRIPT_WAY_POINT* WAY_POINT_GRAPH::GetWayPoint(int32_t index) const {
  return SCRIPT_WAY_POINT::From(GetWayPointReference(index));
}

COM_INSTANCE WAY_POINT_GRAPH::GetWayPointNode(int32_t index) const {
  SCRIPT_WAY_POINT* wayPoint = GetWayPoint(index);
  return wayPoint != nullptr ? wayPoint->GetNodeHandle() : COM_INSTANCE();
}

M3D::NODE* WAY_POINT_GRAPH::ReadWayPointNode(int32_t index, bool& missed) const {
  SCRIPT_WAY_POINT* wayPoint = GetWayPoint(index);
  if (wayPoint == nullptr || wayPoint->GetNodeHandle().IsNull()) return nullptr;
  M3D::NODE* node = M3D::NODE::From(wayPoint->GetNodeHandle());
  // A miss is a set reference that finds no node; an absent way point or an empty reference is not
  // one. The stamp of the read then lets a newly made node call for another read.
  if (node == nullptr) missed = true;
  return node;
}

VECTOR WAY_POINT_GRAPH::GetWayPointPosition(int32_t index) const {
  bool missed = false;
  M3D::NODE* node = ReadWayPointNode(index, missed);
  return node != nullptr ? node->GetGlobalPosition() : VECTOR(0.0f, 0.0f, 0.0f);
}

float WAY_POINT_GRAPH::GetWayPointRadius(int32_t index) const {
  SCRIPT_WAY_POINT* wayPoint = GetWayPoint(index);
  return wayPoint != nullptr ? wayPoint->GetRadius() : 0.0f;
}

// ---------------------------------------------------------------- links

bool WAY_POINT_GRAPH::AddLinkRecord(SCRIPT_WAY_POINT* a, SCRIPT_WAY_POINT* b, bool oneWay) {
  if (a == nullptr || b == nullptr) return false;
  const COM_INSTANCE& nodeA = a->GetNodeHandle();
  const COM_INSTANCE& nodeB = b->GetNodeHandle();
  if (nodeA.IsNull() || nodeB.IsNull()) return false;
  // A pair already joined is refused, whichever way its link runs. After a one-way link from A to
  // B, asking for one from B to A gives false, and so does asking for a two-way link.
  for (const auto& link : m_links)
    if (Joins(*link, nodeA, nodeB)) return false;
  auto link = std::make_unique<M3D::WAY_POINT_LINK>();
  link->from = nodeA;
  link->to = nodeB;
  link->value = oneWay ? ONE_WAY_FLAG : 0;
  // The way points take the bare pointer, which stays good when the owning pointer moves into
  // m_links: the record itself does not move.
  a->AddLink(link.get());
  if (!oneWay) b->AddLink(link.get());
  m_links.push_back(std::move(link));
  NoteListsChanged();
  return true;
}

bool WAY_POINT_GRAPH::AddLink(SCRIPT_WAY_POINT* a, SCRIPT_WAY_POINT* b) { return AddLinkRecord(a, b, false); }

bool WAY_POINT_GRAPH::AddOneWayLink(SCRIPT_WAY_POINT* a, SCRIPT_WAY_POINT* b) { return AddLinkRecord(a, b, true); }

// A one-way link counts from either end, so true does not mean that b can be reached from a.
bool WAY_POINT_GRAPH::IsLinked(SCRIPT_WAY_POINT* a, SCRIPT_WAY_POINT* b) const {
  if (a == nullptr || b == nullptr) return false;
  const COM_INSTANCE& nodeA = a->GetNodeHandle();
  const COM_INSTANCE& nodeB = b->GetNodeHandle();
  return std::any_of(m_links.begin(), m_links.end(), [&](const auto& link) { return Joins(*link, nodeA, nodeB); });
}

void WAY_POINT_GRAPH::RemoveLinkRecord(size_t index) {
  // Needs the record alive, so it precedes the erase that frees it.
  UnlistLink(m_links[index].get());
  m_links.erase(m_links.begin() + static_cast<std::ptrdiff_t>(index));
  NoteListsChanged();
}

bool WAY_POINT_GRAPH::RemoveLinkByNodes(const COM_INSTANCE& a, const COM_INSTANCE& b) {
  for (size_t i = 0; i < m_links.size(); ++i) {
    if (Joins(*m_links[i], a, b)) {
      RemoveLinkRecord(i);
      return true;
    }
  }
  return false;
}

bool WAY_POINT_GRAPH::RemoveLink(SCRIPT_WAY_POINT* a, SCRIPT_WAY_POINT* b) {
  if (a == nullptr || b == nullptr) return false;
  return RemoveLinkByNodes(a->GetNodeHandle(), b->GetNodeHandle());
}

bool WAY_POINT_GRAPH::RemoveLinkAt(int32_t index) {
  if (index < 0 || index >= GetLinkCount()) return false;
  RemoveLinkRecord(static_cast<size_t>(index));
  return true;
}

void WAY_POINT_GRAPH::ClearLinks() {
  // Out of every list first: a way point no longer in the graph's list may
  // still list a link.
  for (const auto& link : m_links) UnlistLink(link.get());
  m_links.clear();
  NoteListsChanged();
  // This empties the whole link list of each way point still in the graph, and its raw link values
  // with it.
  for (const COM_INSTANCE& reference : m_wayPoints)
    if (SCRIPT_WAY_POINT* wayPoint = SCRIPT_WAY_POINT::From(reference)) wayPoint->ClearLinks();
}

M3D::WAY_POINT_LINK* WAY_POINT_GRAPH::GetLink(int32_t index) const {
  return index >= 0 && index < GetLinkCount() ? m_links[static_cast<size_t>(index)].get() : nullptr;
}

// ---------------------------------------------------------------- searches

bool WAY_POINT_GRAPH::StillHolds(const READ_STAMP& stamp) {
  // The node side of the check: the counters for watched placements and node bindings must stand
  // as stamped. Nodes made since then matter only if the read missed one, because a new node could
  // be the one a reference was waiting for. The list counter is compared by the callers.
  return stamp.read && stamp.placements == M3D::NODE::GetWatchedPlacementEpoch() &&
         stamp.bindings == SCRIPT_ENTITY_ABC::GetNodeBindingEpoch() &&
         (!stamp.missedNode || stamp.madeNodes == M3D::NODE::GetMadeNodeCount());
}

// Must follow the read: looking nodes up can load them and so move the counters, and a stamp taken
// earlier could already be out of date.
void WAY_POINT_GRAPH::TakeStamp(READ_STAMP& stamp, bool missedNode) const {
  ++m_nodeReads;
  stamp.read = true;
  stamp.listChanges = m_listChanges;
  stamp.bindings = SCRIPT_ENTITY_ABC::GetNodeBindingEpoch();
  stamp.placements = M3D::NODE::GetWatchedPlacementEpoch();
  stamp.missedNode = missedNode;
  stamp.madeNodes = M3D::NODE::GetMadeNodeCount();
}

const WAY_POINT_INDEX& WAY_POINT_GRAPH::CurrentIndex() const {
  // Kept apart from the stamp test because it is used again below: unchanged lists mean the same
  // way points and links in the same order, which lets Update be tried with the new positions
  // alone.
  const bool sameLists = m_indexStamp.read && m_indexStamp.listChanges == m_listChanges;
  if (sameLists && StillHolds(m_indexStamp)) return m_index;
  // Read as the accessors and the link records read them, in list order;
  // every node read is marked, so that its changes, and no other node's,
  // call for the next read.
  bool missed = false;
  m_readPositions.resize(m_wayPoints.size());
  for (int32_t i = 0; i < GetWayPointCount(); ++i) {
    M3D::NODE* node = ReadWayPointNode(i, missed);
    m_readPositions[static_cast<size_t>(i)] = node != nullptr ? node->GetGlobalPosition() : VECTOR(0.0f, 0.0f, 0.0f);
    if (node != nullptr) node->WatchPlacement();
  }
  m_readLinks.resize(m_links.size());
  for (size_t i = 0; i < m_links.size(); ++i) {
    M3D::NODE* from = M3D::NODE::From(m_links[i]->from);
    M3D::NODE* to = M3D::NODE::From(m_links[i]->to);
    // An end with a null reference is no miss; a set one that finds no node is, and it makes the
    // stamp watch for new nodes.
    missed = missed || (from == nullptr && !m_links[i]->from.IsNull()) || (to == nullptr && !m_links[i]->to.IsNull());
    WAY_POINT_INDEX::LINK_ENDS& ends = m_readLinks[i];
    ends.placed = from != nullptr && to != nullptr;
    ends.from = ends.placed ? from->GetGlobalPosition() : VECTOR(0.0f, 0.0f, 0.0f);
    ends.to = ends.placed ? to->GetGlobalPosition() : VECTOR(0.0f, 0.0f, 0.0f);
    if (from != nullptr) from->WatchPlacement();
    if (to != nullptr) to->WatchPlacement();
  }
  // Build runs when the lists changed, without trying Update, or when Update returns false.
  if (!sameLists || !m_index.Update(m_readPositions, m_readLinks)) m_index.Build(m_readPositions, m_readLinks);
  TakeStamp(m_indexStamp, missed);
  return m_index;
}

const WAY_POINT_ADJACENCY& WAY_POINT_GRAPH::CurrentAdjacency() const {
  if (m_adjacencyStamp.read && m_adjacencyStamp.listChanges == m_listChanges && StillHolds(m_adjacencyStamp) &&
      m_adjacencyLinkListEpoch == M3D::WAY_POINT::GetLinkListEpoch())
    return m_adjacency;
  // The way points' nodes, then both ends of each link, in list order (way
  // point i's node is seed i: GetWayPointAdjacencyIndex).
  std::vector<COM_INSTANCE> nodes;
  nodes.reserve(m_wayPoints.size());
  // A way point without a node still adds its null reference, keeping seed i matched to way point
  // i.
  for (int32_t i = 0; i < GetWayPointCount(); ++i) nodes.push_back(GetWayPointNode(i));
  std::vector<const COM_INSTANCE*> seeds;
  seeds.reserve(nodes.size() + 2 * m_links.size());
  // Addresses are taken once nodes is complete, since a growing vector could move its elements.
  // Read keeps indexes and not these pointers, so both vectors may go when this returns.
  for (const COM_INSTANCE& node : nodes) seeds.push_back(&node);
  for (const std::unique_ptr<M3D::WAY_POINT_LINK>& link : m_links) {
    seeds.push_back(&link->from);
    seeds.push_back(&link->to);
  }
  const bool missed = m_adjacency.Read(seeds);
  TakeStamp(m_adjacencyStamp, missed);
  // The link lists belong to the entities and can change without the graph's own counter moving,
  // as through SCRIPT_WAY_POINT::AddLink, hence this extra epoch.
  m_adjacencyLinkListEpoch = M3D::WAY_POINT::GetLinkListEpoch();
  return m_adjacency;
}

int32_t WAY_POINT_GRAPH::FindNearestLink(const VECTOR& point) const { return CurrentIndex().FindNearestLink(point); }

int32_t WAY_POINT_GRAPH::FindNearestWayPoint(const VECTOR& point) const {
  return CurrentIndex().FindNearestWayPoint(point);
}

// Picks the closest way point whose heading from the point lies within limit degrees to either
// side of the direction, or -1. Headings are taken in the x-z plane, so height plays no part in
// the angle, and a limit of 45 covers 90 degrees in all.
int32_t WAY_POINT_GRAPH::FindNearestWayPointInCone(const VECTOR& point, const VECTOR& direction, float limit) const {
  // With x passed before z, 0 degrees points along +z and 90 along +x.
  const float reference = Degrees(std::atan2(direction.x, direction.z));
  float best = FLT_MAX;
  int32_t result = -1;
  const WAY_POINT_INDEX& index = CurrentIndex();
  for (int32_t i = 0; i < index.GetWayPointCount(); ++i) {
    const VECTOR& position = index.GetPosition(i);
    const VECTOR offset = position - point;
    float diff = reference - Degrees(std::atan2(offset.x, offset.z));
    // Both headings lie between -180 and 180, so one turn is enough to wrap the difference.
    // Headings of 170 and -170 differ by 340, which becomes -20.
    if (diff > 180.0f) diff -= 360.0f;
    if (diff < -180.0f) diff += 360.0f;
    // Strict, so a limit of 0 matches nothing; written as a negation so that a NaN angle is
    // skipped too.
    if (!(std::fabs(diff) < limit)) continue;
    const float s = SquareDistance(position, point);
    // Squared distances order the same way as distances and spare the root. On a tie the lower
    // index stays.
    if (best > s) {
      best = s;
      result = i;
    }
  }
  return result;
}

bool WAY_POINT_GRAPH::FindPath(int32_t from, int32_t to, std::vector<VECTOR>& points) {
  return FindWayPointPath(from, to, *this, points);
}

bool WAY_POINT_GRAPH::FindPathSpline(int32_t from, int32_t to, SPLINE* spline) {
  if (spline == nullptr) return false;
  // Cleared before the index test, so a failed call does not leave an earlier path in the spline.
  spline->Clear();
  if (from < 0 || to < 0) return false;
  std::vector<VECTOR> points;
  const bool found = FindWayPointPath(from, to, *this, points);
  // Copied whatever the search returned: if it gives points together with false, they still reach
  // the spline.
  for (const VECTOR& point : points) spline->AddPoint(point);
  return found;
}

// ---------------------------------------------------------------- "GLOW"

void WAY_POINT_GRAPH::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // Everything is read and checked before the graph changes.
  const int64_t linkBytes = GLOW_LINK_BYTES + (version >= 1 ? 1 : 0);
  int64_t left = int64_t(stream.GetSize()) - stream.GetPos();
  int32_t count = 0;
  if (left < 4) {
    LogWarning("WAY_POINT_GRAPH %d : \"GLOW\" version %d is cut short; it is not applied", LogId(), version);
    return;
  }
  stream.GetInt(count);
  left -= 4;
  // Tested before the vector is sized, so a damaged count cannot ask for a huge allocation. With
  // 40 bytes left at most 2 way points pass, as 40 / 16 rounds down.
  if (count < 0 || count > left / GLOW_WAY_POINT_BYTES) {
    LogWarning("WAY_POINT_GRAPH %d : \"GLOW\" version %d names %d way points, more than it holds; it is not applied",
               LogId(), version, count);
    return;
  }
  std::vector<GLOW_WAY_POINT> wayPoints(static_cast<size_t>(count));
  for (GLOW_WAY_POINT& wayPoint : wayPoints) {
    stream.GetFloat(wayPoint.radius);
    stream.GetFloat(wayPoint.x);
    stream.GetFloat(wayPoint.y);
    stream.GetFloat(wayPoint.z);
  }
  left -= count * GLOW_WAY_POINT_BYTES;
  int32_t linkCount = 0;
  if (left < 4) {
    LogWarning("WAY_POINT_GRAPH %d : \"GLOW\" version %d is cut short; it is not applied", LogId(), version);
    return;
  }
  stream.GetInt(linkCount);
  left -= 4;
  // 24 bytes left hold 3 links in version 0, at 8 bytes each, but 2 in version 1, at 9.
  if (linkCount < 0 || linkCount > left / linkBytes) {
    LogWarning("WAY_POINT_GRAPH %d : \"GLOW\" version %d names %d links, more than it holds; it is not applied",
               LogId(), version, linkCount);
    return;
  }
  // Way points already in the graph count too: with 3 there and 2 read, indexes 0 to 4 pass, and 3
  // names the first one read. This relies on the new ones being appended below.
  const int64_t total = int64_t(m_wayPoints.size()) + count;
  std::vector<GLOW_LINK> links(static_cast<size_t>(linkCount));
  for (GLOW_LINK& link : links) {
    stream.GetInt(link.from);
    stream.GetInt(link.to);
    uint8_t flag = 0;
    if (version >= 1) stream.GetUChar(flag);
    // Just the value 1 means one-way; version 0 has no flag byte, so its links are all two-way.
    link.oneWay = flag == 1;
    if (link.from < 0 || link.from >= total || link.to < 0 || link.to >= total) {
      LogWarning("WAY_POINT_GRAPH %d : \"GLOW\" version %d links way points %d and %d of %d; it is not applied",
                 LogId(), version, link.from, link.to, static_cast<int32_t>(total));
      return;
    }
  }

  for (const GLOW_WAY_POINT& read : wayPoints) {
    COM_HANDLE* handle = SCRIPT_WAY_POINT::GetDescriptor()->CreateInstance();
    COM_INSTANCE reference(handle);
    if (SCRIPT_WAY_POINT* wayPoint = SCRIPT_WAY_POINT::From(reference)) {
      wayPoint->SetRadius(read.radius);
      wayPoint->SetGlobalPosition(POINT3D(read.x, read.y, read.z));
    }
    // Kept even when it could not be made, so that the indexes hold.
    m_wayPoints.push_back(reference);
  }
  const size_t firstNew = m_links.size();
  for (const GLOW_LINK& read : links) {
    auto link = std::make_unique<M3D::WAY_POINT_LINK>();
    // A way point that could not be made gives an empty end here, and ListLink passes over it.
    link->from = GetWayPointNode(read.from);
    link->to = GetWayPointNode(read.to);
    link->value = read.oneWay ? ONE_WAY_FLAG : 0;
    m_links.push_back(std::move(link));
  }
  NoteListsChanged();
  // Only the links of this read: those of an earlier one are listed already.
  for (size_t i = firstNew; i < m_links.size(); ++i) ListLink(m_links[i].get());
}

// ---------------------------------------------------------------- script methods

void WAY_POINT_GRAPH::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER in(arguments);
  auto checkIndex = [&](int32_t index) {
    if (IsWayPointIndex(index)) return true;
    LogWarning("WAY_POINT_GRAPH %d : method %d names way point %d of %d", LogId(), number, index,
               GetWayPointCount());
    return false;
  };
  switch (number) {
    case METHOD_ADD_WAY_POINT: {
      const COM_INSTANCE wayPoint = in.Object();
      if (!AddWayPoint(wayPoint))
        LogWarning("WAY_POINT_GRAPH %d : method %d is given no way point", LogId(), number);
      return;
    }
    case METHOD_CLEAR_WAY_POINTS: ClearWayPoints(); return;
    case METHOD_ADD_LINK:
    case METHOD_REMOVE_LINK:
    case METHOD_ADD_ONE_WAY_LINK: {
      // Two statements rather than two call arguments, whose order of evaluation C++ leaves open;
      // swapped ends would reverse a one-way link.
      SCRIPT_WAY_POINT* a = WayPointArgument(in.Word());
      SCRIPT_WAY_POINT* b = WayPointArgument(in.Word());
      bool done = false;
      if (number == METHOD_ADD_LINK) done = AddLink(a, b);
      else if (number == METHOD_REMOVE_LINK) done = RemoveLink(a, b);
      else done = AddOneWayLink(a, b);
      KSERV::StoreBoolResult(result, done);
      return;
    }
    case METHOD_CLEAR_LINKS: ClearLinks(); return;
    case METHOD_FIND_NEAREST_WAY_POINT: KSERV::StoreResult<int32_t>(result, FindNearestWayPoint(in.Vector())); return;
    case METHOD_FIND_NEAREST_WAY_POINT_IN_CONE: {
      const VECTOR point = in.Vector();
      const VECTOR direction = in.Vector();
      KSERV::StoreResult<int32_t>(result, FindNearestWayPointInCone(point, direction, in.Float()));
      return;
    }
    case METHOD_FIND_PATH_SPLINE: {
      const int32_t from = in.Int();
      const int32_t to = in.Int();
      SPLINE* spline = SPLINE::From(in.Object());
      bool found = false;
      if (spline == nullptr) {
        LogWarning("WAY_POINT_GRAPH %d : method %d is given no spline", LogId(), number);
      } else if (!checkIndex(from) || !checkIndex(to)) {
        // Emptied so that a bad index cannot leave an old path behind. The test stops at the first
        // bad index, so one warning appears and not two.
        spline->Clear();
      } else {
        found = FindPathSpline(from, to, spline);
      }
      KSERV::StoreBoolResult(result, found);
      return;
    }
    case METHOD_GET_WAY_POINT_POSITION: {
      const int32_t index = in.Int();
      const VECTOR position = checkIndex(index) ? GetWayPointPosition(index) : VECTOR(0.0f, 0.0f, 0.0f);
      // The result takes 16 bytes: the fourth float is written as 0 so that nothing stale is left
      // in it.
      const float values[4] = {position.x, position.y, position.z, 0.0f};
      if (result != nullptr) std::memcpy(result, values, sizeof(values));
      return;
    }
    case METHOD_GET_WAY_POINT_RADIUS: {
      const int32_t index = in.Int();
      KSERV::StoreResult<float>(result, checkIndex(index) ? GetWayPointRadius(index) : 0.0f);
      return;
    }
    default: return;
  }
}

// ---------------------------------------------------------------- stored image

const KCORE::IMAGE_LAYOUT& WAY_POINT_GRAPH::LinkImageLayout() {
  static const KCORE::IMAGE_LAYOUT layout = [] {
    KCORE::IMAGE_LAYOUT built(0, LINK_IMAGE_SIZE, "WAY_POINT_LINK");
    using KCOM::DATA_BANK_IMAGE::ReferenceField;
    // In the image the ends are 4-byte references at 0 and 4, and the flag word follows at 8,
    // whatever the size of the live record.
    built.AddField(ReferenceField<M3D::WAY_POINT_LINK, &M3D::WAY_POINT_LINK::from>(0));
    built.AddField(ReferenceField<M3D::WAY_POINT_LINK, &M3D::WAY_POINT_LINK::to>(4));
    built.AddField(KCORE::IMAGE_FIELDS<M3D::WAY_POINT_LINK>::Value<&M3D::WAY_POINT_LINK::value>(8));
    return built;
  }();
  return layout;
}

void WAY_POINT_GRAPH::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<WAY_POINT_GRAPH>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(
      FIELDS::Vector<&WAY_POINT_GRAPH::m_wayPoints, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(WAY_POINTS_OFFSET));
  // Links are stored as records of their own, laid out by LinkImageLayout. Their ends need
  // InstanciateReferences before the way points list them.
  layout.AddField(OwnedRecordsField<WAY_POINT_GRAPH, M3D::WAY_POINT_LINK, &WAY_POINT_GRAPH::m_links,
                                    &WAY_POINT_GRAPH::LinkImageLayout>(LINKS_OFFSET));
}

}  // namespace VYN::SINT
