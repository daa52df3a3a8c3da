/*
 * Turns the position of a tracked node into a set of loaded blocs. UpdateCatalog is the driver: it
 * finds the node's cell, recomputes the window bounds, settles one waiting release, slides and
 * sweeps the slots, fills the gaps, then hands one shared read task to the files manager. The slot
 * vector is laid out from the extents, so a size that differs from the current cell count is what
 * triggers a new layout. Slot and grid indices are both flat, x varying fastest, and converting
 * between them reads the window bounds, which must therefore be current. The stored forms carry
 * the settings and references but no blocs.
 */
#include "3DEngine/Sources/SceneGraph/Blocs/BlocCatalog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "3DEngine/Sources/SceneGraph/Blocs/Bloc.h"
#include "3DEngine/Sources/SceneGraph/Entities/Mesh/MeshServices.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/File/ReadTask.h"
#include "KernelCom/Sources/Streaming/CommunicatorPartition.h"
#include "KernelCore/Sources/Math/BoundingVolume.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

// Declared ahead because the descriptor takes its address, while its body needs the construct
// handler, which itself uses the descriptor.
void InitBlocCatalogClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_blocCatalogDescriptor(VYN_STRING(""), BLOC_CAT::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(BLOC_CAT)), &InitBlocCatalogClass,
                                                      VYN_STRING(""));

// Builds the catalogue in storage the caller provides, which must hold the sizeof(BLOC_CAT) bytes
// declared in the descriptor.
int32_t ConstructBlocCatalog(void* self, void*, void* arguments) {
  new (self) BLOC_CAT(&s_blocCatalogDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}
// The pointer is taken as the COMMUNICATOR base and then cast down, so the compiler can adjust the
// address between base and object. The destructor is called by hand, so the storage stays with the
// caller.
int32_t DestructBlocCatalog(void* self, void*, void*) {
  static_cast<BLOC_CAT*>(static_cast<KCOM::COMMUNICATOR*>(self))->~BLOC_CAT();
  return 0;
}

// Argument words of methods 16 to 18.
constexpr int32_t CATALOG_METHOD_WORDS[3] = {1, 1, 2};

// One handler is generated per method number. The number picks the argument count at N - 16:
// method 18 reads entry 2 of the table, so two words.
template <int32_t N>
int32_t BlocCatalogMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  auto* catalog = dynamic_cast<BLOC_CAT*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
  if (catalog == nullptr) return 0;
  // Zeroed so that a one-word method passes a defined second word. Two is the largest count in the
  // table, and a method with more arguments would need a longer array.
  uint32_t words[2] = {0, 0};
  const int32_t count = CATALOG_METHOD_WORDS[N - BLOC_CAT::FIRST_METHOD];
  KSERV::ARGUMENT_READER(arguments).Words(words, count);
  const int32_t answer = catalog->CallMethod(N, words);
  // Copied as bytes because the result pointer is untyped and its alignment is unknown here. A
  // caller that wants no answer passes null.
  if (result != nullptr) std::memcpy(result, &answer, 4);
  return 0;
}

// The numbers registered here must agree with FIRST_METHOD, the argument table and the switch in
// CallMethod.
void InitBlocCatalogClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructBlocCatalog, &DestructBlocCatalog);
  descriptor->AddMethod(16, new METHOD_DESCRIPTOR(), &BlocCatalogMethod<16>);
  descriptor->AddMethod(17, new METHOD_DESCRIPTOR(), &BlocCatalogMethod<17>);
  descriptor->AddMethod(18, new METHOD_DESCRIPTOR(), &BlocCatalogMethod<18>);
  descriptor->AddChunkReader("BLOC_CAT", 2, &BLOC_CAT::ReadChunkV2);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_blocCatalogImage(KCORE::IMAGE_FAMILY_CLASS, BLOC_CAT::CLASS_ID,
                                                        BLOC_CAT::IMAGE_SIZE, "BLOC_CAT", &BLOC_CAT::BuildImageLayout);

// Image offsets: the communicator header takes the first 20 bytes; the
// slots, the pending list and the pending read task live in memory only.
constexpr uint32_t CATALOG_BOUNDS_OFFSET = 32;
constexpr uint32_t CATALOG_BOUNDS_SIZE = 80;
// Follows from the volume before it: 32 + 80 = 112. Each CELL takes 12 bytes, which puts the
// maximum at 124 and the centre at 136.
constexpr uint32_t CATALOG_WINDOW_MIN_OFFSET = 112;
constexpr uint32_t CATALOG_WINDOW_MAX_OFFSET = 124;
constexpr uint32_t CATALOG_CENTER_OFFSET = 136;
constexpr uint32_t CATALOG_UNUSED_OFFSET = 148;
constexpr uint32_t CATALOG_CELL_SIZE_OFFSET = 152;
constexpr uint32_t CATALOG_GRID_OFFSET = 164;
constexpr uint32_t CATALOG_EXTENTS_OFFSET = 176;
constexpr uint32_t CATALOG_TRACKED_OFFSET = 216;
constexpr uint32_t CATALOG_ROOT_OFFSET = 220;
constexpr uint32_t CATALOG_LISTED_OFFSET = 228;
constexpr uint32_t CATALOG_COMPANION_OFFSET = 240;
constexpr uint32_t CATALOG_PARTITIONS_OFFSET = 244;

// The class id must be equal to the node's own; the handle is touched after the null test.
bool IsNodeReference(const COM_INSTANCE& node) {
  return !node.IsNull() && node.GetHandle()->GetClassId() == NODE::CLASS_ID;
}

// Gives log messages a number even for a catalogue without a handle, which shows as -1.
int32_t CatalogObjectId(const KCOM::COMMUNICATOR& object) {
  return object.GetHandle() != nullptr ? object.GetHandle()->GetObjectId() : -1;
}

// Cells lie within +-CELL_LIMIT on each axis: far beyond any grid, and
// window bounds and moves between such cells stay inside the int range.
constexpr int32_t CELL_LIMIT = 1 << 29;

// (int)(v) towards zero, kept within the cell limit.
int32_t TruncateToCell(float v) {
  // NaN is the one value that differs from itself. It would pass through the clamp, and converting
  // it to an integer is undefined, so it becomes cell 0; a 0 / 0 from a zero cell size ends here.
  if (!(v == v)) return 0;
  // 2^29 is a power of two and so exact as a float: a clamped value such as 1e12 becomes 536870912
  // without overflow.
  constexpr float limit = static_cast<float>(CELL_LIMIT);
  return static_cast<int32_t>(std::clamp(v, -limit, limit));
}

BLOC_CAT::CELL LimitCell(const BLOC_CAT::CELL& cell) {
  return BLOC_CAT::CELL{std::clamp(cell.x, -CELL_LIMIT, CELL_LIMIT), std::clamp(cell.y, -CELL_LIMIT, CELL_LIMIT),
                        std::clamp(cell.z, -CELL_LIMIT, CELL_LIMIT)};
}

}  // namespace

BLOC_CAT::BLOC_CAT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}

BLOC_CAT::~BLOC_CAT() {
  // Blocs go before the references are cleared, because DropBloc still needs m_partitions to
  // unload each partition.
  DropSlots();
  // Pending blocs are dropped too: nothing else would free them.
  std::vector<BLOC*> pending;
  // Swapped out first so that the member list is already empty while its blocs are being
  // destroyed.
  pending.swap(m_pending);
  for (BLOC* bloc : pending) DropBloc(bloc);
  if (m_pendingTask != nullptr) {
    // Never queued: its bloc tasks forgot their blocs above.
    m_pendingTask->Delete();
    m_pendingTask = nullptr;
  }
  m_partitions.Clear();
  m_companion.Clear();
  m_listed.clear();
  m_root.Clear();
  m_tracked.Clear();
}

KCOM::COMMUNICATOR_DESCRIPTOR* BLOC_CAT::GetClassDescriptor() { return &s_blocCatalogDescriptor; }

// Runs once the image fields are in place. The stored ids must be turned into references before an
// update can resolve the tracked node, the root or the partitions.
void BLOC_CAT::InstanciateReferences(int32_t) {
  m_tracked.InstanciateFromPackedID();
  m_root.InstanciateFromPackedID();
  for (COM_INSTANCE& node : m_listed) node.InstanciateFromPackedID();
  m_companion.InstanciateFromPackedID();
  m_partitions.InstanciateFromPackedID();
  // The image describes no bloc or task pointers, so these members start empty and nothing is
  // freed through them.
  m_slots.clear();
  m_pending.clear();
  m_pendingTask = nullptr;
  // Image values arrive without passing through the setters. Sending them through now brings
  // extents and centre back within the ranges the window arithmetic relies on.
  SetExtents(m_extents);
  SetCenter(m_center);
}

// ---- arithmetic ----

int32_t BLOC_CAT::GridIndexOfCell(const CELL& cell) const {
  // In a 4 x 3 x 2 grid, cell (1, 2, 1) gives 1 + (2 + 1 * 3) * 4 = 21. There is no range check,
  // so a cell outside the grid would alias another one; GridIndexOfSlot tests first.
  return cell.x + (cell.y + cell.z * m_gridSize.y) * m_gridSize.x;
}

// Inverse of GridIndexOfCell: with a 4 x 3 layer of 12, index 21 leaves rest 9, hence x = 1, y =
// 2, z = 1. An empty grid answers cell 0 instead of dividing by zero.
BLOC_CAT::CELL BLOC_CAT::CellOfGridIndex(int32_t index) const {
  const int32_t layer = m_gridSize.x * m_gridSize.y;
  if (layer <= 0) return CELL{};
  const int32_t rest = index % layer;
  return CELL{rest % m_gridSize.x, rest / m_gridSize.x, index / layer};
}

int32_t BLOC_CAT::SlotOfWindowCell(const CELL& relative) const {
  return relative.x + (relative.y + relative.z * GetWindowHeight()) * GetWindowWidth();
}

// Extents are never below 0, so width and height are at least 1 and the divisions hold. With the
// default extents the window is 3 x 3 x 3, and slot 17 is cell (2, 2, 1).
BLOC_CAT::CELL BLOC_CAT::WindowCellOfSlot(int32_t slot) const {
  const int32_t layer = GetWindowWidth() * GetWindowHeight();
  return CELL{slot % layer % GetWindowWidth(), (slot % layer) / GetWindowWidth(), slot / layer};
}

// Shifts the window cell by the window minimum. A window centred near an edge reaches past the
// grid: with a minimum x of -1, slot 0 answers -1 and FillWindow leaves it empty.
int32_t BLOC_CAT::GridIndexOfSlot(int32_t slot) const {
  const CELL relative = WindowCellOfSlot(slot);
  const CELL cell{m_windowMin.x + relative.x, m_windowMin.y + relative.y, m_windowMin.z + relative.z};
  if (cell.x < 0 || cell.x >= m_gridSize.x || cell.y < 0 || cell.y >= m_gridSize.y || cell.z < 0 ||
      cell.z >= m_gridSize.z)
    return -1;
  return GridIndexOfCell(cell);
}

// Measured from the box minimum. With cells of 10000, an offset of 25000 gives 2, while -5000
// truncates to 0. The result is not limited to the grid, so the centre may lie outside it.
BLOC_CAT::CELL BLOC_CAT::CellOfPosition(const VECTOR& p) const {
  const VECTOR& origin = m_bounds.GetMinimum();
  return CELL{TruncateToCell((p.x - origin.x) / m_cellSize.x), TruncateToCell((p.y - origin.y) / m_cellSize.y),
              TruncateToCell((p.z - origin.z) / m_cellSize.z)};
}

// The half puts the point in the middle of the cell: cell 2 of size 10000 lies 25000 from the box
// minimum.
VECTOR BLOC_CAT::CenterOfCell(const CELL& cell) const {
  const VECTOR& origin = m_bounds.GetMinimum();
  return VECTOR(origin.x + (static_cast<float>(cell.x) + 0.5f) * m_cellSize.x,
                origin.y + (static_cast<float>(cell.y) + 0.5f) * m_cellSize.y,
                origin.z + (static_cast<float>(cell.z) + 0.5f) * m_cellSize.z);
}

VECTOR BLOC_CAT::CenterOfWindowCell(const CELL& relative) const {
  return CenterOfCell(CELL{m_windowMin.x + relative.x, m_windowMin.y + relative.y, m_windowMin.z + relative.z});
}

// Both bounds belong to the window: centre 5 with extents of 1 covers 4, 5 and 6.
bool BLOC_CAT::IsCellInWindow(const CELL& cell) const {
  return m_windowMin.x <= cell.x && cell.x <= m_windowMax.x && m_windowMin.y <= cell.y && cell.y <= m_windowMax.y &&
         m_windowMin.z <= cell.z && cell.z <= m_windowMax.z;
}

// Judged by the grid index the bloc carries, not by its slot, which is how ReleaseMisplaced finds
// blocs a slide put in the wrong place.
bool BLOC_CAT::IsBlocInWindow(const BLOC& bloc) const { return IsCellInWindow(CellOfGridIndex(bloc.GetGridIndex())); }

// Must run after a change of centre or extents and before slots are mapped to cells. The window
// may be lopsided in height and depth, but sideways it is symmetric.
void BLOC_CAT::RecomputeWindow() {
  m_windowMin = CELL{m_center.x - m_extents.sideways, m_center.y - m_extents.below, m_center.z - m_extents.behind};
  m_windowMax = CELL{m_center.x + m_extents.sideways, m_center.y + m_extents.above, m_center.z + m_extents.ahead};
}

void BLOC_CAT::SetCenter(const CELL& center) { m_center = LimitCell(center); }

void BLOC_CAT::SetExtents(const EXTENTS& extents) {
  // The upper limit keeps a side at 131073 cells at most, so the product of three sides fits the
  // 64-bit cell count.
  const auto bounded = [](int32_t v) { return std::clamp(v, 0, MAX_EXTENT); };
  m_extents = EXTENTS{bounded(extents.ahead), bounded(extents.behind), bounded(extents.sideways),
                      bounded(extents.below), bounded(extents.above)};
}

// Holds each extent to half of the grid less one cell: 10 cells allow (10 - 1) / 2 = 4, a side of
// at most 9. An empty grid gives extents of 0, a window of one cell.
void BLOC_CAT::ClampExtents() {
  const int32_t sideways = std::max((m_gridSize.x - 1) / 2, 0);
  const int32_t vertical = std::max((m_gridSize.y - 1) / 2, 0);
  const int32_t depth = std::max((m_gridSize.z - 1) / 2, 0);
  m_extents.sideways = std::clamp(m_extents.sideways, 0, sideways);
  m_extents.below = std::clamp(m_extents.below, 0, vertical);
  m_extents.above = std::clamp(m_extents.above, 0, vertical);
  m_extents.ahead = std::clamp(m_extents.ahead, 0, depth);
  m_extents.behind = std::clamp(m_extents.behind, 0, depth);
  if (GetWindowCellCount() <= MAX_WINDOW_CELLS) return;
  // A window of more cells than any scene streams is data gone wrong: the
  // largest extents shrink until it fits.
  LogWarning("BLOC_CAT %d : a window of %lld cells is cut to %d", CatalogObjectId(*this),
             static_cast<long long>(GetWindowCellCount()), MAX_WINDOW_CELLS);
  // Takes one cell at a time off the largest extent, the earliest in the list on a tie. With all
  // five at 20, 68921 cells shrink to 67240, 65559 and then 62361, which fits. It ends because
  // extents of 0 leave one cell.
  for (EXTENTS& e = m_extents; GetWindowCellCount() > MAX_WINDOW_CELLS;) {
    int32_t* largest = &e.ahead;
    for (int32_t* v : {&e.behind, &e.sideways, &e.below, &e.above})
      if (*v > *largest) largest = v;
    --*largest;
  }
}

// ---- slots ----

BLOC* BLOC_CAT::GetSlot(int32_t s) const {
  return s >= 0 && s < GetSlotCount() ? m_slots[static_cast<size_t>(s)] : nullptr;
}

// Ownership passes in each case: a bloc offered for a slot that does not exist is dropped here, so
// the caller must not use it afterwards.
void BLOC_CAT::SetSlot(int32_t s, BLOC* bloc) {
  if (s < 0 || s >= GetSlotCount()) {
    if (bloc != nullptr) DropBloc(bloc);
    return;
  }
  BLOC*& slot = m_slots[static_cast<size_t>(s)];
  // Putting the same bloc back must not drop it, or the slot would keep a freed pointer.
  if (slot != nullptr && slot != bloc) DropBloc(slot);
  slot = bloc;
}

BLOC* BLOC_CAT::GetPending(int32_t i) const {
  return i >= 0 && i < GetPendingCount() ? m_pending[static_cast<size_t>(i)] : nullptr;
}

KCOM::COMMUNICATOR_PARTITION* BLOC_CAT::GetPartitions() const {
  if (m_partitions.IsNull()) return nullptr;
  return dynamic_cast<KCOM::COMMUNICATOR_PARTITION*>(m_partitions.GetCommunicator(0));
}

// Frees the bloc without detaching its nodes; ReleaseBloc and Initialise call TryRelease first for
// that.
void BLOC_CAT::DropBloc(BLOC* bloc) {
  if (bloc == nullptr) return;
  // Kept aside because the partition is unloaded after the bloc is gone. An index below 0 names no
  // partition, so there is nothing to unload.
  const int32_t gridIndex = bloc->GetGridIndex();
  bloc->SetGridIndex(-1);
  delete bloc;
  if (gridIndex < 0) return;
  if (KCOM::COMMUNICATOR_PARTITION* partitions = GetPartitions()) partitions->UnloadPartitionByKey(gridIndex);
}

// Leaves the vector with size 0, which UpdateCatalog takes as a window not laid out yet.
void BLOC_CAT::DropSlots() {
  std::vector<BLOC*> slots;
  slots.swap(m_slots);
  for (BLOC* bloc : slots) DropBloc(bloc);
}

// On return the bloc is either freed or owned by the pending list, so the caller must clear its
// own pointer.
void BLOC_CAT::ReleaseBloc(BLOC* bloc) {
  if (bloc == nullptr) return;
  if (bloc->TryRelease())
    DropBloc(bloc);
  else
    m_pending.push_back(bloc);
}

// First in, first out: when the oldest bloc is still loading, those behind it wait for a later
// update.
void BLOC_CAT::SettleOnePending() {
  if (m_pending.empty()) return;
  GetPartitions();
  BLOC* first = m_pending.front();
  if (!first->TryRelease()) return;
  m_pending.erase(m_pending.begin());
  DropBloc(first);
}

// A positive d moves contents towards slot 0, a negative one towards the end. With 27 slots and d
// = 1, slot 0 is released, slot j takes the bloc of j + 1 and slot 26 ends empty.
void BLOC_CAT::Slide(int64_t d) {
  const int64_t n = static_cast<int64_t>(m_slots.size());
  if (n == 0 || d == 0) return;
  if (d > 0) {
    // A jump longer than the window releases all the slots and moves nothing.
    const int64_t released = std::min(d, n);
    for (int64_t j = 0; j < released; ++j) {
      ReleaseBloc(m_slots[static_cast<size_t>(j)]);
      m_slots[static_cast<size_t>(j)] = nullptr;
    }
    // Goes upwards because the source lies ahead. Clearing the source keeps a bloc from being
    // owned by two slots.
    for (int64_t j = 0; j < n; ++j) {
      m_slots[static_cast<size_t>(j)] = j + d < n ? m_slots[static_cast<size_t>(j + d)] : nullptr;
      if (j + d < n) m_slots[static_cast<size_t>(j + d)] = nullptr;
    }
    return;
  }
  const int64_t released = std::min(-d, n);
  for (int64_t j = n - released; j < n; ++j) {
    ReleaseBloc(m_slots[static_cast<size_t>(j)]);
    m_slots[static_cast<size_t>(j)] = nullptr;
  }
  // Goes downwards because the source now lies behind. Upwards with d = -1, slot 1 would be
  // overwritten before slot 2 had taken its bloc.
  for (int64_t j = n - 1; j >= 0; --j) {
    m_slots[static_cast<size_t>(j)] = j + d >= 0 ? m_slots[static_cast<size_t>(j + d)] : nullptr;
    if (j + d >= 0) m_slots[static_cast<size_t>(j + d)] = nullptr;
  }
}

// Needs the new bounds. In a window 3 wide, a step of one in x moves slot 3 to slot 2, but slot 3
// began the next row and its cell has just left the window. A bloc whose cell is in both windows
// lands in its right slot, as d is the difference of the two slot numbers.
void BLOC_CAT::ReleaseMisplaced() {
  for (BLOC*& slot : m_slots) {
    if (slot == nullptr || IsBlocInWindow(*slot)) continue;
    ReleaseBloc(slot);
    slot = nullptr;
  }
}

BLOC* BLOC_CAT::MakeBloc(int32_t gridIndex) {
  auto* bloc = new BLOC();
  KCOM::COMMUNICATOR_PARTITION* partitions = GetPartitions();
  const int32_t count = partitions != nullptr ? partitions->GetPartitionCount() : 0;
  KCORE::MEM_STREAM* stream = nullptr;
  // The count is 0 without a partitions object, so this comparison also guards the pointer. The
  // grid index must be 0 or more, as FillWindow ensures.
  if (gridIndex < count && partitions->LoadPartition(gridIndex, 0, false))
    stream = partitions->GetPartitionStream(gridIndex);
  // A cell without readable data holds an empty bloc, so that it is not
  // asked for again while it stays in the window.
  if (stream == nullptr || !bloc->Read(*stream))
    LogWarning("BLOC_CAT %d : no bloc data for cell %d (%d partitions)", CatalogObjectId(*this), gridIndex, count);
  // Set after Read, which brings an index of its own from the stream. DropBloc and IsBlocInWindow
  // need the cell asked for, including when the read failed.
  bloc->SetGridIndex(gridIndex);
  // The root must be known before Load, which attaches objects already in memory straight away.
  bloc->SetRoot(m_root);
  // Created on first need and shared by the blocs made until UpdateCatalog hands it over.
  if (m_pendingTask == nullptr) m_pendingTask = new KCOM::READ_TASK();
  bloc->Load(*m_pendingTask);
  return bloc;
}

// Slots already held are left alone, so a bloc that survived the slide is not read again.
void BLOC_CAT::FillWindow() {
  for (size_t s = 0; s < m_slots.size(); ++s) {
    if (m_slots[s] != nullptr) continue;
    const int32_t gridIndex = GridIndexOfSlot(static_cast<int32_t>(s));
    if (gridIndex != -1) m_slots[s] = MakeBloc(gridIndex);
  }
}

// ---- operations ----

void BLOC_CAT::Initialise(const COM_INSTANCE& tracked) {
  // Comes first because the cell count taken below depends on the extents.
  ClampExtents();
  // Blocs that finished loading take their nodes out of the scene first:
  // dropped alone they would leave them attached with no bloc to detach them.
  for (BLOC* bloc : m_slots)
    if (bloc != nullptr) bloc->TryRelease();
  DropSlots();
  const int64_t cells = GetWindowCellCount();
  m_slots.reserve(static_cast<size_t>(cells));
  m_tracked = tracked;
  // Without a tracked node the slots stay at size 0, and the next UpdateCatalog lays them out
  // around the existing centre.
  if (m_tracked.IsNull()) return;
  if (NODE* node = NODE::From(m_tracked)) m_center = CellOfPosition(node->GetGlobalPosition());
  RecomputeWindow();
  m_slots.assign(static_cast<size_t>(cells), nullptr);
}

void BLOC_CAT::UpdateCatalog() {
  // Taken before any clamping, to compare with the slots as they stand; both branches count again
  // once the extents may have changed.
  const int64_t cells = GetWindowCellCount();
  if (m_slots.empty()) {
    ClampExtents();
    m_slots.assign(static_cast<size_t>(GetWindowCellCount()), nullptr);
  } else if (static_cast<int64_t>(m_slots.size()) != cells) {
    // The extents changed since the window was laid out.
    Initialise(m_tracked);
    // Initialise leaves no slots when nothing is tracked, and the steps below need the full
    // window.
    if (m_slots.empty()) m_slots.assign(static_cast<size_t>(GetWindowCellCount()), nullptr);
  }
  CELL delta;
  COM_HANDLE* tracked = m_tracked.GetHandle();
  // While the tracked node is absent or not loaded, delta stays zero and the window keeps its
  // place.
  if (tracked != nullptr && tracked->IsLoaded()) {
    if (NODE* node = NODE::From(m_tracked)) {
      const CELL c = CellOfPosition(node->GetGlobalPosition());
      // Measured against the old centre, so it must come before the assignment below.
      delta = CELL{c.x - m_center.x, c.y - m_center.y, c.z - m_center.z};
      m_center = c;
    }
  }
  RecomputeWindow();
  // Done before the slide, so a bloc that becomes pending in this update is first retried in the
  // next one.
  SettleOnePending();
  if (delta.x != 0 || delta.y != 0 || delta.z != 0) {
    // Computed in 64 bits because a far jump times the window sides can exceed an int32. In a 3 x
    // 3 x 3 window, one cell further in z gives 9 and one back in x gives -1.
    const int64_t d = int64_t(delta.x) + int64_t(GetWindowWidth()) *
                                             (int64_t(delta.y) + int64_t(delta.z) * int64_t(GetWindowHeight()));
    Slide(d);
    ReleaseMisplaced();
  }
  FillWindow();
  if (m_pendingTask != nullptr) {
    KCOM::READ_TASK* task = m_pendingTask;
    // Cleared before the task is queued, so later blocs start a new task and the destructor does
    // not delete one it no longer owns.
    m_pendingTask = nullptr;
    // MakeBloc creates the task even when its blocs have nothing to read, and such an empty task
    // is deleted rather than queued.
    if (task->IsEmpty())
      task->Delete();
    else
      FILES_MANAGER::AddReadTask(1, task, false);
  }
}

// The vector keeps its size, so the next UpdateCatalog fills the window again.
void BLOC_CAT::ReleaseAllBlocs() {
  for (BLOC*& slot : m_slots) {
    ReleaseBloc(slot);
    slot = nullptr;
  }
}

void BLOC_CAT::AttachListedNodes() {
  NODE* root = NODE::From(m_root);
  if (root == nullptr) return;
  for (const COM_INSTANCE& node : m_listed)
    if (!node.IsNull()) root->AttachChild(node, false);
}

void BLOC_CAT::DetachListedNodes() {
  for (COM_INSTANCE& node : m_listed) {
    if (NODE* n = NODE::From(node)) n->DetachFromFather();
    // The entry becomes null but the list keeps its length; AttachListedNodes skips such entries.
    node.Clear();
  }
}

// The tests come before any change, so a refused node leaves the catalogue as it was.
bool BLOC_CAT::AttachToSceneNode(const COM_INSTANCE& node) {
  if (!IsNodeReference(node)) {
    LogBareWarning();
    return false;
  }
  NODE* n = NODE::From(node);
  auto* scene = n != nullptr ? dynamic_cast<SCENE_GRAPH*>(n->GetEntity()) : nullptr;
  if (scene == nullptr) {
    LogWarning("BLOC_CAT %d : the node is not a scene graph's", CatalogObjectId(*this));
    return false;
  }
  m_root = node;
  scene->AddBlocCatalog(COM_INSTANCE(GetHandle()));
  // Passing a null reference also forgets the tracked node, so SetTrackedNode has to be called
  // after this method.
  Initialise(COM_INSTANCE());
  return true;
}

bool BLOC_CAT::SetTrackedNode(const COM_INSTANCE& node) {
  if (!IsNodeReference(node)) {
    LogBareWarning();
    return false;
  }
  // Just stored: the window moves at the next UpdateCatalog, once the node is loaded.
  m_tracked = node;
  return true;
}

// The horizontal value serves ahead, behind and sideways: (2, 1) gives 5 x 3 x 5 = 75 slots. The
// grid limit is applied later, when the update sees that the slot count differs.
void BLOC_CAT::SetWindowExtents(int32_t horizontal, int32_t vertical) {
  SetExtents(EXTENTS{horizontal, horizontal, horizontal, vertical, vertical});
}

int32_t BLOC_CAT::CallMethod(int32_t n, const uint32_t* words) {
  switch (n) {
    case 16:
    case 17: {
      // A word that names no object was warned by the reader: nothing more
      // is said of it.
      const COM_INSTANCE node = KSERV::ARGUMENT_READER::ObjectOfWord(words[0]);
      // A zero word goes on and gets the ordinary refusal, with its warning, from the method
      // called.
      if (words[0] != 0 && node.IsNull()) return 0;
      return (n == 16 ? AttachToSceneNode(node) : SetTrackedNode(node)) ? 1 : 0;
    }
    case 18:
      // A negative argument comes through the cast as negative and is raised to 0 by SetExtents.
      SetWindowExtents(static_cast<int32_t>(words[0]), static_cast<int32_t>(words[1]));
      return 0;
    default: return 0;
  }
}

// ---- stored forms ----

bool BLOC_CAT::ReadBody(KCORE::IO_STREAM& stream) {
  const int32_t id = CatalogObjectId(*this);
  // The fixed part is 116 bytes, so one test covers the reads up to the count.
  if (stream.GetSize() - stream.GetPos() < CHUNK_HEADER_SIZE) {
    LogWarning("BLOC_CAT %d : \"BLOC_CAT\" chunk cut short", id);
    return false;
  }
  // Values go into locals and reach the members after the last test, so a refused chunk changes
  // nothing.
  KCORE::AABB bounds;
  bounds.Read(stream);
  CELL windowMin, windowMax, grid;
  int32_t unused = 0;
  float size[3] = {0, 0, 0};
  EXTENTS extents;
  for (int32_t* v : {&windowMin.x, &windowMin.y, &windowMin.z, &windowMax.x, &windowMax.y, &windowMax.z, &unused})
    stream.GetInt(*v);
  for (float& v : size) stream.GetFloat(v);
  for (int32_t* v : {&grid.x, &grid.y, &grid.z, &extents.ahead, &extents.behind, &extents.sideways, &extents.below,
                     &extents.above})
    stream.GetInt(*v);
  COM_INSTANCE companion, partitions;
  int32_t count = 0;
  // Taken before the two references and the count, whose 8 + 8 + 4 bytes are the 20 subtracted.
  // With 60 bytes to go, 40 are left for nodes of 8 bytes, so at most 5.
  const int32_t left = stream.GetSize() - stream.GetPos() - 20;
  // The references are read only once the numbers are known to be sound.
  const auto refuse = [id](const char* why) {
    LogWarning("BLOC_CAT %d : \"BLOC_CAT\" chunk refused: %s", id, why);
    return false;
  };
  // Written as a negated comparison so that NaN is refused too. Positions are divided by these
  // sizes.
  for (float v : size)
    if (!(v > 0.0f) || !std::isfinite(v)) return refuse("a cell size is not above 0");
  if (grid.x < 0 || grid.y < 0 || grid.z < 0) return refuse("a grid size is negative");
  // In 64 bits, as 50000 x 50000 already exceeds an int32. The depth is then compared by division,
  // avoiding another large product: a layer of 1000000 allows 2147 layers. This keeps grid indices
  // within int32.
  const int64_t layer = int64_t(grid.x) * grid.y;
  if (layer > std::numeric_limits<int32_t>::max() || (layer > 0 && grid.z > std::numeric_limits<int32_t>::max() / layer))
    return refuse("the grid is too large");
  if (extents.ahead < 0 || extents.behind < 0 || extents.sideways < 0 || extents.below < 0 || extents.above < 0)
    return refuse("a window extent is negative");
  ReadComInstance(stream, companion);
  ReadComInstance(stream, partitions);
  stream.GetInt(count);
  // Tested before the vector is sized, so a damaged count cannot ask for a huge allocation.
  if (count < 0 || count > left / 8) return refuse("the listed-node count does not fit in the chunk");
  std::vector<COM_INSTANCE> listed(static_cast<size_t>(count));
  for (COM_INSTANCE& node : listed) ReadComInstance(stream, node);
  // The centre, tracked node and root are not in the chunk and keep their values. The window
  // bounds read here last until RecomputeWindow next runs.
  m_bounds = bounds;
  m_windowMin = windowMin;
  m_windowMax = windowMax;
  m_unused = unused;
  m_cellSize = VECTOR(size[0], size[1], size[2]);
  m_gridSize = grid;
  SetExtents(extents);
  m_companion = companion;
  m_partitions = partitions;
  m_listed = std::move(listed);
  return true;
}

// The answer of ReadBody is dropped because a refusal has already been logged.
void BLOC_CAT::ReadChunkV2(KCORE::IO_STREAM* stream, void* instance) {
  auto* catalog = dynamic_cast<BLOC_CAT*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream == nullptr || catalog == nullptr) return;
  catalog->ReadBody(*stream);
}

// The order and widths must mirror ReadBody field by field. The box goes out axis by axis, minimum
// then maximum, six floats in 24 bytes.
void BLOC_CAT::WriteChunkV2(KCORE::IO_STREAM& stream) const {
  const VECTOR& lo = m_bounds.GetMinimum();
  const VECTOR& hi = m_bounds.GetMaximum();
  for (float v : {lo.x, hi.x, lo.y, hi.y, lo.z, hi.z}) stream.PutFloat(v);
  for (int32_t v : {m_windowMin.x, m_windowMin.y, m_windowMin.z, m_windowMax.x, m_windowMax.y, m_windowMax.z,
                    m_unused})
    stream.PutInt(v);
  for (float v : {m_cellSize.x, m_cellSize.y, m_cellSize.z}) stream.PutFloat(v);
  for (int32_t v : {m_gridSize.x, m_gridSize.y, m_gridSize.z, m_extents.ahead, m_extents.behind, m_extents.sideways,
                    m_extents.below, m_extents.above})
    stream.PutInt(v);
  WriteStoredReference(stream, m_companion);
  WriteStoredReference(stream, m_partitions);
  stream.PutInt(static_cast<int32_t>(m_listed.size()));
  for (const COM_INSTANCE& node : m_listed) WriteStoredReference(stream, node);
}

// Unlike the chunk, the image also holds the centre, the tracked node and the root. A field added
// here needs an offset that overlaps no other and stays below IMAGE_SIZE.
void BLOC_CAT::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<BLOC_CAT>;
  using VOLUMES = KCORE::BV_MEMBER_IMAGE_FIELD<BLOC_CAT>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(VOLUMES::Volume<&BLOC_CAT::m_bounds>(CATALOG_BOUNDS_OFFSET, CATALOG_BOUNDS_SIZE));
  layout.AddField(FIELDS::Value<&BLOC_CAT::m_windowMin>(CATALOG_WINDOW_MIN_OFFSET));
  layout.AddField(FIELDS::Value<&BLOC_CAT::m_windowMax>(CATALOG_WINDOW_MAX_OFFSET));
  layout.AddField(FIELDS::Value<&BLOC_CAT::m_center>(CATALOG_CENTER_OFFSET));
  layout.AddField(FIELDS::Value<&BLOC_CAT::m_unused>(CATALOG_UNUSED_OFFSET));
  layout.AddField(FIELDS::Value<&BLOC_CAT::m_cellSize>(CATALOG_CELL_SIZE_OFFSET, 12));
  layout.AddField(FIELDS::Value<&BLOC_CAT::m_gridSize>(CATALOG_GRID_OFFSET));
  layout.AddField(FIELDS::Value<&BLOC_CAT::m_extents>(CATALOG_EXTENTS_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<BLOC_CAT, &BLOC_CAT::m_tracked>(CATALOG_TRACKED_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<BLOC_CAT, &BLOC_CAT::m_root>(CATALOG_ROOT_OFFSET));
  layout.AddField(FIELDS::Vector<&BLOC_CAT::m_listed, &KCOM::DATA_BANK_IMAGE::ReferenceElementLayout>(
      CATALOG_LISTED_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<BLOC_CAT, &BLOC_CAT::m_companion>(CATALOG_COMPANION_OFFSET));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<BLOC_CAT, &BLOC_CAT::m_partitions>(CATALOG_PARTITIONS_OFFSET));
}

}  // namespace VYN::M3D
