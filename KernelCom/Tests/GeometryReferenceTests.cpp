// A geometry's material is a counted reference of the object layer, and its
// ray hits reach a real ray-cast query: both through the render context's
// hooks that this layer installs.
#include <gtest/gtest.h>

#include <vector>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCom/Sources/ComBasis/RenderReferenceHooks.h"
#include "KernelCom/Tests/HandleTestSupport.h"
#include "KernelCore/Sources/Display/GeometryAbc.h"
#include "KernelCore/Sources/Display/OldShader.h"

namespace VYN {
namespace {

using TEST::HANDLE_TEST;

// An unindexed list of triangles given by their corners.
class CORNER_GEOMETRY : public KCORE::GEOMETRY_ABC {
 public:
  explicit CORNER_GEOMETRY(std::vector<VECTOR> corners) : m_corners(std::move(corners)) {
    SetKinds(KIND_LIST, 2);
    SetCounts(int32_t(m_corners.size()), 0, 0);
  }
  VECTOR* GetPositionPtr(int32_t v) override {
    return v >= 0 && v < int32_t(m_corners.size()) ? &m_corners[size_t(v)] : nullptr;
  }

 private:
  std::vector<VECTOR> m_corners;
};

class GeometryReferences : public HANDLE_TEST {
 protected:
  void SetUp() override {
    HANDLE_TEST::SetUp();
    InstallRenderReferenceHooks();
  }
};

TEST_F(GeometryReferences, TheMaterialCountsOnItsHandleUntilTheGeometryLetsGo) {
  COM_INSTANCE first, second;
  first.CreateNew(TEST::TEST_OBJECT_CLASS, VYN_STRING());
  second.CreateNew(TEST::TEST_OBJECT_CLASS, VYN_STRING());
  COM_HANDLE* a = first.GetHandle();
  COM_HANDLE* b = second.GetHandle();
  ASSERT_TRUE(a != nullptr && b != nullptr);
  KCORE::OLD_SHADER shader;
  {
    CORNER_GEOMETRY geometry({});
    geometry.SetMaterial(&first, &shader);
    EXPECT_EQ(a->GetReferenceCount(), 2u);
    EXPECT_EQ(geometry.GetMaterialWord(), first.GetWord());
    geometry.SetMaterial(&first, &shader);  // the same one again: still one count
    EXPECT_EQ(a->GetReferenceCount(), 2u);
    geometry.SetMaterial(&second, &shader);
    EXPECT_EQ(a->GetReferenceCount(), 1u);
    EXPECT_EQ(b->GetReferenceCount(), 2u);
    geometry.SetMaterial(nullptr, nullptr);
    EXPECT_EQ(b->GetReferenceCount(), 1u);
    EXPECT_EQ(geometry.GetMaterialWord(), 0u);
    geometry.SetMaterial(&second, &shader);
    EXPECT_EQ(b->GetReferenceCount(), 2u);
  }
  EXPECT_EQ(b->GetReferenceCount(), 1u);
}

TEST_F(GeometryReferences, TheQueryKeepsTheNearestTriangleHit) {
  // Two floors under the ray, the lower one first.
  CORNER_GEOMETRY geometry({VECTOR(-1, 0, -1), VECTOR(-1, 0, 2), VECTOR(2, 0, -1), VECTOR(-1, 3, -1),
                            VECTOR(-1, 3, 2), VECTOR(2, 3, -1)});
  RAY_CAST_PARAMETERS query(RAY(VECTOR(0, 5, 0), VECTOR(0, -1, 0)));
  EXPECT_TRUE(geometry.DispatchByFormat(query, query.ray, KCORE::GEOMETRY_ABC::FACES_BOTH));
  EXPECT_FLOAT_EQ(query.bestDistance, 2.0f);
  EXPECT_FLOAT_EQ(query.hitTriangle.v0.y, 3.0f);
  // Nothing nearer: offered again, nothing is kept.
  EXPECT_FALSE(geometry.HitTest(query, query.ray, KCORE::GEOMETRY_ABC::FACES_BOTH));
}

}  // namespace
}  // namespace VYN
