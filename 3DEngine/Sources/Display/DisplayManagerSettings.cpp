// The display settings of DISPLAY_MANAGER and the one place of the frame
// where changes reach the device (ApplyChanges).
#include <algorithm>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/M3D/EngineLinks.h"
#include "KernelCore/Sources/Display/RenderPipelineDx.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelServ/Sources/GenericDisplay/DisplayContext.h"
#include "Platform/Sources/Render/GraphicsDevice.h"

namespace VYN {

namespace {

// The three flags form a short chain. Setters raise s_changePending, CommitChanges turns it into
// s_applyChanges, and ApplyChanges clears that once the work is done. s_deviceResetNeeded is
// raised by an anti-aliasing change and adds a device re-open to the same pass. They are file
// statics, not members, so the static accessors can serve them without a manager.
bool s_changePending = false;
bool s_applyChanges = false;
bool s_deviceResetNeeded = false;

// The device's capabilities, or none (every optional feature refused).
const PLATFORM::GFX_CAPS& CapabilitiesOf(const RENDER_CONTEXT* context) {
  // Static, so the reference outlives the call. All its fields are zero, which makes each bit test
  // on it fail.
  static const PLATFORM::GFX_CAPS none{};
  const PLATFORM::GFX_CAPS* caps = context != nullptr ? context->GetDeviceCapabilities() : nullptr;
  return caps != nullptr ? *caps : none;
}

}  // namespace

bool DISPLAY_MANAGER::IsChangePending() { return s_changePending; }
bool DISPLAY_MANAGER::IsApplyRequested() { return s_applyChanges; }
bool DISPLAY_MANAGER::IsDeviceResetNeeded() { return s_deviceResetNeeded; }
void DISPLAY_MANAGER::RaisePending() { s_changePending = true; }
// Drops a change not yet committed as well as one committed but not yet applied. The settings
// themselves keep their values.
void DISPLAY_MANAGER::ResetRequestFlags() { s_changePending = s_applyChanges = s_deviceResetNeeded = false; }

// ---------------------------------------------------------------- setters

void DISPLAY_MANAGER::SelectResolution(int32_t mode) {
  // An empty mode list has nothing to select.
  if (m_modes.empty()) return;
  // With four modes, 9 selects mode 3 and -1 selects mode 0.
  m_selectedMode = std::clamp(mode, 0, static_cast<int32_t>(m_modes.size()) - 1);
  // The size is copied because ApplyChanges sizes the window from the requested pair, not from the
  // mode list. m_windowSizeRequested stays as it was, so on its own this selection waits for a
  // commit.
  m_requestedWidth = m_modes[static_cast<size_t>(m_selectedMode)].width;
  m_requestedHeight = m_modes[static_cast<size_t>(m_selectedMode)].height;
  s_changePending = true;
}

void DISPLAY_MANAGER::RequestWindowSize(int32_t width, int32_t height) {
  m_requestedWidth = width;
  m_requestedHeight = height;
  // This flag alone makes step 4 of ApplyChanges resize the window, without any commit. Negative
  // or zero sizes are not filtered here.
  m_windowSizeRequested = true;
  s_changePending = true;
}

bool DISPLAY_MANAGER::IsTextureFilterSupported(int32_t filter) const {
  const PLATFORM::GFX_CAPS& caps = CapabilitiesOf(GetContext());
  switch (filter) {
    case 0:
      return (caps.textureFilterCaps & PLATFORM::GFX_PTFILTERCAPS_MINFPOINT) != 0;
    case 1:
    case 2:
      // Filters 1 and 2 ask for the same single capability.
      return (caps.textureFilterCaps & PLATFORM::GFX_PTFILTERCAPS_MINFLINEAR) != 0;
    case 3:
    case 4:
    case 5:
    case 6: {
      // Filter 5 needs 1 << 3 = 8: a device whose maxAnisotropy is 4 refuses it but accepts filter
      // 4, which needs 1 << 2 = 4.
      const uint32_t needed = 1u << (filter - 2);  // 2, 4, 8, 16
      return (caps.textureFilterCaps & PLATFORM::GFX_PTFILTERCAPS_MINFANISOTROPIC) != 0 &&
             caps.maxAnisotropy >= needed;
    }
    default:
      return false;
  }
}

bool DISPLAY_MANAGER::SetTextureFilter(int32_t filter) {
  // A refused filter leaves both the current one and the pending flag alone.
  if (!IsTextureFilterSupported(filter)) return false;
  m_textureFilter = filter;
  s_changePending = true;
  return true;
}

bool DISPLAY_MANAGER::IsEnvironmentMapSupported(int32_t mode) const {
  const PLATFORM::GFX_CAPS& caps = CapabilitiesOf(GetContext());
  switch (mode) {
    case 0:
      // Mode 0 switches the mapping off, so it is accepted even when no capabilities are known.
      return true;
    case 1:
      return (caps.vertexProcessingCaps & PLATFORM::GFX_VTXPCAPS_TEXGEN) != 0;
    case 2:
      return (caps.textureCaps & PLATFORM::GFX_PTEXTURECAPS_CUBEMAP) != 0;
    default:
      return false;
  }
}

bool DISPLAY_MANAGER::SetEnvironmentMapMode(int32_t mode) {
  if (!IsEnvironmentMapSupported(mode)) return false;
  m_environmentMap = mode;
  // The context knows only on or off; the difference between modes 1 and 2 lives in
  // m_environmentMap. It is told at once, so no pending flag is raised.
  if (RENDER_CONTEXT* context = GetContext()) context->SetEnvironmentMapping(mode != 0);
  return true;
}

bool DISPLAY_MANAGER::SetBumpEnvironmentMap(bool on) {
  // Switching off is accepted whatever the device can do; only switching on asks for the
  // capability.
  if (!on) {
    m_bumpEnvironmentMap = false;
    return true;
  }
  if ((CapabilitiesOf(GetContext()).textureOpCaps & PLATFORM::GFX_TEXOPCAPS_BUMPENVMAP) == 0) return false;
  m_bumpEnvironmentMap = true;
  s_changePending = true;
  return true;
}

void DISPLAY_MANAGER::SetTextureQuality(int32_t quality) {
  if (quality == m_textureQuality) return;
  m_textureQuality = quality;
  // HD textures hold the streaming mode at 2 whatever the quality. Otherwise the scale is
  // reversed: quality 0 gives mode 2, 1 gives 1 and 2 gives 0. A value outside 0 to 2 is stored
  // but leaves the streaming mode alone.
  DISPLAY_DEVICE& device = DISPLAY_DEVICE::Get();
  if (device.AreHdTexturesOn())
    device.SetTextureStreamingMode(2);
  else if (quality >= 0 && quality <= 2)
    device.SetTextureStreamingMode(2 - quality);
  s_changePending = true;
}

void DISPLAY_MANAGER::SetAntialiasingMode(int32_t mode) {
  RENDER_CONTEXT* context = GetContext();
  // The level is kept by the context, not by a member, so without a context the request is lost.
  if (context == nullptr) return;
  // A change raises both flags; setting the current mode leaves any change
  // already pending alone.
  if (context->GetAntialiasingLevel() == mode) return;
  context->SetAntialiasingLevel(mode);
  s_changePending = true;
  // The context already holds the new level; this makes the committed pass release and re-open the
  // device.
  s_deviceResetNeeded = true;
}

void DISPLAY_MANAGER::SetShadowsSetting(bool on) {
  m_dynamicShadows = on;
  // The program's setting holds from the first frame: the context starts
  // with shadow maps, and a committed change would be the next to apply it.
  if (RENDER_CONTEXT* context = GetContext()) context->SetShadowMode(on ? 2 : 0);
}

// Unlike SetShadowsSetting this leaves the context alone: step 5 of ApplyChanges turns the flag
// into shadow mode 2 or 0.
void DISPLAY_MANAGER::SetDynamicShadows(bool on) {
  m_dynamicShadows = on;
  s_changePending = true;
}

void DISPLAY_MANAGER::SetDetailMap(bool on) {
  m_detailMap = on;
  s_changePending = true;
}

void DISPLAY_MANAGER::SetFrontBufferEffects(bool on) {
  m_frontBufferEffects = on;
  s_changePending = true;
}

// A setter called after this raises the pending flag again. Its value is still picked up if
// ApplyChanges has not run yet, since that method reads the members and not a copy made here.
void DISPLAY_MANAGER::CommitChanges() {
  if (!s_changePending) return;
  s_applyChanges = true;
  s_changePending = false;
}

// ---------------------------------------------------------------- apply

void DISPLAY_MANAGER::EndSceneIfOpen(RENDER_CONTEXT* context) {
  // The test lets several steps of one ApplyChanges call end the scene without ending it twice.
  if (context->IsInScene()) context->EndScene();
}

// Shared end of steps 2 to 5, run after InitScreenResources. It leaves a scene open for the
// drawing that follows, whichever state the step left it in.
void DISPLAY_MANAGER::CommonTail(RENDER_CONTEXT* context) {
  if (!context->IsInScene()) context->BeginScene();
  // The shadow references lay their screen quads out for the new display.
  if (context->GetRenderPipeline() != nullptr) context->GetRenderPipeline()->ResetShadowReferences();
  M3D::ENGINE_MANAGERS::Get().RefreshScreenSize();
  InvalidateLayouts();
  // This is where the texture filter reaches the stages. As every path comes through here, a
  // filter still waiting for its commit goes out with, for instance, a window resize.
  for (uint32_t stage = 0; stage < context->GetUsableTextureStageCount(); ++stage)
    context->GetStageCache().SetFilter(stage, static_cast<uint32_t>(m_textureFilter));
}

// The steps are independent: each has its own request, and several can run in one call. The four
// that rebuild the display share one shape: flush the deferred deletes, end the scene and release
// the screen resources, change the device or window, then rebuild and run CommonTail.
void DISPLAY_MANAGER::ApplyChanges(RENDER_CONTEXT* context) {
  if (context == nullptr) return;
  KSERV::DISPLAY_CONTEXT* window = KSERV::GetDisplayContext();
  DISPLAY_DEVICE& device = DISPLAY_DEVICE::Get();

  // 1. Hardware cursor.
  device.ApplyCursorVisibility();
  // The cursor follows the mouse on every call, with or without a request.
  int32_t mouseX = 0, mouseY = 0;
  OS::GetMousePosition(&mouseX, &mouseY);
  device.SetCursorPosition(mouseX, mouseY);

  // 2. Full-screen switch.
  if (context->ConsumeFullScreenSwitchRequest()) {
    LogMessage("DISPLAY_MANAGER : FullScreenSwitchRequested!");
    FlushDeferredDeletes();
    EndSceneIfOpen(context);
    ReleaseScreenResources();
    RENDER_MANAGER* manager = RENDER_MANAGER::Instance();
    // The flag follows what the switch achieved: a refused switch leaves
    // the display as it was.
    if (manager != nullptr && manager->SetFullScreen(m_selectedMode, !m_fullScreen)) m_fullScreen = !m_fullScreen;
    // Needed even after a refused switch, because the screen resources were released before it was
    // tried.
    InitScreenResources();
    CommonTail(context);
  }

  // 3. Global re-initialisation (HD-texture switch or device request).
  if (context->ConsumeTextureReloadRequest()) {
    LogMessage("DISPLAY_MANAGER : GlobalReinitRequested!");
    FlushDeferredDeletes();
    ReleaseScreenResources();
    EndSceneIfOpen(context);
    // The device objects go before the device is opened again, and the screen resources are made
    // only once it is open.
    context->ReleaseDeviceObjects();
    context->Open(0);
    InitScreenResources();
    CommonTail(context);
  }

  // 4. Window size (in a window only; a request made in full screen waits).
  if (m_windowSizeRequested && !m_fullScreen) {
    LogMessage("DISPLAY_MANAGER : ChangeWindowSizeRequested!");
    FlushDeferredDeletes();
    ReleaseScreenResources();
    // The scene the engine opened ends before the device is re-opened, as
    // on the other paths.
    EndSceneIfOpen(context);
    context->ReleaseDeviceObjects();
    // Sits between release and open, so the device is re-opened on a window that already has its
    // new size.
    if (window != nullptr) window->SetWindowSize(m_requestedWidth, m_requestedHeight);
    context->Open(0);
    InitScreenResources();
    CommonTail(context);
    m_windowSizeRequested = false;
  }

  // 5. Committed settings.
  if (s_applyChanges) {
    LogMessage("DISPLAY_MANAGER : ApplyChanges!");
    FlushDeferredDeletes();
    EndSceneIfOpen(context);
    ReleaseScreenResources();
    // Reached only for a committed change, so a new anti-aliasing level waits here until
    // CommitChanges is called.
    if (s_deviceResetNeeded) {
      context->ReleaseDeviceObjects();
      if (window != nullptr) window->SetWindowSize(m_requestedWidth, m_requestedHeight);
      context->Open(0);
      s_deviceResetNeeded = false;
    }
    const uint32_t options = context->GetDisplayOptionBits();
    // Touches bit 0x40 alone: options 0x01 become 0x41 with the effects on, and 0x41 goes back to
    // 0x01 with them off.
    context->SetDisplayOptionBits(m_frontBufferEffects ? (options | 0x40u) : (options & ~0x40u));
    // Repeated outside the reset branch because a change without a device reset must still bring
    // in the size SelectResolution chose.
    if (window != nullptr) window->SetWindowSize(m_requestedWidth, m_requestedHeight);
    context->SetShadowMode(m_dynamicShadows ? 2 : 0);
    // Passes the current full-screen state, so this applies the selected mode without switching
    // between window and full screen.
    if (RENDER_MANAGER* manager = RENDER_MANAGER::Instance()) manager->SetFullScreen(m_selectedMode, m_fullScreen);
    // Tested again because the device may just have been re-opened. A mode it cannot do leaves the
    // context's mapping as it is.
    if (IsEnvironmentMapSupported(m_environmentMap)) context->SetEnvironmentMapping(m_environmentMap != 0);
    InitScreenResources();
    CommonTail(context);
    s_applyChanges = false;
  }
}

}  // namespace VYN
