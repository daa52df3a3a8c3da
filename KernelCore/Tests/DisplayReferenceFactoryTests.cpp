// The display-reference factory: records handed out in order and reset,
// further blocks that leave handed-out records in place, and the
// shadow-map link pool with its chains.

#include <gtest/gtest.h>

#include <vector>

#include "KernelCore/Sources/Display/DisplayReferenceFactory.h"
#include "KernelCore/Sources/Display/GeometryRef.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"

namespace VYN::KCORE {
namespace {

TEST(DisplayReferenceFactory, RecordsComeInOrderWithTheirDefaultsAndAResetStartsAgain) {
  DISPLAY_REFERENCE_FACTORY factory;
  EXPECT_TRUE(GEOMETRY_REF::HasLinkPool());
  EXPECT_EQ(factory.GetArray().GetCapacity(), 300);
  GEOMETRY_REF* first = factory.Add();
  GEOMETRY_REF* second = factory.Add();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(second, first + 1);
  // Filled during a viewport, handed out again after its end.
  first->_nFlags = 0xFFFFFFFFu;
  first->_nLightCount = 5;
  second->_nFlags = 0;
  factory.Reset();
  EXPECT_EQ(factory.GetArray().GetUsed(), 0);
  GEOMETRY_REF* again = factory.Add();
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->_nFlags, GEOMETRY_REF::DEFAULT_FLAGS);
  EXPECT_EQ(again->_nLightCount, 0);
  EXPECT_EQ(factory.Add()->_nFlags, GEOMETRY_REF::DEFAULT_FLAGS);
}

TEST(DisplayReferenceFactory, AViewportBeyond300RecordsGetsAFurtherBlockAndNothingMoves) {
  DISPLAY_REFERENCE_FACTORY factory;
  std::vector<GEOMETRY_REF*> handed;
  for (int32_t i = 0; i < 650; ++i) handed.push_back(factory.Add());
  EXPECT_EQ(factory.GetArray().GetCapacity(), 900);
  for (int32_t i = 0; i < 650; ++i) ASSERT_EQ(factory.GetArray().GetRecord(i), handed[size_t(i)]) << i;
  // Distinct records: writing one leaves the others.
  handed[299]->_nLightCount = 3;
  handed[300]->_nLightCount = 4;
  EXPECT_EQ(handed[299]->_nLightCount, 3);
  factory.Reset();
  EXPECT_EQ(factory.Add(), handed[0]);
  EXPECT_EQ(factory.GetArray().GetCapacity(), 900);  // the blocks stay for the next frames
  factory.ReleaseRecords();
  EXPECT_EQ(factory.Add(), nullptr);
}

TEST(DisplayReferenceFactory, ShadowMapChainsGoBackToTheirPoolWhole) {
  CreateShadowMapLinkPool(512);
  MEM_POOL_HEADER* pool = GetShadowMapLinkPool();
  ASSERT_NE(pool, nullptr);
  SHADOW_MAP_LINK* kept = AllocateShadowMapLink();
  // A second creation keeps the first pool and its links.
  CreateShadowMapLinkPool(16);
  EXPECT_EQ(GetShadowMapLinkPool(), pool);
  EXPECT_EQ(pool->GetInitialCount(), 512);
  const int32_t before = pool->GetAllocatedCount();
  SHADOW_MAP_LINK* head = nullptr;
  for (int32_t i = 0; i < 3; ++i) {
    SHADOW_MAP_LINK* link = AllocateShadowMapLink();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->map, nullptr);
    link->next = head;
    head = link;
  }
  EXPECT_EQ(pool->GetAllocatedCount(), before + 3);
  DISPLAY_REFERENCE_FACTORY::FreeChain(nullptr);
  EXPECT_EQ(pool->GetAllocatedCount(), before + 3);
  DISPLAY_REFERENCE_FACTORY::FreeChain(head);
  EXPECT_EQ(pool->GetAllocatedCount(), before);
  FreeShadowMapLink(kept);
  EXPECT_EQ(pool->GetAllocatedCount(), before - 1);
}

}  // namespace
}  // namespace VYN::KCORE
