// The render pipeline's device-independent part: skinned-group display lists
// in two families with their masked and transparent stacks, the element
// loops, the shadow-map pools by key, and the statistics block. A pipeline
// whose passes only record which elements they were asked to draw.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderPipelineAbc.h"
#include "KernelCore/Sources/Display/ShadowMapRef.h"
#include "KernelCore/Sources/Display/SkinnedGroupRef.h"
#include "TestKit/Sources/NullRenderPipeline.h"

namespace VYN::KCORE {
namespace {

// Each element draw as "<group name>:<element>".
class LISTING_PIPELINE : public TEST::NULL_RENDER_PIPELINE {
 public:
  std::vector<std::string> drawn;
  std::vector<const SKINNED_GROUP_REF*> groups;
  std::vector<std::string> names;

  std::string NameOf(const SKINNED_GROUP_REF* group) const {
    for (size_t i = 0; i < groups.size(); ++i)
      if (groups[i] == group) return names[i];
    return "?";
  }
  void Name(const SKINNED_GROUP_REF* group, const std::string& name) {
    groups.push_back(group);
    names.push_back(name);
  }

  void DrawSkinnedElement(SKINNED_GROUP_REF* group, GEOMETRY_DX* geometry, GEOMETRY_DX*, GEOMETRY_ABC*, bool, bool,
                          bool, uint8_t) override {
    for (int32_t i = 0; i < group->GetElementCount(); ++i)
      if (group->GetElementGeometry(i) == geometry) drawn.push_back(NameOf(group) + ":" + std::to_string(i));
  }
};

// A group of elements with (masked, transparent) flags.
struct ELEMENT {
  bool masked;
  bool transparent;
};
void MakeGroup(SKINNED_GROUP_REF& group, const std::vector<ELEMENT>& elements) {
  group.Init(int32_t(elements.size()), nullptr);
  for (size_t i = 0; i < elements.size(); ++i) {
    group.GetElementFlags(int32_t(i))->masked = elements[i].masked ? 1 : 0;
    group.GetElementFlags(int32_t(i))->transparent = elements[i].transparent ? 1 : 0;
  }
}

// One element of each kind: 0 opaque, 1 masked, 2 transparent, 3 both.
const std::vector<ELEMENT> kEveryKind = {{false, false}, {true, false}, {false, true}, {true, true}};

TEST(RenderPipelineLists, FamilyZeroIsDrawnFirstAtEveryStepWhateverTheQueueOrder) {
  LISTING_PIPELINE pipeline;
  SKINNED_GROUP_REF a, b, c;
  MakeGroup(a, kEveryKind);
  MakeGroup(b, kEveryKind);
  MakeGroup(c, kEveryKind);
  pipeline.Name(&a, "a");
  pipeline.Name(&b, "b");
  pipeline.Name(&c, "c");
  pipeline.PushMaskedLists();
  pipeline.PushTransparentLists();
  a.Submit(1);  // the skeleton's bit 7: any non-zero value is family 1
  b.Submit(0);
  pipeline.AddSkinnedGroup(&c, 0);
  EXPECT_EQ(pipeline.GetPendingCount(0), 2u);
  EXPECT_EQ(pipeline.GetPendingCount(1), 1u);

  pipeline.DrawPendingGroups(0);
  pipeline.DrawPendingGroups(1);
  EXPECT_EQ(pipeline.drawn, (std::vector<std::string>{"b:0", "c:0", "a:0"}));
  EXPECT_EQ(pipeline.GetPendingCount(0), 0u);
  pipeline.drawn.clear();
  pipeline.DrawTransparentGroups();
  // Elements 2 and 3 are transparent (3 is masked too: only this loop draws it).
  EXPECT_EQ(pipeline.drawn, (std::vector<std::string>{"b:2", "b:3", "c:2", "c:3", "a:2", "a:3"}));
  EXPECT_TRUE(pipeline.WasTransparentDrawn());
  pipeline.drawn.clear();
  pipeline.DrawMaskedGroups();
  EXPECT_EQ(pipeline.drawn, (std::vector<std::string>{"b:1", "c:1", "a:1"}));
  // The top lists were emptied: a second draw draws nothing.
  pipeline.drawn.clear();
  pipeline.DrawMaskedGroups();
  pipeline.DrawTransparentGroups();
  EXPECT_TRUE(pipeline.drawn.empty());
  pipeline.PopMaskedLists();
  pipeline.PopTransparentLists();
  EXPECT_EQ(pipeline.GetMaskedDepth(), 0u);
}

TEST(RenderPipelineLists, ADisabledGroupIsSkippedButStillLeavesTheLists) {
  LISTING_PIPELINE pipeline;
  SKINNED_GROUP_REF on, off;
  MakeGroup(on, kEveryKind);
  MakeGroup(off, kEveryKind);
  pipeline.Name(&on, "on");
  pipeline.Name(&off, "off");
  off.SetEnabled(false);
  pipeline.PushMaskedLists();
  pipeline.PushTransparentLists();
  off.Submit(0);
  on.Submit(0);
  pipeline.DrawPendingGroups(0);
  pipeline.DrawTransparentGroups();
  pipeline.DrawMaskedGroups();
  EXPECT_EQ(pipeline.drawn, (std::vector<std::string>{"on:0", "on:2", "on:3", "on:1"}));
  // Enabled again, the group is not drawn: it left the lists.
  off.SetEnabled(true);
  pipeline.drawn.clear();
  pipeline.DrawTransparentGroups();
  pipeline.DrawMaskedGroups();
  EXPECT_TRUE(pipeline.drawn.empty());
}

TEST(RenderPipelineLists, NestedZonesFillOnlyTheTopListsAndEmptyStacksAreHarmless) {
  LISTING_PIPELINE pipeline;
  SKINNED_GROUP_REF outer, inner, loose;
  MakeGroup(outer, kEveryKind);
  MakeGroup(inner, kEveryKind);
  MakeGroup(loose, kEveryKind);
  pipeline.Name(&outer, "outer");
  pipeline.Name(&inner, "inner");
  pipeline.Name(&loose, "loose");

  // Without a zone's lists a group goes to the pending list only; popping
  // and discarding empty stacks does nothing.
  loose.Submit(0);
  pipeline.PopMaskedLists();
  pipeline.PopTransparentLists();
  pipeline.DiscardTransparentLists();
  pipeline.DrawMaskedGroups();
  pipeline.DrawTransparentGroups();
  EXPECT_TRUE(pipeline.drawn.empty());
  EXPECT_EQ(pipeline.GetMaskedDepth(), 0u);
  pipeline.DrawPendingGroups(0);
  EXPECT_EQ(pipeline.drawn, (std::vector<std::string>{"loose:0"}));

  pipeline.drawn.clear();
  pipeline.PushMaskedLists();
  pipeline.PushTransparentLists();
  outer.Submit(1);
  pipeline.PushMaskedLists();
  pipeline.PushTransparentLists();
  inner.Submit(1);
  EXPECT_EQ(pipeline.GetTransparentDepth(), 2u);
  pipeline.DrawMaskedGroups();
  EXPECT_EQ(pipeline.drawn, (std::vector<std::string>{"inner:1"}));
  // The inner zone throws its transparent groups away.
  pipeline.DrawTransparentGroups();
  pipeline.drawn.clear();
  pipeline.PopMaskedLists();
  pipeline.PopTransparentLists();
  pipeline.DiscardTransparentLists();
  EXPECT_FALSE(pipeline.WasTransparentDrawn());
  pipeline.DrawTransparentGroups();
  EXPECT_TRUE(pipeline.drawn.empty());
  pipeline.DrawMaskedGroups();
  EXPECT_EQ(pipeline.drawn, (std::vector<std::string>{"outer:1"}));
}

TEST(RenderPipelineLists, TheElementLoopsChooseByTheElementsFlags) {
  LISTING_PIPELINE pipeline;
  SKINNED_GROUP_REF group;
  MakeGroup(group, kEveryKind);
  pipeline.Name(&group, "g");
  struct CASE {
    const char* loop;
    std::vector<std::string> drawn;
    bool transparentDrawn;
  };
  const CASE cases[] = {
      {"opaque", {"g:0"}, false},
      {"masked", {"g:1"}, false},
      {"transparent", {"g:2", "g:3"}, true},
  };
  for (const CASE& test : cases) {
    pipeline.drawn.clear();
    pipeline.DiscardTransparentLists();
    const std::string loop = test.loop;
    if (loop == "opaque") pipeline.DrawGroupOpaqueElements(&group);
    if (loop == "masked") pipeline.DrawGroupMaskedElements(&group);
    if (loop == "transparent") pipeline.DrawGroupTransparentElements(&group);
    EXPECT_EQ(pipeline.drawn, test.drawn) << loop;
    EXPECT_EQ(pipeline.WasTransparentDrawn(), test.transparentDrawn) << loop;
  }
  // A group without element geometries draws no transparent element.
  SKINNED_GROUP_REF empty;
  pipeline.DiscardTransparentLists();
  pipeline.DrawGroupTransparentElements(&empty);
  EXPECT_FALSE(pipeline.WasTransparentDrawn());
}

// Keys are plain handle words here: the object layer's counting is set
// aside while a test runs.
const COM_INSTANCE* Key(const uint32_t& word) { return reinterpret_cast<const COM_INSTANCE*>(&word); }
class RenderPipelineShadowMaps : public ::testing::Test {
 protected:
  void SetUp() override {
    m_saved = RENDER_CONTEXT::GetHooks();
    RENDER_CONTEXT_HOOKS hooks = m_saved;
    hooks.assignReference = nullptr;
    hooks.dropReference = nullptr;
    RENDER_CONTEXT::SetHooks(hooks);
  }
  void TearDown() override { RENDER_CONTEXT::SetHooks(m_saved); }
  RENDER_CONTEXT_HOOKS m_saved;
};

TEST_F(RenderPipelineShadowMaps, KeyedReferencesAreSharedAndTheKeyedPoolGrowsToEleven) {
  LISTING_PIPELINE pipeline;
  ASSERT_EQ(pipeline.GetKeyedShadowMaps().size(), 10u);
  ASSERT_EQ(pipeline.GetUnkeyedShadowMaps().size(), 10u);
  for (SHADOW_MAP_REF* map : pipeline.GetKeyedShadowMaps()) EXPECT_TRUE(map->IsFree());

  static const uint32_t keys[11] = {0x1000, 0x1004, 0x1008, 0x100C, 0x1010, 0x1014,
                                    0x1018, 0x101C, 0x1020, 0x1024, 0x1028};
  SHADOW_MAP_REF* first = pipeline.GetKeyedShadowMapReference(Key(keys[0]), false);
  EXPECT_FALSE(first->IsFree());
  EXPECT_EQ(pipeline.GetKeyedShadowMapReference(Key(keys[0]), false), first);
  std::vector<SHADOW_MAP_REF*> taken = {first};
  for (int i = 1; i < 11; ++i) taken.push_back(pipeline.GetKeyedShadowMapReference(Key(keys[i]), false));
  ASSERT_EQ(pipeline.GetKeyedShadowMaps().size(), 11u);
  EXPECT_EQ(pipeline.GetKeyedShadowMaps()[10], taken[10]);
  EXPECT_EQ(taken[10]->GetKeyWord(), keys[10]);

  // Freed at the end of the frame, each key finds its own reference again
  // (with the settings it kept), and the pool stays at 11.
  for (SHADOW_MAP_REF* map : taken) map->SetFree(true);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(pipeline.GetKeyedShadowMapReference(Key(keys[i]), false), taken[i]) << i;
  EXPECT_EQ(pipeline.GetKeyedShadowMaps().size(), 11u);
}

TEST_F(RenderPipelineShadowMaps, ForcedRequestsOnTheUnkeyedPoolNeverMatchAKey) {
  LISTING_PIPELINE pipeline;
  static const uint32_t key = 0x2000;
  SHADOW_MAP_REF* first = pipeline.GetUnkeyedShadowMapReference(Key(key), true);
  SHADOW_MAP_REF* second = pipeline.GetUnkeyedShadowMapReference(Key(key), true);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->GetKeyWord(), key);
  EXPECT_EQ(second->GetKeyWord(), key);
  // A free reference is reused, with the new key.
  first->SetFree(true);
  static const uint32_t other = 0x3000;
  EXPECT_EQ(pipeline.GetUnkeyedShadowMapReference(Key(other), true), first);
  EXPECT_EQ(first->GetKeyWord(), other);
  EXPECT_EQ(pipeline.GetUnkeyedShadowMaps().size(), 10u);
}

TEST(RenderPipelineStatistics, ThePipelinesBlockIsTheActiveOneWhileItLives) {
  {
    LISTING_PIPELINE pipeline;
    EXPECT_EQ(&RENDER_STATISTICS::Active(), &pipeline.GetStatistics());
    EXPECT_EQ(RENDER_PIPELINE_ABC::GetCurrent(), &pipeline);
    EXPECT_EQ(pipeline.GetStatistics().polygonsDrawn, 0u);
  }
  EXPECT_EQ(RENDER_PIPELINE_ABC::GetCurrent(), nullptr);
  RENDER_STATISTICS::Active().polygonsDrawn += 1;  // the process-wide block serves again
}

}  // namespace
}  // namespace VYN::KCORE
