#pragma once
// A texture as the device sees it: the device-independent part with its
// level-0 pixels in system memory, the device texture made from them, the
// stored mip chain and the texture's place in the process-wide live list.
//
// A texture is described (pixels only), on the device, or released (its
// device texture queued for release, the pixels kept). The first upload
// converts the pixels into the device's layout (version 4), so that uploads
// after a device re-creation are plain copies. Device textures are released
// through a deferred list that Present empties one texture a frame.
//
// Failures go to the failure report ("D3D ERROR! ..." texts); the texture
// then stays without a device texture and keeps its pixels. Main thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KernelCore/Sources/Display/TextureAbc.h"

namespace VYN::PLATFORM {
class GFX_TEXTURE;
}

namespace VYN::KCORE {

class IMAGE_LAYOUT;
class IO_STREAM;
struct REPLACEMENT_IMAGE;

// The last replacement name built for a texture.
struct CACHE_NAME {
  int32_t width = 0;
  int32_t height = 0;
  int32_t format = 0;
  uint64_t crc = 0;
  std::string name;
};

class TEXTURE_DX : public TEXTURE_ABC {
 public:
  explicit TEXTURE_DX(bool listed = true);
  ~TEXTURE_DX() override;

  // ---- switches from the layers above (null: off) ----
  static void SetDatabankModeQuery(bool (*query)());
  static void SetNoPreloadQuery(bool (*query)());

  // ---- uploads ----
  virtual bool Upload2D(uint32_t requestedLevels);
  bool UploadCube(uint32_t requestedLevels);
  // Below version 5 the flags are cleared first.
  virtual bool Upload(uint32_t requestedLevels);
  bool UploadReduced(uint32_t levelsToSkip);
  bool UploadReduced2D(uint32_t levelsToSkip);
  bool UploadReducedCube(uint32_t levelsToSkip);
  // Joins the live list and uploads, reduced when the texture allows it.
  void Activate(uint32_t levelsToSkip);
  void CreateDeviceTexture();
  // Converts the pixels into the device layout in system memory and builds
  // the mip chain; the level count, 0 on refusal.
  virtual int32_t CreateSurface(bool cube, bool bumpMap);
  virtual void ReleaseDeviceTexture();
  virtual void Release() { ReleaseDeviceTexture(); }
  void ReleaseSurface();
  PLATFORM::GFX_TEXTURE* GetDeviceTexture() const { return m_deviceTexture; }
  // Set when a new device texture was made; the render context binds a
  // changed texture again even on a stage that holds it, then clears it.
  bool IsChanged() const { return m_changed != 0; }
  void SetChanged(bool changed) { m_changed = changed ? 1 : 0; }
  uint32_t GetLevelCount() const;
  uint32_t GetTotalDataSize() const;
  bool HasAlpha() const { return m_alpha != 0; }
  bool IsOpaque() const { return m_alpha == 0; }
  bool HasFullAlpha() const { return m_deviceFormat == 1 || m_deviceFormat == 6; }
  bool HasOneBitAlpha() const { return m_deviceFormat == 5; }
  int32_t GetDeviceFormatIndex() const { return m_deviceFormat; }
  int32_t GetDeviceBytesPerPixel() const { return m_deviceBytesPerPixel; }
  int32_t GetVersion() const { return m_version; }
  void SetVersion(int32_t version) { m_version = version; }
  bool IsListed() const { return m_listed != 0; }
  // Replaces the stored mip chain by copies of the buffers (level 1 first).
  void SetMipChain(const std::vector<std::vector<uint8_t>>& levels) { m_mipChain = levels; }
  const std::vector<std::vector<uint8_t>>& GetMipChain() const { return m_mipChain; }

  // ---- the stored texture record ----
  // A 32-bit value; 0 means the record below follows. Width, height, bits
  // per pixel, engine pixel format, flags, data size (32-bit each), the
  // level-0 bytes; from version 4 a level count and each level's bytes
  // (data size / 4, / 16, ...). Sizes and counts are checked against the
  // bytes left in the stream: a record that breaks them is logged, leaves
  // the texture without pixels and answers false.
  bool ReadRecord(IO_STREAM& stream);
  bool ReadRecordBody(IO_STREAM& stream);
  bool HasPendingFormatCheck() const { return m_pendingFormatCheck != 0; }
  void SetPendingFormatCheck(bool on) { m_pendingFormatCheck = on ? 1 : 0; }
  // Gives the pixels, when the device does not take their engine format,
  // the format the pixel conversion makes of them; clears the check flag.
  // A format the conversion does not know keeps its pixels (warned).
  void ConvertToDeviceFormat();

  // ---- the stored image ----
  // The 32-bit layout (104 bytes): virtual-table word; upload state,
  // pending format check and uncompressed bytes at 4, 5, 6; engine pixel
  // format, version, width, height, bits per pixel, flags and data size at
  // 8 to 32; the pixels at 36 (a relocated pointer to data-size bytes); the
  // device texture at 40 and its surface description at 44 (meaningless in
  // an image); device bytes per pixel at 76; the replacement name at 80
  // (meaningless); device format index at 84; alpha and listed bytes at 88
  // and 89; the mip chain at 92, a vector of relocated pointers to levels of
  // data size / 4, / 16 ... bytes. A texture built from an image owns copies
  // of its pixels and levels and joins the live list only when activated;
  // sizes, pixels or levels that break the data leave it without them
  // (warned).
  static constexpr uint32_t IMAGE_SIZE = 104;
  static constexpr uint32_t PIXELS_OFFSET = 36;
  static constexpr uint32_t MIP_CHAIN_OFFSET = 92;
  // Key of the layout in the render-data family.
  static constexpr int32_t IMAGE_KEY = 2;
  static const IMAGE_LAYOUT& GetImageLayout();
  static void BuildImageLayout(IMAGE_LAYOUT& layout);

  // ---- replacement files ----
  void BuildCacheName(int32_t width, int32_t height, int32_t format, uint64_t crc);
  const CACHE_NAME* GetCacheName() const { return m_cacheName.get(); }
  // "textures\<name>.dds" of the level-0 pixels; "" without pixels.
  std::string GetCacheFilePath();
  // Polled once a frame before the upload: true once the replacement file
  // (if any) has been read ahead.
  bool PrefetchCacheFile();

  // ---- render targets ----
  // Takes a device render-target texture made by the render context and
  // records the engine pixel format and size it was made for.
  void AdoptRenderTarget(PLATFORM::GFX_TEXTURE* texture, int32_t pixelFormat, int32_t width, int32_t height);

  // ---- the video player's surface ----
  bool CreateVideoSurface(int32_t width, int32_t height);
  // Level 0 for writing (null, reported, when the lock fails).
  void* Lock(uint32_t* pitch);
  void Unlock();

  // ---- every texture ----
  static bool ToggleHDTextures(bool toggle);
  static bool IsHDEnabled();
  static void RequestTextureReload();
  static void ReloadAll(uint32_t levelsToSkip);
  static void ReleaseAllDeviceTextures();
  // Releases up to count queued device textures, newest first.
  static void FlushDeferredReleases(int32_t count);
  static void FlushAllDeferredReleases();
  static size_t GetDeferredReleaseCount();
  static size_t GetLiveCount();

 private:
  // The device format of the pixel format; false (reported) when refused.
  bool SelectDeviceFormat(int32_t* index, bool* uncompressed);
  bool CreateOnDevice(int32_t width, int32_t height, uint32_t levels, int32_t index, bool uncompressed, bool cube);
  void IdentifySurface();
  void FillLevel0From(const uint8_t* source, uint32_t sourceBytes, void* bits, uint32_t pitch, uint32_t levelIndex);
  void UploadStoredLevels(uint32_t firstStored, uint32_t levels);
  void BuildDeviceMipLevels(const std::vector<uint8_t>& level0, int32_t width, int32_t height, uint32_t levels);
  void Join();
  void Leave();
  // The replacement of the just-filled level 0 (a locked copy of pitch
  // rows); true when the device texture now holds the replacement.
  bool ApplyReplacement(const uint8_t* level0, uint32_t pitch);
  bool UploadReplacement(const REPLACEMENT_IMAGE& image);

  PLATFORM::GFX_TEXTURE* m_deviceTexture = nullptr;
  int32_t m_deviceBytesPerPixel = 0;
  int32_t m_deviceFormat = 2;
  uint8_t m_alpha = 0;
  uint8_t m_listed = 0;
  uint8_t m_changed = 0;
  uint32_t m_convertedSize = 0;  // bytes of the pixel buffer once in device layout
  std::vector<std::vector<uint8_t>> m_mipChain;
  std::unique_ptr<CACHE_NAME> m_cacheName;
};

}  // namespace VYN::KCORE
