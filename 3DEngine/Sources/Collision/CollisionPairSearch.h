#pragma once
// COLLISION_PAIR_SEARCH: the collision manager's pair pass (each entity of
// the walk collided with the entities after it, in list order) without
// testing every pair. Its outcome is the pass that tests every pair: the same
// pairs are tested, pushed and recorded in the same order, and every entity,
// node and skeleton cylinder ends the pass in the same state.
//
// How: a pair test of two entities whose volumes cannot meet changes nothing
// when both entities are "regular" for the pass: listed, active and tested
// against entities in a zone; no reference node and no sub-entity, no other
// listed entity's node above their node; a cylinder or box volume (or their
// skeleton's cylinder, already made) that the test reads without warnings;
// their saved state valid unless they follow the ground (and always for a
// box); a step shorter than the smallest test radius, so that no pair of
// them is sub-stepped. Such entities sit in a grid of their horizontal
// bounds (worked out once a frame, and again when a test moves them; the
// grid is kept from frame to frame, an entity moved in it only when the
// cell of its bounds changes); each entity's turn tests the regular
// entities after it whose bounds meet its own and every other entity after
// it, in list order. The one thing a pair
// passed over would have done is bring the skeletons' cylinders up to date:
// the pass keeps account of which cylinder was last refreshed by a passed
// pair (ranges of the walk stamped per turn, counts over the walk) and
// refreshes those once at the end, at the position the passed pair saw.
//
// What decides which entities may be regular (the walk, their activity,
// masks, nodes, reference nodes and sub-entities, the zones and listed
// nodes above their nodes) is kept from frame to frame: it is worked out
// again only when the walk or one of those entity fields differs from what
// was kept, or when a handle's object, a node's entity or a father link
// was set since (their counts). Each frame reads the volumes and places.
//
// Growth: n log n in the number of entities for scattered entities (a
// fixed number of grid cells per turn, logarithmic counts); an entity that
// is not regular costs a test against each entity after it. Main thread
// only; the store is kept from frame to frame.
//
// A pair test may call a notifier (a floor contact found by a ground step
// it runs), and through it a script that moves, turns off, unlinks or
// frees entities: from then on to the pass's end, each turn tests every
// entity after its own, skipping those gone from the walk.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace VYN::M3D {

class COLLISION_ENTITY;
class COLLISION_MANAGER;
class ENTITY_ABC;
class NODE;

// What the pair test will read of an entity's volume, worked out without
// changing anything: its centre and horizontal reach in world space, the
// slack its arithmetic needs, and the pair test's radius.
struct PS_PREVIEW {
  float x = 0.0f, z = 0.0f;
  float reach = 0.0f;
  float margin = 0.0f;
  float radius = 0.0f;
  bool skeleton = false;
  bool box = false;  // the volume is a box (else a cylinder)
};

// What an entity's part in the pass depends on, beside the scene's counts.
struct PS_ROLE_FIELDS {
  const COLLISION_ENTITY* entity = nullptr;
  const void* nodeHandle = nullptr;  // the handle of its node reference
  NODE* cachedNode = nullptr;
  int32_t testMask = 0;
  const COLLISION_ENTITY* subEntity = nullptr;
  bool active = false;
  bool referenced = false;  // it has a reference node
  bool isSub = false;
  bool operator==(const PS_ROLE_FIELDS&) const = default;
};

// Those fields kept per walk position with the verdict they gave.
struct PS_ROLE {
  PS_ROLE_FIELDS fields;
  NODE* node = nullptr;            // its node reference's node, when loaded
  ENTITY_ABC* entity = nullptr;    // that node's entity, once looked up
  bool entityKnown = false;
  uint8_t verdict = 0;  // out of the pass, never regular, or regular when its volume allows
};

class COLLISION_PAIR_SEARCH {
 public:
  void Run(COLLISION_MANAGER& manager, const std::vector<COLLISION_ENTITY*>& walk);

  // One entity of the walk.
  struct SLOT {
    COLLISION_ENTITY* entity = nullptr;
    float box[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // horizontal bounds: min x, min z, max x, max z
    float half = 0.0f;                         // the larger half side of the bounds
    int32_t lastCallTurn = -1;                 // turn of its last tested pair that refreshed its volume
    int32_t callTurnWhenIrregular = -1;
    uint32_t seen = 0;                         // candidate stamp of the turn in progress
    uint8_t state = 0;                         // OUT, REGULAR or IRREGULAR
    uint8_t lastEvent = 0;                     // its own turn: NO_CALL, TESTED_CALL or PASSED_CALL last
    bool moving = false;                       // a step of at least the standing length
    bool movingAtTurn = false;
    bool skeleton = false;                     // its volume is its skeleton's cylinder
    bool inZone = false;                       // static part of the regular test
    bool pendingWhenIrregular = false;
    bool box2 = false;     // its volume is a box
    bool touched = true;   // a test ran on it since its bounds were worked out
  };

  // Where a slot is filed in the grid, kept from pass to pass.
  struct FILING {
    int32_t next = -1;       // the next slot of its grid cell
    int32_t cell = -1;       // its grid cell's table index, -1 out of the grid
    int32_t cx = 0, cz = 0;  // that cell's coordinates
    bool big = false;        // bounds larger than a grid cell: scanned by every turn
  };

 private:
  void Prepare(const std::vector<COLLISION_ENTITY*>& walk);
  // Whether the kept roles still hold for the walk; when they do not,
  // BuildRoles works them out again.
  bool RolesHold(const std::vector<COLLISION_ENTITY*>& walk) const;
  void BuildRoles(const std::vector<COLLISION_ENTITY*>& walk, bool losses);
  // Whether the entity is regular now (its step taken as the turn's own
  // or as its next step), its bounds worked out again when a test touched
  // it or when they are given.
  bool Evaluate(int32_t i, bool asTurn, const PS_PREVIEW* known);
  void Turn(COLLISION_MANAGER& manager, int32_t i);
  bool TestPair(COLLISION_MANAGER& manager, int32_t i, int32_t j);
  void PassOver(int32_t i, int32_t lo, int32_t hi);
  void AfterTest(int32_t j);
  void MakeIrregular(int32_t j);
  void Leave(int32_t i);
  void Gather(int32_t i, int32_t after);
  void Finish();
  // Grid.
  int32_t CellOf(float v) const;
  int32_t FindCell(int32_t cx, int32_t cz, bool create);
  // Whether a cell may hold slots: false for a cell whose mark (its
  // coordinates modulo 64) no cell holding slots shares, so that most empty
  // cells a turn looks at cost no probe.
  bool MayHoldCell(int32_t cx, int32_t cz) const;
  static size_t MarkOf(int32_t cx, int32_t cz);
  // A cell's list gained its first slot or lost its last.
  void CellFilled(int32_t cx, int32_t cz);
  void CellEmptied(int32_t cx, int32_t cz);
  void GridInsert(int32_t i);
  void GridRemove(int32_t i);
  // Files a regular slot under the cell of its bounds, moving it only when
  // that cell is not the one it is filed under.
  void GridFile(int32_t i);
  // The table made again for the slots filed, each under its cell.
  void GridRebuild();
  // A new cell size for the bounds' half sides and an empty grid.
  void GridReset(std::vector<float>& halves);
  // Counts over the walk (regular; regular and moving).
  void CountAdd(std::vector<int32_t>& tree, int32_t i, int32_t v);
  int32_t CountBelow(const std::vector<int32_t>& tree, int32_t i) const;
  // Latest turn stamped over ranges of the walk.
  void Stamp(std::vector<int32_t>& tags, int32_t lo, int32_t hi, int32_t turn);
  int32_t StampAt(const std::vector<int32_t>& tags, int32_t i) const;

  std::vector<SLOT> m_slots;
  // The grid (filings, cells, marks, big slots) is kept from pass to pass
  // while the walk is the same and the cell size still suits the bounds:
  // only the slots whose cell changed move.
  std::vector<FILING> m_filing;
  int32_t m_bigAtReset = 0;  // slots too large for a cell when the cell size was chosen
  std::vector<PS_PREVIEW> m_previews;
  std::vector<PS_ROLE> m_roles;
  uint64_t m_roleEpoch = 0;
  bool m_rolesKept = false;  // m_roles hold at m_roleEpoch
  std::vector<const NODE*> m_movedNodes;
  std::vector<float> m_halves;
  std::vector<int32_t> m_irregular;  // walk positions, sorted
  std::vector<int32_t> m_big;        // walk positions, sorted
  std::vector<int32_t> m_candidates;
  std::vector<int32_t> m_merged;  // the candidates after a turn's A moved, merged
  std::vector<int32_t> m_regularCount, m_movingCount;
  std::vector<int32_t> m_callStamps, m_reachStamps;
  size_t m_stampSize = 1;
  std::vector<uint64_t> m_cellKeys;
  std::vector<int32_t> m_cellHeads;
  uint64_t m_cellMarks[64] = {};    // a bit per mark of the cells holding slots
  uint32_t m_markCells[4096] = {};  // per mark, the cells holding slots
  int32_t m_cellsUsed = 0;          // cells in the table, emptied ones too
  int32_t m_cellsHolding = 0;       // cells holding slots
  int32_t m_cellShift = 58;
  float m_cellSize = 1.0f;
  float m_cellInverse = 1.0f;
  float m_longestStep2 = 0.0f;  // squared steps up to this are never sub-stepped
  uint32_t m_turnStamp = 0;
  // Every remaining pair tested: an entity was unlinked, or a notifier
  // called, during the pass.
  bool m_exact = false;
  // A skeleton's cylinder is among the regular volumes: without one the
  // counts and stamps that keep account of passed pairs are not kept.
  bool m_skeletons = false;
};

}  // namespace VYN::M3D
