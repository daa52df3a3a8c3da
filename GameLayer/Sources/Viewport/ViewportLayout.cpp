/*
 * Keeps an ordered list of viewport rectangles with a background flag, plus the index of the main
 * one, and moves that state between memory and its stored forms. Records arrive through
 * AddViewport, a "VLAY_CHK" chunk, a stored image or a copy of another layout; they leave through
 * the image encoders or as INI text. These paths share m_viewports and m_mainIndex, and an
 * incoming index goes through SetMainViewportIndex, which compares it with the current record
 * count. Records therefore have to be in place before the index is set.
 */
#include "GameLayer/Sources/Viewport/ViewportLayout.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/IniFile/IniFile.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below takes this function's address, while the function
// body in turn names the descriptor.
void InitViewportLayoutClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_viewportLayoutDescriptor(VYN_STRING(""), VIEWPORT_LAYOUT::CLASS_ID, nullptr,
                                                         static_cast<int32_t>(sizeof(VIEWPORT_LAYOUT)),
                                                         &InitViewportLayoutClass, VYN_STRING(""),
                                                         KCOM::COMMUNICATOR::GetClassDescriptor());

void InitViewportLayoutClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  // The descriptor is passed as a template argument, so construction is tied to this one object at
  // compile time. The versions listed in the reader registration below, 1 and 2, must match those
  // ReadChunk accepts, since it refuses any other number.
  KCOM::CLASS_REGISTRATION::SetConstructDestruct<VIEWPORT_LAYOUT, &s_viewportLayoutDescriptor>(descriptor);
  // Layouts read from a databank are built through the stored-image layout
  // below (no virtual table is restored in place).
  KCOM::CLASS_REGISTRATION::AddChunkReaders<VIEWPORT_LAYOUT>(descriptor, "VLAY_CHK",
                                                             std::integer_sequence<int32_t, 1, 2>());
}

// Binds the class id and image size to BuildImageLayout, which supplies the field table for stored
// images.
const KCORE::REGISTERED_IMAGE_LAYOUT s_viewportLayoutImage(KCORE::IMAGE_FAMILY_CLASS, VIEWPORT_LAYOUT::CLASS_ID,
                                                           VIEWPORT_LAYOUT::IMAGE_SIZE, "VIEWPORT_LAYOUT",
                                                           &VIEWPORT_LAYOUT::BuildImageLayout);

// ---- the stored records: a vector of pointers to 20-byte records ----

uint32_t LayoutWord(const uint8_t* bytes) {
  // Copying through memcpy lets the word sit at any byte address, with no alignment needed.
  uint32_t word = 0;
  std::memcpy(&word, bytes, 4);
  return word;
}


// "VLAY_CHK" record bytes by version (four floats, and the background byte
// in version 2), and the main index that follows the records.
constexpr int32_t LAYOUT_RECTANGLE_BYTES = 16;
constexpr int32_t LAYOUT_INDEX_BYTES = 4;

int32_t LayoutBytesLeft(KCORE::IO_STREAM& stream) { return stream.GetSize() - stream.GetPos(); }

// "VIEWPORT_LAYOUT(class::object)" for warnings.
const char* DescribeLayout(const VIEWPORT_LAYOUT& layout, VYN_STRING& text) {
  // The returned pointer belongs to the caller's text, so text must outlive the use of the result.
  // The null check comes first because a copy-constructed layout hands a null handle to its base
  // and can still log warnings.
  if (layout.GetHandle() == nullptr) {
    text = VYN_STRING("VIEWPORT_LAYOUT (no handle)");
    return text.GetBuffer();
  }
  return layout.ToString(text).GetBuffer();
}

}  // namespace

// Rebuilds the list from three words: begin, end and capacity of a stored array of 4-byte slots,
// where a slot holds the stored address of one record. Earlier records are discarded first, so a
// refused image leaves the list empty.
void VIEWPORT_LAYOUT::DecodeRecords(void* live, const uint8_t* source, uint32_t,
                                    KCORE::IMAGE_DECODE_CONTEXT* context) {
  std::vector<VIEWPORT_INFO>& records = static_cast<VIEWPORT_LAYOUT*>(live)->m_viewports;
  records.clear();
  const uint32_t begin = LayoutWord(source), end = LayoutWord(source + 4), capacity = LayoutWord(source + 8);
  // Two zero words are how EncodeRecords writes an empty list, so this is a normal result without
  // a warning, and it is tested before a context is required.
  if (begin == 0 && end == 0) return;
  if (context == nullptr || begin == 0 || end < begin || (end - begin) % 4 != 0 || capacity < end) {
    LogWarning("VIEWPORT_LAYOUT: a stored vector of records {0x%08X, 0x%08X, 0x%08X} makes no sense; no record "
               "is read",
               begin, end, capacity);
    return;
  }
  // With begin 0x100 and end 0x10C the range is 12 bytes, which gives 3 slots. The checks above
  // rule out a negative range and a partial slot.
  const uint32_t count = (end - begin) / 4;
  const uint8_t* slots = context->ResolveBlock(begin, end - begin);
  if (slots == nullptr) return;
  records.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t stored = LayoutWord(slots + 4 * i);
    // A zero slot is treated like an unresolvable one: the record is skipped and the loop goes on.
    // Later records then move up one position in the list.
    const uint8_t* bytes = stored != 0 ? context->ResolveBlock(stored, VIEWPORT_LAYOUT::INFO_IMAGE_SIZE) : nullptr;
    if (bytes == nullptr) {
      LogWarning("VIEWPORT_LAYOUT: stored record %u at 0x%08X lies outside the data; it is dropped", i, stored);
      continue;
    }
    VIEWPORT_INFO info;
    std::memcpy(&info.left, bytes, 4);
    std::memcpy(&info.top, bytes + 4, 4);
    std::memcpy(&info.width, bytes + 8, 4);
    std::memcpy(&info.height, bytes + 12, 4);
    info.background = bytes[16] != 0;
    records.push_back(info);
  }
}

// Writes each record as its own block, then the slots pointing at them, and finally the three
// words that DecodeRecords expects.
void VIEWPORT_LAYOUT::EncodeRecords(const void* live, uint8_t* destination, uint32_t,
                                    KCORE::IMAGE_ENCODE_CONTEXT* context) {
  const std::vector<VIEWPORT_INFO>& records = static_cast<const VIEWPORT_LAYOUT*>(live)->m_viewports;
  uint32_t words[3] = {0, 0, 0};
  if (!records.empty() && context != nullptr) {
    std::vector<uint32_t> slots;
    slots.reserve(records.size());
    for (const VIEWPORT_INFO& info : records) {
      // Zero filling fixes the bytes after the flag at offset 16, so equal records give equal
      // blocks.
      uint8_t bytes[VIEWPORT_LAYOUT::INFO_IMAGE_SIZE] = {};
      std::memcpy(bytes, &info.left, 4);
      std::memcpy(bytes + 4, &info.top, 4);
      std::memcpy(bytes + 8, &info.width, 4);
      std::memcpy(bytes + 12, &info.height, 4);
      bytes[16] = info.background ? 1 : 0;
      uint32_t first = 0, last = 0;
      context->EncodeBlock(bytes, sizeof(bytes), first, last);
      slots.push_back(first);
    }
    // The slot range can only be encoded once the blocks exist, because the slots hold their
    // positions. Capacity is set equal to end, which meets the decoder's rule that capacity is not
    // below end.
    context->EncodeSlotRange(slots.data(), static_cast<uint32_t>(slots.size()), words[0], words[1]);
    words[2] = words[1];
  }
  std::memcpy(destination, words, sizeof(words));
}

void VIEWPORT_LAYOUT::DecodeMainIndex(void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
  auto* layout = static_cast<VIEWPORT_LAYOUT*>(live);
  int32_t index = 0;
  std::memcpy(&index, source, 4);
  // The records lie before the index in the image and are decoded first.
  layout->m_mainIndex = 0;
  // An index that is not below the decoded count is refused and leaves the 0 set above. If three
  // records were stored, one was dropped and the index is 2, the main index becomes 0.
  layout->SetMainViewportIndex(index);
}

void VIEWPORT_LAYOUT::EncodeMainIndex(const void* live, uint8_t* destination, uint32_t,
                                      KCORE::IMAGE_ENCODE_CONTEXT*) {
  std::memcpy(destination, &static_cast<const VIEWPORT_LAYOUT*>(live)->m_mainIndex, 4);
}

VIEWPORT_LAYOUT::VIEWPORT_LAYOUT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

// The copy takes over the other layout's contents but not its handle; the base gets a null one.
VIEWPORT_LAYOUT::VIEWPORT_LAYOUT(const VIEWPORT_LAYOUT& other) : COMMUNICATOR(&s_viewportLayoutDescriptor, nullptr) {
  Assign(other);
}

VIEWPORT_LAYOUT& VIEWPORT_LAYOUT::operator=(const VIEWPORT_LAYOUT& other) {
  if (&other != this) Assign(other);
  return *this;
}

VIEWPORT_LAYOUT::~VIEWPORT_LAYOUT() = default;

KCOM::COMMUNICATOR_DESCRIPTOR* VIEWPORT_LAYOUT::GetClassDescriptor() { return &s_viewportLayoutDescriptor; }

// The handle address is tested before GetCommunicator is called, so a null or unrecognised
// reference yields nullptr.
VIEWPORT_LAYOUT* VIEWPORT_LAYOUT::From(const COM_INSTANCE& reference) {
  if (reference.IsNull() || !COM_HANDLE::IsHandleAddress(reference.GetHandle())) return nullptr;
  return KCOM::OfClass<VIEWPORT_LAYOUT>(reference.GetCommunicator(0));
}

COM_INSTANCE VIEWPORT_LAYOUT::Create() {
  COM_INSTANCE layout;
  layout.CreateNewFromDescriptor(&s_viewportLayoutDescriptor, VYN_STRING(""));
  return layout;
}

// ---------------------------------------------------------------- records

void VIEWPORT_LAYOUT::Assign(const VIEWPORT_LAYOUT& other) {
  // Without this test, Clear would empty the source before it is copied.
  if (&other == this) return;
  Clear();
  m_viewports = other.m_viewports;
  // Comes after the list copy because the index is checked against the new count.
  SetMainViewportIndex(other.m_mainIndex);
  m_name = other.m_name;
}

void VIEWPORT_LAYOUT::Clear() {
  m_mainIndex = 0;
  m_viewports.clear();
}

// Growing the vector can move its storage, so pointers obtained earlier from GetViewport must not
// be kept across this call.
void VIEWPORT_LAYOUT::AddViewport(const VIEWPORT_INFO& info) { m_viewports.push_back(info); }

void VIEWPORT_LAYOUT::RemoveViewport(int32_t index) {
  if (index < 0 || index >= GetViewportCount()) {
    VYN_STRING text;
    LogWarning("%s : RemoveViewport(%d) with %d records; nothing is removed", DescribeLayout(*this, text), index,
               GetViewportCount());
    return;
  }
  // Records after the removed one move down by one, so their indices change.
  m_viewports.erase(m_viewports.begin() + index);
}

// The pointer refers to an element inside the list and holds only until the list is next changed.
// An index out of range gives nullptr and a warning, so callers need to test the result.
const VIEWPORT_INFO* VIEWPORT_LAYOUT::GetViewport(int32_t index) const {
  if (index < 0 || index >= GetViewportCount()) {
    VYN_STRING text;
    LogWarning("%s : GetViewport(%d) with %d records; there is none", DescribeLayout(*this, text), index,
               GetViewportCount());
    return nullptr;
  }
  return &m_viewports[static_cast<size_t>(index)];
}

// On refusal the previous index stays and the result is false. With 3 records, 2 is accepted and 3
// is refused.
bool VIEWPORT_LAYOUT::SetMainViewportIndex(int32_t index) {
  if (index >= GetViewportCount()) {
    VYN_STRING text;
    LogWarning("%s : main viewport index %d is not below the %d records; the main index stays %d",
               DescribeLayout(*this, text), index, GetViewportCount(), m_mainIndex);
    return false;
  }
  m_mainIndex = index;
  return true;
}

// ---------------------------------------------------------------- text form

bool VIEWPORT_LAYOUT::WriteText(KCORE::INI_FILE& file) const {
  file.Clear();
  file.CreateFile();
  // A missing descriptor or GUID becomes an empty string, so SetValue does not get a null pointer.
  const char* guid = GetDescriptor() != nullptr ? GetDescriptor()->GetClassGuid() : nullptr;
  file.SetValue("IDENTIFICATION", "ClassGUID", guid != nullptr ? guid : "");
  file.Commit();
  file.SetInt("VIEWPORTS_INFOS", "ViewportsNumber", GetViewportCount());
  file.SetInt("VIEWPORTS_INFOS", "MainViewportIndex", m_mainIndex);
  file.Commit();
  // The longest name is "VIEWPORT" with ten digits and the terminator, 19 characters, so the
  // buffer suffices.
  char section[32];
  for (int32_t i = 0; i < GetViewportCount(); ++i) {
    const VIEWPORT_INFO& info = m_viewports[static_cast<size_t>(i)];
    std::snprintf(section, sizeof(section), "VIEWPORT%d", i);
    file.SetFloat(section, "Left", info.left);
    file.SetFloat(section, "Top", info.top);
    file.SetFloat(section, "Width", info.width);
    file.SetFloat(section, "Height", info.height);
    file.SetBool(section, "BackgroundViewport", info.background);
    file.Commit();
  }
  return true;
}

// ---------------------------------------------------------------- "VLAY_CHK"

void VIEWPORT_LAYOUT::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  VYN_STRING text;
  // Returns void, which lets the checks below log and leave ReadChunk in one statement.
  auto refuse = [&](const char* why) {
    LogWarning("%s : \"VLAY_CHK\" version %d %s; the chunk is not applied", DescribeLayout(*this, text), version,
               why);
  };
  if (version != 1 && version != 2) return refuse("is not a version this class reads");
  const int32_t recordBytes = LAYOUT_RECTANGLE_BYTES + (version == 2 ? 1 : 0);
  if (LayoutBytesLeft(stream) < 4) return refuse("is cut short in its record count");
  int32_t count = 0;
  stream.GetInt(count);
  // A negative count reads no record.
  const int32_t records = count > 0 ? count : 0;
  const int32_t left = LayoutBytesLeft(stream);
  // Dividing the remaining bytes avoids the overflow that multiplying a huge count could cause,
  // and it bounds the allocation below. In version 2 a record takes 17 bytes: 3 records need 55
  // bytes with the index, so with 54 left (54 - 4) / 17 is 2 and the chunk is refused.
  if (left < LAYOUT_INDEX_BYTES || records > (left - LAYOUT_INDEX_BYTES) / recordBytes)
    return refuse("has more records than bytes left");
  // Records are gathered here first, so the layout stays untouched until the whole chunk has been
  // read.
  std::vector<VIEWPORT_INFO> read(static_cast<size_t>(records));
  for (VIEWPORT_INFO& info : read) {
    stream.GetFloat(info.left);
    stream.GetFloat(info.top);
    stream.GetFloat(info.width);
    stream.GetFloat(info.height);
    if (version == 2) {
      uint8_t background = 0;
      stream.GetUChar(background);
      // Only the value 1 sets the flag here, whereas DecodeRecords accepts any nonzero byte.
      info.background = background == 1;
    }
  }
  int32_t mainIndex = 0;
  stream.GetInt(mainIndex);
  // The records are appended to those already present, and the index read from the chunk counts
  // from the start of the combined list. With 2 records present and 3 read, index 4 is the last
  // valid one.
  m_viewports.insert(m_viewports.end(), read.begin(), read.end());
  SetMainViewportIndex(mainIndex);
}

// ---------------------------------------------------------------- stored image

void VIEWPORT_LAYOUT::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<VIEWPORT_LAYOUT>;
  // The 12 bytes of the vector field are the three words handled by DecodeRecords and
  // EncodeRecords. Offsets and sizes here describe the stored form, so changing them alters which
  // images can be read.
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(
      KCORE::IMAGE_FIELD{VIEWPORTS_OFFSET, 12, KCORE::IMAGE_FIELD_KIND::VECTOR, &DecodeRecords, &EncodeRecords});
  layout.AddField(
      KCORE::IMAGE_FIELD{MAIN_INDEX_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::VALUE, &DecodeMainIndex, &EncodeMainIndex});
  layout.AddField(FIELDS::String<&VIEWPORT_LAYOUT::m_name>(NAME_OFFSET));
}

}  // namespace VYN::SINT
