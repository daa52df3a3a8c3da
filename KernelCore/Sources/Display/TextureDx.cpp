/*
 * Puts a texture's system-memory pixels on the graphics device and makes the device copy again
 * after it has been given up. Activate releases the old device texture, then goes through Upload
 * to the 2D or cube path, which picks a format, creates the device texture, locks and fills level
 * 0 and then the lower levels. The upload methods do nothing while a device texture is held, so a
 * release has to come first. Released device textures wait in a shared list until a flush call,
 * and a second shared list of live textures lets reload and release reach them all. Records read
 * from a stream supply the pixels and stored mip levels.
 */
#include "KernelCore/Sources/Display/TextureDx.h"

#include <algorithm>
#include <cstring>

#include "KernelCore/Sources/Display/PixelConversion.h"
#include "KernelCore/Sources/Display/RenderManager.h"
#include "KernelCore/Sources/Display/TextureReplacement.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "Platform/Sources/Render/GraphicsDevice.h"

namespace VYN::KCORE {

namespace {

// Plain pointers that own nothing. A texture is added by Join and taken out by Leave, which the
// destructor calls, so no entry outlives its object.
std::vector<TEXTURE_DX*> g_liveTextures;
// Holds the references that textures have given up; FlushDeferredReleases calls Release on them.
std::vector<PLATFORM::GFX_TEXTURE*> g_deferredReleases;
// While false, ApplyReplacement loads only names that IsForcedHD accepts, and ReloadAll uses
// reduced uploads for reducible textures.
bool g_hdTextures = true;
// Optional, like the query below: null counts as false.
bool (*g_databankMode)() = nullptr;
bool (*g_noPreload)() = nullptr;

const char kParameterText[] = "D3D ERROR : Problem with parameters of TEXTURE_DX::CreateSurface()";
const char kCreateText[] = "D3D ERROR! Fail to create texture surface";
const char kLockText[] = "D3D ERROR! Fail to lock texture buffer";

// Null until the render manager exists, so the callers test the result before using it.
RENDER_CONTEXT* Context() {
  return RENDER_MANAGER::IsCreated() ? RENDER_MANAGER::Instance()->GetRenderContext() : nullptr;
}

bool DatabankMode() { return g_databankMode != nullptr && g_databankMode(); }

// Copies rows of rowBytes from a tightly packed source into a level locked
// at pitch, within both buffers.
void CopyRows(const uint8_t* source, size_t sourceBytes, uint8_t* target, uint32_t pitch, uint32_t rowBytes,
              uint32_t rows) {
  for (uint32_t row = 0; row < rows; ++row) {
    // Source rows follow each other without gaps while target rows are pitch bytes apart: with
    // rowBytes 12 and pitch 16, row 2 is read at 24 and written at 32.
    size_t from = size_t{row} * rowBytes;
    if (from >= sourceBytes) break;
    // A last row cut short copies the bytes that exist; the rest of the target keeps what it held.
    memcpy(target + size_t{row} * pitch, source + from, std::min<size_t>(rowBytes, sourceBytes - from));
  }
}

// One box-filtered level from the level above it (pixels of the device
// format index, tightly packed).
std::vector<uint8_t> BoxFilter(const std::vector<uint8_t>& source, int32_t width, int32_t height, int32_t format,
                               int32_t* outWidth, int32_t* outHeight) {
  PIXEL_PACK pack = GetPixelPack(format);
  PIXEL_UNPACK unpack = GetPixelUnpack(format);
  int32_t bytes = 4;
  TEXTURE_ABC::GetFormatInfo(format, &bytes, nullptr);
  // Halves rounding down but stops at 1, so 5 x 1 becomes 2 x 1.
  int32_t w = width > 1 ? width / 2 : 1, h = height > 1 ? height / 2 : 1;
  *outWidth = w;
  *outHeight = h;
  std::vector<uint8_t> target(static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(bytes), 0);
  // Formats without routines, such as the DXT ones, get a level of zeros.
  if (pack == nullptr || unpack == nullptr) return target;
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      // Four channels of at most 255 add up to 1020, far within 32 bits.
      uint32_t sum[4] = {0, 0, 0, 0};
      for (int32_t k = 0; k < 4; ++k) {
        // The two bits of k choose the right and the lower neighbour. The limit matters for a side
        // of 1, where 2 * 0 + 1 would lie outside: that pixel is then counted twice.
        int32_t sx = std::min(2 * x + (k & 1), width - 1), sy = std::min(2 * y + (k >> 1), height - 1);
        size_t at = (static_cast<size_t>(sy) * static_cast<size_t>(width) + static_cast<size_t>(sx)) *
                    static_cast<size_t>(bytes);
        // A pixel missing from a short source adds nothing, yet the sum is still divided by four,
        // so it counts as black with zero alpha.
        if (at + static_cast<size_t>(bytes) > source.size()) continue;
        uint8_t c[4];
        unpack(&source[at], &c[0], &c[1], &c[2], &c[3]);
        for (int i = 0; i < 4; ++i) sum[i] += c[i];
      }
      pack(&target[(static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) *
                   static_cast<size_t>(bytes)],
           static_cast<uint8_t>(sum[0] >> 2), static_cast<uint8_t>(sum[1] >> 2), static_cast<uint8_t>(sum[2] >> 2),
           static_cast<uint8_t>(sum[3] >> 2));
    }
  }
  return target;
}

}  // namespace

void TEXTURE_DX::SetDatabankModeQuery(bool (*query)()) { g_databankMode = query; }
void TEXTURE_DX::SetNoPreloadQuery(bool (*query)()) { g_noPreload = query; }

// An unlisted texture is passed over by ReloadAll and ReleaseAllDeviceTextures until Activate or
// CreateDeviceTexture makes it join.
TEXTURE_DX::TEXTURE_DX(bool listed) {
  if (listed) Join();
}

// The device texture is queued for release rather than released here. The base class destructor
// frees the pixel buffer afterwards.
TEXTURE_DX::~TEXTURE_DX() {
  ReleaseDeviceTexture();
  Leave();
}

void TEXTURE_DX::Join() {
  // Keeps one entry per texture, so joining again has no effect and a reload does not visit it
  // twice.
  if (m_listed) return;
  g_liveTextures.push_back(this);
  m_listed = 1;
}

void TEXTURE_DX::Leave() {
  if (!m_listed) return;
  g_liveTextures.erase(std::remove(g_liveTextures.begin(), g_liveTextures.end(), this), g_liveTextures.end());
  m_listed = 0;
}

bool TEXTURE_DX::SelectDeviceFormat(int32_t* index, bool* uncompressed) {
  // Starts from the stored flag because the lookup leaves it as it is for luminance (format 17).
  bool flat = m_uncompressed != 0;
  *index = GetDeviceFormatOfPixelFormat(m_pixelFormat, &flat);
  *uncompressed = flat;
  // The pixels and their format are the texture file's: a texture without
  // pixels, or of a format the device does not take, is warned and not
  // made on the device.
  if (m_pixels == nullptr || *index == 14 || *index == 16) {
    LogWarning("%s (format %d); the texture is not made", kParameterText, m_pixelFormat);
    return false;
  }
  // Stored only once the format is accepted, so a refusal leaves the flag alone.
  m_uncompressed = flat ? 1 : 0;
  return true;
}

bool TEXTURE_DX::CreateOnDevice(int32_t width, int32_t height, uint32_t levels, int32_t index, bool uncompressed,
                                bool cube) {
  RENDER_CONTEXT* context = Context();
  PLATFORM::GFX_TEXTURE* texture = nullptr;
  // A cube has square faces, so just the width is passed as its edge.
  bool ok = context != nullptr &&
            (cube ? context->CreateCubeTexture(0, static_cast<uint32_t>(width), levels, index, &texture,
                                               uncompressed, false, false)
                  : context->CreateTexture(static_cast<uint32_t>(width), static_cast<uint32_t>(height), levels,
                                           index, &texture, uncompressed, false, false));
  // The sizes are the texture file's, or a video's: one the device refuses
  // is warned, and the texture is not made.
  if (!ok || texture == nullptr) {
    LogWarning("%s (%d x %d); the texture is not made", kCreateText, width, height);
    return false;
  }
  m_deviceTexture = texture;
  m_changed = 1;
  // Reads the format the new texture really has, since packing and row sizes must follow that and
  // not the index asked for.
  IdentifySurface();
  bool sourceAlpha = false;
  GetFormatInfo(index, nullptr, &sourceAlpha);
  // Has to come after IdentifySurface, which overwrites m_alpha. It keeps the alpha mark when the
  // requested format carries alpha and the surface does not.
  if (sourceAlpha) m_alpha = 1;
  return true;
}

void TEXTURE_DX::IdentifySurface() {
  int32_t index = 0, bytes = 0;
  bool alpha = false;
  // The fields are set after this test, so an unknown format leaves the earlier values in place.
  if (!GetDeviceFormatOfSurface(m_deviceTexture->GetFormat(), &index, &bytes, &alpha)) {
    ReportFailure("Unidentified Texture Format");
    return;
  }
  m_deviceFormat = index;
  m_deviceBytesPerPixel = bytes;
  m_alpha = alpha ? 1 : 0;
}

// Fills any level, not just level 0. Row length and row count come from the device format and the
// level's size, so the source must already have that layout, tightly packed. A shorter source
// leaves the remaining rows untouched.
void TEXTURE_DX::FillLevel0From(const uint8_t* source, uint32_t sourceBytes, void* bits, uint32_t pitch,
                                uint32_t levelIndex) {
  PLATFORM::GFX_FORMAT format = m_deviceTexture->GetFormat();
  uint32_t width = m_deviceTexture->GetLevelWidth(levelIndex), height = m_deviceTexture->GetLevelHeight(levelIndex);
  CopyRows(source, sourceBytes, static_cast<uint8_t*>(bits), pitch, PLATFORM::GetLevelPitch(format, width),
           PLATFORM::GetLevelRows(format, height));
}

// Creates the device texture, fills level 0 (converting the pixels the first time), tries a
// replacement image and, when there is none, fills the lower levels. The result is false when a
// device texture is already held, or when the format, the creation or the lock fails.
bool TEXTURE_DX::Upload2D(uint32_t requestedLevels) {
  if (m_deviceTexture != nullptr) return false;
  // Version 4 marks the pixels as already in device layout, so below they are copied instead of
  // converted and the level count comes from the stored chain.
  if (DatabankMode()) m_version = 4;
  int32_t index = 0;
  bool uncompressed = false;
  if (!SelectDeviceFormat(&index, &uncompressed)) return false;
  // No device texture is held at this point, so this just resets the fields that describe one.
  ReleaseDeviceTexture();
  int32_t surfaceWidth = 0, surfaceHeight = 0;
  GetSurfaceSize(m_width, m_height, &surfaceWidth, &surfaceHeight);

  // Stays 0 when no levels were requested, and then the step at the end fills none below level 0.
  uint32_t levels = 0;
  if (requestedLevels != 0) {
    if (m_version < 4) {
      levels = static_cast<uint32_t>(
          GetMipLevelCount(surfaceWidth, surfaceHeight, static_cast<int32_t>(std::min(requestedLevels, 255u)), false));
    } else {
      levels = static_cast<uint32_t>(m_mipChain.size());
      if (levels == 0 && (m_flags & TEXTURE_FLAG_MIPMAPPED)) {
        // Levels that were built on the device at the first upload are built
        // again, so a re-created device keeps them.
        levels = static_cast<uint32_t>(GetMipLevelCount(surfaceWidth, surfaceHeight,
                                                        static_cast<int32_t>(std::min(requestedLevels, 255u)), false));
      } else if (levels == 0 || (m_pixelFormat == 16 && levels == 1)) {
        levels = 1;
      } else {
        m_flags |= TEXTURE_FLAG_MIPMAPPED;
        // A surface with a side over 256 is held to four levels, for example 1024, 512, 256 and
        // 128.
        if (surfaceWidth > 256 || surfaceHeight > 256) levels = std::min(levels, 4u);
      }
    }
  }
  if (!CreateOnDevice(surfaceWidth, surfaceHeight, levels, index, uncompressed, false)) return false;

  void* bits = nullptr;
  uint32_t pitch = 0;
  if (PLATFORM::GfxFailed(m_deviceTexture->LockRect(0, 0, &bits, &pitch))) {
    ReportFailure("%s", kLockText);
    return false;
  }
  if (DatabankMode() && !(g_noPreload != nullptr && g_noPreload())) m_version = 4;

  int32_t sourceIndex = GetDeviceFormatOfPixelFormat(m_pixelFormat, nullptr);
  // Unpack follows the stored pixels and pack follows the format the device texture got, so the
  // two sides may differ in bytes per pixel.
  PIXEL_UNPACK unpack = GetPixelUnpack(sourceIndex);
  PIXEL_PACK pack = GetPixelPack(m_deviceFormat);
  std::vector<uint8_t> level0;
  // Runs once for a texture: it sets the version to 4, and later uploads copy the converted
  // buffer.
  if (m_version < 4 && unpack != nullptr && pack != nullptr) {
    // One source pixel for each pixel of the texture; the rest of a larger
    // surface stays clear. The source is read only within its bytes.
    int32_t sourceBytes = 4;
    GetFormatInfo(sourceIndex, &sourceBytes, nullptr);
    size_t targetBytes = static_cast<size_t>(m_deviceBytesPerPixel);
    std::vector<uint8_t> converted(static_cast<size_t>(surfaceWidth) * static_cast<size_t>(surfaceHeight) *
                                   targetBytes);
    for (int32_t y = 0; y < surfaceHeight; ++y) {
      uint8_t* row = static_cast<uint8_t*>(bits) + static_cast<size_t>(y) * pitch;
      // Clears the whole visible row first, so the part beyond the image is zero: a 300-pixel row
      // on a 512-pixel surface leaves pixels 300 to 511 clear.
      memset(row, 0, static_cast<size_t>(surfaceWidth) * targetBytes);
      for (int32_t x = 0; x < surfaceWidth && y < m_height && x < m_width; ++x) {
        size_t at = (static_cast<size_t>(y) * static_cast<size_t>(m_width) + static_cast<size_t>(x)) *
                    static_cast<size_t>(sourceBytes);
        // Ends this row when the source runs out; the pixels after it stay zero.
        if (at + static_cast<size_t>(sourceBytes) > m_dataSize) break;
        uint8_t r, g, b, a;
        unpack(m_pixels + at, &r, &g, &b, &a);
        uint8_t* target = &converted[(static_cast<size_t>(y) * static_cast<size_t>(surfaceWidth) +
                                      static_cast<size_t>(x)) *
                                     targetBytes];
        // Packed into the tight copy first and then copied into the level, whose rows are pitch
        // bytes apart. The copy serves the mip builder and later uploads, so locked memory need
        // not be read back for them.
        pack(target, r, g, b, a);
        memcpy(row + static_cast<size_t>(x) * targetBytes, target, targetBytes);
      }
    }
    // The data size keeps the source's count (the replacement names are
    // made from it); re-uploads copy the converted buffer.
    auto* buffer = new uint8_t[converted.size()];
    memcpy(buffer, converted.data(), converted.size());
    delete[] m_pixels;
    m_pixels = buffer;
    // From here the buffer has the surface's size and not the image's. A 300 x 200 RGB565 image on
    // a 512 x 256 surface of the same format has 262144 bytes here, while m_dataSize stays 120000.
    m_convertedSize = static_cast<uint32_t>(converted.size());
    m_version = 4;
    level0.swap(converted);
  } else {
    // Zero means the pixels have not been converted, so the buffer is still m_dataSize bytes long.
    if (m_convertedSize == 0) m_convertedSize = m_dataSize;
    FillLevel0From(m_pixels, m_convertedSize, bits, pitch, 0);
    if (m_version < 4) m_version = 4;
    level0.assign(m_pixels, m_pixels + m_convertedSize);
  }
  // The lookup reads what the level now holds, row by row of the pitch.
  std::vector<uint8_t> locked;
  if (m_dataSize != 0 && TEXTURE_REPLACEMENTS::HasLoaders()) {
    // Whole rows of the pitch that m_dataSize covers: 120000 bytes at a pitch of 1024 give 117
    // rows, and the remaining 192 bytes are left out. ApplyReplacement derives its row count the
    // same way, so change both together.
    size_t rows = pitch != 0 ? m_dataSize / pitch : 0;
    size_t levelBytes = size_t{pitch} * PLATFORM::GetLevelRows(m_deviceTexture->GetFormat(),
                                                                m_deviceTexture->GetLevelHeight(0));
    locked.assign(static_cast<uint8_t*>(bits), static_cast<uint8_t*>(bits) + std::min(rows * pitch, levelBytes));
  }
  // Must come before the replacement, which may give up this device texture and create another;
  // that is why the lookup works on a copy of the level.
  m_deviceTexture->UnlockRect(0, 0);
  // A replacement brings its own levels, so the ones made from the original pixels are skipped.
  if (!locked.empty() && ApplyReplacement(locked.data(), pitch)) {
    m_uploadState = 1;
    return true;
  }

  // Stored levels are preferred; without them the levels are filtered from level 0.
  if (m_deviceTexture->GetLevelCount() > 1 && levels != 0) {
    if (!m_mipChain.empty())
      UploadStoredLevels(0, levels);
    else
      BuildDeviceMipLevels(level0, surfaceWidth, surfaceHeight, levels);
  }
  m_uploadState = 1;
  return true;
}

void TEXTURE_DX::UploadStoredLevels(uint32_t firstStored, uint32_t levels) {
  // Bounded by the device's own count as well, which may be lower than the count asked for.
  for (uint32_t level = 1; level < levels && level < m_deviceTexture->GetLevelCount(); ++level) {
    // After skipping two levels, device level 0 came from entry 1, so level 1 takes entry 2 + 1 -
    // 1 = 2.
    size_t stored = firstStored + level - 1;  // chain entry of device level `level`
    if (stored >= m_mipChain.size()) break;
    void* bits = nullptr;
    uint32_t pitch = 0;
    if (PLATFORM::GfxFailed(m_deviceTexture->LockRect(0, level, &bits, &pitch))) {
      ReportFailure("%s", kLockText);
      return;
    }
    FillLevel0From(m_mipChain[stored].data(), static_cast<uint32_t>(m_mipChain[stored].size()), bits, pitch, level);
    m_deviceTexture->UnlockRect(0, level);
  }
}

void TEXTURE_DX::BuildDeviceMipLevels(const std::vector<uint8_t>& level0, int32_t width, int32_t height,
                                      uint32_t levels) {
  if (GetPixelPack(m_deviceFormat) == nullptr) return;  // compressed: the device keeps level 0 only
  // Each level is filtered from the one just above it, not from level 0, so this buffer is
  // replaced on every pass.
  std::vector<uint8_t> previous = level0;
  for (uint32_t level = 1; level < levels && level < m_deviceTexture->GetLevelCount(); ++level) {
    // Width and height are passed by value and also as outputs. The call works on its own copies
    // of the old size, so it can overwrite them with the new one.
    std::vector<uint8_t> next = BoxFilter(previous, width, height, m_deviceFormat, &width, &height);
    void* bits = nullptr;
    uint32_t pitch = 0;
    if (PLATFORM::GfxFailed(m_deviceTexture->LockRect(0, level, &bits, &pitch))) {
      ReportFailure("%s", kLockText);
      return;
    }
    FillLevel0From(next.data(), static_cast<uint32_t>(next.size()), bits, pitch, level);
    m_deviceTexture->UnlockRect(0, level);
    previous.swap(next);
  }
}

// Creates a cube texture and fills six faces with their levels. The request for levels is not
// used: the stored chain alone decides the count, and there is at least one.
bool TEXTURE_DX::UploadCube(uint32_t requestedLevels) {
  if (m_deviceTexture != nullptr) return false;
  int32_t index = 0;
  bool uncompressed = false;
  if (!SelectDeviceFormat(&index, &uncompressed)) return false;
  ReleaseDeviceTexture();
  // The buffer holds the six faces one after another.
  int32_t edge = 0;
  // The height is the edge of a face, because the width spans all six.
  GetSurfaceSize(m_height, m_height, &edge, nullptr);
  uint32_t levels = std::max<uint32_t>(1, static_cast<uint32_t>(m_mipChain.size()));
  if (!m_mipChain.empty()) m_flags |= TEXTURE_FLAG_MIPMAPPED;
  if (!CreateOnDevice(edge, edge, levels, index, uncompressed, true)) return false;
  // A compressed buffer holds the six faces one after another. An
  // uncompressed one holds them side by side: face f's row r is row
  // r x 6 + f of the buffer. Mip levels use the same two layouts.
  const PLATFORM::GFX_FORMAT format = m_deviceTexture->GetFormat();
  std::vector<uint8_t> faceRows;
  for (uint32_t face = 0; face < 6; ++face) {
    for (uint32_t level = 0; level < levels && level < m_deviceTexture->GetLevelCount(); ++level) {
      // Level stays below the chain's length here, or is 0 when there is no chain, so the entry
      // exists.
      const uint8_t* source = level == 0 ? m_pixels : m_mipChain[level - 1].data();
      const size_t sourceBytes = level == 0 ? m_dataSize : m_mipChain[level - 1].size();
      // One face's share of the bytes in the compressed layout, where face f starts at f times
      // this.
      const uint32_t bytes = static_cast<uint32_t>(sourceBytes / 6);
      const uint8_t* faceSource = source + size_t{face} * bytes;
      if (uncompressed) {
        const size_t rowBytes = PLATFORM::GetLevelPitch(format, m_deviceTexture->GetLevelWidth(level));
        const size_t rows = PLATFORM::GetLevelRows(format, m_deviceTexture->GetLevelHeight(level));
        // Cleared so that a short source leaves zero rows instead of those of the previous face.
        faceRows.assign(rowBytes * rows, 0);
        for (size_t row = 0; row < rows; ++row) {
          // With an edge of 64 and four bytes per pixel a row has 256 bytes, so row 3 of face 2
          // starts at (3 * 6 + 2) * 256 = 5120.
          const size_t from = (row * 6 + face) * rowBytes;
          if (from >= sourceBytes) break;
          memcpy(faceRows.data() + row * rowBytes, source + from, std::min(rowBytes, sourceBytes - from));
        }
        faceSource = faceRows.data();
      }
      void* bits = nullptr;
      uint32_t pitch = 0;
      if (PLATFORM::GfxFailed(m_deviceTexture->LockRect(face, level, &bits, &pitch))) {
        ReportFailure("%s", kLockText);
        return false;
      }
      FillLevel0From(faceSource, uncompressed ? static_cast<uint32_t>(faceRows.size()) : bytes, bits, pitch, level);
      m_deviceTexture->UnlockRect(face, level);
    }
  }
  m_uploadState = 1;
  return true;
}

bool TEXTURE_DX::Upload(uint32_t requestedLevels) {
  // Flags count from version 5 on. Older textures lose theirs here, so they take the 2D path and
  // are not treated as cubes.
  if (m_version < 5) m_flags = 0;
  return (m_flags & TEXTURE_FLAG_CUBE) ? UploadCube(requestedLevels) : Upload2D(requestedLevels);
}

bool TEXTURE_DX::UploadReduced(uint32_t levelsToSkip) {
  if (m_version < 5) m_flags = 0;
  return (m_flags & TEXTURE_FLAG_CUBE) ? UploadReducedCube(levelsToSkip) : UploadReduced2D(levelsToSkip);
}

// The skip count is ignored: a cube is uploaded at full size.
bool TEXTURE_DX::UploadReducedCube(uint32_t) { return UploadCube(255); }

bool TEXTURE_DX::UploadReduced2D(uint32_t levelsToSkip) {
  if (m_deviceTexture != nullptr) return false;
  // Falls back to the full upload when the pixels are not yet in device layout or the chain has no
  // entry left after the skipped ones.
  if (m_version < 4 || levelsToSkip >= m_mipChain.size()) return Upload2D(255);
  int32_t index = 0;
  bool uncompressed = false;
  if (!SelectDeviceFormat(&index, &uncompressed)) return false;
  ReleaseDeviceTexture();
  int32_t width = 0, height = 0;
  GetSurfaceSize(m_width, m_height, &width, &height);
  // Follows the chain down to the size of the first entry used: 1024 x 512 with two levels skipped
  // gives 256 x 128.
  for (uint32_t i = 0; i < levelsToSkip; ++i) {
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
  }
  uint32_t levels = static_cast<uint32_t>(m_mipChain.size()) - levelsToSkip;
  // With one level left, or a side of 16 or less, a single level is made and the mipmap flag is
  // dropped to match.
  if (levels == 1 || width <= 16 || height <= 16) {
    m_flags &= ~TEXTURE_FLAG_MIPMAPPED;
    levels = 1;
  } else {
    m_flags |= TEXTURE_FLAG_MIPMAPPED;
  }
  if (!CreateOnDevice(width, height, levels, index, uncompressed, false)) return false;
  void* bits = nullptr;
  uint32_t pitch = 0;
  if (PLATFORM::GfxFailed(m_deviceTexture->LockRect(0, 0, &bits, &pitch))) {
    ReportFailure("%s", kLockText);
    return false;
  }
  // Entry 0 is already half size, so skipping n levels starts at entry n - 1. This needs
  // levelsToSkip to be at least 1, which Activate and ReloadAll check before they call.
  const std::vector<uint8_t>& first = m_mipChain[levelsToSkip - 1];
  FillLevel0From(first.data(), static_cast<uint32_t>(first.size()), bits, pitch, 0);
  m_deviceTexture->UnlockRect(0, 0);
  if (levels > 1) UploadStoredLevels(levelsToSkip, levels);
  m_uploadState = 1;
  return true;
}

void TEXTURE_DX::Activate(uint32_t levelsToSkip) {
  // Has to come first, because an upload returns at once while a device texture is held.
  ReleaseDeviceTexture();
  Join();
  if ((m_flags & TEXTURE_FLAG_REDUCIBLE) && levelsToSkip != 0)
    UploadReduced(levelsToSkip);
  else
    Upload(255);
}

void TEXTURE_DX::CreateDeviceTexture() {
  // Clears the pointer without queuing a release, so a device texture still held must be given up
  // before this call.
  m_deviceTexture = nullptr;
  m_deviceBytesPerPixel = 0;
  m_deviceFormat = 2;
  m_alpha = 0;
  Join();
  Upload(255);
}

// Works in system memory alone: converts the pixels to the target layout, replaces the buffer and
// builds the mip chain from it. The result is the level count including the full-size image, or 0
// when there are no pixels or they are palette indices.
int32_t TEXTURE_DX::CreateSurface(bool cube, bool bumpMap) {
  int32_t source = 1, target = 1, bytes = 4;
  bool alpha = true;
  if (bumpMap) {
    m_pixelFormat = 18;
    // The bump source is stepped by three bytes and its packed result by two, so the buffer
    // shrinks by a third.
    source = target = 22, bytes = 2, alpha = false;
  } else {
    switch (m_pixelFormat) {
      case 0: source = target = 3, bytes = 2, alpha = false; break;
      case 1:
      case 8: source = target = 5, bytes = 2, alpha = false; break;
      case 2: source = target = 6, bytes = 2, alpha = true; break;
      case 5: source = 14; break;
      case 6: source = 16; break;
      case 7:
      case 9: source = 0, target = 2, bytes = 4, alpha = false; break;
      case 17: source = target = 11, bytes = 1, alpha = true; break;
      default: break;
    }
  }
  if (m_pixels == nullptr || source == 14 || source == 16) {
    LogWarning("%s (format %d); the texture is not made", kParameterText, m_pixelFormat);
    return 0;
  }
  int32_t sourceBytes = 4;
  bool sourceAlpha = false;
  GetFormatInfo(source, &sourceBytes, &sourceAlpha);
  PIXEL_UNPACK unpack = GetPixelUnpack(source);
  PIXEL_PACK pack = GetPixelPack(target);
  size_t count = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
  // The trailing parentheses zero the buffer, so pixels the source is too short for come out as
  // zero.
  auto* buffer = new uint8_t[count * static_cast<size_t>(bytes)]();
  for (size_t i = 0; i < count && unpack != nullptr && pack != nullptr; ++i) {
    if ((i + 1) * static_cast<size_t>(sourceBytes) > m_dataSize) break;
    uint8_t r, g, b, a;
    unpack(m_pixels + i * static_cast<size_t>(sourceBytes), &r, &g, &b, &a);
    pack(buffer + i * static_cast<size_t>(bytes), r, g, b, a);
  }
  delete[] m_pixels;
  m_pixels = buffer;
  m_dataSize = static_cast<uint32_t>(count * static_cast<size_t>(bytes));
  m_convertedSize = m_dataSize;
  m_alpha = (alpha || sourceAlpha) ? 1 : 0;
  // Gives 1 unless the mipmap flag was set before this call.
  int32_t levels = GetMipLevelCount(m_width, m_height, 255, cube);
  if (levels > 1 && !bumpMap) {
    std::vector<uint8_t> previous(m_pixels, m_pixels + m_dataSize);
    int32_t w = m_width, h = m_height;
    m_mipChain.clear();
    // Level 0 is the buffer itself and is not stored: 256 x 256 has five levels and stores four,
    // with sides 128, 64, 32 and 16.
    for (int32_t level = 1; level < levels; ++level) {
      m_mipChain.push_back(BoxFilter(previous, w, h, target, &w, &h));
      previous = m_mipChain.back();
    }
  }
  m_uploadState = 1;
  return levels;
}

void TEXTURE_DX::ReleaseDeviceTexture() {
  if (m_deviceTexture != nullptr) {
    RENDER_CONTEXT* context = Context();
    // A texture being rendered to is kept, with its fields unchanged, so the object may still hold
    // it after this call.
    if (context != nullptr && context->IsCurrentRenderTargetTexture(m_deviceTexture)) return;
    // The reference passes to the shared list, and the object forgets it just below.
    g_deferredReleases.push_back(m_deviceTexture);
  }
  m_deviceTexture = nullptr;
  m_deviceBytesPerPixel = 0;
  m_deviceFormat = 2;
  m_alpha = 0;
  m_uploadState = 1;
}

void TEXTURE_DX::ReleaseSurface() {
  // Off the live list first, so a later reload does not bring the texture back. The system-memory
  // pixels stay.
  Leave();
  ReleaseDeviceTexture();
  m_cacheName.reset();
}

void TEXTURE_DX::BuildCacheName(int32_t width, int32_t height, int32_t format, uint64_t crc) {
  m_cacheName = std::make_unique<CACHE_NAME>();
  m_cacheName->width = width;
  m_cacheName->height = height;
  // Format 20 is recorded as 22, its four-byte counterpart, while the name below is built from the
  // format as passed in.
  m_cacheName->format = format == 20 ? 22 : format;
  m_cacheName->crc = crc;
  m_cacheName->name = BuildReplacementName(width, height, format, crc);
}

std::string TEXTURE_DX::GetCacheFilePath() {
  // Returns before a name is built, so m_cacheName may be null after an empty result.
  if (m_pixels == nullptr || m_dataSize == 0) return {};
  int32_t index = GetDeviceFormatOfPixelFormat(m_pixelFormat, nullptr);
  // The checksum covers the pixels in system memory, whereas ApplyReplacement takes it over the
  // rows of the locked level.
  BuildCacheName(m_width, m_height, static_cast<int32_t>(GetDeviceFormat(index)), Crc64(m_pixels, m_dataSize));
  const std::string& base = TEXTURE_REPLACEMENTS::GetBaseFolder();
  return (base.empty() ? std::string() : base + "/") + "textures\\" + m_cacheName->name + ".dds";
}

bool TEXTURE_DX::PrefetchCacheFile() {
  // The path is wanted only for its side effect of building m_cacheName; an empty path means that
  // pointer must not be followed.
  const bool named = !GetCacheFilePath().empty();
  bool done = TEXTURE_REPLACEMENTS::Prefetch(named ? m_cacheName->name : std::string());
  m_cacheName.reset();
  return done;
}

// Looks for a replacement under a name made of the texture's size, its surface format and a
// checksum of level 0. False means no replacement took effect.
bool TEXTURE_DX::ApplyReplacement(const uint8_t* level0, uint32_t pitch) {
  size_t rows = pitch != 0 ? m_dataSize / pitch : 0;
  uint64_t crc = Crc64(level0, rows * pitch);
  BuildCacheName(m_width, m_height, static_cast<int32_t>(GetDeviceFormat(m_deviceFormat)), crc);
  std::string working;
  TEXTURE_REPLACEMENTS::ResolveAlias(m_cacheName->name, &working);
  // With HD textures off, a name has to be on the forced list to go on.
  if (!g_hdTextures && !TEXTURE_REPLACEMENTS::IsForcedHD(NameSum(working.c_str()), working)) return false;
  REPLACEMENT_IMAGE image;
  if (!TEXTURE_REPLACEMENTS::Load(working, &image)) return false;
  return UploadReplacement(image);
}

bool TEXTURE_DX::UploadReplacement(const REPLACEMENT_IMAGE& image) {
  bool uncompressed = false;
  int32_t index = GetDeviceFormatOfPixelFormat(image.pixelFormat, &uncompressed);
  // These refusals come before the release, so the device texture made from the original pixels
  // stays in use.
  if (index == 14 || index == 16 || image.width <= 0 || image.height <= 0 || image.pixels.empty()) return false;
  // An upload refuses to run over a held texture, but here the original is swapped out on purpose.
  // m_width and m_height keep the size of the original.
  ReleaseDeviceTexture();
  uint32_t levels = std::max<uint32_t>(1, static_cast<uint32_t>(image.levels.size()));
  if (!CreateOnDevice(image.width, image.height, levels, index, uncompressed, false)) return false;
  for (uint32_t level = 0; level < levels && level < m_deviceTexture->GetLevelCount(); ++level) {
    const std::vector<uint8_t>& source = level == 0 ? image.pixels : image.levels[level - 1];
    void* bits = nullptr;
    uint32_t pitch = 0;
    if (PLATFORM::GfxFailed(m_deviceTexture->LockRect(0, level, &bits, &pitch))) {
      ReportFailure("%s", kLockText);
      // Still true, because the original device texture is already gone and the caller must not go
      // on to fill levels from its pixels.
      return true;
    }
    FillLevel0From(source.data(), static_cast<uint32_t>(source.size()), bits, pitch, level);
    m_deviceTexture->UnlockRect(0, level);
  }
  return true;
}

uint32_t TEXTURE_DX::GetLevelCount() const { return m_deviceTexture != nullptr ? m_deviceTexture->GetLevelCount() : 0; }

uint32_t TEXTURE_DX::GetTotalDataSize() const {
  uint32_t total = m_dataSize;
  uint32_t level = m_dataSize;
  for (size_t i = 0; i < m_mipChain.size(); ++i) {
    // An estimate from the number of stored levels, not from their real sizes: 65536 bytes with
    // two levels give 65536 + 16384 + 4096 = 86016.
    level /= 4;
    total += level;
  }
  return total;
}

bool TEXTURE_DX::CreateVideoSurface(int32_t width, int32_t height) {
  m_pixelFormat = 3;
  m_uncompressed = 0;
  ReleaseDeviceTexture();
  int32_t surfaceWidth = 0, surfaceHeight = 0;
  GetSurfaceSize(width, height, &surfaceWidth, &surfaceHeight);
  RENDER_CONTEXT* context = Context();
  PLATFORM::GFX_TEXTURE* texture = nullptr;
  if (context == nullptr ||
      !context->CreateTexture(static_cast<uint32_t>(surfaceWidth), static_cast<uint32_t>(surfaceHeight), 1, 1,
                              &texture, 0, false, true) ||
      texture == nullptr) {
    LogWarning("%s (%d x %d); the video surface is not made", kCreateText, surfaceWidth, surfaceHeight);
    return false;
  }
  m_deviceTexture = texture;
  m_changed = 1;
  IdentifySurface();
  // Records the surface's size and not the video's: 640 x 480 becomes 1024 x 512 when the device
  // limits allow it.
  m_width = surfaceWidth;
  m_height = surfaceHeight;
  return true;
}

// Takes over the caller's reference: a later ReleaseDeviceTexture queues this texture, and the
// flush calls Release on it. A null texture just leaves the object without one.
void TEXTURE_DX::AdoptRenderTarget(PLATFORM::GFX_TEXTURE* texture, int32_t pixelFormat, int32_t width,
                                   int32_t height) {
  ReleaseDeviceTexture();
  m_pixelFormat = pixelFormat;
  m_deviceTexture = texture;
  m_changed = 1;
  if (texture != nullptr) IdentifySurface();
  m_width = width;
  m_height = height;
}

// Gives access to level 0 of the device texture. A non-null result must be followed by Unlock;
// null means there is no texture or the lock failed.
void* TEXTURE_DX::Lock(uint32_t* pitch) {
  void* bits = nullptr;
  uint32_t rowBytes = 0;
  if (m_deviceTexture == nullptr || PLATFORM::GfxFailed(m_deviceTexture->LockRect(0, 0, &bits, &rowBytes))) {
    ReportFailure("%s", kLockText);
    return nullptr;
  }
  if (pitch != nullptr) *pitch = rowBytes;
  return bits;
}

void TEXTURE_DX::Unlock() {
  if (m_deviceTexture != nullptr) m_deviceTexture->UnlockRect(0, 0);
}

// With false it just reports the setting. With true it flips it and asks the context for a reload,
// so the change reaches textures already on the device.
bool TEXTURE_DX::ToggleHDTextures(bool toggle) {
  if (toggle) {
    g_hdTextures = !g_hdTextures;
    RequestTextureReload();
  }
  return g_hdTextures;
}

bool TEXTURE_DX::IsHDEnabled() { return g_hdTextures; }

void TEXTURE_DX::RequestTextureReload() {
  if (RENDER_CONTEXT* context = Context()) context->RequestTextureReload();
}

void TEXTURE_DX::ReloadAll(uint32_t levelsToSkip) {
  // Walks a copy, so a change to the live list during an upload cannot upset the loop. Textures
  // that still hold a device texture are passed over by the upload, so release them first, as
  // ReleaseAllDeviceTextures does.
  std::vector<TEXTURE_DX*> textures = g_liveTextures;
  for (TEXTURE_DX* texture : textures) {
    if (!g_hdTextures && (texture->m_flags & TEXTURE_FLAG_REDUCIBLE) && levelsToSkip != 0)
      texture->UploadReduced2D(levelsToSkip);
    else
      texture->Upload2D(0xFFFFFFFFu);
  }
}

void TEXTURE_DX::ReleaseAllDeviceTextures() {
  // Releasing a device texture does not change the live list, so it can be walked directly.
  for (TEXTURE_DX* texture : g_liveTextures) texture->ReleaseDeviceTexture();
}

void TEXTURE_DX::FlushDeferredReleases(int32_t count) {
  // Releases at most count textures, the latest queued first, so a caller can spread the work over
  // several calls. A count of zero or less releases nothing.
  while (count-- > 0 && !g_deferredReleases.empty()) {
    PLATFORM::GFX_TEXTURE* texture = g_deferredReleases.back();
    g_deferredReleases.pop_back();
    texture->Release();
  }
}

void TEXTURE_DX::FlushAllDeferredReleases() {
  FlushDeferredReleases(static_cast<int32_t>(g_deferredReleases.size()));
}

size_t TEXTURE_DX::GetDeferredReleaseCount() { return g_deferredReleases.size(); }
size_t TEXTURE_DX::GetLiveCount() { return g_liveTextures.size(); }

bool TEXTURE_DX::ReadRecord(IO_STREAM& stream) {
  if (stream.GetSize() - stream.GetPos() < 4) {
    LogWarning("Texture record: truncated at byte %d", stream.GetPos());
    return false;
  }
  int32_t marker = 0;
  stream.GetInt(marker);
  // A marker other than 0 means no body follows: the read succeeds and the texture stays as it
  // was.
  return marker != 0 || ReadRecordBody(stream);
}

bool TEXTURE_DX::ReadRecordBody(IO_STREAM& stream) {
  const auto left = [&stream] { return int64_t(stream.GetSize()) - stream.GetPos(); };
  // Empties the texture, frees pixels already taken over and returns false, so that a check can
  // report and leave in one statement.
  const auto refuse = [&](const char* why) {
    LogWarning("Texture record: %s at byte %d; the texture is left empty", why, stream.GetPos());
    SetPixels(nullptr, 0, 0, 0, -1, 0);
    m_mipChain.clear();
    return false;
  };
  // Six integers of four bytes each.
  if (left() < 24) return refuse("truncated header");
  int32_t width = 0, height = 0, bitsPerPixel = 0, format = 0, flags = 0, dataSize = 0;
  stream.GetInt(width).GetInt(height).GetInt(bitsPerPixel).GetInt(format).GetInt(flags).GetInt(dataSize);
  constexpr int32_t kLargestSide = 1 << 16;
  if (width < 0 || height < 0 || width > kLargestSide || height > kLargestSide || bitsPerPixel < 0)
    return refuse("size out of range");
  // Checked before the allocation, so a damaged size can neither reserve more than the record
  // holds nor read past it.
  if (dataSize < 0 || dataSize > left()) return refuse("pixel data beyond the record");
  uint8_t* pixels = nullptr;
  if (dataSize > 0) {
    pixels = new uint8_t[size_t(dataSize)];
    stream.GetBytes(pixels, dataSize);
  }
  // Hands the buffer over before the levels are read, so a later refusal frees it.
  SetPixels(pixels, uint32_t(dataSize), width, height, format, bitsPerPixel);
  m_flags = uint32_t(flags);
  m_mipChain.clear();
  // Records below version 4 end after the pixels and have no level count. The version is not read
  // here, so it must be set beforehand.
  if (m_version < 4) return true;
  if (left() < 4) return refuse("truncated level count");
  int32_t levels = 0;
  stream.GetInt(levels);
  // Past 15 levels a 32-bit size has quartered down to nothing.
  constexpr int32_t kMostLevels = 16;
  if (levels < 0 || levels > kMostLevels) return refuse("level count out of range");
  std::vector<std::vector<uint8_t>> chain(static_cast<size_t>(levels));
  for (int32_t k = 1; k <= levels; ++k) {
    // Each level has a quarter of the bytes of the one above: 65536 gives 16384 for k = 1 and 4096
    // for k = 2. Level 16 would shift a 32-bit value by 32, which is undefined, so it is given 0.
    const uint32_t size = 2 * k < 32 ? uint32_t(dataSize) >> (2 * k) : 0;
    if (int64_t(size) > left()) return refuse("mip level beyond the record");
    chain[size_t(k - 1)].resize(size);
    if (size > 0) stream.GetBytes(chain[size_t(k - 1)].data(), int32_t(size));
  }
  // Moved in once all levels have been read, so a half-read chain is not kept.
  m_mipChain = std::move(chain);
  return true;
}

void TEXTURE_DX::ConvertToDeviceFormat() {
  // Pixels the device takes as they are, and textures without pixels, go straight to clearing the
  // flag.
  if (m_pixels != nullptr && !RENDER_CONTEXT::IsNativePixelFormat(m_pixelFormat)) {
    uint32_t newSize = 0;
    int32_t newBits = 0;
    int32_t newFormat = m_pixelFormat;
    uint8_t* converted = ConvertTexturePixels(m_pixels, m_dataSize, &newSize, m_bitsPerPixel, &newBits,
                                              m_pixelFormat, &newFormat, false);
    if (converted == nullptr)
      LogWarning("Texture in pixel format %d cannot be converted for the device; its pixels are kept",
                 m_pixelFormat);
    else
      SetPixels(converted, newSize, m_width, m_height, newFormat, newBits);
  }
  // Cleared after a failed conversion as well.
  m_pendingFormatCheck = 0;
}

}  // namespace VYN::KCORE
