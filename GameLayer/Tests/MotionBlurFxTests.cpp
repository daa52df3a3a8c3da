// Motion blur effects: the ramps over stepped time (a third of a short
// duration, 20 thirtieths of a second of a long one) with the amounts and
// offsets continuous across the phases, the viewport's switch from start to
// the stop at the duration and at destruction, the refused start without a
// viewport, the script methods, the "BLUR_FX" reader and the stored image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "GameLayer/Sources/ScriptFx/MotionBlurFx.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Tests/ViewportFxTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace MOTION_BLUR_FX_TESTS {

using SINT::MOTION_BLUR_FX;
using SINT::SCRIPT_VIEWPORT;

// What the viewport showed after an update.
struct SHOWN {
  float amount;
  int32_t horizontal;
  int32_t vertical;
};

class MotionBlurFxTest : public VIEWPORT_EFFECT_TEST {
 protected:
  // Sets up, but does not start, the effect whose numbers the expected values below are worked out
  // from: amount 1.0 to 0.2, horizontal offset 40 to -80, vertical offset 100 to 20.
  MOTION_BLUR_FX* NewBlur(const COM_INSTANCE& viewport, int32_t duration) {
    MOTION_BLUR_FX* effect = NewEffect<MOTION_BLUR_FX>();
    effect->SetViewport(viewport);
    effect->SetDuration(duration);
    effect->SetAmounts(1.0f, 0.2f);
    effect->SetHorizontalOffsets(40, -80);
    effect->SetVerticalOffsets(100, 20);
    return effect;
  }
  // Runs the effect to its end in 100 ms frames: what the viewport showed
  // after each update that did not stop it, by elapsed time.
  std::map<int32_t, SHOWN> Run(MOTION_BLUR_FX* effect, const SCRIPT_VIEWPORT& viewport) {
    std::map<int32_t, SHOWN> shown;
    effect->Start();
    // The cap of 200 frames, 20 seconds of effect time, keeps an effect that does not stop from
    // hanging the test; the check after the loop then reports it.
    for (int32_t frame = 0; frame < 200 && effect->IsRunning(); ++frame) {
      Frame();
      // The update that reaches the duration has already switched the blur off, so it gives no
      // sample. A duration of 1200 therefore ends with the sample at 1100.
      if (!effect->IsRunning()) break;
      EXPECT_TRUE(viewport.GetSwitch(SCRIPT_VIEWPORT::SWITCH_MOTION_BLUR));
      // The elapsed time is a float; rounding it to whole milliseconds gives keys the tests can
      // look up exactly.
      shown[static_cast<int32_t>(std::lround(effect->GetElapsed()))] =
          SHOWN{viewport.GetMotionBlurAmount(), viewport.GetMotionBlurInsetX(), viewport.GetMotionBlurInsetY()};
    }
    EXPECT_FALSE(effect->IsRunning());
    return shown;
  }
};

TEST_F(MotionBlurFxTest, TheRampsLastAThirdOfAShortDurationWithTheirValues) {
  COM_INSTANCE viewportReference;
  SCRIPT_VIEWPORT* viewport = NewViewport(viewportReference);
  MOTION_BLUR_FX* effect = NewBlur(viewportReference, 1200);
  const std::map<int32_t, SHOWN> shown = Run(effect, *viewport);
  struct CASE {
    int32_t elapsed;
    SHOWN expected;
  };
  // The ramps last 1200 / 3 = 400 ms. At 100 a quarter of the ramp-in is done: 0.6 + 0.4 / 4 =
  // 0.7, 40 / 4 = 10 and 100 / 4 = 25. At 600 the travel from 400 to 800 is half done: amount 0.6,
  // offsets -20 and 60. At 900 a quarter of the ramp-out is done: 0.2 + 0.4 / 4 = 0.3, and three
  // quarters of -80 and 20 are left, -60 and 15.
  const CASE cases[] = {
      // Ramp-in over 400 ms from the rest amount 0.6 and offset 0.
      {100, {0.7f, 10, 25}},
      {300, {0.9f, 30, 75}},
      // Travel from the start values to the end values.
      {400, {1.0f, 40, 100}},
      {600, {0.6f, -20, 60}},
      {800, {0.2f, -80, 20}},
      // Ramp-out over the last 400 ms back to 0.6 and 0.
      {900, {0.3f, -60, 15}},
      {1100, {0.5f, -20, 5}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.elapsed);
    // Must be an ASSERT: at() throws for a time that has no sample.
    ASSERT_EQ(shown.count(c.elapsed), 1u);
    EXPECT_NEAR(shown.at(c.elapsed).amount, c.expected.amount, 1e-5f);
    EXPECT_EQ(shown.at(c.elapsed).horizontal, c.expected.horizontal);
    EXPECT_EQ(shown.at(c.elapsed).vertical, c.expected.vertical);
  }
  EXPECT_EQ(shown.rbegin()->first, 1100);
  EXPECT_FALSE(viewport->GetSwitch(SCRIPT_VIEWPORT::SWITCH_MOTION_BLUR)) << "off at the stop";
}

TEST_F(MotionBlurFxTest, ALongEffectRampsFor20ThirtiethsOfASecondWithContinuousOffsets) {
  // The ramp is the smaller of a third of the duration and 20 / 30 of a second. A third of 3000
  // would be 1000, so the limit of 666.67 applies; a third of 1200 is 400 and stays below it. The
  // two meet at a duration of 2000.
  EXPECT_NEAR(MOTION_BLUR_FX::RampTime(3000.0f), 666.67f, 0.01f);
  EXPECT_NEAR(MOTION_BLUR_FX::RampTime(1200.0f), 400.0f, 0.001f);
  COM_INSTANCE viewportReference;
  SCRIPT_VIEWPORT* viewport = NewViewport(viewportReference);
  MOTION_BLUR_FX* effect = NewBlur(viewportReference, 3000);
  const std::map<int32_t, SHOWN> shown = Run(effect, *viewport);
  // Samples at 100, 200 and so on up to 2900; the thirtieth update reaches 3000 and stops the
  // effect.
  ASSERT_EQ(shown.size(), 29u);
  // The ramp-in ends between 600 and 700 ms, the ramp-out starts between
  // 2300 and 2400 ms (at 666.67 and 2333.33).
  EXPECT_NEAR(shown.at(600).amount, 0.6f + 0.4f * 600.0f / 666.67f, 1e-4f);
  // The travel lasts 3000 - 2 * 666.67 = 1666.67 ms. At 700 it is 33.33 ms old, a share of 0.02,
  // so the amount is 1.0 - 0.8 * 0.02 = 0.984.
  EXPECT_NEAR(shown.at(700).amount, 1.0f - 0.8f * (700.0f - 666.67f) / (3000.0f - 2.0f * 666.67f), 1e-4f);
  EXPECT_NEAR(shown.at(2300).amount, 1.0f - 0.8f * (2300.0f - 666.67f) / (3000.0f - 2.0f * 666.67f), 1e-4f);
  // The ramp-out is 66.67 ms old, a tenth of its length: 0.2 + 0.4 * 0.1 = 0.24.
  EXPECT_NEAR(shown.at(2400).amount, 0.2f + 0.4f * (2400.0f - 2333.33f) / 666.67f, 1e-4f);
  // Continuous: from near 0 to near the start values, on to the end values
  // and back to near 0, never jumping by more than a frame's share.
  SHOWN last{0.6f, 0, 0};
  // The map yields the samples in order of time. The limits come from the steepest phase of each
  // value over 100 of 666.67 ms, with a little room for rounding: the horizontal offset loses 80
  // in the ramp-out, 12 a frame; the vertical one gains 100 in the ramp-in, 15 a frame; the amount
  // changes by 0.4, which is 0.06 a frame.
  for (const auto& [elapsed, now] : shown) {
    SCOPED_TRACE(elapsed);
    EXPECT_LE(std::abs(now.horizontal - last.horizontal), 13);
    EXPECT_LE(std::abs(now.vertical - last.vertical), 16);
    EXPECT_LE(std::fabs(now.amount - last.amount), 0.07f);
    last = now;
  }
  // The last sample, at 2900, has 100 of 666.67 ms left, a share of 0.15: 80 * 0.15 = 12 and 20 *
  // 0.15 = 3.
  EXPECT_LE(std::abs(last.horizontal), 12);
  EXPECT_LE(std::abs(last.vertical), 3);
}

TEST_F(MotionBlurFxTest, TheDefaultAmountsStayAtTheRestAmount) {
  COM_INSTANCE viewportReference;
  SCRIPT_VIEWPORT* viewport = NewViewport(viewportReference);
  MOTION_BLUR_FX* effect = NewEffect<MOTION_BLUR_FX>();
  effect->SetViewport(viewportReference);
  // No amounts or offsets are set: a new effect starts and ends at 0.6 with offsets of 0, so ramps
  // and travel are all flat.
  effect->SetDuration(3000);
  effect->SetBlurKind(2);
  // Started here to see the mode and the switch before any frame passes; Run then calls Start once
  // more.
  effect->Start();
  EXPECT_EQ(viewport->GetMotionBlurMode(), 3) << "the kind + 1";
  EXPECT_TRUE(viewport->GetSwitch(SCRIPT_VIEWPORT::SWITCH_MOTION_BLUR));
  for (const auto& [elapsed, now] : Run(effect, *viewport)) {
    EXPECT_NEAR(now.amount, 0.6f, 1e-6f) << elapsed;
    EXPECT_EQ(now.horizontal, 0);
    EXPECT_EQ(now.vertical, 0);
  }
}

TEST_F(MotionBlurFxTest, StartSetsTheStartValuesAndTheElapsedTimeReachingTheDurationStops) {
  COM_INSTANCE viewportReference;
  SCRIPT_VIEWPORT* viewport = NewViewport(viewportReference);
  MOTION_BLUR_FX* effect = NewBlur(viewportReference, 300);
  // Replaces the start amount of NewBlur with one above 1, which is more than the viewport keeps.
  effect->SetAmounts(1.5f, 0.2f);
  effect->Start();
  EXPECT_TRUE(effect->IsRunning());
  EXPECT_EQ(viewport->GetMotionBlurAmount(), 1.0f) << "clamped by the viewport";
  // Start shows the full start offsets at once, although the updates that follow ramp up from 0:
  // the first frame of a 1200 ms effect shows 10, not 40.
  EXPECT_EQ(viewport->GetMotionBlurInsetX(), 40);
  EXPECT_EQ(viewport->GetMotionBlurInsetY(), 100);
  // The blur kind was left at its default of 0, which gives mode 1.
  EXPECT_EQ(viewport->GetMotionBlurMode(), 1);
  EXPECT_TRUE(viewport->GetSwitch(SCRIPT_VIEWPORT::SWITCH_MOTION_BLUR));
  Frame();
  Frame();
  EXPECT_TRUE(effect->IsRunning());
  // The third frame makes the elapsed time equal to the duration. Equality is enough to stop; it
  // need not be exceeded.
  Frame();
  EXPECT_FALSE(effect->IsRunning()) << "elapsed 300 of 300";
  EXPECT_FALSE(viewport->GetSwitch(SCRIPT_VIEWPORT::SWITCH_MOTION_BLUR));
}

TEST_F(MotionBlurFxTest, WithoutAViewportItDoesNotStart) {
  MOTION_BLUR_FX* effect = NewEffect<MOTION_BLUR_FX>();
  effect->SetDuration(1000);
  effect->Start();
  EXPECT_FALSE(effect->IsRunning());
  EXPECT_TRUE(effect->IsStopped());
  Frame();
  // The refused effect is not advanced by the frame either, so its elapsed time stays at 0.
  EXPECT_EQ(effect->GetElapsed(), 0.0f);
}

TEST_F(MotionBlurFxTest, DestroyingARunningEffectSwitchesTheBlurOff) {
  COM_INSTANCE viewportReference;
  SCRIPT_VIEWPORT* viewport = NewViewport(viewportReference);
  {
    // A local object instead of one from NewEffect, so that the closing brace runs its destructor
    // while the viewport is still there to be looked at.
    MOTION_BLUR_FX effect(MOTION_BLUR_FX::GetClassDescriptor(), nullptr);
    effect.SetViewport(viewportReference);
    effect.SetDuration(1000);
    effect.Start();
    EXPECT_TRUE(viewport->GetSwitch(SCRIPT_VIEWPORT::SWITCH_MOTION_BLUR));
  }
  EXPECT_FALSE(viewport->GetSwitch(SCRIPT_VIEWPORT::SWITCH_MOTION_BLUR));
  // The destructor also takes the effect out of the count of running ones, not only off the
  // viewport.
  EXPECT_EQ(SINT::GetRunningScriptFxCount(), 0);
  // One never started leaves another's blur alone.
  viewport->SetSwitch(SCRIPT_VIEWPORT::SWITCH_MOTION_BLUR, true);
  {
    MOTION_BLUR_FX effect(MOTION_BLUR_FX::GetClassDescriptor(), nullptr);
    effect.SetViewport(viewportReference);
  }
  // The second effect had the same viewport set. Its destructor therefore has to go by whether the
  // effect was running, not by whether it has a viewport.
  EXPECT_TRUE(viewport->GetSwitch(SCRIPT_VIEWPORT::SWITCH_MOTION_BLUR));
}

TEST_F(MotionBlurFxTest, TheScriptMethodsSetTheFields) {
  COM_INSTANCE viewportReference;
  NewViewport(viewportReference);
  COM_INSTANCE self;
  // Passing self gives the test the instance that Call needs, while the returned pointer is used
  // to read the fields back.
  MOTION_BLUR_FX* effect = NewEffect<MOTION_BLUR_FX>(&self);
  // A script hands over an object as its reference word, not as a pointer.
  Call(self, MOTION_BLUR_FX::METHOD_SET_VIEWPORT, viewportReference.GetWord());
  Call(self, MOTION_BLUR_FX::METHOD_SET_BLUR_KIND, int32_t{4});
  Call(self, MOTION_BLUR_FX::METHOD_SET_AMOUNTS, 0.25f, 0.75f);
  Call(self, MOTION_BLUR_FX::METHOD_SET_HORIZONTAL_OFFSETS, int32_t{-3}, int32_t{9});
  Call(self, MOTION_BLUR_FX::METHOD_SET_VERTICAL_OFFSETS, int32_t{5}, int32_t{-11});
  EXPECT_EQ(effect->GetViewportReference(), viewportReference);
  EXPECT_EQ(effect->GetBlurKind(), 4);
  EXPECT_EQ(effect->GetStartAmount(), 0.25f);
  EXPECT_EQ(effect->GetEndAmount(), 0.75f);
  EXPECT_EQ(effect->GetHorizontalStart(), -3);
  EXPECT_EQ(effect->GetHorizontalEnd(), 9);
  EXPECT_EQ(effect->GetVerticalStart(), 5);
  EXPECT_EQ(effect->GetVerticalEnd(), -11);
  // Another class is refused; none clears.
  Call(self, MOTION_BLUR_FX::METHOD_SET_VIEWPORT, self.GetWord());
  EXPECT_EQ(effect->GetViewportReference(), viewportReference);
  Call(self, MOTION_BLUR_FX::METHOD_SET_VIEWPORT, uint32_t{0});
  EXPECT_TRUE(effect->GetViewportReference().IsNull());
}

TEST_F(MotionBlurFxTest, TheChunkSetsTheFieldsOrNothing) {
  // The order of the chunk: blur kind, start and end amount, horizontal start and end, vertical
  // start and end.
  auto chunk = [](float start) { return BYTES().Int(2).Float(start).Float(0.9f).Int(1).Int(2).Int(3).Int(4).Get(); };
  std::vector<uint8_t> whole = chunk(0.1f);
  // Only the last byte is missing, so the six values before the last are complete. They must still
  // not reach the effect, which means the reader may store nothing until it has read and checked
  // everything.
  std::vector<uint8_t> cut(whole.begin(), whole.end() - 1);
  struct CASE {
    const char* what;
    std::vector<uint8_t> data;
    bool read;
  };
  const CASE cases[] = {
      {"whole", whole, true},
      {"cut short", cut, false},
      {"no number", chunk(std::numeric_limits<float>::quiet_NaN()), false},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // A new effect for each case, so that a refused chunk shows the defaults and not values left
    // by the case before.
    MOTION_BLUR_FX* effect = NewEffect<MOTION_BLUR_FX>();
    std::vector<uint8_t> data = c.data;
    KCORE::MEM_STREAM stream(data.data(), static_cast<int32_t>(data.size()));
    MOTION_BLUR_FX::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(effect));
    EXPECT_EQ(effect->GetBlurKind(), c.read ? 2 : 0);
    // A NaN start amount refuses the whole chunk: the kind read before it and the offsets after it
    // stay at their defaults too.
    EXPECT_EQ(effect->GetStartAmount(), c.read ? 0.1f : 0.6f);
    EXPECT_EQ(effect->GetEndAmount(), c.read ? 0.9f : 0.6f);
    EXPECT_EQ(effect->GetHorizontalStart(), c.read ? 1 : 0);
    EXPECT_EQ(effect->GetHorizontalEnd(), c.read ? 2 : 0);
    EXPECT_EQ(effect->GetVerticalStart(), c.read ? 3 : 0);
    EXPECT_EQ(effect->GetVerticalEnd(), c.read ? 4 : 0);
  }
  // The same chunk again, now inside a whole embedded object, where the duration comes from the
  // "SCPT_FX" chunk and the blur's fields from "BLUR_FX".
  std::vector<uint8_t> bytes = EMBEDDED_DATA(MOTION_BLUR_FX::CLASS_ID)
                                   .Chunk("SCPT_FX", 1, BYTES().Int(900).Get())
                                   .Chunk("BLUR_FX", 1, whole)
                                   .Get();
  KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  COM_INSTANCE read;
  // The reader asks for the class SCRIPT_FX_ABC, and the data names MOTION_BLUR_FX; the object
  // made is the latter, as From confirms.
  ASSERT_TRUE(read.ReadEmbedded(stream, SINT::SCRIPT_FX_ABC::CLASS_ID));
  Held(read);
  ASSERT_NE(MOTION_BLUR_FX::From(read), nullptr);
  EXPECT_EQ(MOTION_BLUR_FX::From(read)->GetDuration(), 900);
  EXPECT_EQ(MOTION_BLUR_FX::From(read)->GetVerticalEnd(), 4);
}

TEST_F(MotionBlurFxTest, TheImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, MOTION_BLUR_FX::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), MOTION_BLUR_FX::IMAGE_SIZE);
  // The image, the database's object and the handle lookup must all use this one id, or the lookup
  // would not find the stored effect.
  constexpr int32_t kBlurId = 82;
  std::vector<uint8_t> image;
  {
    // This writer only serves to encode the effect. The image is copied out before the block ends
    // and both the writer and the effect are gone.
    DATABANK_WRITER imageWriter;
    MOTION_BLUR_FX stored(MOTION_BLUR_FX::GetClassDescriptor(), nullptr);
    stored.SetDuration(1800);
    stored.SetBlurKind(3);
    stored.SetAmounts(0.125f, 0.875f);
    stored.SetHorizontalOffsets(-6, 7);
    stored.SetVerticalOffsets(8, -9);
    const int32_t object = imageWriter.AddObject(MOTION_BLUR_FX::CLASS_ID, kBlurId, &stored);
    ASSERT_GE(object, 0);
    image = imageWriter.Image(object);
    // Checked before the copies below, which read at fixed offsets in the image.
    ASSERT_GE(image.size(), MOTION_BLUR_FX::IMAGE_SIZE);
    int32_t word = 0;
    // The start offset comes first and the end offset four bytes on, so this reads the -9.
    std::memcpy(&word, &image[MOTION_BLUR_FX::VERTICAL_OFFSETS_OFFSET + 4], 4);
    EXPECT_EQ(word, -9);
    float value = 0.0f;
    std::memcpy(&value, &image[MOTION_BLUR_FX::END_AMOUNT_OFFSET], 4);
    EXPECT_EQ(value, 0.875f);
  }
  DATABANK_WRITER writer;
  ASSERT_GE(writer.AddImage(MOTION_BLUR_FX::CLASS_ID, kBlurId, image), 0);
  // The database's own data for the object is sixteen zero bytes, which hold none of the values
  // expected below; those have to come from the bank's image.
  m_database->AddObject(MOTION_BLUR_FX::CLASS_ID, kBlurId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  // The bank itself is brought up before the effect's handle is looked up.
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kBlurId, MOTION_BLUR_FX::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* loaded = dynamic_cast<MOTION_BLUR_FX*>(handle->GetInstance());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetDuration(), 1800);
  EXPECT_EQ(loaded->GetBlurKind(), 3);
  EXPECT_EQ(loaded->GetStartAmount(), 0.125f);
  EXPECT_EQ(loaded->GetEndAmount(), 0.875f);
  EXPECT_EQ(loaded->GetHorizontalStart(), -6);
  EXPECT_EQ(loaded->GetHorizontalEnd(), 7);
  EXPECT_EQ(loaded->GetVerticalStart(), 8);
  EXPECT_EQ(loaded->GetVerticalEnd(), -9);
  // The stored effect had no viewport and was not started, and loading it does not start it.
  EXPECT_TRUE(loaded->GetViewportReference().IsNull());
  EXPECT_FALSE(loaded->IsRunning());
}

}  // namespace MOTION_BLUR_FX_TESTS
}  // namespace VYN::TEST
