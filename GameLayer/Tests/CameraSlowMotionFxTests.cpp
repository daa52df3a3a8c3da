// Camera slow motion on the stepping time source: the cycle of free and
// pinned frames in whole milliseconds with the stop at the 32nd update for
// 1,000 ms, a duration of 0 that never ends, zero intervals, the start
// refused without a camera, the script methods, "CAMSM_FX" and the stored
// image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/ScriptFx/CameraSlowMotionFx.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/FakeTime.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace CAMERA_SLOW_MOTION_FX_TESTS {

using SINT::CAMERA_SLOW_MOTION_FX;

// Fixture that drives the effects by hand: time moves only when a test calls Frame, so each
// update's elapsed milliseconds are known in advance. Effects and cameras made through New stay
// referenced in m_held until TearDown, which is why the tests can work with bare pointers.
class CameraSlowMotionFxTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // The static initializer runs once per process, on the first test's SetUp; later tests reuse
    // the descriptors it set up.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)ready;
    m_time = FAKE_TIME::Install(1000.0f);
    // The clock and m_now both start at 1,000 ms, so the first Frame steps exactly one frame on
    // from the installed time. Changing one value without the other would alter the first step.
    m_time->UpdateAt(1000.0f);
    m_now = 1000.0f;
  }
  void TearDown() override {
    // The running effects are counted outside the fixture, so one left running would carry over
    // into the next test. They are stopped while m_held still refers to them. From gives null for
    // the script objects in the same list, which are skipped.
    for (const COM_INSTANCE& held : m_held)
      if (CAMERA_SLOW_MOTION_FX* effect = CAMERA_SLOW_MOTION_FX::From(held)) effect->Stop();
    m_held.clear();
    KCORE::TIME::Release();
    EXPECT_EQ(SINT::GetRunningScriptFxCount(), 0);
    DATABANK_TEST::TearDown();
  }

  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    // The copy in m_held keeps the object referenced after the caller's COM_INSTANCE has gone;
    // NewEffect relies on this, as it keeps only the pointer.
    m_held.push_back(reference);
    return reference;
  }
  CAMERA_SLOW_MOTION_FX* NewEffect() {
    return CAMERA_SLOW_MOTION_FX::From(New(CAMERA_SLOW_MOTION_FX::GetClassDescriptor()));
  }
  // A script object with a node.
  SINT::SCRIPT_OBJECT* NewCamera(COM_INSTANCE& reference) {
    reference = New(SINT::SCRIPT_OBJECT::GetClassDescriptor());
    SINT::SCRIPT_OBJECT* object = SINT::SCRIPT_OBJECT::From(reference);
    EXPECT_NE(object, nullptr);
    if (object->GetNode() == nullptr) object->CreateNode();
    EXPECT_NE(object->GetNode(), nullptr);
    return object;
  }
  // The owner's pose for update n: at x = n, turned n degrees about Y.
  static void Place(SINT::SCRIPT_OBJECT& camera, int32_t n) {
    camera.SetGlobalPosition(POINT3D(static_cast<float>(n), 0.0f, 0.0f));
    // The factor is pi / 180, turning n degrees into radians: n = 13 gives about 0.2269.
    camera.SetGlobalRotation(QUATERNION(VECTOR(0.0f, 1.0f, 0.0f), static_cast<float>(n) * 0.01745329f));
  }
  // One frame of 1/30 s (33 whole ms), then the walk of the running effects.
  void Frame() {
    // The clock steps by 33.33 ms, but the effect is expected to count 33 per update and drop the
    // fraction: after three frames its total is 99, not 100. Time has to move before the walk,
    // since the effects take their elapsed time from it.
    m_now += 1000.0f / 30.0f;
    m_time->UpdateAt(m_now);
    SINT::UpdateRunningScriptFx();
  }

  FAKE_TIME* m_time = nullptr;
  float m_now = 0.0f;
  std::vector<COM_INSTANCE> m_held;
};

TEST_F(CameraSlowMotionFxTest, FreeForTheCaptureIntervalPinnedForTheHoldTimeStoppedAtTheDuration) {
  COM_INSTANCE reference;
  SINT::SCRIPT_OBJECT* camera = NewCamera(reference);
  CAMERA_SLOW_MOTION_FX* effect = NewEffect();
  effect->SetCamera(reference);
  // Only the duration is set. The capture interval and hold time keep their defaults of 100 ms
  // each, which the table below depends on.
  effect->SetDuration(1000);
  Place(*camera, 0);
  effect->Start();
  EXPECT_TRUE(effect->IsRunning());
  EXPECT_EQ(effect->GetHeldPosition().x, 0.0f);
  EXPECT_FALSE(effect->IsHolding());
  // Update n pins the camera to the pose of the update that captured it;
  // 0 means it stays where its owner put it.
  const int32_t pinnedTo[33] = {
      0,                              // (no update 0)
      0,  0,  0,  0,  0,  5,  5,  5,  // 5 captures (132 >= 100), 6 to 8 pinned
      0,  0,  0,  0,  0,  13, 13, 13, // 9 frees, 13 captures
      0,  0,  0,  0,  0,  21, 21, 21, //
      0,  0,  0,  0,  0,  29, 29, 29, // 32: 1,023 ms counted reach 1,000: stopped
  };
  for (int32_t n = 1; n <= 32; ++n) {
    SCOPED_TRACE(n);
    // Checked before each update, this shows that update n - 1 did not end the effect. The limits
    // are compared with the time counted before the current update: update 31 sees 30 * 33 = 990
    // and goes on, update 32 sees 1,023 and stops.
    ASSERT_TRUE(effect->IsRunning());
    // The owner moves the camera first and the effect runs after it, so a pinned frame has to
    // overwrite a fresh pose. In the other order the pin would be lost.
    Place(*camera, n);
    Frame();
    const int32_t expected = pinnedTo[n] != 0 ? pinnedTo[n] : n;
    EXPECT_NEAR(camera->GetGlobalPosition().x, static_cast<float>(expected), 1e-4f);
    const QUATERNION turned = camera->GetGlobalRotation();
    const QUATERNION wanted(VECTOR(0.0f, 1.0f, 0.0f), static_cast<float>(expected) * 0.01745329f);
    // A turn about Y leaves x and z of the quaternion at 0, so y and w describe it fully.
    EXPECT_NEAR(turned.y, wanted.y, 1e-4f);
    EXPECT_NEAR(turned.w, wanted.w, 1e-4f);
    // The stopping update still adds its own 33 ms, so the total after update 32 is 1,056.
    EXPECT_EQ(effect->GetTotalTime(), 33 * n);
  }
  EXPECT_FALSE(effect->IsRunning());
  EXPECT_TRUE(effect->IsStopped());
  // The stop leaves the camera to its owner.
  Place(*camera, 40);
  Frame();
  EXPECT_EQ(camera->GetGlobalPosition().x, 40.0f);
}

TEST_F(CameraSlowMotionFxTest, ADurationOfZeroRunsUntilStoppedAndZeroIntervalsAreTakenAsTheyAre) {
  // With 30 and 30, update 1 sees 0 ms counted and stays free, update 2 sees 33 and captures,
  // update 3 sees 33 and releases. The count restarts at each change, so the release at update 3
  // cannot capture again until update 4.
  struct CASE {
    const char* what;
    int32_t capture, hold;
    // Holding after updates 1 to 6.
    bool holding[6];
  };
  const CASE cases[] = {
      {"the defaults", 100, 100, {false, false, false, false, true, true}},
      // Captures at once; each hold ends the update after its capture and
      // the next capture follows in the same update.
      {"capture interval 0, hold 0", 0, 0, {true, true, true, true, true, true}},
      // Captured again 33 ms after each release.
      {"capture interval 30, hold 30", 30, 30, {false, true, false, true, false, true}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    COM_INSTANCE reference;
    NewCamera(reference);
    CAMERA_SLOW_MOTION_FX* effect = NewEffect();
    effect->SetCamera(reference);
    effect->SetCaptureInterval(c.capture);
    effect->SetHoldTime(c.hold);
    effect->Start();
    for (int32_t n = 1; n <= 6; ++n) {
      Frame();
      EXPECT_EQ(effect->IsHolding(), c.holding[n - 1]) << "update " << n;
    }
    // With the six updates above this makes 106, or 3,498 ms counted, far beyond both intervals.
    // No duration was set, so the default of 0 is tested too.
    for (int32_t n = 0; n < 100; ++n) Frame();
    EXPECT_TRUE(effect->IsRunning()) << "a duration of 0 never ends the effect";
    effect->Stop();
    EXPECT_FALSE(effect->IsRunning());
  }
}

TEST_F(CameraSlowMotionFxTest, WithoutACameraTheEffectIsWarnedAndDoesNotStart) {
  CAMERA_SLOW_MOTION_FX* effect = NewEffect();
  effect->SetDuration(500);
  // Taken before the refused start, to show that the refusal is logged without being counted as a
  // failure.
  const int32_t failures = m_failures.Failures();
  effect->Start();
  EXPECT_FALSE(effect->IsRunning());
  EXPECT_TRUE(effect->IsStopped());
  EXPECT_TRUE(Logged("CAMERA_SLOW_MOTION_FX"));
  EXPECT_EQ(m_failures.Failures(), failures);
  // A camera released while the effect runs is no longer moved.
  COM_INSTANCE reference;
  NewCamera(reference);
  effect->SetCamera(reference);
  // An interval of 0 captures on the first update, so the camera is released in the middle of a
  // hold. The two updates after that run with no camera to pin. Three updates count 99 ms, well
  // short of the 500 set above, so the effect must still be running.
  effect->SetCaptureInterval(0);
  effect->Start();
  Frame();
  effect->ReleaseReferences();
  EXPECT_TRUE(effect->GetCamera().IsNull());
  Frame();
  Frame();
  EXPECT_TRUE(effect->IsRunning());
  effect->Stop();
}

TEST_F(CameraSlowMotionFxTest, ScriptMethodsChunkAndImage) {
  COM_INSTANCE reference = New(CAMERA_SLOW_MOTION_FX::GetClassDescriptor());
  CAMERA_SLOW_MOTION_FX* effect = CAMERA_SLOW_MOTION_FX::From(reference);
  COM_INSTANCE camera;
  NewCamera(camera);
  // Script arguments are passed as a pointer to 32-bit words; an object travels as the word from
  // GetWord.
  uint32_t word = camera.GetWord();
  reference.CallMethod(CAMERA_SLOW_MOTION_FX::METHOD_SET_CAMERA, &word, nullptr);
  EXPECT_TRUE(effect->GetCamera() == camera);
  // An object that is no script entity changes nothing.
  word = reference.GetWord();
  reference.CallMethod(CAMERA_SLOW_MOTION_FX::METHOD_SET_CAMERA, &word, nullptr);
  EXPECT_TRUE(effect->GetCamera() == camera);
  EXPECT_TRUE(Logged("method 19"));
  int32_t value = 250;
  reference.CallMethod(CAMERA_SLOW_MOTION_FX::METHOD_SET_CAPTURE_INTERVAL, &value, nullptr);
  value = 75;
  reference.CallMethod(CAMERA_SLOW_MOTION_FX::METHOD_SET_HOLD_TIME, &value, nullptr);
  EXPECT_EQ(effect->GetCaptureInterval(), 250);
  EXPECT_EQ(effect->GetHoldTime(), 75);
  // A word of 0 is accepted and clears the camera, unlike the wrong kind of object above, which
  // leaves the old one in place.
  word = 0;
  reference.CallMethod(CAMERA_SLOW_MOTION_FX::METHOD_SET_CAMERA, &word, nullptr);
  EXPECT_TRUE(effect->GetCamera().IsNull());
  // "CAMSM_FX" reads nothing.
  std::vector<uint8_t> data = BYTES().Int(1).Int(2).Get();
  // The stream holds eight bytes that could be read. A position still at 0 and the capture
  // interval of 250 set earlier show that the chunk neither consumes them nor changes the effect.
  KCORE::MEM_STREAM stream(data.data(), static_cast<int32_t>(data.size()));
  CAMERA_SLOW_MOTION_FX::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(effect));
  EXPECT_EQ(stream.GetPos(), 0);
  EXPECT_EQ(effect->GetCaptureInterval(), 250);

  const KCORE::IMAGE_LAYOUT* layout =
      KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, CAMERA_SLOW_MOTION_FX::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), CAMERA_SLOW_MOTION_FX::IMAGE_SIZE);
  constexpr int32_t kEffectId = 75;
  std::vector<uint8_t> image;
  {
    // This writer only produces the bytes. They are copied into image, which outlives the block,
    // and are then stored through a second writer, so the load below works from the raw image and
    // not from the live object.
    DATABANK_WRITER imageWriter;
    CAMERA_SLOW_MOTION_FX stored(CAMERA_SLOW_MOTION_FX::GetClassDescriptor(), nullptr);
    stored.SetDuration(900);
    stored.SetCaptureInterval(120);
    stored.SetHoldTime(80);
    const int32_t index = imageWriter.AddObject(CAMERA_SLOW_MOTION_FX::CLASS_ID, kEffectId, &stored);
    ASSERT_GE(index, 0);
    image = imageWriter.Image(index);
    ASSERT_GE(image.size(), CAMERA_SLOW_MOTION_FX::IMAGE_SIZE);
    int32_t stored32 = 0;
    std::memcpy(&stored32, &image[CAMERA_SLOW_MOTION_FX::HOLD_TIME_OFFSET], 4);
    EXPECT_EQ(stored32, 80);
    float w = 0.0f;
    // Three floats of 4 bytes come before w, hence the offset of 12.
    std::memcpy(&w, &image[CAMERA_SLOW_MOTION_FX::HELD_ORIENTATION_OFFSET + 12], 4);
    EXPECT_EQ(w, 1.0f) << "the identity orientation, w last";
  }
  DATABANK_WRITER writer;
  ASSERT_GE(writer.AddImage(CAMERA_SLOW_MOTION_FX::CLASS_ID, kEffectId, image), 0);
  // The class and id match those given to the writer, and FindHandle looks the object up by the
  // same pair.
  m_database->AddObject(CAMERA_SLOW_MOTION_FX::CLASS_ID, kEffectId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  COM_HANDLE* handle = FindHandle(kEffectId, CAMERA_SLOW_MOTION_FX::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* loaded = dynamic_cast<CAMERA_SLOW_MOTION_FX*>(handle->GetInstance());
  ASSERT_NE(loaded, nullptr);
  // 900, 120 and 80 differ from the defaults and from each other, so a field left unread or
  // swapped with another would show.
  EXPECT_EQ(loaded->GetDuration(), 900);
  EXPECT_EQ(loaded->GetCaptureInterval(), 120);
  EXPECT_EQ(loaded->GetHoldTime(), 80);
  EXPECT_EQ(loaded->GetHeldOrientation().w, 1.0f);
  EXPECT_TRUE(loaded->GetCamera().IsNull());
  EXPECT_FALSE(loaded->IsRunning());
}

}  // namespace CAMERA_SLOW_MOTION_FX_TESTS
}  // namespace VYN::TEST
