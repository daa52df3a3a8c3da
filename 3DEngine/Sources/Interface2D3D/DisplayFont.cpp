/*
 * Loads, saves and binds a bitmap font: its glyph table, its metrics and the material it is drawn
 * with. The data comes in either from a "FONT" chunk through ReadBody or from an image through the
 * fields set up in BuildImageLayout. Both ways leave the material as a pair of ids, and
 * InstanciateReferences must run afterwards to turn them into a reference. Scripts reach the line
 * height, space width and spacing through CallMethod.
 */
#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"

VYN_COMPILATION_INFO("3DEngine");

namespace VYN::M3D {

namespace {

void InitDisplayFontClass(KCOM::CLASS_DESCRIPTOR* descriptor);

// Unlike a plain communicator's descriptor, this one takes the container class's descriptor as its
// last argument, in line with DISPLAY_FONT deriving from COMMUNICATOR_CONTAINER.
KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR s_displayFontDescriptor(VYN_STRING(""), DISPLAY_FONT::CLASS_ID, nullptr,
                                                                static_cast<int32_t>(sizeof(DISPLAY_FONT)),
                                                                &InitDisplayFontClass, VYN_STRING(""),
                                                                KCOM::GetCommunicatorContainerDescriptor());

int32_t ConstructDisplayFont(void* self, void*, void* arguments) {
  // Placement new in the caller's storage; DestructDisplayFont is its counterpart and frees
  // nothing.
  new (self) DISPLAY_FONT(&s_displayFontDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructDisplayFont(void* self, void*, void*) {
  static_cast<DISPLAY_FONT*>(static_cast<KCOM::COMMUNICATOR*>(self))->~DISPLAY_FONT();
  return 0;
}

// A chunk reader receives only the stream and the object, so the version is fixed as a template
// argument when the reader is registered.
template <int32_t VERSION>
void ReadFontChunk(KCORE::IO_STREAM* stream, void* instance) {
  auto* font = dynamic_cast<DISPLAY_FONT*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (font != nullptr && stream != nullptr) font->ReadBody(*stream, VERSION);
}

template <int32_t N>
int32_t DisplayFontMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  auto* font = dynamic_cast<DISPLAY_FONT*>(static_cast<COM_INSTANCE*>(self)->GetCommunicator(0));
  if (font != nullptr) font->CallMethod(N, arguments, result);
  return 0;
}

// Versions 3 and 4 of the chunk share ReadBody and differ only in the version passed on. The
// script numbers must match the cases of DISPLAY_FONT::CallMethod.
void InitDisplayFontClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructDisplayFont, &DestructDisplayFont);
  descriptor->AddChunkReader("FONT", 3, &ReadFontChunk<3>);
  descriptor->AddChunkReader("FONT", 4, &ReadFontChunk<4>);
  KSERV::AddScriptMethod(descriptor, 16, &DisplayFontMethod<16>);
  KSERV::AddScriptMethod(descriptor, 17, &DisplayFontMethod<17>);
  KSERV::AddScriptMethod(descriptor, 18, &DisplayFontMethod<18>);
  KSERV::AddScriptMethod(descriptor, 19, &DisplayFontMethod<19>);
}

// The font record of an image: 223 glyphs of five words, the space width,
// the line height, the spacing.
constexpr uint32_t kFontRecordOffset = 52;
// 223 glyphs of 20 bytes make 4460, and the three metrics add 12, giving 4472. Starting at 52, the
// record ends at 4524, where the material's four bytes follow.
constexpr uint32_t kFontRecordBytes = KCORE::DISPLAY_FONT_DATA::GLYPH_COUNT * 20 + 12;
constexpr uint32_t kFontMaterialOffset = kFontRecordOffset + kFontRecordBytes;
// Stops the build when the glyph count or a record size changes without IMAGE_SIZE: 4524 + 4 must
// equal it.
static_assert(kFontMaterialOffset + 4 == DISPLAY_FONT::IMAGE_SIZE);

const KCORE::REGISTERED_IMAGE_LAYOUT s_displayFontImage(KCORE::IMAGE_FAMILY_CLASS, DISPLAY_FONT::CLASS_ID,
                                                        DISPLAY_FONT::IMAGE_SIZE, "DISPLAY_FONT",
                                                        &DISPLAY_FONT::BuildImageLayout);

// Copies the bytes because an image position need not be aligned for an int32_t. The word is taken
// in the machine's own byte order.
int32_t FontWord(const uint8_t* at) {
  int32_t word = 0;
  std::memcpy(&word, at, 4);
  return word;
}

}  // namespace

void DISPLAY_FONT::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  COMMUNICATOR_CONTAINER::BuildImageLayout(layout);
  // The glyphs and metrics form one field with its own decoder and encoder. The two must use the
  // same offsets and word order, or a font written to an image would read back changed.
  layout.AddField(KCORE::IMAGE_FIELD{
      kFontRecordOffset, kFontRecordBytes, KCORE::IMAGE_FIELD_KIND::VALUE,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
        // Values are taken as stored, as from the chunk.
        KCORE::DISPLAY_FONT_DATA& data = static_cast<DISPLAY_FONT*>(live)->m_data;
        for (int32_t i = 0; i < KCORE::DISPLAY_FONT_DATA::GLYPH_COUNT; ++i) {
          // Glyph i starts at byte 20 * i of the record, so glyph 3 starts at byte 60.
          const uint8_t* glyph = source + 20 * i;
          data.SetGlyph(i, FontWord(glyph), FontWord(glyph + 4), FontWord(glyph + 8), FontWord(glyph + 12),
                        FontWord(glyph + 16));
        }
        // The metrics follow the last glyph: space width at byte 4460 of the record, line height
        // at 4464 and spacing at 4468.
        const uint8_t* metrics = source + 20 * KCORE::DISPLAY_FONT_DATA::GLYPH_COUNT;
        data.SetSpaceWidth(FontWord(metrics));
        data.SetIntMetric(FontWord(metrics + 4));
        float spacing = 0.0f;
        // The spacing is a float, so its bits are copied; passing it through FontWord would turn
        // it into an integer value.
        std::memcpy(&spacing, metrics + 8, 4);
        data.SetFloatMetric(spacing);
      },
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
        const KCORE::DISPLAY_FONT_DATA& data = static_cast<const DISPLAY_FONT*>(live)->m_data;
        for (int32_t i = 0; i < KCORE::DISPLAY_FONT_DATA::GLYPH_COUNT; ++i) {
          const KCORE::FONT_GLYPH& glyph = data.GetGlyph(i);
          // The same order as the arguments of SetGlyph in the decoder.
          const int32_t words[5] = {glyph.left, glyph.right, glyph.top, glyph.bottom, glyph.offset};
          std::memcpy(destination + 20 * i, words, 20);
        }
        uint8_t* metrics = destination + 20 * KCORE::DISPLAY_FONT_DATA::GLYPH_COUNT;
        const int32_t spaceWidth = data.GetSpaceWidth(), lineHeight = data.GetIntMetric();
        const float spacing = data.GetFloatMetric();
        std::memcpy(metrics, &spaceWidth, 4);
        std::memcpy(metrics + 4, &lineHeight, 4);
        std::memcpy(metrics + 8, &spacing, 4);
      }});
  // The material's packed id becomes the ids that binding resolves, as the
  // chunk's do.
  layout.AddField(KCORE::IMAGE_FIELD{
      kFontMaterialOffset, 4, KCORE::IMAGE_FIELD_KIND::PACKED_ID,
      [](void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
        auto* font = static_cast<DISPLAY_FONT*>(live);
        const PACKED_COM_ID packed(static_cast<uint32_t>(FontWord(source)));
        // A null id becomes -1 in both members, which InstanciateReferences takes as no material.
        font->m_materialClassId = packed.IsNull() ? -1 : packed.GetClassId();
        font->m_materialObjectId = packed.IsNull() ? -1 : packed.GetObjectId();
        // Drops a reference left from earlier data, so that it cannot stay beside ids that now
        // name another material.
        font->m_material.Clear();
      },
      [](const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
        const auto* font = static_cast<const DISPLAY_FONT*>(live);
        // A bound material is written from the reference itself. Otherwise the ids are packed, so
        // a font that was loaded but not yet bound keeps its material; ids that are negative or
        // cannot be packed are written as 0.
        if (!font->m_material.IsNull()) {
          KCOM::DATA_BANK_IMAGE::EncodeReference(font->m_material, destination);
          return;
        }
        uint32_t word = 0;
        if (font->m_materialClassId >= 0 && font->m_materialObjectId >= 0 &&
            PACKED_COM_ID::CanPack(font->m_materialClassId, font->m_materialObjectId))
          word = PACKED_COM_ID::Pack(font->m_materialClassId, font->m_materialObjectId).GetValue();
        std::memcpy(destination, &word, 4);
      }});
}

DISPLAY_FONT::DISPLAY_FONT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR_CONTAINER(descriptor, handle) {}

DISPLAY_FONT::~DISPLAY_FONT() = default;

KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* DISPLAY_FONT::GetClassDescriptor() { return &s_displayFontDescriptor; }

// Binds the material from the ids that ReadBody or the image decoder left. The ids are kept, so
// binding can be done again after ReleaseReferences. When they are negative or cannot be packed,
// m_material is left as it is.
void DISPLAY_FONT::InstanciateReferences(int32_t value) {
  COMMUNICATOR_CONTAINER::InstanciateReferences(value);
  if (m_materialClassId < 0 || m_materialObjectId < 0) return;
  if (!PACKED_COM_ID::CanPack(m_materialClassId, m_materialObjectId)) {
    LogWarning("DISPLAY_FONT %d : material %d::%d cannot be referred to", GetHandle() ? GetHandle()->GetObjectId() : -1,
               m_materialClassId, m_materialObjectId);
    return;
  }
  COM_INSTANCE material;
  material.SetPackedId(PACKED_COM_ID::Pack(m_materialClassId, m_materialObjectId).GetValue());
  material.InstanciateFromPackedID();
  m_material = material;
}

// Clears the reference but not the ids, so a later InstanciateReferences can find the material
// again.
void DISPLAY_FONT::ReleaseReferences() {
  m_material.Clear();
  COMMUNICATOR_CONTAINER::ReleaseReferences();
}

// The greatest value of offset + bottom - top over all glyphs. A glyph with offset 2, top 10 and
// bottom 30 gives 22.
int32_t DISPLAY_FONT::GetAscent() const {
  // Stored values are taken as they are: the sum is formed wide and kept
  // inside the 32-bit range.
  int64_t ascent = 0;
  for (int32_t i = 0; i < KCORE::DISPLAY_FONT_DATA::GLYPH_COUNT; ++i) {
    const KCORE::FONT_GLYPH& glyph = m_data.GetGlyph(i);
    // Widening the first operand makes the whole sum 64-bit, and three 32-bit values cannot
    // overflow that.
    const int64_t height = int64_t{glyph.offset} + glyph.bottom - glyph.top;
    // Glyph 0 always sets the starting value, so a font whose heights are all negative gives the
    // greatest of them and not 0.
    if (i == 0 || height > ascent) ascent = height;
  }
  return static_cast<int32_t>(std::clamp<int64_t>(ascent, INT32_MIN, INT32_MAX));
}

// The chunk holds space width, line height, the glyphs, the two material ids and, from version 4
// on, the spacing. The metrics come first here, while the image record puts them after the glyphs.
bool DISPLAY_FONT::ReadBody(KCORE::IO_STREAM& stream, int32_t version) {
  const int32_t needed = version >= 4 ? CHUNK_BYTES_V4 : CHUNK_BYTES_V3;
  // Checked before anything is stored, so a chunk that is too short returns false and leaves the
  // font unchanged.
  if (stream.GetSize() - stream.GetPos() < needed) {
    LogWarning("DISPLAY_FONT %d : \"FONT\" chunk version %d cut short (%d bytes)",
               GetHandle() != nullptr ? GetHandle()->GetObjectId() : -1, version, stream.GetSize() - stream.GetPos());
    return false;
  }
  int32_t spaceWidth = 0, lineHeight = 0;
  stream.GetInt(spaceWidth);
  stream.GetInt(lineHeight);
  m_data.SetSpaceWidth(spaceWidth);
  m_data.SetIntMetric(lineHeight);
  for (int32_t i = 0; i < KCORE::DISPLAY_FONT_DATA::GLYPH_COUNT; ++i) {
    int32_t v[5] = {};
    for (int32_t& value : v) stream.GetInt(value);
    m_data.SetGlyph(i, v[0], v[1], v[2], v[3], v[4]);
  }
  stream.GetInt(m_materialClassId);
  stream.GetInt(m_materialObjectId);
  // Version 3 has no spacing, so the font gets 0, which also replaces any spacing it had before.
  float spacing = 0.0f;
  if (version >= 4) stream.GetFloat(spacing);
  m_data.SetFloatMetric(spacing);
  // The reference belonged to the earlier ids; the new ones are bound by InstanciateReferences.
  m_material.Clear();
  return true;
}

// Writes the fields in the order ReadBody takes them, so a change to one needs the same change in
// the other. The material is written from its ids, not from m_material. Below version 4 the
// spacing is left out and reads back as 0.
void DISPLAY_FONT::WriteBody(KCORE::IO_STREAM& stream, int32_t version) const {
  stream.PutInt(m_data.GetSpaceWidth());
  stream.PutInt(m_data.GetIntMetric());
  for (int32_t i = 0; i < KCORE::DISPLAY_FONT_DATA::GLYPH_COUNT; ++i) {
    const KCORE::FONT_GLYPH& glyph = m_data.GetGlyph(i);
    stream.PutInt(glyph.left);
    stream.PutInt(glyph.right);
    stream.PutInt(glyph.top);
    stream.PutInt(glyph.bottom);
    stream.PutInt(glyph.offset);
  }
  stream.PutInt(m_materialClassId);
  stream.PutInt(m_materialObjectId);
  if (version >= 4) stream.PutFloat(m_data.GetFloatMetric());
}

// Methods 16 and 17 write to result, while 18 and 19 read one argument, a float for the spacing
// and an integer for the line height. Other numbers do nothing.
void DISPLAY_FONT::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case 16: KSERV::StoreResult(result, GetLineHeight()); return;
    case 17: KSERV::StoreResult(result, GetSpaceWidth()); return;
    case 18: SetSpacing(reader.Float()); return;
    case 19: SetLineHeight(reader.Int()); return;
    default: return;
  }
}

}  // namespace VYN::M3D
