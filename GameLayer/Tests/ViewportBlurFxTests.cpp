// Viewport blur effects: the settings replaced at start and restored at the
// stop, last in first out on one viewport and each its own on two, the stop
// at the duration and at destruction, the refused start without a script
// viewport, the setters' bounds, the "VPBLRFX" reader and the stored image.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "GameLayer/Sources/ScriptFx/ViewportBlurFx.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Tests/ViewportFxTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace VIEWPORT_BLUR_FX_TESTS {

using SINT::SCRIPT_VIEWPORT;
using SINT::VIEWPORT_BLUR_FX;

// A viewport's blur settings as the effects see them.
struct SETTINGS {
  // The fields are named as on the effect, while the viewport uses other names: the pass count is
  // its blur step, combined its single pass, strength its alpha, and the two steps its horizontal
  // and vertical passes.
  int32_t passCount;
  int32_t combined;
  float strength;
  int32_t horizontalStep, verticalStep;
  // In the order of the viewport's region; the effect's SetArea and its stored data have left,
  // right, top, bottom instead.
  float left, top, right, bottom;
  bool on;
  // Floats are compared exactly, which works because the settings are copied and restored without
  // arithmetic.
  bool operator==(const SETTINGS&) const = default;
};

// Lets a failed comparison print its fields by name order instead of raw bytes; it has to stay in
// the namespace of SETTINGS for the test library to find it.
std::ostream& operator<<(std::ostream& out, const SETTINGS& s) {
  return out << "{" << s.passCount << ", " << s.combined << ", " << s.strength << ", " << s.horizontalStep << ", "
             << s.verticalStep << ", " << s.left << ", " << s.top << ", " << s.right << ", " << s.bottom << ", " << s.on
             << "}";
}

SETTINGS SettingsOf(const SCRIPT_VIEWPORT& viewport) {
  return SETTINGS{viewport.GetBlurStep(),
                  viewport.GetBlurSinglePass(),
                  viewport.GetBlurAlpha(),
                  viewport.GetBlurHorizontalPasses(),
                  viewport.GetBlurVerticalPasses(),
                  viewport.GetBlurLeft(),
                  viewport.GetBlurTop(),
                  viewport.GetBlurRight(),
                  viewport.GetBlurBottom(),
                  viewport.GetSwitch(SCRIPT_VIEWPORT::SWITCH_BLUR)};
}

// The counterpart of SettingsOf: what is given here reads back equal, so both must change together
// when a field is added.
void Give(SCRIPT_VIEWPORT& viewport, const SETTINGS& s) {
  viewport.SetBlurStep(s.passCount);
  viewport.SetBlurSinglePass(s.combined);
  viewport.SetBlurAlpha(s.strength);
  viewport.SetBlurHorizontalPasses(s.horizontalStep);
  viewport.SetBlurVerticalPasses(s.verticalStep);
  viewport.SetBlurRegion(s.left, s.top, s.right, s.bottom);
  viewport.SetSwitch(SCRIPT_VIEWPORT::SWITCH_BLUR, s.on);
}

class ViewportBlurFxTest : public VIEWPORT_EFFECT_TEST {
 protected:
  // An effect whose settings are those given (the switch aside).
  VIEWPORT_BLUR_FX* NewBlur(const COM_INSTANCE& viewport, const SETTINGS& s, int32_t duration = 1000) {
    VIEWPORT_BLUR_FX* effect = NewEffect<VIEWPORT_BLUR_FX>();
    effect->SetViewport(viewport);
    effect->SetDuration(duration);
    // The effect keeps at most 15 passes, so a larger count here would not come back equal from
    // the viewport.
    effect->SetPassCount(static_cast<uint8_t>(s.passCount));
    effect->SetCombined(s.combined != 0);
    effect->SetStrength(s.strength);
    effect->SetHorizontalStep(static_cast<uint8_t>(s.horizontalStep));
    effect->SetVerticalStep(static_cast<uint8_t>(s.verticalStep));
    // The area goes in as left, right, top, bottom, so the middle two fields of SETTINGS change
    // places.
    effect->SetArea(s.left, s.right, s.top, s.bottom);
    return effect;
  }

  // The switch is off here and on in the two effects' settings, because a start turns the blur on:
  // a restore that forgot the switch would show. Left, top, right and bottom differ within each
  // set, so a mix-up of two edges shows as well.
  const SETTINGS m_before{3, 0, 0.5f, 4, 5, 10.0f, 20.0f, 30.0f, 40.0f, false};
  const SETTINGS m_a{7, 1, 0.25f, 1, 2, 0.0f, 5.0f, 60.0f, 70.0f, true};
  const SETTINGS m_b{9, 0, 0.75f, 6, 8, 15.0f, 25.0f, 85.0f, 95.0f, true};
};

TEST_F(ViewportBlurFxTest, StartReplacesTheSettingsAndTheDurationRestoresThem) {
  COM_INSTANCE viewportReference;
  SCRIPT_VIEWPORT* viewport = NewViewport(viewportReference);
  Give(*viewport, m_before);
  VIEWPORT_BLUR_FX* effect = NewBlur(viewportReference, m_a, 300);
  effect->Start();
  EXPECT_EQ(SettingsOf(*viewport), m_a);
  // The start pushes one record with the settings it found; the stop takes it away again.
  EXPECT_EQ(VIEWPORT_BLUR_FX::GetRecordCount(viewportReference), 1);
  Frame();
  // Two frames make 200 of the 300 ms, so the effect must still run; the third reaches the
  // duration exactly, and that is enough to stop it.
  Frame();
  EXPECT_TRUE(effect->IsRunning());
  Frame();
  EXPECT_FALSE(effect->IsRunning()) << "elapsed 300 of 300";
  EXPECT_EQ(SettingsOf(*viewport), m_before);
  EXPECT_EQ(VIEWPORT_BLUR_FX::GetRecordCount(viewportReference), 0);
}

TEST_F(ViewportBlurFxTest, StopsOnOneViewportRestoreLastInFirstOut) {
  COM_INSTANCE viewportReference;
  SCRIPT_VIEWPORT* viewport = NewViewport(viewportReference);
  struct CASE {
    const char* what;
    bool aFirst;
    // The same in both cases, since a stop takes the viewport's last record whichever effect
    // pushed it. A found the settings from before and B found A's, so the first stop brings back
    // A's and the second the original ones.
    SETTINGS afterFirstStop;
  };
  const CASE cases[] = {
      {"B then A", false, m_a},
      // A's stop takes the last record (A's settings, which B found) while B
      // runs; B's stop then restores those from before A.
      {"A then B", true, m_a},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // Given anew for each case, so that the second does not depend on what the first restored.
    Give(*viewport, m_before);
    VIEWPORT_BLUR_FX* a = NewBlur(viewportReference, m_a);
    VIEWPORT_BLUR_FX* b = NewBlur(viewportReference, m_b);
    a->Start();
    b->Start();
    EXPECT_EQ(SettingsOf(*viewport), m_b);
    (c.aFirst ? a : b)->Stop();
    EXPECT_EQ(SettingsOf(*viewport), c.afterFirstStop);
    (c.aFirst ? b : a)->Stop();
    EXPECT_EQ(SettingsOf(*viewport), m_before);
    // Every start has been matched by one stop; a record left over would be restored by a later
    // effect on this viewport.
    EXPECT_EQ(VIEWPORT_BLUR_FX::GetRecordCount(viewportReference), 0);
  }
}

TEST_F(ViewportBlurFxTest, EffectsOnTwoViewportsRestoreEachItsOwn) {
  COM_INSTANCE firstReference;
  COM_INSTANCE secondReference;
  SCRIPT_VIEWPORT* first = NewViewport(firstReference);
  SCRIPT_VIEWPORT* second = NewViewport(secondReference);
  // The blur is already on here, so restoring must bring back the saved switch and not just turn
  // it off.
  const SETTINGS secondBefore{2, 1, 1.0f, 3, 3, 0.0f, 0.0f, 100.0f, 100.0f, true};
  Give(*first, m_before);
  Give(*second, secondBefore);
  VIEWPORT_BLUR_FX* onFirst = NewBlur(firstReference, m_a);
  VIEWPORT_BLUR_FX* onSecond = NewBlur(secondReference, m_b);
  onFirst->Start();
  onSecond->Start();
  // The first stops first: its own viewport's record, not the last pushed.
  onFirst->Stop();
  EXPECT_EQ(SettingsOf(*first), m_before);
  EXPECT_EQ(SettingsOf(*second), m_b);
  onSecond->Stop();
  EXPECT_EQ(SettingsOf(*second), secondBefore);
  EXPECT_EQ(SettingsOf(*first), m_before);
  // A second stop restores nothing.
  Give(*first, m_b);
  onFirst->Stop();
  EXPECT_EQ(SettingsOf(*first), m_b);
}

TEST_F(ViewportBlurFxTest, DestroyingARunningEffectRestoresItsViewport) {
  COM_INSTANCE viewportReference;
  SCRIPT_VIEWPORT* viewport = NewViewport(viewportReference);
  Give(*viewport, m_before);
  {
    // Built on the stack and not through NewEffect, so that the closing brace destroys it while it
    // still runs, with no call to Stop.
    VIEWPORT_BLUR_FX effect(VIEWPORT_BLUR_FX::GetClassDescriptor(), nullptr);
    effect.SetViewport(viewportReference);
    effect.SetDuration(1000);
    effect.Start();
    EXPECT_TRUE(effect.IsRunning());
    EXPECT_TRUE(viewport->GetSwitch(SCRIPT_VIEWPORT::SWITCH_BLUR));
  }
  // The destructor must also take the effect off the running list, which would otherwise keep a
  // pointer to a dead object.
  EXPECT_EQ(SINT::GetRunningScriptFxCount(), 0);
  EXPECT_EQ(SettingsOf(*viewport), m_before);
  EXPECT_EQ(VIEWPORT_BLUR_FX::GetRecordCount(viewportReference), 0);
}

TEST_F(ViewportBlurFxTest, WithoutAScriptViewportItDoesNotStart) {
  COM_INSTANCE viewportReference;
  // This viewport is given to neither effect; its reference serves for the record count at the
  // end.
  NewViewport(viewportReference);
  VIEWPORT_BLUR_FX* none = NewBlur(COM_INSTANCE(), m_a);
  none->Start();
  EXPECT_FALSE(none->IsRunning());
  EXPECT_TRUE(none->IsStopped());
  // Another object than a script viewport.
  COM_INSTANCE other;
  // The out parameter receives the effect's own reference, so the effect is given itself as its
  // viewport: a valid object of the wrong class.
  VIEWPORT_BLUR_FX* wrong = NewEffect<VIEWPORT_BLUR_FX>(&other);
  wrong->SetViewport(other);
  wrong->Start();
  EXPECT_FALSE(wrong->IsRunning());
  EXPECT_EQ(VIEWPORT_BLUR_FX::GetRecordCount(viewportReference), 0);
}

TEST_F(ViewportBlurFxTest, TheSettersKeepTheirBounds) {
  VIEWPORT_BLUR_FX* effect = NewEffect<VIEWPORT_BLUR_FX>();
  // A new effect starts with these values; the reader test below relies on them to show that a cut
  // chunk changed nothing.
  EXPECT_EQ(effect->GetPassCount(), 1);
  EXPECT_TRUE(effect->IsCombined());
  EXPECT_EQ(effect->GetStrength(), 1.0f);
  EXPECT_EQ(effect->GetHorizontalStep(), 2);
  EXPECT_EQ(effect->GetVerticalStep(), 2);
  EXPECT_EQ(effect->GetRight(), 100.0f);
  struct PASSES {
    uint8_t given;
    int32_t kept;
  };
  // The cap is 15, tried at the bound, one above it and at the largest byte; 0 is kept and not
  // raised to 1.
  for (const PASSES& p : {PASSES{15, 15}, PASSES{16, 15}, PASSES{255, 15}, PASSES{0, 0}}) {
    effect->SetPassCount(p.given);
    // Widened for the message, since a byte would print as a character.
    EXPECT_EQ(effect->GetPassCount(), p.kept) << int{p.given};
  }
  struct STRENGTH {
    float given, kept;
  };
  // The strength is held within 0 to 1, from both sides.
  for (const STRENGTH& s : {STRENGTH{0.5f, 0.5f}, STRENGTH{1.5f, 1.0f}, STRENGTH{-2.0f, 0.0f}}) {
    effect->SetStrength(s.given);
    EXPECT_EQ(effect->GetStrength(), s.kept) << s.given;
  }
}

TEST_F(ViewportBlurFxTest, TheChunkSetsTheFieldsOrNothing) {
  std::vector<uint8_t> whole =
      BYTES().Int(0x10C).Byte(0).Float(0.5f).Byte(3).Byte(4).Float(1.0f).Float(2.0f).Float(3.0f).Float(4.0f).Get();
  // One byte short, so just the last float, the bottom edge, is incomplete. The fields before it
  // could be read in full, yet they must keep their defaults too.
  std::vector<uint8_t> cut(whole.begin(), whole.end() - 1);
  for (bool complete : {true, false}) {
    SCOPED_TRACE(complete);
    VIEWPORT_BLUR_FX* effect = NewEffect<VIEWPORT_BLUR_FX>();
    std::vector<uint8_t> data = complete ? whole : cut;
    KCORE::MEM_STREAM stream(data.data(), static_cast<int32_t>(data.size()));
    VIEWPORT_BLUR_FX::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(effect));
    // 0x10C is 268: the reader stores the whole integer and does not apply the setter's cap of 15.
    EXPECT_EQ(effect->GetPassCount(), complete ? 0x10C : 1);
    // The chunk holds 0 and the default is true, so the flag is the opposite of complete.
    EXPECT_EQ(effect->IsCombined(), !complete);
    EXPECT_EQ(effect->GetStrength(), complete ? 0.5f : 1.0f);
    EXPECT_EQ(effect->GetHorizontalStep(), complete ? 3 : 2);
    EXPECT_EQ(effect->GetVerticalStep(), complete ? 4 : 2);
    EXPECT_EQ(effect->GetLeft(), complete ? 1.0f : 0.0f);
    // The second of the four floats is the right edge, not the top.
    EXPECT_EQ(effect->GetRight(), complete ? 2.0f : 100.0f);
    EXPECT_EQ(effect->GetTop(), complete ? 3.0f : 0.0f);
    EXPECT_EQ(effect->GetBottom(), complete ? 4.0f : 100.0f);
  }
  // The viewport takes the pass count by its low byte.
  COM_INSTANCE viewportReference;
  SCRIPT_VIEWPORT* viewport = NewViewport(viewportReference);
  // A whole object: the base class's chunk with the duration of 700, then the blur chunk from
  // above.
  std::vector<uint8_t> bytes = EMBEDDED_DATA(VIEWPORT_BLUR_FX::CLASS_ID)
                                   .Chunk("SCPT_FX", 1, BYTES().Int(700).Get())
                                   .Chunk("VPBLRFX", 1, whole)
                                   .Get();
  KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  COM_INSTANCE read;
  // Asked for as the base effect class; the data names the blur class, and From below checks that
  // this is what was made.
  ASSERT_TRUE(read.ReadEmbedded(stream, SINT::SCRIPT_FX_ABC::CLASS_ID));
  Held(read);
  VIEWPORT_BLUR_FX* effect = VIEWPORT_BLUR_FX::From(read);
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->GetDuration(), 700);
  effect->SetViewport(viewportReference);
  effect->Start();
  // The low byte of 0x10C is 0x0C, so the viewport gets 12 passes. The edges 1, 2, 3, 4 of the
  // chunk are left, right, top, bottom and appear here as 1, 3, 2, 4.
  EXPECT_EQ(SettingsOf(*viewport), (SETTINGS{0x0C, 0, 0.5f, 3, 4, 1.0f, 3.0f, 2.0f, 4.0f, true}));
  effect->Stop();
}

TEST_F(ViewportBlurFxTest, TheImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, VIEWPORT_BLUR_FX::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  // The layout registered for the class and the constant must agree, or the loader would take the
  // wrong number of bytes for an object.
  EXPECT_EQ(layout->GetImageSize(), VIEWPORT_BLUR_FX::IMAGE_SIZE);
  constexpr int32_t kBlurId = 84;
  std::vector<uint8_t> image;
  {
    // This first databank serves only to turn the object into its image; the bytes are copied out
    // and outlive both the writer and the object.
    DATABANK_WRITER imageWriter;
    VIEWPORT_BLUR_FX stored(VIEWPORT_BLUR_FX::GetClassDescriptor(), nullptr);
    stored.SetDuration(1100);
    stored.SetPassCount(9);
    stored.SetCombined(false);
    stored.SetStrength(0.375f);
    stored.SetHorizontalStep(5);
    stored.SetVerticalStep(6);
    stored.SetArea(11.0f, 22.0f, 33.0f, 44.0f);
    const int32_t object = imageWriter.AddObject(VIEWPORT_BLUR_FX::CLASS_ID, kBlurId, &stored);
    ASSERT_GE(object, 0);
    image = imageWriter.Image(object);
    // Checked before the bytes are indexed below.
    ASSERT_GE(image.size(), VIEWPORT_BLUR_FX::IMAGE_SIZE);
    EXPECT_EQ(image[VIEWPORT_BLUR_FX::VERTICAL_STEP_OFFSET], 6);
    float value = 0.0f;
    // Copied out because a byte buffer promises no alignment for a float. The area starts with the
    // left edge, so 4 bytes further comes the right one.
    std::memcpy(&value, &image[VIEWPORT_BLUR_FX::AREA_OFFSET + 4], 4);
    EXPECT_EQ(value, 22.0f) << "right after left";
  }
  DATABANK_WRITER writer;
  ASSERT_GE(writer.AddImage(VIEWPORT_BLUR_FX::CLASS_ID, kBlurId, image), 0);
  // The database entry has the same class and id as the image. The settings expected below come
  // from the image, as the entry's bytes hold none of them.
  m_database->AddObject(VIEWPORT_BLUR_FX::CLASS_ID, kBlurId, std::vector<uint8_t>(16, 0));
  // The reference to the bank stays in scope until the end of the test, while the loaded object is
  // being read.
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kBlurId, VIEWPORT_BLUR_FX::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  // Null if the handle gave an object of another class, so the assertion covers the type as well
  // as the loading.
  auto* loaded = dynamic_cast<VIEWPORT_BLUR_FX*>(handle->GetInstance());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetDuration(), 1100);
  EXPECT_EQ(loaded->GetPassCount(), 9);
  EXPECT_FALSE(loaded->IsCombined());
  EXPECT_EQ(loaded->GetStrength(), 0.375f);
  EXPECT_EQ(loaded->GetHorizontalStep(), 5);
  EXPECT_EQ(loaded->GetVerticalStep(), 6);
  EXPECT_EQ(loaded->GetLeft(), 11.0f);
  EXPECT_EQ(loaded->GetRight(), 22.0f);
  EXPECT_EQ(loaded->GetTop(), 33.0f);
  EXPECT_EQ(loaded->GetBottom(), 44.0f);
  // The stored effect was never given a viewport, and the loaded one must have none either.
  EXPECT_TRUE(loaded->GetViewportReference().IsNull());
}

}  // namespace VIEWPORT_BLUR_FX_TESTS
}  // namespace VYN::TEST
