/*
 * Fills a texture resource with a main and an optional second device texture, from versioned
 * chunks or a databank image, or with a main one alone from image files or raw rows. File loaders
 * replace the main texture before they know whether the file is good, so their code (0 for
 * success) must be checked; a broken chunk leaves the resource as it was. InstanciateReferences
 * then gives the textures to the device, except that in deferred mode PollLoad finishes the main
 * one. OwnsTextures decides whether the destructor, the chunk reader, the image decoder and
 * SetMainTexture delete the old textures.
 */
#include "KernelServ/Sources/Texture/TextureNew.h"

#include <cctype>
#include <cstring>
#include <new>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/LoadingsRecorder.h"
#include "KernelCore/Sources/Display/DdsImage.h"
#include "KernelCore/Sources/Display/PixelConversion.h"
#include "KernelCore/Sources/Display/TargaImage.h"
#include "KernelCore/Sources/Display/TextureAbc.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Display/Tim2Image.h"
#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KSERV {

namespace {

// Shared by all resources. The code here only asks whether it equals DEFERRED_LOADING. A switch
// away from that mode between InstanciateReferences and PollLoad leaves the main texture
// unactivated while PollLoad answers true.
int32_t s_textureLoadingMode = 9;

// Builds the object in memory that the caller already holds; arguments is the instance's handle.
int32_t ConstructTextureNew(void* self, void*, void* arguments) {
  new (self) TEXTURE_NEW(TEXTURE_NEW::GetDescriptor(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Runs the destructor and leaves the memory to the caller. self is read as a COMMUNICATOR first,
// so that the downcast finds the start of the object even if that base does not lie at offset 0.
int32_t DestructTextureNew(void* self, void*, void*) {
  static_cast<TEXTURE_NEW*>(static_cast<KCOM::COMMUNICATOR*>(self))->~TEXTURE_NEW();
  return 0;
}

// The five chunk readers differ only in the version number they pass on to ReadTextureChunk; a
// further chunk version needs its own entry here.
void InitTextureNewClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(ConstructTextureNew, DestructTextureNew);
  descriptor->AddChunkReader("TEXTURE", 1, &TEXTURE_NEW::ReadChunkV1);
  descriptor->AddChunkReader("TEXTURE", 2, &TEXTURE_NEW::ReadChunkV2);
  descriptor->AddChunkReader("TEXTURE", 3, &TEXTURE_NEW::ReadChunkV3);
  descriptor->AddChunkReader("TEXTURE", 4, &TEXTURE_NEW::ReadChunkV4);
  descriptor->AddChunkReader("TEXTURE", 5, &TEXTURE_NEW::ReadChunkV5);
}

// Calling GetDescriptor from a static initialiser creates the descriptor at start-up, before an
// instance is asked for.
KCOM::COMMUNICATOR_DESCRIPTOR* const s_textureNewRegistered = TEXTURE_NEW::GetDescriptor();
const KCORE::REGISTERED_IMAGE_LAYOUT s_textureNewImage(KCORE::IMAGE_FAMILY_CLASS, TEXTURE_NEW::CLASS_ID,
                                                       TEXTURE_NEW::IMAGE_SIZE, "TEXTURE_NEW",
                                                       &TEXTURE_NEW::BuildImageLayout);

// Texture files larger than this are not read.
constexpr size_t kLargestTextureFile = size_t{256} << 20;

// The file's bytes; false when it cannot be read.
bool ReadTextureFile(const std::string& name, std::vector<uint8_t>& bytes) {
  // The limit is 256 << 20 = 268435456 bytes. A larger file fails like an unreadable one, so the
  // loaders answer 1 for both.
  return KCORE::HostReadFile(name.c_str(), bytes, kLargestTextureFile);
}

// Palettised pixels (8-bit or 4-bit indices and their palette of colours
// whose alpha is on the scale where 128 is opaque) as ARGB8888.
std::vector<uint8_t> ExpandTargaPalette(const KCORE::TGA_IMAGE& image) {
  const size_t count = size_t(image.width) * size_t(image.height);
  // Format 11 packs two indices into a byte: a 64x64 image has 2048 index bytes there and 4096
  // otherwise. The palette follows directly.
  const size_t indexBytes = image.format == 11 ? count / 2 : count;
  // Zero-filled, so that a pixel whose index lies beyond the palette stays transparent black.
  std::vector<uint8_t> out(count * 4, 0);
  const uint8_t* palette = image.pixels.data() + indexBytes;
  // The palette is whatever follows the indices: 5120 bytes with 4096 indices leave 1024 / 4 = 256
  // entries.
  const size_t entries = (image.pixels.size() - indexBytes) / 4;
  for (size_t i = 0; i < count; ++i) {
    // The low half of a byte comes first: 0x3A gives index 10 for the even pixel and 3 for the odd
    // one.
    const uint8_t index = image.format == 11 ? (image.pixels[i / 2] >> (4 * (i % 2))) & 0xF : image.pixels[i];
    if (index >= entries) continue;
    const uint8_t* entry = palette + size_t(index) * 4;
    uint8_t* pixel = &out[i * 4];
    pixel[0] = entry[0];
    pixel[1] = entry[1];
    pixel[2] = entry[2];
    // 64 becomes 128 and 127 becomes 254. From 128 on the value is set to 255, because 128 * 2 =
    // 256 would wrap to 0 in a byte.
    pixel[3] = entry[3] >= 128 ? 255 : static_cast<uint8_t>(entry[3] * 2);
  }
  return out;
}

// A copy of bytes in a buffer the texture takes (new[]).
uint8_t* CopyPixels(const std::vector<uint8_t>& bytes) {
  auto* buffer = new uint8_t[bytes.empty() ? 1 : bytes.size()];
  if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  return buffer;
}

// The order matters: LoadDDS joins the faces' pixels in it, and EnumerateTextureSources reports
// the files in it.
constexpr const char* kCubeFaces[6] = {"_XP", "_XN", "_YP", "_YN", "_ZP", "_ZN"};

// The source name cut before its first ".".
std::string CubeBase(const char* name) {
  // A null name counts as empty. "sky.day.tga" gives "sky", to which the callers add a face and an
  // extension, as in "sky_XP.tga".
  std::string base = name != nullptr ? name : "";
  const size_t dot = base.find('.');
  return dot == std::string::npos ? base : base.substr(0, dot);
}


// One texture record into a new listed texture at the version; null when the
// record is refused.
KCORE::TEXTURE_DX* ReadTextureRecord(KCORE::IO_STREAM& stream, int32_t version) {
  auto* texture = new KCORE::TEXTURE_DX(true);
  // Version 0 keeps the version a new texture starts with; ReadTextureChunk reads the second
  // record that way.
  if (version != 0) texture->SetVersion(version);
  if (!texture->ReadRecord(stream)) {
    delete texture;
    return nullptr;
  }
  // Settled as soon as the record is read. InstanciateReferences makes the same test for textures
  // that came another way, such as from a databank image.
  if (texture->HasPendingFormatCheck()) texture->ConvertToDeviceFormat();
  return texture;
}

// The result is dropped: a refused chunk shows only as a logged warning, with the resource's
// textures unchanged.
void ReadTextureChunkAt(KCORE::IO_STREAM* stream, void* instance, int32_t version) {
  static_cast<TEXTURE_NEW*>(static_cast<KCOM::COMMUNICATOR*>(instance))->ReadTextureChunk(*stream, version);
}

}  // namespace

KCOM::COMMUNICATOR_DESCRIPTOR* TEXTURE_NEW::GetDescriptor() {
  // Created on the first call and kept from then on, so static initialisers in other files can ask
  // for it in any order.
  static auto* descriptor = new KCOM::COMMUNICATOR_DESCRIPTOR(
      VYN_STRING(""), CLASS_ID, nullptr, static_cast<int32_t>(sizeof(TEXTURE_NEW)), InitTextureNewClass, VYN_STRING());
  return descriptor;
}

// A resource without a handle, as used for temporary loads. OwnsTextures is then false unless a
// texture came from an image, so whoever loads into it has to take the main texture out.
TEXTURE_NEW::TEXTURE_NEW() : COMMUNICATOR(GetDescriptor(), nullptr) {}

TEXTURE_NEW::TEXTURE_NEW(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}

TEXTURE_NEW::~TEXTURE_NEW() {
  if (!OwnsTextures()) return;
  delete m_main;
  delete m_second;
}

// Covers both slots at once. A resource whose handle is flagged as lying in a databank image does
// not own what its slots hold until the decoder has built a texture for it; one without a handle
// does not either.
bool TEXTURE_NEW::OwnsTextures() const {
  if (m_texturesFromImage) return true;
  const COM_HANDLE* handle = GetHandle();
  return handle != nullptr && !handle->HasFlag(COM_HANDLE::FLAG_IN_DATABANK_IMAGE);
}

// Describes the stored form: the virtual-table word and two 4-byte references to nested texture
// images. Decoding turns a reference into a new TEXTURE_DX, encoding writes one back, and 0 means
// no texture in both directions.
void TEXTURE_NEW::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<TEXTURE_NEW>;
  layout.AddField(FIELDS::VTable(0));
  auto field = [](uint32_t offset, auto decode, auto encode) {
    return KCORE::IMAGE_FIELD{offset, 4, KCORE::IMAGE_FIELD_KIND::POINTER, decode, encode};
  };
  // Each texture is built from its own image; one that cannot be, or that
  // comes without pixels, is left out (warned).
  static constexpr auto decodeTexture = [](TEXTURE_NEW* resource, KCORE::TEXTURE_DX*& slot, const uint8_t* source,
                                           KCORE::IMAGE_DECODE_CONTEXT* context) {
    uint32_t stored = 0;
    std::memcpy(&stored, source, 4);
    // Has to run before the slot is cleared and before m_texturesFromImage is set below, since
    // that flag turns the answer to true whatever the handle says.
    if (resource->OwnsTextures()) delete slot;
    slot = nullptr;
    if (stored == 0) return;
    auto* texture = new KCORE::TEXTURE_DX(false);
    if (!KCORE::TEXTURE_DX::GetImageLayout().DecodeNested(texture, stored, context)) {
      LogWarning("TEXTURE_NEW image: a texture image is missing; the resource goes without it");
      delete texture;
      return;
    }
    // Nothing could be given to the device.
    if (texture->GetPixels() == nullptr) {
      LogWarning("TEXTURE_NEW image: a texture without pixels; the resource goes without it");
      delete texture;
      return;
    }
    slot = texture;
    // From here on the destructor deletes both slots, even for an instance flagged as lying in a
    // databank image.
    resource->m_texturesFromImage = true;
  };
  static constexpr auto encodeTexture = [](const KCORE::TEXTURE_DX* texture, uint8_t* destination,
                                           KCORE::IMAGE_ENCODE_CONTEXT* context) {
    uint32_t first = 0;
    // Without a texture or a context the reference stays 0, which decoding reads as an empty slot.
    if (texture != nullptr && context != nullptr)
      context->EncodeNested(KCORE::TEXTURE_DX::GetImageLayout(), texture, first);
    std::memcpy(destination, &first, 4);
  };
  layout.AddField(field(
      MAIN_OFFSET,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
        auto* resource = static_cast<TEXTURE_NEW*>(static_cast<KCOM::COMMUNICATOR*>(live));
        decodeTexture(resource, resource->m_main, source, context);
        // Set for a stored 0 as well as for a texture that was dropped with a warning. Without it
        // PollLoad would go on answering false for a main texture that never comes.
        resource->m_mainMissingFromImage = resource->m_main == nullptr;
      },
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
        encodeTexture(static_cast<const TEXTURE_NEW*>(static_cast<const KCOM::COMMUNICATOR*>(live))->m_main,
                      destination, context);
      }));
  layout.AddField(field(
      SECOND_OFFSET,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
        auto* resource = static_cast<TEXTURE_NEW*>(static_cast<KCOM::COMMUNICATOR*>(live));
        decodeTexture(resource, resource->m_second, source, context);
      },
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
        encodeTexture(static_cast<const TEXTURE_NEW*>(static_cast<const KCOM::COMMUNICATOR*>(live))->m_second,
                      destination, context);
      }));
}

int32_t TEXTURE_NEW::GetTextureLoadingMode() { return s_textureLoadingMode; }
void TEXTURE_NEW::SetTextureLoadingMode(int32_t mode) { s_textureLoadingMode = mode; }

int32_t TEXTURE_NEW::GetWidth() const { return m_main != nullptr ? m_main->GetWidth() : 0; }
int32_t TEXTURE_NEW::GetHeight() const { return m_main != nullptr ? m_main->GetHeight() : 0; }
int32_t TEXTURE_NEW::GetBitsPerPixel() const { return m_main != nullptr ? m_main->GetBitsPerPixel() : 0; }
// No texture gives -1 here, where the other getters answer 0 or null.
int32_t TEXTURE_NEW::GetFormat() const { return m_main != nullptr ? m_main->GetPixelFormat() : -1; }
const uint8_t* TEXTURE_NEW::GetPixels() const { return m_main != nullptr ? m_main->GetPixels() : nullptr; }
int32_t TEXTURE_NEW::GetDataSize() const { return m_main != nullptr ? int32_t(m_main->GetDataSize()) : 0; }

// The caller has to delete the result. The slot is emptied so that the destructor cannot delete
// the same texture again.
KCORE::TEXTURE_DX* TEXTURE_NEW::TakeMainTexture() {
  KCORE::TEXTURE_DX* texture = m_main;
  m_main = nullptr;
  return texture;
}

void TEXTURE_NEW::SetMainTexture(KCORE::TEXTURE_DX* texture) {
  // Without this test, setting the current texture again would delete it and leave m_main
  // dangling.
  if (texture == m_main) return;
  if (OwnsTextures()) delete m_main;
  m_main = texture;
}

// Copies the rows tightly packed into a new main texture, so they need not be adjacent in memory
// and stay with the caller. On refused input the current main texture is kept, as it is replaced
// only at the end.
bool TEXTURE_NEW::SetFromRows(const uint8_t* const* rows, int32_t width, int32_t height, int32_t format,
                              bool mipmapped) {
  const int32_t bits = KCORE::GetFormatBitsPerPixel(format);
  constexpr int32_t kLargestSide = 1 << 16;
  if (bits == 0 || width < 0 || height < 0 || width > kLargestSide || height > kLargestSide ||
      (height > 0 && rows == nullptr))
    return false;
  // A row of 100 pixels at 16 bits takes 100 * 16 / 8 = 200 bytes.
  const size_t rowBytes = size_t(width) * size_t(bits) / 8;
  // All rows are checked before anything is allocated; a null row passes only when rows have no
  // bytes.
  for (int32_t y = 0; y < height; ++y)
    if (rows[y] == nullptr && rowBytes > 0) return false;
  const size_t size = rowBytes * size_t(height);
  auto* pixels = new uint8_t[size > 0 ? size : 1];
  for (int32_t y = 0; y < height; ++y)
    if (rowBytes > 0) std::memcpy(pixels + size_t(y) * rowBytes, rows[y], rowBytes);
  auto* texture = new KCORE::TEXTURE_DX(true);
  texture->SetPixels(pixels, uint32_t(size), width, height, format, bits);
  texture->SetFlags(mipmapped ? KCORE::TEXTURE_FLAG_MIPMAPPED : 0);
  SetMainTexture(texture);
  return true;
}

// A chunk holds the main record, a flag byte and, when the flag is 1, a second record. Both are
// read into locals and stored only when the whole chunk is good. With another flag value there is
// no second texture, and the slot's earlier one is replaced by null.
bool TEXTURE_NEW::ReadTextureChunk(KCORE::IO_STREAM& stream, int32_t version) {
  KCORE::TEXTURE_DX* main = ReadTextureRecord(stream, version);
  if (main == nullptr) {
    LogWarning("TEXTURE chunk v%d: the main texture's record is broken; the chunk is ignored", version);
    return false;
  }
  KCORE::TEXTURE_DX* second = nullptr;
  bool ok = true;
  // The flag byte is required: a stream that ends right after the main record is refused, although
  // that record was read.
  if (stream.GetSize() - stream.GetPos() >= 1) {
    char more = 0;
    stream.GetChar(more);
    if (more == 1) {
      second = ReadTextureRecord(stream, 0);
      ok = second != nullptr;
    }
  } else {
    ok = false;
  }
  if (!ok) {
    LogWarning("TEXTURE chunk v%d: the second texture's flag or record is broken; the chunk is ignored", version);
    delete main;
    return false;
  }
  if (OwnsTextures()) {
    delete m_main;
    delete m_second;
  }
  m_main = main;
  m_second = second;
  return true;
}

void TEXTURE_NEW::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) { ReadTextureChunkAt(stream, instance, 1); }
void TEXTURE_NEW::ReadChunkV2(KCORE::IO_STREAM* stream, void* instance) { ReadTextureChunkAt(stream, instance, 2); }
void TEXTURE_NEW::ReadChunkV3(KCORE::IO_STREAM* stream, void* instance) { ReadTextureChunkAt(stream, instance, 3); }
void TEXTURE_NEW::ReadChunkV4(KCORE::IO_STREAM* stream, void* instance) { ReadTextureChunkAt(stream, instance, 4); }
void TEXTURE_NEW::ReadChunkV5(KCORE::IO_STREAM* stream, void* instance) { ReadTextureChunkAt(stream, instance, 5); }

void TEXTURE_NEW::InstanciateReferences(int32_t loadKind) {
  // The device format check comes before the device sees the pixels: a
  // format it does not take (palettes) would be refused otherwise.
  if (m_main != nullptr) {
    if (m_main->HasPendingFormatCheck()) m_main->ConvertToDeviceFormat();
    // Deferred mode leaves this step to PollLoad. The second texture below is created at once in
    // either mode.
    if (s_textureLoadingMode != DEFERRED_LOADING) m_main->Activate(2);
    // Recorded only for loadKind 1, and only with pixels and a handle, whose id goes into the
    // event.
    if (loadKind == 1 && m_main->GetPixels() != nullptr && GetHandle() != nullptr)
      LOADINGS_RECORDER::Instance()->AddEvent(LOADINGS_RECORDER::PC_TEXTURE, &GetHandle()->GetComId());
  }
  if (m_second != nullptr) {
    if (m_second->HasPendingFormatCheck()) m_second->ConvertToDeviceFormat();
    m_second->CreateDeviceTexture();
  }
}

// Releases the surfaces but keeps the texture objects, so the slots are still filled for a later
// InstanciateReferences.
void TEXTURE_NEW::ReleaseReferences() {
  if (m_main != nullptr) m_main->ReleaseSurface();
  if (m_second != nullptr) m_second->ReleaseSurface();
}

// Answers true when there is nothing left to wait for. Without a main texture that holds only if
// the databank image gave none; otherwise one is still expected and the answer is false.
bool TEXTURE_NEW::PollLoad() {
  if (m_main == nullptr) return m_mainMissingFromImage;
  if (s_textureLoadingMode != DEFERRED_LOADING) return true;
  // The caller asks again until the cache file is in; only then is the device texture created.
  if (!m_main->PrefetchCacheFile()) return false;
  m_main->CreateDeviceTexture();
  return true;
}

// ---- file loaders ----

KCORE::TEXTURE_DX* TEXTURE_NEW::RenewMainTexture() {
  // Puts an empty texture in the slot for a loader to fill. The returned pointer is the one in
  // m_main, so the caller must not delete it.
  delete m_main;
  m_main = new KCORE::TEXTURE_DX(true);
  return m_main;
}

// Common start of the Targa, bump map and TIM2 loaders. Console mode answers 5 before the file is
// touched and leaves no main texture. A null name or an unreadable file answers 1 and leaves an
// empty one. With 0, bytes holds the file.
int32_t TEXTURE_NEW::StartLoad(const char* fileName, int32_t loadMode, std::vector<uint8_t>& bytes) {
  delete m_main;
  m_main = nullptr;
  if (loadMode == LOAD_CONSOLE) return 5;
  RenewMainTexture();
  return fileName != nullptr && ReadTextureFile(fileName, bytes) ? 0 : 1;
}

// Picks the loader. In console mode the name decides, and fileName itself is changed, to an
// upper-case extension or to the TM2 sibling, so the caller sees the name that was tried. In the
// other modes the load mode comes first, then the format, then dds.
int32_t TEXTURE_NEW::LoadFile(std::string& fileName, int32_t* format, PROGRESS progress, int32_t loadMode, bool dds,
                              bool mipmap, bool minimumSize, bool cube, std::string* errors) {
  if (loadMode == LOAD_CONSOLE) {
    const size_t dot = fileName.rfind('.');
    const size_t from = dot == std::string::npos ? 0 : dot + 1;
    for (size_t i = from; i < fileName.size(); ++i)
      fileName[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(fileName[i])));
    if (dot == std::string::npos) {
      std::vector<uint8_t> bytes;
      if (!ReadTextureFile(fileName, bytes)) return 1;
      // There is no extension to go by, so the file's first four bytes decide.
      if (bytes.size() >= 4 && std::memcmp(bytes.data(), "TIM2", 4) == 0)
        return LoadTim2(fileName.c_str(), format, loadMode, mipmap, errors);
      return LoadImageFile(fileName.c_str(), format, progress, loadMode, mipmap, minimumSize, cube);
    }
    const std::string extension = fileName.substr(from);
    if (extension.compare(0, 3, "TM2") == 0) return LoadTim2(fileName.c_str(), format, loadMode, mipmap, errors);
    // The ".TM2" sibling of the file, when there is one.
    std::string sibling = fileName.substr(0, from) + "TM2" + (extension.size() > 3 ? extension.substr(3) : "");
    // "rock.tga" has become "rock.TGA" by now and is looked for as "rock.TM2". What follows the
    // extension's third character is kept: "TGA1" becomes "TM21".
    if (KCORE::HostFileSize(sibling.c_str()) >= 0) {
      fileName = sibling;
      return LoadTim2(fileName.c_str(), format, loadMode, mipmap, errors);
    }
    return LoadImageFile(fileName.c_str(), format, progress, loadMode, mipmap, minimumSize, cube);
  }
  if (loadMode == LOAD_DIRECT_DDS) return LoadDDS(fileName.c_str(), loadMode, minimumSize, cube);
  // Tested before dds, so a bump map request reads the image file even when dds is set.
  if (format != nullptr && *format == BUMP_MAP_FORMAT)
    return LoadBumpMapFile(fileName.c_str(), format, progress, loadMode, mipmap);
  if (!dds) return LoadImageFile(fileName.c_str(), format, progress, loadMode, mipmap, minimumSize, cube);
  return LoadDDS(fileName.c_str(), loadMode, minimumSize, cube);
}

// format carries the wanted pixel format in and the one that was read out; a null pointer asks for
// -1.
int32_t TEXTURE_NEW::LoadImageFile(const char* fileName, int32_t* format, PROGRESS progress, int32_t loadMode,
                                   bool mipmap, bool minimumSize, bool cube) {
  std::vector<uint8_t> bytes;
  if (const int32_t code = StartLoad(fileName, loadMode, bytes); code != 0) return code;
  KCORE::TEXTURE_DX* texture = m_main;
  KCORE::TGA_REQUEST request;
  request.name = fileName;
  request.format = format != nullptr ? *format : -1;
  request.minimumSize = minimumSize;
  request.progress = progress;
  KCORE::TGA_IMAGE image;
  // On failure the empty texture from StartLoad stays in m_main, so only the code tells that
  // nothing was loaded.
  const int32_t code = KCORE::ReadTgaImage(bytes.data(), bytes.size(), request, &image);
  if (code != 0) return code;
  // Reported before the palette is expanded: the caller can read 5 or 11 here while the texture
  // holds format 3 at 32 bits.
  if (format != nullptr) *format = image.format;
  // Palettes cannot be given to the device: their colours are.
  if (image.format == 5 || image.format == 11) {
    image.pixels = ExpandTargaPalette(image);
    image.format = 3;
    image.bitsPerPixel = 32;
  }
  texture->SetPixels(CopyPixels(image.pixels), uint32_t(image.pixels.size()), image.width, image.height, image.format,
                     image.bitsPerPixel);
  texture->SetFlags((mipmap ? KCORE::TEXTURE_FLAG_MIPMAPPED : 0) | (cube ? KCORE::TEXTURE_FLAG_CUBE : 0));
  texture->CreateSurface(cube, false);
  return 0;
}

int32_t TEXTURE_NEW::LoadBumpMapFile(const char* fileName, int32_t* format, PROGRESS progress, int32_t loadMode,
                                     bool mipmap) {
  std::vector<uint8_t> bytes;
  if (const int32_t code = StartLoad(fileName, loadMode, bytes); code != 0) return code;
  KCORE::TEXTURE_DX* texture = m_main;
  KCORE::TGA_REQUEST request;
  request.name = fileName;
  // A bump map keeps its pixels as stored.
  request.format = format == nullptr || *format == BUMP_MAP_FORMAT ? -1 : *format;
  request.palettise = false;
  request.bumpMap = true;
  request.progress = progress;
  KCORE::TGA_IMAGE image;
  const int32_t code = KCORE::ReadTgaImage(bytes.data(), bytes.size(), request, &image);
  if (code != 0) return code;
  // The caller's BUMP_MAP_FORMAT is overwritten with the format that was read, so the same
  // variable no longer asks LoadFile for a bump map unless it is set again.
  if (format != nullptr) *format = image.format;
  texture->SetPixels(CopyPixels(image.pixels), uint32_t(image.pixels.size()), image.width, image.height, image.format,
                     image.bitsPerPixel);
  texture->SetFlags(mipmap ? KCORE::TEXTURE_FLAG_MIPMAPPED : 0);
  // StartLoad has already refused console mode. Another mode outside these two ends here with 6:
  // the pixels are set, but no surface is created.
  if (loadMode != LOAD_NORMAL && loadMode != LOAD_DIRECT_DDS) return 6;
  texture->CreateSurface(false, true);
  return 0;
}

// A flat texture "rock" is read from "rock.dds", while a cube named "sky.tga" is read from
// "sky_XP.tga.dds" and its five companions. Mip levels come from the files, and no surface is
// created here.
int32_t TEXTURE_NEW::LoadDDS(const char* name, int32_t loadMode, bool minimumSize, bool cube) {
  delete m_main;
  m_main = nullptr;
  if (loadMode != LOAD_NORMAL && loadMode != LOAD_DIRECT_DDS) return 5;
  KCORE::TEXTURE_DX* texture = RenewMainTexture();
  const std::string base = name != nullptr ? name : "";
  // Answers 1 for a file that cannot be read and 4 for a damaged one; LoadDDS passes these codes
  // on.
  auto read = [](const std::string& file, KCORE::DDS_IMAGE* image) {
    std::vector<uint8_t> bytes;
    if (!ReadTextureFile(file, bytes)) return 1;
    if (KCORE::ReadDdsImage(bytes.data(), bytes.size(), image) != KCORE::DDS_OK) {
      LogWarning("Texture %s: a damaged or truncated DDS file is not read", file.c_str());
      return 4;
    }
    return 0;
  };
  if (!cube) {
    KCORE::DDS_IMAGE image;
    if (const int32_t code = read(base + ".dds", &image); code != 0) return code;
    // One short side is enough: 128x32 answers 7.
    if (minimumSize && (image.width < 64 || image.height < 64)) return 7;
    texture->SetPixels(CopyPixels(image.level0), uint32_t(image.level0.size()), image.width, image.height,
                       image.pixelFormat, 0);
    texture->SetMipChain(image.chain);
    texture->SetFlags(image.levelCount >= 2 ? KCORE::TEXTURE_FLAG_MIPMAPPED : 0);
    return 0;
  }
  // Six faces of one size, format and level count, one after another.
  const std::string cut = CubeBase(name);
  KCORE::DDS_IMAGE faces[6];
  for (int32_t face = 0; face < 6; ++face) {
    const std::string file = cut + kCubeFaces[face] + ".tga.dds";
    if (const int32_t code = read(file, &faces[face]); code != 0) return code;
    // Face 0 is compared with itself on the first pass and so sets the measure for the other five.
    const KCORE::DDS_IMAGE& first = faces[0];
    if (faces[face].width != first.width || faces[face].height != first.height ||
        faces[face].pixelFormat != first.pixelFormat || faces[face].levelCount != first.levelCount) {
      LogWarning("Texture %s: cube face %s differs from the first face; the cube is not read", base.c_str(),
                 file.c_str());
      return 4;
    }
  }
  std::vector<uint8_t> level0;
  // Faces of 64x64 at 4 bytes a pixel have 16384 bytes each and give 98304 together.
  for (const KCORE::DDS_IMAGE& face : faces) level0.insert(level0.end(), face.level0.begin(), face.level0.end());
  // Further levels face by face; the chain keeps its last, one-byte entry
  // so that it holds as many entries as there are levels.
  std::vector<std::vector<uint8_t>> chain(faces[5].chain.size());
  for (size_t level = 0; level < chain.size(); ++level) {
    // With three entries, 0 and 1 each join the data of six faces, while entry 2 is copied from
    // the last face alone.
    if (level + 1 == chain.size()) {
      chain[level] = faces[5].chain[level];
      continue;
    }
    for (const KCORE::DDS_IMAGE& face : faces)
      chain[level].insert(chain[level].end(), face.chain[level].begin(), face.chain[level].end());
  }
  // Any face would do for the size and format, since the loop above let only equal ones through.
  texture->SetPixels(CopyPixels(level0), uint32_t(level0.size()), faces[5].width, faces[5].height,
                     faces[5].pixelFormat, 0);
  texture->SetMipChain(chain);
  texture->SetFlags((faces[5].levelCount >= 2 ? KCORE::TEXTURE_FLAG_MIPMAPPED : 0) | KCORE::TEXTURE_FLAG_CUBE);
  return 0;
}

// Here format is only an output, written once the image has been read; the file alone decides the
// pixel format.
int32_t TEXTURE_NEW::LoadTim2(const char* fileName, int32_t* format, int32_t loadMode, bool mipmap,
                              std::string* errors) {
  std::vector<uint8_t> bytes;
  if (const int32_t code = StartLoad(fileName, loadMode, bytes); code != 0) return code;
  KCORE::TEXTURE_DX* texture = m_main;
  KCORE::TIM2_IMAGE image;
  const int32_t code = KCORE::ReadTim2Image(bytes.data(), bytes.size(), &image, errors);
  if (code != 0) return code;
  if (format != nullptr) *format = image.pixelFormat;
  texture->SetPixels(CopyPixels(image.pixels), uint32_t(image.pixels.size()), image.width, image.height,
                     image.pixelFormat, image.bitsPerPixel);
  texture->SetFlags(mipmap ? KCORE::TEXTURE_FLAG_MIPMAPPED : 0);
  return 0;
}

// Reads the header of each source file and reports the file to the callback with the flag and
// whether it has 32 bits a pixel. Answers source + ".dds" for a flat texture, source itself for a
// cube, and an empty string when a header cannot be read.
std::string TEXTURE_NEW::EnumerateTextureSources(const std::string& source, bool flag, bool cube,
                                                 SOURCE_CALLBACK callback, void* user) {
  // The Targa header of a file; false when it cannot be read.
  auto header = [](const std::string& file, KCORE::TGA_HEADER* out) {
    std::vector<uint8_t> bytes;
    return ReadTextureFile(file, bytes) && KCORE::ParseTgaHeader(bytes.data(), bytes.size(), out);
  };
  KCORE::TGA_HEADER read;
  if (cube) {
    const std::string cut = CubeBase(source.c_str());
    for (const char* face : kCubeFaces) {
      const std::string file = cut + face + ".tga";
      // A missing face ends the walk with an empty answer, but the faces before it have already
      // been reported.
      if (!header(file, &read)) return {};
      if (callback != nullptr) callback(file.c_str(), flag, read.pixelDepth == 32, user);
    }
    return source;
  }
  if (!header(source, &read)) return {};
  // Both sides have to be small: 16x16 clears the flag, 32x16 keeps it.
  if (read.width <= 16 && read.height <= 16) flag = false;
  if (callback != nullptr) callback(source.c_str(), flag, read.pixelDepth == 32, user);
  return source + ".dds";
}

}  // namespace VYN::KSERV
