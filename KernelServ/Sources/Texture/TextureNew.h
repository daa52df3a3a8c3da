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
// Stored image (32-bit layout, 28 bytes): the communicator header (20
// bytes), the main texture at 20 and the second at 24, each a relocated
// pointer to a texture image (KCORE::TEXTURE_DX's layout) elsewhere in the
// databank's images. The textures are built from those images as live
// objects of their own, which the resource then owns; a texture image that
// is missing or has no pixels is left out (warned), and a resource left
// without its main texture that way does not hold its databank's polls.
//
// File loaders (LoadFile and the four below it) replace the main texture by
// a new listed one read from a Targa, DDS or TIM2 file. Codes: 0 loaded; 1
// the file cannot be opened (a missing file is never read); 3 sides refused
// (TIM2: not multiples of 16; bump maps: not powers of two up to 1024); 4
// the pixels cannot be read (a file cut short or damaged, a depth other than
// 8, 16, 24 and 32, a Targa type other than 1 and 2), warned; 5 the console
// mode (2), a colour map of more than 256 entries, a bump map of another
// image type, or a TIM2 header or palette error (its text appended to the
// caller's error text); 6 a bump map loaded in a mode other than 1 and 4
// (pixels not prepared); 7 a side under 64 pixels with the minimum-size
// flag. A failed load may leave a new main texture without pixels.
//
// Loading mode (TextureLoadingMode): 2 defers the main texture's device
// texture until its replacement file is read ahead (PollLoad); any other
// value gives it to the device when the references are instanciated.
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN::KCORE {
class IMAGE_LAYOUT;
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

  // ---- file loaders (codes above) ----
  static constexpr int32_t LOAD_NORMAL = 1;
  static constexpr int32_t LOAD_CONSOLE = 2;
  static constexpr int32_t LOAD_DIRECT_DDS = 4;
  static constexpr int32_t BUMP_MAP_FORMAT = 18;
  // Called by the true-colour Targa reader for each row it converts.
  using PROGRESS = void (*)(int32_t row, int32_t rows, const char* text);
  // Chooses the loader: mode 4 DDS; format 18 the bump map; else the Targa
  // loader, or DDS with the DDS flag. In the console mode the name's
  // extension is upper-cased in place (and may become a ".TM2" sibling that
  // exists); every path of that mode ends in 5 (1 for a missing file).
  int32_t LoadFile(std::string& fileName, int32_t* format, PROGRESS progress, int32_t loadMode, bool dds,
                   bool mipmap, bool minimumSize, bool cube, std::string* errors);
  // A Targa image in the requested format (-1: the file's own; produced
  // format on return), prepared for the device with its levels. Images of
  // few colours are read as palettes where the format allows, then given
  // to the device as ARGB8888.
  int32_t LoadImageFile(const char* fileName, int32_t* format, PROGRESS progress, int32_t loadMode, bool mipmap,
                        bool minimumSize, bool cube);
  // A Targa image as a bump map (format 18: its pixels as stored).
  int32_t LoadBumpMapFile(const char* fileName, int32_t* format, PROGRESS progress, int32_t loadMode, bool mipmap);
  // name + ".dds", or with cube the six faces name (cut before its first
  // ".") + "_XP.tga.dds", "_XN", "_YP", "_YN", "_ZP", "_ZN", stored one
  // after another, level by level. A missing face ends the load at once.
  int32_t LoadDDS(const char* name, int32_t loadMode, bool minimumSize, bool cube);
  int32_t LoadTim2(const char* fileName, int32_t* format, int32_t loadMode, bool mipmap, std::string* errors);
  // The source images of a texture reported to the callback (name, flag,
  // 32-bit pixels, user value): the six "_XP.tga" ... faces with cube, else
  // the file itself (the flag cleared when both sides are 16 or less).
  // Answers the source name (with ".dds" appended without cube), "" when a
  // file does not open.
  using SOURCE_CALLBACK = void (*)(const char* name, bool flag, bool trueColor32, void* user);
  static std::string EnumerateTextureSources(const std::string& source, bool flag, bool cube,
                                             SOURCE_CALLBACK callback, void* user);

  // ---- the stored image ----
  static constexpr uint32_t MAIN_OFFSET = 20;
  static constexpr uint32_t SECOND_OFFSET = 24;
  static constexpr uint32_t IMAGE_SIZE = 28;
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  bool OwnsTextures() const;
  // Deletes the main texture (a loader's first step) and makes a new
  // listed one.
  KCORE::TEXTURE_DX* RenewMainTexture();
  // A file loader's first steps: the main texture deleted, the console mode
  // refused (5), a new main texture, the file's bytes (1 when they cannot be
  // read).
  int32_t StartLoad(const char* fileName, int32_t loadMode, std::vector<uint8_t>& bytes);

  KCORE::TEXTURE_DX* m_main = nullptr;
  KCORE::TEXTURE_DX* m_second = nullptr;
  // The textures were built from a stored image: the resource made them and
  // deletes them, whatever its handle says.
  bool m_texturesFromImage = false;
  // The stored image held no usable main texture: nothing will come, so
  // the poll does not hold the databank back.
  bool m_mainMissingFromImage = false;
};

}  // namespace VYN::KSERV
