// The render context's common part: adapters and display modes, device
// objects and their release order, the frame cycle, vertex-buffer unlocks
// and the live buffer list.

#include <algorithm>
#include <cstring>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderPipelineDx.h"
#include "KernelCore/Sources/Display/ShaderAbc.h"
#include "KernelCore/Sources/Display/ShaderRenderers.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Display/VertexBuffer.h"
#include "KernelCore/Sources/Time/Time.h"
#include "Platform/Sources/Render/GraphicsDevice.h"

namespace VYN {

namespace {
// Manages the device side of a render context, from default states and adapter queries to
// teardown. InitDeviceStates clears the binding trackers and builds the pipeline and holders;
// ReleaseDeviceObjects takes these down again and lets go of the device last. Buffers dropped
// during a frame wait in deferred queues, which Present empties. The hook table is shared by all
// contexts, and a null entry skips that step or, in SetShader, selects the built-in path.
RENDER_CONTEXT_HOOKS g_contextHooks;
const char kDefaultAdapterName[] = "Default video adapter";
}  // namespace

void RENDER_CONTEXT::SetHooks(const RENDER_CONTEXT_HOOKS& hooks) { g_contextHooks = hooks; }
const RENDER_CONTEXT_HOOKS& RENDER_CONTEXT::GetHooks() { return g_contextHooks; }

// Sets member defaults only and makes no device call. The cull index starts at 0 here and becomes
// 1 once InitDeviceStates runs.
bool RENDER_CONTEXT::Open(int32_t) {
  m_perDeviceBytes[0] = m_perDeviceBytes[1] = 0;
  m_cullIndex = 0;
  m_ambient = COLOR_FLOAT(0.0f, 0.0f, 0.0f, 0.0f);
  m_stencilAvailable = false;
  for (int32_t& state : m_stencilStates) state = 0;
  m_stencilMask = 0xFFFFFFFFu;
  m_perDeviceState = 0;
  m_vertexBlend = false;
  m_blendMatrixCount = 0;
  return true;
}

uint32_t RENDER_CONTEXT::GetAdapterCount() const { return m_system != nullptr ? m_system->GetAdapterCount() : 1; }

// The index is checked against the tables rather than GetAdapterCount, so the single adapter
// reported without a system still gets a name. The returned pointer belongs to the table's string
// and lasts only as long as that string is unchanged.
const char* RENDER_CONTEXT::GetAdapterName(uint32_t adapter) const {
  if (adapter >= m_adapterTables.size()) return kDefaultAdapterName;
  return m_adapterTables[adapter].name.c_str();
}

int32_t RENDER_CONTEXT::GetDisplayModeCount(int32_t adapter) const {
  if (adapter < 0 || static_cast<size_t>(adapter) >= m_adapterTables.size()) return 0;
  return static_cast<int32_t>(m_adapterTables[static_cast<size_t>(adapter)].modes.size());
}

bool RENDER_CONTEXT::GetDisplayMode(int32_t adapter, int32_t mode, DISPLAY_MODE* out) const {
  // On each failure path the caller's structure is left as it was.
  if (out == nullptr || adapter < 0 || static_cast<size_t>(adapter) >= m_adapterTables.size()) return false;
  const std::vector<DISPLAY_MODE>& modes = m_adapterTables[static_cast<size_t>(adapter)].modes;
  if (mode < 0 || static_cast<size_t>(mode) >= modes.size()) return false;
  *out = modes[static_cast<size_t>(mode)];
  return true;
}

uint32_t RENDER_CONTEXT::GetDeviceReferenceCount() const {
  return m_device != nullptr ? m_device->GetReferenceCount() : 0;
}

void RENDER_CONTEXT::SetViewportRect(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  m_viewport[0] = x;
  m_viewport[1] = y;
  m_viewport[2] = width;
  m_viewport[3] = height;
  // A zero height would divide by zero, so the aspect falls back to 1. A 1280 by 720 rectangle
  // gives about 1.78.
  m_viewportAspect = height != 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
  // Integer halves round down: x = 10 with width 5 puts the centre at 12.
  m_viewportCentre[0] = x + width / 2;
  m_viewportCentre[1] = y + height / 2;
}

void RENDER_CONTEXT::GetViewport(uint32_t out[4]) const {
  for (int i = 0; i < 4; ++i) out[i] = m_viewport[i];
}

void RENDER_CONTEXT::InitDeviceStates() {
  m_inScene = false;
  // With the trackers null, the next SetStreams issues its device calls instead of taking an old
  // pointer for one still bound.
  m_boundStream = m_boundIndices = m_boundDeclaration = nullptr;
  m_cullIndex = 1;
  if (m_stencilAvailable) {
    for (int32_t& state : m_stencilStates) state = 0;
    m_stencilMask = 0xFFFFFFFFu;
  }
  m_enabledLights = 0;
  for (KCORE::TEXTURE_DX*& texture : m_boundTextures) texture = nullptr;
  m_vertexBlend = false;
  ApplyDeviceDefaults();
  if (g_contextHooks.bindCaches != nullptr) g_contextHooks.bindCaches(this);
  GetRenderers().Bind(&m_stageCache, &m_stateCache, this);
  if (g_contextHooks.restoreGeometry != nullptr) g_contextHooks.restoreGeometry(this);
  CreatePipeline();
  if (g_contextHooks.createPipeline != nullptr) g_contextHooks.createPipeline(this);
  CreateSurfaceHolders();
  if (m_shadowMode == 2) CreateShadowTargets();
  if (m_shadowMode == 2 && g_contextHooks.createShadowTargets != nullptr) g_contextHooks.createShadowTargets(this);
  if (g_contextHooks.createSurfaceHolders != nullptr) g_contextHooks.createSurfaceHolders(this);
}

// Drops any earlier pipeline first, so running InitDeviceStates again replaces it instead of
// leaking it.
void RENDER_CONTEXT::CreatePipeline() {
  DeletePipeline();
  m_pipeline = new KCORE::RENDER_PIPELINE_DX();
}

// The buffers are detached while the pipeline still exists. Nulling the pointer makes a second
// call do nothing.
void RENDER_CONTEXT::DeletePipeline() {
  if (m_pipeline != nullptr) m_pipeline->DetachBuffers(this);
  delete m_pipeline;
  m_pipeline = nullptr;
}

// Gives up the device buffers of the listed records but not the records, which stay allocated and
// are only unlisted. A record has to be listed again, as ListVertexBuffer does, before the context
// tracks it once more.
void RENDER_CONTEXT::ReleaseLiveBufferDevices() {
  for (VERTEX_BUFFER* buffer : m_vertexBuffers) {
    if (buffer->vertexBuffer != nullptr) {
      // The data of the last lock stays readable for the refill after the
      // device is created again.
      if (buffer->lockedVertices != nullptr && buffer->lockedVertexBytes != 0) {
        const auto* bytes = static_cast<const uint8_t*>(buffer->lockedVertices);
        // Data that already lies in keptVertices is left alone, because assign must not be given a
        // range from the vector's own storage.
        if (bytes < buffer->keptVertices.data() || bytes >= buffer->keptVertices.data() + buffer->keptVertices.size()) {
          buffer->keptVertices.assign(bytes, bytes + buffer->lockedVertexBytes);
          buffer->lockedVertices = buffer->keptVertices.data();
        }
      }
      buffer->vertexBuffer->Release();
      buffer->vertexBuffer = nullptr;
    }
    if (buffer->indexBuffer != nullptr) {
      buffer->indexBuffer->Release();
      buffer->indexBuffer = nullptr;
      // Index data is not kept, so the pointer is cleared together with the buffer it pointed
      // into.
      buffer->lockedIndices = nullptr;
    }
    buffer->declaration = nullptr;
  }
  m_vertexBuffers.clear();
  FlushDeferredVertexBuffers();
  FlushDeferredIndexBuffers();
}

// Objects made from the device go before the device itself. The steps ahead of the null test also
// run without a device, so holders and pipeline are dropped in that case too.
void RENDER_CONTEXT::ReleaseDeviceObjects() {
  if (m_textBuffer != nullptr) m_textBuffer->Release();
  m_textBuffer = nullptr;
  if (g_contextHooks.deleteSurfaceHolders != nullptr) g_contextHooks.deleteSurfaceHolders(this);
  DeleteSurfaceHolders();
  ReleasePassObjects();
  DeletePipeline();
  if (g_contextHooks.deletePipeline != nullptr) g_contextHooks.deletePipeline(this);
  if (RENDER_MANAGER* manager = RENDER_MANAGER::Instance()) {
    // Only the context the manager currently uses destroys the video texture; tearing down another
    // context leaves it in place.
    if (manager->GetRenderContext() == this && manager->GetVideoManager() != nullptr)
      manager->GetVideoManager()->DestroyTexture();
  }
  KCORE::TEXTURE_DX::FlushAllDeferredReleases();
  if (m_device == nullptr) return;
  if (g_contextHooks.releaseGeometry != nullptr) g_contextHooks.releaseGeometry(this);
  ReleaseLiveBufferDevices();
  for (KCORE::TEXTURE_DX*& texture : m_boundTextures) texture = nullptr;
  ReleaseImmediateObjects();
  ReleaseVertexDeclarations();
  m_device->Release();
  m_device = nullptr;
}

// The queues are emptied before the device test, so they do not grow while there is no device.
int32_t RENDER_CONTEXT::Present() {
  KCORE::TEXTURE_DX::FlushDeferredReleases(1);
  FlushDeferredVertexBuffers();
  FlushDeferredIndexBuffers();
  if (m_device == nullptr) return PLATFORM::GFX_ERR_INVALIDCALL;
  return m_device->Present();
}

int32_t RENDER_CONTEXT::UnlockVertexBuffer(VERTEX_BUFFER* buffer) {
  // The pointer doubles as the lock flag, so unlocking twice is harmless. After
  // ReleaseLiveBufferDevices it may point at kept data with no device buffer, and then only the
  // fields are cleared.
  if (buffer == nullptr || buffer->lockedVertices == nullptr) return 0;
  int32_t result = buffer->vertexBuffer != nullptr ? buffer->vertexBuffer->Unlock() : 0;
  buffer->lockedVertices = nullptr;
  buffer->lockedVertexBytes = 0;
  return result;
}

int32_t RENDER_CONTEXT::UnlockIndexBuffer(VERTEX_BUFFER* buffer) {
  if (buffer == nullptr || buffer->lockedIndices == nullptr) return 0;
  int32_t result = buffer->indexBuffer != nullptr ? buffer->indexBuffer->Unlock() : 0;
  buffer->lockedIndices = nullptr;
  return result;
}

// Deletes the record even when it is not listed, unlike ForgetVertexBuffer, which ignores such a
// pointer.
void RENDER_CONTEXT::DeleteVertexBuffer(VERTEX_BUFFER* buffer) {
  if (buffer == nullptr) return;
  m_vertexBuffers.erase(std::remove(m_vertexBuffers.begin(), m_vertexBuffers.end(), buffer), m_vertexBuffers.end());
  // Draws of this frame may still read them: they go at the next Present.
  QueueVertexBuffer(buffer);
  QueueIndexBuffer(buffer);
  delete buffer;
}

void RENDER_CONTEXT::SetShader(KCORE::SHADER_ABC* shader) {
  // Setting the current shader again neither counts as a change nor applies its material again.
  if (shader == m_shader) return;
  ++m_shaderChanges;
  m_shader = shader;
  if (shader == nullptr) return;
  if (g_contextHooks.applyShader != nullptr)
    g_contextHooks.applyShader(this, shader);
  else
    shader->ApplyMaterial(this);
}

KCORE::TEXTURE_DX* RENDER_CONTEXT::GetBoundTexture(int32_t stage) const {
  return stage >= 0 && stage < 4 ? m_boundTextures[stage] : nullptr;
}

void RENDER_CONTEXT::WaitMilliseconds(float ms) {
  KCORE::TIME* time = KCORE::TIME::Instance();
  if (time == nullptr) return;
  const float end = time->GetTime() + ms;
  // Loops because a sleep may end early; a zero or negative wait returns at once.
  for (float now = time->GetTime(); now < end; now = time->GetTime()) time->SleepFor(end - now);
}

bool RENDER_CONTEXT::ConsumeFullScreenSwitchRequest() {
  bool request = m_fullScreenSwitchRequest;
  m_fullScreenSwitchRequest = false;
  return request;
}

bool RENDER_CONTEXT::ConsumeTextureReloadRequest() {
  bool request = m_textureReloadRequest || m_reinitRequest;
  // Both flags are cleared together, so one reload answers both requests.
  m_textureReloadRequest = m_reinitRequest = false;
  return request;
}

}  // namespace VYN
