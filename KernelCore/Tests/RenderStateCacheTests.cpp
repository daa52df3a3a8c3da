// The render-state and texture-stage caches on a recording device: the
// defaults Init writes, one device call per real change, the tables, the
// colour-write selectors and the filter modes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/RenderStateCache.h"
#include "Platform/Sources/Render/GraphicsStates.h"
#include "Platform/Sources/Render/RecordingGraphics.h"

namespace VYN {
namespace {

using namespace PLATFORM;

std::string FloatText(float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof(bits));
  return std::to_string(bits);
}

// A recording device and both caches bound to it, the log cleared after Init.
class StateCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_system = new RECORDING_GRAPHICS_SYSTEM(RECORDING_DESCRIPTION::Default());
    GFX_PRESENT_PARAMETERS parameters{};
    parameters.windowed = true;
    // If this fails, the test body is skipped but TearDown still runs, which is why TearDown
    // checks the device for null.
    ASSERT_EQ(m_system->CreateDevice(0, GFX_DEVTYPE_HAL, nullptr, 0, &parameters, &m_device), GFX_OK);
    // The capabilities must be filled in before Init, which picks the state that receives the fog
    // mode from them: 35 with table fog, 140 without.
    m_caps.rasterCaps = GFX_PRASTERCAPS_FOGTABLE;
    m_states.Init(m_device, m_caps);
    // The count has to be set before Init, because Init writes defaults only to the stages below
    // it.
    m_stages.SetStageCount(4);
    m_stages.Init(m_device);
    // The defaults are kept aside before the log is cleared, so a test can examine them or compare
    // the log with its own calls alone.
    m_initLog = m_system->Log();
    m_system->ClearLog();
  }
  void TearDown() override {
    // The device is released before the system that created it.
    if (m_device != nullptr) m_device->Release();
    m_system->Release();
  }
  std::vector<std::string>& Log() { return m_system->Log(); }
  // Counts whole-line matches, so a search for "SetRenderState 7 1" is not satisfied by a line
  // that merely begins that way.
  size_t Count(const std::vector<std::string>& log, const std::string& line) const {
    size_t count = 0;
    for (const std::string& entry : log) count += entry == line ? 1 : 0;
    return count;
  }

  RECORDING_GRAPHICS_SYSTEM* m_system = nullptr;
  GFX_DEVICE* m_device = nullptr;
  GFX_CAPS m_caps{};
  RENDER_STATE_CACHE m_states;
  TEXTURE_STAGE_CACHE m_stages;
  std::vector<std::string> m_initLog;
};

TEST_F(StateCacheTest, InitWritesEveryDefaultToTheDevice) {
  // Each line is a state number and the value sent, printed as an unsigned decimal: 4278190080 is
  // 0xFF000000 and 4294967295 is 0xFFFFFFFF. Each must occur exactly once, but their order is not
  // checked.
  const std::string expected[] = {
      "SetRenderState 35 3",  // fog table mode linear (the caps have table fog)
      "SetRenderState 143 0", "SetRenderState 141 1", "SetRenderState 29 1", "SetRenderState 137 1",
      "SetRenderState 15 1",  "SetRenderState 26 1",  "SetRenderState 27 1", "SetRenderState 168 15",
      "SetRenderState 28 1",  "SetRenderState 14 1",  "SetRenderState 7 1",  "SetRenderState 8 3",
      "SetRenderState 52 0",  "SetRenderState 156 0", "SetRenderState 154 " + FloatText(10.0f),
      "SetRenderState 157 1", "SetRenderState 158 0", "SetRenderState 159 0", "SetRenderState 160 " + FloatText(1.0f),
      "SetRenderState 36 0",  "SetRenderState 37 " + FloatText(1000.0f), "SetRenderState 60 4294967295",
      "SetRenderState 139 4278190080", "SetRenderState 34 4294967295", "SetRenderState 147 0",
      "SetRenderState 145 0", "SetRenderState 146 0", "SetRenderState 148 0", "SetRenderState 171 1",
      "SetRenderState 19 2",  "SetRenderState 20 1"};
  for (const std::string& line : expected) EXPECT_EQ(Count(m_initLog, line), 1u) << line;
  // Every stage below the count: disabled operations, set 0, wrap, no
  // transform, trilinear, one level bias, anisotropy 1.
  for (uint32_t stage = 0; stage < 4; ++stage) {
    // The trailing space lets the stage join a "state value" pair: stage 2 with "5 1" gives
    // "SetTextureStageState 2 5 1".
    std::string s = std::to_string(stage) + " ";
    for (const char* state : {"1 1", "2 1", "3 1", "4 1", "5 1", "6 1", "11 0", "24 0"})
      EXPECT_EQ(Count(m_initLog, "SetTextureStageState " + s + state), 1u) << stage << " " << state;
    for (const char* state : {"1 1", "2 1", "3 1", "5 2", "6 2", "7 2", "9 0", "10 1"})
      EXPECT_EQ(Count(m_initLog, "SetSamplerState " + s + state), 1u) << stage << " " << state;
  }
  // Stage 4 is the first one past the count of 4 and must not be written.
  EXPECT_EQ(Count(m_initLog, "SetTextureStageState 4 1 1"), 0u);
  // The getters answer the cache's table index, not the device value: source index 1 was sent as 2
  // and destination index 0 as 1.
  EXPECT_EQ(m_states.GetSourceBlend(), 1u);
  EXPECT_EQ(m_states.GetDestBlend(), 0u);
  EXPECT_EQ(m_stages.GetFilterMode(0), 2u);
}

TEST_F(StateCacheTest, WithoutTableFogInitSetsTheVertexFogMode) {
  // A second cache on the same device, given empty capabilities. The log was cleared in SetUp, so
  // the counts below see only this Init.
  RENDER_STATE_CACHE cache;
  cache.Init(m_device, GFX_CAPS{});
  EXPECT_EQ(Count(Log(), "SetRenderState 140 3"), 1u);
  EXPECT_EQ(Count(Log(), "SetRenderState 35 3"), 0u);
}

TEST_F(StateCacheTest, ASetterCallsTheDeviceOncePerChange) {
  // Lighting is on after Init, so the first call is a real change and the second repeats it. The
  // nine calls in this test leave five lines in the log.
  m_states.SetLighting(false);
  m_states.SetLighting(false);
  m_states.SetLighting(true);
  m_states.SetFogStart(5.0f);
  m_states.SetFogStart(5.0f);
  m_states.SetAmbient(0xFF102030u);
  m_states.SetAmbient(0xFF102030u);
  m_states.SetWireframe(true);
  m_states.SetWireframe(true);
  std::vector<std::string> expected = {"SetRenderState 137 0", "SetRenderState 137 1",
                                       "SetRenderState 36 " + FloatText(5.0f), "SetRenderState 139 4279246896",
                                       "SetRenderState 8 2"};
  EXPECT_EQ(Log(), expected);
}

TEST_F(StateCacheTest, TableSettersSendTheTableValueAndIgnoreIndexesOutside) {
  struct CASE {
    void (RENDER_STATE_CACHE::*setter)(uint32_t);
    uint32_t index;
    const char* line;  // null: nothing sent
  };
  // The rows share one cache, so their order matters. Source blend 1 is Init's default and is sent
  // here only because the row before moved it to 4. Indexes past a table's end, such as blend
  // operation 5, send nothing.
  const CASE cases[] = {
      {&RENDER_STATE_CACHE::SetBlendOp, 2, "SetRenderState 171 3"},
      {&RENDER_STATE_CACHE::SetBlendOp, 4, "SetRenderState 171 5"},
      {&RENDER_STATE_CACHE::SetBlendOp, 5, nullptr},
      {&RENDER_STATE_CACHE::SetSourceBlend, 4, "SetRenderState 19 7"},
      {&RENDER_STATE_CACHE::SetSourceBlend, 1, "SetRenderState 19 2"},
      {&RENDER_STATE_CACHE::SetDestBlend, 3, "SetRenderState 20 6"},
      {&RENDER_STATE_CACHE::SetDestBlend, 6, nullptr},
      {&RENDER_STATE_CACHE::SetDiffuseMaterialSource, 1, "SetRenderState 145 1"},
      {&RENDER_STATE_CACHE::SetSpecularMaterialSource, 2, "SetRenderState 146 2"},
      {&RENDER_STATE_CACHE::SetEmissiveMaterialSource, 3, nullptr},
      {&RENDER_STATE_CACHE::SetAmbientMaterialSource, 0, nullptr},  // already the cached index
  };
  for (const CASE& c : cases) {
    Log().clear();
    (m_states.*c.setter)(c.index);
    if (c.line == nullptr) {
      EXPECT_TRUE(Log().empty()) << c.index;
    } else {
      // Stops the test when the log is empty, since the next line reads its first entry.
      ASSERT_EQ(Log().size(), 1u) << c.line;
      EXPECT_EQ(Log()[0], c.line);
    }
  }
}

TEST_F(StateCacheTest, ColourWriteSelectors) {
  // Init leaves selector 0 (all four): true means selector 1, red, green, blue.
  m_states.EnableColorWrite(true);
  m_states.EnableColorWrite(true);
  // Off sends a mask of 0. The repeated true before it sent nothing, so the three calls give two
  // lines, 7 and 0.
  m_states.EnableColorWrite(false);
  EXPECT_FALSE(m_states.IsColorWriteOn());
  m_states.SetColorWriteChannel(0);
  EXPECT_TRUE(m_states.IsColorWriteOn());
  // Selectors 2 to 5 each open a single channel, with masks 1, 2, 4 and 8. Selector 9 is outside
  // the range and gives all four, 15, as selector 0 does.
  for (uint32_t selector : {2u, 3u, 4u, 5u, 9u}) m_states.SetColorWriteChannel(selector);
  std::vector<std::string> expected = {"SetRenderState 168 7", "SetRenderState 168 0", "SetRenderState 168 15",
                                       "SetRenderState 168 1", "SetRenderState 168 2", "SetRenderState 168 4",
                                       "SetRenderState 168 8", "SetRenderState 168 15"};
  EXPECT_EQ(Log(), expected);
}

TEST_F(StateCacheTest, FilterModesSetOnlyTheSamplerStatesThatChange) {
  m_stages.SetFilter(0, 2);  // the default: nothing
  EXPECT_TRUE(Log().empty());
  // Mode 3 differs from the default in two sampler states only, so states 5 and 7 are left alone.
  m_stages.SetFilter(0, 3);
  std::vector<std::string> expected = {"SetSamplerState 0 6 3", "SetSamplerState 0 10 2"};
  EXPECT_EQ(Log(), expected);
  Log().clear();
  // State 6 already holds 3 from the previous mode, so only the anisotropy changes, from 2 to 16.
  m_stages.SetFilter(0, 6);
  expected = {"SetSamplerState 0 10 16"};
  EXPECT_EQ(Log(), expected);
  Log().clear();
  // Stage 1 still has the defaults from Init, so all three filter states go from 2 to 1 whatever
  // was done to stage 0.
  m_stages.SetFilter(1, 9);  // as mode 0
  expected = {"SetSamplerState 1 6 1", "SetSamplerState 1 5 1", "SetSamplerState 1 7 1"};
  EXPECT_EQ(Log(), expected);
  Log().clear();
  m_stages.SetFilter(1, 0);  // another mode that sends the same: nothing changes on the device
  // States 6 and 5 return to 2, while state 7 stays at 1 and is not sent.
  m_stages.SetFilter(1, 1);
  expected = {"SetSamplerState 1 6 2", "SetSamplerState 1 5 2"};
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(m_stages.GetFilterMode(1), 1u);
}

TEST_F(StateCacheTest, StageSettersTranslateAndCompareEachState) {
  // The arguments are table indexes: operation 4 is sent as 5 and argument 3 as 2. The last
  // argument, 0, stands for the value 1 that Init wrote, so it adds no line.
  m_stages.SetColorOperation(1, 4, 3, 0);  // modulate 2x, texture, current (already cached)
  m_stages.SetAlphaOperation1(1, 1, 6);    // select 1, inverse texture alpha
  m_stages.SetColorOp(1, 11);              // outside the table
  m_stages.SetColorArg2(8, 1);             // outside the stages
  // One address mode fills sampler states 1, 2 and 3, hence three lines for the first call and
  // none for its repeat.
  m_stages.SetAddressMode(2, 2);
  m_stages.SetAddressMode(2, 2);
  // The flag words pass through untranslated: 259 is 3 + 256, and 131073 is 0x20000 + 1.
  m_stages.SetTextureTransformFlags(0, GFX_TTFF_COUNT3 | GFX_TTFF_PROJECTED);
  m_stages.SetTexCoordIndex(0, GFX_TCI_CAMERASPACEPOSITION | 1);
  m_stages.SetBumpEnvMat00(1, 0.5f);
  m_stages.SetBumpEnvMat00(1, 0.5f);  // never cached
  std::vector<std::string> expected = {"SetTextureStageState 1 1 5",   "SetTextureStageState 1 2 2",
                                       "SetTextureStageState 1 4 2",   "SetTextureStageState 1 5 50",
                                       "SetSamplerState 2 1 3",        "SetSamplerState 2 2 3",
                                       "SetSamplerState 2 3 3",        "SetTextureStageState 0 24 259",
                                       "SetTextureStageState 0 11 131073",
                                       "SetTextureStageState 1 7 " + FloatText(0.5f),
                                       "SetTextureStageState 1 7 " + FloatText(0.5f)};
  EXPECT_EQ(Log(), expected);
  // The getter gives back the mode passed in, 2, although the device received 3.
  EXPECT_EQ(m_stages.GetAddressMode(2), 2u);
}

TEST(StateCacheWithoutDevice, SettersKeepTheirValues) {
  // Init is not called, so there is no device to write to; the setters must still record their
  // values.
  RENDER_STATE_CACHE states;
  states.SetSourceBlend(2);
  states.SetPointSize(3.0f);
  EXPECT_EQ(states.GetSourceBlend(), 2u);
  EXPECT_EQ(states.GetPointSize(), 3.0f);
  TEXTURE_STAGE_CACHE stages;
  // The count is limited to 8, so a request for 12 is cut down instead of being refused.
  stages.SetStageCount(12);
  EXPECT_EQ(stages.GetStageCount(), 8u);
}

}  // namespace
}  // namespace VYN
