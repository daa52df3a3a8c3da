#include "KernelServ/Sources/Texture/TextureNew.h"

#include <cstring>
#include <new>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/LoadingsRecorder.h"
#include "KernelCore/Sources/Display/PixelConversion.h"
#include "KernelCore/Sources/Display/TextureAbc.h"
#include "KernelCore/Sources/Display/TextureDx.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KSERV {

namespace {

int32_t s_textureLoadingMode = 9;

int32_t ConstructTextureNew(void* self, void*, void* arguments) {
  new (self) TEXTURE_NEW(TEXTURE_NEW::GetDescriptor(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructTextureNew(void* self, void*, void*) {
  static_cast<TEXTURE_NEW*>(static_cast<KCOM::COMMUNICATOR*>(self))->~TEXTURE_NEW();
  return 0;
}

void InitTextureNewClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(ConstructTextureNew, DestructTextureNew);
  descriptor->AddChunkReader("TEXTURE", 1, &TEXTURE_NEW::ReadChunkV1);
  descriptor->AddChunkReader("TEXTURE", 2, &TEXTURE_NEW::ReadChunkV2);
  descriptor->AddChunkReader("TEXTURE", 3, &TEXTURE_NEW::ReadChunkV3);
  descriptor->AddChunkReader("TEXTURE", 4, &TEXTURE_NEW::ReadChunkV4);
  descriptor->AddChunkReader("TEXTURE", 5, &TEXTURE_NEW::ReadChunkV5);
}

KCOM::COMMUNICATOR_DESCRIPTOR* const s_textureNewRegistered = TEXTURE_NEW::GetDescriptor();

// One texture record into a new listed texture at the version; null when the
// record is refused.
KCORE::TEXTURE_DX* ReadTextureRecord(KCORE::IO_STREAM& stream, int32_t version) {
  auto* texture = new KCORE::TEXTURE_DX(true);
  if (version != 0) texture->SetVersion(version);
  if (!texture->ReadRecord(stream)) {
    delete texture;
    return nullptr;
  }
  if (texture->HasPendingFormatCheck()) texture->ConvertToDeviceFormat();
  return texture;
}

void ReadTextureChunkAt(KCORE::IO_STREAM* stream, void* instance, int32_t version) {
  static_cast<TEXTURE_NEW*>(static_cast<KCOM::COMMUNICATOR*>(instance))->ReadTextureChunk(*stream, version);
}

}  // namespace

KCOM::COMMUNICATOR_DESCRIPTOR* TEXTURE_NEW::GetDescriptor() {
  static auto* descriptor = new KCOM::COMMUNICATOR_DESCRIPTOR(
      VYN_STRING(""), CLASS_ID, nullptr, static_cast<int32_t>(sizeof(TEXTURE_NEW)), InitTextureNewClass, VYN_STRING());
  return descriptor;
}

TEXTURE_NEW::TEXTURE_NEW() : COMMUNICATOR(GetDescriptor(), nullptr) {}

TEXTURE_NEW::TEXTURE_NEW(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}

TEXTURE_NEW::~TEXTURE_NEW() {
  if (!OwnsTextures()) return;
  delete m_main;
  delete m_second;
}

bool TEXTURE_NEW::OwnsTextures() const {
  const COM_HANDLE* handle = GetHandle();
  return handle != nullptr && !handle->HasFlag(COM_HANDLE::FLAG_IN_DATABANK_IMAGE);
}

int32_t TEXTURE_NEW::GetTextureLoadingMode() { return s_textureLoadingMode; }
void TEXTURE_NEW::SetTextureLoadingMode(int32_t mode) { s_textureLoadingMode = mode; }

int32_t TEXTURE_NEW::GetWidth() const { return m_main != nullptr ? m_main->GetWidth() : 0; }
int32_t TEXTURE_NEW::GetHeight() const { return m_main != nullptr ? m_main->GetHeight() : 0; }
int32_t TEXTURE_NEW::GetBitsPerPixel() const { return m_main != nullptr ? m_main->GetBitsPerPixel() : 0; }
int32_t TEXTURE_NEW::GetFormat() const { return m_main != nullptr ? m_main->GetPixelFormat() : -1; }
const uint8_t* TEXTURE_NEW::GetPixels() const { return m_main != nullptr ? m_main->GetPixels() : nullptr; }
int32_t TEXTURE_NEW::GetDataSize() const { return m_main != nullptr ? int32_t(m_main->GetDataSize()) : 0; }

KCORE::TEXTURE_DX* TEXTURE_NEW::TakeMainTexture() {
  KCORE::TEXTURE_DX* texture = m_main;
  m_main = nullptr;
  return texture;
}

void TEXTURE_NEW::SetMainTexture(KCORE::TEXTURE_DX* texture) {
  if (texture == m_main) return;
  if (OwnsTextures()) delete m_main;
  m_main = texture;
}

bool TEXTURE_NEW::SetFromRows(const uint8_t* const* rows, int32_t width, int32_t height, int32_t format,
                              bool mipmapped) {
  const int32_t bits = KCORE::GetFormatBitsPerPixel(format);
  constexpr int32_t kLargestSide = 1 << 16;
  if (bits == 0 || width < 0 || height < 0 || width > kLargestSide || height > kLargestSide ||
      (height > 0 && rows == nullptr))
    return false;
  const size_t rowBytes = size_t(width) * size_t(bits) / 8;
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

bool TEXTURE_NEW::ReadTextureChunk(KCORE::IO_STREAM& stream, int32_t version) {
  KCORE::TEXTURE_DX* main = ReadTextureRecord(stream, version);
  if (main == nullptr) {
    LogWarning("TEXTURE chunk v%d: the main texture's record is broken; the chunk is ignored", version);
    return false;
  }
  KCORE::TEXTURE_DX* second = nullptr;
  bool ok = true;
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
  if (m_main != nullptr) {
    if (s_textureLoadingMode != DEFERRED_LOADING) m_main->Activate(2);
    if (loadKind == 1 && m_main->GetPixels() != nullptr && GetHandle() != nullptr)
      LOADINGS_RECORDER::Instance()->AddEvent(LOADINGS_RECORDER::PC_TEXTURE, &GetHandle()->GetComId());
    if (m_main->HasPendingFormatCheck()) m_main->ConvertToDeviceFormat();
  }
  if (m_second != nullptr) {
    m_second->CreateDeviceTexture();
    if (m_second->HasPendingFormatCheck()) m_second->ConvertToDeviceFormat();
  }
}

void TEXTURE_NEW::ReleaseReferences() {
  if (m_main != nullptr) m_main->ReleaseSurface();
  if (m_second != nullptr) m_second->ReleaseSurface();
}

bool TEXTURE_NEW::PollLoad() {
  if (m_main == nullptr) return false;
  if (s_textureLoadingMode != DEFERRED_LOADING) return true;
  if (!m_main->PrefetchCacheFile()) return false;
  m_main->CreateDeviceTexture();
  return true;
}

}  // namespace VYN::KSERV
