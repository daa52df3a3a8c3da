// Connectivity records: the stream forms by version with their checks, the
// splits' collapse and undo, level selection; and the covariance matrix's
// closed-form axes.
#include <gtest/gtest.h>

#include <cmath>

#include "KernelCore/Sources/Display/ConnectInfo.h"
#include "KernelCore/Sources/Math/CovarianceMatrix.h"
#include "KernelCore/Sources/Stream/FileTextStream.h"
#include "KernelCore/Tests/BvTestSupport.h"
#include "KernelCore/Tests/FileTestSupport.h"

namespace VYN::KCORE {
namespace {


// Builds a version 4 record with two edges and two splits. The parameters are the edge indices
// that split 0 refers to; valid ones are 0 and 1, so a test can spoil a single reference and leave
// the rest sound.
bvtest::Bytes V4WithSplit(uint16_t endEdge = 1, uint16_t faceEdge = 0) {
  bvtest::Bytes b;
  b.Int(2).Int(3);  // two edges, three per face
  for (uint16_t e = 0; e < 2; ++e) {
    b.Short(0).Short(1).Short(uint16_t(10 + e)).Short(uint16_t(20 + e));
    b.data.push_back(1);
    b.data.push_back(0);
    b.Short(uint16_t(e + 1)).Short(uint16_t(e + 2));
  }
  b.Bool(true).Int(2);
  // split 0: threshold 1, A 10, B 99, one end, two face entries
  b.Float(1.0f).Short(10).Short(99).Short(1).Short(2);
  b.Short(endEdge);
  b.data.push_back(1);
  b.Short(faceEdge).Short(7).Short(8).Short(1).Short(5).Short(6);
  // split 1: threshold 3, no ends, no faces
  b.Float(3.0f).Short(0).Short(0).Short(0).Short(0);
  return b;
}

// The same bytes serve both versions; version 2 only adds the flag that says whether splits
// follow. Stored face numbers are raised by one on reading, so -1 becomes 0 and 5 becomes 6.
TEST(ConnectInfo, OldVersionsShiftFacesAndHaveNoSplitsInVersion1) {
  bvtest::Bytes b;
  b.Int(1).Int(3).Int(2).Int(3).Int(40).Int(41).Int(-1).Int(5);
  for (int32_t version : {1, 2}) {
    bvtest::Bytes data = b;
    if (version == 2) data.Bool(false);
    CONNECT_INFO c;
    c.SetVersion(version);
    bvtest::ReadStream in(data);
    ASSERT_TRUE(c.Read(*in));
    ASSERT_EQ(c.GetEdgeCount(), 1);
    EXPECT_EQ(c.GetEdgeFaces()[0].face1, 0);
    EXPECT_EQ(c.GetEdgeFaces()[0].face2, 6);
    EXPECT_EQ(c.GetEdges()[0].vtx2, 41);
    EXPECT_EQ(c.GetActiveEdgeCount(), 1);
    EXPECT_FALSE(c.HasSplits());
  }
}

// Raising 0x7FFFFFFF by one gives 0x80000000, whose low sixteen bits are 0, so it reads the same
// as the -1 beside it.
TEST(ConnectInfo, TheLargestFaceNumberWrapsLikeItsSixteenBitField) {
  bvtest::Bytes b;
  b.Int(1).Int(3).Int(2).Int(3).Int(40).Int(41).Int(0x7FFFFFFF).Int(-1);
  CONNECT_INFO c;
  c.SetVersion(1);
  bvtest::ReadStream in(b);
  ASSERT_TRUE(c.Read(*in));
  EXPECT_EQ(c.GetEdgeFaces()[0].face1, 0);
  EXPECT_EQ(c.GetEdgeFaces()[0].face2, 0);
}

TEST(ConnectInfo, CollapseAndUndoRestoreEdgesAndFaces) {
  CONNECT_INFO c;
  c.SetVersion(4);
  bvtest::ReadStream in(V4WithSplit());
  ASSERT_TRUE(c.Read(*in));
  ASSERT_EQ(c.GetSplitCount(), 2);
  EXPECT_EQ(c.GetEdges()[1].extr1, 1);
  // Split 0 writes its B, 99, into the first end of edge 1. Its face entries hold an edge, the
  // value for undoing and the value for collapsing: (0, 7, 8) puts 8 into edge 0, and (1, 5, 6)
  // puts 6 into edge 1.
  c.CollapseSplit(0);
  EXPECT_EQ(c.GetEdges()[1].vtx1, 99);
  EXPECT_EQ(c.GetEdgeFaces()[0].face2, 8);
  EXPECT_EQ(c.GetEdgeFaces()[1].face2, 6);
  // The split takes 3 off the count, which is signed and not held at zero: this small record goes
  // to -1.
  EXPECT_EQ(c.GetActiveEdgeCount(), 2 - 3);
  // Undoing writes the values stored in the split, 10 and 7, and the count returns to 2.
  c.UndoSplit(0);
  EXPECT_EQ(c.GetEdges()[1].vtx1, 10);
  EXPECT_EQ(c.GetEdgeFaces()[0].face2, 7);
  EXPECT_EQ(c.GetActiveEdgeCount(), 2);
}

TEST(ConnectInfo, LevelSelectionWalksBothWays) {
  CONNECT_INFO c;
  c.SetVersion(4);
  bvtest::ReadStream in(V4WithSplit());
  ASSERT_TRUE(c.Read(*in));
  // The splits' thresholds are 1 and 3, so 2 collapses the first and 5 collapses both. A lower
  // value walks back and undoes them.
  c.SelectLevel(1, 1, 2.0f, 1);  // past split 0's threshold only
  EXPECT_EQ(c.GetCurrentLevel(), 1);
  c.SelectLevel(1, 1, 5.0f, 1);
  EXPECT_EQ(c.GetCurrentLevel(), 2);
  c.SelectLevel(1, 1, -0.5f, 1);  // thresholds count from the base level (split 0)
  EXPECT_EQ(c.GetCurrentLevel(), 0);
  EXPECT_EQ(c.GetEdges()[1].vtx1, 10);
  // Setting the base level collapses up to it at once; no call to SelectLevel is needed for the
  // edge to show 99.
  c.SetBaseLevel(1);
  EXPECT_EQ(c.GetCurrentLevel(), 1);
  EXPECT_EQ(c.GetEdges()[1].vtx1, 99);
  c.UndoAllSplits();
  EXPECT_EQ(c.GetEdges()[1].vtx1, 10);
}

// A refused record must end up empty. In the first two cases the edges themselves are valid and
// the fault comes later, in a split, yet both counts have to be 0.
TEST(ConnectInfo, BadCountsAndIndicesAreRefused) {
  struct CASE {
    const char* what;
    bvtest::Bytes data;
  } cases[] = {
      {"edge outside the list", V4WithSplit(2, 0)},
      {"face edge outside the list", V4WithSplit(1, 9)},
      {"edge count beyond the data", bvtest::Bytes().Int(100000).Int(3)},
      {"negative edge count", bvtest::Bytes().Int(-1).Int(3)},
      {"split count beyond the data", bvtest::Bytes().Int(0).Int(3).Bool(true).Int(1000000)},
  };
  for (CASE& c : cases) {
    CONNECT_INFO info;
    info.SetVersion(4);
    bvtest::ReadStream in(c.data);
    EXPECT_FALSE(info.Read(*in)) << c.what;
    EXPECT_EQ(info.GetEdgeCount(), 0) << c.what;
    EXPECT_EQ(info.GetSplitCount(), 0) << c.what;
  }
}

// Compares squared lengths with 1, which amounts to the same as a length of 1 and needs no root.
void ExpectOrthonormal(const VECTOR& a, const VECTOR& b, const VECTOR& c) {
  for (const VECTOR* v : {&a, &b, &c}) EXPECT_NEAR(v->x * v->x + v->y * v->y + v->z * v->z, 1.0f, 1e-4f);
  EXPECT_NEAR(a.x * b.x + a.y * b.y + a.z * b.z, 0.0f, 1e-4f);
  EXPECT_NEAR(a.x * c.x + a.y * c.y + a.z * c.z, 0.0f, 1e-4f);
}

TEST(CovarianceAxes, ZeroDiagonalCoupledAndGeneral) {
  VECTOR a, b, c;
  COVARIANCE_MATRIX zero{0, 0, 0, 0, 0, 0};
  zero.ComputeAxes(a, b, c);
  EXPECT_EQ(a.x, 1.0f);
  EXPECT_EQ(b.y, 1.0f);
  EXPECT_EQ(c.z, 1.0f);
  EXPECT_TRUE(zero.IsDiagonal(0.001f));
  // The six values are the upper triangle row by row: xx, xy, xz, yy, yz, zz. The diagonal is
  // therefore 3, 2, 1 and the determinant 6.
  const COVARIANCE_MATRIX diagonal{3, 0, 0, 2, 0, 1};
  EXPECT_TRUE(diagonal.IsDiagonal(0.001f));
  EXPECT_FALSE(diagonal.IsZero(0.001f));
  EXPECT_FALSE(diagonal.IsIdentity(0.001f));
  EXPECT_FLOAT_EQ(diagonal.Determinant(), 6.0f);
  // Only xy coupled: the first axis is z, the second lies in the xy plane.
  const COVARIANCE_MATRIX xy{2, 1, 0, 2, 0, 1};
  // The xy block has its larger spread, 3, along (1, 1), hence the root of one half in both parts
  // of the second axis. The z axis comes first although its spread is only 1, so the order here is
  // not by size.
  xy.ComputeAxes(a, b, c);
  EXPECT_EQ(a.z, 1.0f);
  EXPECT_NEAR(b.x, std::sqrt(0.5f), 1e-4f);
  EXPECT_NEAR(b.y, std::sqrt(0.5f), 1e-4f);
  ExpectOrthonormal(a, b, c);
  // Points along (1, 1, 1) with a little spread: the first axis follows it.
  const VECTOR points[5] = {{0, 0, 0}, {1, 1, 1.1f}, {2, 2.1f, 2}, {3, 3, 3}, {4, 3.9f, 4}};
  COVARIANCE_MATRIX m;
  m.Compute(5, points);
  m.ComputeAxes(a, b, c);
  // For a unit vector the sum of the parts reaches the root of 3 only along the diagonal. The
  // absolute value is taken because an axis may point either way.
  EXPECT_NEAR(std::fabs(a.x + a.y + a.z), std::sqrt(3.0f), 0.02f);
  ExpectOrthonormal(a, b, c);
}

TEST(ConnectInfo, AnEdgeDumpsItsValuesAsText) {
  TEST::SCRATCH_FOLDER folder;
  const std::string path = folder / "edges.txt";
  EDGE_INFO edge;
  edge.geo1 = 1, edge.geo2 = 65535, edge.vtx1 = 12, edge.vtx2 = 300, edge.extr1 = 0, edge.extr2 = 255;
  {
    // The inner block destroys the stream before the file is read back, so that text still held by
    // the stream has been written out.
    FILE_TEXT_STREAM stream(path.c_str(), FILE_STREAM::MODE_WRITE);
    ASSERT_TRUE(stream.IsValid());
    edge.Dump(stream);
  }
  EXPECT_EQ(TEST::ReadBytes(path), "Geo 1 = 1\tGeo 2 = 65535\tVtx 1 = 12\tVtx 2 = 300\tExtr 1 = 0\tExtr 2 = 255\t");
}

}  // namespace
}  // namespace VYN::KCORE
