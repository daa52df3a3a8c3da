// Cameras: projection parameters, near-plane corners, the dirty flag, the
// projection applied with the current viewport's field of view and the
// published node, the shared cylinder, the chunk, script methods and
// properties, and the databank image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Tests/AnimationTestSupport.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Math/Cylinder.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::TEST {
namespace {

using M3D::CAMERA;
using M3D::VIEWPORT;

class PROJECTION_CONTEXT : public RENDER_CONTEXT {};

// Each test starts with the camera and viewport classes initialised, but with no render context
// until it calls Context(). CAMERA alone also gets a class id table entry in SetUp, so it is the
// one entry TearDown clears.
class CameraTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    CAMERA::GetClassDescriptor()->Init();
    KCOM::SetClassIdTableEntry(CAMERA::GetClassDescriptor());
    VIEWPORT::GetClassDescriptor()->Init();
  }
  // The order matters. The display manager gives up its node and viewport first, so it refers to
  // nothing the test made once m_held and the class handles are dropped. The release switch is on
  // only around that dropping and is off again before the base teardown runs.
  void TearDown() override {
    DISPLAY_MANAGER::GetInstance()->SetCameraReferenceNode(COM_INSTANCE());
    DISPLAY_MANAGER::GetInstance()->SetCurrentViewport(COM_INSTANCE());
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    DropClassHandles(CAMERA::GetClassDescriptor());
    DropClassHandles(VIEWPORT::GetClassDescriptor());
    KCOM::ClearClassIdTableEntry(CAMERA::GetClassDescriptor());
    SetComInstanceReleaseDisabled(false);
    SceneTest::TearDown();
    // Runs after the base teardown, and only if Context() created the render manager; a test that
    // never asked for a context has nothing to release here.
    if (m_context != nullptr) RENDER_MANAGER::Release();
  }
  // The local reference ends with the call, yet tests keep using the raw pointer, so it is valid
  // only while something else holds the instance. Pass out when the test needs the reference
  // itself, as for CallMethod or SetNode.
  CAMERA* NewCamera(COM_INSTANCE* out = nullptr) {
    COM_INSTANCE reference = New(CAMERA::GetClassDescriptor());
    if (out != nullptr) *out = reference;
    return dynamic_cast<CAMERA*>(reference.GetCommunicator(0));
  }
  // Created on first use and then reused, so a test reads back projection values from the same
  // object the render manager was given. Call it before ApplyProjection if the applied values are
  // to be checked.
  PROJECTION_CONTEXT* Context() {
    if (m_context == nullptr) {
      m_context = new PROJECTION_CONTEXT;
      RENDER_MANAGER::Create(m_context);
    }
    return m_context;
  }
  // Makes a viewport of that size current.
  void CurrentViewport(float width, float height) {
    COM_INSTANCE viewport = New(VIEWPORT::GetClassDescriptor());
    dynamic_cast<VIEWPORT*>(viewport.GetCommunicator(0))->SetRect(0, 0, width, height);
    DISPLAY_MANAGER::GetInstance()->SetCurrentViewport(viewport);
  }
  PROJECTION_CONTEXT* m_context = nullptr;
};

TEST_F(CameraTest, DefaultsCornersAndTheDirtyFlag) {
  CAMERA* camera = NewCamera();
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->GetEntityType(), M3D::KIND_CAMERA);
  EXPECT_FLOAT_EQ(camera->GetFocalAngle(), 1.0471976f);
  EXPECT_FLOAT_EQ(camera->GetAspectRatio(), 1.3333334f);
  EXPECT_FLOAT_EQ(camera->GetNearDistance(), 1.0f);
  EXPECT_FLOAT_EQ(camera->GetFarDistance(), 15000.0f);
  EXPECT_TRUE(camera->IsProjectionDirty());
  // The focal angle spans the full width, so half of it gives the half width at near distance 1:
  // tan(0.5236) = 0.5774. Dividing by the aspect ratio 1.3333 gives the half height, 0.4330.
  const float w = std::tan(1.0471976f * 0.5f);
  const float h = w / 1.3333334f;
  EXPECT_NEAR(camera->GetCorner(0).x, w, 1e-6f);
  EXPECT_NEAR(camera->GetCorner(0).y, h, 1e-6f);
  EXPECT_NEAR(camera->GetCorner(2).x, -w, 1e-6f);
  EXPECT_NEAR(camera->GetCorner(2).y, -h, 1e-6f);
  EXPECT_EQ(camera->GetCorner(3).z, -1.0f);

  // No Context() is made in this test; the flag has to clear all the same.
  camera->ApplyProjection(false);
  EXPECT_FALSE(camera->IsProjectionDirty());
  // Equal values keep the camera clean.
  camera->SetFocalAngle(camera->GetFocalAngle());
  camera->SetAspectRatio(camera->GetAspectRatio());
  camera->SetNearClippingDistance(1.0f);
  camera->SetFarClippingDistance(15000.0f);
  // Writing a property goes through the same equality check as the setter, so an unchanged value
  // must not mark the camera dirty.
  camera->SetProperty(CAMERA::FAR_DISTANCE, 15000.0f);
  EXPECT_FALSE(camera->IsProjectionDirty());
  // The far distance moves no corner; the aspect ratio and near do.
  const VECTOR before = camera->GetCorner(0);
  camera->SetFarClippingDistance(500.0f);
  EXPECT_TRUE(camera->IsProjectionDirty());
  EXPECT_EQ(camera->GetCorner(0).x, before.x);
  EXPECT_EQ(camera->GetCorner(0).z, before.z);
  camera->SetAspectRatio(2.0f);
  // The width depends on the focal angle alone, so a new aspect ratio moves only the height:
  // 0.5774 / 2 = 0.2887.
  EXPECT_NEAR(camera->GetCorner(0).y, w / 2.0f, 1e-6f);
  camera->SetNearClippingDistance(2.0f);
  EXPECT_EQ(camera->GetCorner(1).z, -2.0f);
  // Corners scale with the near distance: at 2 the half width doubles to 1.1547, and corner 1 lies
  // on the negative x side.
  EXPECT_NEAR(camera->GetCorner(1).x, -2.0f * w, 1e-6f);
  // Properties read the fields and write through the setters.
  camera->SetProperty(CAMERA::FOCAL_ANGLE, 0.5f);
  EXPECT_EQ(camera->GetProperty(CAMERA::FOCAL_ANGLE), 0.5f);
  EXPECT_STREQ(CAMERA::PROPERTY_NAMES[CAMERA::NEAR_DISTANCE], "_rNearClippingDistance");
}

TEST_F(CameraTest, ProjectionFollowsTheCurrentViewport) {
  PROJECTION_CONTEXT* context = Context();
  struct CASE {
    float width, height, fieldOfView;
  };
  // The expected angles equal 2 * atan(tan(focal / 2) * 0.75 * height / width). For 100 x 100 that
  // is 2 * atan(0.4330) = 0.8173; for 50 x 100 it is 2 * atan(0.8660) = 1.4274.
  for (const CASE& c : {CASE{100, 100, 0.8173f}, CASE{50, 100, 1.4274f}}) {
    // A new camera for each case, because it starts dirty; one already applied would be skipped by
    // ApplyProjection(false).
    CAMERA* camera = NewCamera();
    CurrentViewport(c.width, c.height);
    camera->ApplyProjection(false);
    EXPECT_NEAR(context->GetFieldOfView(), c.fieldOfView, 1e-4f) << c.width;
    EXPECT_FLOAT_EQ(context->GetNearDistance(), 1.0f);
    EXPECT_FLOAT_EQ(context->GetFarDistance(), 15000.0f);
  }
  // The aspect ratio does not change the applied field of view.
  CAMERA* camera = NewCamera();
  CurrentViewport(100, 100);
  camera->SetAspectRatio(3.0f);
  camera->ApplyProjection(false);
  EXPECT_NEAR(context->GetFieldOfView(), 0.8173f, 1e-4f);
  // A clean camera applies nothing unless forced.
  context->SetProjection(0.1f, 2.0f, 3.0f, 0.0f);
  // The 0.1 put straight into the context is a marker: it survives only if this call leaves the
  // context alone.
  camera->ApplyProjection(false);
  EXPECT_FLOAT_EQ(context->GetFieldOfView(), 0.1f);
  camera->ApplyProjection(true);
  EXPECT_NEAR(context->GetFieldOfView(), 0.8173f, 1e-4f);
  // Without a current viewport the focal angle is used as it stands.
  DISPLAY_MANAGER::GetInstance()->SetCurrentViewport(COM_INSTANCE());
  // Forced, since the call before left the camera clean and none of its own parameters has
  // changed.
  camera->ApplyProjection(true);
  EXPECT_FLOAT_EQ(context->GetFieldOfView(), 1.0471976f);
}

TEST_F(CameraTest, TheNodeIsPublishedEvenWhenClean) {
  COM_INSTANCE self;
  CAMERA* camera = NewCamera(&self);
  NODE* node = NewNode();
  DISPLAY_MANAGER* dm = DISPLAY_MANAGER::GetInstance();
  const uint32_t word = P32<COM_HANDLE>(node->GetHandle()).Raw();
  // Method 16 sets the node from a handle packed into a 32-bit word, the form in which a script
  // passes it. Method 17, used below, takes no argument and clears the node.
  CAMERA::GetClassDescriptor()->CallMethod(16, &self, nullptr, const_cast<uint32_t*>(&word));
  EXPECT_EQ(camera->GetNode(), Ref(node));
  camera->ApplyProjection(false);
  EXPECT_FALSE(camera->IsProjectionDirty());
  // Emptying the published reference makes the next check meaningful: the camera is already clean,
  // so only a publication that ignores the dirty flag can bring the node back.
  dm->SetCameraReferenceNode(COM_INSTANCE());
  EXPECT_EQ(camera->ApplyProjection(false), node);
  EXPECT_EQ(dm->GetCameraReferenceNode(), Ref(node));

  // Not a node: refused, the node kept.
  COM_INSTANCE other;
  NewCamera(&other);
  EXPECT_FALSE(camera->SetNode(other));
  EXPECT_EQ(camera->GetNode(), Ref(node));
  CAMERA::GetClassDescriptor()->CallMethod(17, &self, nullptr, nullptr);
  EXPECT_TRUE(camera->GetNode().IsNull());
  EXPECT_EQ(camera->ApplyProjection(false), nullptr);
  // A camera without a node publishes null and so replaces the earlier node instead of leaving it
  // in place.
  EXPECT_TRUE(dm->GetCameraReferenceNode().IsNull());
}

TEST_F(CameraTest, OneCylinderForEveryCamera) {
  CAMERA* a = NewCamera();
  CAMERA* b = NewCamera();
  KCORE::BOUNDING_VOLUME* volume = a->GetBoundingVolume();
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume, b->GetBoundingVolume());
  auto* cylinder = dynamic_cast<KCORE::CYLINDER*>(volume);
  ASSERT_NE(cylinder, nullptr);
  cylinder->SetRadius(1.0f);
  // Asking for the volume again resets the shared cylinder to radius 35 and height 200, wiping the
  // radius of 1 set through the other camera. A caller must not expect its changes to last past
  // the next GetBoundingVolume.
  cylinder = dynamic_cast<KCORE::CYLINDER*>(b->GetBoundingVolume());
  EXPECT_EQ(cylinder->GetRadius(), 35.0f);
  EXPECT_EQ(cylinder->GetHeight(), 200.0f);
}

TEST_F(CameraTest, ChunkReadsFourFloatsAndRefusesAShortOne) {
  CAMERA* camera = NewCamera();
  // The body is four 4-byte floats in the order focal angle, aspect ratio, near, far.
  std::vector<uint8_t> bytes(16);
  const float values[4] = {0.5f, 2.0f, 3.0f, 400.0f};
  std::memcpy(bytes.data(), values, 16);
  ASSERT_TRUE(ReadFromBytes(bytes, [&](KCORE::IO_STREAM& s) { return camera->ReadBody(s); }));
  EXPECT_EQ(camera->GetFocalAngle(), 0.5f);
  EXPECT_EQ(camera->GetAspectRatio(), 2.0f);
  EXPECT_EQ(camera->GetNearDistance(), 3.0f);
  EXPECT_EQ(camera->GetFarDistance(), 400.0f);
  EXPECT_TRUE(camera->IsProjectionDirty());
  // One byte short of the fourth float: the read must report failure, and the far distance stays
  // at 400.
  bytes.resize(15);
  EXPECT_FALSE(ReadFromBytes(bytes, [&](KCORE::IO_STREAM& s) { return camera->ReadBody(s); }));
  EXPECT_EQ(camera->GetFarDistance(), 400.0f);

  KCORE::MEM_STREAM out(64);
  out.SetWriteMode(true);
  camera->WriteBody(out);
  // Writing gives the same 16 bytes that reading expects; a field added to one side must be added
  // to the other.
  EXPECT_EQ(out.GetSize(), 16);
}

using CameraImageTest = DATABANK_FIXTURE<CameraTest>;

TEST_F(CameraImageTest, CamerasRoundTripThroughADatabank) {
  DATABANK_WRITER writer;
  NODE* node = NewNode();
  (void)node;
  {
    // This camera is destroyed before StoreIn runs, so the writer must have taken all it needs
    // during AddObject.
    CAMERA camera(CAMERA::GetClassDescriptor(), nullptr);
    camera.SetFocalAngle(0.75f);
    camera.SetNearClippingDistance(2.0f);
    camera.SetFarClippingDistance(900.0f);
    ASSERT_GE(writer.AddObject(CAMERA::CLASS_ID, 71, &camera), 0);
  }
  COM_INSTANCE held(Handle(CAMERA::CLASS_ID, 71));
  writer.StoreIn(*m_database, 3);
  COM_INSTANCE bank(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 3));
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  auto* camera = Live<CAMERA>(CAMERA::CLASS_ID, 71);
  ASSERT_NE(camera, nullptr);
  EXPECT_FLOAT_EQ(camera->GetFocalAngle(), 0.75f);
  EXPECT_FLOAT_EQ(camera->GetNearDistance(), 2.0f);
  EXPECT_FLOAT_EQ(camera->GetFarDistance(), 900.0f);
  // The corners must agree with the loaded values, not the defaults: tan(0.75 / 2) * 2 = 0.7873.
  EXPECT_NEAR(camera->GetCorner(0).x, std::tan(0.375f) * 2.0f, 1e-6f);
  EXPECT_TRUE(camera->GetNode().IsNull());
  held.Clear();
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, CAMERA::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  // The registered layout and the class constant must change together when the image gains or
  // loses a field.
  EXPECT_EQ(layout->GetImageSize(), CAMERA::IMAGE_SIZE);
}

}  // namespace
}  // namespace VYN::TEST
