#pragma once
// M3D::BLOC_CAT (class id 2071): streams a large scene by space. The scene's
// box is cut into a grid of cells, each cell's content one BLOC, and a window
// of cells is held around a tracked node. Each update finds the tracked
// node's cell; when it changed, the window slides: blocs that leave it are
// released (nodes detached, partition unloaded), blocs still inside keep
// their place, and every empty slot inside the grid gets the bloc of
// partition (grid index) of the bloc-partitions object, loaded through one
// read task queued on priority list 1.
//
// The window is one flat vector of slots: slot s holds the window-relative
// cell (a, b, c) with s = a + (b + c wy) wx; a move of the centre by
// (dx, dy, dz) slides the vector by d = dx + wx (dy + dz wy) and one pass
// then releases what the slide put in the wrong row.
//
// A bloc still loading is not dropped by the update: its release waits in
// the pending list, one pending release settled per update. Blocs dropped
// while their read tasks are queued (initialisation, destruction) are
// forgotten by those tasks first.
//
// Refusals: the "BLOC_CAT" chunk (version 2) is refused whole, with a
// warning, when it is cut short, a cell size is not above 0, a grid size or
// an extent is negative, the grid holds more than 2^31 - 1 cells, or the
// listed-node count does not fit in the bytes left. Script methods 16 and 17
// refuse an argument that is not a node (warning without text), method 16
// also a node whose entity is not a scene graph. Extents are kept at 0 or
// more (and at most MAX_EXTENT); a window never holds more than
// MAX_WINDOW_CELLS cells; a change of extents re-initialises the window at
// the next update.
//
// Nothing in the frame loop updates a catalogue: the scene graph does it when
// MOTEUR_3D::UpdateSceneCatalogs is called for its node. Main thread only.

#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Math/Vector.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_DESCRIPTOR;
class COMMUNICATOR_PARTITION;
class READ_TASK;
}  // namespace KCOM

namespace M3D {

class BLOC;

class BLOC_CAT : public KCOM::COMMUNICATOR, public BLOC_CATALOG_UPDATE {
 public:
  static constexpr int32_t CLASS_ID = 2071;
  static constexpr int32_t FIRST_METHOD = 16;
  static constexpr int32_t LAST_METHOD = 18;
  static constexpr uint32_t IMAGE_SIZE = 256;
  // Extents are kept within [0, MAX_EXTENT]; a window holds at most
  // MAX_WINDOW_CELLS cells (larger ones shrink at initialisation, warned).
  static constexpr int32_t MAX_EXTENT = 1 << 16;
  static constexpr int32_t MAX_WINDOW_CELLS = 1 << 16;
  // Bytes of the chunk before the listed nodes.
  static constexpr int32_t CHUNK_HEADER_SIZE = 24 + 12 + 12 + 4 + 12 + 12 + 20 + 8 + 8 + 4;

  struct CELL {
    int32_t x = 0, y = 0, z = 0;
    bool operator==(const CELL&) const = default;
  };
  // Window extents, in the chunk's order.
  struct EXTENTS {
    int32_t ahead = 1, behind = 1, sideways = 1, below = 1, above = 1;
    bool operator==(const EXTENTS&) const = default;
  };

  BLOC_CAT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Drops every bloc (slots and pending), then releases the references.
  ~BLOC_CAT() override;

  // After a databank load: the stored ids become references.
  void InstanciateReferences(int32_t value) override;
  // The per-frame update.
  void UpdateCatalog() override;

  // ---- operations ----
  // Clamps the extents to the grid, drops every bloc of the slots (those
  // that finished loading detach their nodes first), and, with
  // a tracked node, centres the window on its cell with empty slots.
  void Initialise(const COM_INSTANCE& tracked);
  // Every bloc of the slots released (dropped now when it has finished
  // loading, else pending); the slots stay, empty.
  void ReleaseAllBlocs();
  // Every listed node under the root node (global position not kept), and
  // every listed node detached from its father and released.
  void AttachListedNodes();
  void DetachListedNodes();

  // ---- script methods (false: refused) ----
  bool AttachToSceneNode(const COM_INSTANCE& node);
  bool SetTrackedNode(const COM_INSTANCE& node);
  void SetWindowExtents(int32_t horizontal, int32_t vertical);
  // Method n with its argument words; answers the result word.
  int32_t CallMethod(int32_t n, const uint32_t* words);

  // ---- cell arithmetic ----
  int32_t GetWindowWidth() const { return 2 * m_extents.sideways + 1; }
  int32_t GetWindowHeight() const { return m_extents.below + m_extents.above + 1; }
  int32_t GetWindowDepth() const { return m_extents.behind + m_extents.ahead + 1; }
  int64_t GetWindowCellCount() const {
    return int64_t(GetWindowWidth()) * GetWindowHeight() * GetWindowDepth();
  }
  int32_t GridIndexOfCell(const CELL& cell) const;
  CELL CellOfGridIndex(int32_t index) const;
  int32_t SlotOfWindowCell(const CELL& relative) const;
  CELL WindowCellOfSlot(int32_t slot) const;
  // -1 when the cell lies outside the grid.
  int32_t GridIndexOfSlot(int32_t slot) const;
  // Truncated towards zero on each axis (and kept within +-2^29).
  CELL CellOfPosition(const VECTOR& p) const;
  VECTOR CenterOfCell(const CELL& cell) const;
  VECTOR CenterOfWindowCell(const CELL& relative) const;
  bool IsCellInWindow(const CELL& cell) const;
  bool IsBlocInWindow(const BLOC& bloc) const;
  // The window bounds from the centre and the extents.
  void RecomputeWindow();

  // ---- state ----
  const KCORE::AABB& GetBounds() const { return m_bounds; }
  void SetBounds(const KCORE::AABB& bounds) { m_bounds = bounds; }
  const CELL& GetWindowMinimum() const { return m_windowMin; }
  const CELL& GetWindowMaximum() const { return m_windowMax; }
  const CELL& GetCenter() const { return m_center; }
  // Kept within the cells a position can give.
  void SetCenter(const CELL& center);
  const VECTOR& GetCellSize() const { return m_cellSize; }
  void SetCellSize(const VECTOR& size) { m_cellSize = size; }
  const CELL& GetGridSize() const { return m_gridSize; }
  void SetGridSize(const CELL& size) { m_gridSize = size; }
  const EXTENTS& GetExtents() const { return m_extents; }
  void SetExtents(const EXTENTS& extents);
  int32_t GetSlotCount() const { return static_cast<int32_t>(m_slots.size()); }
  BLOC* GetSlot(int32_t s) const;
  // Puts a bloc (owned from now on) in slot s; one already there is dropped.
  void SetSlot(int32_t s, BLOC* bloc);
  int32_t GetPendingCount() const { return static_cast<int32_t>(m_pending.size()); }
  BLOC* GetPending(int32_t i) const;
  const COM_INSTANCE& GetTrackedNode() const { return m_tracked; }
  const COM_INSTANCE& GetRootNode() const { return m_root; }
  void SetRootNode(const COM_INSTANCE& root) { m_root = root; }
  const std::vector<COM_INSTANCE>& GetListedNodes() const { return m_listed; }
  std::vector<COM_INSTANCE>& GetListedNodes() { return m_listed; }
  const COM_INSTANCE& GetCompanion() const { return m_companion; }
  const COM_INSTANCE& GetBlocPartitions() const { return m_partitions; }
  void SetBlocPartitions(const COM_INSTANCE& partitions) { m_partitions = partitions; }

  // ---- stored forms ----
  bool ReadBody(KCORE::IO_STREAM& stream);
  void WriteChunkV2(KCORE::IO_STREAM& stream) const;
  static void ReadChunkV2(KCORE::IO_STREAM* stream, void* instance);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  KCOM::COMMUNICATOR_PARTITION* GetPartitions() const;
  // Drops (forgets its tasks, frees it, unloads its partition).
  void DropBloc(BLOC* bloc);
  void DropSlots();
  // Released at once when it can be, else pending.
  void ReleaseBloc(BLOC* bloc);
  void SettleOnePending();
  void Slide(int64_t d);
  void ReleaseMisplaced();
  void FillWindow();
  BLOC* MakeBloc(int32_t gridIndex);
  void ClampExtents();

  KCORE::AABB m_bounds;
  CELL m_windowMin;
  CELL m_windowMax;
  CELL m_center{1, 1, 1};
  int32_t m_unused = 1;
  VECTOR m_cellSize{10000.0f, 10000.0f, 10000.0f};
  CELL m_gridSize;
  EXTENTS m_extents;
  std::vector<BLOC*> m_slots;
  std::vector<BLOC*> m_pending;
  COM_INSTANCE m_tracked;
  COM_INSTANCE m_root;
  KCOM::READ_TASK* m_pendingTask = nullptr;
  std::vector<COM_INSTANCE> m_listed;
  COM_INSTANCE m_companion;
  COM_INSTANCE m_partitions;
};

}  // namespace M3D
}  // namespace VYN
