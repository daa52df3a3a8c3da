// The device- and screen-size-dependent resources of DISPLAY_MANAGER: display
// modes, the render targets of the front-buffer effects, the environment map,
// the cursor, the 2D pass with the HD/SD banner, the texture cache by name
// and the layout of a playing video.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/M3D/EngineLinks.h"
#include "KernelCore/Sources/Display/ShaderKinds.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/File/PathMapping.h"
#include "KernelCore/Sources/Time/Time.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "KernelServ/Sources/GenericDisplay/DisplayContext.h"
#include "KernelServ/Sources/KernelObject/Kernel.h"
#include "KernelServ/Sources/Localization/LanguageCodes.h"
#include "KernelServ/Sources/Texture/TextureNew.h"
#include "Platform/Sources/Render/GraphicsDevice.h"

namespace VYN {

namespace {

// One looked-up name with the result of its load. A null texture records a load that failed or a
// name that was refused, so FindOrLoadTexture answers for it without trying again.
struct CACHED_TEXTURE {
  std::string name;
  KCORE::TEXTURE_DX* texture;
};

// Kept for the life of the program; misses are kept too.
std::vector<CACHED_TEXTURE>& TextureCache() {
  // The vector is allocated once and not deleted, so no destructor runs on it at program exit and
  // the returned reference stays valid for late callers.
  static auto* cache = new std::vector<CACHED_TEXTURE>();
  return *cache;
}

// Loaded by InitScreenResources only while it is null: a failed load is tried again on the next
// call, and a successful one is kept across ReleaseScreenResources.
KCORE::TEXTURE_DX* s_environmentMap = nullptr;
// Carried from frame to frame by UpdateBanner: the area seen last, the time left to show and the
// current opacity.
DISPLAY_MANAGER::BANNER_STATE s_banner;

const char* const BANNER_HD = "ui_graphics_switch_desktop_hd";
const char* const BANNER_SD = "ui_graphics_switch_desktop_sd";

// A name from data or scripts formatted into a path of at most 512 bytes in
// the working folder; false for a name that would not fit or would leave
// the folder, by its name or through a link.
bool FormatConfinedPath(char (&out)[512], const char* format, const char* name) {
  // snprintf returns the length the whole text would need without its terminator, so 512 or more
  // means the path was cut; 511 characters is the longest that passes. The format must hold
  // exactly one %s.
  const int written = std::snprintf(out, sizeof(out), format, name);
  if (written < 0 || written >= static_cast<int>(sizeof(out))) return false;
  std::string resolved;
  // The resolved path replaces the formatted one and can be longer, so its size is checked again
  // before the copy, which includes the terminator. After a false result the buffer may still hold
  // the unresolved text and must not be used.
  if (!KCORE::ResolveConfinedPath("", out, resolved) || resolved.size() >= sizeof(out)) return false;
  std::memcpy(out, resolved.c_str(), resolved.size() + 1);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- resources

void DISPLAY_MANAGER::InitScreenResources() {
  // Run at start and again after ReleaseScreenResources. Without a render context nothing is
  // touched.
  RENDER_CONTEXT* context = GetContext();
  if (context == nullptr) return;
  DISPLAY_DEVICE& device = DISPLAY_DEVICE::Get();

  // 1. The size the screen has now.
  m_requestedWidth = context->GetDisplayWidth();
  m_requestedHeight = context->GetDisplayHeight();

  // 2. The software cursor's quad and material.
  M3D::IHM_ELEMENTS& elements = M3D::IHM_ELEMENTS::Get();
  // The quad is made once and reused by later calls. Its material gets the cursor image further
  // down, through SetCursorTexture.
  if (m_cursorQuad.IsNull()) elements.CreateScreenQuad(nullptr, &m_cursorMaterial, &m_cursorQuad);

  // 3. Environment map: beside the working folder, else beside the program.
  if (s_environmentMap == nullptr) {
    s_environmentMap = device.LoadTexture("textures/envmap.tga", false);
    if (s_environmentMap == nullptr) {
      char program[4096];
      OS::GetModuleFileName(program, sizeof(program));
      std::string folder(program);
      const size_t cut = folder.find_last_of("/\\");
      // The cut keeps the separator: "C:/game/engine.exe" gives "C:/game/", hence
      // "C:/game/textures/envmap.tga". A program path without a separator gives an empty folder,
      // which means the same relative path as the first attempt.
      folder = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
      char path[512];
      const int written = std::snprintf(path, sizeof(path), "%stextures/envmap.tga", folder.c_str());
      if (written > 0 && written < static_cast<int>(sizeof(path))) s_environmentMap = device.LoadTexture(path, false);
    }
  }
  // The dynamic-lit shaders' renderer reads it from there.
  KCORE::SetSharedEnvironmentTexture(s_environmentMap);

  // 4. The textured-quad holders.
  for (QUAD_HOLDER& holder : m_holders) PrepareTexturedQuad(holder);

  // 6. Textures at the current quality.
  const bool wasEnabled = m_displayEnabled;
  // Display is off while the textures are reloaded, then put back to its former value rather than
  // to true, so a display that was already off stays off.
  m_displayEnabled = false;
  device.ReloadAllTextures(m_textureQuality);
  m_displayEnabled = wasEnabled;

  // 7. The cursor again on the (new) device.
  SetCursorTexture(m_cursorTexture, m_cursorHotX, m_cursorHotY);

  // 9. What the device or the system cannot do is switched off.
  const PLATFORM::GFX_CAPS* caps = context->GetDeviceCapabilities();
  // These checks only clear flags and do not set them again. They must come before the render
  // targets are created, because m_frontBufferEffects decides whether that happens.
  if (caps != nullptr && (caps->primitiveMiscCaps & PLATFORM::GFX_PMISCCAPS_BLENDOP) == 0) m_dynamicShadows = false;
  if (!FILES_MANAGER_ABC::IsWindowsNT()) {
    m_frontBufferEffects = false;
    context->SetDisplayOptionBits(context->GetDisplayOptionBits() & ~0x40u);
  }

  // 8. Render targets of the front-buffer effects.
  if (m_frontBufferEffects) CreateRenderTargets(context);

  // 10. Default states.
  context->SetCullMode(1);
  context->SetCullingAllowed(true);
  context->GetStateCache().SetAlphaTestEnable(true);
  context->SetAlphaFunc(4);
  context->SetAlphaRef(0);

  // 11. Display modes of adapter 0; 1024 x 768 in 32 bits by default.
  m_modes.clear();
  const int32_t count = context->GetDisplayModeCount(0);
  // A mode that cannot be read is skipped, so an index in m_modes can differ from the adapter's
  // own mode index.
  for (int32_t i = 0; i < count; ++i) {
    DISPLAY_MODE mode{};
    if (context->GetDisplayMode(0, i, &mode)) m_modes.push_back(mode);
  }
  // An earlier choice is kept if its index still fits the rebuilt list; only the range is checked,
  // not the mode behind it. Otherwise the first matching mode is taken, and -1 remains if the
  // adapter offers none.
  if (m_selectedMode < 0 || m_selectedMode >= static_cast<int32_t>(m_modes.size())) {
    m_selectedMode = -1;
    for (size_t i = 0; i < m_modes.size(); ++i) {
      const DISPLAY_MODE& mode = m_modes[i];
      if (mode.bytesPerPixel == 4 && mode.width == 1024 && mode.height == 768) {
        m_selectedMode = static_cast<int32_t>(i);
        break;
      }
    }
  }

  // 12. Stencil shadow volumes.
  m_shadowVolumeSupport = context->IsStencilAvailable() && context->GetShadowMode() == 1;
}

// Fills the slots of m_targets without destroying what they held; that is the work of
// ReleaseScreenResources, which has to come first when the screen changes.
void DISPLAY_MANAGER::CreateRenderTargets(RENDER_CONTEXT* context) {
  DISPLAY_DEVICE& device = DISPLAY_DEVICE::Get();
  const uint32_t width = static_cast<uint32_t>(context->GetDisplayWidth());
  const uint32_t height = static_cast<uint32_t>(context->GetDisplayHeight());
  // A target that could not be created is stored as null and not cleared, so users of m_targets
  // must expect empty slots.
  auto create = [&](uint32_t w, uint32_t h) {
    void* target = device.CreateRenderTarget(w, h, ENGINE_FORMAT_A8R8G8B8);
    if (target != nullptr) device.ClearRenderTarget(target);
    return target;
  };
  m_targets[TARGET_GLOW_FULL] = create(width, height);
  // The glow targets are square whatever the screen's shape: a width of 800 gives 512 x 512, while
  // 1024 and 1920 both give 1024 x 1024.
  const uint32_t square = width < 1024 ? 512 : 1024;
  m_targets[TARGET_GLOW1] = create(square, square);
  m_targets[TARGET_GLOW2] = create(square, square);
  m_targets[TARGET_GLOW3] = create(square, square);
  m_targets[TARGET_OFFSCREEN] = create(width, height);
  // A frame drawn straight onto the back buffer starts from the same opaque
  // black as one drawn into the new target.
  if (RENDER_SURFACE* backBuffer = GetFrameOnBackBuffer(context, GetWorkSurface(TARGET_OFFSCREEN)))
    ClearToOpaqueBlack(context, backBuffer);
}

// The hardware cursor is taken off first, since its image may be among the textures released next.
// m_cursorTexture and the hot spot are kept, which lets InitScreenResources set the same cursor
// again.
void DISPLAY_MANAGER::ReleaseScreenResources() {
  DISPLAY_DEVICE& device = DISPLAY_DEVICE::Get();
  device.SetHardwareCursor(nullptr, 0, 0);
  device.ReleaseDeviceTextures();
  // The loop variable is a reference to the slot itself, so each one ends up null and a second
  // call destroys nothing twice.
  for (void*& target : m_targets) {
    if (target != nullptr) device.DestroyRenderTarget(target);
    target = nullptr;
  }
  m_videoTexture.Clear();
  m_videoMaterial.Clear();
  m_videoQuad.Clear();
}

// ---------------------------------------------------------------- cursor

void DISPLAY_MANAGER::SetCursorTexture(const COM_INSTANCE& texture, int32_t hotX, int32_t hotY) {
  // The image is checked only in full screen. A refused image returns before any member changes,
  // so the previous cursor stays in place. In a window, or for a null instance, the texture is
  // stored unchecked and the device receives a null hardware cursor.
  RENDER_CONTEXT* context = GetContext();
  KCORE::TEXTURE_DX* deviceTexture = nullptr;
  if (!texture.IsNull() && context != nullptr && context->IsFullScreen()) {
    // dynamic_cast gives null both for a null communicator and for one of another type, so one
    // test covers both cases.
    auto* image = dynamic_cast<KSERV::TEXTURE_NEW*>(texture.GetCommunicator(0));
    if (image == nullptr) {
      LogWarning("DISPLAY_MANAGER : the cursor texture %d is not a texture",
                 texture.GetHandle() != nullptr ? texture.GetHandle()->GetObjectId() : 0);
      return;
    }
    if (image->GetWidth() > 32 || image->GetHeight() > 32) {
      LogMessage("You can't set a cursor texture with dimensions exceeding 32 * 32");
      return;
    }
    if (image->GetFormat() != ENGINE_FORMAT_A8R8G8B8) {
      LogMessage("You can't set a cursor texture in another format than A8R8G8B8!");
      return;
    }
    m_cursorTexture = texture;
    m_cursorHotX = hotX;
    m_cursorHotY = hotY;
    deviceTexture = image->GetMainTexture();
  } else {
    m_cursorTexture = texture;
    m_cursorHotX = hotX;
    m_cursorHotY = hotY;
  }
  DISPLAY_DEVICE::Get().SetHardwareCursor(deviceTexture, m_cursorHotX, m_cursorHotY);
  // The software cursor draws the texture, alpha-blended.
  M3D::IHM_ELEMENTS::Get().SetScreenQuadMaterial(m_cursorMaterial, m_cursorTexture, 1);
}

// Maps the pointer's full horizontal travel onto a centred area of 4:3 shape. At 1920 x 1080 the
// offset is (1920 - 1440) / 2 = 240 and the scale is 0.75, so 0 becomes 240 and 1920 becomes about
// 1680. At 1280 x 1024 the offset is negative, about -42.7, and the scale is about 1.07. Ratios
// from 1.3 to 1.4, such as 1024 x 768, leave x unchanged.
int32_t DISPLAY_MANAGER::MapCursorX(int32_t x, int32_t width, int32_t height) {
  if (height <= 0) return x;
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  if (!(aspect > 1.4f || aspect < 1.3f)) return x;
  const float fourThirds = 4.0f / 3.0f;
  return static_cast<int32_t>((static_cast<float>(width) - static_cast<float>(height) * fourThirds) / 2.0f +
                              fourThirds / aspect * static_cast<float>(x));
}

void DISPLAY_MANAGER::PlaceSoftwareCursor(int32_t mouseX, int32_t mouseY, int32_t width, int32_t height) {
  // Cleared first, so every early return leaves the cursor hidden.
  m_softwareCursorShown = false;
  if (width <= 0 || height <= 0 || m_cursorTexture.IsNull()) return;
  auto* image = dynamic_cast<KSERV::TEXTURE_NEW*>(m_cursorTexture.GetCommunicator(0));
  if (image == nullptr) return;
  const int32_t x = MapCursorX(mouseX, width, height);
  // The rectangle is held in percent of the screen. At 1024 x 768, with the pointer at 512, 384, a
  // hot spot of 0, 0 and a 32 x 32 image, it runs from 50, 50 to 53.125, about 54.17. Only x goes
  // through MapCursorX.
  const float left = static_cast<float>(x - m_cursorHotX) * 100.0f / static_cast<float>(width);
  const float top = static_cast<float>(mouseY - m_cursorHotY) * 100.0f / static_cast<float>(height);
  m_softwareCursorRect[0] = left;
  m_softwareCursorRect[1] = top;
  m_softwareCursorRect[2] = left + static_cast<float>(image->GetWidth()) * 100.0f / static_cast<float>(width);
  m_softwareCursorRect[3] = top + static_cast<float>(image->GetHeight()) * 100.0f / static_cast<float>(height);
  m_softwareCursorShown = true;
}

// ---------------------------------------------------------------- textures by name

KCORE::TEXTURE_DX* DISPLAY_MANAGER::FindOrLoadTexture(const char* name) {
  if (name == nullptr) return nullptr;
  std::vector<CACHED_TEXTURE>& cache = TextureCache();
  // A linear search comparing the text exactly, including case. A stored null is returned as it
  // is.
  for (const CACHED_TEXTURE& entry : cache)
    if (entry.name == name) return entry.texture;
  KCORE::TEXTURE_DX* texture = nullptr;
  char path[512];
  // The name is tried with the extension added, then as given: "logo" looks for
  // "textures/logo.tga" and then "textures/logo". Each path is confined separately.
  if (FormatConfinedPath(path, "textures/%s.tga", name)) {
    texture = DISPLAY_DEVICE::Get().LoadTexture(path, false);
    if (texture == nullptr && FormatConfinedPath(path, "textures/%s", name))
      texture = DISPLAY_DEVICE::Get().LoadTexture(path, true);
  } else {
    LogWarning("DISPLAY_MANAGER : texture name \"%.64s\" refused (too long or outside the textures folder)", name);
  }
  // Refused names are stored as well, so the warning appears once per name until the cache is
  // cleared.
  cache.push_back({name, texture});
  return texture;
}

// Forgets the entries without destroying the textures. Names that failed before are tried again at
// the next request, but a holder keeps the pointer it already has.
void DISPLAY_MANAGER::ClearTextureCache() { TextureCache().clear(); }

// Counts the failed names too.
size_t DISPLAY_MANAGER::GetTextureCacheSize() { return TextureCache().size(); }

// ---------------------------------------------------------------- 2D pass

DISPLAY_MANAGER::BANNER_STATE& DISPLAY_MANAGER::Banner() { return s_banner; }

void DISPLAY_MANAGER::UpdateBanner(float frameMs, int32_t width, int32_t height) {
  M3D::GAME_LAYER_STATE& game = M3D::GAME_LAYER_STATE::Get();
  if (game.IsKeyboardMouseGameplayActive()) {
    const int32_t area = game.GetAreaNumber(0);
    // The two seconds start only when the area goes from 0 to a positive number. While the mode
    // tested above is inactive, previousArea keeps its last value.
    if (s_banner.previousArea == 0 && area > 0) s_banner.remainingMs = 2000.0f;
    s_banner.previousArea = area;
  }
  int32_t target = 0;
  if (s_banner.remainingMs > 0.0f) {
    s_banner.remainingMs -= frameMs;
    target = 255;
  }
  // Moves a tenth of the way to the target per frame, so the fade depends on frame rate, not time.
  // Rising from 0 gives 25, 48, 68; integer division stops the rise at 246, while the fall does
  // reach 0.
  s_banner.alpha = (target + 9 * s_banner.alpha) / 10;
  QUAD_HOLDER& holder = m_holders[1];
  PrepareTexturedQuad(holder);
  // Alpha goes in the top byte above a mid grey: 246 gives 0xF6808080.
  const uint32_t colour = (static_cast<uint32_t>(s_banner.alpha & 0xFF) << 24) | 0x808080u;
  const uint32_t colours[4] = {colour, colour, colour, colour};
  // Points are percentages, so the height/width factor keeps the banner's shape. At 1024 x 768
  // right is 87.5: about 77 pixels wide and 38 high, a 2:1 shape. A zero width collapses it to
  // nothing.
  const float right = width > 0 ? 80.0f + 10.0f * static_cast<float>(height) / static_cast<float>(width) : 80.0f;
  const float points[4][2] = {{80.0f, 5.0f}, {right, 5.0f}, {80.0f, 10.0f}, {right, 10.0f}};
  ShowHolderImage(holder, DISPLAY_DEVICE::Get().AreHdTexturesOn() ? BANNER_HD : BANNER_SD, colours, points, 1);
}

// ---------------------------------------------------------------- holders

void DISPLAY_MANAGER::PrepareTexturedQuad(QUAD_HOLDER& holder) {
  M3D::IHM_ELEMENTS::Get().CreateScreenQuad(&holder.texture, &holder.material, &holder.quad);
}

void DISPLAY_MANAGER::SetHolderImage(QUAD_HOLDER& holder, const char* name, int32_t blend) {
  M3D::IHM_ELEMENTS& elements = M3D::IHM_ELEMENTS::Get();
  // Must be worked out before imageName is overwritten below, or a new name would no longer count
  // as a change.
  const bool changed = name != holder.imageName || blend != holder.blend;
  if (name != holder.imageName) {
    // The result may be null; Display2D tests deviceTexture for that before showing the banner.
    holder.deviceTexture = FindOrLoadTexture(name);
    holder.imageName = name;
    elements.SetScreenQuadTexture(holder.texture, holder.deviceTexture);
  }
  // The material is built again only when its image or blend mode changed
  // (the banner asks every frame).
  if (changed) elements.SetScreenQuadMaterial(holder.material, holder.texture, blend);
  holder.blend = blend;
}

void DISPLAY_MANAGER::ShowHolderImage(QUAD_HOLDER& holder, const char* name, const uint32_t colours[4],
                                      const float points[4][2], int32_t blend) {
  SetHolderImage(holder, name, blend);
  M3D::IHM_ELEMENTS::Get().ShowScreenQuad(holder.quad, colours, points);
}

void DISPLAY_MANAGER::Display2D() {
  RENDER_CONTEXT* context = GetContext();
  if (context == nullptr) return;
  // Filter 1 replaces a higher setting on stage 0 for this pass only; the last line of the method
  // puts m_textureFilter back.
  if (m_textureFilter > 1) context->GetStageCache().SetFilter(0, 1);
  int32_t width = 0, height = 0;
  GetScreenSize(&width, &height);

  // 3. The quality-switch banner.
  KCORE::TIME* time = KCORE::TIME::Instance();
  const float frameMs = time != nullptr ? time->GetMainClock().GetDeltaMs() : 0.0f;
  PrepareTexturedQuad(m_holders[1]);
  // Taken out before being added again, so the quad is listed at most once and drops out in frames
  // where it is not added.
  if (!m_holders[1].quad.IsNull()) RemoveDisplayable(m_holders[1].quad);
  UpdateBanner(frameMs, width, height);
  // A banner whose image is not found is left out: its quad would show a
  // plain white rectangle over the game.
  if (!m_holders[1].quad.IsNull() && m_holders[1].deviceTexture != nullptr)
    AddDisplayable(m_holders[1].quad, false);

  // 4. The software cursor in full screen.
  KSERV::DISPLAY_CONTEXT* window = KSERV::GetDisplayContext();
  m_softwareCursorShown = false;
  if (!m_cursorQuad.IsNull()) RemoveDisplayable(m_cursorQuad);
  if (context->IsFullScreen() && window != nullptr && window->IsCursorVisible()) {
    int32_t mouseX = 0, mouseY = 0;
    OS::GetMousePosition(&mouseX, &mouseY);
    PlaceSoftwareCursor(mouseX, mouseY, width, height);
    if (m_softwareCursorShown && !m_cursorQuad.IsNull()) {
      const float* r = m_softwareCursorRect;
      const uint32_t grey = 0xFF808080u;
      const uint32_t colours[4] = {grey, grey, grey, grey};
      const float points[4][2] = {{r[0], r[1]}, {r[2], r[1]}, {r[0], r[3]}, {r[2], r[3]}};
      // The points already stand where the pointer is, in pixels of the
      // whole screen: the quad is not fitted into the 4:3 area again.
      M3D::IHM_ELEMENTS::Get().PlaceScreenQuadOnWholeScreen(m_cursorQuad);
      M3D::IHM_ELEMENTS::Get().ShowScreenQuad(m_cursorQuad, colours, points);
      AddDisplayable(m_cursorQuad, false);
    }
  }

  M3D::IHM_ELEMENTS& elements = M3D::IHM_ELEMENTS::Get();
  RENDER_MANAGER* manager = RENDER_MANAGER::Instance();
  KCORE::VIDEO_MANAGER_ABC* player = manager != nullptr ? manager->GetVideoManager() : nullptr;
  if (player == nullptr || !player->IsOpen()) {
    // The loops run over copies, so an element that changes the list while being displayed cannot
    // invalidate the iteration. m_over is copied only after CloseAllInterfaces and therefore
    // includes changes made up to then. With a video open, only m_overlays are displayed.
    const std::vector<COM_INSTANCE> under = m_under;
    for (const COM_INSTANCE& element : under) elements.Display(element, 0);
    M3D::ENGINE_MANAGERS::Get().CloseAllInterfaces();
    const std::vector<COM_INSTANCE> over = m_over;
    for (const COM_INSTANCE& element : over) elements.Display(element, 0);
  } else {
    const std::vector<COM_INSTANCE> overlays = m_overlays;
    for (const COM_INSTANCE& element : overlays) elements.Display(element, 0);
  }
  context->GetStageCache().SetFilter(0, static_cast<uint32_t>(m_textureFilter));
}

// ---------------------------------------------------------------- video

bool DISPLAY_MANAGER::ComputeVideoLayout(int32_t textureWidth, int32_t textureHeight, int32_t videoWidth,
                                         int32_t videoHeight, float screenAspect, bool crop, VIDEO_LAYOUT* out) {
  // On false, out is left untouched.
  if (textureWidth <= 0 || textureHeight <= 0 || videoWidth <= 0 || videoHeight <= 0) return false;
  // The video may fill only part of its texture: 640 x 480 in 1024 x 512 gives u = 0.625 and v =
  // 0.9375.
  const float u = static_cast<float>(videoWidth) / static_cast<float>(textureWidth);
  const float v = static_cast<float>(videoHeight) / static_cast<float>(textureHeight);
  // Above 1.5 there are two ways to fit the picture. Cropping fills the screen and cuts 0.125 of
  // the texture height at top and bottom; with v = 0.9375 the rows run from 0.125 to 0.8125.
  // Without cropping the picture takes the middle 75% of the width, which on 16:9 is a 4:3 area.
  const bool wide = screenAspect > 1.5f;
  const float top = wide && crop ? 0.125f : 0.003f;
  const float bottom = wide && crop ? v - 0.125f : v;
  // Corners go top left, top right, bottom left, bottom right, and points below must keep the same
  // order.
  const float uv[4][2] = {{0.0f, top}, {u, top}, {0.0f, bottom}, {u, bottom}};
  const float left = wide && !crop ? 12.5f : 0.0f;
  const float right = wide && !crop ? 87.5f : 100.0f;
  const float points[4][2] = {{left, 0.0f}, {right, 0.0f}, {left, 100.0f}, {right, 100.0f}};
  for (int i = 0; i < 4; ++i) {
    out->uv[i][0] = uv[i][0];
    out->uv[i][1] = uv[i][1];
    out->points[i][0] = points[i][0];
    out->points[i][1] = points[i][1];
  }
  return true;
}

// Returns -3 without a player and -1 for a refused name; otherwise the result of the last Open
// call.
int32_t DISPLAY_MANAGER::PlayVideo(bool loop, const char* name) {
  RENDER_MANAGER* manager = RENDER_MANAGER::Instance();
  KCORE::VIDEO_MANAGER_ABC* player = manager != nullptr ? manager->GetVideoManager() : nullptr;
  if (player == nullptr) return -3;
  if (name == nullptr || !KCORE::IsConfinedRelativePath(name) || std::string(name).size() > 255) {
    LogWarning("DISPLAY_MANAGER : video name \"%.64s\" refused", name != nullptr ? name : "");
    return -1;
  }
  int32_t result = player->Open(GetTextLanguage().GetBuffer(), name, loop);
  // Only -1 leads to the second attempt, with a fixed language folder; other results are returned
  // as they are.
  if (result == -1) result = player->Open(KERNEL::IsUSMode() ? "ENG" : "UK", name, loop);
  // The setup depends on the player's state, not on the result code.
  if (player->IsOpen()) {
    // A factor of 1.0 becomes 32768 and 0.5 becomes 16384.
    player->SetVolume(static_cast<int32_t>(DISPLAY_DEVICE::Get().GetSoundVolumeFactor() * 32768.0f));
    int32_t textureWidth = 0, textureHeight = 0, videoWidth = 0, videoHeight = 0;
    if (KCORE::TEXTURE_DX* texture = player->GetTexture()) {
      textureWidth = texture->GetWidth();
      textureHeight = texture->GetHeight();
    }
    player->GetSize(&videoWidth, &videoHeight);
    int32_t width = 0, height = 0;
    GetScreenSize(&width, &height);
    // An unknown height gives 0, which ComputeVideoLayout treats as a screen that is not wide.
    const float aspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 0.0f;
    VIDEO_LAYOUT layout{};
    // Without a texture its sizes stay 0, the computation returns false and m_videoLayout keeps
    // its previous value.
    if (ComputeVideoLayout(textureWidth, textureHeight, videoWidth, videoHeight, aspect, m_videoCrop, &layout))
      m_videoLayout = layout;
  }
  return result;
}

}  // namespace VYN
