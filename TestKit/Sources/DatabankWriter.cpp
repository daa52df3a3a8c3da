/*
 * Collects object images, pointers between them and raw payloads, and turns them into one block of
 * databank bytes plus a separate block per raw dependency. A live object goes through its
 * registered layout: ENCODER answers tokens for the addresses it meets, and AddObject exchanges
 * those tokens for recorded pointers and patches. Final positions are settled in Plan, which
 * Build, BuildRaw and the offset queries run afresh, so their results agree as long as the writer
 * is not changed between the calls. The rest is a sample class whose instances log what happens to
 * them, with the log and two switches held in shared statics.
 */
#include "TestKit/Sources/DatabankWriter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComIterator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {

using namespace KCOM::DATA_BANK_IMAGE;

namespace {

constexpr uint32_t IMAGE_ALIGNMENT = 16;

// Rounds up to the next multiple of 16 for values from 0 up: 0 stays 0, 52 becomes 64, 64 stays
// 64.
int32_t Align(int64_t value) {
  return static_cast<int32_t>((value + IMAGE_ALIGNMENT - 1) / IMAGE_ALIGNMENT * IMAGE_ALIGNMENT);
}

// Copies in host byte order and works at unaligned offsets. Neither helper grows the vector, so
// the caller must have sized it to hold the bytes.
void PutInt(std::vector<uint8_t>& bytes, size_t at, int32_t value) { std::memcpy(bytes.data() + at, &value, 4); }
void PutShort(std::vector<uint8_t>& bytes, size_t at, int16_t value) { std::memcpy(bytes.data() + at, &value, 2); }

// The relocated slots of a field, by offset from the field, and whether
// each is a raw patch.
struct FIELD_SLOT {
  uint32_t offset;
  bool raw;
};
// Offsets are relative to the field, so callers add field.imageOffset. An embedded object
// recurses: an inner vector at offset 8 gives slots 8, 12 and 16. A plain value has no element
// layout and gives no slots.
std::vector<FIELD_SLOT> SlotsOf(const KCORE::IMAGE_FIELD& field) {
  switch (field.kind) {
    case KCORE::IMAGE_FIELD_KIND::POINTER:
    case KCORE::IMAGE_FIELD_KIND::STRING:
    case KCORE::IMAGE_FIELD_KIND::ARRAY:
      return {{0, false}};
    case KCORE::IMAGE_FIELD_KIND::RAW_PATCH:
      return {{0, true}};
    case KCORE::IMAGE_FIELD_KIND::VECTOR:
      return {{0, false}, {4, false}, {8, false}};
    case KCORE::IMAGE_FIELD_KIND::VALUE: {
      // An embedded object: the slots of its own fields.
      std::vector<FIELD_SLOT> slots;
      for (int32_t i = 0; field.element != nullptr && i < field.element->GetFieldCount(); ++i) {
        const KCORE::IMAGE_FIELD& inner = field.element->GetField(i);
        for (const FIELD_SLOT& slot : SlotsOf(inner)) slots.push_back({inner.imageOffset + slot.offset, slot.raw});
      }
      return slots;
    }
    default:
      return {};
  }
}

// Hands out tokens for the live addresses met while a layout encodes an
// object; the writer turns them into relocations and patches.
// Blocks (vector elements, string characters, texts and the relocated slots
// that point at them) follow the object's image, each on an 8-byte boundary.
class ENCODER final : public KCORE::IMAGE_ENCODE_CONTEXT {
 public:
  // Keeps references to both maps, so they must outlive the encoder. imageSize is the image offset
  // at which the first byte of m_extra will land.
  ENCODER(const std::map<const void*, std::pair<int32_t, uint32_t>>& live,
          const std::map<const void*, std::pair<int32_t, uint32_t>>& raw, int32_t object, uint32_t imageSize)
      : m_live(live), m_raw(raw), m_object(object), m_imageSize(imageSize) {}

  uint32_t EncodePointer(const void* live) override { return Token(m_live, live, m_pointers); }
  uint32_t EncodeRawPatch(const void* live) override { return Token(m_raw, live, m_patches); }
  // Answers two tokens, for the first byte and for one past the last. With a 52-byte image and no
  // extra bytes yet, 4 zeros are added and a 12-byte block runs from offset 56 to 68. An empty
  // block still gets two tokens, both for the same offset.
  void EncodeBlock(const void* bytes, uint32_t size, uint32_t& first, uint32_t& end) override {
    while ((m_imageSize + m_extra.size()) % 8 != 0) m_extra.push_back(0);
    const auto offset = static_cast<uint32_t>(m_imageSize + m_extra.size());
    m_extra.insert(m_extra.end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
    // Blocks become part of the object's own image, so these targets name the object itself.
    m_pointers.emplace_back(m_object, offset);
    first = static_cast<uint32_t>(m_pointers.size());
    m_pointers.emplace_back(m_object, offset + size);
    end = static_cast<uint32_t>(m_pointers.size());
  }
  void EncodeBlockWithSlots(const void* bytes, uint32_t size, const uint32_t* offsets, const uint32_t* slots,
                            uint32_t count, uint32_t& first, uint32_t& end) override {
    EncodeBlock(bytes, size, first, end);
    // Tokens count from 1, so the entry behind a token is at token - 1.
    const uint32_t offset = m_pointers[first - 1].second;
    for (uint32_t i = 0; i < count; ++i) {
      // Skips a slot whose 4 bytes do not fit in the block. The first test keeps the unsigned
      // subtraction from wrapping: in a 12-byte block offset 8 is kept, while 10 and 20 are
      // skipped.
      if (offsets[i] > size || size - offsets[i] < 4) continue;
      m_slots.emplace_back(offset + offsets[i], slots[i]);
    }
  }
  void EncodeSlots(const uint32_t* slots, uint32_t count, uint32_t& first) override {
    while ((m_imageSize + m_extra.size()) % 8 != 0) m_extra.push_back(0);
    const auto offset = static_cast<uint32_t>(m_imageSize + m_extra.size());
    // The slot bytes stay zero here; their tokens go to m_slots, and Build later writes the
    // relocation words over the zeros.
    m_extra.resize(m_extra.size() + size_t(count) * 4, 0);
    for (uint32_t i = 0; i < count; ++i) m_slots.emplace_back(offset + 4 * i, slots[i]);
    m_pointers.emplace_back(m_object, offset);
    first = static_cast<uint32_t>(m_pointers.size());
  }
  // The owned object's own blocks are placed first, then its image, whose
  // relocated slots and raw patches join the object's.
  void EncodeNested(const KCORE::IMAGE_LAYOUT& layout, const void* live, uint32_t& first) override {
    std::vector<uint8_t> nested(layout.GetImageSize(), 0);
    // Passing this encoder on puts the nested object's own blocks in m_extra and its targets in
    // the same token lists. The nested image can be appended only afterwards, since its slots
    // receive their tokens during this call.
    layout.Encode(live, nested.data(), static_cast<uint32_t>(nested.size()), this);
    std::vector<uint32_t> offsets, tokens;
    std::vector<std::pair<uint32_t, uint32_t>> patches;
    for (int32_t i = 0; i < layout.GetFieldCount(); ++i) {
      const KCORE::IMAGE_FIELD& field = layout.GetField(i);
      for (const FIELD_SLOT& slot : SlotsOf(field)) {
        const uint32_t at = field.imageOffset + slot.offset;
        uint32_t token = 0;
        std::memcpy(&token, nested.data() + at, 4);
        // The token is just an index into this encoder's lists and must not stay in the image. A
        // null slot is left as 0, and so is a raw slot, which is described by a patch instead.
        std::memset(nested.data() + at, 0, 4);
        if (token == 0) continue;
        if (slot.raw) {
          patches.emplace_back(at, token);
        } else {
          offsets.push_back(at);
          tokens.push_back(token);
        }
      }
    }
    uint32_t end = 0;
    EncodeBlockWithSlots(nested.data(), static_cast<uint32_t>(nested.size()), offsets.data(), tokens.data(),
                         static_cast<uint32_t>(offsets.size()), first, end);
    // EncodeBlockWithSlots takes relocated slots alone, so the raw ones are added here, moved from
    // nested offsets to image offsets.
    const uint32_t offset = m_pointers[first - 1].second;
    for (const auto& [at, token] : patches) m_patchSlots.emplace_back(offset + at, token);
  }
  void EncodeSlotRange(const uint32_t* slots, uint32_t count, uint32_t& first, uint32_t& end) override {
    EncodeSlots(slots, count, first);
    // EncodeSlots has just pushed the start of the run, so back() is that entry. Three slots
    // starting at 56 give an end target of 68.
    const uint32_t offset = m_pointers.back().second;
    m_pointers.emplace_back(m_object, offset + count * 4);
    end = static_cast<uint32_t>(m_pointers.size());
  }

  // Targets as {object index, byte offset}; a pointer token is the 1-based position in this list,
  // so entries must not be removed or reordered while tokens are in use.
  std::vector<std::pair<int32_t, uint32_t>> m_pointers;
  // Targets as {raw dependency index, payload offset}, with tokens counted separately from those
  // of m_pointers.
  std::vector<std::pair<int32_t, uint32_t>> m_patches;
  // Bytes that follow the image; index 0 here is image offset m_imageSize.
  std::vector<uint8_t> m_extra;
  // Relocated slots placed after the image: {image offset, token}.
  std::vector<std::pair<uint32_t, uint32_t>> m_slots;
  // Raw-data slots placed after the image: {image offset, patch token}.
  std::vector<std::pair<uint32_t, uint32_t>> m_patchSlots;

 private:
  // Looks up the exact address, not a range. An address that was not mapped gives token 0 and so
  // ends as a null slot. Meeting the same address twice adds two entries with the same target,
  // which does no harm.
  static uint32_t Token(const std::map<const void*, std::pair<int32_t, uint32_t>>& map, const void* live,
                        std::vector<std::pair<int32_t, uint32_t>>& found) {
    auto it = map.find(live);
    if (it == map.end()) return 0;
    found.push_back(it->second);
    return static_cast<uint32_t>(found.size());
  }

  const std::map<const void*, std::pair<int32_t, uint32_t>>& m_live;
  const std::map<const void*, std::pair<int32_t, uint32_t>>& m_raw;
  int32_t m_object;
  uint32_t m_imageSize;
};

}  // namespace

// ---- objects ----

int32_t DATABANK_WRITER::AddImage(int32_t classId, int32_t objectId, std::vector<uint8_t> image) {
  m_objects.push_back(OBJECT{classId, objectId, std::move(image)});
  return static_cast<int32_t>(m_objects.size()) - 1;
}

// Resolves pointers at once, so an object that is added later must already be known through
// MapLive, or a pointer to it becomes null. Returns -1 before recording anything when the layout
// or the live object is missing.
int32_t DATABANK_WRITER::AddObject(int32_t classId, int32_t objectId, const void* live) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, classId);
  if (layout == nullptr || live == nullptr) return -1;
  // The index AddImage will give at the end; no object may be added in between, or the pointers
  // recorded below would name the wrong one.
  const auto index = static_cast<int32_t>(m_objects.size());
  // Mapped before encoding so that a pointer from the object to itself resolves.
  MapLive(live, index, 0);
  std::vector<uint8_t> image(layout->GetImageSize(), 0);
  ENCODER encoder(m_liveMap, m_rawMap, index, layout->GetImageSize());
  layout->Encode(live, image.data(), static_cast<uint32_t>(image.size()), &encoder);
  for (int32_t i = 0; i < layout->GetFieldCount(); ++i) {
    const KCORE::IMAGE_FIELD& field = layout->GetField(i);
    for (const FIELD_SLOT& slot : SlotsOf(field)) {
      const uint32_t at = field.imageOffset + slot.offset;
      uint32_t token = 0;
      std::memcpy(&token, image.data() + at, 4);
      // Clears the token, which has no meaning outside this encoder; a slot without a target thus
      // stays 0 in the built data.
      std::memset(image.data() + at, 0, 4);
      if (token == 0) continue;
      if (!slot.raw) {
        const auto& target = encoder.m_pointers[token - 1];
        m_pointers.push_back(POINTER{index, at, target.first, target.second, false});
      } else {
        const auto& target = encoder.m_patches[token - 1];
        m_raws[static_cast<size_t>(target.first)].patches.push_back(PATCH{index, at, target.second});
      }
    }
  }
  // These slots lie in the extra bytes, and their offsets already count from the start of the
  // image, so no field offset is added.
  for (const auto& [at, token] : encoder.m_slots) {
    if (token == 0) continue;
    const auto& target = encoder.m_pointers[token - 1];
    m_pointers.push_back(POINTER{index, at, target.first, target.second, false});
  }
  // No test for 0 is needed, as EncodeNested keeps a raw slot only when it has a token.
  for (const auto& [at, token] : encoder.m_patchSlots) {
    const auto& target = encoder.m_patches[token - 1];
    m_raws[static_cast<size_t>(target.first)].patches.push_back(PATCH{index, at, target.second});
  }
  // The extra bytes must directly follow an image of exactly GetImageSize() bytes, because the
  // block offsets were computed from that size.
  image.insert(image.end(), encoder.m_extra.begin(), encoder.m_extra.end());
  return AddImage(classId, objectId, std::move(image));
}

// Grows the image with zeros when the word lies past its end: writing at 60 in a 52-byte image
// makes it 64 bytes long. A word that is also a pointer slot is overwritten by Build.
void DATABANK_WRITER::SetWord(int32_t object, uint32_t offset, uint32_t value) {
  std::vector<uint8_t>& image = Image(object);
  if (image.size() < offset + 4) image.resize(offset + 4, 0);
  std::memcpy(image.data() + offset, &value, 4);
}

void DATABANK_WRITER::AddPointer(int32_t from, uint32_t slotOffset, int32_t to, uint32_t targetOffset,
                                 bool forceLong) {
  // The indices are first used in Plan, so either object may still be added after this call,
  // provided it exists before any result is asked for.
  m_pointers.push_back(POINTER{from, slotOffset, to, targetOffset, forceLong});
}

void DATABANK_WRITER::MapLive(const void* live, int32_t object, uint32_t offset) {
  // A second mapping of the same address replaces the first, and affects later AddObject calls but
  // not images already encoded.
  m_liveMap[live] = {object, offset};
}

// ---- raw dependencies ----

int32_t DATABANK_WRITER::AddRawDependency(int32_t objectId, std::vector<uint8_t> payload, int32_t bufferKind) {
  RAW raw;
  raw.objectId = objectId;
  raw.classId = RAW_CLASS;
  raw.bufferKind = bufferKind;
  raw.payload = std::move(payload);
  m_raws.push_back(std::move(raw));
  return static_cast<int32_t>(m_raws.size()) - 1;
}

void DATABANK_WRITER::AddRawPatch(int32_t raw, int32_t object, uint32_t slotOffset, uint32_t payloadOffset) {
  // Unlike AddPointer, this needs the raw dependency to exist already, because the patch is stored
  // inside it.
  m_raws[static_cast<size_t>(raw)].patches.push_back(PATCH{object, slotOffset, payloadOffset});
}

void DATABANK_WRITER::MapRaw(const void* live, int32_t raw, uint32_t payloadOffset) {
  m_rawMap[live] = {raw, payloadOffset};
}

// ---- layout ----

DATABANK_WRITER::PLAN DATABANK_WRITER::Plan() const {
  // Works in two passes: images, slots and relocation forms are settled relative to the first
  // image, then everything moves by imagesStart once the size of the long table is known.
  PLAN plan;
  const auto objects = static_cast<int32_t>(m_objects.size());
  const auto raws = static_cast<int32_t>(m_raws.size());
  plan.tablesEnd = HEADER_SIZE + (objects + raws) * ENTRY_SIZE;

  // Images placed from 0; the long table's size moves them all alike.
  std::vector<int32_t> relative;
  int64_t at = 0;
  for (const OBJECT& object : m_objects) {
    relative.push_back(static_cast<int32_t>(at));
    // Images of 52 and 20 bytes start at 0 and 64, and a third one would start at 96.
    at = Align(at + static_cast<int64_t>(object.image.size()));
  }
  for (const POINTER& pointer : m_pointers) {
    plan.slots.push_back(SLOT{relative[static_cast<size_t>(pointer.from)] + static_cast<int64_t>(pointer.slotOffset),
                              relative[static_cast<size_t>(pointer.to)] + static_cast<int64_t>(pointer.targetOffset),
                              pointer.forceLong});
  }
  // The chain leads from one slot to the next by a forward distance, so the slots must be in
  // ascending order.
  std::sort(plan.slots.begin(), plan.slots.end(), [](const SLOT& a, const SLOT& b) { return a.slot < b.slot; });
  for (size_t i = 0; i < plan.slots.size(); ++i) {
    const SLOT& slot = plan.slots[i];
    // Both ends move together when imagesStart is added, so the distances, and the choice of form
    // made from them, hold before the long table's size is known.
    const int64_t distance = slot.target - slot.slot;
    // 0 marks the last slot of the chain. It cannot be mistaken for a link, as slots that coincide
    // abort below.
    const int64_t next = i + 1 < plan.slots.size() ? plan.slots[i + 1].slot - slot.slot : 0;
    if (i + 1 < plan.slots.size() && next <= 0) std::abort();  // two pointers in one slot
    // The short form stores the target as an unsigned 16-bit count of words: forward, a multiple
    // of 4 and at most 262140 bytes away. Backward pointers therefore take the long form.
    const bool shortTarget = distance >= 0 && distance % 4 == 0 && distance / 4 <= 0xFFFF;
    // The upper half of the slot word holds either this count or LONG_RELOCATION_MARK, and a count
    // of 0xFFFF is left to the long form. The furthest next slot in short form is 262136 bytes
    // away.
    const bool shortNext = next % 4 == 0 && next / 4 < 0xFFFF;
    const bool longForm = slot.forceLong || !shortTarget || !shortNext;
    plan.longForm.push_back(longForm);
    if (longForm) ++plan.longCount;
  }
  plan.imagesStart = Align(plan.tablesEnd + static_cast<int64_t>(plan.longCount) * LONG_RELOCATION_SIZE);
  for (int32_t offset : relative) plan.imageOffsets.push_back(plan.imagesStart + offset);
  int64_t end = plan.imagesStart;
  // The data ends with the last image's own bytes, without rounding up; the minimum size may still
  // extend it with zeros.
  if (objects > 0) end = plan.imageOffsets.back() + static_cast<int64_t>(m_objects.back().image.size());
  plan.size = static_cast<int32_t>(std::max<int64_t>(end, m_minimumSize));
  for (SLOT& slot : plan.slots) {
    slot.slot += plan.imagesStart;
    slot.target += plan.imagesStart;
  }
  return plan;
}

int32_t DATABANK_WRITER::GetImageOffset(int32_t object) const {
  // Valid for the present contents only: another object or dependency lengthens the tables, and
  // another long pointer lengthens the relocation table, so the images may move.
  return Plan().imageOffsets[static_cast<size_t>(object)];
}

int32_t DATABANK_WRITER::GetLongRelocationCount() const { return Plan().longCount; }

std::vector<uint8_t> DATABANK_WRITER::Build() const {
  const PLAN plan = Plan();
  // Starts zeroed, so alignment gaps, padding and entry words not written below read as 0.
  std::vector<uint8_t> data(static_cast<size_t>(plan.size), 0);
  const auto objects = static_cast<int32_t>(m_objects.size());
  const auto raws = static_cast<int32_t>(m_raws.size());
  // The counts are signed 16-bit.
  if (objects > INT16_MAX || raws > INT16_MAX) std::abort();
  PutShort(data, OBJECT_COUNT_OFFSET, static_cast<int16_t>(objects));
  PutShort(data, DEPENDENCY_COUNT_OFFSET, static_cast<int16_t>(raws));
  PutInt(data, MODE_OFFSET, m_mode);
  PutInt(data, VERSION_OFFSET, m_version);
  for (int32_t i = 0; i < objects; ++i) {
    const size_t entry = HEADER_SIZE + static_cast<size_t>(i) * ENTRY_SIZE;
    PutInt(data, entry, m_objects[static_cast<size_t>(i)].classId);
    PutInt(data, entry + 4, m_objects[static_cast<size_t>(i)].objectId);
    PutInt(data, entry + 12, plan.imageOffsets[static_cast<size_t>(i)]);
    const std::vector<uint8_t>& image = m_objects[static_cast<size_t>(i)].image;
    // Images go in before the chain, because the relocation words are written over the slots
    // inside them.
    if (!image.empty()) std::memcpy(data.data() + plan.imageOffsets[static_cast<size_t>(i)], image.data(), image.size());
  }
  for (int32_t i = 0; i < raws; ++i) {
    // Dependency entries continue the same table directly after the object entries.
    const size_t entry = HEADER_SIZE + static_cast<size_t>(objects + i) * ENTRY_SIZE;
    PutInt(data, entry, m_raws[static_cast<size_t>(i)].classId);
    PutInt(data, entry + 4, m_raws[static_cast<size_t>(i)].objectId);
    PutInt(data, entry + 8, m_raws[static_cast<size_t>(i)].bufferKind);
  }

  // The chain, in slot order.
  int32_t longIndex = 0;
  for (size_t i = 0; i < plan.slots.size(); ++i) {
    const SLOT& slot = plan.slots[i];
    const int64_t next = i + 1 < plan.slots.size() ? plan.slots[i + 1].slot - slot.slot : 0;
    uint32_t word = 0;
    if (plan.longForm[i]) {
      // Long entries are filled in slot order, and the slot itself keeps the entry's index.
      // Distances here are signed bytes, not words, which allows backward and unaligned targets.
      const size_t entry = static_cast<size_t>(plan.tablesEnd) + static_cast<size_t>(longIndex) * LONG_RELOCATION_SIZE;
      PutInt(data, entry, static_cast<int32_t>(next));
      PutInt(data, entry + 4, static_cast<int32_t>(slot.target - slot.slot));
      word = static_cast<uint32_t>(longIndex) | (LONG_RELOCATION_MARK << 16);
      ++longIndex;
    } else {
      // Target distance in the low half and next distance in the high half, both in words. A slot
      // at 24 with its target at 64 and the next slot at 28 gives 10 and 1, so 0x0001000A.
      word = static_cast<uint32_t>((slot.target - slot.slot) / 4) | static_cast<uint32_t>(next / 4) << 16;
    }
    PutInt(data, static_cast<size_t>(slot.slot), static_cast<int32_t>(word));
  }
  // Without pointers the field keeps its 0.
  if (!plan.slots.empty())
    PutInt(data, FIRST_RELOCATION_OFFSET, static_cast<int32_t>(plan.slots.front().slot - RELOCATION_BASE));
  return data;
}

// Lays out the header, the patches, the gap and then the payload. It needs the plan of the whole
// databank, as the patches name slots by their place among the images.
std::vector<uint8_t> DATABANK_WRITER::BuildRaw(int32_t index) const {
  const RAW& raw = m_raws[static_cast<size_t>(index)];
  const PLAN plan = Plan();
  // Patch positions count from the first image, not from the start of the databank.
  const int32_t base = plan.imageOffsets.empty() ? plan.imagesStart : plan.imageOffsets.front();
  const auto patches = static_cast<int32_t>(raw.patches.size());
  const size_t payload = static_cast<size_t>(RAW_HEADER_SIZE + patches * RAW_PATCH_SIZE + raw.gap);
  std::vector<uint8_t> data(payload + raw.payload.size(), 0);
  PutInt(data, RAW_PATCH_COUNT_OFFSET, patches);
  PutInt(data, RAW_GAP_OFFSET, raw.gap);
  for (int32_t i = 0; i < patches; ++i) {
    const PATCH& patch = raw.patches[static_cast<size_t>(i)];
    const size_t at = static_cast<size_t>(RAW_HEADER_SIZE + i * RAW_PATCH_SIZE);
    // With two 52-byte images, slot 36 of the second one is stored as 64 + 36 = 100.
    PutInt(data, at, plan.imageOffsets[static_cast<size_t>(patch.object)] + static_cast<int32_t>(patch.slotOffset) - base);
    PutInt(data, at + 4, static_cast<int32_t>(patch.payloadOffset));
  }
  if (!raw.payload.empty()) std::memcpy(data.data() + payload, raw.payload.data(), raw.payload.size());
  return data;
}

// Payloads are stored under RAW_CLASS even when SetDependencyClass has put another class in the
// table entry, so the two can differ on purpose.
IDX_ID* DATABANK_WRITER::StoreIn(FAKE_DATABASE& database, int32_t databankId) const {
  for (int32_t i = 0; i < GetRawCount(); ++i) database.AddObject(RAW_CLASS, GetRawObjectId(i), BuildRaw(i));
  return database.AddObject(DATA_BANK_CLASS, databankId, Build());
}

// ---- the sample class ----

namespace {

int32_t ConstructSample(void* self, void*, void* arguments) {
  auto* handle = static_cast<COM_HANDLE*>(arguments);
  // The class id comes from the handle because the same functions serve whichever id a
  // SAMPLE_IMAGE_CLASS was made with. Without a handle the object is built with a null descriptor.
  KCOM::COMMUNICATOR_DESCRIPTOR* descriptor =
      handle != nullptr ? KCOM::FindCommunicatorDescriptor(handle->GetClassId()) : nullptr;
  new (self) SAMPLE_IMAGE_OBJECT(descriptor, handle);
  return 0;
}

int32_t DestructSample(void* self, void*, void*) {
  // Runs the destructor without freeing the memory, matching the placement new in ConstructSample.
  static_cast<SAMPLE_IMAGE_OBJECT*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SAMPLE_IMAGE_OBJECT();
  return 0;
}

void ReadSample(KCORE::IO_STREAM* stream, void* instance) {
  if (stream == nullptr) return;
  int32_t value = 0;
  stream->GetInt(value);
  static_cast<SAMPLE_IMAGE_OBJECT*>(static_cast<KCOM::COMMUNICATOR*>(instance))->value = value;
}

void WriteSample(KCORE::IO_STREAM* stream, void* instance) {
  stream->PutInt(static_cast<SAMPLE_IMAGE_OBJECT*>(static_cast<KCOM::COMMUNICATOR*>(instance))->value);
}

// The chunk name and version must stay in step with MakeChunks, which produces the data ReadSample
// consumes.
void InitSampleClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructSample, &DestructSample);
  descriptor->AddChunkReader("SAMPLE", 1, &ReadSample);
  descriptor->AddChunkWriter("SAMPLE", 1, &WriteSample);
}

// Gives 0 for an object without a handle, so its events can still be logged.
int32_t ObjectIdOf(const KCOM::COMMUNICATOR* object) {
  return object->GetHandle() != nullptr ? object->GetHandle()->GetObjectId() : 0;
}

}  // namespace

// Shared by all instances; a test that changes it should put it back for the tests that follow.
bool& SAMPLE_IMAGE_OBJECT::ReadsRawByte() {
  static bool reads = true;
  return reads;
}

// One log for all instances, which keeps growing until a caller clears it.
std::vector<SAMPLE_IMAGE_OBJECT::EVENT>& SAMPLE_IMAGE_OBJECT::Events() {
  static std::vector<EVENT> events;
  return events;
}

SAMPLE_IMAGE_OBJECT::SAMPLE_IMAGE_OBJECT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

SAMPLE_IMAGE_OBJECT::~SAMPLE_IMAGE_OBJECT() {
  // The base part is still whole while this body runs, so the handle can be asked for the object
  // id.
  if (recordEvents) Events().push_back({'D', ObjectIdOf(this)});
}

void SAMPLE_IMAGE_OBJECT::InstanciateReferences(int32_t stepMode) {
  mode = stepMode;
  reference.InstanciateFromPackedID();
  // The packed id must have been turned into a reference by the line above before the object can
  // be fetched.
  if (loadReference != 0 && !reference.IsNull()) reference.GetCommunicator(0);
  // Copies the byte now, since the raw data does not outlast binding. The pointer must have at
  // least one byte behind it unless the switch is off.
  if (raw != nullptr && ReadsRawByte()) firstRawByte = raw[0];
  if (recordEvents) Events().push_back({'I', ObjectIdOf(this)});
}

void SAMPLE_IMAGE_OBJECT::ReleaseReferences() {
  reference.Clear();
  if (recordEvents) Events().push_back({'R', ObjectIdOf(this)});
}

int32_t& SAMPLE_IMAGE_OBJECT::PollLimit() {
  static int32_t limit = -1;
  return limit;
}

bool SAMPLE_IMAGE_OBJECT::PollLoad() {
  // With a limit of 2 and a stored count of a billion, the count drops to 2 and the calls answer
  // false, false, true. A limit of 0 makes the first call answer true, and a negative limit leaves
  // the count alone.
  if (PollLimit() >= 0 && pollsLeft > PollLimit()) pollsLeft = PollLimit();
  if (pollsLeft <= 0) return true;
  --pollsLeft;
  return false;
}

// The extra bytes start at offset 52, so a data pointer to them is added with AddPointer from slot
// 28 of the object to byte 52 of the same object. Bytes of the header and the pointer slots stay
// 0.
std::vector<uint8_t> SAMPLE_IMAGE_OBJECT::MakeImage(int32_t value, uint32_t packedReference, int32_t pollsLeft,
                                                    int32_t dataCount, const std::vector<uint8_t>& extra,
                                                    int32_t loadReference) {
  std::vector<uint8_t> image(IMAGE_SIZE + extra.size(), 0);
  PutInt(image, VALUE_OFFSET, value);
  PutInt(image, DATA_COUNT_OFFSET, dataCount);
  PutInt(image, REFERENCE_OFFSET, static_cast<int32_t>(packedReference));
  PutInt(image, POLLS_OFFSET, pollsLeft);
  PutInt(image, LOAD_REFERENCE_OFFSET, loadReference);
  if (!extra.empty()) std::memcpy(image.data() + IMAGE_SIZE, extra.data(), extra.size());
  return image;
}

std::vector<uint8_t> SAMPLE_IMAGE_OBJECT::MakeChunks(int32_t value) {
  return OBJECT_DATA().Chunk("SAMPLE", 1, BYTES().Int(value)).Get();
}

// Two sizes are in play: the descriptor gets sizeof the live object, while the layout gets the 52
// stored bytes. They are independent, and a new stored field needs an offset, a larger IMAGE_SIZE
// and an AddField call below.
SAMPLE_IMAGE_CLASS::SAMPLE_IMAGE_CLASS(int32_t classId, uint8_t releaseOrder, bool partition)
    : m_descriptor(partition ? std::unique_ptr<KCOM::COMMUNICATOR_DESCRIPTOR>(
                                   std::make_unique<KCOM::COMMUNICATOR_PARTITION_DESCRIPTOR>(
                                       VYN_STRING("SAMPLE_IMAGE_OBJECT"), classId, nullptr,
                                       static_cast<int32_t>(sizeof(SAMPLE_IMAGE_OBJECT)), &InitSampleClass,
                                       VYN_STRING()))
                             : std::make_unique<KCOM::COMMUNICATOR_DESCRIPTOR>(
                                   VYN_STRING("SAMPLE_IMAGE_OBJECT"), classId, nullptr,
                                   static_cast<int32_t>(sizeof(SAMPLE_IMAGE_OBJECT)), &InitSampleClass,
                                   VYN_STRING())),
      m_layout(classId, SAMPLE_IMAGE_OBJECT::IMAGE_SIZE, "SAMPLE_IMAGE_OBJECT") {
  m_descriptor->Init();
  using FIELDS = KCORE::IMAGE_FIELDS<SAMPLE_IMAGE_OBJECT>;
  m_layout.AddField(FIELDS::VTable(0));
  m_layout.AddField(FIELDS::Value<&SAMPLE_IMAGE_OBJECT::value>(SAMPLE_IMAGE_OBJECT::VALUE_OFFSET));
  m_layout.AddField(FIELDS::Pointer<&SAMPLE_IMAGE_OBJECT::link>(SAMPLE_IMAGE_OBJECT::LINK_OFFSET));
  m_layout.AddField(FIELDS::Pointer<&SAMPLE_IMAGE_OBJECT::data>(SAMPLE_IMAGE_OBJECT::DATA_OFFSET));
  m_layout.AddField(FIELDS::Value<&SAMPLE_IMAGE_OBJECT::dataCount>(SAMPLE_IMAGE_OBJECT::DATA_COUNT_OFFSET));
  m_layout.AddField(FIELDS::RawPatch<&SAMPLE_IMAGE_OBJECT::raw>(SAMPLE_IMAGE_OBJECT::RAW_OFFSET));
  // The image holds a packed id here, as MakeImage writes it; InstanciateReferences later turns it
  // into a usable reference.
  m_layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<SAMPLE_IMAGE_OBJECT, &SAMPLE_IMAGE_OBJECT::reference>(
      SAMPLE_IMAGE_OBJECT::REFERENCE_OFFSET));
  m_layout.AddField(FIELDS::Value<&SAMPLE_IMAGE_OBJECT::pollsLeft>(SAMPLE_IMAGE_OBJECT::POLLS_OFFSET));
  m_layout.AddField(
      FIELDS::Value<&SAMPLE_IMAGE_OBJECT::loadReference>(SAMPLE_IMAGE_OBJECT::LOAD_REFERENCE_OFFSET));
  // From here on AddObject can find the layout for this class id. The registration refers to a
  // member, so it must be undone before this object goes away.
  KCORE::IMAGE_LAYOUT::Register(&m_layout, KCORE::IMAGE_FAMILY_CLASS);
  KCOM::DATA_BANK::SetReleaseOrderFlags(m_descriptor.get(), releaseOrder);
}

SAMPLE_IMAGE_CLASS::~SAMPLE_IMAGE_CLASS() {
  // Handles go first, while the descriptor and the layout are both still in place.
  DropHandles();
  KCOM::DATA_BANK::SetReleaseOrderFlags(m_descriptor.get(), 0);
  KCORE::IMAGE_LAYOUT::Unregister(&m_layout);
}

void SAMPLE_IMAGE_CLASS::DropHandles() { DropClassHandles(m_descriptor.get()); }

// Takes the first remaining handle with a fresh iterator on every round, because removing a handle
// changes the table being walked. RemoveHandle is what moves the loop forward.
void DropClassHandles(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
  while (descriptor->GetHandleCount() > 0) {
    KCOM::COM_ITERATOR iterator;
    descriptor->GetHandleIterator(iterator);
    COM_HANDLE* handle = iterator.GetCurrentHandle();
    // Ends the loop if the table counts handles but the iterator yields none, which would
    // otherwise repeat forever.
    if (handle == nullptr) break;
    // An instance that lies inside a databank's image belongs to the databank, so only its record
    // is handled here.
    if (!handle->HasFlag(COM_HANDLE::FLAG_IN_DATABANK_IMAGE)) handle->DestroyInstance();
    descriptor->RemoveHandle(handle);
    // A record that references still name (a databank's objects, a fake's
    // members, references held while releases were off) is left to its
    // last release: freeing it here would have that release free it again.
    if (handle->GetReferenceCount() == 0) COM_HANDLE::Destroy(handle);
  }
}

}  // namespace VYN::TEST
