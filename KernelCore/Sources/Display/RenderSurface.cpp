/*
 * Keeps the reference counts of a holder's two surfaces and deletes its texture. SetSurface adds a
 * reference of its own and AdoptSecondSurface takes the caller's, so Release, which the destructor
 * also runs, drops one for each.
 */
#include "KernelCore/Sources/Display/RenderSurface.h"

#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "Platform/Sources/Render/GraphicsDevice.h"

namespace VYN {

void RENDER_SURFACE::SetSurface(PLATFORM::GFX_SURFACE* surface) {
  // Adding before releasing keeps the surface alive when the one already held is set again.
  if (surface != nullptr) surface->AddRef();
  if (m_surface != nullptr) m_surface->Release();
  m_surface = surface;
}

void RENDER_SURFACE::AdoptSecondSurface(PLATFORM::GFX_SURFACE* surface) {
  if (m_secondSurface != nullptr) m_secondSurface->Release();
  m_secondSurface = surface;
}

void RENDER_SURFACE::Release() {
  // Runs while the surfaces are still held, because the context may have to bind its own pair in
  // place of this holder first.
  if (RENDER_CONTEXT* context = RENDER_MANAGER::CurrentContext()) context->ForgetSurfaceHolder(this);
  if (m_texture != nullptr) {
    m_texture->ReleaseDeviceTexture();
    delete m_texture;
    m_texture = nullptr;
  }
  if (m_surface != nullptr) m_surface->Release();
  if (m_secondSurface != nullptr) m_secondSurface->Release();
  m_surface = m_secondSurface = nullptr;
}

uint32_t RENDER_SURFACE::GetDescWidth() const { return m_surface != nullptr ? m_surface->GetWidth() : 0; }
uint32_t RENDER_SURFACE::GetDescHeight() const { return m_surface != nullptr ? m_surface->GetHeight() : 0; }
uint32_t RENDER_SURFACE::GetMultiSampleType() const {
  // The second surface decides when there is one, since it is the one drawn into.
  return m_secondSurface != nullptr ? m_secondSurface->GetMultiSampleType()
                                    : (m_surface != nullptr ? m_surface->GetMultiSampleType() : 0);
}

bool RENDER_SURFACE::HoldsImagesLike(const RENDER_SURFACE& other) const {
  const PLATFORM::GFX_SURFACE* a = m_surface;
  const PLATFORM::GFX_SURFACE* b = other.m_surface;
  return a != nullptr && b != nullptr && GetMultiSampleType() == 0 && other.GetMultiSampleType() == 0 &&
         a->GetWidth() == b->GetWidth() && a->GetHeight() == b->GetHeight() && a->GetFormat() == b->GetFormat();
}

}  // namespace VYN
