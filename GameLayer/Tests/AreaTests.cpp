// Areas: construction defaults and the own scene.
#include <gtest/gtest.h>

#include "GameLayer/Sources/Area/Area.h"
#include "GameLayer/Sources/Area/AreaLinks.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "TestKit/Sources/AreaFakes.h"

namespace VYN::TEST {
namespace {

using SINT::AREA;

class AreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool initialised = [] {
      InitAllClassDescriptors();
      return true;
    }();
    (void)initialised;
    m_fakes = std::make_unique<INSTALLED_AREA_FAKES>();
  }
  void TearDown() override { m_fakes.reset(); }

  static COM_INSTANCE NewArea() {
    COM_INSTANCE area;
    area.CreateNewFromDescriptor(AREA::GetClassDescriptor(), VYN_STRING(""));
    return area;
  }

  std::unique_ptr<INSTALLED_AREA_FAKES> m_fakes;
};

TEST_F(AreaTest, ANewAreaHasItsDefaultsAndAnOwnScene) {
  const COM_INSTANCE reference = NewArea();
  AREA* area = AREA::From(reference);
  ASSERT_NE(area, nullptr);
  EXPECT_NE(TEST_SCENE::Of(area->GetOwnScene()), nullptr);
  EXPECT_FALSE(area->IsPrepared());
  EXPECT_FALSE(area->IsActive());
  EXPECT_EQ(area->GetWorld(), nullptr);
  EXPECT_EQ(area->GetScriptThreadId(), -1);
  EXPECT_FALSE(area->GetScriptGuid().IsSet());
  EXPECT_EQ(area->GetFogColor().value, 0xFF7F7F7Fu);
  EXPECT_EQ(area->GetAmbientColor().value, 0xFF7F7F7Fu);
  EXPECT_EQ(area->GetFogNear(), 0.0f);
  EXPECT_EQ(area->GetFogFar(), 5000.0f);
  EXPECT_EQ(area->GetCameraBankId(), COM_ID());
  EXPECT_EQ(area->GetCurrentScene(), nullptr);
  EXPECT_EQ(area->GetStartScene(), nullptr);
}

}  // namespace
}  // namespace VYN::TEST
