#include "Platform/Sources/Render/RecordingGraphics.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace VYN::PLATFORM {

namespace {

std::string FormatLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatLine(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return text;
}

class RECORDING_BUFFER final : public GFX_BUFFER {
 public:
  RECORDING_BUFFER(RECORDING_GRAPHICS_SYSTEM* system, const char* kind, uint32_t length)
      : m_system(system), m_kind(kind), m_bytes(length, 0) {
    m_system->AddRef();
    m_system->OnBufferCreated();
  }
  void Release() override {
    m_system->Append(FormatLine("Release%s size=%u", m_kind, GetSize()));
    m_system->OnBufferGone();
    m_system->Release();
    delete this;
  }
  GFX_RESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override {
    m_system->Append(FormatLine("Lock%s offset=%u size=%u flags=0x%X", m_kind, offset, size, flags));
    if (size == 0) size = GetSize() - (offset < GetSize() ? offset : GetSize());
    if (offset > GetSize() || size > GetSize() - offset) return GFX_ERR_INVALIDCALL;
    *data = m_bytes.data() + offset;
    return GFX_OK;
  }
  GFX_RESULT Unlock() override {
    m_system->Append(FormatLine("Unlock%s", m_kind));
    return GFX_OK;
  }
  uint32_t GetSize() const override { return static_cast<uint32_t>(m_bytes.size()); }
  bool ReadBack(uint32_t offset, uint32_t size, void* out) override {
    if (offset > GetSize() || size > GetSize() - offset) return false;
    if (size != 0) memcpy(out, m_bytes.data() + offset, size);
    return true;
  }

 private:
  ~RECORDING_BUFFER() override = default;
  RECORDING_GRAPHICS_SYSTEM* m_system;
  const char* m_kind;
  std::vector<uint8_t> m_bytes;
};

class RECORDING_DECLARATION final : public GFX_DECLARATION {
 public:
  RECORDING_DECLARATION(RECORDING_GRAPHICS_SYSTEM* system, uint32_t size) : m_system(system), m_size(size) {
    m_system->AddRef();
  }
  void Release() override {
    m_system->Append(FormatLine("ReleaseVertexDeclaration size=%u", m_size));
    m_system->Release();
    delete this;
  }

 private:
  ~RECORDING_DECLARATION() override = default;
  RECORDING_GRAPHICS_SYSTEM* m_system;
  uint32_t m_size;
};

class RECORDING_TEXTURE final : public GFX_TEXTURE {
 public:
  RECORDING_TEXTURE(RECORDING_GRAPHICS_SYSTEM* system, GFX_FORMAT format, uint32_t width, uint32_t height,
                    uint32_t levels, bool cube)
      : GFX_TEXTURE(format, width, height, levels, cube), m_system(system) {
    m_system->AddRef();
    for (uint32_t face = 0; face < (cube ? 6u : 1u); ++face)
      for (uint32_t level = 0; level < levels; ++level)
        m_bits.emplace_back(size_t{GetLevelPitch(format, GetLevelWidth(level))} *
                            GetLevelRows(format, GetLevelHeight(level)));
  }
  void Release() override {
    m_system->Append(FormatLine("ReleaseTexture %ux%u", m_width, m_height));
    m_system->Release();
    delete this;
  }
  GFX_RESULT LockRect(uint32_t face, uint32_t level, void** bits, uint32_t* pitch) override {
    m_system->Append(FormatLine("LockRect face=%u level=%u", face, level));
    if (!HasLevel(face, level)) return GFX_ERR_INVALIDCALL;
    *bits = m_bits[face * m_levels + level].data();
    *pitch = GetLevelPitch(m_format, GetLevelWidth(level));
    return GFX_OK;
  }
  GFX_RESULT UnlockRect(uint32_t face, uint32_t level) override {
    m_system->Append(FormatLine("UnlockRect face=%u level=%u", face, level));
    return GFX_OK;
  }
  bool ReadBackColours(uint32_t, uint32_t, uint32_t*) override { return false; }

 private:
  ~RECORDING_TEXTURE() override = default;
  RECORDING_GRAPHICS_SYSTEM* m_system;
  std::vector<std::vector<uint8_t>> m_bits;
};

uint32_t ElementSize(uint8_t type) {
  switch (type) {
    case GFX_DECLTYPE_FLOAT2: return 8;
    case GFX_DECLTYPE_FLOAT3: return 12;
    case GFX_DECLTYPE_FLOAT4: return 16;
    case GFX_DECLTYPE_COLOR: return 4;
    default: return 0;
  }
}

// A matrix as its sixteen values, rows one after another.
std::string MatrixText(const GFX_MATRIX& matrix) {
  std::string text;
  for (int32_t i = 0; i < 16; ++i)
    text += FormatLine(i == 0 ? "%g" : ",%g", static_cast<double>(matrix.m[i / 4][i % 4]));
  return text;
}

// A counted surface of the recording device, named in the log by what it
// is ("back", "depth", "target3", "level0").
class RECORDING_SURFACE final : public GFX_SURFACE {
 public:
  RECORDING_SURFACE(std::string name, GFX_FORMAT format, uint32_t width, uint32_t height, uint32_t samples, bool depth)
      : GFX_SURFACE(format, width, height, samples, depth), m_name(std::move(name)) {}
  void AddRef() override { ++m_references; }
  void Release() override {
    if (--m_references == 0) delete this;
  }
  const std::string& Name() const { return m_name; }

 private:
  ~RECORDING_SURFACE() override = default;
  std::string m_name;
  int32_t m_references = 1;
};

const char* SurfaceName(const GFX_SURFACE* surface) {
  return surface != nullptr ? static_cast<const RECORDING_SURFACE*>(surface)->Name().c_str() : "null";
}

class RECORDING_DEVICE final : public GFX_DEVICE {
 public:
  RECORDING_DEVICE(RECORDING_GRAPHICS_SYSTEM* system, uint32_t width, uint32_t height)
      : m_system(system), m_width(width), m_height(height), m_back(size_t{width} * height, 0),
        m_front(size_t{width} * height, 0) {
    m_backSurface = new RECORDING_SURFACE("back", GFX_FMT_X8R8G8B8, width, height, 0, false);
    m_depthSurface = new RECORDING_SURFACE("depth", GFX_FMT_D24S8, width, height, 0, true);
    m_target = m_backSurface;
    m_target->AddRef();
    m_depth = m_depthSurface;
    m_depth->AddRef();
  }

  GFX_RESULT CreateRenderTarget(uint32_t width, uint32_t height, GFX_FORMAT format, uint32_t multiSample, uint32_t,
                                bool, GFX_SURFACE** out) override {
    m_system->Append(FormatLine("CreateRenderTarget %ux%u format=%u samples=%u", width, height,
                                static_cast<uint32_t>(format), multiSample));
    *out = nullptr;
    if (width == 0 || height == 0) return GFX_ERR_INVALIDCALL;
    *out = new RECORDING_SURFACE(FormatLine("target%u", ++m_surfaceCount), format, width, height, multiSample, false);
    return GFX_OK;
  }
  GFX_RESULT GetSurfaceLevel(GFX_TEXTURE* texture, uint32_t level, GFX_SURFACE** out) override {
    *out = nullptr;
    if (texture == nullptr || !texture->HasLevel(0, level)) return GFX_ERR_INVALIDCALL;
    *out = new RECORDING_SURFACE(FormatLine("level%u", ++m_surfaceCount), texture->GetFormat(),
                                 texture->GetLevelWidth(level), texture->GetLevelHeight(level), 0, false);
    return GFX_OK;
  }
  GFX_RESULT GetRenderTarget(uint32_t index, GFX_SURFACE** out) override {
    return HandOutSurface(index == 0 ? m_target : nullptr, out, GFX_ERR_INVALIDCALL);
  }
  GFX_RESULT GetDepthStencilSurface(GFX_SURFACE** out) override {
    return HandOutSurface(m_depth, out, GFX_ERR_NOTAVAILABLE);
  }
  GFX_RESULT SetRenderTarget(uint32_t index, GFX_SURFACE* surface) override {
    m_system->Append(FormatLine("SetRenderTarget %u %s", index, SurfaceName(surface)));
    if (index != 0 || surface == nullptr) return GFX_ERR_INVALIDCALL;
    surface->AddRef();
    m_target->Release();
    m_target = surface;
    m_viewport = GFX_VIEWPORT{0, 0, surface->GetWidth(), surface->GetHeight(), 0.0f, 1.0f};
    return GFX_OK;
  }
  GFX_RESULT SetDepthStencilSurface(GFX_SURFACE* surface) override {
    m_system->Append(FormatLine("SetDepthStencilSurface %s", SurfaceName(surface)));
    if (surface != nullptr) surface->AddRef();
    if (m_depth != nullptr) m_depth->Release();
    m_depth = surface;
    return GFX_OK;
  }
  GFX_RESULT StretchRect(GFX_SURFACE* source, const GFX_RECT* r, GFX_SURFACE* destination, const GFX_RECT*,
                         uint32_t filter) override {
    GFX_RECT whole{0, 0, 0, 0};
    if (r == nullptr && source != nullptr)
      whole = GFX_RECT{0, 0, static_cast<int32_t>(source->GetWidth()), static_cast<int32_t>(source->GetHeight())};
    if (r == nullptr) r = &whole;
    m_system->Append(FormatLine("StretchRect %s %d,%d,%d,%d %s filter=%u", SurfaceName(source), r->x1, r->y1, r->x2,
                                r->y2, SurfaceName(destination), filter));
    return source != nullptr && destination != nullptr ? GFX_OK : GFX_ERR_INVALIDCALL;
  }
  GFX_RESULT UpdateSurface(GFX_SURFACE* source, const GFX_RECT* r, GFX_SURFACE* destination,
                           const int32_t*) override {
    GFX_RECT whole{0, 0, 0, 0};
    if (r == nullptr) r = &whole;
    m_system->Append(FormatLine("UpdateSurface %s %d,%d,%d,%d %s", SurfaceName(source), r->x1, r->y1, r->x2, r->y2,
                                SurfaceName(destination)));
    return source != nullptr && destination != nullptr ? GFX_OK : GFX_ERR_INVALIDCALL;
  }

  void Release() override {
    m_target->Release();
    if (m_depth != nullptr) m_depth->Release();
    m_backSurface->Release();
    m_depthSurface->Release();
    m_system->Append("ReleaseDevice");
    m_system->OnDeviceGone(this);
    delete this;
  }
  uint32_t GetReferenceCount() const override { return 1; }
  GFX_RESULT BeginScene() override {
    m_system->Append("BeginScene");
    return GFX_OK;
  }
  GFX_RESULT EndScene() override {
    m_system->Append("EndScene");
    return GFX_OK;
  }
  GFX_RESULT Clear(uint32_t count, const GFX_RECT* rects, uint32_t flags, uint32_t colour, float z,
                   uint32_t stencil) override {
    m_system->Append(FormatLine("Clear count=%u flags=0x%X colour=0x%08X z=%g stencil=%u", count, flags, colour,
                                static_cast<double>(z), stencil));
    if ((flags & GFX_CLEAR_TARGET) == 0) return GFX_OK;
    auto fill = [&](int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
      for (int32_t y = y1 < 0 ? 0 : y1; y < y2 && y < static_cast<int32_t>(m_height); ++y)
        for (int32_t x = x1 < 0 ? 0 : x1; x < x2 && x < static_cast<int32_t>(m_width); ++x)
          m_back[static_cast<size_t>(y) * m_width + static_cast<size_t>(x)] = colour;
    };
    if (count == 0 || rects == nullptr) {
      fill(static_cast<int32_t>(m_viewport.x), static_cast<int32_t>(m_viewport.y),
           static_cast<int32_t>(m_viewport.x + m_viewport.width), static_cast<int32_t>(m_viewport.y + m_viewport.height));
    } else {
      for (uint32_t i = 0; i < count; ++i) fill(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    }
    return GFX_OK;
  }
  GFX_RESULT SetViewport(const GFX_VIEWPORT& viewport) override {
    m_system->Append(FormatLine("SetViewport %u %u %u %u %g %g", viewport.x, viewport.y, viewport.width,
                                viewport.height, static_cast<double>(viewport.minZ),
                                static_cast<double>(viewport.maxZ)));
    m_viewport = viewport;
    return GFX_OK;
  }
  GFX_RESULT Present() override {
    m_system->Append("Present");
    m_front = m_back;
    return GFX_OK;
  }
  GFX_RESULT WaitIdle() override { return GFX_OK; }
  GFX_RESULT SetMaterial(const GFX_MATERIAL& m) override {
    m_system->Append(FormatLine("SetMaterial diffuse=%g,%g,%g,%g ambient=%g,%g,%g,%g emissive=%g,%g,%g,%g power=%g",
                                m.diffuse[0], m.diffuse[1], m.diffuse[2], m.diffuse[3], m.ambient[0], m.ambient[1],
                                m.ambient[2], m.ambient[3], m.emissive[0], m.emissive[1], m.emissive[2],
                                m.emissive[3], static_cast<double>(m.power)));
    return GFX_OK;
  }
  GFX_RESULT SetRenderState(uint32_t state, uint32_t value) override {
    m_system->Append(FormatLine("SetRenderState %u %u", state, value));
    return m_system->Description().refusedRenderStates.count(state) != 0 ? GFX_ERR_INVALIDCALL : GFX_OK;
  }
  GFX_RESULT SetTextureStageState(uint32_t stage, uint32_t state, uint32_t value) override {
    m_system->Append(FormatLine("SetTextureStageState %u %u %u", stage, state, value));
    return stage < 8 ? GFX_OK : GFX_ERR_INVALIDCALL;
  }
  GFX_RESULT SetSamplerState(uint32_t stage, uint32_t state, uint32_t value) override {
    m_system->Append(FormatLine("SetSamplerState %u %u %u", stage, state, value));
    return stage < 8 ? GFX_OK : GFX_ERR_INVALIDCALL;
  }
  GFX_RESULT SetTransform(uint32_t transform, const GFX_MATRIX& matrix) override {
    m_system->Append(FormatLine("SetTransform %u %s", transform, MatrixText(matrix).c_str()));
    return GFX_OK;
  }
  GFX_RESULT MultiplyTransform(uint32_t transform, const GFX_MATRIX& matrix) override {
    m_system->Append(FormatLine("MultiplyTransform %u %s", transform, MatrixText(matrix).c_str()));
    return GFX_OK;
  }
  GFX_RESULT SetLight(uint32_t index, const GFX_LIGHT& l) override {
    m_system->Append(FormatLine("SetLight %u type=%u diffuse=%g,%g,%g,%g position=%g,%g,%g direction=%g,%g,%g "
                                "range=%g falloff=%g attenuation=%g,%g,%g theta=%g phi=%g",
                                index, l.type, l.diffuse[0], l.diffuse[1], l.diffuse[2], l.diffuse[3], l.position[0],
                                l.position[1], l.position[2], l.direction[0], l.direction[1], l.direction[2],
                                static_cast<double>(l.range), static_cast<double>(l.falloff),
                                static_cast<double>(l.attenuation0), static_cast<double>(l.attenuation1),
                                static_cast<double>(l.attenuation2), static_cast<double>(l.theta),
                                static_cast<double>(l.phi)));
    return GFX_OK;
  }
  GFX_RESULT LightEnable(uint32_t index, bool enable) override {
    m_system->Append(FormatLine("LightEnable %u %d", index, enable ? 1 : 0));
    return GFX_OK;
  }
  GFX_RESULT SetTexture(uint32_t stage, GFX_TEXTURE* texture) override {
    m_system->Append(FormatLine("SetTexture %u %s", stage, texture != nullptr ? "texture" : "null"));
    return stage < 8 ? GFX_OK : GFX_ERR_INVALIDCALL;
  }
  GFX_RESULT SetSoftwareVertexProcessing(bool on) override {
    m_system->Append(FormatLine("SetSoftwareVertexProcessing %d", on ? 1 : 0));
    return GFX_OK;
  }
  GFX_RESULT ShowCursor(bool show) override {
    m_system->Append(FormatLine("ShowCursor %d", show ? 1 : 0));
    return GFX_OK;
  }
  GFX_RESULT CreateVertexDeclaration(const GFX_VERTEX_ELEMENT* elements, GFX_DECLARATION** out) override {
    uint32_t size = 0;
    for (const GFX_VERTEX_ELEMENT* e = elements; e->stream != 0xFF; ++e) {
      uint32_t end = e->offset + ElementSize(e->type);
      if (end > size) size = end;
    }
    m_system->Append(FormatLine("CreateVertexDeclaration size=%u", size));
    *out = new RECORDING_DECLARATION(m_system, size);
    return GFX_OK;
  }
  GFX_RESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                GFX_BUFFER** out) override {
    m_system->Append(FormatLine("CreateVertexBuffer length=%u usage=0x%X fvf=0x%X pool=%u", length, usage, fvf, pool));
    *out = nullptr;
    if (GfxFailed(m_system->Description().vertexBufferResult)) return m_system->Description().vertexBufferResult;
    *out = new RECORDING_BUFFER(m_system, "VertexBuffer", length);
    return GFX_OK;
  }
  GFX_RESULT CreateIndexBuffer(uint32_t length, uint32_t usage, GFX_FORMAT format, uint32_t pool,
                               GFX_BUFFER** out) override {
    m_system->Append(FormatLine("CreateIndexBuffer length=%u usage=0x%X format=%u pool=%u", length, usage,
                                static_cast<uint32_t>(format), pool));
    *out = nullptr;
    if (GfxFailed(m_system->Description().indexBufferResult)) return m_system->Description().indexBufferResult;
    *out = new RECORDING_BUFFER(m_system, "IndexBuffer", length);
    return GFX_OK;
  }
  GFX_RESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GFX_FORMAT format,
                           uint32_t pool, GFX_TEXTURE** out) override {
    m_system->Append(FormatLine("CreateTexture %ux%u levels=%u usage=0x%X format=%u pool=%u", width, height, levels,
                                usage, static_cast<uint32_t>(format), pool));
    return MakeTexture(width, height, levels, format, false, out);
  }
  GFX_RESULT CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, GFX_FORMAT format, uint32_t pool,
                               GFX_TEXTURE** out) override {
    m_system->Append(FormatLine("CreateCubeTexture %u levels=%u usage=0x%X format=%u pool=%u", edge, levels, usage,
                                static_cast<uint32_t>(format), pool));
    return MakeTexture(edge, edge, levels, format, true, out);
  }
  GFX_RESULT MakeTexture(uint32_t width, uint32_t height, uint32_t levels, GFX_FORMAT format, bool cube,
                         GFX_TEXTURE** out) {
    *out = nullptr;
    if (width == 0 || height == 0 || GetLevelPitch(format, 1) == 0) return GFX_ERR_INVALIDCALL;
    *out = new RECORDING_TEXTURE(m_system, format, width, height, FullLevelCount(width, height, levels), cube);
    return GFX_OK;
  }
  GFX_RESULT SetVertexDeclaration(GFX_DECLARATION* declaration) override {
    m_system->Append(FormatLine("SetVertexDeclaration %d", declaration != nullptr ? 1 : 0));
    return GFX_OK;
  }
  GFX_RESULT SetStreamSource(uint32_t stream, GFX_BUFFER* buffer, uint32_t offset, uint32_t stride) override {
    m_system->Append(FormatLine("SetStreamSource %u offset=%u stride=%u", stream, offset, stride));
    return GFX_OK;
  }
  GFX_RESULT SetIndices(GFX_BUFFER* buffer) override {
    m_system->Append(FormatLine("SetIndices %d", buffer != nullptr ? 1 : 0));
    return GFX_OK;
  }
  GFX_RESULT DrawPrimitive(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) override {
    m_system->Append(FormatLine("DrawPrimitive type=%u start=%u count=%u", type, startVertex, primitiveCount));
    return m_system->Description().drawResult;
  }
  GFX_RESULT DrawIndexedPrimitive(uint32_t type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                  uint32_t startIndex, uint32_t primitiveCount) override {
    m_system->Append(FormatLine("DrawIndexedPrimitive type=%u base=%d min=%u vertices=%u start=%u count=%u", type,
                                baseVertex, minIndex, vertexCount, startIndex, primitiveCount));
    return m_system->Description().drawResult;
  }
  GFX_RESULT GetDisplayMode(GFX_DISPLAY_MODE* mode) override {
    *mode = GFX_DISPLAY_MODE{m_width, m_height, 60, GFX_FMT_X8R8G8B8};
    return GFX_OK;
  }
  GFX_RESULT GetFrontBufferData(void* out) override {
    m_system->Append("GetFrontBufferData");
    memcpy(out, m_front.data(), m_front.size() * 4);
    return GFX_OK;
  }
  GFX_RESULT ReadBackBuffer(void* out) override {
    memcpy(out, m_back.data(), m_back.size() * 4);
    return GFX_OK;
  }

 private:
  ~RECORDING_DEVICE() override = default;
  RECORDING_GRAPHICS_SYSTEM* m_system;
  uint32_t m_width;
  uint32_t m_height;
  GFX_VIEWPORT m_viewport{0, 0, 0, 0, 0.0f, 1.0f};
  std::vector<uint32_t> m_back;  // B, G, R, A bytes = one little-endian ARGB word
  std::vector<uint32_t> m_front;
  GFX_SURFACE* m_backSurface = nullptr;
  GFX_SURFACE* m_depthSurface = nullptr;
  GFX_SURFACE* m_target = nullptr;  // one reference each
  GFX_SURFACE* m_depth = nullptr;
  uint32_t m_surfaceCount = 0;
};

}  // namespace

RECORDING_DESCRIPTION RECORDING_DESCRIPTION::Default() {
  RECORDING_DESCRIPTION description;
  RECORDING_ADAPTER adapter;
  static const uint32_t kSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1920, 1080}};
  for (GFX_FORMAT format : {GFX_FMT_A8R8G8B8, GFX_FMT_X8R8G8B8})
    for (const auto& size : kSizes) adapter.modes.push_back({size[0], size[1], 60, format});
  adapter.textureFormats = {GFX_FMT_A8R8G8B8, GFX_FMT_X8R8G8B8, GFX_FMT_R5G6B5, GFX_FMT_X1R5G5B5, GFX_FMT_A1R5G5B5,
                            GFX_FMT_A4R4G4B4, GFX_FMT_A8,       GFX_FMT_L8,     GFX_FMT_A8L8,     GFX_FMT_DXT1,
                            GFX_FMT_DXT3,     GFX_FMT_DXT5};
  adapter.depthFormats = {GFX_FMT_D24S8, GFX_FMT_D16};
  adapter.caps.devCaps = GFX_DEVCAPS_HWTRANSFORMANDLIGHT;
  adapter.caps.textureOpCaps = GFX_TEXOPCAPS_SELECTARG1 | GFX_TEXOPCAPS_SELECTARG2 | GFX_TEXOPCAPS_MODULATE |
                               GFX_TEXOPCAPS_ADD | GFX_TEXOPCAPS_BLENDTEXTUREALPHA;
  adapter.caps.maxTextureBlendStages = 4;
  adapter.caps.maxSimultaneousTextures = 4;
  adapter.caps.maxActiveLights = 8;
  adapter.caps.maxVertexBlendMatrices = 4;
  adapter.caps.maxTextureWidth = 4096;
  adapter.caps.maxTextureHeight = 4096;
  adapter.caps.textureFilterCaps =
      GFX_PTFILTERCAPS_MINFPOINT | GFX_PTFILTERCAPS_MINFLINEAR | GFX_PTFILTERCAPS_MINFANISOTROPIC;
  adapter.caps.maxAnisotropy = 16;
  adapter.caps.textureCaps |= GFX_PTEXTURECAPS_CUBEMAP;
  adapter.caps.textureOpCaps |= GFX_TEXOPCAPS_BUMPENVMAP;
  adapter.caps.vertexProcessingCaps = GFX_VTXPCAPS_TEXGEN;
  adapter.caps.primitiveMiscCaps = GFX_PMISCCAPS_BLENDOP;
  description.adapters.push_back(adapter);
  return description;
}

RECORDING_GRAPHICS_SYSTEM::RECORDING_GRAPHICS_SYSTEM(const RECORDING_DESCRIPTION& description)
    : m_description(description) {}

RECORDING_GRAPHICS_SYSTEM::~RECORDING_GRAPHICS_SYSTEM() = default;

void RECORDING_GRAPHICS_SYSTEM::Release() {
  if (--m_references == 0) delete this;
}

std::vector<std::string> RECORDING_GRAPHICS_SYSTEM::LogLines(const char* prefix) const {
  std::vector<std::string> lines;
  size_t length = strlen(prefix);
  for (const std::string& line : m_log)
    if (line.compare(0, length, prefix) == 0) lines.push_back(line);
  return lines;
}

const RECORDING_ADAPTER* RECORDING_GRAPHICS_SYSTEM::AdapterAt(uint32_t adapter) const {
  return adapter < m_description.adapters.size() ? &m_description.adapters[adapter] : nullptr;
}

uint32_t RECORDING_GRAPHICS_SYSTEM::GetAdapterCount() { return static_cast<uint32_t>(m_description.adapters.size()); }

GFX_RESULT RECORDING_GRAPHICS_SYSTEM::GetAdapterIdentifier(uint32_t adapter, GFX_ADAPTER_IDENTIFIER* out) {
  const RECORDING_ADAPTER* a = AdapterAt(adapter);
  if (a == nullptr) return GFX_ERR_INVALIDCALL;
  memset(out, 0, sizeof(*out));
  snprintf(out->driver, sizeof(out->driver), "recording");
  snprintf(out->description, sizeof(out->description), "%s", a->description.c_str());
  out->vendorId = a->vendorId;
  return GFX_OK;
}

uint32_t RECORDING_GRAPHICS_SYSTEM::GetAdapterModeCount(uint32_t adapter, GFX_FORMAT format) {
  const RECORDING_ADAPTER* a = AdapterAt(adapter);
  uint32_t count = 0;
  if (a != nullptr)
    for (const GFX_DISPLAY_MODE& mode : a->modes) count += mode.format == format ? 1 : 0;
  return count;
}

GFX_RESULT RECORDING_GRAPHICS_SYSTEM::EnumAdapterModes(uint32_t adapter, GFX_FORMAT format, uint32_t index,
                                                       GFX_DISPLAY_MODE* out) {
  const RECORDING_ADAPTER* a = AdapterAt(adapter);
  if (a == nullptr) return GFX_ERR_INVALIDCALL;
  for (const GFX_DISPLAY_MODE& mode : a->modes) {
    if (mode.format != format) continue;
    if (index-- == 0) {
      *out = mode;
      return GFX_OK;
    }
  }
  return GFX_ERR_INVALIDCALL;
}

GFX_RESULT RECORDING_GRAPHICS_SYSTEM::GetAdapterDisplayMode(uint32_t adapter, GFX_DISPLAY_MODE* out) {
  const RECORDING_ADAPTER* a = AdapterAt(adapter);
  if (a == nullptr) return GFX_ERR_INVALIDCALL;
  *out = GFX_DISPLAY_MODE{a->desktopWidth, a->desktopHeight, 60, a->desktopFormat};
  return GFX_OK;
}

GFX_RESULT RECORDING_GRAPHICS_SYSTEM::CheckDeviceType(uint32_t adapter, uint32_t, GFX_FORMAT displayFormat,
                                                      GFX_FORMAT, bool) {
  const RECORDING_ADAPTER* a = AdapterAt(adapter);
  if (a == nullptr || a->refusedDeviceTypes.count(displayFormat) != 0) return GFX_ERR_NOTAVAILABLE;
  return GFX_OK;
}

GFX_RESULT RECORDING_GRAPHICS_SYSTEM::CheckDeviceFormat(uint32_t adapter, uint32_t, GFX_FORMAT, uint32_t usage,
                                                        uint32_t resourceType, GFX_FORMAT format) {
  const RECORDING_ADAPTER* a = AdapterAt(adapter);
  if (a == nullptr) return GFX_ERR_INVALIDCALL;
  if (usage & GFX_USAGE_DEPTHSTENCIL) return a->depthFormats.count(format) != 0 ? GFX_OK : GFX_ERR_NOTAVAILABLE;
  if ((usage & GFX_USAGE_RENDERTARGET) && format != GFX_FMT_A8R8G8B8 && format != GFX_FMT_X8R8G8B8 &&
      format != GFX_FMT_R5G6B5)
    return GFX_ERR_NOTAVAILABLE;
  return a->textureFormats.count(format) != 0 ? GFX_OK : GFX_ERR_NOTAVAILABLE;
}

GFX_RESULT RECORDING_GRAPHICS_SYSTEM::CheckDepthStencilMatch(uint32_t adapter, uint32_t, GFX_FORMAT, GFX_FORMAT,
                                                             GFX_FORMAT depthFormat) {
  const RECORDING_ADAPTER* a = AdapterAt(adapter);
  return a != nullptr && a->depthFormats.count(depthFormat) != 0 ? GFX_OK : GFX_ERR_NOTAVAILABLE;
}

GFX_RESULT RECORDING_GRAPHICS_SYSTEM::CheckDeviceMultiSampleType(uint32_t adapter, uint32_t, GFX_FORMAT, bool,
                                                                 uint32_t type, uint32_t* qualityLevels) {
  const RECORDING_ADAPTER* a = AdapterAt(adapter);
  if (qualityLevels != nullptr) *qualityLevels = 0;
  if (a == nullptr) return GFX_ERR_INVALIDCALL;
  if (type == GFX_MULTISAMPLE_NONMASKABLE) {
    if (a->nonMaskableQualityLevels == 0) return GFX_ERR_NOTAVAILABLE;
    if (qualityLevels != nullptr) *qualityLevels = a->nonMaskableQualityLevels;
    return GFX_OK;
  }
  if (type == GFX_MULTISAMPLE_NONE || a->sampleCounts.count(type) != 0) {
    if (qualityLevels != nullptr) *qualityLevels = 1;
    return GFX_OK;
  }
  return GFX_ERR_NOTAVAILABLE;
}

GFX_RESULT RECORDING_GRAPHICS_SYSTEM::GetDeviceCaps(uint32_t adapter, uint32_t, GFX_CAPS* out) {
  const RECORDING_ADAPTER* a = AdapterAt(adapter);
  if (a == nullptr) return GFX_ERR_INVALIDCALL;
  *out = a->caps;
  return GFX_OK;
}

GFX_RESULT RECORDING_GRAPHICS_SYSTEM::CreateDevice(uint32_t adapter, uint32_t deviceType, void* window,
                                                   uint32_t behaviourFlags, GFX_PRESENT_PARAMETERS* p,
                                                   GFX_DEVICE** out) {
  *out = nullptr;
  uint32_t width = p->backBufferWidth != 0 ? p->backBufferWidth : m_description.backBufferWidth;
  uint32_t height = p->backBufferHeight != 0 ? p->backBufferHeight : m_description.backBufferHeight;
  m_log.push_back(FormatLine("CreateDevice adapter=%u type=%u flags=0x%X size=%ux%u windowed=%d ms=%u/%u "
                             "interval=0x%X format=%u depth=%u",
                             adapter, deviceType, behaviourFlags, p->backBufferWidth, p->backBufferHeight,
                             p->windowed ? 1 : 0, p->multiSampleType, p->multiSampleQuality, p->presentationInterval,
                             static_cast<uint32_t>(p->backBufferFormat),
                             static_cast<uint32_t>(p->autoDepthStencilFormat)));
  if (m_description.failCreateDevice || AdapterAt(adapter) == nullptr) return GFX_ERR_NOTAVAILABLE;
  if (m_liveDevice != nullptr) return GFX_ERR_INVALIDCALL;  // one device at a time, as the context uses it
  m_liveDevice = new RECORDING_DEVICE(this, width, height);
  *out = m_liveDevice;
  return GFX_OK;
}

void RECORDING_GRAPHICS_SYSTEM::OnDeviceGone(GFX_DEVICE* device) {
  if (m_liveDevice == device) m_liveDevice = nullptr;
}

}  // namespace VYN::PLATFORM
