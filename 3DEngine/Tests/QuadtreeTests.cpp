// Quadtrees: subdivision, leaf lookup with its slack and tie order, neighbour
// linking across leaves of different sizes (and again without doubling),
// state toggling, copies, outlines, and the "QUADTREE" chunk with its
// refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Quadtree/Quadtree.h"
#include "3DEngine/Tests/RealEntityTestSupport.h"
#include "KernelCom/Tests/ComTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/QuadtreeChunkWriter.h"

namespace VYN::TEST {
namespace {

using M3D::QUADTREE;
using M3D::QUADTREE_CELL;

// Exercises cell trees built by hand from two corner points, then the entity that owns such a tree
// and fills it from chunk bytes made in memory. The cell tests split first and link afterwards,
// because neighbour lists describe the leaves as they stand when linking runs. The entity tests go
// through this helper, which lays a stream over the by-value vector's own storage, so the bytes
// stay alive for the whole read. Cells are mostly compared by address, which tells the right leaf
// from another one of equal size.
bool Read(QUADTREE& quadtree, std::vector<uint8_t> bytes) {
  KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  return quadtree.ReadQuadtreeV1(stream);
}

// Membership by address; position and repeats are ignored, so exact vector comparisons are used
// where order or doubling matters.
bool Holds(const std::vector<QUADTREE_CELL*>& list, const QUADTREE_CELL* cell) {
  return std::find(list.begin(), list.end(), cell) != list.end();
}

TEST(Quadtree, SubdivisionClosesNarrowCellsAndSplitsFlatOnes) {
  struct CASE {
    float width, height;
    bool splits;
  };
  for (const CASE& c : {CASE{19.99f, 100.0f, false}, CASE{20.0f, 0.001f, true}, CASE{0.0f, 0.0f, false}}) {
    SCOPED_TRACE(c.width);
    // The limit case survives the offset: 10 + 20 = 30 and 30 - 10 = 20 are exact in float, so
    // rounding cannot push it below 20.
    QUADTREE_CELL cell(POINT2D(10, 20), POINT2D(10 + c.width, 20 + c.height));
    EXPECT_EQ(cell.Subdivide(), c.splits);
    EXPECT_EQ(cell.HasChildren(), c.splits);
    EXPECT_EQ(cell.GetState(), c.splits ? QUADTREE_CELL::STATE_SPLIT : QUADTREE_CELL::STATE_CLOSED);
  }
  QUADTREE_CELL cell(POINT2D(0, 0), POINT2D(40, 40));
  // Must come before the split, which overwrites the cell's own state with STATE_SPLIT; the
  // children inherit what was there until then.
  cell.SetState(QUADTREE_CELL::STATE_CLOSED);
  ASSERT_TRUE(cell.Subdivide());
  EXPECT_FALSE(cell.Subdivide()) << "a split cell splits no more";
  const QUADTREE_CELL* upperLeft = cell.GetChild(QUADTREE_CELL::UPPER_LEFT);
  EXPECT_EQ(upperLeft->GetState(), QUADTREE_CELL::STATE_CLOSED) << "children take the state before the split";
  EXPECT_EQ(upperLeft->GetParent(), &cell);
  // Upper means larger y: the upper-left child of (0,0)-(40,40) covers (0,20)-(20,40).
  EXPECT_FLOAT_EQ(upperLeft->min.x, 0.0f);
  EXPECT_FLOAT_EQ(upperLeft->min.y, 20.0f);
  EXPECT_FLOAT_EQ(upperLeft->max.x, 20.0f);
  // 20 x 20 = 400: the figure is the product of the sides, not half of it.
  EXPECT_FLOAT_EQ(upperLeft->GetTriangleArea(), 400.0f);
  EXPECT_FLOAT_EQ(cell.GetTriangle(1).r.x, 40.0f);
}

TEST(Quadtree, LeavesAreFoundWithSlackAndTiesGoToTheEarliestChild) {
  QUADTREE_CELL root(POINT2D(0, 0), POINT2D(40, 40));
  ASSERT_TRUE(root.Subdivide());
  const auto child = [&root](int32_t q) { return root.GetChild(q); };
  struct CASE {
    float x, y;
    const QUADTREE_CELL* want;
  };
  // The slack lies between 0.1 and 0.2. On shared edges the lower-left child wins over the others,
  // and the upper-right one wins only where no other child reaches. In the last row every ordered
  // comparison with NaN is false, and the lookup must end in null, not in some default leaf.
  const CASE cases[] = {
      {-0.1f, 5.0f, child(QUADTREE_CELL::LOWER_LEFT)},   // 0.1 outside: still found
      {-0.2f, 5.0f, nullptr},                            // farther: not
      {40.1f, 40.1f, child(QUADTREE_CELL::UPPER_RIGHT)},
      {20.0f, 20.0f, child(QUADTREE_CELL::LOWER_LEFT)},  // the shared corner
      {20.0f, 30.0f, child(QUADTREE_CELL::UPPER_LEFT)},  // upper-left before upper-right
      {30.0f, 20.0f, child(QUADTREE_CELL::LOWER_RIGHT)}, // lower-right before upper-right
      {30.0f, 30.0f, child(QUADTREE_CELL::UPPER_RIGHT)},
      {std::nanf(""), 5.0f, nullptr},
  };
  for (const CASE& c : cases) EXPECT_EQ(root.FindLeaf(POINT2D(c.x, c.y)), c.want) << c.x << "," << c.y;
}

TEST(Quadtree, LeavesOfDifferentSizesListEachOtherOnceHoweverOftenLinked) {
  // 80 x 80; the lower-left quadrant split again into 20 x 20 leaves.
  QUADTREE_CELL root(POINT2D(0, 0), POINT2D(80, 80));
  ASSERT_TRUE(root.Subdivide());
  QUADTREE_CELL* lowerLeft = root.GetChild(QUADTREE_CELL::LOWER_LEFT);
  // Widths go 80, 40, 20: both splits start from cells at least 20 wide, so neither is refused.
  ASSERT_TRUE(lowerLeft->Subdivide());
  QUADTREE_CELL* lowerRight = root.GetChild(QUADTREE_CELL::LOWER_RIGHT);
  QUADTREE_CELL* upperLeft = root.GetChild(QUADTREE_CELL::UPPER_LEFT);
  QUADTREE_CELL* upperRight = root.GetChild(QUADTREE_CELL::UPPER_RIGHT);
  QUADTREE_CELL* smallLR = lowerLeft->GetChild(QUADTREE_CELL::LOWER_RIGHT);
  QUADTREE_CELL* smallUR = lowerLeft->GetChild(QUADTREE_CELL::UPPER_RIGHT);
  QUADTREE_CELL* smallUL = lowerLeft->GetChild(QUADTREE_CELL::UPPER_LEFT);
  QUADTREE_CELL* smallLL = lowerLeft->GetChild(QUADTREE_CELL::LOWER_LEFT);
  // Repeated because linking runs more than once on the same tree in use. The exact list
  // comparisons fail on a doubled entry as well as on a changed order.
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    // Called on the root and after both splits, so that leaves under different quadrants can find
    // each other and no listed cell is split afterwards.
    root.LinkNeighbours();
    // The larger leaf lists every smaller leaf along its edge, lower first.
    EXPECT_EQ(lowerRight->GetNeighbours(QUADTREE_CELL::SIDE_LEFT), (std::vector<QUADTREE_CELL*>{smallLR, smallUR}));
    // Left to right along y = 40: smallUL covers x 0 to 20, smallUR 20 to 40. The two lower small
    // leaves end at y = 20 and do not touch this edge.
    EXPECT_EQ(upperLeft->GetNeighbours(QUADTREE_CELL::SIDE_LOWER), (std::vector<QUADTREE_CELL*>{smallUL, smallUR}));
    // And each smaller one lists the larger, once.
    EXPECT_EQ(smallLR->GetNeighbours(QUADTREE_CELL::SIDE_RIGHT), (std::vector<QUADTREE_CELL*>{lowerRight}));
    EXPECT_EQ(smallUR->GetNeighbours(QUADTREE_CELL::SIDE_RIGHT), (std::vector<QUADTREE_CELL*>{lowerRight}));
    EXPECT_EQ(smallUR->GetNeighbours(QUADTREE_CELL::SIDE_UPPER), (std::vector<QUADTREE_CELL*>{upperLeft}));
    EXPECT_EQ(smallLL->GetNeighbours(QUADTREE_CELL::SIDE_RIGHT), (std::vector<QUADTREE_CELL*>{smallLR}));
    EXPECT_TRUE(smallLL->GetNeighbours(QUADTREE_CELL::SIDE_LEFT).empty()) << "on the border";
    EXPECT_TRUE(smallLL->GetNeighbours(QUADTREE_CELL::SIDE_LOWER).empty());
    // smallUR meets this leaf only at the corner (40,40); a shared corner makes no neighbour, so
    // it is on neither list.
    EXPECT_EQ(upperRight->GetNeighbours(QUADTREE_CELL::SIDE_LEFT), (std::vector<QUADTREE_CELL*>{upperLeft}));
    EXPECT_EQ(upperRight->GetNeighbours(QUADTREE_CELL::SIDE_LOWER), (std::vector<QUADTREE_CELL*>{lowerRight}));
    EXPECT_EQ(lowerRight->GetNeighbours(QUADTREE_CELL::SIDE_UPPER), (std::vector<QUADTREE_CELL*>{upperRight}));
    EXPECT_TRUE(Holds(upperLeft->GetNeighbours(QUADTREE_CELL::SIDE_RIGHT), upperRight));
  }
}

TEST(Quadtree, TogglingCopyingAndOutlines) {
  QUADTREE_CELL root(POINT2D(0, 0), POINT2D(40, 40));
  ASSERT_TRUE(root.Subdivide());
  // One leaf is closed beforehand so that a single toggle is seen in both directions.
  root.GetChild(QUADTREE_CELL::UPPER_RIGHT)->SetState(QUADTREE_CELL::STATE_CLOSED);
  // Linked before the copy is made, so that there are neighbour lists to compare later.
  root.LinkNeighbours();
  root.ToggleLeafStates();
  EXPECT_EQ(root.GetState(), QUADTREE_CELL::STATE_SPLIT) << "only leaves toggle";
  EXPECT_EQ(root.GetChild(QUADTREE_CELL::UPPER_RIGHT)->GetState(), QUADTREE_CELL::STATE_OPEN);
  EXPECT_EQ(root.GetChild(QUADTREE_CELL::LOWER_LEFT)->GetState(), QUADTREE_CELL::STATE_CLOSED);

  QUADTREE_CELL copy;
  copy.Copy(root);
  ASSERT_TRUE(copy.HasChildren());
  EXPECT_NE(copy.GetChild(0), root.GetChild(0)) << "children are copied deep";
  EXPECT_FLOAT_EQ(copy.GetChild(QUADTREE_CELL::UPPER_RIGHT)->min.x, 20.0f);
  // Equal lists here mean equal addresses: the copied lists still name cells of the source tree,
  // not the copy's own, and are good only while the source lives.
  EXPECT_EQ(copy.GetChild(QUADTREE_CELL::LOWER_LEFT)->GetNeighbours(QUADTREE_CELL::SIDE_RIGHT),
            root.GetChild(QUADTREE_CELL::LOWER_LEFT)->GetNeighbours(QUADTREE_CELL::SIDE_RIGHT));
  EXPECT_FLOAT_EQ(copy.GetTriangle(0).q.y, 40.0f);

  // Outlines: the root's edges, then three closed leaves with their
  // crosses and one open leaf with its border only.
  std::vector<VECTOR> segments;
  root.AppendOutline(segments, 5.0f);
  // Two points a segment: 4 root edges, 3 closed leaves of 4 edges plus 2 diagonals, 4 edges of
  // the open leaf, so 26 segments and 52 points.
  EXPECT_EQ(segments.size(), size_t(2 * (4 + 3 * 6 + 4)));
  // The height argument becomes y; the cell's own y goes to z.
  for (const VECTOR& p : segments) EXPECT_EQ(p.y, 5.0f);
  QUADTREE_CELL closed(POINT2D(0, 0), POINT2D(10, 10));
  closed.SetState(QUADTREE_CELL::STATE_CLOSED);
  // Outlines are added behind what the list already holds, so it is emptied before the indices
  // below are used.
  segments.clear();
  closed.AppendOutline(segments, 1.0f);
  // Four edges take points 0 to 7; the two diagonals follow at 8 to 11.
  ASSERT_EQ(segments.size(), 12u);
  // The cross: (min, min)-(max, max) and (min, max)-(max, min), x and z.
  EXPECT_EQ(segments[8].x, 0.0f);
  EXPECT_EQ(segments[9].z, 10.0f);
  EXPECT_EQ(segments[10].z, 10.0f);
  EXPECT_EQ(segments[11].z, 0.0f);
}

TEST(Quadtree, ChunkReadsCellsLinksThemAndRefusesDamage) {
  FAILURE_CAPTURE log;
  // One object takes all the reads below, so each read also has to replace what the previous one
  // left.
  QUADTREE quadtree(QUADTREE::GetClassDescriptor(), nullptr);
  EXPECT_FLOAT_EQ(quadtree.GetOutlineHeight(), 5.0f);
  QUAD_CELL_DATA even = MakeEvenQuadCells(0, 0, 40, 40, 20, 1);
  ASSERT_TRUE(Read(quadtree, QuadtreeChunkBytes(7, -3, &even)));
  EXPECT_EQ(quadtree.GetFirstValue(), 7);
  EXPECT_EQ(quadtree.GetSecondValue(), -3);
  ASSERT_NE(quadtree.GetRoot(), nullptr);
  QUADTREE_CELL* upperLeft = quadtree.FindLeaf(POINT2D(5, 35));
  ASSERT_NE(upperLeft, nullptr);
  EXPECT_EQ(upperLeft, quadtree.GetRoot()->GetChild(QUADTREE_CELL::UPPER_LEFT)) << "the data's third cell";
  EXPECT_EQ(upperLeft->GetParent(), quadtree.GetRoot());
  EXPECT_EQ(upperLeft->GetNeighbours(QUADTREE_CELL::SIDE_LOWER).size(), 1u) << "linked after reading";
  quadtree.InstanciateReferences(0);
  EXPECT_EQ(upperLeft->GetNeighbours(QUADTREE_CELL::SIDE_LOWER).size(), 1u) << "linked again, not doubled";
  EXPECT_EQ(log.Warnings(), 0);

  // A has-children byte of 2: no children, nothing more read for the cell.
  QUAD_CELL_DATA two = even;
  two.childrenByte = 2;
  ASSERT_TRUE(Read(quadtree, QuadtreeChunkBytes(0, 0, &two)));
  EXPECT_FALSE(quadtree.GetRoot()->HasChildren());
  // No root.
  ASSERT_TRUE(Read(quadtree, QuadtreeChunkBytes(1, 2, nullptr)));
  // A chunk without a root is a valid read that drops the former tree, and lookups then answer
  // null.
  EXPECT_EQ(quadtree.GetRoot(), nullptr);
  EXPECT_EQ(quadtree.FindLeaf(POINT2D(0, 0)), nullptr);

  struct CASE {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<CASE> cases;
  QUAD_CELL_DATA nan = even;
  // The damage sits in the last child, after the root and three good children, so a partly read
  // tree has to be thrown away as a whole.
  nan.children[3].rect[2] = std::numeric_limits<float>::quiet_NaN();
  cases.push_back({"NaN rectangle", QuadtreeChunkBytes(0, 0, &nan)});
  QUAD_CELL_DATA inverted = even;
  // Entries 1 and 3 are the lower and upper y, so the rectangle now runs from 40 down to 0.
  std::swap(inverted.rect[1], inverted.rect[3]);
  cases.push_back({"inverted rectangle", QuadtreeChunkBytes(0, 0, &inverted)});
  QUAD_CELL_DATA deep;
  deep.rect[2] = deep.rect[3] = 1.0f;
  QUAD_CELL_DATA* at = &deep;
  for (int i = 0; i < 40; ++i) {
    at->children.assign(4, deep);
    // Each copy of deep brings along the tree built so far. Clearing it keeps one descending
    // chain: 1 + 40 x 4 = 161 cells instead of a tree that multiplies at each level.
    for (QUAD_CELL_DATA& c : at->children) c.children.clear();
    at = &at->children[0];
  }
  cases.push_back({"cells nested too deep", QuadtreeChunkBytes(0, 0, &deep)});
  std::vector<uint8_t> cut = QuadtreeChunkBytes(0, 0, &even);
  cut.resize(cut.size() - 2);
  cases.push_back({"cut short", cut});
  cases.push_back({"no header", {1, 0, 0}});
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // A good tree is loaded first, so the null root afterwards shows that a refused read discards
    // the old tree too.
    ASSERT_TRUE(Read(quadtree, QuadtreeChunkBytes(0, 0, &even)));
    // Leaves only the refused read's warning to count; a failure deep in the cells must not be
    // reported again at each level above.
    log.Clear();
    EXPECT_FALSE(Read(quadtree, c.bytes));
    EXPECT_EQ(quadtree.GetRoot(), nullptr);
    EXPECT_EQ(log.Warnings(), 1);
  }
}

using QuadtreeImageTest = STORED_ENTITY_TEST<REAL_ENTITY_TEST<&QUADTREE::GetClassDescriptor>>;

TEST_F(QuadtreeImageTest, QuadtreesRoundTripThroughADatabank) {
  DATABANK_WRITER writer;
  {
    QUADTREE quadtree(QUADTREE::GetClassDescriptor(), nullptr);
    QUAD_CELL_DATA cells = MakeEvenQuadCells(-40, 0, 40, 80, 20, 1);
    // Child 1 is the lower-right quadrant, (0,0)-(40,40); it alone gets a state that differs from
    // the 1 given to the rest.
    cells.children[1].state = 0;
    ASSERT_TRUE(Read(quadtree, QuadtreeChunkBytes(11, 12, &cells)));
    quadtree.SetOutlineHeight(2.5f);
    ASSERT_GE(writer.AddObject(QUADTREE::CLASS_ID, 73, &quadtree), 0);
  }
  auto* quadtree = StoreAndLoad<QUADTREE>(writer, 73);
  ASSERT_NE(quadtree, nullptr);
  EXPECT_EQ(quadtree->GetFirstValue(), 11);
  EXPECT_EQ(quadtree->GetSecondValue(), 12);
  EXPECT_FLOAT_EQ(quadtree->GetOutlineHeight(), 2.5f);
  ASSERT_NE(quadtree->GetRoot(), nullptr);
  quadtree->InstanciateReferences(0);
  // (5,5) lies in the lower-right quadrant and there in its lower-left leaf, (0,0)-(20,20).
  QUADTREE_CELL* leaf = quadtree->FindLeaf(POINT2D(5, 5));
  ASSERT_NE(leaf, nullptr);
  EXPECT_FLOAT_EQ(leaf->min.x, 0.0f);
  EXPECT_FLOAT_EQ(leaf->max.y, 20.0f);
  EXPECT_EQ(leaf->GetState(), QUADTREE_CELL::STATE_CLOSED);
  // Cells that were read keep their stored state even with children, unlike cells split by
  // Subdivide, which become STATE_SPLIT.
  EXPECT_EQ(leaf->GetParent()->GetState(), QUADTREE_CELL::STATE_OPEN) << "the lower-right quadrant's state";
  // The neighbour is (-20,0)-(0,20), across the root's middle line and under another parent, so
  // links reach beyond siblings after loading.
  EXPECT_EQ(leaf->GetNeighbours(QUADTREE_CELL::SIDE_LEFT).size(), 1u);
  EXPECT_FLOAT_EQ(leaf->GetTriangleArea(), 400.0f);
}

}  // namespace
}  // namespace VYN::TEST
