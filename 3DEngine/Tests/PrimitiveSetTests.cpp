// Primitive sets: the shape builders (sphere vertex and triangle counts,
// circles, cones with unnormalised axes, cylinders, boxes), pick boxes and
// ray casts, immediate drawing in the node's frame through the recording
// device, script methods 16 and 17 and the databank image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/SceneGraph/Entities/PrimitiveSet/PrimitiveSet.h"
#include "3DEngine/Tests/RealEntityTestSupport.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::TEST {
namespace {

using M3D::PRIMITIVE_SET;

constexpr COLOR RED{0xFFFF0000u};

// Counts corners by position, since the triangles share no index list. A corner counts as new if
// it lies at least 1e-4 from those already kept, so rounding between two triangles that meet at a
// point does not count it twice. The scan is quadratic, which is fine for the 60 triangles at most
// used here.
size_t DistinctVertices(const std::vector<TRIANGLE>& triangles) {
  std::vector<VECTOR> seen;
  for (const TRIANGLE& t : triangles)
    for (int i = 0; i < 3; ++i) {
      const VECTOR& v = t.GetVertex(i);
      bool known = false;
      for (const VECTOR& s : seen) known = known || (s - v).GetLength() < 1e-4f;
      if (!known) seen.push_back(v);
    }
  return seen.size();
}

// The box of every vertex of the triangles.
KCORE::AABB BoundsOf(const std::vector<TRIANGLE>& triangles) {
  // The bounds rely on a default box holding no point, not the origin: the box test below expects
  // a minimum z of 1, which a box starting at the origin would pull down to 0.
  KCORE::AABB box;
  for (const TRIANGLE& t : triangles)
    for (int i = 0; i < 3; ++i) box.AddPoint(t.GetVertex(i));
  return box;
}

void ExpectVectorNear(const VECTOR& a, const VECTOR& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-4f) << what;
  EXPECT_NEAR(a.y, b.y, 1e-4f) << what;
  EXPECT_NEAR(a.z, b.z, 1e-4f) << what;
}

// Builds a query that asks for triangles and leaves its matrix as constructed, so the ray counts
// as already being in the node's frame unless the test sets a transform.
RAY_CAST_PARAMETERS Query(const VECTOR& origin, const VECTOR& direction) {
  RAY_CAST_PARAMETERS query(RAY(origin, direction));
  query.primitiveFlag = 1;
  return query;
}

using PrimitiveSetTest = REAL_ENTITY_TEST<&PRIMITIVE_SET::GetClassDescriptor>;

TEST_F(PrimitiveSetTest, SphereCountsAndItsPickBox) {
  struct CASE {
    int32_t n;
    size_t vertices, triangles;
  };
  // The expected numbers fit n x (n + 1) + 2 vertices and 2 x n x (n + 1) triangles: for n = 5
  // that is 30 + 2 = 32 and 60. With n = 0 there are no triangles, hence no vertices to find.
  for (const CASE& c : {CASE{1, 4, 4}, CASE{2, 8, 12}, CASE{5, 32, 60}, CASE{0, 0, 0}}) {
    SCOPED_TRACE(c.n);
    PRIMITIVE_SET* set = NewReal<PRIMITIVE_SET>();
    set->AddSphere(VECTOR(1, 2, 3), 2.0f, c.n, RED, true);
    EXPECT_EQ(set->GetTriangles().size(), c.triangles);
    EXPECT_EQ(set->GetTriangleColors().size(), c.triangles);
    EXPECT_EQ(DistinctVertices(set->GetTriangles()), c.vertices);
    for (const TRIANGLE& t : set->GetTriangles())
      for (int i = 0; i < 3; ++i) EXPECT_NEAR((t.GetVertex(i) - VECTOR(1, 2, 3)).GetLength(), 2.0f, 1e-4f);
    // The pick box is that of the vertices: the poles bound it in y.
    EXPECT_EQ(set->GetPickTriangles().size(), 12u);
    // With n = 0 a pick box of 12 triangles still exists, but its extent is left unchecked.
    // Otherwise the poles stand at 2 + 2 = 4 and 2 - 2 = 0 in y.
    if (c.n > 0) {
      const KCORE::AABB pick = BoundsOf(set->GetPickTriangles());
      EXPECT_NEAR(pick.GetMaximum().y, 4.0f, 1e-4f);
      EXPECT_NEAR(pick.GetMinimum().y, 0.0f, 1e-4f);
    }
  }
}

TEST_F(PrimitiveSetTest, CirclesConesCylindersAndBoxes) {
  PRIMITIVE_SET* set = NewReal<PRIMITIVE_SET>();
  // A circle of 4 segments is a square of 4 lines; of 0 segments nothing.
  set->AddCircle(VECTOR(0, 0, 0), VECTOR(0, 0, 1), 2.0f, RED, 0, true);
  EXPECT_TRUE(set->GetLines().empty());
  set->AddCircle(VECTOR(0, 0, 0), VECTOR(0, 0, 1), 2.0f, RED, 4, false);
  ASSERT_EQ(set->GetLines().size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    const PRIMITIVE_SET::LINE& line = set->GetLines()[i];
    EXPECT_NEAR(line.a.GetLength(), 2.0f, 1e-4f);
    EXPECT_NEAR(line.a.z, 0.0f, 1e-5f);
    // Neighbouring corners are 90 degrees apart, so the chord is 2 x 2 x sin 45 = 2.828.
    EXPECT_NEAR((line.b - line.a).GetLength(), 2.0f * std::sqrt(2.0f), 1e-4f);
    ExpectVectorNear(line.b, set->GetLines()[(i + 1) % 4].a, "closed");
  }
  // This covers both circles, as nothing was cleared in between: the one with 0 segments asked to
  // be pickable and still added no box, unlike the cone with 0 segments below.
  EXPECT_TRUE(set->GetPickTriangles().empty());
  set->Clear();

  // A cone's base lies at apex + length x axis: an axis of length 2 doubles
  // it.
  set->AddCone(VECTOR(0, 0, 0), VECTOR(0, 2, 0), 2.0f, 3.0f, 4, RED, true);
  // Each of the 4 segments gives two triangles, the base one first and the side one second. Both
  // keep their shared point, base centre or apex, in v2, which is why the loop steps by two.
  ASSERT_EQ(set->GetTriangles().size(), 8u);
  for (size_t i = 0; i < 8; i += 2) {
    ExpectVectorNear(set->GetTriangles()[i].v2, VECTOR(0, 6, 0), "base centre");
    ExpectVectorNear(set->GetTriangles()[i + 1].v2, VECTOR(0, 0, 0), "apex");
    // The rim is 1 from the base centre although 2.0 is passed, whereas the cylinder below passes
    // 1.0 for the same rim. The two arguments are not interchangeable.
    EXPECT_NEAR((set->GetTriangles()[i].v0 - VECTOR(0, 6, 0)).GetLength(), 1.0f, 1e-4f);
  }
  EXPECT_NEAR(BoundsOf(set->GetPickTriangles()).GetMaximum().y, 6.0f, 1e-4f);
  set->Clear();
  set->AddCone(VECTOR(0, 0, 0), VECTOR(0, 1, 0), 2.0f, 3.0f, 0, RED, true);
  EXPECT_TRUE(set->GetTriangles().empty());
  EXPECT_EQ(set->GetPickTriangles().size(), 12u);
  set->Clear();

  // A cylinder's axis is normalised: its top cap centre is base + height.
  set->AddCylinder(VECTOR(1, 0, 0), VECTOR(0, 0, 5), 1.0f, 3.0f, 6, RED, false);
  // Four triangles for each of 6 segments; the third and fourth of a segment belong to the bottom
  // and top caps. The axis has length 5, yet the top lies at z = 3, not 15.
  ASSERT_EQ(set->GetTriangles().size(), 24u);
  ExpectVectorNear(set->GetTriangles()[2].v2, VECTOR(1, 0, 0), "bottom cap");
  ExpectVectorNear(set->GetTriangles()[3].v2, VECTOR(1, 0, 3), "top cap");
  for (const TRIANGLE& t : set->GetTriangles()) {
    const VECTOR& v = t.v0;
    // Holds for caps and sides alike because v0 is a rim point in each triangle, while a cap keeps
    // its centre in v2.
    EXPECT_NEAR(std::hypot(v.x - 1.0f, v.y), 1.0f, 1e-4f);
  }
  set->Clear();
  // The corners are passed with the larger one first, so the bounds below also show that their
  // order does not matter.
  set->AddBox(VECTOR(2, 2, 2), VECTOR(-1, 0, 1), RED, true);
  EXPECT_EQ(set->GetTriangles().size(), 12u);
  EXPECT_EQ(set->GetPickTriangles().size(), 12u);
  const KCORE::AABB bounds = BoundsOf(set->GetTriangles());
  ExpectVectorNear(bounds.GetMinimum(), VECTOR(-1, 0, 1), "box min");
  ExpectVectorNear(bounds.GetMaximum(), VECTOR(2, 2, 2), "box max");
}

TEST_F(PrimitiveSetTest, RayCastsSeeOnlyPickBoxes) {
  PRIMITIVE_SET* set = NewReal<PRIMITIVE_SET>();
  // Without pick triangles: no hit, and the query goes on below.
  RAY_CAST_PARAMETERS empty = Query(VECTOR(5, 10, 0), VECTOR(0, -1, 0));
  // Starts as false so that the check after the call proves RayCast itself set it.
  bool descend = false;
  EXPECT_FALSE(set->RayCast(empty, &descend));
  EXPECT_TRUE(descend);
  // A drawn triangle cannot be hit.
  set->AddTriangle(VECTOR(0, 0, -5), VECTOR(10, 0, -5), VECTOR(5, 0, 5), RED);
  // The ray would pass through the triangle at (5, 0, 0), so the miss comes from the triangle
  // having no pick box, not from the geometry.
  EXPECT_FALSE(set->RayCast(empty, &descend));
  // A pickable line's box is grown by 2 on every side.
  set->AddLine(VECTOR(0, 0, 0), VECTOR(10, 0, 0), RED, true);
  ASSERT_EQ(set->GetPickTriangles().size(), 12u);
  struct CASE {
    const char* name;
    VECTOR origin;
    VECTOR direction;
    bool hit;
    float distance;
  };
  // The grown box spans -2 to 12 in x and -2 to 2 in y and z. From above the ray enters at y = 2,
  // so the distance is 10 - 2 = 8; along x it enters at -2, so it is 20 - 2 = 18. An x of 12.5 is
  // just outside.
  const CASE cases[] = {
      {"from above", VECTOR(5, 10, 0), VECTOR(0, -1, 0), true, 8.0f},
      {"inside the margin", VECTOR(-1.5f, 10, 1.5f), VECTOR(0, -1, 0), true, 8.0f},
      {"beyond the margin", VECTOR(12.5f, 10, 0), VECTOR(0, -1, 0), false, 0.0f},
      {"along x", VECTOR(-20, 0, 0), VECTOR(1, 0, 0), true, 18.0f},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // A hit writes bestDistance into the query, so each case gets a fresh one.
    RAY_CAST_PARAMETERS query = Query(c.origin, c.direction);
    EXPECT_EQ(set->RayCast(query, &descend), c.hit);
    if (c.hit) {
      EXPECT_NEAR(query.bestDistance, c.distance, 1e-4f);
    }
  }
  // The ray is brought into the node's frame by the query's matrix.
  RAY_CAST_PARAMETERS moved = Query(VECTOR(105, 10, 0), VECTOR(0, -1, 0));
  // Subtracting the translation turns x = 105 into 5, which is over the line. Left untransformed,
  // the ray would pass far beyond the box's edge at 12.
  moved.transform.SetTranslation(VECTOR(100, 0, 0));
  EXPECT_TRUE(set->RayCast(moved, &descend));
  // A query that does not ask for triangles gets nothing.
  RAY_CAST_PARAMETERS plain = Query(VECTOR(5, 10, 0), VECTOR(0, -1, 0));
  plain.primitiveFlag = 0;
  // Reset because an earlier call may have left it true, which would make the check below
  // meaningless.
  descend = false;
  EXPECT_FALSE(set->RayCast(plain, &descend));
  EXPECT_TRUE(descend);
}

TEST_F(PrimitiveSetTest, DrawnImmediatelyInTheNodesFrame) {
  RENDER_TEST_CONTEXT screen;
  if (!screen.IsOpen()) GTEST_SKIP() << "the recording context did not open";
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  ASSERT_NE(context, nullptr);
  PRIMITIVE_SET* set = nullptr;
  NODE* node = NewRealNode<PRIMITIVE_SET>(&set);
  // 123 serves as a marker that can be found in the logged SetTransform lines.
  node->SetLocalPosition(VECTOR(0, 0, 123));
  set->AddLine(VECTOR(0, 0, 0), VECTOR(1, 0, 0), RED, false);
  set->AddLine(VECTOR(0, 0, 0), VECTOR(0, 1, 0), COLOR(0x80008000u), false);
  set->AddTriangle(VECTOR(0, 0, 0), VECTOR(1, 0, 0), VECTOR(0, 1, 0), COLOR(0xFF0000FFu));
  VYN::DISPLAY_PARAMETERS parameters;
  parameters.SetPointer(0, node);
  struct COUNTS {
    size_t lines = 0, triangles = 0;
    bool placed = false;
  };
  // Clears the device log and the recorded triangles before drawing, so the counts belong to one
  // Display call alone. The rfind calls at position 0 are prefix tests.
  const auto draw = [&] {
    screen.DeviceLog().clear();
    context->ClearRecordedTriangles();
    set->Display(&parameters);
    COUNTS counts;
    for (const std::string& line : screen.DeviceLog()) {
      if (line.rfind("DrawPrimitive type=2", 0) == 0) ++counts.lines;
      if (line.rfind("DrawPrimitive type=4", 0) == 0) ++counts.triangles;
      if (line.rfind("SetTransform", 0) == 0 && line.find("123") != std::string::npos) counts.placed = true;
    }
    return counts;
  };
  COUNTS counts = draw();
  // Two lines make two draw calls: they are not batched into one.
  EXPECT_EQ(counts.lines, 2u);
  EXPECT_EQ(counts.triangles, 1u);
  EXPECT_TRUE(counts.placed);
  ASSERT_EQ(context->GetRecordedTriangles().size(), 1u);
  // The colour is packed with alpha in the top byte and blue in the lowest, while the record holds
  // red at index 0 and blue at index 2.
  EXPECT_FLOAT_EQ(context->GetRecordedTriangles()[0].colour[2], 1.0f);
  EXPECT_FLOAT_EQ(context->GetRecordedTriangles()[0].colour[0], 0.0f);
  // A cleared set draws nothing.
  set->Clear();
  counts = draw();
  EXPECT_EQ(counts.lines + counts.triangles, 0u);
  EXPECT_TRUE(set->IsVisible(nullptr));
}

// On real pixels (EGL llvmpipe): the set is drawn in its node's frame, the
// triangles filled and the lines lit in their colours.
TEST_F(PrimitiveSetTest, TrianglesAndLinesOnRealPixels) {
  std::string reason;
  if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
  RENDER_TEST_CONTEXT::OPTIONS options;
  options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
  options.windowWidth = 200;
  options.windowHeight = 200;
  RENDER_TEST_CONTEXT screen(options);
  ASSERT_TRUE(screen.IsOpen());
  RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
  ASSERT_NE(context, nullptr);
  context->SetViewport(0, 0, 200, 200, 0.0f, 1.0f);
  // The angle is half pi. At depth 10 the view therefore reaches 10 units to each side, making one
  // unit 10 pixels wide.
  context->SetProjection(1.5707964f, 1.0f, 100.0f, 1.0f);
  context->SetViewMatrix(&MATRIX::IDENTITY);
  // Depth test and fog are turned off so the pixels can be compared with the exact colours.
  context->GetStateCache().SetZEnable(false);
  context->GetStateCache().SetFogEnable(false);
  PRIMITIVE_SET* set = nullptr;
  NODE* node = NewRealNode<PRIMITIVE_SET>(&set);
  // Ten units in front of the eye, a quarter of the view's width from the
  // centre: the triangle covers the right half's middle, the line runs
  // along the left.
  node->SetLocalPosition(VECTOR(0, 0, -10));
  // On screen the base runs from column 110 to 190 at row 140, and the tip is at column 150, row
  // 60.
  set->AddTriangle(VECTOR(1, -4, 0), VECTOR(9, -4, 0), VECTOR(5, 4, 0), COLOR(0xFF0000FFu));
  set->AddLine(VECTOR(-5, -8, 0), VECTOR(-5, 8, 0), COLOR(0xFFFF0000u), false);
  VYN::DISPLAY_PARAMETERS parameters;
  parameters.SetPointer(0, node);
  set->Display(&parameters);
  std::vector<uint32_t> pixels = screen.ReadBackBuffer();
  ASSERT_EQ(pixels.size(), 200u * 200u);
  // Pixels are stored row by row; the mask drops alpha, so only the colour is compared.
  const auto at = [&](int x, int y) { return pixels[size_t(y) * 200 + size_t(x)] & 0x00FFFFFFu; };
  // x = 5 at depth 10 with a 90-degree view: pixel 100 + 5 / 10 x 100.
  EXPECT_EQ(at(150, 100), 0x000000FFu);
  // Row 60 is where the tip ends. The expected 0 also requires a black background.
  EXPECT_EQ(at(150, 60), 0u) << "above the triangle";
  EXPECT_EQ(at(100, 100), 0u) << "between the shapes";
  int lit = 0;
  for (int y = 40; y < 160; ++y)
    for (int x = 48; x <= 52; ++x) lit += at(x, y) == 0x00FF0000u;
  // The line spans rows 20 to 180, so the 120 scanned rows lie well inside it. Five columns and a
  // limit of 110 leave room for rasterisation differences.
  EXPECT_GE(lit, 110) << "the line at x = 50";
}

TEST_F(PrimitiveSetTest, ScriptMethodsAddALineAndClear) {
  COM_INSTANCE self;
  PRIMITIVE_SET* set = NewReal<PRIMITIVE_SET>(&self);
  // This pickable line supplies the 12 pick triangles that must be unchanged after method 16 runs.
  set->AddLine(VECTOR(0, 0, 0), VECTOR(1, 1, 1), RED, true);
  // The argument block is two points of four floats each, the fourth unused by the line, followed
  // by the packed colour at byte 32: 16 + 16 + 4 = 36.
  uint8_t block[36] = {};
  const float points[8] = {1, 2, 3, 0, 4, 5, 6, 0};
  const uint32_t colour = 0xFF00FF00u;
  std::memcpy(block, points, 32);
  std::memcpy(block + 32, &colour, 4);
  PRIMITIVE_SET::GetClassDescriptor()->CallMethod(16, &self, nullptr, block);
  ASSERT_EQ(set->GetLines().size(), 2u);
  ExpectVectorNear(set->GetLines()[1].a, VECTOR(1, 2, 3), "a");
  ExpectVectorNear(set->GetLines()[1].b, VECTOR(4, 5, 6), "b");
  EXPECT_EQ(set->GetLineColors()[1].value, colour);
  // Not pickable.
  EXPECT_EQ(set->GetPickTriangles().size(), 12u);
  // Method 17 takes no arguments, hence the null block. It drops the pick triangles along with the
  // lines.
  PRIMITIVE_SET::GetClassDescriptor()->CallMethod(17, &self, nullptr, nullptr);
  EXPECT_TRUE(set->GetLines().empty());
  EXPECT_TRUE(set->GetPickTriangles().empty());
  EXPECT_EQ(set->GetEntityType(), M3D::KIND_PRIMITIVE_SET);
}

using PrimitiveSetImageTest = STORED_ENTITY_TEST<PrimitiveSetTest>;

TEST_F(PrimitiveSetImageTest, PrimitiveSetsRoundTripThroughADatabank) {
  DATABANK_WRITER writer;
  {
    PRIMITIVE_SET set(PRIMITIVE_SET::GetClassDescriptor(), nullptr);
    set.AddLine(VECTOR(1, 2, 3), VECTOR(4, 5, 6), COLOR(0xFF00FF00u), true);
    set.AddTriangle(VECTOR(7, 8, 9), VECTOR(1, 0, 0), VECTOR(0, 1, 0), COLOR(0xFF0000FFu));
    // The set goes out of scope before the image is loaded, so the writer must have taken its data
    // by then. Number 71 is the key used to load it again.
    ASSERT_GE(writer.AddObject(PRIMITIVE_SET::CLASS_ID, 71, &set), 0);
  }
  auto* set = StoreAndLoad<PRIMITIVE_SET>(writer, 71);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->GetLines().size(), 1u);
  ExpectVectorNear(set->GetLines()[0].b, VECTOR(4, 5, 6), "line end");
  EXPECT_EQ(set->GetLineColors()[0].value, 0xFF00FF00u);
  ASSERT_EQ(set->GetTriangles().size(), 1u);
  ExpectVectorNear(set->GetTriangles()[0].v0, VECTOR(7, 8, 9), "triangle");
  EXPECT_EQ(set->GetTriangleColors()[0].value, 0xFF0000FFu);
  // All 12 come from the pickable line; the triangle adds none.
  EXPECT_EQ(set->GetPickTriangles().size(), 12u);
}

}  // namespace
}  // namespace VYN::TEST
