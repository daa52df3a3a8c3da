#pragma once
// KSERV::TEXTURE_NEW (class id 1002): the texture resource the engine holds
// through counted references. It keeps no pixels itself: it owns a main and
// an optional second KCORE::TEXTURE_DX.
//
// "TEXTURE" chunks (versions 1 to 5) hold the main texture's record (read at
// the chunk's version), one byte (1: a second texture follows) and the second
// texture's record. Every record is checked against the chunk's bytes: a
// chunk that breaks one is logged and leaves the resource as it was.
//
// Ownership: a resource with a handle that does not live in a databank image
// deletes its textures; one inside a databank image or one without handle
// (a loader's temporary, whose caller takes the main texture) never does.
//
// Loading mode (TextureLoadingMode): 2 defers the main texture's device
// texture until its replacement file is read ahead (PollLoad); any other
// value gives it to the device when the references are instanciated.
// Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN::KCORE {
class IO_STREAM;
class TEXTURE_DX;
}  // namespace VYN::KCORE
namespace VYN::KCOM {
class COMMUNICATOR_DESCRIPTOR;
}

namespace VYN::KSERV {

class TEXTURE_NEW : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 1002;
  static constexpr int32_t DEFERRED_LOADING = 2;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetDescriptor();
  // A handle-less resource with no textures.
  TEXTURE_NEW();
  TEXTURE_NEW(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~TEXTURE_NEW() override;
  TEXTURE_NEW(const TEXTURE_NEW&) = delete;
  TEXTURE_NEW& operator=(const TEXTURE_NEW&) = delete;

  void InstanciateReferences(int32_t loadKind) override;
  void ReleaseReferences() override;
  bool PollLoad() override;

  // Accessors of the main texture (0 or null without one).
  int32_t GetWidth() const;
  int32_t GetHeight() const;
  int32_t GetBitsPerPixel() const;
  int32_t GetFormat() const;
  const uint8_t* GetPixels() const;
  int32_t GetDataSize() const;

  KCORE::TEXTURE_DX* GetMainTexture() const { return m_main; }
  KCORE::TEXTURE_DX* GetSecondTexture() const { return m_second; }
  // Hands the main texture over (the field is cleared; the caller owns it).
  KCORE::TEXTURE_DX* TakeMainTexture();
  // Replaces the main texture (the old one is deleted when owned).
  void SetMainTexture(KCORE::TEXTURE_DX* texture);

  // Replaces the main texture by a new listed one of width x height pixels
  // of the format, copied row by row (width x bits per pixel / 8 bytes from
  // each of the height rows); mipmapped sets flag bit 0. False, nothing
  // changed, for a format without a bits-per-pixel entry, a negative size
  // or missing rows.
  bool SetFromRows(const uint8_t* const* rows, int32_t width, int32_t height, int32_t format, bool mipmapped);

  // The chunk's body at a version from 1 to 5; false (logged, nothing
  // changed) when the bytes break it.
  bool ReadTextureChunk(KCORE::IO_STREAM& stream, int32_t version);
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV2(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV3(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV4(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV5(KCORE::IO_STREAM* stream, void* instance);

  static int32_t GetTextureLoadingMode();
  static void SetTextureLoadingMode(int32_t mode);

 private:
  bool OwnsTextures() const;

  KCORE::TEXTURE_DX* m_main = nullptr;
  KCORE::TEXTURE_DX* m_second = nullptr;
};

}  // namespace VYN::KSERV
