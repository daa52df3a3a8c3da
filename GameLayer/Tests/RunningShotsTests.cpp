// The running shots: entries per start, the frame walk (an end notification
// that stops another shot or starts one mid-walk), the finished shots'
// removal, and the stop of the shots that drive a camera.
#include <vector>

#include "GameLayer/Sources/Camera/CameraLinks.h"
#include "GameLayer/Sources/Movie/RunningShots.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Tests/ShotSupport.h"

namespace VYN::TEST::RUNNING_SHOTS_TESTS {

using SINT::SHOT;

class RunningShotsTest : public SHOT_TEST {
 protected:
  void SetUp() override {
    SHOT_TEST::SetUp();
    // The program's list in place of the fixture's.
    SINT::InstallRunningShots();
  }
  void TearDown() override {
    SINT::ClearRunningShots();
    SINT::RUNNING_SHOTS::Install(nullptr);
    SINT::CAMERA_SHOT_LINK::Install(nullptr);
    SHOT_TEST::TearDown();
  }
  // A shot of two keys that far apart at the default speed (0.1 a
  // millisecond): 1,000 ms long for 100.
  SHOT* NewRunnableShot(float length = 100.0f) {
    SHOT* shot = NewShot();
    shot->AddKey(ShotKeyAt(0, 0, 0));
    shot->AddKey(ShotKeyAt(length, 0, 0));
    return shot;
  }
  static std::vector<SHOT*> Listed() {
    std::vector<SHOT*> shots;
    for (int32_t i = 0; i < SINT::GetRunningShotCount(); ++i) shots.push_back(SINT::GetRunningShot(i));
    return shots;
  }
};

TEST_F(RunningShotsTest, AShotStartedTwiceHasTwoEntriesAndBothLeaveWhenItEnds) {
  COM_INSTANCE camera;
  NewCamera(&camera);
  SHOT* shot = NewRunnableShot();
  ASSERT_NEAR(shot->GetDuration(), 1000.0f, 1.0f);
  SINT::UpdateShotsBy(100.0f);  // an empty list: nothing
  ASSERT_TRUE(shot->Start(camera, true, 0.0f));
  ASSERT_TRUE(shot->Start(camera, true, 0.0f));
  EXPECT_EQ(Listed(), (std::vector<SHOT*>{shot, shot}));
  SINT::UpdateShotsBy(100.0f);
  EXPECT_FLOAT_EQ(shot->GetElapsedTime(), 200.0f) << "advanced once per entry";
  for (int32_t frame = 0; frame < 4; ++frame) SINT::UpdateShotsBy(100.0f);
  EXPECT_TRUE(shot->IsFinished());
  EXPECT_EQ(SINT::GetRunningShotCount(), 0) << "both entries left in the frame it ended";
}

TEST_F(RunningShotsTest, FixedStepsPausesAndStopsWhilePaused) {
  COM_INSTANCE camera;
  NewCamera(&camera);
  SHOT* stepped = NewRunnableShot();
  SHOT* paused = NewRunnableShot();
  ASSERT_TRUE(stepped->Start(camera, true, 0.0f));
  stepped->SetFixedStep(50.0f);
  ASSERT_TRUE(paused->Start(camera, true, 0.0f));
  paused->Pause();
  SINT::UpdateShotsBy(100.0f);
  SINT::UpdateShotsBy(7.0f);
  EXPECT_FLOAT_EQ(stepped->GetElapsedTime(), 100.0f) << "50 ms a frame whatever the frame time";
  EXPECT_FLOAT_EQ(paused->GetElapsedTime(), 0.0f);
  EXPECT_EQ(Listed(), (std::vector<SHOT*>{stepped, paused})) << "a paused shot stays listed";
  stepped->SetFixedStep(0.0f);
  SINT::UpdateShotsBy(30.0f);
  EXPECT_FLOAT_EQ(stepped->GetElapsedTime(), 130.0f) << "back to the frame time";
  paused->Stop();
  EXPECT_EQ(Listed(), (std::vector<SHOT*>{stepped})) << "stopped while paused: out at once";
}

// The end notification of the first shot stops the second (not advanced
// again, its turn costs the third nothing) and starts a fourth (first
// advanced in the next frame).
TEST_F(RunningShotsTest, AnEndNotificationStopsAnotherShotMidWalk) {
  COM_INSTANCE camera;
  NewCamera(&camera);
  SHOT* ending = NewRunnableShot(15.0f);
  SHOT* stopped = NewRunnableShot();
  SHOT* third = NewRunnableShot();
  SHOT* started = NewRunnableShot();
  ASSERT_NEAR(ending->GetDuration(), 150.0f, 1.0f);
  static SHOT* s_toStop = nullptr;
  static SHOT* s_toStart = nullptr;
  static COM_INSTANCE* s_camera = nullptr;
  s_toStop = stopped;
  s_toStart = started;
  s_camera = &camera;
  ending->SetFinishedCallback(0, [](uint32_t, SHOT*) {
    s_toStop->Stop();
    s_toStart->Start(*s_camera, true, 0.0f);
  });
  for (SHOT* shot : {ending, stopped, third}) ASSERT_TRUE(shot->Start(camera, true, 0.0f));
  SINT::UpdateShotsBy(100.0f);
  ASSERT_FALSE(ending->IsFinished());
  SINT::UpdateShotsBy(100.0f);
  EXPECT_TRUE(ending->IsFinished());
  EXPECT_TRUE(stopped->IsFinished());
  EXPECT_FLOAT_EQ(stopped->GetElapsedTime(), 100.0f) << "not advanced after its stop";
  EXPECT_FLOAT_EQ(third->GetElapsedTime(), 200.0f) << "the third kept its turn";
  EXPECT_FLOAT_EQ(started->GetElapsedTime(), 0.0f) << "added during the walk: waits for the next one";
  EXPECT_EQ(Listed(), (std::vector<SHOT*>{third, started}));
  SINT::UpdateShotsBy(100.0f);
  EXPECT_FLOAT_EQ(started->GetElapsedTime(), 100.0f);
  EXPECT_FLOAT_EQ(third->GetElapsedTime(), 300.0f);
}

// Three shots, the first and third driving camera A: both stop, the second
// is left, first in the list. Through the script camera's own request.
TEST_F(RunningShotsTest, StopShotsUsingCameraStopsTheShotsThatDriveIt) {
  COM_INSTANCE cameraA, cameraB;
  SINT::SCRIPT_CAMERA* a = NewCamera(&cameraA);
  NewCamera(&cameraB);
  SHOT* first = NewRunnableShot();
  SHOT* second = NewRunnableShot();
  SHOT* third = NewRunnableShot();
  ASSERT_TRUE(first->Start(cameraA, true, 0.0f));
  ASSERT_TRUE(second->Start(cameraB, true, 0.0f));
  ASSERT_TRUE(third->Start(cameraA, true, 0.0f));
  a->StopShots();
  EXPECT_TRUE(first->IsFinished());
  EXPECT_TRUE(third->IsFinished());
  EXPECT_FALSE(second->IsFinished());
  EXPECT_EQ(Listed(), (std::vector<SHOT*>{second}));
  // A camera no shot drives stops nothing.
  SINT::StopShotsUsingCamera(cameraA);
  EXPECT_EQ(Listed(), (std::vector<SHOT*>{second}));
  SINT::ClearRunningShots();
  EXPECT_EQ(SINT::GetRunningShotCount(), 0);
  EXPECT_FALSE(second->IsFinished()) << "the clear tells no shot";
}

TEST_F(RunningShotsTest, AStoppedFollowingShotReleasesItsFollowCamera) {
  COM_INSTANCE camera, target;
  NewCamera(&camera);
  NewCamera(&target);
  SHOT* shot = NewRunnableShot();
  shot->SetTargetFollowing(true);
  shot->SetTarget(target);
  ASSERT_TRUE(shot->Start(camera, true, 0.0f));
  const COM_INSTANCE follow = shot->GetFollowCamera();
  ASSERT_FALSE(follow.IsNull());
  shot->SetupCamera();
  EXPECT_EQ(shot->GetFollowCamera(), follow) << "a second set-up keeps the camera";
  ASSERT_TRUE(SINT::SCRIPT_CAMERA::From(follow)->IsTargetFollowing());
  shot->Stop();
  int32_t finished = 0;
  SHOT::GetClassDescriptor()->CallMethod(SHOT::METHOD_IS_FINISHED, &m_objects.back(), &finished, nullptr);
  EXPECT_NE(finished & 0xFF, 0);
  EXPECT_TRUE(shot->GetFollowCamera().IsNull());
  EXPECT_FALSE(SINT::SCRIPT_CAMERA::From(follow)->IsTargetFollowing());
  EXPECT_EQ(SINT::GetRunningShotCount(), 0);
}

}  // namespace VYN::TEST::RUNNING_SHOTS_TESTS
