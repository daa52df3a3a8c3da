// The stored image of a light's baked lighting: the record lists as
// vectors of 32-bit records, the per-vertex arrays as images of their own
// behind the vertex records. Every block is resolved through the loader, so
// that nothing outside the data is read.
#include <cstring>
#include <memory>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Light/DatasPseudoDynamicLit/DatasPseudoDynamicLit.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Display/VerticesPseudoDynamicLitAbc.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::M3D {

namespace {

// Sizes in bytes of the stored blocks, fixed by their 32-bit pointers and not by the structs in
// memory. The 24 bytes of an array are table word 4, count 4, weights pointer 4 and a vector of
// three words, 12.
constexpr uint32_t BAKED_MATERIAL_RECORD = 8;
constexpr uint32_t BAKED_VERTEX_RECORD = 12;
constexpr uint32_t BAKED_ARRAY_IMAGE = 24;
// The format picks both the array class the factory creates and the width of a stored reference:
// two bytes for PC, one for PCPACKED.
constexpr int32_t BAKED_FORMAT_PC = 1;
constexpr int32_t BAKED_FORMAT_PCPACKED = 2;

// Copies instead of casting, so that a word may lie at an address that is not a multiple of four.
uint32_t BakedWord(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

// The layouts are built on first use and live until exit, so the returned references stay valid.
const KCORE::IMAGE_LAYOUT& BakedMaterialRecord() {
  static const KCORE::IMAGE_LAYOUT layout(0, BAKED_MATERIAL_RECORD, "MATERIAL_PSEUDO_DYNAMIC_LIT");
  return layout;
}
const KCORE::IMAGE_LAYOUT& BakedVertexRecord() {
  static const KCORE::IMAGE_LAYOUT layout(0, BAKED_VERTEX_RECORD, "VERTICES_PSEUDO_DYNAMIC_LIT");
  return layout;
}
const KCORE::IMAGE_LAYOUT& BakedByte() {
  static const KCORE::IMAGE_LAYOUT layout(0, 1, "VERTICES_PSEUDO_DYNAMIC_LIT byte");
  return layout;
}
const KCORE::IMAGE_LAYOUT& BakedShort() {
  static const KCORE::IMAGE_LAYOUT layout(0, 2, "VERTICES_PSEUDO_DYNAMIC_LIT reference");
  return layout;
}

// One per-vertex array from its image: the weights and the references, the
// same count of each.
std::unique_ptr<KCORE::VERTICES_PSEUDO_DYNAMIC_LIT_ABC> DecodeBakedArray(uint32_t stored, int32_t format,
                                                                        KCORE::IMAGE_DECODE_CONTEXT& context) {
  // A zero pointer and a block that does not resolve both give null; the caller tells them apart
  // by looking at the stored pointer again.
  const uint8_t* image = stored != 0 ? context.ResolveBlock(stored, BAKED_ARRAY_IMAGE) : nullptr;
  if (image == nullptr) return nullptr;
  const uint32_t count = BakedWord(image + 4);
  const uint8_t* weights = count > 0 ? context.ResolveBlock(BakedWord(image + 8), count) : nullptr;
  uint32_t references = 0;
  const KCORE::IMAGE_LAYOUT& element = format == BAKED_FORMAT_PC ? BakedShort() : BakedByte();
  const uint8_t* steps = KCORE::IMAGE_LAYOUT::ResolveVector(image + 12, element, references, &context);
  // The fill loop indexes both blocks up to count, so a count of 5 with a vector of 4 references
  // must be refused here. An empty array needs neither block.
  if (count > 0 && (weights == nullptr || steps == nullptr || references != count)) return nullptr;
  std::unique_ptr<KCORE::VERTICES_PSEUDO_DYNAMIC_LIT_ABC> array(KCORE::VERTICES_PSEUDO_DYNAMIC_LIT_FACTORY::Create(format));
  if (array == nullptr) return nullptr;
  array->Resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (format == BAKED_FORMAT_PC) {
      uint16_t step;
      // Two-byte references are copied out for the same alignment reason as in BakedWord.
      std::memcpy(&step, steps + 2 * i, 2);
      array->SetEntryPC(i, step, weights[i]);
    } else {
      array->SetEntryPCPacked(i, steps[i], weights[i]);
    }
  }
  return array;
}

// Answers the slot value of the placed array, or 0 for a null one. The table word at offset 0
// stays zero, and DecodeBakedArray does not read it.
uint32_t EncodeBakedArray(const KCORE::VERTICES_PSEUDO_DYNAMIC_LIT_ABC* array, int32_t format,
                          KCORE::IMAGE_ENCODE_CONTEXT& context) {
  if (array == nullptr) return 0;
  const uint32_t count = array->GetEntryCount();
  uint8_t image[BAKED_ARRAY_IMAGE] = {};
  std::memcpy(image + 4, &count, 4);
  std::vector<uint32_t> offsets, slots;
  if (count > 0) {
    uint32_t first = 0, end = 0;
    context.EncodeBlock(array->GetWeights(), count, first, end);
    offsets.push_back(8);
    slots.push_back(first);
    std::vector<uint8_t> steps;
    for (uint32_t i = 0; i < count; ++i) {
      // References are written low byte first: 258 becomes the bytes 2 and 1 in PC. In PCPACKED
      // just the low byte is stored, so a reference must fit in 8 bits there.
      const uint32_t reference = array->GetReference(i);
      steps.push_back(uint8_t(reference));
      if (format == BAKED_FORMAT_PC) steps.push_back(uint8_t(reference >> 8));
    }
    context.EncodeBlock(steps.data(), uint32_t(steps.size()), first, end);
    // The vector's words at 12, 16 and 20 are begin, end and end of storage; the last two are
    // equal because the block has no spare room.
    for (uint32_t k = 0; k < 3; ++k) {
      offsets.push_back(12 + 4 * k);
      slots.push_back(k == 0 ? first : end);
    }
  }
  uint32_t first = 0, end = 0;
  context.EncodeBlockWithSlots(image, BAKED_ARRAY_IMAGE, offsets.data(), slots.data(), uint32_t(offsets.size()), first,
                               end);
  return first;
}

// Appends to list, and on failure leaves the records read so far in it; DecodeImage clears them.
bool DecodeBakedVertices(std::vector<VERTICES_PSEUDO_DYNAMIC_LIT>& list, const uint8_t* slots, int32_t format,
                         KCORE::IMAGE_DECODE_CONTEXT& context) {
  uint32_t count = 0;
  const uint8_t* records = KCORE::IMAGE_LAYOUT::ResolveVector(slots, BakedVertexRecord(), count, &context);
  // A null result is an error only when the begin word is set; a zero begin word is an empty list.
  if (records == nullptr && BakedWord(slots) != 0) return false;
  for (uint32_t i = 0; records != nullptr && i < count; ++i) {
    const uint8_t* record = records + i * BAKED_VERTEX_RECORD;
    VERTICES_PSEUDO_DYNAMIC_LIT entry;
    KCOM::DATA_BANK_IMAGE::DecodeReference(entry.mesh, record, &context);
    entry.geometry = int32_t(BakedWord(record + 4));
    entry.array = DecodeBakedArray(BakedWord(record + 8), format, context);
    // A record stored without an array is valid and keeps a null one; a set pointer that gave no
    // array refuses the whole image.
    if (entry.array == nullptr && BakedWord(record + 8) != 0) return false;
    list.push_back(std::move(entry));
  }
  return true;
}

// Writes the three vector words to slots, all zero for an empty list. The arrays are placed before
// the record block, since that block needs their slot values.
void EncodeBakedVertices(const std::vector<VERTICES_PSEUDO_DYNAMIC_LIT>& list, int32_t format, uint8_t* slots,
                         KCORE::IMAGE_ENCODE_CONTEXT& context) {
  uint32_t words[3] = {0, 0, 0};
  if (!list.empty()) {
    std::vector<uint8_t> records(list.size() * BAKED_VERTEX_RECORD, 0);
    std::vector<uint32_t> offsets, pointers;
    for (size_t i = 0; i < list.size(); ++i) {
      uint8_t* record = records.data() + i * BAKED_VERTEX_RECORD;
      KCOM::DATA_BANK_IMAGE::EncodeReference(list[i].mesh, record);
      std::memcpy(record + 4, &list[i].geometry, 4);
      const uint32_t array = EncodeBakedArray(list[i].array.get(), format, context);
      // The pointer field stays zero and gets no slot entry, so the record decodes again as one
      // without array.
      if (array == 0) continue;
      offsets.push_back(uint32_t(i * BAKED_VERTEX_RECORD + 8));
      pointers.push_back(array);
    }
    context.EncodeBlockWithSlots(records.data(), uint32_t(records.size()), offsets.data(), pointers.data(),
                                 uint32_t(offsets.size()), words[0], words[1]);
    words[2] = words[1];
  }
  std::memcpy(slots, words, sizeof(words));
}

}  // namespace

bool DATAS_PSEUDO_DYNAMIC_LIT::DecodeImage(uint32_t stored, KCORE::IMAGE_DECODE_CONTEXT& context) {
  // Records are appended below, so the lists must be empty first.
  ReleaseReferences();
  const uint8_t* image = stored != 0 ? context.ResolveBlock(stored, IMAGE_SIZE) : nullptr;
  auto refuse = [this]() {
    LogWarning("DATAS_PSEUDO_DYNAMIC_LIT : a stored image does not fit in its data; the baked lighting is empty");
    ReleaseReferences();
    return false;
  };
  if (image == nullptr) return refuse();
  // The stored colour becomes the current one, from which the next SetColor moves the vertices.
  m_colour = COLOR(BakedWord(image));
  uint32_t count = 0;
  // After the colour come three vectors of 12 bytes, at 4, 16 and 28, which end at 40, the value
  // of IMAGE_SIZE.
  const uint8_t* materials = KCORE::IMAGE_LAYOUT::ResolveVector(image + 4, BakedMaterialRecord(), count, &context);
  if (materials == nullptr && BakedWord(image + 4) != 0) return refuse();
  for (uint32_t i = 0; materials != nullptr && i < count; ++i) {
    MATERIAL_PSEUDO_DYNAMIC_LIT record;
    KCOM::DATA_BANK_IMAGE::DecodeReference(record.material, materials + i * BAKED_MATERIAL_RECORD, &context);
    record.slot = int32_t(BakedWord(materials + i * BAKED_MATERIAL_RECORD + 4));
    m_materials.push_back(std::move(record));
  }
  // The first list that fails stops the decoding, and refuse then drops the materials and vertices
  // already taken.
  if (!DecodeBakedVertices(m_vertices, image + 16, BAKED_FORMAT_PC, context) ||
      !DecodeBakedVertices(m_packed, image + 28, BAKED_FORMAT_PCPACKED, context))
    return refuse();
  return true;
}

// Places the blocks the lists point at first and the 40-byte image last, because the image holds
// their slot values.
uint32_t DATAS_PSEUDO_DYNAMIC_LIT::EncodeImage(KCORE::IMAGE_ENCODE_CONTEXT& context) const {
  uint8_t image[IMAGE_SIZE] = {};
  const uint32_t colour = m_colour.value;
  std::memcpy(image, &colour, 4);
  std::vector<uint8_t> materials(m_materials.size() * BAKED_MATERIAL_RECORD, 0);
  for (size_t i = 0; i < m_materials.size(); ++i) {
    KCOM::DATA_BANK_IMAGE::EncodeReference(m_materials[i].material, materials.data() + i * BAKED_MATERIAL_RECORD);
    std::memcpy(materials.data() + i * BAKED_MATERIAL_RECORD + 4, &m_materials[i].slot, 4);
  }
  KCORE::IMAGE_LAYOUT::EncodeVector(image + 4, materials.data(), uint32_t(materials.size()), &context);
  EncodeBakedVertices(m_vertices, BAKED_FORMAT_PC, image + 16, context);
  EncodeBakedVertices(m_packed, BAKED_FORMAT_PCPACKED, image + 28, context);
  std::vector<uint32_t> offsets, slots;
  // Runs over the nine vector words, at offsets 4 to 36. Each one set is moved to the slot list
  // and zeroed in the image, so that pointers reach the context as slots and not as plain data;
  // zero words stay as null pointers.
  for (uint32_t k = 0; k < 9; ++k) {
    const uint32_t at = 4 + 4 * k;
    const uint32_t slot = BakedWord(image + at);
    if (slot == 0) continue;
    offsets.push_back(at);
    slots.push_back(slot);
    std::memset(image + at, 0, 4);
  }
  uint32_t first = 0, end = 0;
  context.EncodeBlockWithSlots(image, IMAGE_SIZE, offsets.data(), slots.data(), uint32_t(offsets.size()), first, end);
  return first;
}

}  // namespace VYN::M3D
