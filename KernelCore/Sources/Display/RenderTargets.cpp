// The render context's targets: its own holders, the switch between
// targets, render-target textures and the copies between surfaces.

#include <cstdint>

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/RenderSurface.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "Platform/Sources/Render/GraphicsDevice.h"
#include "Platform/Sources/Render/GraphicsStates.h"

namespace VYN {

using namespace PLATFORM;

namespace {

// The creation format code of the render context's texture creation for an
// engine pixel format.
int32_t TargetCreationFormat(int32_t pixelFormat) {
  // Formats not listed share the last code: 3 and 4, for example, both give 1.
  switch (pixelFormat) {
    case 0: return 3;           // R5G6B5
    case 1: case 8: return 5;   // A1R5G5B5
    case 2: return 6;           // A4R4G4B4
    case 5: return 14;          // P8
    case 6: return 15;          // unknown
    case 7: case 9: return 0;   // R8G8B8
    case 17: return 11;         // L8
    default: return 1;          // A8R8G8B8
  }
}

void LogTargetRefusal(GFX_RESULT result) {
  LogMessage("Can't create texture : %s", RENDER_CONTEXT::GetErrorText(&result).GetBuffer());
}

// Puts what the query hands out into the holder (its reference dropped).
template <typename QUERY>
void FillHolder(RENDER_SURFACE* holder, QUERY query) {
  GFX_SURFACE* surface = nullptr;
  // A failed query leaves the holder with the surface it had before.
  if (holder == nullptr || GfxFailed(query(&surface)) || surface == nullptr) return;
  // SetSurface takes its own reference, so the one that came with the query is dropped next and
  // the holder ends up with exactly one.
  holder->SetSurface(surface);
  surface->Release();
}

}  // namespace

void RENDER_CONTEXT::CreateSurfaceHolders() {
  // This also deletes the shadow targets, which are not made again here but in
  // CreateShadowTargets.
  DeleteSurfaceHolders();
  m_ownTarget = new RENDER_SURFACE;
  m_ownDepth = new RENDER_SURFACE;
  m_backBufferHolder = new RENDER_SURFACE;
  if (m_device != nullptr) {
    // Both colour holders ask for render target 0, so they start with the same surface and a
    // reference each.
    FillHolder(m_ownTarget, [&](GFX_SURFACE** out) { return m_device->GetRenderTarget(0, out); });
    FillHolder(m_backBufferHolder, [&](GFX_SURFACE** out) { return m_device->GetRenderTarget(0, out); });
    FillHolder(m_ownDepth, [&](GFX_SURFACE** out) { return m_device->GetDepthStencilSurface(out); });
  }
  m_currentTarget = m_ownTarget;
  m_currentDepth = m_ownDepth;
}

void RENDER_CONTEXT::DeleteSurfaceHolders() {
  // Cleared before the deletes: each holder's destructor calls ForgetSurfaceHolder on the current
  // context, which would otherwise find the holder still current and bind a replacement in the
  // middle of the teardown.
  m_currentTarget = m_currentDepth = m_savedTarget = m_savedDepth = m_activeShadowTarget = nullptr;
  RENDER_SURFACE** owned[] = {&m_ownTarget, &m_ownDepth, &m_backBufferHolder, &m_shadowTargets[0],
                              &m_shadowTargets[1]};
  for (RENDER_SURFACE** holder : owned) {
    // The slot is emptied before the delete, so nothing reached from the destructor can find the
    // dying holder through it.
    RENDER_SURFACE* gone = *holder;
    *holder = nullptr;
    delete gone;
  }
}

RENDER_SURFACE* RENDER_CONTEXT::MakeTargetHolder(uint32_t width, uint32_t height, int32_t pixelFormat) {
  GFX_TEXTURE* texture = nullptr;
  if (!CreateTexture(width, height, 1, TargetCreationFormat(pixelFormat), &texture, 0, true, false) ||
      texture == nullptr || m_device == nullptr)
    return nullptr;
  GFX_SURFACE* surface = nullptr;
  if (GfxFailed(m_device->GetSurfaceLevel(texture, 0, &surface)) || surface == nullptr) {
    // No holder owns the texture yet, so its reference has to be given back here.
    texture->Release();
    return nullptr;
  }
  auto* holder = new RENDER_SURFACE;
  holder->SetSurface(surface);
  surface->Release();
  auto* object = new KCORE::TEXTURE_DX(false);
  // From here the texture belongs with the object, which the holder deletes in its Release after
  // having it let go of the device texture.
  object->AdoptRenderTarget(texture, pixelFormat, static_cast<int32_t>(width), static_cast<int32_t>(height));
  holder->SetTexture(object);
  return holder;
}

void RENDER_CONTEXT::CreateShadowTargets() {
  for (RENDER_SURFACE*& target : m_shadowTargets) {
    // Deleting a target that is currently bound makes ForgetSurfaceHolder bind the context's own
    // pair again.
    delete target;
    target = MakeTargetHolder(512, 512, 0);
    // Pixel format 0 (R5G6B5) is tried first and format 1 (A1R5G5B5) only if that fails; when both
    // fail the slot stays null.
    if (target == nullptr) target = MakeTargetHolder(512, 512, 1);
  }
  // Set after the loop, because deleting the old targets may have cleared it; it is null if the
  // first target could not be made.
  m_activeShadowTarget = m_shadowTargets[0];
}

RENDER_SURFACE* RENDER_CONTEXT::CreateRenderTargetTexture(uint32_t width, uint32_t height, int32_t pixelFormat,
                                                          bool multisampled) {
  RENDER_SURFACE* holder = MakeTargetHolder(width, height, pixelFormat);
  if (holder == nullptr || !multisampled) return holder;
  // Multisampling applies in full screen only.
  uint32_t samples = IsFullScreen() && m_antialiasingLevel >= 1 && m_antialiasingLevel <= 4
                         ? static_cast<uint32_t>(m_antialiasingLevel) * 2
                         : 0;
  // Levels 1 to 4 give 2, 4, 6 and 8 samples; level 0, level 5 or windowed mode gives 0, and the
  // plain holder is returned.
  if (samples == 0) return holder;
  GFX_SURFACE* surface = nullptr;
  // The device needs no null test here, as MakeTargetHolder returns null without one. If this
  // creation fails, the holder is still returned and is drawn into through its texture's surface.
  GFX_RESULT result = m_device->CreateRenderTarget(width, height, GFX_FMT_X8R8G8B8, samples, 0, false, &surface);
  if (GfxFailed(result) || surface == nullptr)
    LogMessage("Can't create texture : %s", GetErrorText(&result).GetBuffer());
  else
    holder->AdoptSecondSurface(surface);
  return holder;
}

RENDER_SURFACE* RENDER_CONTEXT::GetBackBuffer() {
  // The holder is refreshed from the device only while the own target is current; at other times
  // render target 0 is another holder's surface, which must not end up in m_ownTarget.
  if (m_currentTarget != nullptr && m_currentTarget == m_ownTarget && m_device != nullptr)
    FillHolder(m_ownTarget, [&](GFX_SURFACE** out) { return m_device->GetRenderTarget(0, out); });
  return m_currentTarget;
}

RENDER_SURFACE* RENDER_CONTEXT::GetDepthSurface() {
  // The same rule as in GetBackBuffer: the device is asked only while the own depth is the current
  // one.
  if (m_currentDepth != nullptr && m_currentDepth == m_ownDepth && m_device != nullptr)
    FillHolder(m_ownDepth, [&](GFX_SURFACE** out) { return m_device->GetDepthStencilSurface(out); });
  return m_currentDepth;
}

void RENDER_CONTEXT::SetRenderTarget(RENDER_SURFACE* colour, RENDER_SURFACE* depth) {
  // Setting the current pair again touches neither the device nor the viewport.
  if (colour == m_currentTarget && depth == m_currentDepth) return;
  m_currentTarget = colour;
  m_currentDepth = depth;
  if (m_device == nullptr) return;
  // A null depth is passed on as a null surface. A refusal is logged, and the colour target is
  // still bound afterwards.
  GFX_RESULT result = m_device->SetDepthStencilSurface(depth != nullptr ? depth->GetSurface() : nullptr);
  if (GfxFailed(result)) LogTargetRefusal(result);
  // Without a colour holder the device keeps its render target and the viewport stays as it was.
  if (colour == nullptr) return;
  GFX_SURFACE* surface = colour->GetSecondSurface() != nullptr ? colour->GetSecondSurface() : colour->GetSurface();
  result = m_device->SetRenderTarget(0, surface);
  if (GfxFailed(result)) {
    LogTargetRefusal(result);
    return;
  }
  // The device draws over the whole new target.
  m_viewport[0] = m_viewport[1] = 0;
  // A 1024 by 768 surface gives the viewport 0, 0, 1024, 768 and the centre 512, 384.
  m_viewport[2] = surface->GetWidth();
  m_viewport[3] = surface->GetHeight();
  m_viewportCentre[0] = m_viewport[2] / 2;
  m_viewportCentre[1] = m_viewport[3] / 2;
}

void RENDER_CONTEXT::ForgetSurfaceHolder(RENDER_SURFACE* holder) {
  if (holder == nullptr) return;
  // The saved pair falls back to the own holders, so restoring it later cannot reach a deleted
  // one.
  if (m_savedTarget == holder) m_savedTarget = m_ownTarget;
  if (m_savedDepth == holder) m_savedDepth = m_ownDepth;
  if (m_activeShadowTarget == holder) m_activeShadowTarget = nullptr;
  for (RENDER_SURFACE*& target : m_shadowTargets)
    if (target == holder) target = nullptr;
  // The own holders are the replacements for all others and have none themselves;
  // DeleteSurfaceHolders clears the current pointers before it deletes them.
  if (holder == m_ownTarget || holder == m_ownDepth) return;
  // The whole own pair comes back with the target; a depth alone is replaced.
  if (holder == m_currentTarget)
    SetRenderTarget(m_ownTarget, m_ownDepth);
  else if (holder == m_currentDepth)
    SetRenderTarget(m_currentTarget, m_ownDepth);
}

bool RENDER_CONTEXT::IsCurrentRenderTargetTexture(const GFX_TEXTURE* texture) const {
  // Compares device textures, so a current target without a texture object, such as one filled by
  // FillHolder alone, answers false.
  return texture != nullptr && m_currentTarget != nullptr && m_currentTarget->GetTexture() != nullptr &&
         m_currentTarget->GetTexture()->GetDeviceTexture() == texture;
}

void RENDER_CONTEXT::StretchSurface(RENDER_SURFACE* source, RENDER_SURFACE* destination, int32_t left, int32_t top,
                                    int32_t right, int32_t bottom) {
  if (m_device == nullptr || source == nullptr || destination == nullptr) return;
  // A multisampled frame is read where it was drawn.
  GFX_SURFACE* from = source->GetSecondSurface() != nullptr ? source->GetSecondSurface() : source->GetSurface();
  // One rectangle serves both sides, so the pixels keep their place and size. The destination is
  // always its first surface, even if it has a multisampled one.
  GFX_RECT rect{left, top, right, bottom};
  GFX_RESULT result = m_device->StretchRect(from, &rect, destination->GetSurface(), &rect, GFX_TEXF_NONE);
  if (GfxFailed(result)) LogMessage("StretchRect failed : %s", GetErrorText(&result).GetBuffer());
}

void RENDER_CONTEXT::CopySurfaceToTexture(RENDER_SURFACE* holder) {
  // Without a second surface the drawing already went into the first one, and there is nothing to
  // copy.
  if (m_device == nullptr || holder == nullptr || holder->GetSecondSurface() == nullptr) return;
  KCORE::TEXTURE_DX* texture = holder->GetTexture();
  // The texture's size is preferred; a holder without one uses its surface's size, which is 0 if
  // it has no surface.
  int32_t width = texture != nullptr ? texture->GetWidth() : static_cast<int32_t>(holder->GetDescWidth());
  int32_t height = texture != nullptr ? texture->GetHeight() : static_cast<int32_t>(holder->GetDescHeight());
  GFX_RECT rect{0, 0, width, height};
  const int32_t origin[2] = {0, 0};
  m_device->UpdateSurface(holder->GetSecondSurface(), &rect, holder->GetSurface(), origin);
}

}  // namespace VYN
