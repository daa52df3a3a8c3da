#pragma once
// Viewport filters: screen effects laid over a viewport after its scene.
// M3D::FILTER (class 2119, a container; "FILTER  " version 0) holds, in
// display order, its layers and its scratches. M3D::FILTER_LAYER (class 2121;
// "FLAYER  " versions 0 and 1) is a full-viewport textured quad, tiled at the
// texture's own size or not, shifted by a random offset every period or not.
// M3D::FILTER_SCRATCH (class 2120; "FSCRATCH" versions 0 and 1) is a short-
// lived textured rectangle thrown at a random place (and size) every period
// and shown for its duration. Layers and scratches are scripted through the
// properties "material", "color" and "alpha" (methods 16 to 21); a filter's
// method 16 appends a layer. Chunks are read whole before anything changes;
// counts beyond the bytes left refuse the chunk. Quads are drawn through
// FILTER_MATERIALS (EngineLinks.h).

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"

namespace VYN {
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}  // namespace KCORE
namespace KCOM {
class COMMUNICATOR_CONTAINER_DESCRIPTOR;
class COMMUNICATOR_DESCRIPTOR;
}  // namespace KCOM
namespace M3D {

class VIEWPORT;
struct FILTER_QUAD;

// The property and method interface layers and scratches share.
class FILTER_ITEM : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t PROPERTY_COUNT = 3;
  enum PROPERTY { MATERIAL, COLOR, ALPHA };
  static const char* const PROPERTY_NAMES[PROPERTY_COUNT];

  FILTER_ITEM(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}

  const COM_INSTANCE& GetMaterial() const { return m_material; }
  void SetMaterial(const COM_INSTANCE& material) { m_material = material; }
  uint32_t GetColor() const { return m_colour; }
  // A layer keeps its alpha byte; a scratch takes all four bytes.
  virtual void SetColor(uint32_t argb) = 0;
  // The alpha byte: the low byte of the integer part of value x 255.
  void SetAlpha(float value);
  float GetAlpha() const { return static_cast<float>(m_colour >> 24) / 255.0f; }
  bool IsEnabled() const { return m_enabled; }
  void SetEnabled(bool on) { m_enabled = on; }
  // Methods 16 to 21: set / get material, colour, alpha.
  void CallMethod(int32_t number, const void* arguments, void* result);
  void InstanciateReferences(int32_t) override { m_material.InstanciateFromPackedID(); }
  void ReleaseReferences() override { m_material.Clear(); }
  // Draws the item over the viewport; the milliseconds since the last frame
  // drive its timing. Nothing, and no time passes, without a material or
  // while disabled.
  virtual void Display(const VIEWPORT& viewport, float deltaMs) = 0;
  // The image fields of the material, the colour and the enabled flag.
  static void AddItemFields(KCORE::IMAGE_LAYOUT& layout, uint32_t materialOffset, uint32_t colourOffset,
                            uint32_t enabledOffset);

 protected:
  COM_INSTANCE m_material;
  uint32_t m_colour = 0;
  bool m_enabled = true;
};

class FILTER_LAYER : public FILTER_ITEM {
 public:
  static constexpr int32_t CLASS_ID = 2121;
  static constexpr uint32_t IMAGE_SIZE = 56;

  FILTER_LAYER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~FILTER_LAYER() override;

  void SetColor(uint32_t argb) override { m_colour = (m_colour & 0xFF000000u) | (argb & 0x00FFFFFFu); }
  void Display(const VIEWPORT& viewport, float deltaMs) override;

  uint32_t GetPeriodFrames() const { return m_periodFrames; }
  void SetPeriodFrames(uint32_t frames);
  float GetPeriod() const { return m_period; }
  bool IsTiled() const { return m_tiled; }
  void SetTiled(bool on) { m_tiled = on; }
  bool IsJittered() const { return m_jittered; }
  void SetJittered(bool on) { m_jittered = on; }
  float GetOffsetU() const { return m_offsetU; }
  float GetOffsetV() const { return m_offsetV; }

  bool ReadBody(KCORE::IO_STREAM& stream, int32_t version);
  void WriteBody(KCORE::IO_STREAM& stream, int32_t version) const;
  template <int32_t VERSION>
  static void ReadChunk(KCORE::IO_STREAM* stream, void* instance);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  float m_elapsed = 0.0f;
  float m_period = 33.333332f;
  float m_offsetU = 0.0f;
  float m_offsetV = 0.0f;
  uint32_t m_periodFrames = 1;
  bool m_tiled = false;
  bool m_jittered = false;
};

class FILTER_SCRATCH : public FILTER_ITEM {
 public:
  static constexpr int32_t CLASS_ID = 2120;
  static constexpr uint32_t IMAGE_SIZE = 80;

  FILTER_SCRATCH(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~FILTER_SCRATCH() override;

  void SetColor(uint32_t argb) override { m_colour = argb; }
  // Places the scratch anew every period; draws it while its duration runs.
  void Display(const VIEWPORT& viewport, float deltaMs) override;
  // True when the last display drew the quad.
  bool WasDrawn() const { return m_drawn; }

  uint32_t GetDurationFrames() const { return m_durationFrames; }
  uint32_t GetPeriodFrames() const { return m_periodFrames; }
  // The millisecond duration and period follow the frame counts.
  void SetDurationFrames(uint32_t frames);
  void SetPeriodFrames(uint32_t frames);
  float GetDuration() const { return m_duration; }
  float GetPeriod() const { return m_period; }
  float GetHalfWidth() const { return m_halfWidth; }
  float GetHalfHeight() const { return m_halfHeight; }
  void SetHalfSize(float w, float h) {
    m_halfWidth = w;
    m_halfHeight = h;
  }
  float GetCentreX() const { return m_centreX; }
  float GetCentreY() const { return m_centreY; }
  float GetCurrentHalfWidth() const { return m_currentHalfWidth; }
  float GetCurrentHalfHeight() const { return m_currentHalfHeight; }
  bool HasRandomSize() const { return m_randomSize; }
  void SetRandomSize(bool on) { m_randomSize = on; }

  bool ReadBody(KCORE::IO_STREAM& stream, int32_t version);
  void WriteBody(KCORE::IO_STREAM& stream, int32_t version) const;
  template <int32_t VERSION>
  static void ReadChunk(KCORE::IO_STREAM* stream, void* instance);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  uint32_t m_durationFrames = 5;
  uint32_t m_periodFrames = 5;
  float m_duration = 5 * 1000.0f / 30.0f;
  float m_period = 5 * 1000.0f / 30.0f;
  float m_halfWidth = 0.1f;
  float m_halfHeight = 0.1f;
  float m_elapsed = 0.0f;
  float m_centreX = 0.0f;
  float m_centreY = 0.0f;
  float m_currentHalfWidth = 1.0f;
  float m_currentHalfHeight = 1.0f;
  bool m_randomSize = false;
  bool m_drawn = false;
};

class FILTER : public KCOM::COMMUNICATOR_CONTAINER {
 public:
  static constexpr int32_t CLASS_ID = 2119;
  static constexpr uint32_t IMAGE_SIZE = 76;

  FILTER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~FILTER() override;

  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  void AppendLayer(const COM_INSTANCE& layer) { m_layers.push_back(layer); }
  void AppendScratch(const COM_INSTANCE& scratch) { m_scratches.push_back(scratch); }
  const std::vector<COM_INSTANCE>& GetLayers() const { return m_layers; }
  const std::vector<COM_INSTANCE>& GetScratches() const { return m_scratches; }
  // Every layer in order, then every scratch, with the main clock's delta.
  void Display(const VIEWPORT& viewport);
  void Display(const VIEWPORT& viewport, float deltaMs);
  void CallMethod(int32_t number, const void* arguments, void* result);

  bool ReadBody(KCORE::IO_STREAM& stream);
  void WriteBody(KCORE::IO_STREAM& stream) const;
  static void ReadChunk(KCORE::IO_STREAM* stream, void* instance);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);
  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();

 private:
  std::vector<COM_INSTANCE> m_layers;
  std::vector<COM_INSTANCE> m_scratches;
};

}  // namespace M3D
}  // namespace VYN
