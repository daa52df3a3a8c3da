// The current movie world: null until set, a counted hold on the world it
// names (the world outlives its other references and goes when cleared),
// and null for a reference that names no loaded world.
#include <gtest/gtest.h>

#include <memory>

#include "GameLayer/Sources/Movie/CurrentMovieWorld.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/WorldFakes.h"

namespace VYN::TEST {
namespace {

using SINT::WORLD;

class CurrentMovieWorldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitAllClassDescriptorsOnce();
    m_fakes = std::make_unique<INSTALLED_WORLD_FAKES>();
  }
  void TearDown() override {
    SINT::ClearCurrentMovieWorld();
    m_fakes.reset();
  }

  std::unique_ptr<INSTALLED_WORLD_FAKES> m_fakes;
};

TEST_F(CurrentMovieWorldTest, HoldsTheWorldUntilCleared) {
  EXPECT_TRUE(SINT::CurrentMovieWorld().IsNull());
  EXPECT_EQ(SINT::GetCurrentMovieWorld(), nullptr);
  const size_t before = WORLD::GetWorlds().size();

  WORLD* world = nullptr;
  {
    COM_INSTANCE reference;
    ASSERT_TRUE(reference.CreateNewFromDescriptor(WORLD::GetClassDescriptor(), VYN_STRING("")));
    world = WORLD::From(reference);
    ASSERT_NE(world, nullptr);
    SINT::SetCurrentMovieWorld(reference);
  }
  // The module's reference alone keeps the world.
  ASSERT_EQ(WORLD::GetWorlds().size(), before + 1);
  EXPECT_EQ(SINT::GetCurrentMovieWorld(), world);
  EXPECT_EQ(SINT::CurrentMovieWorld().GetHandle(), world->GetHandle());

  SINT::ClearCurrentMovieWorld();
  EXPECT_TRUE(SINT::CurrentMovieWorld().IsNull());
  EXPECT_EQ(SINT::GetCurrentMovieWorld(), nullptr);
  EXPECT_EQ(WORLD::GetWorlds().size(), before);
}

TEST_F(CurrentMovieWorldTest, AnObjectThatIsNoWorldGivesNoWorld) {
  COM_INSTANCE entity = TEST_SCRIPT_ENTITY::Create();
  SINT::SetCurrentMovieWorld(entity);
  EXPECT_FALSE(SINT::CurrentMovieWorld().IsNull());
  EXPECT_EQ(SINT::GetCurrentMovieWorld(), nullptr);
  // An empty reference clears it.
  SINT::SetCurrentMovieWorld(COM_INSTANCE());
  EXPECT_TRUE(SINT::CurrentMovieWorld().IsNull());
}

}  // namespace
}  // namespace VYN::TEST
