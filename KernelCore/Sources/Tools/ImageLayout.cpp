/*
 * Moves objects between 32-bit stored images and live memory through a table of fields. A layout
 * is filled with AddField, which checks each field against the image size, so that Decode,
 * DecodeKind and Encode need one length test before they walk the table. Fields that point
 * elsewhere go through static helpers that read or write the slot words here and leave the finding
 * or placing of the blocks to the context. Registered layouts share one global list, an index by
 * family and key, and a generation counter, which Register and Unregister change together.
 */
#include "KernelCore/Sources/Tools/ImageLayout.h"

#include <cstring>

#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Math/VectorImageLayout.h"
#include "KernelCore/Sources/Tools/IdTable.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCORE {

namespace {
// Registered layouts, a singly linked list through the layouts themselves:
// layouts are static objects of their classes and the list needs no memory.
IMAGE_LAYOUT* g_layouts = nullptr;
// Grows on each successful Register or Unregister, so a caller that keeps a result of Find can
// compare generations to learn that it may be stale.
uint32_t g_generation = 0;

// (family, key) -> layout, for lookups in constant time.
ID_TABLE<IMAGE_LAYOUT>& Index() {
  // Created on first use and never deleted: layouts register from constructors of static objects
  // and unregister from their destructors, in an order that differs between source files, and the
  // table has to exist for all of them.
  static auto* index = new ID_TABLE<IMAGE_LAYOUT>();
  return *index;
}
// One field into the live object: a member the field's own builder fills
// plainly is filled here, as its decode would (no call); the others through
// their decode.
inline void DecodeField(const IMAGE_FIELD& field, void* live, const uint8_t* image, IMAGE_DECODE_CONTEXT* context) {
  const uint8_t* source = image + field.imageOffset;
  // A field without a known member place, or whose decode was replaced after the builder set it,
  // takes the call. A null decode leaves the member as it was.
  if (field.memberOffset < 0 || field.decode != field.plainDecode) {
    if (field.decode != nullptr) field.decode(live, source, field.width, context);
    return;
  }
  uint8_t* member = static_cast<uint8_t*>(live) + field.memberOffset;
  switch (field.kind) {
    case IMAGE_FIELD_KIND::VALUE:
    case IMAGE_FIELD_KIND::PACKED_ID: {
      // The smaller of the two widths: a 12-byte field over a 16-byte member copies 12 bytes and
      // leaves the member's last 4 untouched.
      const uint32_t width = field.width < field.memberSize ? field.width : field.memberSize;
      if (width == 4) {
        std::memcpy(member, source, 4);
      } else {
        std::memcpy(member, source, width);
      }
      return;
    }
    case IMAGE_FIELD_KIND::POINTER: {
      uint32_t stored;
      std::memcpy(&stored, source, 4);
      // An empty slot, or no context, still overwrites the member with null, as DecodePointer
      // does.
      void* resolved = context != nullptr && stored != 0 ? context->ResolvePointer(stored) : nullptr;
      std::memcpy(member, &resolved, sizeof(resolved));
      return;
    }
    case IMAGE_FIELD_KIND::RAW_PATCH: {
      uint32_t stored;
      std::memcpy(&stored, source, 4);
      // Unlike a POINTER slot, a stored 0 is passed on as well: the context decides what it means.
      void* resolved = context != nullptr ? context->ResolveRawPatch(stored) : nullptr;
      std::memcpy(member, &resolved, sizeof(resolved));
      return;
    }
    default:
      field.decode(live, source, field.width, context);
      return;
  }
}

}  // namespace

// The text goes in as an argument, not as the format, so a percent sign in it is printed as it
// stands.
void IMAGE_DECODE_CONTEXT::WarnObjectField(const char* text) { LogWarning("%s", text); }

void IMAGE_DECODE_CONTEXT::WarnField(IMAGE_DECODE_CONTEXT* context, const char* text) {
  if (context != nullptr) {
    context->WarnObjectField(text);
  } else {
    LogWarning("%s", text);
  }
}

IMAGE_LAYOUT::IMAGE_LAYOUT(int32_t key, uint32_t imageSize, const char* name)
    : m_key(key), m_imageSize(imageSize), m_name(name) {}

// The field is copied into the table only after all checks pass, so a refusal leaves the layout as
// it was.
bool IMAGE_LAYOUT::AddField(const IMAGE_FIELD& field) {
  if (m_fieldCount >= MAX_FIELDS) {
    ReportFailure("IMAGE_LAYOUT %s: more than %d fields", m_name, MAX_FIELDS);
    return false;
  }
  // The offset is tested first so that the subtraction cannot wrap. Adding offset and width
  // instead could: 0xFFFFFFFC + 4 gives 0 and would pass for any image.
  if (field.width == 0 || field.imageOffset > m_imageSize ||
      field.width > m_imageSize - field.imageOffset) {
    ReportFailure("IMAGE_LAYOUT %s: field at %u (%u bytes) outside the %u-byte image", m_name,
                  field.imageOffset, field.width, m_imageSize);
    return false;
  }
  // A vector's elements decode through their own layout, which must hold
  // plain values only; a vector field without one brings its own decoding
  // of the elements (a vector of strings).
  if (field.kind == IMAGE_FIELD_KIND::VECTOR && (field.element != nullptr || field.decode == nullptr)) {
    const IMAGE_LAYOUT* element = field.element;
    // An element size of 0 is refused because ResolveVector divides by it.
    bool plain = element != nullptr && element->GetImageSize() > 0;
    for (int32_t i = 0; plain && i < element->GetFieldCount(); ++i) {
      const IMAGE_FIELD_KIND kind = element->GetField(i).kind;
      plain = kind == IMAGE_FIELD_KIND::VALUE || kind == IMAGE_FIELD_KIND::PACKED_ID;
    }
    if (!plain) {
      ReportFailure("IMAGE_LAYOUT %s: the elements of the vector at %u hold more than values and ids", m_name,
                    field.imageOffset);
      return false;
    }
  }
  m_fields[m_fieldCount++] = field;
  return true;
}

bool IMAGE_LAYOUT::AddFields(const IMAGE_LAYOUT& base) {
  bool all = true;
  // AddField stands before the && so that the remaining fields are still added after one is
  // refused.
  for (int32_t i = 0; i < base.GetFieldCount(); ++i) all = AddField(base.GetField(i)) && all;
  return all;
}

// Words {0x100, 0x130, 0x130} with 16-byte elements span 0x30 bytes, so count becomes 3. The
// answer points at image bytes, which the caller still has to decode element by element.
const uint8_t* IMAGE_LAYOUT::ResolveVector(const uint8_t* slots, const IMAGE_LAYOUT& element, uint32_t& count,
                                           IMAGE_DECODE_CONTEXT* context) {
  count = 0;
  uint32_t words[3];
  std::memcpy(words, slots, sizeof(words));
  const uint32_t begin = words[0];
  const uint32_t end = words[1];
  const uint32_t size = element.GetImageSize();
  if (begin == 0 && end == 0) return nullptr;
  // The order is tested before the subtraction, which would wrap for an end below begin. The span
  // must be a whole number of elements, and the capacity word may not lie before the end.
  if (context == nullptr || begin == 0 || end < begin || (end - begin) % size != 0 || words[2] < end) {
    LogWarning("IMAGE_LAYOUT %s: a vector {0x%08X, 0x%08X, 0x%08X} of %u-byte elements makes no sense",
               element.GetName(), begin, end, words[2], size);
    return nullptr;
  }
  const uint8_t* bytes = context->ResolveBlock(begin, end - begin);
  if (bytes != nullptr) count = (end - begin) / size;
  return bytes;
}

// Capacity is written equal to end, which passes the test in ResolveVector. Without a context or
// bytes all three words stay 0, which reads back as an empty vector.
void IMAGE_LAYOUT::EncodeVector(uint8_t* slots, const void* bytes, uint32_t size, IMAGE_ENCODE_CONTEXT* context) {
  uint32_t words[3] = {0, 0, 0};
  if (size > 0 && context != nullptr) {
    context->EncodeBlock(bytes, size, words[0], words[1]);
    words[2] = words[1];
  }
  std::memcpy(slots, words, sizeof(words));
}

// Only the first two words are read; the capacity has no effect on the result. The member is
// cleared before any test, so each early return leaves it empty.
void IMAGE_LAYOUT::DecodeString(VYN_STRING& member, const uint8_t* slots, IMAGE_DECODE_CONTEXT* context) {
  uint32_t buffer = 0;
  int32_t length = 0;
  std::memcpy(&buffer, slots, 4);
  std::memcpy(&length, slots + 4, 4);
  member.Clear();
  if (buffer == 0 || length == 0) return;
  if (length < 0 || context == nullptr) {
    LogWarning("IMAGE_LAYOUT: a string of %d characters at 0x%08X makes no sense", length, buffer);
    return;
  }
  // The loader reports a block outside its data.
  const uint8_t* text = context->ResolveBlock(buffer, static_cast<uint32_t>(length));
  if (text == nullptr) return;
  member = VYN_STRING(reinterpret_cast<const char*>(text), length);
}

// A string of 3 characters places a block of 4 bytes and stores length 3 and capacity 4.
void IMAGE_LAYOUT::EncodeString(const VYN_STRING& member, uint8_t* slots, IMAGE_ENCODE_CONTEXT* context) {
  uint32_t words[3] = {0, 0, 0};
  const int32_t length = member.GetSize();
  if (length > 0 && context != nullptr) {
    uint32_t end = 0;
    // The characters and their terminator, as the string holds them.
    context->EncodeBlock(member.GetBuffer(), static_cast<uint32_t>(length) + 1, words[0], end);
    words[1] = static_cast<uint32_t>(length);
    words[2] = static_cast<uint32_t>(length) + 1;
  }
  std::memcpy(slots, words, sizeof(words));
}

void IMAGE_LAYOUT::DecodeStringVector(const uint8_t* slots, std::vector<VYN_STRING>& texts,
                                      IMAGE_DECODE_CONTEXT* context) {
  texts.clear();
  uint32_t words[3];
  std::memcpy(words, slots, sizeof(words));
  const uint32_t begin = words[0], end = words[1];
  if (begin == 0 && end == 0) return;
  // The tests of ResolveVector with the element size fixed at 12, the three words of one string.
  if (context == nullptr || begin == 0 || end < begin || (end - begin) % 12 != 0 || words[2] < end) {
    LogWarning("IMAGE_LAYOUT: a vector of strings {0x%08X, 0x%08X, 0x%08X} makes no sense", begin, end, words[2]);
    return;
  }
  // The loader reports a block outside its data.
  const uint8_t* elements = context->ResolveBlock(begin, end - begin);
  if (elements == nullptr) return;
  texts.resize((end - begin) / 12);
  // A string that cannot be read stays empty but keeps its place, so the indices match the stored
  // order.
  for (size_t i = 0; i < texts.size(); ++i) DecodeString(texts[i], elements + 12 * i, context);
}

// Works in two passes: the characters of each string are placed first, because the 12-byte records
// need the slot values that this gives, and then the records are placed as one block.
void IMAGE_LAYOUT::EncodeStringVector(uint8_t* slots, const std::vector<const VYN_STRING*>& texts,
                                      IMAGE_ENCODE_CONTEXT* context) {
  uint32_t words[3] = {0, 0, 0};
  if (!texts.empty() && context != nullptr) {
    std::vector<uint8_t> elements(12 * texts.size());
    std::vector<uint32_t> offsets, values;
    for (size_t i = 0; i < texts.size(); ++i) {
      EncodeString(*texts[i], elements.data() + 12 * i, context);
      uint32_t buffer = 0;
      std::memcpy(&buffer, elements.data() + 12 * i, 4);
      // Only the buffers that exist are relocated.
      if (buffer != 0) {
        // For three texts of which the second is empty, the offsets are 0 and 24: the empty one
        // has a buffer word of 0, which must stay 0 and not be relocated.
        offsets.push_back(static_cast<uint32_t>(12 * i));
        values.push_back(buffer);
      }
    }
    context->EncodeBlockWithSlots(elements.data(), static_cast<uint32_t>(elements.size()), offsets.data(),
                                  values.data(), static_cast<uint32_t>(offsets.size()), words[0], words[1]);
    words[2] = words[1];
  }
  std::memcpy(slots, words, sizeof(words));
}

namespace {
// The two words of an ARRAY field: false (reported) when they make no sense
// (a count below 0, or a count without a pointer). An empty array answers
// true with count 0.
bool ReadArrayWords(const uint8_t* slots, uint32_t& pointer, uint32_t& count, uint32_t elementSize,
                    IMAGE_DECODE_CONTEXT* context) {
  int32_t stored = 0;
  std::memcpy(&pointer, slots, 4);
  std::memcpy(&stored, slots + 4, 4);
  count = 0;
  // A count of 0 is an empty array whatever the pointer word holds, and needs no context.
  if (stored == 0) return true;
  // The product is taken in 64 bits: 0x40000000 elements of 4 bytes make 0x100000000, which would
  // wrap to 0 in 32 bits. ResolveTexts relies on this bound when it multiplies count by 4.
  if (stored < 0 || pointer == 0 || context == nullptr ||
      static_cast<uint64_t>(stored) * elementSize > UINT32_MAX) {
    LogWarning("IMAGE_LAYOUT: an array of %d %u-byte elements at 0x%08X makes no sense", stored, elementSize,
               pointer);
    return false;
  }
  count = static_cast<uint32_t>(stored);
  return true;
}

void WriteArrayWords(uint8_t* slots, uint32_t pointer, uint32_t count) {
  // A null pointer forces the count to 0, since ReadArrayWords rejects a count without a pointer.
  const uint32_t words[2] = {pointer, pointer != 0 ? count : 0};
  std::memcpy(slots, words, sizeof(words));
}
}  // namespace

const uint8_t* IMAGE_LAYOUT::ResolveBytes(const uint8_t* slots, uint32_t& count, IMAGE_DECODE_CONTEXT* context) {
  uint32_t pointer = 0;
  // Empty and senseless arrays both answer null with count 0, so a caller cannot tell them apart
  // here; ResolveTexts does tell them apart by its result.
  if (!ReadArrayWords(slots, pointer, count, 1, context) || count == 0) {
    count = 0;
    return nullptr;
  }
  // The loader reports a block outside its data.
  const uint8_t* bytes = context->ResolveBlock(pointer, count);
  if (bytes == nullptr) count = 0;
  return bytes;
}

void IMAGE_LAYOUT::EncodeBytes(uint8_t* slots, const void* bytes, uint32_t count, IMAGE_ENCODE_CONTEXT* context) {
  uint32_t first = 0;
  uint32_t end = 0;
  if (count > 0 && context != nullptr) context->EncodeBlock(bytes, count, first, end);
  WriteArrayWords(slots, first, count);
}

// The views keep the pointers that the context answered, so they are usable only as long as the
// data behind them stays in place.
bool IMAGE_LAYOUT::ResolveTexts(const uint8_t* slots, std::vector<TEXT_VIEW>& texts, IMAGE_DECODE_CONTEXT* context) {
  texts.clear();
  uint32_t pointer = 0;
  uint32_t count = 0;
  if (!ReadArrayWords(slots, pointer, count, 4, context)) return false;
  if (count == 0) return true;
  const uint8_t* words = context->ResolveBlock(pointer, count * 4);
  if (words == nullptr) return false;
  texts.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t stored = 0;
    std::memcpy(&stored, words + 4 * i, 4);
    uint32_t length = 0;
    const char* text = stored != 0 ? context->ResolveText(stored, length) : nullptr;
    if (text == nullptr) {
      // Only the zero slot is reported here, because ResolveText was not called for it; for other
      // failures the context reports.
      if (stored == 0) LogWarning("IMAGE_LAYOUT: text %u of the array at 0x%08X is missing", i, pointer);
      texts.clear();
      return false;
    }
    texts.push_back(TEXT_VIEW{text, length});
  }
  return true;
}

void IMAGE_LAYOUT::EncodeTexts(uint8_t* slots, const std::vector<TEXT_VIEW>& texts, IMAGE_ENCODE_CONTEXT* context) {
  uint32_t first = 0;
  if (!texts.empty() && context != nullptr) {
    std::vector<uint32_t> words(texts.size(), 0);
    for (size_t i = 0; i < texts.size(); ++i) {
      uint32_t end = 0;
      // The characters up to the first zero, and the terminator.
      const uint32_t length = static_cast<uint32_t>(strnlen(texts[i].text, texts[i].length));
      // Text ends at its first zero when read back, so nothing after it is stored: the 5
      // characters "ab", zero, "cd" give length 2 and a block of 3 bytes.
      std::vector<char> bytes(texts[i].text, texts[i].text + length);
      bytes.push_back('\0');
      context->EncodeBlock(bytes.data(), length + 1, words[i], end);
    }
    // The pointer block comes last, when words holds the slot value of each text.
    context->EncodeSlots(words.data(), static_cast<uint32_t>(words.size()), first);
  }
  WriteArrayWords(slots, first, static_cast<uint32_t>(texts.size()));
}

// The stored slot must lead to a full image of this layout's size. A slot of 0 answers false and
// leaves live untouched, so the caller has to handle an absent object itself.
bool IMAGE_LAYOUT::DecodeNested(void* live, uint32_t stored, IMAGE_DECODE_CONTEXT* context) const {
  if (stored == 0 || context == nullptr) return false;
  const uint8_t* image = context->ResolveBlock(stored, m_imageSize);
  return image != nullptr && Decode(live, image, m_imageSize, context);
}

// One length test covers the whole walk, as AddField accepted only fields inside m_imageSize. The
// result tells that the walk took place, not that each slot could be resolved: a field that fails
// leaves its member empty or null and the walk goes on.
bool IMAGE_LAYOUT::Decode(void* live, const uint8_t* image, uint32_t available,
                          IMAGE_DECODE_CONTEXT* context) const {
  if (live == nullptr || image == nullptr || available < m_imageSize) {
    return false;
  }
  for (int32_t i = 0; i < m_fieldCount; ++i) DecodeField(m_fields[i], live, image, context);
  return true;
}

// Members of other kinds keep their live values, so this can run again on an object already in
// use.
bool IMAGE_LAYOUT::DecodeKind(void* live, const uint8_t* image, uint32_t available, IMAGE_FIELD_KIND kind,
                              IMAGE_DECODE_CONTEXT* context) const {
  if (live == nullptr || image == nullptr || available < m_imageSize) {
    return false;
  }
  for (int32_t i = 0; i < m_fieldCount; ++i) {
    const IMAGE_FIELD& field = m_fields[i];
    if (field.kind == kind) DecodeField(field, live, image, context);
  }
  return true;
}

bool IMAGE_LAYOUT::Encode(const void* live, uint8_t* image, uint32_t size,
                          IMAGE_ENCODE_CONTEXT* context) const {
  if (live == nullptr || image == nullptr || size < m_imageSize) {
    return false;
  }
  for (int32_t i = 0; i < m_fieldCount; ++i) {
    const IMAGE_FIELD& field = m_fields[i];
    if (field.encode != nullptr) {
      field.encode(live, image + field.imageOffset, field.width, context);
    } else {
      // A field with no encode, such as the virtual-table word, is written as zeros so that no
      // earlier bytes of the buffer remain in it.
      std::memset(image + field.imageOffset, 0, field.width);
    }
  }
  return true;
}

// A family of -1 marks a layout outside the registry, so one that is already registered is
// refused. The registry keeps the pointer itself, so the layout must stay in place until
// Unregister.
bool IMAGE_LAYOUT::Register(IMAGE_LAYOUT* layout, int32_t family) {
  if (layout == nullptr || layout->m_family != -1) {
    return false;
  }
  // The first layout under a key stays. The refused one keeps family -1 and is not linked, so
  // unregistering it later does not disturb the first.
  if (Find(family, layout->m_key) != nullptr) {
    LogWarning("IMAGE_LAYOUT %s: key %d registered twice", layout->m_name, layout->m_key);
    return false;
  }
  layout->m_family = family;
  layout->m_next = g_layouts;
  g_layouts = layout;
  Index().Set(ID_TABLE<IMAGE_LAYOUT>::Key(family, layout->m_key), layout);
  ++g_generation;
  return true;
}

const IMAGE_LAYOUT* IMAGE_LAYOUT::Find(int32_t family, int32_t key) {
  return Index().Find(ID_TABLE<IMAGE_LAYOUT>::Key(family, key));
}

uint32_t IMAGE_LAYOUT::GetGeneration() { return g_generation; }

// Walks the links rather than the layouts, so the head and a later entry are removed in the same
// way. A layout that is not in the list changes nothing, not even the generation.
void IMAGE_LAYOUT::Unregister(IMAGE_LAYOUT* layout) {
  for (IMAGE_LAYOUT** link = &g_layouts; *link != nullptr; link = &(*link)->m_next) {
    if (*link == layout) {
      // The index entry goes first, because its key is built from m_family, which is reset below.
      Index().Erase(ID_TABLE<IMAGE_LAYOUT>::Key(layout->m_family, layout->m_key));
      ++g_generation;
      *link = layout->m_next;
      layout->m_next = nullptr;
      layout->m_family = -1;
      return;
    }
  }
}

REGISTERED_IMAGE_LAYOUT::REGISTERED_IMAGE_LAYOUT(int32_t family, int32_t key, uint32_t imageSize, const char* name,
                                                 void (*build)(IMAGE_LAYOUT& layout))
    : m_layout(key, imageSize, name) {
  // The table is filled before the layout is registered, so Find does not hand out a half-built
  // one. If the key is taken, this layout is still usable through Get, while Find answers the
  // earlier one.
  build(m_layout);
  IMAGE_LAYOUT::Register(&m_layout, family);
}

REGISTERED_IMAGE_LAYOUT::~REGISTERED_IMAGE_LAYOUT() { IMAGE_LAYOUT::Unregister(&m_layout); }

// ---------------------------------------------------------------- element layouts

const IMAGE_LAYOUT& VectorElementLayout() {
  // Built on the first call, so the static layouts that name it as their element can be
  // constructed in any order.
  static const IMAGE_LAYOUT layout = [] {
    // The image is 16 bytes but the fields start at 0, 4 and 8. The size sets the step from one
    // element to the next, and the last 4 bytes belong to no field: decoding ignores them and
    // encoding leaves them as the caller's buffer had them.
    IMAGE_LAYOUT element(0, 16, "VECTOR");
    element.AddField(IMAGE_FIELDS<VECTOR>::Value<&VECTOR::x>(0));
    element.AddField(IMAGE_FIELDS<VECTOR>::Value<&VECTOR::y>(4));
    element.AddField(IMAGE_FIELDS<VECTOR>::Value<&VECTOR::z>(8));
    return element;
  }();
  return layout;
}

}  // namespace VYN::KCORE
