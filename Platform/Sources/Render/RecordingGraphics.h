#pragma once
// The recording graphics system: devices that draw nothing, keep their
// buffers in memory and append one line per call to a log shared by the
// system and its devices, so tests can check the order of calls and their
// arguments. Adapters, modes, accepted formats, capabilities and failures
// come from a description the test fills in before it creates the system.
//
// Log lines are short texts: the call's name and its arguments as decimals
// ("CreateDevice adapter=0 type=1 flags=0x40 size=640x480 windowed=1 ms=0/0").
// States are logged as their numbers (GraphicsStates.h): "SetRenderState 7 1",
// "SetTextureStageState 0 1 4", "SetSamplerState 0 6 2", "SetTransform 256 "
// with the sixteen values, "LightEnable 0 1", "SetTexture 0 texture".
// Queries of the system (adapter count, modes, format checks) are not logged:
// the calls that create, change or draw are.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "Platform/Sources/Render/GraphicsDevice.h"

namespace VYN::PLATFORM {

struct RECORDING_ADAPTER {
  std::string description = "Recording adapter";
  uint32_t vendorId = 0x1AF4;
  GFX_FORMAT desktopFormat = GFX_FMT_X8R8G8B8;
  uint32_t desktopWidth = 1024;
  uint32_t desktopHeight = 768;
  std::vector<GFX_DISPLAY_MODE> modes;  // every format's modes, in enumeration order
  std::set<uint32_t> textureFormats;    // accepted by CheckDeviceFormat for textures
  std::set<uint32_t> depthFormats;      // accepted as depth-stencil formats
  std::set<uint32_t> refusedDeviceTypes;  // display formats CheckDeviceType refuses
  uint32_t nonMaskableQualityLevels = 0;  // 0: NONMASKABLE not offered
  std::set<uint32_t> sampleCounts = {2, 4};
  GFX_CAPS caps{};
};

struct RECORDING_DESCRIPTION {
  std::vector<RECORDING_ADAPTER> adapters;
  bool failCreateDevice = false;
  GFX_RESULT vertexBufferResult = GFX_OK;  // a failure makes CreateVertexBuffer fail with it
  GFX_RESULT indexBufferResult = GFX_OK;
  GFX_RESULT drawResult = GFX_OK;  // what the draws answer
  std::set<uint32_t> refusedRenderStates;  // SetRenderState of these fails (and is still logged)
  uint32_t backBufferWidth = 640;  // size of a windowed back buffer (the window's client size)
  uint32_t backBufferHeight = 480;

  // One adapter with the usual 32-bit modes (640x480 to 1920x1080), A8R8G8B8
  // and X8R8G8B8 textures and the common formats, D24S8 and D16 depth,
  // hardware transform and lighting, 8 lights, 4 stages.
  static RECORDING_DESCRIPTION Default();
};

class RECORDING_GRAPHICS_SYSTEM : public GFX_SYSTEM {
 public:
  explicit RECORDING_GRAPHICS_SYSTEM(const RECORDING_DESCRIPTION& description);
  // A test that keeps the system past its context takes a reference; each
  // reference needs one Release. Buffers, declarations and textures hold one
  // too, so that a release coming after the device and its context still
  // finds the log.
  void AddRef() { ++m_references; }

  RECORDING_DESCRIPTION& Description() { return m_description; }
  std::vector<std::string>& Log() { return m_log; }
  // Lines of the log that start with the prefix, in order.
  std::vector<std::string> LogLines(const char* prefix) const;
  void ClearLog() { m_log.clear(); }
  // The live device, null when none.
  GFX_DEVICE* GetLiveDevice() const { return m_liveDevice; }
  int32_t GetLiveBufferCount() const { return m_liveBuffers; }
  void Append(std::string line) { m_log.push_back(std::move(line)); }

  void Release() override;
  uint32_t GetAdapterCount() override;
  GFX_RESULT GetAdapterIdentifier(uint32_t adapter, GFX_ADAPTER_IDENTIFIER* out) override;
  uint32_t GetAdapterModeCount(uint32_t adapter, GFX_FORMAT format) override;
  GFX_RESULT EnumAdapterModes(uint32_t adapter, GFX_FORMAT format, uint32_t mode, GFX_DISPLAY_MODE* out) override;
  GFX_RESULT GetAdapterDisplayMode(uint32_t adapter, GFX_DISPLAY_MODE* out) override;
  GFX_RESULT CheckDeviceType(uint32_t adapter, uint32_t deviceType, GFX_FORMAT displayFormat,
                             GFX_FORMAT backBufferFormat, bool windowed) override;
  GFX_RESULT CheckDeviceFormat(uint32_t adapter, uint32_t deviceType, GFX_FORMAT adapterFormat, uint32_t usage,
                               uint32_t resourceType, GFX_FORMAT format) override;
  GFX_RESULT CheckDepthStencilMatch(uint32_t adapter, uint32_t deviceType, GFX_FORMAT adapterFormat,
                                    GFX_FORMAT renderTargetFormat, GFX_FORMAT depthFormat) override;
  GFX_RESULT CheckDeviceMultiSampleType(uint32_t adapter, uint32_t deviceType, GFX_FORMAT format, bool windowed,
                                        uint32_t type, uint32_t* qualityLevels) override;
  GFX_RESULT GetDeviceCaps(uint32_t adapter, uint32_t deviceType, GFX_CAPS* out) override;
  GFX_RESULT CreateDevice(uint32_t adapter, uint32_t deviceType, void* window, uint32_t behaviourFlags,
                          GFX_PRESENT_PARAMETERS* parameters, GFX_DEVICE** out) override;

  // Called by the objects of the system.
  void OnDeviceGone(GFX_DEVICE* device);
  void OnBufferCreated() { ++m_liveBuffers; }
  void OnBufferGone() { --m_liveBuffers; }

 private:
  ~RECORDING_GRAPHICS_SYSTEM() override;
  const RECORDING_ADAPTER* AdapterAt(uint32_t adapter) const;

  RECORDING_DESCRIPTION m_description;
  std::vector<std::string> m_log;
  GFX_DEVICE* m_liveDevice = nullptr;
  int32_t m_liveBuffers = 0;
  int32_t m_references = 1;
};

}  // namespace VYN::PLATFORM
