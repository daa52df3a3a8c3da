#pragma once
// Stored-image layouts.
//
// Databanks and other stored data hold 32-bit memory images of objects: a
// virtual-table word, 4-byte pointer slots, packed object ids, raw-data
// patches and plain values at fixed offsets. A live 64-bit object cannot be
// those bytes, so every class that can come from an image registers its
// layout once: a table of fields (image offset, width, kind) bound to the
// members of the live class. The loader builds the live object from the image
// through the table, and the same table writes images back (export, tests).
//
// Every offset and width is checked against the image size before a byte is
// read or written.
//
// A vector in an image is three 4-byte words {begin, end, capacity},
// relocated like pointers, its elements elsewhere in the image and decoded
// through their own type's layout (VECTOR fields). An engine string is
// {buffer, length, capacity}, its characters elsewhere in the image (STRING
// fields). Elements hold values and packed ids only. An owned array is
// {pointer (relocated), int32 count} (ARRAY fields): count bytes, or count
// relocated pointers to zero-terminated texts. Where a block of elements or
// characters lies, and where each text ends, is checked by the loader
// (ResolveBlock, ResolveText) before a byte of it is read.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

// The string-vector fields hold their texts by value.
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCORE {

class IMAGE_LAYOUT;

enum class IMAGE_FIELD_KIND : uint8_t {
  VALUE,      // plain bytes, little-endian, copied to the member
  POINTER,    // 4-byte slot holding an image offset resolved by the loader
  PACKED_ID,  // 4-byte packed object id, kept as stored
  RAW_PATCH,  // 4-byte slot that the loader patches with a raw data block
  VTABLE,     // 4-byte slot whose stored value means nothing
  VECTOR,     // 12 bytes {begin, end, capacity}, relocated; elements elsewhere
  STRING,     // 12 bytes {buffer (relocated), length, capacity}
  ARRAY,      // 8 bytes {pointer (relocated), int32 count}: bytes or text pointers
};

// What a loader supplies to resolve slots that refer to other data.
class IMAGE_DECODE_CONTEXT {
 public:
  // Turns a stored pointer slot into the live address it stands for; null
  // when the slot is 0 or cannot be resolved (the loader reports that).
  virtual void* ResolvePointer(uint32_t storedValue) = 0;
  virtual void* ResolveRawPatch(uint32_t storedValue) = 0;
  // The size bytes that a relocated slot points at, when all of them lie in
  // data the loader holds; null otherwise (the loader reports that).
  virtual const uint8_t* ResolveBlock(uint32_t storedValue, uint32_t size) { return nullptr; }
  // The zero-terminated text that a relocated slot points at, its length
  // (without the zero) in length, when the text and its zero lie in data the
  // loader holds; null otherwise (the loader reports that).
  virtual const char* ResolveText(uint32_t storedValue, uint32_t& length) { return nullptr; }
  // A field of the object being decoded holds a value that no object can
  // have (the field is left empty): the loader warns with the text and
  // names the object and where its data comes from.
  virtual void WarnObjectField(const char* text);
  // The same through a context that may be null (a plain warning then).
  static void WarnField(IMAGE_DECODE_CONTEXT* context, const char* text);

 protected:
  ~IMAGE_DECODE_CONTEXT() = default;
};

// What a writer supplies to turn live pointers back into stored slots.
class IMAGE_ENCODE_CONTEXT {
 public:
  virtual uint32_t EncodePointer(const void* live) = 0;
  virtual uint32_t EncodeRawPatch(const void* live) = 0;
  // Places size bytes elsewhere in the image; first and end receive the
  // slot values of the block's first byte and of the byte after its last
  // (0 and 0 when the writer places no blocks).
  virtual void EncodeBlock(const void* bytes, uint32_t size, uint32_t& first, uint32_t& end) {
    first = 0;
    end = 0;
  }
  // Places count 4-byte relocated slots elsewhere in the image, slot i
  // holding slots[i] (a value that EncodeBlock or EncodePointer gave);
  // first receives the slot value of the first one (0 when the writer places
  // no blocks).
  virtual void EncodeSlots(const uint32_t* slots, uint32_t count, uint32_t& first) { first = 0; }
  // As EncodeSlots; end receives the slot value of the byte after the last
  // slot (a vector's end word). 0 and 0 when the writer places no blocks.
  virtual void EncodeSlotRange(const uint32_t* slots, uint32_t count, uint32_t& first, uint32_t& end) {
    first = 0;
    end = 0;
  }
  // Places size bytes elsewhere in the image, as EncodeBlock, of which the
  // count 4-byte words at the byte offsets offsets[i] are relocated slots
  // holding slots[i] (values that EncodeBlock or EncodePointer gave): a block
  // of records that point at further blocks.
  virtual void EncodeBlockWithSlots(const void* bytes, uint32_t size, const uint32_t* offsets,
                                    const uint32_t* slots, uint32_t count, uint32_t& first, uint32_t& end) {
    EncodeBlock(bytes, size, first, end);
  }
  // Places the image of an owned object, written through its own layout
  // with this context, elsewhere in the image; first receives the slot value
  // of its first byte (0 when the writer places no blocks).
  virtual void EncodeNested(const IMAGE_LAYOUT& layout, const void* live, uint32_t& first) { first = 0; }

 protected:
  ~IMAGE_ENCODE_CONTEXT() = default;
};

struct IMAGE_FIELD {
  uint32_t imageOffset;
  uint32_t width;
  IMAGE_FIELD_KIND kind;
  // Both receive the bytes at the field's offset and the field's width.
  void (*decode)(void* live, const uint8_t* source, uint32_t width, IMAGE_DECODE_CONTEXT* context);
  void (*encode)(const void* live, uint8_t* destination, uint32_t width, IMAGE_ENCODE_CONTEXT* context);
  // VECTOR fields: the layout of one element; VALUE fields of an embedded
  // object: its layout.
  const IMAGE_LAYOUT* element = nullptr;
  // Set by the typed builders for a member that their own decode fills
  // plainly (VALUE and PACKED_ID: the first min(width, member size) bytes
  // copied; POINTER and RAW_PATCH: the slot resolved through the context):
  // where the member lies in the live object, its size, and that decode.
  // While decode is still that function, Decode fills the member itself,
  // with the same effect and no call per field.
  int32_t memberOffset = -1;
  uint32_t memberSize = 0;
  void (*plainDecode)(void* live, const uint8_t* source, uint32_t width, IMAGE_DECODE_CONTEXT* context) = nullptr;
  // A reference member (a 4-byte word that holds the stored packed id until
  // the object resolves it after its image is decoded): where it lies in the
  // live object, so that the loader can tell a word its object never
  // resolved. -1 for every other field.
  int32_t referenceOffset = -1;
};

class IMAGE_LAYOUT {
 public:
  static constexpr int32_t MAX_FIELDS = 128;

  IMAGE_LAYOUT(int32_t key, uint32_t imageSize, const char* name);

  int32_t GetKey() const { return m_key; }
  uint32_t GetImageSize() const { return m_imageSize; }
  const char* GetName() const { return m_name; }
  int32_t GetFieldCount() const { return m_fieldCount; }
  const IMAGE_FIELD& GetField(int32_t i) const { return m_fields[i]; }

  // Adds a field; refuses (with a report) a field that does not lie inside
  // the image, one more than the table holds, or a vector whose elements
  // hold more than values and packed ids.
  bool AddField(const IMAGE_FIELD& field);
  // Adds every field of base (the layout of a base class, whose fields lie
  // at the same offsets); false when one is refused.
  bool AddFields(const IMAGE_LAYOUT& base);

  // ---- helpers of the VECTOR and STRING fields ----
  // The count elements of a stored vector (null with count 0 for an empty
  // one, and for one that does not make sense, which is reported).
  static const uint8_t* ResolveVector(const uint8_t* slots, const IMAGE_LAYOUT& element, uint32_t& count,
                                      IMAGE_DECODE_CONTEXT* context);
  // Writes the three words of a vector of size bytes.
  static void EncodeVector(uint8_t* slots, const void* bytes, uint32_t size, IMAGE_ENCODE_CONTEXT* context);
  static void DecodeString(VYN_STRING& member, const uint8_t* slots, IMAGE_DECODE_CONTEXT* context);
  static void EncodeString(const VYN_STRING& member, uint8_t* slots, IMAGE_ENCODE_CONTEXT* context);
  // A vector of strings: 12-byte elements, each a string whose buffer is
  // relocated. Decoding answers the texts (none for a vector that does not
  // make sense, which is reported); a text that cannot be read is empty.
  static void DecodeStringVector(const uint8_t* slots, std::vector<VYN_STRING>& texts, IMAGE_DECODE_CONTEXT* context);
  static void EncodeStringVector(uint8_t* slots, const std::vector<const VYN_STRING*>& texts,
                                 IMAGE_ENCODE_CONTEXT* context);

  // ---- helpers of the ARRAY fields ----
  // A text of an array: its characters (not owned) and its length.
  struct TEXT_VIEW {
    const char* text;
    uint32_t length;
  };
  // The count bytes of a stored byte array (null with count 0 for an empty
  // one, and for one that does not make sense or lies outside the data,
  // which is reported).
  static const uint8_t* ResolveBytes(const uint8_t* slots, uint32_t& count, IMAGE_DECODE_CONTEXT* context);
  static void EncodeBytes(uint8_t* slots, const void* bytes, uint32_t count, IMAGE_ENCODE_CONTEXT* context);
  // The texts of a stored text array, all or none: false (reported, texts
  // empty) when the count, the pointer block or one text breaks the data.
  static bool ResolveTexts(const uint8_t* slots, std::vector<TEXT_VIEW>& texts, IMAGE_DECODE_CONTEXT* context);
  static void EncodeTexts(uint8_t* slots, const std::vector<TEXT_VIEW>& texts, IMAGE_ENCODE_CONTEXT* context);

  // Fills live from the image of an owned object that a relocated slot
  // points at, when all of it lies in data the loader holds. False, with
  // nothing read, otherwise (the loader reports a place outside its data).
  bool DecodeNested(void* live, uint32_t stored, IMAGE_DECODE_CONTEXT* context) const;

  // Fills live from image. False, with nothing read, when the image is
  // shorter than the layout.
  bool Decode(void* live, const uint8_t* image, uint32_t available,
              IMAGE_DECODE_CONTEXT* context) const;
  // Fills only the fields of one kind (a loader that refreshes the raw-data
  // pointers of objects it built earlier). False as Decode.
  bool DecodeKind(void* live, const uint8_t* image, uint32_t available, IMAGE_FIELD_KIND kind,
                  IMAGE_DECODE_CONTEXT* context) const;
  // Writes every field of live into image (size bytes, at least the image
  // size); bytes that no field covers are left as they are.
  bool Encode(const void* live, uint8_t* image, uint32_t size, IMAGE_ENCODE_CONTEXT* context) const;

  // Global registry, by key (a class id or a volume kind, per family).
  static bool Register(IMAGE_LAYOUT* layout, int32_t family);
  static const IMAGE_LAYOUT* Find(int32_t family, int32_t key);
  static void Unregister(IMAGE_LAYOUT* layout);
  // Changes whenever a layout is registered or unregistered.
  static uint32_t GetGeneration();

 private:
  int32_t m_key;
  uint32_t m_imageSize;
  const char* m_name;
  int32_t m_fieldCount = 0;
  IMAGE_FIELD m_fields[MAX_FIELDS];
  int32_t m_family = -1;
  IMAGE_LAYOUT* m_next = nullptr;
};

// A layout that build fills and that stays registered while the object
// lives: a static object beside its class.
class REGISTERED_IMAGE_LAYOUT {
 public:
  REGISTERED_IMAGE_LAYOUT(int32_t family, int32_t key, uint32_t imageSize, const char* name,
                          void (*build)(IMAGE_LAYOUT& layout));
  ~REGISTERED_IMAGE_LAYOUT();
  REGISTERED_IMAGE_LAYOUT(const REGISTERED_IMAGE_LAYOUT&) = delete;
  REGISTERED_IMAGE_LAYOUT& operator=(const REGISTERED_IMAGE_LAYOUT&) = delete;

  const IMAGE_LAYOUT& Get() const { return m_layout; }

 private:
  IMAGE_LAYOUT m_layout;
};

// Families of the registry: each family has its own key space.
enum IMAGE_FAMILY : int32_t {
  IMAGE_FAMILY_BOUNDING_VOLUME = 1,  // keyed by volume kind
  IMAGE_FAMILY_CLASS = 2,            // keyed by class id
  IMAGE_FAMILY_RENDER_DATA = 3,      // render data without a class id, keyed by kind
};

// A 4-byte id that the running program hands out (a script thread's id):
// the image keeps its place, but a stored value names nothing of the run
// that reads it, so the word is never taken (the member keeps the value its
// constructor gave, no id) and is written as -1.
inline IMAGE_FIELD RunIdField(uint32_t imageOffset) {
  return IMAGE_FIELD{imageOffset, 4, IMAGE_FIELD_KIND::VALUE, nullptr,
                     [](const void*, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT*) {
                       const int32_t none = -1;
                       std::memcpy(destination, &none, 4);
                     }};
}

// Typed builders binding image offsets to members of a live class T.
template <typename T>
struct IMAGE_FIELDS {
  // A plain value member: width bytes of the image are copied to the first
  // width bytes of the member (a VECTOR in its 16-byte slot uses 12).
  template <auto Member>
  static IMAGE_FIELD Value(uint32_t imageOffset, uint32_t width = MemberSize<Member>()) {
    static_assert(std::is_trivially_copyable_v<MemberType<Member>>);
    return Plain<Member>(IMAGE_FIELD{imageOffset, width, IMAGE_FIELD_KIND::VALUE, &DecodeValue<Member>,
                                     &EncodeValue<Member>});
  }

  // A bool member in one byte: any byte other than 0 reads as true, so that
  // no stored byte makes an invalid bool; written as 0 or 1.
  template <auto Member>
  static IMAGE_FIELD Bool(uint32_t imageOffset) {
    static_assert(std::is_same_v<MemberType<Member>, bool>);
    return IMAGE_FIELD{imageOffset, 1, IMAGE_FIELD_KIND::VALUE,
                       [](void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT*) {
                         static_cast<T*>(live)->*Member = source[0] != 0;
                       },
                       [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT*) {
                         destination[0] = (static_cast<const T*>(live)->*Member) ? 1 : 0;
                       }};
  }

  // A pointer member resolved through the loader.
  template <auto Member>
  static IMAGE_FIELD Pointer(uint32_t imageOffset) {
    static_assert(std::is_pointer_v<MemberType<Member>>);
    return Plain<Member>(
        IMAGE_FIELD{imageOffset, 4, IMAGE_FIELD_KIND::POINTER, &DecodePointer<Member>, &EncodePointer<Member>});
  }

  // A raw-data pointer member patched by the loader.
  template <auto Member>
  static IMAGE_FIELD RawPatch(uint32_t imageOffset) {
    static_assert(std::is_pointer_v<MemberType<Member>>);
    return Plain<Member>(
        IMAGE_FIELD{imageOffset, 4, IMAGE_FIELD_KIND::RAW_PATCH, &DecodeRaw<Member>, &EncodeRaw<Member>});
  }

  // A packed object id member (4 bytes), kept as stored.
  template <auto Member>
  static IMAGE_FIELD PackedId(uint32_t imageOffset) {
    static_assert(sizeof(MemberType<Member>) == 4);
    return Plain<Member>(
        IMAGE_FIELD{imageOffset, 4, IMAGE_FIELD_KIND::PACKED_ID, &DecodeValue<Member>, &EncodeValue<Member>});
  }

  // The virtual-table word: read as nothing, written as 0.
  static IMAGE_FIELD VTable(uint32_t imageOffset = 0) {
    return IMAGE_FIELD{imageOffset, 4, IMAGE_FIELD_KIND::VTABLE, nullptr, nullptr};
  }

  // A std::vector member whose elements decode through the layout that
  // Element() answers (a function returning const IMAGE_LAYOUT&).
  template <auto Member, auto Element>
  static IMAGE_FIELD Vector(uint32_t imageOffset) {
    return IMAGE_FIELD{imageOffset, 12, IMAGE_FIELD_KIND::VECTOR, &DecodeVector<Member, Element>,
                       &EncodeVector<Member, Element>, &Element()};
  }

  // A byte-vector member stored as {pointer, count} (ARRAY).
  template <auto Member>
  static IMAGE_FIELD Bytes(uint32_t imageOffset) {
    return IMAGE_FIELD{imageOffset, 8, IMAGE_FIELD_KIND::ARRAY,
                       [](void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
                         auto& member = static_cast<T*>(live)->*Member;
                         uint32_t count = 0;
                         const uint8_t* bytes = IMAGE_LAYOUT::ResolveBytes(source, count, context);
                         member.assign(bytes, bytes + (bytes != nullptr ? count : 0));
                       },
                       [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
                         const auto& member = static_cast<const T*>(live)->*Member;
                         IMAGE_LAYOUT::EncodeBytes(destination, member.data(), static_cast<uint32_t>(member.size()),
                                                   context);
                       }};
  }

  // A vector-of-texts member (elements built from (characters, length),
  // answering c_str() and size()) stored as {pointer to the text pointers,
  // count} (ARRAY).
  template <auto Member>
  static IMAGE_FIELD Texts(uint32_t imageOffset) {
    return IMAGE_FIELD{imageOffset, 8, IMAGE_FIELD_KIND::ARRAY,
                       [](void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
                         auto& member = static_cast<T*>(live)->*Member;
                         member.clear();
                         std::vector<IMAGE_LAYOUT::TEXT_VIEW> texts;
                         if (!IMAGE_LAYOUT::ResolveTexts(source, texts, context)) return;
                         member.reserve(texts.size());
                         for (const IMAGE_LAYOUT::TEXT_VIEW& text : texts) member.emplace_back(text.text, text.length);
                       },
                       [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
                         const auto& member = static_cast<const T*>(live)->*Member;
                         std::vector<IMAGE_LAYOUT::TEXT_VIEW> texts;
                         texts.reserve(member.size());
                         for (const auto& text : member)
                           texts.push_back({text.c_str(), static_cast<uint32_t>(text.size())});
                         IMAGE_LAYOUT::EncodeTexts(destination, texts, context);
                       }};
  }

  // An object embedded in the class (not a pointer to one): its image lies
  // inside this one at imageOffset and decodes through the layout that
  // Layout() answers (a function returning const IMAGE_LAYOUT&), named as
  // the field's element so that writers find the slots inside it.
  template <auto Member, auto Layout>
  static IMAGE_FIELD Embedded(uint32_t imageOffset) {
    return IMAGE_FIELD{imageOffset, Layout().GetImageSize(), IMAGE_FIELD_KIND::VALUE,
                       [](void* live, const uint8_t* source, uint32_t width, IMAGE_DECODE_CONTEXT* context) {
                         Layout().Decode(&(static_cast<T*>(live)->*Member), source, width, context);
                       },
                       [](const void* live, uint8_t* destination, uint32_t width, IMAGE_ENCODE_CONTEXT* context) {
                         Layout().Encode(&(static_cast<const T*>(live)->*Member), destination, width, context);
                       },
                       &Layout()};
  }

  // A std::vector member whose elements each hold one VYN_STRING (the
  // element member Text), stored as a vector of strings.
  template <auto Member, auto Text>
  static IMAGE_FIELD StringVector(uint32_t imageOffset) {
    return IMAGE_FIELD{imageOffset, 12, IMAGE_FIELD_KIND::VECTOR,
                       [](void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
                         auto& member = static_cast<T*>(live)->*Member;
                         // The element's text type (the string type, named
                         // through the template so that it need not be
                         // complete here).
                         using TEXT = std::remove_cvref_t<decltype(member[0].*Text)>;
                         std::vector<TEXT> texts;
                         IMAGE_LAYOUT::DecodeStringVector(source, texts, context);
                         member.clear();
                         member.resize(texts.size());
                         for (size_t i = 0; i < texts.size(); ++i) member[i].*Text = texts[i];
                       },
                       [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
                         const auto& member = static_cast<const T*>(live)->*Member;
                         using TEXT = std::remove_cvref_t<decltype(member[0].*Text)>;
                         std::vector<const TEXT*> texts;
                         texts.reserve(member.size());
                         for (const auto& element : member) texts.push_back(&(element.*Text));
                         IMAGE_LAYOUT::EncodeStringVector(destination, texts, context);
                       }};
  }

  // A VYN_STRING member.
  template <auto Member>
  static IMAGE_FIELD String(uint32_t imageOffset) {
    return IMAGE_FIELD{imageOffset, 12, IMAGE_FIELD_KIND::STRING,
                       [](void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
                         IMAGE_LAYOUT::DecodeString(static_cast<T*>(live)->*Member, source, context);
                       },
                       [](const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
                         IMAGE_LAYOUT::EncodeString(static_cast<const T*>(live)->*Member, destination, context);
                       }};
  }

 private:
  template <auto Member>
  using MemberType = std::remove_cvref_t<decltype(std::declval<T&>().*Member)>;

  // The field with the member's place, when its decode is a plain fill of
  // the member (not a bool's, which tests each byte) and the place is
  // known: a data member pointer converted to one of T holds the member's
  // byte offset in T (the Itanium C++ ABI of every compiler this program is
  // built with; a base class's member moves by the base's place).
  template <auto Member>
  static IMAGE_FIELD Plain(IMAGE_FIELD field) {
    using MEMBER = std::remove_reference_t<decltype(std::declval<T&>().*Member)>;
    using OWN = MEMBER T::*;
    if constexpr (!std::is_same_v<std::remove_all_extents_t<MemberType<Member>>, bool> &&
                  std::is_convertible_v<decltype(Member), OWN> && sizeof(OWN) == sizeof(std::ptrdiff_t)) {
      const std::ptrdiff_t offset = std::bit_cast<std::ptrdiff_t>(static_cast<OWN>(Member));
      if (offset >= 0 && static_cast<size_t>(offset) + sizeof(MEMBER) <= sizeof(T)) {
        field.memberOffset = static_cast<int32_t>(offset);
        field.memberSize = static_cast<uint32_t>(sizeof(MEMBER));
        field.plainDecode = field.decode;
      }
    }
    return field;
  }

  template <auto Member>
  static constexpr uint32_t MemberSize() {
    return sizeof(MemberType<Member>);
  }

  template <auto Member>
  static void DecodeValue(void* live, const uint8_t* source, uint32_t width, IMAGE_DECODE_CONTEXT*);
  template <auto Member>
  static void EncodeValue(const void* live, uint8_t* destination, uint32_t width, IMAGE_ENCODE_CONTEXT*);
  template <auto Member>
  static void DecodePointer(void* live, const uint8_t* source, uint32_t width, IMAGE_DECODE_CONTEXT* context);
  template <auto Member>
  static void EncodePointer(const void* live, uint8_t* destination, uint32_t width, IMAGE_ENCODE_CONTEXT* context);
  template <auto Member>
  static void DecodeRaw(void* live, const uint8_t* source, uint32_t width, IMAGE_DECODE_CONTEXT* context);
  template <auto Member>
  static void EncodeRaw(const void* live, uint8_t* destination, uint32_t width, IMAGE_ENCODE_CONTEXT* context);
  template <auto Member, auto Element>
  static void DecodeVector(void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
    auto& member = static_cast<T*>(live)->*Member;
    member.clear();
    const IMAGE_LAYOUT& element = Element();
    uint32_t count = 0;
    const uint8_t* bytes = IMAGE_LAYOUT::ResolveVector(source, element, count, context);
    if (bytes == nullptr) return;
    member.resize(count);
    const uint32_t size = element.GetImageSize();
    for (uint32_t i = 0; i < count; ++i) element.Decode(&member[i], bytes + i * size, size, context);
  }
  template <auto Member, auto Element>
  static void EncodeVector(const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
    const auto& member = static_cast<const T*>(live)->*Member;
    const IMAGE_LAYOUT& element = Element();
    const uint32_t size = element.GetImageSize();
    std::vector<uint8_t> bytes(member.size() * size, 0);
    for (size_t i = 0; i < member.size(); ++i) element.Encode(&member[i], bytes.data() + i * size, size, context);
    IMAGE_LAYOUT::EncodeVector(destination, bytes.data(), static_cast<uint32_t>(bytes.size()), context);
  }
};

template <typename T>
template <auto Member>
void IMAGE_FIELDS<T>::DecodeValue(void* live, const uint8_t* source, uint32_t width, IMAGE_DECODE_CONTEXT*) {
  auto& member = static_cast<T*>(live)->*Member;
  if (width > sizeof(member)) width = sizeof(member);
  using VALUE = std::remove_cvref_t<decltype(member)>;
  if constexpr (std::is_same_v<std::remove_all_extents_t<VALUE>, bool>) {
    // A stored bool is any byte: every non-zero one is true (a raw copy of
    // another value would make a bool the compiler may not test).
    bool* flags = reinterpret_cast<bool*>(&member);
    for (uint32_t i = 0; i < width; ++i) flags[i] = source[i] != 0;
  } else {
    std::memcpy(static_cast<void*>(&member), source, width);
  }
}

template <typename T>
template <auto Member>
void IMAGE_FIELDS<T>::EncodeValue(const void* live, uint8_t* destination, uint32_t width,
                                   IMAGE_ENCODE_CONTEXT*) {
  const auto& member = static_cast<const T*>(live)->*Member;
  if (width > sizeof(member)) width = sizeof(member);
  std::memcpy(destination, static_cast<const void*>(&member), width);
}

template <typename T>
template <auto Member>
void IMAGE_FIELDS<T>::DecodePointer(void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
  uint32_t stored;
  std::memcpy(&stored, source, 4);
  auto& member = static_cast<T*>(live)->*Member;
  member = static_cast<MemberType<Member>>(context && stored ? context->ResolvePointer(stored) : nullptr);
}

template <typename T>
template <auto Member>
void IMAGE_FIELDS<T>::EncodePointer(const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
  const auto& member = static_cast<const T*>(live)->*Member;
  uint32_t stored = (context && member) ? context->EncodePointer(member) : 0;
  std::memcpy(destination, &stored, 4);
}

template <typename T>
template <auto Member>
void IMAGE_FIELDS<T>::DecodeRaw(void* live, const uint8_t* source, uint32_t, IMAGE_DECODE_CONTEXT* context) {
  uint32_t stored;
  std::memcpy(&stored, source, 4);
  auto& member = static_cast<T*>(live)->*Member;
  member = static_cast<MemberType<Member>>(context ? context->ResolveRawPatch(stored) : nullptr);
}

template <typename T>
template <auto Member>
void IMAGE_FIELDS<T>::EncodeRaw(const void* live, uint8_t* destination, uint32_t, IMAGE_ENCODE_CONTEXT* context) {
  const auto& member = static_cast<const T*>(live)->*Member;
  uint32_t stored = (context && member) ? context->EncodeRawPatch(member) : 0;
  std::memcpy(destination, &stored, 4);
}

}  // namespace VYN::KCORE
