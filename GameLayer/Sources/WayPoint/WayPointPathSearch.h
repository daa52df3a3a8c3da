#pragma once
// The way-point path search: an A* search over a way-point graph's way
// points, from one point in space to another (FindPath: a walkable path
// that rounds each way point on the circle of its radius) or from one way
// point to another (FindWayPointPath: the way points' positions), and two
// Catmull-Rom helpers offered with them.
//
// Neighbours come from the links listed on each way point's engine entity,
// read from the graph's flat copy of them (WAY_POINT_GRAPH::CurrentAdjacency):
// the other end of each link. A one-way link is listed on its from way
// point only, so it is walked from there only. The open list holds records
// in ascending g + h; a new record goes before the first whose g + h is not
// lower than its own (among equal costs the newest comes first), and the
// front is expanded next. A node is opened once per search.
//
// Both searches write their path from the destination back to the start.
// The search records come from one pool shared by both searches (64 made
// when the game layer is built, grown by one whenever a search needs more,
// never shrunk); each search starts by handing them all out again, and
// leaves the open and visited lists empty. Main thread only: searches
// never overlap.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Math/Vector.h"

namespace VYN::SINT {

class ASTAR_NODE;
class WAY_POINT_GRAPH;

// Records made up front.
constexpr int32_t PATH_SEARCH_POOL_SIZE = 64;

// Makes the pool's first 64 records (nothing when they exist).
void InitPathSearchPool();
// The record at the next-free index (one more is appended when all are in
// use); the index moves on.
ASTAR_NODE* TakeSearchRecord();
// Every record free again; their node references are dropped.
void ResetSearchPool();
// Records the pool holds, and how many the current search has taken.
int32_t GetSearchPoolSize();
int32_t GetSearchRecordsInUse();

// Searches walk the live objects (nodes, their entities and the entities'
// link lists) instead of the graph's flat copy when on: the same paths, by
// a slower road. Off at start.
void SetPathSearchOverObjects(bool on);

// The path from start to goal: empty, then [goal] when both lie nearest to
// the same link (a graph without links included); else the goal, then two
// points on each way point's circle from the one that reached the goal
// link back to the seed (one at the seed when the start lies within its
// circle). False, with the path empty, when no way point of the goal link
// can be reached.
bool FindPath(const VECTOR& start, const VECTOR& goal, WAY_POINT_GRAPH& graph, std::vector<VECTOR>& path);

// The global positions of the way points on the path from way point from
// to way point to, to first; [from's position] when both are the same.
// False, with the path empty, when to cannot be reached or an index lies
// outside the graph's way-point list.
bool FindWayPointPath(int32_t from, int32_t to, WAY_POINT_GRAPH& graph, std::vector<VECTOR>& path);

// The uniform Catmull-Rom point at t (0 to 1) between p1 and p2.
void CatmullRomPoint(VECTOR& out, float t, const VECTOR& p0, const VECTOR& p1, const VECTOR& p2, const VECTOR& p3);
// Each segment of the polyline followed by its points at t = 1/4, 1/2 and
// 3/4, then the last point: 4 (n - 1) + 1 points. Fewer than two points are
// copied as they are. The output may be the input itself.
void CatmullRomSubdivide(const std::vector<VECTOR>& points, std::vector<VECTOR>& out);

}  // namespace VYN::SINT
