// The modeless dialogs drawn over the OpenGL device's image (EGL
// surfaceless, Mesa llvmpipe): a shown dialog's pixels reach the presented
// image, a hidden one's do not; the mouse clicks its button and Escape
// closes it, through the dialog's own actions, carried out after the draw.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Platform/Sources/App/DialogBase.h"
#include "Platform/Sources/App/DialogOverlay.h"
#include "Platform/Sources/App/DialogTemplate.h"
#include "Platform/Sources/Render/GraphicsDevice.h"

namespace VYN::PLATFORM {
namespace {

constexpr uint32_t kWidth = 320, kHeight = 240;
constexpr uint32_t kOverlayTemplate = 9301;
constexpr int32_t kPressId = 100;

class OVERLAY_TEST_DIALOG : public DIALOG_BASE {
 public:
  bool OnCommand(int32_t id, int32_t notification) override {
    commands.push_back(id);
    return DIALOG_BASE::OnCommand(id, notification);
  }
  std::vector<int32_t> commands;
};

class DialogOverlay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_system = CreateSurfacelessGraphicsSystem();
    DIALOG_TEMPLATE dialog;
    dialog.id = kOverlayTemplate;
    dialog.caption = "Overlay";
    dialog.width = 120;
    dialog.height = 60;
    dialog.items = {{-1, CONTROL_KIND::STATIC_TEXT, "Hello", 4, 4, 60, 8},
                    {kPressId, CONTROL_KIND::PUSH_BUTTON, "Press", 4, 20, 50, 14}};
    DIALOG_TEMPLATE::Register(dialog);
  }
  static void TearDownTestSuite() {
    if (s_system != nullptr) s_system->Release();
    s_system = nullptr;
  }
  void SetUp() override {
    if (s_system == nullptr) GTEST_SKIP() << "no EGL surfaceless OpenGL: " << GetOpenGlError();
    GFX_PRESENT_PARAMETERS p{};
    p.backBufferWidth = kWidth;
    p.backBufferHeight = kHeight;
    p.windowed = true;
    ASSERT_EQ(s_system->CreateDevice(0, GFX_DEVTYPE_HAL, nullptr, 0, &p, &m_device), GFX_OK);
  }
  void TearDown() override {
    m_dialog.DestroyWindow();
    RunDialogOverlayActions();
    if (m_device != nullptr) m_device->Release();
  }
  // One frame: black, presented (the dialogs drawn over it).
  void Frame() {
    m_device->Clear(0, nullptr, GFX_CLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(m_device->Present(), GFX_OK);
  }
  // Pixels of the presented image that are not black.
  int32_t LitPixels() {
    std::vector<uint32_t> pixels(kWidth * kHeight);
    m_device->GetFrontBufferData(pixels.data());
    int32_t lit = 0;
    for (uint32_t pixel : pixels) lit += (pixel & 0x00FFFFFFu) != 0 ? 1 : 0;
    return lit;
  }
  // The pixel's brightest channel.
  uint32_t Brightness(uint32_t x, uint32_t y) {
    std::vector<uint32_t> pixels(kWidth * kHeight);
    m_device->GetFrontBufferData(pixels.data());
    const uint32_t pixel = pixels[y * kWidth + x];
    return std::max({pixel & 0xFF, (pixel >> 8) & 0xFF, (pixel >> 16) & 0xFF});
  }

  static GFX_SYSTEM* s_system;
  GFX_DEVICE* m_device = nullptr;
  OVERLAY_TEST_DIALOG m_dialog;
};

GFX_SYSTEM* DialogOverlay::s_system = nullptr;

TEST_F(DialogOverlay, AShownDialogIsDrawnOverTheImageAtTheTopLeft) {
  Frame();
  EXPECT_EQ(LitPixels(), 0) << "no dialog, nothing drawn";
  ASSERT_TRUE(m_dialog.Create(kOverlayTemplate));
  Frame();
  EXPECT_EQ(LitPixels(), 0) << "a dialog starts hidden";
  m_dialog.ShowWindow(true);
  Frame();
  const int32_t lit = LitPixels();
  EXPECT_GT(lit, 2000) << "the dialog's window, title and controls";
  EXPECT_LT(lit, static_cast<int32_t>(kWidth * kHeight) / 2) << "the window covers only its own place";
  // The window stands near the image's top-left corner (its first rows are
  // the image's top rows), the rest of the image stays black.
  EXPECT_GT(Brightness(40, 20), 0u) << "the title bar";
  EXPECT_EQ(Brightness(kWidth - 4, kHeight - 4), 0u);
}

// The dialogs go over the presented image, not into the back buffer: a
// frame that draws nothing presents the same image again, the dialog once
// over the last picture, not once more over its own translucent window.
TEST_F(DialogOverlay, AFrameThatDrawsNothingShowsTheDialogOnceOverTheLastPicture) {
  ASSERT_TRUE(m_dialog.Create(kOverlayTemplate));
  m_dialog.ShowWindow(true);
  // The dialog's window settles in its first frames.
  for (int32_t frame = 0; frame < 3; ++frame) Frame();
  std::vector<uint32_t> first(kWidth * kHeight), again(kWidth * kHeight), back(kWidth * kHeight);
  m_device->GetFrontBufferData(first.data());
  m_device->ReadBackBuffer(back.data());
  int32_t lit = 0;
  for (uint32_t pixel : back) lit += (pixel & 0x00FFFFFFu) != 0 ? 1 : 0;
  EXPECT_EQ(lit, 0) << "the back buffer keeps the black frame drawn into it";
  for (int32_t frame = 0; frame < 3; ++frame) ASSERT_EQ(m_device->Present(), GFX_OK);
  m_device->GetFrontBufferData(again.data());
  int32_t differing = 0;
  for (size_t i = 0; i < first.size(); ++i) differing += first[i] != again[i] ? 1 : 0;
  EXPECT_EQ(differing, 0);
}

TEST_F(DialogOverlay, TheMouseClicksAButtonAndEscapeClosesTheDialog) {
  ASSERT_TRUE(m_dialog.Create(kOverlayTemplate));
  m_dialog.ShowWindow(true);
  Frame();
  // The button at (4, 20) dialog units, 50 x 14, below the title bar.
  const float x = 16.0f + 8.0f + 4 * 1.75f + 30.0f;
  const float y = 16.0f + 19.0f + 8.0f + 20 * 1.75f + 10.0f;
  SetDialogOverlayMouse(x, y, false);
  Frame();
  SetDialogOverlayMouse(x, y, true);
  Frame();
  SetDialogOverlayMouse(x, y, false);
  Frame();
  EXPECT_TRUE(m_dialog.commands.empty()) << "nothing runs inside the draw";
  EXPECT_EQ(RunDialogOverlayActions(), 1);
  ASSERT_EQ(m_dialog.commands.size(), 1u);
  EXPECT_EQ(m_dialog.commands[0], kPressId);

  PressDialogOverlayKey(true);
  Frame();
  EXPECT_EQ(RunDialogOverlayActions(), 1);
  EXPECT_EQ(m_dialog.commands.back(), IDC_CANCEL);
  EXPECT_FALSE(m_dialog.IsCreated()) << "Escape ends the modeless dialog";
  Frame();
  EXPECT_EQ(LitPixels(), 0);
}

}  // namespace
}  // namespace VYN::PLATFORM
