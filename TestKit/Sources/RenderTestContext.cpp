/*
 * Sets up a display context for a test by replacing process-wide hooks (log output, message boxes,
 * time source, device factories) and then opening the context through them. The hooks are plain
 * functions, so they reach the living test context through the globals below. The destructor takes
 * the device down first and the capture hooks last, so texts from the teardown are still captured.
 */
#include "TestKit/Sources/RenderTestContext.h"

#include <cstdlib>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelServ/Sources/GenericDisplay/RenderContextDx9Pc.h"
#include "Platform/Sources/MessageBox.h"
#include "TestKit/Sources/SteppingTime.h"

namespace VYN::TEST {

namespace {

// These globals serve one context, so two must not live at once: the second would take over the
// captured texts, and the end of either would stop the capture.
RENDER_TEST_CONTEXT* g_current = nullptr;
PLATFORM::RECORDING_DESCRIPTION g_description;
PLATFORM::RECORDING_GRAPHICS_SYSTEM* g_recording = nullptr;

class CAPTURE_SINK final : public KRN::I_OUTPUT {
 public:
  void Output(const char* text, int32_t) override {
    if (g_current != nullptr) g_current->AddMessage(text);
  }
};

int32_t CaptureBox(void*, const char* text, const char* caption, uint32_t) {
  // A null pointer becomes an empty text, because AddBox builds a std::string from it. The box
  // counts as answered with OK.
  if (g_current != nullptr) g_current->AddBox(caption != nullptr ? caption : "", text != nullptr ? text : "");
  return PLATFORM::IDOK;
}

PLATFORM::GFX_SYSTEM* NewRecordingSystem() {
  g_recording = new PLATFORM::RECORDING_GRAPHICS_SYSTEM(g_description);
  g_recording->AddRef();  // the test context's reference
  return g_recording;
}

KSERV::DISPLAY_CONTEXT* NewDeviceContext() { return new KCORE::RENDER_CONTEXT_DX9_PC(); }

}  // namespace

bool RENDER_TEST_CONTEXT::IsOpenGlAvailable(std::string* reason) {
  // Tries the real thing: makes a system and releases it at once, so nothing stays open after the
  // question.
  PLATFORM::GFX_SYSTEM* system = PLATFORM::CreateSurfacelessGraphicsSystem();
  if (system == nullptr) {
    if (reason != nullptr) *reason = std::string("EGL surfaceless OpenGL unavailable: ") + PLATFORM::GetOpenGlError();
    return false;
  }
  system->Release();
  return true;
}

RENDER_TEST_CONTEXT::RENDER_TEST_CONTEXT(const OPTIONS& options) {
  // The 1 replaces a value already in the environment, and the destructor does not put the old one
  // back.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  g_current = this;
  m_sink = new CAPTURE_SINK();
  RegisterOutput(static_cast<CAPTURE_SINK*>(m_sink));
  m_previousLogOutput = OS::IsLogOutputActive();
  OS::SetLogOutputActive(true);
  m_previousBox = reinterpret_cast<void*>(PLATFORM::SetMessageBoxHandler(&CaptureBox));
  STEPPING_TIME::Install(50.0f);

  g_description = options.description;
  // Cleared so that m_recording stays null when the recording factory is not called, instead of
  // taking an earlier context's pointer.
  g_recording = nullptr;
  // Both factories must be in place before CreateDisplayContext, which opens the device through
  // them.
  KCORE::RENDER_CONTEXT_DX9_PC::SetGraphicsSystemFactory(
      options.device == DEVICE::RECORDING ? &NewRecordingSystem : &PLATFORM::CreateSurfacelessGraphicsSystem);
  KSERV::SetDisplayContextFactory(&NewDeviceContext);
  RENDER_MANAGER::Release();
  // Opened windowed first, then sized and switched, as the kernel and the
  // application's start-up do.
  m_open = KSERV::CreateDisplayContext(options.displayMode);
  // Keeps the reference added in NewRecordingSystem, so the device log stays readable even if the
  // context is gone.
  m_recording = g_recording;
  RENDER_MANAGER* manager = RENDER_MANAGER::Instance();
  // A 640 x 480 window is already what the first opening gave. Any other choice opens again, and
  // that result replaces m_open: 800 x 600 windowed goes through SetWindowSize and Open(0).
  if (manager != nullptr && Context() != nullptr && (options.fullScreen || options.windowWidth != 640 || options.windowHeight != 480)) {
    Context()->SetWindowSize(options.windowWidth, options.windowHeight);
    if (options.fullScreen)
      m_open = manager->SetFullScreen(options.displayMode, true);
    else
      m_open = Context()->Open(0);
  }
}

RENDER_TEST_CONTEXT::~RENDER_TEST_CONTEXT() {
  // Textures a test keeps beyond its device give their device textures back
  // while that device is still there: a later device would release them.
  KCORE::TEXTURE_DX::ReleaseAllDeviceTextures();
  KCORE::TEXTURE_DX::FlushAllDeferredReleases();
  RENDER_MANAGER::Release();
  RENDER_MANAGER::SetContextFactory(nullptr);
  KSERV::SetDisplayContextFactory(nullptr);
  KCORE::RENDER_CONTEXT_DX9_PC::SetGraphicsSystemFactory(nullptr);
  // Comes after the manager's release, so the calls of the teardown still have a system to be
  // logged in.
  if (m_recording != nullptr) m_recording->Release();
  // The stepping time goes only after the device, whose waits on closing would otherwise take real
  // time.
  KCORE::TIME::Release();
  PLATFORM::SetMessageBoxHandler(reinterpret_cast<PLATFORM::MESSAGE_BOX_HANDLER>(m_previousBox));
  OS::SetLogOutputActive(m_previousLogOutput);
  // Unregistered before it is deleted, so no later log line reaches a dead sink.
  UnregisterOutput(static_cast<CAPTURE_SINK*>(m_sink));
  delete static_cast<CAPTURE_SINK*>(m_sink);
  g_current = nullptr;
}

KCORE::RENDER_CONTEXT_DX9_PC* RENDER_TEST_CONTEXT::Context() const {
  // Asks IsCreated first, so Instance is not called when there is no manager. A context of another
  // class also gives null, through the cast.
  if (!RENDER_MANAGER::IsCreated()) return nullptr;
  return dynamic_cast<KCORE::RENDER_CONTEXT_DX9_PC*>(RENDER_MANAGER::Instance()->GetRenderContext());
}

std::vector<std::string>& RENDER_TEST_CONTEXT::DeviceLog() {
  // The empty member gives OpenGL runs a valid reference to return.
  return m_recording != nullptr ? m_recording->Log() : m_emptyLog;
}

bool RENDER_TEST_CONTEXT::HasMessage(const std::string& text) const {
  for (const std::string& message : m_messages)
    if (message.find(text) != std::string::npos) return true;
  return false;
}

std::vector<uint32_t> RENDER_TEST_CONTEXT::ReadBackBuffer() const {
  KCORE::RENDER_CONTEXT_DX9_PC* context = Context();
  if (context == nullptr || context->GetDevice() == nullptr) return {};
  PLATFORM::GFX_DISPLAY_MODE mode{};
  context->GetDevice()->GetDisplayMode(&mode);
  // Sized by the mode the device reports, not by the options: 640 x 480 gives 307200 pixels. The
  // width is widened first so that the product is taken in size_t.
  std::vector<uint32_t> pixels(size_t{mode.width} * mode.height);
  context->GetDevice()->ReadBackBuffer(pixels.data());
  return pixels;
}

}  // namespace VYN::TEST
