// Viewport filter effects: the filter on the viewport's list from start to
// the stop one frame after the duration, the newest effect's filter last,
// the first equal entry taken off, the effect without a viewport, the class
// checks of the setters, the "VPFLFX" reader and the stored image.
#include <gtest/gtest.h>

#include <vector>

#include "3DEngine/Sources/Display/Filter.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "GameLayer/Sources/ScriptFx/ViewportFilterFx.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Tests/ViewportFxTestSupport.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace VIEWPORT_FILTER_FX_TESTS {

using SINT::SCRIPT_VIEWPORT;
using SINT::VIEWPORT_FILTER_FX;

// Adds filters to the viewport effect fixture. One Frame advances a running effect by 100, as the
// elapsed value of 200 after two frames shows, and the durations in these tests are chosen around
// that step.
class ViewportFilterFxTest : public VIEWPORT_EFFECT_TEST {
 protected:
  COM_INSTANCE NewFilter() { return Held(COM_INSTANCE(M3D::FILTER::GetClassDescriptor()->CreateInstance())); }
  // Returns the effect configured but not started, so a test decides in which order the effects
  // put their filters on the list.
  VIEWPORT_FILTER_FX* NewFilterEffect(const COM_INSTANCE& viewport, const COM_INSTANCE& filter, int32_t duration) {
    VIEWPORT_FILTER_FX* effect = NewEffect<VIEWPORT_FILTER_FX>();
    effect->SetViewport(viewport);
    effect->SetFilter(filter);
    effect->SetDuration(duration);
    return effect;
  }
  // Returns a copy of the list, a snapshot that later starts and stops do not change. The order is
  // kept, as the tests compare it too.
  static std::vector<COM_INSTANCE> Filters(const SCRIPT_VIEWPORT& viewport) {
    return viewport.GetViewport()->GetFilters();
  }
};

TEST_F(ViewportFilterFxTest, TheNewestFilterIsLastUntilItsEffectStops) {
  COM_INSTANCE viewportReference;
  SCRIPT_VIEWPORT* viewport = NewViewport(viewportReference);
  const COM_INSTANCE first = NewFilter();
  const COM_INSTANCE second = NewFilter();
  // The long effect starts one frame earlier, so when the short one stops in its third frame, at
  // 300 of 200, the long one stands at 400 of 500 and must still have its filter listed.
  VIEWPORT_FILTER_FX* long_ = NewFilterEffect(viewportReference, first, 500);
  VIEWPORT_FILTER_FX* short_ = NewFilterEffect(viewportReference, second, 200);
  long_->Start();
  EXPECT_EQ(Filters(*viewport), (std::vector<COM_INSTANCE>{first}));
  Frame();
  short_->Start();
  EXPECT_EQ(Filters(*viewport), (std::vector<COM_INSTANCE>{first, second}));
  // Elapsed 200 of 200 keeps it; the next frame, past the duration, stops it.
  Frame();
  Frame();
  EXPECT_TRUE(short_->IsRunning());
  EXPECT_EQ(short_->GetElapsed(), 200.0f);
  Frame();
  EXPECT_FALSE(short_->IsRunning());
  EXPECT_EQ(Filters(*viewport), (std::vector<COM_INSTANCE>{first}));
  // The long effect needs two more frames: 500 of 500 keeps it running, 600 ends it. The limit of
  // 10 turns an effect that does not stop into a failed check instead of an endless loop.
  for (int32_t frame = 0; frame < 10 && long_->IsRunning(); ++frame) Frame();
  EXPECT_FALSE(long_->IsRunning());
  EXPECT_TRUE(Filters(*viewport).empty());
}

TEST_F(ViewportFilterFxTest, StopTakesOffTheFirstEqualEntryOnlyWhenRunning) {
  COM_INSTANCE viewportReference;
  SCRIPT_VIEWPORT* viewport = NewViewport(viewportReference);
  const COM_INSTANCE filter = NewFilter();
  const COM_INSTANCE other = NewFilter();
  VIEWPORT_FILTER_FX* a = NewFilterEffect(viewportReference, filter, 1000);
  VIEWPORT_FILTER_FX* b = NewFilterEffect(viewportReference, other, 1000);
  // a and c share one filter, so the list holds two equal entries that nothing in it ties to their
  // effects.
  VIEWPORT_FILTER_FX* c = NewFilterEffect(viewportReference, filter, 1000);
  a->Start();
  b->Start();
  c->Start();
  EXPECT_EQ(Filters(*viewport), (std::vector<COM_INSTANCE>{filter, other, filter}));
  // The search runs from the front, so c takes off the entry a had added and leaves its own. The
  // number of entries still matches the running effects, but the order changes from filter, other
  // to other, filter.
  c->Stop();
  EXPECT_EQ(Filters(*viewport), (std::vector<COM_INSTANCE>{other, filter}));
  c->Stop();  // not running: a's entry stays
  EXPECT_EQ(Filters(*viewport), (std::vector<COM_INSTANCE>{other, filter}));
  // A null filter is listed and taken off like any other.
  VIEWPORT_FILTER_FX* none = NewFilterEffect(viewportReference, COM_INSTANCE(), 1000);
  none->Start();
  EXPECT_EQ(Filters(*viewport), (std::vector<COM_INSTANCE>{other, filter, COM_INSTANCE()}));
  none->Stop();
  // a now removes the entry left by c. With as many stops as starts the list ends empty, whichever
  // equal entry each stop took.
  a->Stop();
  b->Stop();
  EXPECT_TRUE(Filters(*viewport).empty());
}

TEST_F(ViewportFilterFxTest, WithoutAViewportItRunsOutItsDuration) {
  VIEWPORT_FILTER_FX* effect = NewFilterEffect(COM_INSTANCE(), NewFilter(), 150);
  // Set before Start to see whether Start clears it. From 100 one frame leads to 200, past the
  // duration of 150; had it been reset, the frame would end at 100 and the effect would still run.
  effect->SetElapsed(100.0f);
  effect->Start();
  EXPECT_TRUE(effect->IsRunning());
  EXPECT_EQ(effect->GetElapsed(), 100.0f) << "not reset without a viewport";
  Frame();
  EXPECT_FALSE(effect->IsRunning());
}

TEST_F(ViewportFilterFxTest, TheSettersAcceptOnlyTheirClass) {
  COM_INSTANCE viewportReference;
  NewViewport(viewportReference);
  const COM_INSTANCE filter = NewFilter();
  VIEWPORT_FILTER_FX* effect = NewFilterEffect(viewportReference, filter, 100);
  // The two references are swapped on purpose: both are real objects of the wrong class, and the
  // old values must survive. Null, tried further down, is accepted and clears the value.
  effect->SetViewport(filter);
  effect->SetFilter(viewportReference);
  EXPECT_EQ(effect->GetViewportReference(), viewportReference);
  EXPECT_EQ(effect->GetFilter(), filter);
  effect->SetViewport(COM_INSTANCE());
  effect->SetFilter(COM_INSTANCE());
  EXPECT_TRUE(effect->GetViewportReference().IsNull());
  EXPECT_TRUE(effect->GetFilter().IsNull());
}

TEST_F(ViewportFilterFxTest, TheChunkNamesTheFilterOrNone) {
  struct CASE {
    int32_t classId, objectId;
    bool referenced;
  };
  // Object id 0 is a valid id and must not be mistaken for "none"; -1 in either place means none.
  // The last row has a usable object id, but its class is not the filter class.
  const CASE cases[] = {
      {VIEWPORT_FILTER_FX::FILTER_CLASS_ID, 12, true},  {VIEWPORT_FILTER_FX::FILTER_CLASS_ID, 0, true}, {-1, 12, false},
      {VIEWPORT_FILTER_FX::FILTER_CLASS_ID, -1, false}, {SCRIPT_VIEWPORT::CLASS_ID, 12, false},  // no filter class
  };
  // Filters 12 and 0 of the databank (not loaded: the chunk only names them).
  m_database->AddObject(VIEWPORT_FILTER_FX::FILTER_CLASS_ID, 12, std::vector<uint8_t>(16, 0));
  m_database->AddObject(VIEWPORT_FILTER_FX::FILTER_CLASS_ID, 0, std::vector<uint8_t>(16, 0));
  for (const CASE& c : cases) {
    SCOPED_TRACE(testing::Message() << c.classId << "/" << c.objectId);
    // The effect starts out with a filter, so the rows without a reference prove that the chunk
    // clears the old one and does not merely leave it alone.
    VIEWPORT_FILTER_FX* effect = NewFilterEffect(COM_INSTANCE(), NewFilter(), 100);
    std::vector<uint8_t> data = BYTES().Int(c.classId).Int(c.objectId).Get();
    KCORE::MEM_STREAM stream(data.data(), static_cast<int32_t>(data.size()));
    VIEWPORT_FILTER_FX::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(effect));
    ASSERT_EQ(!effect->GetFilter().IsNull(), c.referenced);
    // The handle is asked for its id without fetching the instance, as the filter is named but not
    // loaded.
    if (c.referenced) EXPECT_EQ(effect->GetFilter().GetHandle()->GetObjectId(), c.objectId);
  }
  // Cut short: nothing changes.
  const COM_INSTANCE filter = NewFilter();
  VIEWPORT_FILTER_FX* effect = NewFilterEffect(COM_INSTANCE(), filter, 100);
  // Four bytes of the eight. The -1 alone would already mean "no filter", so the unchanged filter
  // shows that nothing is applied until both numbers have been read.
  std::vector<uint8_t> data = BYTES().Int(-1).Get();
  KCORE::MEM_STREAM stream(data.data(), static_cast<int32_t>(data.size()));
  VIEWPORT_FILTER_FX::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(effect));
  EXPECT_EQ(effect->GetFilter(), filter);
}

TEST_F(ViewportFilterFxTest, TheImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout =
      KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, VIEWPORT_FILTER_FX::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), VIEWPORT_FILTER_FX::IMAGE_SIZE);
  constexpr int32_t kEffectId = 83;
  std::vector<uint8_t> image;
  {
    DATABANK_WRITER imageWriter;
    VIEWPORT_FILTER_FX stored(VIEWPORT_FILTER_FX::GetClassDescriptor(), nullptr);
    // 640 is the value to be recognised after loading. Viewport and filter are left unset, so
    // their slots have to come back as null references.
    stored.SetDuration(640);
    const int32_t object = imageWriter.AddObject(VIEWPORT_FILTER_FX::CLASS_ID, kEffectId, &stored);
    ASSERT_GE(object, 0);
    image = imageWriter.Image(object);
    // The image may be larger than the class's own part, but not smaller.
    ASSERT_GE(image.size(), VIEWPORT_FILTER_FX::IMAGE_SIZE);
  }
  DATABANK_WRITER writer;
  ASSERT_GE(writer.AddImage(VIEWPORT_FILTER_FX::CLASS_ID, kEffectId, image), 0);
  m_database->AddObject(VIEWPORT_FILTER_FX::CLASS_ID, kEffectId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kEffectId, VIEWPORT_FILTER_FX::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  // The cast gives null if the handle's instance is of another class, so the check below covers
  // both a missing and a wrong object.
  auto* loaded = dynamic_cast<VIEWPORT_FILTER_FX*>(handle->GetInstance());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetDuration(), 640);
  EXPECT_TRUE(loaded->GetViewportReference().IsNull());
  EXPECT_TRUE(loaded->GetFilter().IsNull());
}

}  // namespace VIEWPORT_FILTER_FX_TESTS
}  // namespace VYN::TEST
