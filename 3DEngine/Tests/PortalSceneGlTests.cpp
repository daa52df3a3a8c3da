// A two-zone scene drawn by the viewport display on OpenGL (EGL surfaceless,
// llvmpipe): the camera's hall holds a coloured triangle, a twin portal into
// a cellar holding another, and a mirror reflecting a triangle behind the
// camera. The pixels show each zone where it is seen, the reflection only
// inside the mirror, and the clear colour elsewhere.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/SortedPortalZone.h"
#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Display/ViewportList.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/MirrorPortal.h"
#include "3DEngine/Sources/SceneGraph/Entities/Portal/TwinPortal.h"
#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Math/Aabb.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/PortalChunkWriter.h"
#include "TestKit/Sources/RenderTestContext.h"

namespace VYN::TEST {
namespace {

using M3D::CAMERA;
using M3D::MIRROR_PORTAL;
using M3D::PORTAL_ABC;
using M3D::TWIN_PORTAL;
using M3D::VIEWPORT;
using M3D::VIEWPORT_LIST;

constexpr int32_t kTrianglesClass = 2911;

// An entity that draws flat triangles in world space.
class TRIANGLES_ENTITY : public ENTITY_ABC {
 public:
  TRIANGLES_ENTITY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : ENTITY_ABC(descriptor, handle, 18) {}
  bool IsVisible(void*) override { return true; }
  void Display(void*) override {
    RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext();
    context->SetWorldMatrix(&MATRIX::IDENTITY);
    context->GetStateCache().SetZEnable(true);
    context->SetZWriteEnable(true);
    context->SetAlphaBlendEnable(false);
    for (size_t i = 0; i + 2 < corners.size(); i += 3) context->DrawTriangle(&corners[i], colour);
  }
  // A square in the plane z as two triangles.
  void AddSquare(float x0, float y0, float x1, float y1, float z) {
    for (const VECTOR& v : {VECTOR(x0, y0, z), VECTOR(x1, y0, z), VECTOR(x1, y1, z), VECTOR(x0, y0, z),
                            VECTOR(x1, y1, z), VECTOR(x0, y1, z)})
      corners.push_back(v);
  }
  std::vector<VECTOR> corners;
  COLOR_FLOAT colour{1.0f, 1.0f, 1.0f, 1.0f};
};

// The surfaces of the mirror are its material's business: drawn here as
// nothing, so that the pixels show the reflection itself.
class MASKS_ONLY_DRAWS : public M3D::PORTAL_DRAWS {
 public:
  void DrawNow(KCORE::GEOMETRY_ABC& geometry, const MATRIX& world, KCORE::SHADER_ABC* shader,
               uint32_t referenceFlags) override {
    if (referenceFlags != 0x24) M3D::PORTAL_DRAWS::DrawNow(geometry, world, shader, referenceFlags);
  }
  // Geometry read from its stream carries no draw range of its own: the
  // whole index list is drawn.
  void DrawGeometryNow(KCORE::GEOMETRY_ABC& geometry) override {
    auto* device = dynamic_cast<KCORE::GEOMETRY_DX*>(&geometry);
    if (device == nullptr) return;
    if (device->GetDrawElementCount() == 0) device->SetDrawElementCount(static_cast<uint32_t>(device->GetIndexCount()));
    device->Draw();
  }
};

MATRIX HalfTurn(float x, float y, float z) {
  MATRIX m = MATRIX::IDENTITY;
  m.m[0][0] = -1.0f;
  m.m[2][2] = -1.0f;
  m.SetTranslation(VECTOR(x, y, z));
  return m;
}

class PortalSceneGl : public SceneTest {
 protected:
  static int32_t Construct(void* self, void*, void* arguments) {
    new (self) TRIANGLES_ENTITY(s_triangles.get(), static_cast<COM_HANDLE*>(arguments));
    return 0;
  }
  static int32_t Destruct(void* self, void*, void*) {
    static_cast<TRIANGLES_ENTITY*>(static_cast<KCOM::COMMUNICATOR*>(self))->~TRIANGLES_ENTITY();
    return 0;
  }
  static void Init(KCOM::CLASS_DESCRIPTOR* descriptor) { descriptor->SetConstructDestruct(&Construct, &Destruct); }
  static inline std::unique_ptr<KCOM::COMMUNICATOR_DESCRIPTOR> s_triangles;

  void SetUp() override {
    SceneTest::SetUp();
    std::string reason;
    if (!RENDER_TEST_CONTEXT::IsOpenGlAvailable(&reason)) GTEST_SKIP() << reason;
    if (s_triangles == nullptr)
      s_triangles = std::make_unique<KCOM::COMMUNICATOR_DESCRIPTOR>(
          VYN_STRING(""), kTrianglesClass, nullptr, static_cast<int32_t>(sizeof(TRIANGLES_ENTITY)), &Init,
          VYN_STRING(""), ENTITY_ABC::GetClassDescriptor());
    s_triangles->Init();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : Descriptors()) {
      d->Init();
      KCOM::SetClassIdTableEntry(d);
    }
    RENDER_TEST_CONTEXT::OPTIONS options;
    options.device = RENDER_TEST_CONTEXT::DEVICE::OPENGL;
    m_screen = std::make_unique<RENDER_TEST_CONTEXT>(options);
    ASSERT_TRUE(m_screen->IsOpen());
    if (!m_screen->Context()->IsStencilAvailable()) GTEST_SKIP() << "the device has no stencil buffer";
    M3D::PORTAL_DRAWS::Install(&m_draws);
    InstallPortalTree(true);
  }
  void TearDown() override {
    M3D::PORTAL_DRAWS::Install(nullptr);
    InstallPortalTree(false);
    if (m_screen != nullptr && m_screen->Context() != nullptr) m_screen->Context()->SetShader(nullptr);
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* d : Descriptors()) {
      DropClassHandles(d);
      KCOM::ClearClassIdTableEntry(d);
    }
    if (s_triangles != nullptr) DropClassHandles(s_triangles.get());
    SetComInstanceReleaseDisabled(false);
    // The context goes before the scene's memory does.
    m_screen.reset();
    SceneTest::TearDown();
  }
  static std::vector<KCOM::COMMUNICATOR_DESCRIPTOR*> Descriptors() {
    return {TWIN_PORTAL::GetClassDescriptor(), MIRROR_PORTAL::GetClassDescriptor(), CAMERA::GetClassDescriptor(),
            VIEWPORT::GetClassDescriptor()};
  }
  NODE* Place(NODE* zone, const COM_INSTANCE& entity, const MATRIX& place) {
    NODE* node = NewNode();
    node->SetEntityReference(entity);
    node->SetLocalMatrix(place);
    EXPECT_TRUE(zone->AttachChild(Ref(node), false));
    return node;
  }
  TRIANGLES_ENTITY* Square(NODE* zone, float x0, float y0, float x1, float y1, float z, COLOR_FLOAT colour) {
    COM_INSTANCE entity = New(s_triangles.get());
    auto* triangles = dynamic_cast<TRIANGLES_ENTITY*>(entity.GetCommunicator(0));
    triangles->AddSquare(x0, y0, x1, y1, z);
    triangles->colour = colour;
    NODE* node = Place(zone, entity, MATRIX::IDENTITY);
    ZoneOf(zone)->AddMeshNode(node);
    return triangles;
  }
  template <typename T>
  T* Portal(NODE* zone, const MATRIX& place, float halfSize, NODE** nodeOut) {
    COM_INSTANCE entity = New(T::GetClassDescriptor());
    T* portal = dynamic_cast<T*>(entity.GetCommunicator(0));
    PORTAL_CHUNK_DATA data = MakeSquarePortal(halfSize);
    data.recordCapacity = 2;
    data.flags = PORTAL_ABC::FLAG_AABB | PORTAL_ABC::FLAG_LOCAL_VOLUME;
    std::vector<uint8_t> bytes = PortalBodyBytes(data, 10, false);
    if constexpr (std::is_same_v<T, TWIN_PORTAL>) bytes = PortalBodyBytes(data, 10, true);
    KCORE::MEM_STREAM in(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_TRUE(portal->ReadChunkBody(in, 10));
    portal->InstanciateReferences(1);
    NODE* node = Place(zone, entity, place);
    ZoneOf(zone)->AddPortalNode(node);
    ZoneOf(zone)->AddPortalListNode(node);
    if (nodeOut != nullptr) *nodeOut = node;
    return portal;
  }
  uint32_t Pixel(const std::vector<uint32_t>& pixels, int32_t x, int32_t y) const {
    return pixels[static_cast<size_t>(y) * 640 + static_cast<size_t>(x)] & 0x00FFFFFFu;
  }

  std::unique_ptr<RENDER_TEST_CONTEXT> m_screen;
  MASKS_ONLY_DRAWS m_draws;
};

TEST_F(PortalSceneGl, EachZoneIsSeenWhereItsPortalShowsIt) {
  NODE* scene = NewNode(SCENE_GRAPH::CLASS_ID);
  NODE* hall = NewZoneNode(-1000.0f, 1000.0f);
  NODE* cellar = NewZoneNode(-1000.0f, 1000.0f);
  ASSERT_TRUE(scene->AttachChild(Ref(hall), false));
  ASSERT_TRUE(scene->AttachChild(Ref(cellar), false));

  // COLOR_FLOAT is built from alpha, red, green, blue.
  const COLOR_FLOAT red(1.0f, 1.0f, 0.0f, 0.0f), green(1.0f, 0.0f, 1.0f, 0.0f), blue(1.0f, 0.0f, 0.0f, 1.0f);
  // In the hall: red below the portals; green behind the camera, seen only
  // in the mirror.
  Square(hall, -1.0f, -5.0f, 1.0f, -3.0f, -15.0f, red);
  Square(hall, -30.0f, -30.0f, 30.0f, 30.0f, 5.0f, green);
  // In the cellar: blue behind the door.
  Square(cellar, -7.0f, -1.0f, -5.0f, 1.0f, -20.0f, blue);

  NODE* doorExit = nullptr;
  TWIN_PORTAL* door = Portal<TWIN_PORTAL>(hall, Translation(-3.0f, 0.0f, -10.0f), 1.0f, nullptr);
  Portal<TWIN_PORTAL>(cellar, HalfTurn(-3.0f, 0.0f, -10.0f), 1.0f, &doorExit);
  ASSERT_TRUE(door->SetTwinNode(Ref(doorExit)));
  Portal<MIRROR_PORTAL>(hall, Translation(3.0f, 0.0f, -10.0f), 2.0f, nullptr);

  COM_INSTANCE cameraEntity = New(CAMERA::GetClassDescriptor());
  NODE* cameraNode = Place(hall, cameraEntity, MATRIX::IDENTITY);
  VIEWPORT* viewport = dynamic_cast<VIEWPORT*>(New(VIEWPORT::GetClassDescriptor()).GetCommunicator(0));
  viewport->SetCameraNode(Ref(cameraNode));
  viewport->SetFlag(4, false);  // no shadows
  DISPLAY_MANAGER::GetInstance()->SetCurrentViewport(COM_INSTANCE(viewport->GetHandle()));
  DISPLAY_MANAGER::GetInstance()->SetCurrentViewportFlags(viewport->GetFlags());

  RENDER_CONTEXT* context = m_screen->Context();
  context->SetLightingEnable(false);
  ASSERT_TRUE(context->BeginScene());
  viewport->Display();
  context->EndScene();
  const std::vector<uint32_t> pixels = m_screen->ReadBackBuffer();
  ASSERT_EQ(pixels.size(), 640u * 480u);

  // Screen positions of world points seen from the camera.
  const float t = std::tan(CAMERA::FieldOfViewInViewport(1.0471976f, 100.0f, 100.0f) * 0.5f);
  auto sx = [&](float x, float z) { return static_cast<int32_t>(320.0f + (x / -z) / (t * 640.0f / 480.0f) * 320.0f); };
  auto sy = [&](float y, float z) { return static_cast<int32_t>(240.0f - (y / -z) / t * 240.0f); };
  struct PROBE {
    const char* what;
    int32_t x, y;
    uint32_t colour;
  } probes[] = {
      {"the hall's red square", sx(0.0f, -15.0f), sy(-4.0f, -15.0f), 0xFF0000u},
      {"the cellar through the door", sx(-6.0f, -20.0f), sy(0.0f, -20.0f), 0x0000FFu},
      {"the reflection inside the mirror", sx(3.0f, -10.0f), sy(0.0f, -10.0f), 0x00FF00u},
      {"no reflection just above the mirror", sx(3.0f, -10.0f), sy(2.4f, -10.0f), 0x000000u},
      {"no cellar beside the door", sx(-4.6f, -10.0f), sy(0.0f, -10.0f), 0x000000u},
      {"the clear colour above the portals", 320, 20, 0x000000u},
  };
  // Channels within 8 of the expected ones (the device's colour rounding).
  auto near = [](uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8)
      if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 8) return false;
    return true;
  };
  for (const PROBE& p : probes) {
    const uint32_t at = Pixel(pixels, p.x, p.y);
    EXPECT_TRUE(near(at, p.colour)) << p.what << " at " << p.x << "," << p.y << ": " << std::hex << at;
  }
}

}  // namespace
}  // namespace VYN::TEST

namespace VYN::TEST {
namespace {

// A zone entity that hands one glow entry to the record its zone is drawn
// through, so that the viewport's glow runs.
class GLOWING_ENTITY : public ENTITY_ABC {
 public:
  GLOWING_ENTITY(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : ENTITY_ABC(descriptor, handle, 18) {}
  bool IsVisible(void*) override { return true; }
  void Display(void* context) override {
    auto* parameters = static_cast<::VYN::DISPLAY_PARAMETERS*>(context);
    NODE* node = parameters->GetPointer<NODE>(::VYN::DISPLAY_PARAMETERS::WORD_CURRENT_NODE);
    if (M3D::SORTED_PORTAL_ZONE* record = DISPLAY_MANAGER::GetInstance()->GetCurrentRecord())
      record->AddHdr(M3D::HDR_OBJECT(node, 0, true));
  }
};

constexpr int32_t kGlowingClass = 2912;

class ViewportGlowGl : public PortalSceneGl {
 protected:
  static int32_t ConstructGlowing(void* self, void*, void* arguments) {
    new (self) GLOWING_ENTITY(s_glowing.get(), static_cast<COM_HANDLE*>(arguments));
    return 0;
  }
  static int32_t DestructGlowing(void* self, void*, void*) {
    static_cast<GLOWING_ENTITY*>(static_cast<KCOM::COMMUNICATOR*>(self))->~GLOWING_ENTITY();
    return 0;
  }
  static void InitGlowing(KCOM::CLASS_DESCRIPTOR* descriptor) {
    descriptor->SetConstructDestruct(&ConstructGlowing, &DestructGlowing);
  }
  static inline std::unique_ptr<KCOM::COMMUNICATOR_DESCRIPTOR> s_glowing;

  void SetUp() override {
    PortalSceneGl::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (s_glowing == nullptr)
      s_glowing = std::make_unique<KCOM::COMMUNICATOR_DESCRIPTOR>(
          VYN_STRING(""), kGlowingClass, nullptr, static_cast<int32_t>(sizeof(GLOWING_ENTITY)), &InitGlowing,
          VYN_STRING(""), ENTITY_ABC::GetClassDescriptor());
    s_glowing->Init();
    // The work surfaces are made on the device now open.
    DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
    display->ReleaseScreenResources();
    display->InitScreenResources();
  }
  void TearDown() override {
    if (DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstancePointer()) display->ReleaseScreenResources();
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    if (s_glowing != nullptr) DropClassHandles(s_glowing.get());
    DropClassHandles(VIEWPORT_LIST::GetClassDescriptor());
    SetComInstanceReleaseDisabled(false);
    PortalSceneGl::TearDown();
  }
  // A white, opaque band across the view (rows 235 to 245) in a hall whose
  // glowing entity makes the viewport's glow run, seen by a viewport with
  // only vertical glow passes: its glow spreads above and below the band.
  VIEWPORT* GlowingBand() {
    NODE* hall = NewZoneNode(-1000.0f, 1000.0f);
    COM_INSTANCE glowing = New(s_glowing.get());
    ZoneOf(hall)->AddMeshNode(Place(hall, glowing, MATRIX::IDENTITY));
    Square(hall, -20.0f, -0.1f, 20.0f, 0.1f, -10.0f, COLOR_FLOAT(1.0f, 1.0f, 1.0f, 1.0f));
    COM_INSTANCE cameraEntity = New(CAMERA::GetClassDescriptor());
    NODE* cameraNode = Place(hall, cameraEntity, MATRIX::IDENTITY);
    VIEWPORT* viewport = dynamic_cast<VIEWPORT*>(New(VIEWPORT::GetClassDescriptor()).GetCommunicator(0));
    viewport->SetCameraNode(Ref(cameraNode));
    viewport->SetFlags(VIEWPORT::FLAG_VISIBLE | VIEWPORT::FLAG_GLOW | VIEWPORT::FLAG_CLEAR_COLOR |
                       VIEWPORT::FLAG_CLEAR_DEPTH);
    viewport->SetClearColor(COLOR(0u));
    viewport->SetGlowPasses(0, 2);
    viewport->SetGlowIntensity(1.0f);
    return viewport;
  }
};

// Only vertical glow passes: the glow of a bright band spreads above and
// below it (the passes start from the band extracted into the first work
// surface and the composite reads the second).
TEST_F(ViewportGlowGl, VerticalOnlyPassesSpreadTheGlowVertically) {
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  ASSERT_NE(display->GetWorkSurface(DISPLAY_MANAGER::TARGET_GLOW1), nullptr) << "work surfaces on the device";
  VIEWPORT* viewport = GlowingBand();
  display->SetCurrentViewport(COM_INSTANCE(viewport->GetHandle()));
  display->SetCurrentViewportFlags(viewport->GetFlags());

  RENDER_CONTEXT* context = m_screen->Context();
  ASSERT_TRUE(context->BeginScene());
  viewport->Display();
  context->EndScene();
  const std::vector<uint32_t> pixels = m_screen->ReadBackBuffer();
  ASSERT_EQ(pixels.size(), 640u * 480u);
  int32_t top = -1, bottom = -1;
  for (int32_t y = 0; y < 480; ++y)
    if (Pixel(pixels, 320, y) == 0xFFFFFFu) {
      if (top < 0) top = y;
      bottom = y;
    }
  ASSERT_GE(top, 0) << "the band is drawn";
  EXPECT_EQ(Pixel(pixels, 320, 100), 0u) << "far from the band the frame stays black";
  // The surfaces' filtering alone spreads the band by one row; the passes
  // carry the glow three rows and more.
  EXPECT_NE(Pixel(pixels, 320, top - 3), 0u) << "the glow reaches above the band (rows " << top << " to " << bottom
                                              << ")";
  EXPECT_NE(Pixel(pixels, 320, bottom + 3), 0u) << "and below it";
  EXPECT_EQ(Pixel(pixels, 320, top - 12), 0u);
}

// With front-buffer effects the display draws its frame straight onto the
// back buffer, which holds images as the off-screen frame target does: the
// glowing frame (a screen effect that copies and reads the image) comes out
// as the one drawn into the target and copied onto the back buffer, to the
// byte, and the target is left as it was.
TEST_F(ViewportGlowGl, TheFrameDrawnStraightOntoTheBackBufferIsTheOneTheTargetWouldGive) {
  DISPLAY_MANAGER* display = DISPLAY_MANAGER::GetInstance();
  RENDER_CONTEXT* context = m_screen->Context();
  RENDER_SURFACE* target = display->GetWorkSurface(DISPLAY_MANAGER::TARGET_OFFSCREEN);
  ASSERT_NE(target, nullptr) << "front-buffer effects on the device";
  EXPECT_EQ(DISPLAY_MANAGER::GetFrameOnBackBuffer(context, target), context->GetBackBufferHolder());
  VIEWPORT_LIST::GetClassDescriptor()->Init();
  COM_INSTANCE list = New(VIEWPORT_LIST::GetClassDescriptor());
  dynamic_cast<VIEWPORT_LIST*>(list.GetCommunicator(0))->Append(COM_INSTANCE(GlowingBand()->GetHandle()));

  auto displayFrame = [&] {
    display->SetViewportList(list);
    ASSERT_TRUE(context->BeginScene());
    display->Display();
    context->EndScene();
    display->SetViewportList(COM_INSTANCE());
  };
  // A first frame, after which the glow's work surfaces hold what every
  // later frame finds there.
  displayFrame();

  // The frame drawn into the off-screen target, then copied.
  RENDER_SURFACE* backBuffer = context->GetBackBuffer();
  RENDER_SURFACE* depth = context->GetDepthSurface();
  ASSERT_TRUE(context->BeginScene());
  context->SetRenderTarget(target, depth);
  dynamic_cast<VIEWPORT_LIST*>(list.GetCommunicator(0))->Display();
  context->SetRenderTarget(backBuffer, depth);
  context->StretchSurface(target, context->GetBackBufferHolder(), 0, 0, 640, 480);
  context->EndScene();
  const std::vector<uint32_t> copied = m_screen->ReadBackBuffer();

  // The display's frame, the target black again and the back buffer white.
  DISPLAY_MANAGER::ClearToOpaqueBlack(context, target);
  const COLOR white(0xFFFFFFFFu);
  context->Clear(1, &white, 1.0f, 0);
  displayFrame();
  const std::vector<uint32_t> straight = m_screen->ReadBackBuffer();
  ASSERT_EQ(straight.size(), copied.size());
  size_t differing = 0;
  for (size_t i = 0; i < straight.size(); ++i) differing += straight[i] != copied[i] ? 1 : 0;
  EXPECT_EQ(differing, 0u) << "pixels of the display's frame unlike the copied one";
  EXPECT_NE(Pixel(straight, 320, 240), 0u) << "the band is drawn";

  // The target still holds the black it was cleared to.
  context->StretchSurface(target, context->GetBackBufferHolder(), 0, 0, 640, 480);
  const std::vector<uint32_t> left = m_screen->ReadBackBuffer();
  size_t drawn = 0;
  for (uint32_t pixel : left) drawn += pixel != 0xFF000000u ? 1 : 0;
  EXPECT_EQ(drawn, 0u) << "pixels drawn into the off-screen target";
}

}  // namespace
}  // namespace VYN::TEST
