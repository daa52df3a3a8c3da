// Recorded frames: a four-key shot and then a target-following shot drive a
// script camera through the running-shot list, 100 ms a frame; each frame
// the camera node's global matrix is compared with a table computed from
// the path's formulas (Kochanek-Bartels tangents, the cubic Hermite point,
// even turns about one axis, the target's frame combined with the offset).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Tests/ShotSupport.h"
#include "KernelCore/Sources/Math/Matrix.h"

namespace VYN::TEST {
namespace {

using SINT::SCRIPT_CAMERA;
using SINT::SHOT;

class ShotFrameTest : public SHOT_TEST {};

MATRIX Frame(const VECTOR& position, const QUATERNION& rotation) {
  MATRIX m = MATRIX::IDENTITY;
  m.SetRotation(rotation);
  m.SetTranslation(position);
  return m;
}

void ExpectMatrix(const MATRIX& actual, const MATRIX& expected, float tolerance, int32_t frame) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(actual.m[r][c], expected.m[r][c], r == 3 ? tolerance * 100.0f : tolerance)
          << "frame " << frame << " [" << r << "][" << c << "]";
}

// (2s^3 - 3s^2 + 1) p0 + (-2s^3 + 3s^2) p1 + (s^3 - 2s^2 + s) t0 + (s^3 - s^2) t1
VECTOR Hermite(const VECTOR& p0, const VECTOR& p1, const VECTOR& t0, const VECTOR& t1, float s) {
  const float s2 = s * s, s3 = s2 * s;
  return p0 * (2 * s3 - 3 * s2 + 1) + p1 * (-2 * s3 + 3 * s2) + t0 * (s3 - 2 * s2 + s) + t1 * (s3 - s2);
}

TEST_F(ShotFrameTest, AFourKeyShotThenATargetFollowingOne) {
  COM_INSTANCE cameraRef;
  SCRIPT_CAMERA* camera = NewCamera(&cameraRef);
  M3D::NODE* node = camera->GetNode();
  ASSERT_NE(node, nullptr);
  m_shots.list.SetFrameStep(100.0f);

  // Four keys 100 apart round three sides of a square, turning 30 degrees
  // about Y at each key.
  const VECTOR p[4] = {VECTOR(0, 0, 0), VECTOR(100, 0, 0), VECTOR(100, 0, -100), VECTOR(0, 0, -100)};
  SHOT* shot = NewShot();
  for (int k = 0; k < 4; ++k) shot->AddKey(ShotKeyAt(p[k].x, p[k].y, p[k].z, ShotAboutY(30.0f * k), 1.0f + 0.1f * k));
  // The tangents by the formulas: interior keys the mean of their chords
  // (equal segments), end keys along their chord as long as the neighbour's.
  const float half = std::sqrt(50.0f * 50.0f * 2.0f);
  const VECTOR out[3] = {VECTOR(half, 0, 0), VECTOR(50, 0, -50), VECTOR(-50, 0, -50)};
  const VECTOR in[4] = {VECTOR(0, 0, 0), VECTOR(50, 0, -50), VECTOR(-50, 0, -50), VECTOR(-half, 0, 0)};

  ASSERT_TRUE(shot->Start(cameraRef, true, 0.0f));
  EXPECT_FLOAT_EQ(shot->GetDuration(), 3000.0f);
  ExpectMatrix(node->GetGlobalMatrix(), Frame(p[0], ShotAboutY(0)), 1e-5f, 0);
  for (int32_t frame = 1; frame < 30; ++frame) {
    m_shots.list.UpdateShots();
    m_cameras.following.UpdateTargetFollowingCameras();
    const float d = 10.0f * frame;  // 0.1 units a millisecond
    const int i = std::min(static_cast<int>(d / 100.0f), 2);
    const float s = (d - 100.0f * i) / 100.0f;
    const VECTOR position = Hermite(p[i], p[i + 1], out[i], in[i + 1], s);
    ExpectMatrix(node->GetGlobalMatrix(), Frame(position, ShotAboutY(0.3f * d)), 1e-4f, frame);
    EXPECT_NEAR(camera->GetFocalAngle(), 1.0f + 0.001f * d, 1e-5f) << frame;
    ASSERT_FALSE(shot->IsFinished()) << frame;
  }
  m_shots.list.UpdateShots();
  EXPECT_TRUE(shot->IsFinished());
  ExpectMatrix(node->GetGlobalMatrix(), Frame(p[3], ShotAboutY(90)), 1e-5f, 30);
  EXPECT_NEAR(camera->GetFocalAngle(), 1.3f, 1e-6f);
  EXPECT_EQ(m_shots.list.CountOf(shot), 0);

  // The same camera, now driven through a target-following shot: the target
  // stands at (500, 0, 0) turned 90 degrees; the keys are offsets from it.
  COM_INSTANCE targetRef, keyCameraRef;
  SCRIPT_CAMERA* target = NewCamera(&targetRef);
  target->SetGlobalPosition(POINT3D(500, 0, 0));
  target->SetGlobalRotation(ShotAboutY(90));
  SCRIPT_CAMERA* keyCamera = NewCamera(&keyCameraRef);
  keyCamera->SetTargetFollowing(true);
  SHOT* following = NewShot();
  keyCamera->SetOffset(VECTOR(0, 0, 100));
  keyCamera->SetOffsetRotation(ShotAboutY(0));
  ASSERT_TRUE(following->AddKeyFromCamera(keyCameraRef));
  keyCamera->SetOffset(VECTOR(100, 0, 100));
  keyCamera->SetOffsetRotation(ShotAboutY(30));
  ASSERT_TRUE(following->AddKeyFromCamera(keyCameraRef));
  ASSERT_TRUE(following->IsTargetFollowing());
  following->SetTarget(targetRef);

  ASSERT_TRUE(following->Start(cameraRef, true, 0.0f));
  const COM_INSTANCE followRef = following->GetFollowCamera();
  ASSERT_FALSE(followRef.IsNull());
  EXPECT_EQ(m_cameras.following.CountOf(followRef), 1);
  EXPECT_FALSE(camera->IsTargetFollowing());
  const MATRIX targetFrame = Frame(VECTOR(500, 0, 0), ShotAboutY(90));
  for (int32_t frame = 0; frame < 10; ++frame) {
    if (frame > 0) {
      m_shots.list.UpdateShots();
      m_cameras.following.UpdateTargetFollowingCameras();
    }
    const float d = 10.0f * frame;
    // The offset path is the straight chord; the turn the plain slerp.
    MATRIX expected;
    expected.SetMul(Frame(VECTOR(d, 0, 100), ShotAboutY(0.3f * d)), targetFrame);
    ExpectMatrix(node->GetGlobalMatrix(), expected, 1e-4f, frame);
    ASSERT_FALSE(following->IsFinished()) << frame;
  }
  const MATRIX before = node->GetGlobalMatrix();
  m_shots.list.UpdateShots();
  EXPECT_TRUE(following->IsFinished());
  // Ended: the driven camera's own offsets take the last key; its pose is
  // left as the last frame put it, and the follow camera goes on following.
  EXPECT_TRUE(camera->GetOffset().IsEqual(VECTOR(100, 0, 100)));
  EXPECT_TRUE(SameShotRotation(camera->GetOffsetRotation(), ShotAboutY(30)));
  ExpectMatrix(node->GetGlobalMatrix(), before, 1e-6f, 10);
  EXPECT_EQ(m_cameras.following.CountOf(followRef), 1);
  following->Stop();
  EXPECT_EQ(m_cameras.following.CountOf(followRef), 0);
  EXPECT_TRUE(following->GetFollowCamera().IsNull());
}

}  // namespace
}  // namespace VYN::TEST
