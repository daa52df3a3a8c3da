// Block catalogues and blocs: the cell and window arithmetic, the window's
// slide when the tracked node moves (diagonally, and farther than the
// window), pending releases settled one per update, initialisation, the
// script methods and their refusals, the "BLOC_CAT" chunk; blocs' stream
// form, loading through their read tasks and release; and a catalogue
// streaming the 64 blocs of a big file as its tracked node crosses the grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Blocs/Bloc.h"
#include "3DEngine/Sources/SceneGraph/Blocs/BlocCatalog.h"
#include "3DEngine/Sources/SceneGraph/Blocs/BlocReadTasks.h"
#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/Database/DatabaseManager.h"
#include "KernelCom/Sources/File/ReadTask.h"
#include "KernelCom/Sources/Streaming/CommunicatorPartition.h"
#include "KernelCom/Sources/Streaming/OffsetPartition.h"
#include "KernelCom/Tests/ComTestSupport.h"
#include "KernelCom/Tests/TableTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/BigFileWriter.h"
#include "TestKit/Sources/PartitionDataWriter.h"

namespace VYN::TEST {
namespace {

using M3D::BLOC;
using M3D::BLOC_CAT;
using CELL = BLOC_CAT::CELL;

// CatalogBytes uses this id by default, so the catalogue in the big file finds its partitions
// without passing it. The offset table next to it is named by the partitioned object written in
// BlocStreamingTest.
constexpr int32_t PARTITIONS_ID = 900;
constexpr int32_t TABLE_ID = 901;

// Lays out a bloc's stream form: grid index, six floats, object count, then a class id and object
// id per reference. The count is taken from the list, so a damaged stream is made by cutting the
// result afterwards. Two references give 4 + 24 + 4 + 16 = 48 bytes.
std::vector<uint8_t> BlocBytes(int32_t gridIndex, const std::vector<std::pair<int32_t, int32_t>>& objects) {
  BYTES b;
  b.Int(gridIndex);
  for (float v : {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f}) b.Float(v);
  b.Int(static_cast<int32_t>(objects.size()));
  for (const auto& [classId, objectId] : objects) b.Int(classId).Int(objectId);
  return b.Get();
}

// A catalogue chunk body: bounds from the origin, cell size, grid, extents.
BYTES CatalogBytes(const VECTOR& origin, float cell, CELL grid, BLOC_CAT::EXTENTS e, int32_t listed = 0,
                   int32_t partitionsId = PARTITIONS_ID) {
  // The order of these fields fixes the byte offsets that the refusal cases patch: bounds at 0,
  // seven integers at 24, cell size at 52, grid at 64, extents at 76, two references at 96 and
  // 104, the count at 112 and the listed nodes from 116. Moving a field means moving those offsets
  // too.
  BYTES b;
  for (float v : {origin.x, origin.x + cell * grid.x, origin.y, origin.y + cell * grid.y, origin.z,
                  origin.z + cell * grid.z})
    b.Float(v);
  // Written as they are and not derived from grid and extents. The round-trip test finds the 2, 2,
  // 2 again as the window maximum.
  for (int32_t v : {0, 0, 0, 2, 2, 2, 1}) b.Int(v);
  for (int32_t i = 0; i < 3; ++i) b.Float(cell);
  for (int32_t v : {grid.x, grid.y, grid.z, e.ahead, e.behind, e.sideways, e.below, e.above}) b.Int(v);
  // Class and id both -1 make a null reference.
  b.Int(-1).Int(-1);
  b.Int(KCOM::CLASS_ID_COMMUNICATOR_PARTITION).Int(partitionsId);
  b.Int(listed);
  // Ids run from 700 upwards, so a test that lists nodes has to put 700, 701 and so on in its
  // database first.
  for (int32_t i = 0; i < listed; ++i) b.Int(M3D::NODE::CLASS_ID).Int(700 + i);
  return b;
}

// Base for the tests of catalogues and blocs. TrackingCatalog sets up the usual scene: a scene
// root, a tracked node and a catalogue attached to both. A test then moves the node, calls
// UpdateBlocCatalogs on the scene graph and inspects the slots and the pending list.
class BlocTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    KCOM::COMMUNICATOR_PARTITION::GetClassDescriptor()->Init();
    KCOM::OFFSET_PARTITION::GetClassDescriptor()->Init();
    BLOC_CAT::GetClassDescriptor()->Init();
  }
  void TearDown() override {
    // The catalogue objects go before the base fixture is taken down. Nodes are left to the base
    // here; BlocStreamingTest, whose nodes come from a file, asks for them to be dropped as well.
    DropCatalogObjects(false);
    SceneTest::TearDown();
  }

  // Catalogues and partitioned objects (and nodes, when asked) freed
  // without their references being released one by one.
  void DropCatalogObjects(bool nodes) {
    // The switch has to enclose the clearing of m_held as well as the handle drops, and to be set
    // back at the end. Returning in between would leave releases disabled for what runs next.
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    DropClassHandles(BLOC_CAT::GetClassDescriptor());
    DropClassHandles(KCOM::COMMUNICATOR_PARTITION::GetClassDescriptor());
    DropClassHandles(KCOM::OFFSET_PARTITION::GetClassDescriptor());
    if (nodes) DropClassHandles(NODE::GetClassDescriptor());
    SetComInstanceReleaseDisabled(false);
  }

  // Returns a bare pointer for direct calls. A test that also wants the counted reference passes
  // out.
  BLOC_CAT* NewCatalog(COM_INSTANCE* out = nullptr) {
    COM_INSTANCE catalog = New(BLOC_CAT::GetClassDescriptor());
    if (out != nullptr) *out = catalog;
    return dynamic_cast<BLOC_CAT*>(catalog.GetCommunicatorConst());
  }
  // A catalogue over a grid of cells of 10 from the origin, extents 1,
  // attached to a new scene root and tracking a node placed at p.
  BLOC_CAT* TrackingCatalog(CELL grid, const VECTOR& p) {
    BLOC_CAT* catalog = NewCatalog();
    catalog->SetGridSize(grid);
    catalog->SetCellSize(VECTOR(10, 10, 10));
    // The bounds are the grid times the cell size of 10, so a position of 25 on an axis falls in
    // cell 2 and 35 in cell 3. The tests choose their positions by this rule.
    catalog->SetBounds(KCORE::AABB(0, 0, 0, 10.0f * grid.x, 10.0f * grid.y, 10.0f * grid.z));
    m_root = NewNode(M3D::SCENE_GRAPH::CLASS_ID);
    // EXPECT instead of ASSERT, because gtest's fatal assertions cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(catalog->AttachToSceneNode(Ref(m_root)));
    m_tracked = NewNode();
    m_tracked->SetLocalPosition(p);
    EXPECT_TRUE(catalog->SetTrackedNode(Ref(m_tracked)));
    return catalog;
  }
  // Asks the root node for its entity on each call and does not keep the pointer. The test that
  // puts a copy in the scene graph's place depends on this: after the swap the same call must
  // answer the copy. Needs m_root, which TrackingCatalog sets.
  M3D::SCENE_GRAPH* Scene() const { return dynamic_cast<M3D::SCENE_GRAPH*>(m_root->GetEntity()); }

  // Every slot holds the bloc of its own cell (or is empty outside the grid).
  static void ExpectSlotsConsistent(const BLOC_CAT& catalog) {
    for (int32_t s = 0; s < catalog.GetSlotCount(); ++s) {
      // A slot's grid index is worked out from the current window, while the bloc carries the
      // index it was made for. Comparing the two shows a bloc left in the wrong slot after a
      // slide. An index of -1 marks a cell beyond the grid, where the slot has to be empty.
      const int32_t g = catalog.GridIndexOfSlot(s);
      const BLOC* bloc = catalog.GetSlot(s);
      if (g == -1) {
        EXPECT_EQ(bloc, nullptr) << s;
      } else {
        ASSERT_NE(bloc, nullptr) << s;
        EXPECT_EQ(bloc->GetGridIndex(), g) << s;
      }
    }
  }
  // Takes a snapshot keyed by grid index, leaving out empty slots. Taken before and after a move,
  // it shows which cells stayed and whether they kept the same bloc object.
  static std::map<int32_t, BLOC*> BlocsByCell(const BLOC_CAT& catalog) {
    std::map<int32_t, BLOC*> blocs;
    for (int32_t s = 0; s < catalog.GetSlotCount(); ++s)
      if (BLOC* bloc = catalog.GetSlot(s)) blocs[bloc->GetGridIndex()] = bloc;
    return blocs;
  }

  // Collects warnings and failures. Tests clear it just before the step whose messages they count,
  // so that messages from the setup do not disturb the number.
  FAILURE_CAPTURE m_log;
  // Both stay null until TrackingCatalog runs.
  NODE* m_root = nullptr;
  NODE* m_tracked = nullptr;
};

// ---- arithmetic ----

TEST_F(BlocTest, CellAndWindowArithmetic) {
  BLOC_CAT* c = NewCatalog();
  c->SetGridSize(CELL{4, 3, 5});
  c->SetExtents(BLOC_CAT::EXTENTS{2, 1, 1, 1, 0});
  // Width is twice the sideways extent plus the centre, 2 x 1 + 1 = 3. Height is below + above + 1
  // = 2, depth is ahead + behind + 1 = 4, and the product is 24 cells.
  EXPECT_EQ(c->GetWindowWidth(), 3);
  EXPECT_EQ(c->GetWindowHeight(), 2);
  EXPECT_EQ(c->GetWindowDepth(), 4);
  EXPECT_EQ(c->GetWindowCellCount(), 24);
  // Cells are numbered with x fastest, then y, then z, over a grid 4 wide and 3 high: 1 + (2 + 9)
  // x 4 = 45. The next line takes 45 apart again.
  EXPECT_EQ(c->GridIndexOfCell(CELL{1, 2, 3}), 1 + (2 + 3 * 3) * 4);
  EXPECT_EQ(c->CellOfGridIndex(45), (CELL{1, 2, 3}));
  // Slots follow the same order, but over the window's width 3 and height 2: 2 + (1 + 6) x 3 = 23,
  // the last of the 24 slots.
  EXPECT_EQ(c->SlotOfWindowCell(CELL{2, 1, 3}), 2 + (1 + 3 * 2) * 3);
  EXPECT_EQ(c->WindowCellOfSlot(23), (CELL{2, 1, 3}));
  for (int32_t s = 0; s < 24; ++s) EXPECT_EQ(c->SlotOfWindowCell(c->WindowCellOfSlot(s)), s);

  c->SetBounds(KCORE::AABB(-10, 0, 100, 30, 12, 140));
  c->SetCellSize(VECTOR(2, 4, 8));
  // The cell is the distance from the bounds' minimum divided by the cell size, cut towards zero.
  // With origin -10 and size 2, x = -11 gives -0.5 and so 0, while x = -13 gives -1.5 and so -1.
  // Positions less than one cell below the origin therefore count as cell 0.
  EXPECT_EQ(c->CellOfPosition(VECTOR(-11, 2, 100)).x, 0) << "half a cell below the origin truncates to 0";
  EXPECT_EQ(c->CellOfPosition(VECTOR(-13, 2, 100)).x, -1);
  EXPECT_EQ(c->CellOfPosition(VECTOR(-9, 9, 117)), (CELL{0, 2, 2}));
  // The centre lies half a cell past the cell's lower corner: x = -10 + 1.5 x 2 = -7, y = 0.5 x 4
  // = 2, z = 100 + 2.5 x 8 = 120.
  const VECTOR centre = c->CenterOfCell(CELL{1, 0, 2});
  EXPECT_FLOAT_EQ(centre.x, -7.0f);
  EXPECT_FLOAT_EQ(centre.y, 2.0f);
  EXPECT_FLOAT_EQ(centre.z, 120.0f);

  c->SetCenter(CELL{0, 0, 0});
  c->RecomputeWindow();
  // Around cell (0, 0, 0) the window may reach negative cells. Both ends belong to it: y runs from
  // -1 to 0, so a cell at y = 1 is already outside, while (1, 0, 2) is its far corner.
  EXPECT_EQ(c->GetWindowMinimum(), (CELL{-1, -1, -1}));
  EXPECT_EQ(c->GetWindowMaximum(), (CELL{1, 0, 2}));
  EXPECT_TRUE(c->IsCellInWindow(CELL{1, 0, 2}));
  EXPECT_FALSE(c->IsCellInWindow(CELL{1, 1, 2}));
  EXPECT_EQ(c->GridIndexOfSlot(0), -1) << "cell (-1, -1, -1) lies outside the grid";
  // A window cell becomes a grid cell by adding the window's minimum, here -1 on each axis. Window
  // cell (1, 1, 1) is therefore grid cell (0, 0, 0), and (2, 1, 3) is (1, 0, 2).
  EXPECT_EQ(c->GridIndexOfSlot(c->SlotOfWindowCell(CELL{1, 1, 1})), 0);
  EXPECT_EQ(c->GridIndexOfSlot(c->SlotOfWindowCell(CELL{2, 1, 3})), c->GridIndexOfCell(CELL{1, 0, 2}));
}

TEST_F(BlocTest, InitialisationClampsTheExtentsToTheGrid) {
  BLOC_CAT* c = NewCatalog();
  c->SetGridSize(CELL{4, 1, 10});
  c->SetExtents(BLOC_CAT::EXTENTS{3, 9, 5, 2, 2});
  c->Initialise(COM_INSTANCE());
  // An extent is cut so that the same reach on both sides of the centre still fits the grid. Ten
  // cells of depth allow 4, so behind drops from 9 to 4 and ahead stays at 3. Four cells of width
  // allow 1 sideways, and a height of 1 allows nothing below or above.
  EXPECT_EQ(c->GetExtents(), (BLOC_CAT::EXTENTS{3, 4, 1, 0, 0}));
  EXPECT_EQ(c->GetSlotCount(), 0) << "no tracked node: no slots";
}

TEST_F(BlocTest, AWindowLargerThanAnySceneStreamsShrinks) {
  BLOC_CAT* c = NewCatalog();
  c->SetGridSize(CELL{1000, 1000, 1000});
  c->SetExtents(BLOC_CAT::EXTENTS{0x7FFFFFFF, 400, 400, 400, 400});
  // The setter already limits a single extent, before Initialise looks at the window as a whole.
  // The huge value keeps the sums of extents from being built on it.
  EXPECT_EQ(c->GetExtents().ahead, BLOC_CAT::MAX_EXTENT);
  m_log.Clear();
  c->Initialise(COM_INSTANCE());
  EXPECT_LE(c->GetWindowCellCount(), BLOC_CAT::MAX_WINDOW_CELLS);
  // The lower bound matters as much as the upper one: shrinking must stop near the limit and not
  // collapse the window to a few cells.
  EXPECT_GT(c->GetWindowCellCount(), BLOC_CAT::MAX_WINDOW_CELLS / 2);
  EXPECT_EQ(m_log.Warnings(), 1);
}

// ---- the window ----

// A scene graph released while a second object of its handle exists (the
// copy then takes its place) hands its catalogues to the copy: the window
// goes on following the tracked node.
TEST_F(BlocTest, TheCatalogueFollowsItsNodeThroughACopyInTheSceneGraphsPlace) {
  // The first update gives the catalogue its centre while the original scene graph is still in
  // place, so that the later move can only be seen through the copy.
  BLOC_CAT* c = TrackingCatalog(CELL{6, 6, 6}, VECTOR(25, 25, 25));
  Scene()->UpdateBlocCatalogs();
  ASSERT_EQ(c->GetCenter(), (CELL{2, 2, 2}));
  // The catalogue is not attached again by the test. The count of 1 on the copy shows that the
  // registration was handed over.
  M3D::SCENE_GRAPH* copy = ReleasedForACopy(Scene());
  ASSERT_EQ(Scene(), copy);
  EXPECT_EQ(copy->GetBlocCatalogCount(), 1);
  m_tracked->SetLocalPosition(VECTOR(35, 35, 35));
  copy->UpdateBlocCatalogs();
  EXPECT_EQ(c->GetCenter(), (CELL{3, 3, 3})) << "the window stopped at the copy";
  ExpectSlotsConsistent(*c);
}

// The window of 3 x 3 x 3 moves from cells 1 to 3 to cells 2 to 4 on each axis. Sliding the slots
// by 13 leaves 27 - 13 = 14 blocs in the array, but only the 2 x 2 x 2 = 8 of the shared cells
// land where they belong. The other 6 wrapped into a wrong row or layer and have to be replaced.
TEST_F(BlocTest, ADiagonalMoveSlidesByDAndReleasesTheMisplacedBlocs) {
  BLOC_CAT* c = TrackingCatalog(CELL{6, 6, 6}, VECTOR(25, 25, 25));
  Scene()->UpdateBlocCatalogs();
  ASSERT_EQ(c->GetSlotCount(), 27);
  EXPECT_EQ(c->GetCenter(), (CELL{2, 2, 2}));
  ExpectSlotsConsistent(*c);
  const std::map<int32_t, BLOC*> before = BlocsByCell(*c);

  // d = dx + wx (dy + dz wy) = 1 + 3 (1 + 1 x 3) = 13.
  m_tracked->SetLocalPosition(VECTOR(35, 35, 35));
  Scene()->UpdateBlocCatalogs();
  EXPECT_EQ(c->GetCenter(), (CELL{3, 3, 3}));
  ExpectSlotsConsistent(*c);
  const std::map<int32_t, BLOC*> after = BlocsByCell(*c);
  int32_t kept = 0;
  for (const auto& [g, bloc] : after) {
    const CELL cell = c->CellOfGridIndex(g);
    const bool inBoth = cell.x >= 2 && cell.x <= 3 && cell.y >= 2 && cell.y <= 3 && cell.z >= 2 && cell.z <= 3;
    if (inBoth) {
      // Compares the objects and not only the indices: a bloc that was released and made again for
      // the same cell would mean a needless reload.
      EXPECT_EQ(bloc, before.at(g)) << "cell " << g << " kept its bloc";
      ++kept;
    }
  }
  EXPECT_EQ(kept, 8);
  EXPECT_EQ(c->GetPendingCount(), 0) << "loaded blocs are dropped at once";
}

TEST_F(BlocTest, AMoveAsLongAsTheWindowReleasesEverySlotAndLoadingBlocsWaitOneAFrame) {
  BLOC_CAT* c = TrackingCatalog(CELL{3, 3, 9}, VECTOR(15, 15, 15));
  Scene()->UpdateBlocCatalogs();
  ASSERT_EQ(c->GetSlotCount(), 27);
  BLOC* first = c->GetSlot(4);
  BLOC* second = c->GetSlot(20);
  // Marks the two blocs as loading by hand, so that the release during the move cannot drop them
  // and has to leave them pending. Both pointers are used after the move, which relies on pending
  // blocs staying alive.
  first->SetLoading(true);
  second->SetLoading(true);
  const std::map<int32_t, BLOC*> before = BlocsByCell(*c);

  // Along Z by the window's depth: |d| = 27 >= n.
  m_tracked->SetLocalPosition(VECTOR(15, 15, 45));
  // The centre goes from cell 1 to cell 4 in z, so the window goes from layers 0 to 2 to layers 3
  // to 5. With nine slots per layer the shift is 3 x 9 = 27, the whole array, and no bloc can be
  // kept.
  Scene()->UpdateBlocCatalogs();
  ExpectSlotsConsistent(*c);
  // Only the keys of the earlier snapshot are consulted. Its bloc pointers are not followed, as
  // all but the two loading ones were released by the move.
  for (const auto& [g, bloc] : BlocsByCell(*c)) EXPECT_EQ(before.count(g), 0u) << g;
  ASSERT_EQ(c->GetPendingCount(), 2);
  EXPECT_EQ(c->GetPending(0), first);
  EXPECT_EQ(c->GetPending(1), second);

  Scene()->UpdateBlocCatalogs();
  EXPECT_EQ(c->GetPendingCount(), 2) << "still loading: nothing settled";
  // Both blocs become ready in the same frame, yet the next two updates settle them one after the
  // other, beginning with the one that was queued first.
  first->SetLoaded(true);
  second->SetLoaded(true);
  Scene()->UpdateBlocCatalogs();
  ASSERT_EQ(c->GetPendingCount(), 1) << "one pending release a frame";
  EXPECT_EQ(c->GetPending(0), second);
  Scene()->UpdateBlocCatalogs();
  EXPECT_EQ(c->GetPendingCount(), 0);
}

TEST_F(BlocTest, ReleasingAllBlocsEmptiesTheSlotsAndKeepsLoadingOnesPending) {
  BLOC_CAT* c = TrackingCatalog(CELL{5, 5, 5}, VECTOR(25, 25, 25));
  Scene()->UpdateBlocCatalogs();
  ASSERT_EQ(c->GetSlotCount(), 27);
  // Slot 13 is the middle of the window, 1 + (1 + 1 x 3) x 3.
  BLOC* loading = c->GetSlot(13);
  loading->SetLoading(true);
  c->ReleaseAllBlocs();
  // The slot array keeps its length and only its entries are cleared. The loading bloc leaves its
  // slot too, but lives on in the pending list.
  EXPECT_EQ(c->GetSlotCount(), 27);
  for (int32_t s = 0; s < 27; ++s) EXPECT_EQ(c->GetSlot(s), nullptr) << s;
  ASSERT_EQ(c->GetPendingCount(), 1);
  EXPECT_EQ(c->GetPending(0), loading);
}

TEST_F(BlocTest, ListedNodesAreAttachedUnderTheRootAndDetachedAndReleased) {
  BLOC_CAT* c = NewCatalog();
  NODE* root = NewNode();
  c->SetRootNode(Ref(root));
  // The null entry in the middle has to be passed over without stopping the loop: two children are
  // expected from three entries.
  c->GetListedNodes() = {Ref(NewNode()), COM_INSTANCE(), Ref(NewNode())};
  c->AttachListedNodes();
  EXPECT_EQ(root->GetChildCount(), 2);
  c->DetachListedNodes();
  EXPECT_EQ(root->GetChildCount(), 0);
  // Detaching clears the references but leaves the entries in the list, so this loop still has
  // something to visit.
  for (const COM_INSTANCE& node : c->GetListedNodes()) EXPECT_TRUE(node.IsNull());
}

TEST_F(BlocTest, ANewExtentLaysTheWindowOutAgain) {
  BLOC_CAT* c = TrackingCatalog(CELL{7, 7, 7}, VECTOR(35, 35, 35));
  Scene()->UpdateBlocCatalogs();
  ASSERT_EQ(c->GetSlotCount(), 27);
  // The first value sets ahead, behind and sideways, the second sets below and above. The window
  // becomes 5 x 1 x 5, or 25 slots, and it is the next update that lays them out.
  c->SetWindowExtents(2, 0);
  Scene()->UpdateBlocCatalogs();
  EXPECT_EQ(c->GetSlotCount(), 25);
  ExpectSlotsConsistent(*c);
  // Negative values are raised to 0, which leaves a window of just the centre cell.
  c->SetWindowExtents(-4, -1);
  EXPECT_EQ(c->GetExtents(), (BLOC_CAT::EXTENTS{0, 0, 0, 0, 0}));
}

// ---- script methods ----

TEST_F(BlocTest, MethodsRefuseWhatIsNotANodeOrNotASceneGraphsNode) {
  COM_INSTANCE reference;
  BLOC_CAT* c = NewCatalog(&reference);
  NODE* scene = NewNode(M3D::SCENE_GRAPH::CLASS_ID);
  NODE* plain = NewNode(M3D::ZONE::CLASS_ID);
  // The word of a reference to the scene's entity, not to its node. It names a live object, so the
  // refusal has to come from the object's class and not from a null check.
  const uint32_t notANode[1] = {scene->GetEntityReference().GetWord()};
  m_log.Clear();
  // Method 16 attaches the catalogue to a scene node and 17 sets the tracked node. Both answer 0
  // on refusal and 1 on success.
  EXPECT_EQ(c->CallMethod(16, notANode), 0);
  EXPECT_EQ(c->CallMethod(17, notANode), 0);
  ASSERT_EQ(m_log.Texts().size(), 2u);
  EXPECT_EQ(m_log.Texts()[0].rfind("[WARNING] : ", 0), 0u);
  // The search begins at 12, the length of the prefix checked just above, and finds nothing but
  // blanks and line ends.
  EXPECT_EQ(m_log.Texts()[0].find_first_not_of(" \n", 12), std::string::npos) << "a warning without text";
  const uint32_t zoneNode[1] = {Ref(plain).GetWord()};
  // A zone's node is a real node, but its entity is not a scene graph, so method 16 turns it down.
  // Further on, method 17 takes the same node, because any tracked position will do there.
  EXPECT_EQ(c->CallMethod(16, zoneNode), 0);
  EXPECT_TRUE(c->GetRootNode().IsNull());
  EXPECT_TRUE(c->GetTrackedNode().IsNull());
  EXPECT_EQ(dynamic_cast<M3D::SCENE_GRAPH*>(scene->GetEntity())->GetBlocCatalogCount(), 0);

  const uint32_t sceneNode[1] = {Ref(scene).GetWord()};
  EXPECT_EQ(c->CallMethod(16, sceneNode), 1);
  EXPECT_EQ(c->GetRootNode(), Ref(scene));
  // Attaching does two things: it stores the root node and registers the catalogue with the scene
  // graph, whose UpdateBlocCatalogs drives it.
  EXPECT_EQ(dynamic_cast<M3D::SCENE_GRAPH*>(scene->GetEntity())->GetBlocCatalogCount(), 1);
  EXPECT_EQ(c->CallMethod(17, zoneNode), 1);
  EXPECT_EQ(c->GetTrackedNode(), Ref(plain));
  const uint32_t extents[2] = {3, 2};
  c->CallMethod(18, extents);
  EXPECT_EQ(c->GetExtents(), (BLOC_CAT::EXTENTS{3, 3, 3, 2, 2}));
}

// ---- the chunk ----

TEST_F(BlocTest, TheChunkRoundTripsThroughItsWriter) {
  BLOC_CAT* c = NewCatalog();
  // The chunk names its partitions and listed nodes by id, so the objects have to exist before
  // ReadBody. Their data can be empty.
  m_database->AddObject(KCOM::CLASS_ID_COMMUNICATOR_PARTITION, PARTITIONS_ID, {});
  for (int32_t id : {700, 701}) m_database->AddObject(NODE::CLASS_ID, id, {});
  const BYTES bytes = CatalogBytes(VECTOR(-5, 0, 5), 8.0f, CELL{4, 2, 6}, BLOC_CAT::EXTENTS{2, 1, 1, 0, 1}, 2);
  std::vector<uint8_t> copy = bytes.Get();
  KCORE::MEM_STREAM in(copy.data(), static_cast<int32_t>(copy.size()));
  ASSERT_TRUE(c->ReadBody(in));
  EXPECT_EQ(c->GetGridSize(), (CELL{4, 2, 6}));
  EXPECT_EQ(c->GetExtents(), (BLOC_CAT::EXTENTS{2, 1, 1, 0, 1}));
  EXPECT_FLOAT_EQ(c->GetCellSize().y, 8.0f);
  EXPECT_FLOAT_EQ(c->GetBounds().GetMinimum().x, -5.0f);
  EXPECT_EQ(c->GetWindowMaximum(), (CELL{2, 2, 2}));
  ASSERT_EQ(c->GetListedNodes().size(), 2u);
  EXPECT_TRUE(c->GetCompanion().IsNull());
  KCORE::MEM_STREAM out;
  c->WriteChunkV2(out);
  ASSERT_EQ(out.GetSize(), static_cast<int32_t>(copy.size()));
  // Comparing whole buffers also covers the fields that no getter above looks at, such as the
  // seventh integer after the bounds. With two listed nodes both sides are 116 + 16 = 132 bytes
  // long.
  EXPECT_EQ(std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize()), copy);
}

// One way of damaging a valid chunk. The value -9 is a marker and so cannot itself be used as a
// patch.
struct CHUNK_CASE {
  const char* name;
  size_t at;  // byte patched (int32), or the length kept when value is -9
  int32_t value;
};

class CatalogChunkRefusalTest : public BlocTest, public ::testing::WithParamInterface<CHUNK_CASE> {};

TEST_P(CatalogChunkRefusalTest, RefusesTheChunkWholeWithAWarning) {
  BLOC_CAT* c = NewCatalog();
  // Starts from a chunk with one listed node, 116 + 8 = 124 bytes, so that a count of 3 at offset
  // 112 asks for more references than the bytes can hold. Cutting it to 100 bytes ends it in the
  // middle of the first reference.
  std::vector<uint8_t> bytes =
      CatalogBytes(VECTOR(0, 0, 0), 10.0f, CELL{4, 4, 4}, BLOC_CAT::EXTENTS{}, 1, -1).Get();
  const CHUNK_CASE& k = GetParam();
  if (k.value == -9) {
    bytes.resize(k.at);
  } else {
    // Writes the value as four bytes, lowest first. Cell sizes are floats, so their cases give the
    // bit pattern as an integer. Going through an unsigned type keeps the shift of a negative
    // value well defined.
    for (size_t i = 0; i < 4; ++i) bytes[k.at + i] = static_cast<uint8_t>(static_cast<uint32_t>(k.value) >> (8 * i));
  }
  KCORE::MEM_STREAM in(bytes.data(), static_cast<int32_t>(bytes.size()));
  m_log.Clear();
  EXPECT_FALSE(c->ReadBody(in));
  EXPECT_EQ(m_log.Warnings(), 1);
  EXPECT_EQ(m_log.Failures(), 0);
  // The catalogue was new, so an empty grid and null partitions show that no field read before the
  // damaged one was kept. This has to hold even when the damage sits near the end, as with the
  // count.
  EXPECT_EQ(c->GetGridSize(), (CELL{0, 0, 0})) << "nothing taken";
  EXPECT_TRUE(c->GetBlocPartitions().IsNull());
}

// Offsets: cell size at 52, grid at 64, extents at 76, count at 112.
INSTANTIATE_TEST_SUITE_P(Damage, CatalogChunkRefusalTest,
                         ::testing::Values(CHUNK_CASE{"CellSizeZero", 52, 0}, CHUNK_CASE{"CellSizeNegative", 56, -1082130432},
                                           CHUNK_CASE{"CellSizeNotANumber", 60, 0x7FC00000},
                                           CHUNK_CASE{"NegativeGrid", 68, -1}, CHUNK_CASE{"HugeGrid", 64, 0x40000000},
                                           CHUNK_CASE{"NegativeExtent", 84, -2},
                                           CHUNK_CASE{"CountBeyondTheChunk", 112, 3},
                                           CHUNK_CASE{"NegativeCount", 112, -1}, CHUNK_CASE{"CutShort", 100, -9}),
                         [](const ::testing::TestParamInfo<CHUNK_CASE>& info) { return std::string(info.param.name); });

// ---- blocs ----

TEST_F(BlocTest, TheStreamFormIsReadFromItsStartAndStoresEachReferenceOnce) {
  // Four entries become three objects: the second mention of node 5 is left out, while the null
  // reference keeps its place at index 1 and node 6 follows at index 2.
  const std::vector<uint8_t> bytes = BlocBytes(7, {{NODE::CLASS_ID, 5}, {NODE::CLASS_ID, 5}, {NODE::CLASS_ID, -1},
                                                   {NODE::CLASS_ID, 6}});
  m_database->AddObject(NODE::CLASS_ID, 5, NodeChunk(0, MATRIX::IDENTITY, MATRIX::IDENTITY, -1, -1, -1, -1));
  m_database->AddObject(NODE::CLASS_ID, 6, NodeChunk(0, MATRIX::IDENTITY, MATRIX::IDENTITY, -1, -1, -1, -1));
  KCORE::MEM_STREAM stream;
  // Filling the stream leaves it in write mode with its position at the end. Read has to go back
  // to the start by itself, which is why the test does not rewind.
  stream.PutBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
  ASSERT_TRUE(stream.IsWriteMode());
  BLOC bloc;
  ASSERT_TRUE(bloc.Read(stream));
  EXPECT_EQ(bloc.GetGridIndex(), 7);
  ASSERT_EQ(bloc.GetObjectCount(), 3);
  EXPECT_EQ(bloc.GetObject(0).GetHandle()->GetObjectId(), 5);
  EXPECT_TRUE(bloc.GetObject(1).IsNull());
  EXPECT_EQ(bloc.GetObject(99).GetHandle()->GetObjectId(), 6) << "clamped to the last object";
  EXPECT_FALSE(bloc.GetObject(0).GetHandle()->IsLoaded()) << "reading names the objects, it loads nothing";

  std::vector<uint8_t> cut = BlocBytes(3, {{NODE::CLASS_ID, 5}, {NODE::CLASS_ID, 6}});
  // Takes off the last four bytes, so the second reference has its class id but no object id. The
  // count still says 2.
  cut.resize(cut.size() - 4);
  KCORE::MEM_STREAM short_(cut.data(), static_cast<int32_t>(cut.size()));
  m_log.Clear();
  EXPECT_FALSE(bloc.Read(short_));
  EXPECT_EQ(m_log.Warnings(), 1);
  EXPECT_EQ(bloc.GetGridIndex(), 7) << "refused whole";
}

TEST_F(BlocTest, AnEmptyBlocIsLoadedAtOnceAndQueuesNothing) {
  BLOC bloc;
  // May live on the stack because it is not handed to FILES_MANAGER. The tests that do hand their
  // queue over create it with new and do not delete it.
  KCOM::READ_TASK queue;
  bloc.Load(queue);
  EXPECT_TRUE(bloc.IsLoaded());
  EXPECT_TRUE(queue.IsEmpty());
}

TEST_F(BlocTest, ObjectsInMemoryAreAttachedAtOnceUnderOneBlocTask) {
  NODE* root = NewNode();
  NODE* a = NewNode();
  NODE* b = NewNode();
  BLOC bloc;
  bloc.SetRoot(Ref(root));
  bloc.AddObject(Ref(a));
  bloc.AddObject(Ref(b));
  auto* queue = new KCOM::READ_TASK();
  // Nothing has to be read, so the nodes join the root during this call. The bloc still queues one
  // task without children, and only when that task has run does the bloc count as loaded.
  bloc.Load(*queue);
  ASSERT_EQ(queue->GetChildCount(), 1);
  EXPECT_TRUE(queue->GetFirst()->IsEmpty()) << "no entity task";
  EXPECT_EQ(root->GetChildCount(), 2);
  // The nodes are already attached, but the queued task has not finished. Until it has, the bloc
  // answers false and stays as it is.
  EXPECT_FALSE(bloc.TryRelease()) << "status 0 refuses";
  FILES_MANAGER::AddReadTask(1, queue, false);
  FILES_MANAGER::FlushReadTasks();
  EXPECT_TRUE(bloc.IsLoaded());
  // The bloc lets go of its task pointer once the task is done, so it does not keep the address of
  // a finished task.
  EXPECT_EQ(bloc.GetTask(), nullptr);
  bloc.SetLoading(true);
  EXPECT_FALSE(bloc.TryRelease());
  // A refused release must leave the nodes attached. Only the successful one further down takes
  // them off the root.
  EXPECT_EQ(root->GetChildCount(), 2);
  bloc.SetLoaded(true);
  EXPECT_TRUE(bloc.TryRelease());
  EXPECT_EQ(root->GetChildCount(), 0);
  EXPECT_TRUE(bloc.TryRelease()) << "a second try answers true again";
  EXPECT_EQ(bloc.GetObjectCount(), 2) << "the list keeps its references";
}

TEST_F(BlocTest, StoredObjectsAreReadThenAttached) {
  m_database->AddObject(NODE::CLASS_ID, 31, NodeChunk(0, Translation(1, 2, 3), MATRIX::IDENTITY, -1, -1, -1, -1));
  m_database->AddObject(NODE::CLASS_ID, 32, NodeChunk(0, Translation(4, 5, 6), MATRIX::IDENTITY, -1, -1, -1, -1));
  NODE* root = NewNode();
  BLOC bloc;
  bloc.SetRoot(Ref(root));
  bloc.AddObject(COM_INSTANCE(NODE::CLASS_ID, 31));
  bloc.AddObject(COM_INSTANCE(NODE::CLASS_ID, 32));
  auto* queue = new KCOM::READ_TASK();
  // Makes one child task per stored node below the bloc's task. Unlike nodes already in memory,
  // these join the root only once the queue has been worked off.
  bloc.Load(*queue);
  ASSERT_NE(bloc.GetTask(), nullptr);
  EXPECT_EQ(bloc.GetTask()->GetChildCount(), 2);
  EXPECT_EQ(root->GetChildCount(), 0);
  // Node 32 is read by someone else before its task starts: its task reads
  // nothing, yet the node still joins the root.
  COM_INSTANCE early(NODE::CLASS_ID, 32);
  ASSERT_NE(early.GetCommunicator(0), nullptr);
  FILES_MANAGER::AddReadTask(1, queue, false);
  FILES_MANAGER::FlushReadTasks();
  EXPECT_TRUE(bloc.IsLoaded());
  EXPECT_TRUE(bloc.GetObject(0).GetHandle()->IsLoaded());
  ASSERT_EQ(root->GetChildCount(), 2);
  // Both ways of loading have to end at the same place: node 31 was read by its own task, node 32
  // by the reference taken above.
  EXPECT_TRUE(root->HasChild(NODE::From(bloc.GetObject(0))));
  EXPECT_TRUE(root->HasChild(NODE::From(early)));
  bloc.ForceRelease();
  EXPECT_EQ(root->GetChildCount(), 0);
}

TEST_F(BlocTest, ABlocFreedWhileItsTasksAreQueuedIsNeverReachedByThem) {
  m_database->AddObject(NODE::CLASS_ID, 41, NodeChunk(0, MATRIX::IDENTITY, MATRIX::IDENTITY, -1, -1, -1, -1));
  NODE* root = NewNode();
  // Held elsewhere too, as a scene would hold it.
  COM_INSTANCE node(NODE::CLASS_ID, 41);
  auto* queue = new KCOM::READ_TASK();
  {
    auto bloc = std::make_unique<BLOC>();
    bloc->SetRoot(Ref(root));
    bloc->AddObject(COM_INSTANCE(NODE::CLASS_ID, 41));
    // The queue now holds tasks made for this bloc, and the end of the block destroys the bloc
    // before any of them has run. Its destructor has to cut the tie, or the tasks would reach
    // freed memory during the flush.
    bloc->Load(*queue);
  }
  FILES_MANAGER::AddReadTask(1, queue, false);
  FILES_MANAGER::FlushReadTasks();
  EXPECT_EQ(root->GetChildCount(), 0) << "the freed bloc's node is not attached";
  EXPECT_TRUE(node.GetHandle()->IsLoaded()) << "the read itself still completes";
}

// ---- a big file of 64 blocs ----

class BlocStreamingTest : public BlocTest {
 protected:
  // Cells per axis. The file gets 4 x 4 x 4 = 64 blocs, few enough to visit and still wider than
  // the window of three.
  static constexpr int32_t GRID = 4;
  static constexpr float CELL_SIZE = 10.0f;

  void SetUp() override {
    BlocTest::SetUp();
    // The scene's objects come from the big file, which becomes the main
    // database in place of the in-memory one.
    m_database.reset();
    // Remembered so that TearDown can give the service back the state it had before this fixture.
    m_wasConnected = DATABASE_SERVICE::IsDatabaseConnect();
    DATABASE_SERVICE::SetDatabaseConnect(false);
    const std::string base = m_scratch / "scene";
    BIG_FILE_WRITER writer(base);
    PAYLOADS payloads;
    for (int32_t g = 0; g < GRID * GRID * GRID; ++g) {
      // Payload g is the bloc of cell g, so a partition's number equals its grid index. The test
      // counts on this when it compares partition numbers with cells.
      payloads.push_back(BlocBytes(g, {{NODE::CLASS_ID, 1000 + g}}));
      // Takes the grid index apart, x fastest. For g = 27 this gives x = 3, y = 2, z = 1, and the
      // node is placed in the middle of that cell, at (35, 25, 15).
      const int32_t x = g % GRID, y = (g / GRID) % GRID, z = g / (GRID * GRID);
      writer.AddObject(NODE::CLASS_ID, 1000 + g,
                       NodeChunk(0, Translation(CELL_SIZE * (x + 0.5f), CELL_SIZE * (y + 0.5f), CELL_SIZE * (z + 0.5f)),
                                 MATRIX::IDENTITY, -1, -1, -1, -1));
    }
    writer.AddObject(KCOM::CLASS_ID_COMMUNICATOR_PARTITION, PARTITIONS_ID,
                     PartitionedObjectData(payloads, KCOM::CLASS_ID_OFFSET_PARTITION, TABLE_ID));
    // Built from the same payloads as the partitioned data above. If the two were given different
    // lists, the offsets would no longer meet the blocs.
    writer.AddObject(KCOM::CLASS_ID_OFFSET_PARTITION, TABLE_ID, OffsetTableData(payloads));
    writer.AddObject(BLOC_CAT::CLASS_ID, 800,
                     OBJECT_DATA().Chunk("BLOC_CAT", 2,
                                         CatalogBytes(VECTOR(0, 0, 0), CELL_SIZE, CELL{GRID, GRID, GRID},
                                                      BLOC_CAT::EXTENTS{})));
    ASSERT_TRUE(writer.Write());
    // The file is complete and its name is set before the manager is created, which then works on
    // this big file.
    DATABASE::SetDatabankName(VYN_STRING(base.c_str()));
    m_manager = std::make_unique<KCOM::DATABASE_MANAGER>();
  }
  void TearDown() override {
    // Nodes are dropped here too, while the manager for their file still exists. The base TearDown
    // at the end makes the same call again without nodes.
    DropCatalogObjects(true);
    FILES_MANAGER::Release();
    m_manager.reset();
    DATABASE::SetDatabankName(VYN_STRING());
    // Undone only after the manager is gone, so the service does not go back to its earlier state
    // while the big file is still in use.
    DATABASE_SERVICE::SetDatabaseConnect(m_wasConnected);
    BlocTest::TearDown();
  }

  TABLE_SCRATCH m_scratch;
  std::unique_ptr<KCOM::DATABASE_MANAGER> m_manager;
  bool m_wasConnected = false;
};

TEST_F(BlocStreamingTest, ATrackedNodeCrossingTheGridHoldsExactlyTheBlocsAroundIt) {
  COM_INSTANCE reference(BLOC_CAT::CLASS_ID, 800);
  auto* catalog = dynamic_cast<BLOC_CAT*>(reference.GetCommunicator(0));
  ASSERT_NE(catalog, nullptr);
  // Puts the catalogue among the held references, which DropCatalogObjects clears while releases
  // are disabled.
  m_held.push_back(reference);
  NODE* scene = NewNode(M3D::SCENE_GRAPH::CLASS_ID);
  NODE* player = NewNode();
  ASSERT_TRUE(catalog->AttachToSceneNode(Ref(scene)));
  ASSERT_TRUE(catalog->SetTrackedNode(Ref(player)));
  auto* partitions =
      dynamic_cast<KCOM::COMMUNICATOR_PARTITION*>(catalog->GetBlocPartitions().GetCommunicatorConst());
  ASSERT_NE(partitions, nullptr);
  ASSERT_EQ(partitions->GetPartitionCount(), 64);

  // A diagonal walk from one corner of the grid to the other, with steps
  // along single axes between.
  std::vector<VECTOR> path;
  // Sixteen points, t = 1 to 38.5, from cell (0, 0, 3) to cell (3, 3, 0). The three coordinates
  // cross cell borders at different values of t, so the window slides along changing combinations
  // of axes.
  for (float t = 1.0f; t <= 39.0f; t += 2.5f) path.emplace_back(t, 5.0f + 0.8f * t, 39.0f - t);
  // Jumps three cells along z from the end of the walk, as far as the window is deep, so no bloc
  // of the previous window can stay.
  path.emplace_back(35.0f, 35.0f, 35.0f);
  // x = -15 gives -1.5 and so cell -1. The window covers x from -2 to 0, of which only 0 is in the
  // grid. With y and z cut to 2 and 3, four blocs remain.
  path.emplace_back(-15.0f, 35.0f, 35.0f);  // a cell outside the grid
  int32_t frames = 0;
  for (const VECTOR& p : path) {
    player->SetLocalPosition(p);
    dynamic_cast<M3D::SCENE_GRAPH*>(scene->GetEntity())->UpdateBlocCatalogs();
    // Finishes the reads within the frame. Without it the sets below would be compared while blocs
    // were still loading, and blocs leaving the window could be left pending.
    FILES_MANAGER::FlushReadTasks();
    ++frames;
    // The expected set is worked out from the position alone, one cell to each side and cut to the
    // grid, without asking the catalogue for its window or slots.
    const CELL centre = catalog->CellOfPosition(p);
    std::set<int32_t> expected;
    for (int32_t z = centre.z - 1; z <= centre.z + 1; ++z)
      for (int32_t y = centre.y - 1; y <= centre.y + 1; ++y)
        for (int32_t x = centre.x - 1; x <= centre.x + 1; ++x)
          if (x >= 0 && x < GRID && y >= 0 && y < GRID && z >= 0 && z < GRID)
            expected.insert(catalog->GridIndexOfCell(CELL{x, y, z}));
    std::set<int32_t> attached;
    // Node ids are 1000 plus the grid index, so taking 1000 off gives the cell. The tracked node
    // is not a child of the scene and does not appear here.
    for (int32_t i = 0; i < scene->GetChildCount(); ++i) attached.insert(scene->GetChild(i)->GetHandle()->GetObjectId() - 1000);
    EXPECT_EQ(attached, expected) << "frame " << frames;
    std::set<int32_t> held;
    // Each record names the partition it holds. A bloc that left the window but kept its record
    // would show up here even if its node was properly detached.
    for (int32_t r = 0; r < partitions->GetRecordCount(); ++r) held.insert(partitions->GetRecordPartition(r));
    EXPECT_EQ(held, expected) << "frame " << frames << ": partitions of the blocs held, no more";
    EXPECT_EQ(catalog->GetPendingCount(), 0);
  }
  // Every node the walk attached sits where its bloc said.
  for (int32_t i = 0; i < scene->GetChildCount(); ++i) {
    NODE* node = scene->GetChild(i);
    const int32_t g = node->GetHandle()->GetObjectId() - 1000;
    // Ties three things together: the node's id, its position read from the file and the
    // catalogue's numbering of cells. A bloc read from a wrong offset would bring in a node that
    // belongs to another cell.
    EXPECT_EQ(catalog->CellOfPosition(node->GetGlobalPosition()), catalog->CellOfGridIndex(g));
  }
  // Attached again, the catalogue starts over: the nodes of its loaded blocs
  // leave the scene with them, and their partitions go.
  const int32_t before = scene->GetChildCount();
  // Makes sure something is attached, so that the zeros expected below really come from attaching
  // again.
  EXPECT_GT(before, 0);
  ASSERT_TRUE(catalog->AttachToSceneNode(Ref(scene)));
  EXPECT_EQ(scene->GetChildCount(), 0);
  EXPECT_EQ(partitions->GetRecordCount(), 0);
  EXPECT_EQ(m_log.Failures(), 0);
}

}  // namespace
}  // namespace VYN::TEST
