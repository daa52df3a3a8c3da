/*
 * Keeps one process-wide manager that owns the render context and video player, and opens, reopens
 * and releases them. The context holds activity flags, window sizes, scene state, blend factors
 * and the current material, which it passes towards a device when there is one. Activity depends
 * on per-context flags and on two process-wide ones. SCRIPT_HOLD's flag is derived from these and
 * from which context is current, so a change to either must be followed by Refresh. Factories have
 * to be installed before CreateContext is called, while Create takes a ready context instead.
 */
#include "KernelCore/Sources/Display/RenderManager.h"

#include "KernelCore/Sources/Display/GeometryManager.h"

#include <cstring>

#include "KernelCore/Sources/Display/ShaderRenderers.h"
#include "KernelCore/Sources/Display/VideoManagerPc.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/MaterialColors.h"
#include "KernelCore/Sources/Math/Vector.h"

#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "Platform/Sources/Render/GraphicsDevice.h"

namespace VYN {

namespace {
// The two activity switches live outside the context, so they keep their values when a context is
// deleted and replaced.
bool g_alwaysActive = false;
bool g_applicationActive = false;
RENDER_MANAGER* g_renderManager = nullptr;

// Blend factor index of an engine blend mode, -1 for a mode without one.
int32_t BlendFactorOfMode(int32_t mode) {
  // Not a full inverse pair with BlendModeOfFactor: mode 6 gives factor 2 and comes back as 6, but
  // mode 5 gives -1 here.
  switch (mode) {
    case 0: return 0;  // zero
    case 1: return 1;  // one
    case 6: return 2;  // source alpha
    case 7: return 3;  // inverse source alpha
    default: return -1;
  }
}

// Factor 0 and factors outside 1 to 3 both read as mode 0, so a result of 0 does not prove that
// the factor is zero.
int32_t BlendModeOfFactor(int32_t factor) {
  switch (factor) {
    case 1: return 1;
    case 2: return 6;
    case 3: return 7;
    default: return 0;
  }
}
}  // namespace

// m_materialSet is still false here, so the null material gets past SetMaterial's early return and
// the default is really stored. The virtual ApplyDeviceMaterial runs as the base version during
// construction.
RENDER_CONTEXT::RENDER_CONTEXT() { SetMaterial(nullptr); }

RENDER_CONTEXT::~RENDER_CONTEXT() {
  // The manager may still point to this context while it is being destroyed. Passing it as the one
  // going makes Refresh count it as absent and not query it.
  SCRIPT_HOLD::Refresh(this);
  DeletePipeline();
  DeleteSurfaceHolders();
  delete m_renderers;
}

void SCRIPT_HOLD::Refresh(const RENDER_CONTEXT* going) {
  const RENDER_CONTEXT* context = g_renderManager != nullptr ? g_renderManager->GetRenderContext() : nullptr;
  // The hold is on only for an existing context that is inactive. With no manager, no context or
  // only the one going, it is off.
  s_on = context != nullptr && context != going && !context->IsApplicationActive();
}

bool RENDER_CONTEXT::IsApplicationActive() const {
  // Tested first, so a lost device or minimised window makes the context inactive even when
  // always-active is on.
  if (m_deviceLost || m_minimized) return false;
  if (g_alwaysActive) return true;
  return g_applicationActive;
}

void RENDER_CONTEXT::SetDeviceLost(bool lost) {
  m_deviceLost = lost;
  SCRIPT_HOLD::Refresh();
}

void RENDER_CONTEXT::SetMinimized(bool minimized) {
  m_minimized = minimized;
  SCRIPT_HOLD::Refresh();
}

void RENDER_CONTEXT::SetAlwaysActive(bool on) {
  g_alwaysActive = on;
  SCRIPT_HOLD::Refresh();
}

bool RENDER_CONTEXT::IsAlwaysActive() { return g_alwaysActive; }

void RENDER_CONTEXT::SetApplicationActiveFlag(bool active) {
  g_applicationActive = active;
  SCRIPT_HOLD::Refresh();
}

bool RENDER_CONTEXT::GetApplicationActiveFlag() { return g_applicationActive; }

void RENDER_CONTEXT::SetClientRect(int32_t left, int32_t top, int32_t width, int32_t height) {
  m_clientLeft = left;
  m_clientTop = top;
  m_clientWidth = width;
  m_clientHeight = height;
}

void RENDER_CONTEXT::SetFullScreenSize(int32_t width, int32_t height) {
  m_fullScreenWidth = width;
  m_fullScreenHeight = height;
}

void RENDER_CONTEXT::SetSourceBlendByMode(int32_t mode) {
  int32_t factor = BlendFactorOfMode(mode);
  // The sign test must come before the cast, since -1 would otherwise reach the cache as
  // 0xFFFFFFFF.
  if (factor >= 0) m_stateCache.SetSourceBlend(static_cast<uint32_t>(factor));
}

void RENDER_CONTEXT::SetDestBlendByMode(int32_t mode) {
  int32_t factor = BlendFactorOfMode(mode);
  if (factor >= 0) m_stateCache.SetDestBlend(static_cast<uint32_t>(factor));
}

int32_t RENDER_CONTEXT::GetSourceBlendMode() const { return BlendModeOfFactor(GetSourceBlendFactor()); }
int32_t RENDER_CONTEXT::GetDestBlendMode() const { return BlendModeOfFactor(GetDestBlendFactor()); }

bool RENDER_CONTEXT::BeginScene() {
  // Without a device the scene counts as begun. A repeated call leaves the device alone and
  // answers true, and a refused begin leaves the flag false so that the next call tries again.
  if (!m_inScene) m_inScene = m_device == nullptr || !PLATFORM::GfxFailed(m_device->BeginScene());
  return m_inScene;
}

void RENDER_CONTEXT::EndScene() {
  if (!m_inScene) return;
  if (m_device != nullptr) m_device->EndScene();
  m_inScene = false;
}

void RENDER_CONTEXT::SetMaterial(const MATERIAL_COLORS* material) {
  // Only addresses are compared, so editing the fields of the current record and setting it again
  // has no effect. Set another record or null in between to pass the edits on.
  if (m_materialSet && material == m_material) return;
  m_materialSet = true;
  m_material = material;
  // Zero-initialised because neither branch fills everything: the default material leaves specular
  // and power at 0, and the copying branch leaves the alphas of specular, emissive and ambient at
  // 0.
  DEVICE_MATERIAL device{};
  if (material == nullptr) {
    device.diffuse[0] = device.diffuse[1] = device.diffuse[2] = device.diffuse[3] = 1.0f;
    device.ambient[0] = device.ambient[1] = device.ambient[2] = 1.0f;
    device.emissive[0] = device.emissive[1] = device.emissive[2] = 1.0f;
  } else {
    const COLOR_FLOAT* colours[4] = {&material->diffuse, &material->specular, &material->emissive,
                                     &material->ambient};
    // Must list the members in the same order as the sources above, because the loop pairs them by
    // index.
    float* targets[4] = {device.diffuse, device.specular, device.emissive, device.ambient};
    for (int i = 0; i < 4; ++i) {
      targets[i][0] = colours[i]->r;
      targets[i][1] = colours[i]->g;
      targets[i][2] = colours[i]->b;
    }
    // The device's diffuse alpha takes the diffuse red.
    device.diffuse[3] = material->diffuse.r;
    device.power = material->specularPower;
  }
  m_deviceMaterial = device;
  ++m_materialChanges;
  ApplyDeviceMaterial(device);
}

namespace {
RENDER_MANAGER::CONTEXT_FACTORY g_contextFactory = nullptr;
RENDER_MANAGER::VIDEO_FACTORY g_videoFactory = nullptr;
int32_t g_openSetting = 0;
}  // namespace

void RENDER_MANAGER::SetContextFactory(CONTEXT_FACTORY factory) { g_contextFactory = factory; }
void RENDER_MANAGER::SetVideoManagerFactory(VIDEO_FACTORY factory) { g_videoFactory = factory; }
// Only stored here. It takes effect when SetFullScreen or SetDeviceSetting next reopens the
// context; CreateContext opens with 0 regardless.
void RENDER_MANAGER::SetOpenSetting(int32_t setting) { g_openSetting = setting; }
int32_t RENDER_MANAGER::GetOpenSetting() { return g_openSetting; }

RENDER_MANAGER* RENDER_MANAGER::GetInstance() {
  if (g_renderManager == nullptr) {
    // The new manager has no context yet. CreateContext or Create supplies one later, and until
    // then CurrentContext answers null.
    g_renderManager = new RENDER_MANAGER(nullptr);
    SCRIPT_HOLD::Refresh();
  }
  return g_renderManager;
}

bool RENDER_MANAGER::CreateContext(int32_t) {
  delete m_context;
  m_context = nullptr;
  delete m_videoManager;
  m_videoManager = nullptr;
  m_context = g_contextFactory != nullptr ? g_contextFactory() : nullptr;
  // Refreshed before the null test, so the hold matches the outcome whether or not the factory
  // delivered a context.
  SCRIPT_HOLD::Refresh();
  if (m_context == nullptr) return false;
  m_videoManager = g_videoFactory != nullptr ? g_videoFactory() : new KCORE::VIDEO_MANAGER_PC();
  if (!m_context->Open(0)) {
    delete m_context;
    // Cleared before Refresh, which would otherwise call into the deleted context through the
    // manager.
    m_context = nullptr;
    SCRIPT_HOLD::Refresh();
    return false;
  }
  return true;
}

void RENDER_MANAGER::ReleaseContext() {
  // The player is closed and deleted while the context still exists.
  if (m_videoManager != nullptr) m_videoManager->Close();
  delete m_videoManager;
  m_videoManager = nullptr;
  delete m_context;
  m_context = nullptr;
  SCRIPT_HOLD::Refresh();
  m_deviceSetting = 0;
  m_displayMode = 0;
}

bool RENDER_MANAGER::IsActive() const { return m_context != nullptr && m_context->IsActive(); }
bool RENDER_MANAGER::HasFocus() const { return m_context != nullptr && m_context->HasFocus(); }

bool RENDER_MANAGER::SetFullScreen(int32_t displayMode, bool fullScreen) {
  int32_t oldMode = m_displayMode;
  m_displayMode = displayMode;
  // Without a context the mode is merely remembered, and that counts as success.
  if (m_context == nullptr) return true;
  m_context->SetFullScreenFlag(fullScreen);
  if (m_context->Open(g_openSetting)) return true;
  m_displayMode = oldMode;
  m_context->Open(g_openSetting);
  return false;
}

bool RENDER_MANAGER::SetDeviceSetting(int32_t setting) {
  // An unchanged setting returns before the costly reopening of the context.
  if (setting == m_deviceSetting) return true;
  int32_t oldSetting = m_deviceSetting;
  m_deviceSetting = setting;
  // A missing context counts as success, and the short circuit keeps Open from being called on
  // null. If going from 0 to 2 fails, the setting returns to 0, the context is opened again and
  // the answer is false; the second Open's result is not reported.
  if (m_context == nullptr || m_context->Open(g_openSetting)) return true;
  m_deviceSetting = oldSetting;
  m_context->Open(g_openSetting);
  return false;
}

bool RENDER_MANAGER::IsCreated() { return g_renderManager != nullptr; }

RENDER_MANAGER* RENDER_MANAGER::Instance() { return g_renderManager; }

RENDER_MANAGER* RENDER_MANAGER::Create(RENDER_CONTEXT* context) {
  if (g_renderManager != nullptr) {
    // A manager made by GetInstance, or one whose context was released, adopts the given context
    // instead of deleting it.
    if (g_renderManager->m_context == nullptr) {
      g_renderManager->m_context = context != nullptr ? context : new RENDER_CONTEXT();
      SCRIPT_HOLD::Refresh();
      return g_renderManager;
    }
    // Ownership has passed to this call, so a surplus context is deleted here. The comparison
    // protects the context already in use when the caller hands in that same one.
    if (context != g_renderManager->m_context) delete context;
    return g_renderManager;
  }
  g_renderManager = new RENDER_MANAGER(context != nullptr ? context : new RENDER_CONTEXT());
  SCRIPT_HOLD::Refresh();
  return g_renderManager;
}

void RENDER_MANAGER::Release() {
  // The manager stays the current one while its context goes: the device
  // geometry deleted with the context (the render pipeline's) finds the
  // context and leaves its list of live buffers.
  delete g_renderManager;
  // Has to be null before Refresh, which would otherwise follow the pointer to the destroyed
  // manager.
  g_renderManager = nullptr;
  SCRIPT_HOLD::Refresh();
}

RENDER_MANAGER::RENDER_MANAGER(RENDER_CONTEXT* context)
    : m_context(context), m_geometryManager(new KCORE::GEOMETRY_MANAGER()) {
  KCORE::GEOMETRY_MANAGER::InstallHooks();
}

RENDER_MANAGER::~RENDER_MANAGER() {
  // The context goes before the geometry manager, so that geometry deleted with it can still leave
  // the live list.
  ReleaseContext();
  delete m_geometryManager;
  m_geometryManager = nullptr;
}

RENDER_CONTEXT* RENDER_MANAGER::CurrentContext() {
  return g_renderManager != nullptr ? g_renderManager->m_context : nullptr;
}

void* RENDER_MANAGER::GetWindowHandle() const {
  return m_context != nullptr ? m_context->GetWindowHandleField() : nullptr;
}

}  // namespace VYN

VYN_COMPILATION_INFO("KernelCore");
