#pragma once
// M3D::DISPLAY_FONT (class 2094): the bitmap font of the 2D interface. It
// holds the glyph record of the codes 33 to 255 with the space width, the
// line height and the letter spacing (a KCORE::DISPLAY_FONT_DATA, which the
// render context's text batch reads), and the material whose texture
// carries the glyph images. Metrics are texels of a 512 x 448 reference
// screen; the text layout scales them to the screen.
//
// Loaded from its "FONT" chunk, version 3 (spacing 0) or 4 (spacing
// stored). A chunk shorter than its version's body is refused with a
// warning and changes nothing. The material is read as (class id, object
// id): a negative id leaves the font without material; the reference is
// bound by InstanciateReferences after loading. Script methods 16 to 19.
// Main thread only.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCore/Sources/Display/DisplayFontData.h"

namespace VYN {
namespace KCOM {
class COMMUNICATOR_CONTAINER_DESCRIPTOR;
}
namespace KCORE {
class IMAGE_LAYOUT;
class IO_STREAM;
}

namespace M3D {

class DISPLAY_FONT : public KCOM::COMMUNICATOR_CONTAINER {
 public:
  static constexpr int32_t CLASS_ID = 2094;
  // Body sizes of the chunk versions.
  static constexpr int32_t CHUNK_BYTES_V3 = 4476;
  static constexpr int32_t CHUNK_BYTES_V4 = 4480;
  // The stored image: the container (52 bytes), the font record (223 glyphs,
  // space width, line height, spacing) at 52, the material (packed id) at
  // 4524.
  static constexpr uint32_t IMAGE_SIZE = 4528;

  DISPLAY_FONT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~DISPLAY_FONT() override;
  DISPLAY_FONT(const DISPLAY_FONT&) = delete;
  DISPLAY_FONT& operator=(const DISPLAY_FONT&) = delete;

  // Binds the material read from the chunk.
  void InstanciateReferences(int32_t value) override;
  void ReleaseReferences() override;

  const KCORE::FONT_GLYPH& GetGlyph(int32_t index) const { return m_data.GetGlyph(index); }
  void SetGlyph(int32_t index, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int32_t lift) {
    m_data.SetGlyph(index, x0, x1, y0, y1, lift);
  }
  int32_t GetSpaceWidth() const { return m_data.GetSpaceWidth(); }
  void SetSpaceWidth(int32_t width) { m_data.SetSpaceWidth(width); }
  int32_t GetLineHeight() const { return m_data.GetIntMetric(); }
  void SetLineHeight(int32_t height) { m_data.SetIntMetric(height); }
  float GetSpacing() const { return m_data.GetFloatMetric(); }
  void SetSpacing(float spacing) { m_data.SetFloatMetric(spacing); }
  // The largest lift + y1 - y0 over the 223 glyphs, computed on each call.
  int32_t GetAscent() const;
  // Changes with every change of the glyphs or metrics (see
  // DISPLAY_FONT_DATA): what a reader derived from them holds while it stays.
  uint64_t GetChangeStamp() const { return m_data.GetChangeStamp(); }
  KCORE::DISPLAY_FONT_DATA& GetFontData() { return m_data; }
  const COM_INSTANCE& GetMaterial() const { return m_material; }
  void SetMaterial(const COM_INSTANCE& material) { m_material = material; }

  // The chunk body of that version (3 or 4); false (warned, nothing
  // changed) when the data is too short.
  bool ReadBody(KCORE::IO_STREAM& stream, int32_t version);
  void WriteBody(KCORE::IO_STREAM& stream, int32_t version) const;

  void CallMethod(int32_t number, const void* arguments, void* result);

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetClassDescriptor();
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  KCORE::DISPLAY_FONT_DATA m_data;
  COM_INSTANCE m_material;
  // The material's ids as read, until bound (-1: none).
  int32_t m_materialClassId = -1;
  int32_t m_materialObjectId = -1;
};

}  // namespace M3D
}  // namespace VYN
