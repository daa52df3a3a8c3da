/*
 * Puts a text on the screen through one engine text element, or two in subtitle mode, and keeps a
 * shared list of the texts now shown. The setters store a value and push it to the elements at
 * once: Compose builds the tagged string, the Apply functions hand over placement, colour and
 * font. Show and ShowInViewport need a font; they register the elements with the engine or a
 * viewport and append a reference to the list. UpdateScriptTexts then walks that list, advances
 * the elapsed times, changes subtitle pages and hides the texts whose duration is over. Stored
 * images fill the members directly and InstanciateReferences rebuilds the elements from them,
 * while the "SCR_TEXT" chunk goes through the setters.
 */
#include "GameLayer/Sources/Text/ScriptText.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/Interface2D3D/DisplayFont.h"
#include "3DEngine/Sources/Interface2D3D/IhmText.h"
#include "3DEngine/Sources/M3D/Moteur3D.h"
#include "GameLayer/Sources/ScriptManager/GameLayerLists.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassTest.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/PackedReference.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"

namespace VYN::SINT {

namespace {

// Declared ahead because the descriptor below takes its address, while its body registers
// callbacks that use that descriptor.
void InitScriptTextClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_DESCRIPTOR s_scriptTextDescriptor(VYN_STRING(""), SCRIPT_TEXT::CLASS_ID, nullptr,
                                                     static_cast<int32_t>(sizeof(SCRIPT_TEXT)), &InitScriptTextClass,
                                                     VYN_STRING(""), nullptr);

// Builds the text in storage the caller provides, which has to hold the sizeof(SCRIPT_TEXT) bytes
// given to the descriptor; the arguments pointer is the object's handle.
int32_t ConstructScriptText(void* self, void*, void* arguments) {
  new (self) SCRIPT_TEXT(&s_scriptTextDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructScriptText(void* self, void*, void*) {
  // Ends the object's life only; the storage is not freed here.
  static_cast<SCRIPT_TEXT*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SCRIPT_TEXT();
  return 0;
}

// The callback receives no method number, so the number is fixed by the template argument and each
// method gets its own instantiation. Here self points to a COM_INSTANCE, not to the text as in the
// two callbacks above. A null self or an object of another class is ignored, and the answer is 0
// in either case.
template <int32_t N>
int32_t ScriptTextMethod(void* self, void* result, void* arguments) {
  if (self == nullptr) return 0;
  if (SCRIPT_TEXT* text = SCRIPT_TEXT::From(*static_cast<COM_INSTANCE*>(self))) text->CallMethod(N, arguments, result);
  return 0;
}

template <int32_t... N>
void AddScriptTextMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>) {
  (KSERV::AddScriptMethod(descriptor, 16 + N, &ScriptTextMethod<16 + N>, nullptr), ...);
}

void InitScriptTextClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructScriptText, &DestructScriptText);
  descriptor->AddChunkReader("SCR_TEXT", 1, &SCRIPT_TEXT::ReadChunkV1);
  descriptor->AddChunkReader("SCR_TEXT", 2, &SCRIPT_TEXT::ReadChunkV2);
  // The sequence 0 to 9 becomes the numbers 16 to 25. A method added to CallMethod needs this
  // count raised too, or it gets no callback here.
  AddScriptTextMethods(descriptor, std::make_integer_sequence<int32_t, 10>());  // 16 to 25
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_scriptTextImage(KCORE::IMAGE_FAMILY_CLASS, SCRIPT_TEXT::CLASS_ID,
                                                       SCRIPT_TEXT::IMAGE_SIZE, "SCRIPT_TEXT",
                                                       &SCRIPT_TEXT::BuildImageLayout);

// ---------------------------------------------------------------- shown list

// The shown texts in order of showing. A text hidden while the list is
// walked leaves a null entry that the outermost walk removes at its end.
std::vector<COM_INSTANCE> s_shownTexts;
// While this is above zero, some walk holds an index into the list, so entries are nulled instead
// of erased and nothing slides under that index.
int32_t s_shownWalkDepth = 0;
bool s_shownHoles = false;

void BeginShownWalk() { ++s_shownWalkDepth; }

// Pairs with BeginShownWalk. A return between the two would leave the depth above zero, and from
// then on hidden texts would leave null entries that are never removed.
void EndShownWalk() {
  if (--s_shownWalkDepth > 0 || !s_shownHoles) return;
  s_shownHoles = false;
  s_shownTexts.erase(std::remove_if(s_shownTexts.begin(), s_shownTexts.end(),
                                    [](const COM_INSTANCE& entry) { return entry.IsNull(); }),
                     s_shownTexts.end());
}

// Answers null for a hole, for a handle that fails the address check and for an instance that is
// no SCRIPT_TEXT, so callers test the result before using it.
SCRIPT_TEXT* ShownTextAt(size_t i) {
  const COM_INSTANCE& entry = s_shownTexts[i];
  if (entry.IsNull()) return nullptr;
  COM_HANDLE* handle = entry.GetHandle();
  if (!COM_HANDLE::IsHandleAddress(handle)) return nullptr;
  return KCOM::OfClass<SCRIPT_TEXT>(handle->GetInstance());
}

// The entry taken out of the list: the caller keeps it alive until it is
// done with the text.
COM_INSTANCE TakeShownEntry(size_t i) {
  COM_INSTANCE entry = std::move(s_shownTexts[i]);
  if (s_shownWalkDepth > 0) {
    // Written explicitly so that the hole is a null entry whatever state the move left behind;
    // EndShownWalk recognises holes by IsNull.
    s_shownTexts[i] = COM_INSTANCE();
    s_shownHoles = true;
  } else {
    s_shownTexts.erase(s_shownTexts.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return entry;
}

bool IsPunctuation(char16_t c) { return c == u'.' || c == u'!' || c == u'?' || c == u',' || c == u';'; }

// The characters from 'from' up to but not including 'to'; an empty or reversed range gives an
// empty string.
VYN_STRING_UNICODE Slice(const VYN_STRING_UNICODE& text, int32_t from, int32_t to) {
  VYN_STRING_UNICODE out;
  if (to > from) out.Assign(text.GetBuffer() + from, to - from);
  return out;
}

// The size tag's number: the size truncated toward zero, the int range's
// ends beyond it, 0 for NaN (a size read from data may be any float).
int32_t SizeTagNumber(float size) {
  // NaN is the one value that differs from itself.
  if (!(size == size)) return 0;
  // 2147483520 is the largest float below 2^31; the next one is 2^31 itself, whose cast to int32_t
  // is undefined. The lower end, -2^31, is exactly representable and is caught by the next test.
  if (size >= 2147483520.0f) return std::numeric_limits<int32_t>::max();
  if (size <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(size);
}

// An unknown value counts as left. SetAlignment refuses such values, but an alignment decoded from
// an image has not passed through it.
const char* ParagraphTag(int32_t alignment) {
  switch (alignment) {
    case SCRIPT_TEXT::ALIGN_RIGHT: return "{P:R}";
    case SCRIPT_TEXT::ALIGN_CENTRE: return "{P:C}";
    case SCRIPT_TEXT::ALIGN_JUSTIFIED: return "{P:J}";
    default: return "{P:L}";
  }
}

// The 16-bit text of an image: {buffer, length in characters, capacity in
// bytes}; the characters are followed by a zero character.
void DecodeScriptTextText(void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
  // The field decoder gets the whole object as live and the 12 stored bytes as source. Only the
  // buffer and length words are read; the capacity is not needed to rebuild the text.
  auto* text = static_cast<SCRIPT_TEXT*>(live);
  uint32_t buffer = 0;
  int32_t length = 0;
  std::memcpy(&buffer, source, 4);
  std::memcpy(&length, source + 4, 4);
  VYN_STRING_UNICODE value;
  if (buffer != 0 && length != 0) {
    // The upper bound keeps length * 2 at or below 0x7FFFFFFE, so the byte count below cannot
    // wrap.
    if (length < 0 || length > 0x3FFFFFFF || context == nullptr) {
      LogWarning("SCRIPT_TEXT : a stored text of %d characters at 0x%08X makes no sense; the text is empty", length,
                 buffer);
    } else if (const uint8_t* bytes = context->ResolveBlock(buffer, static_cast<uint32_t>(length) * 2)) {
      // Copied into a char16_t array because the resolved block is a byte pointer with no promise
      // of alignment. A block that does not resolve leaves the text empty.
      std::vector<char16_t> characters(static_cast<size_t>(length));
      std::memcpy(characters.data(), bytes, static_cast<size_t>(length) * 2);
      value.Assign(characters.data(), length);
    }
  }
  // As stored: the typography was simplified when the text was set.
  text->SetStoredText(value);
}

void EncodeScriptTextText(const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
  const VYN_STRING_UNICODE& text = static_cast<const SCRIPT_TEXT*>(live)->GetText();
  // An empty text keeps all three words at zero, which the decoder reads back as empty. For "AB"
  // the length word is 2 and the capacity word 6, since the capacity counts the closing zero
  // character and the length does not.
  uint32_t words[3] = {0, 0, 0};
  const int32_t length = text.GetSize();
  if (length > 0 && context != nullptr) {
    std::vector<char16_t> characters(text.GetBuffer(), text.GetBuffer() + length);
    characters.push_back(0);
    uint32_t end = 0;
    context->EncodeBlock(characters.data(), static_cast<uint32_t>(characters.size() * 2), words[0], end);
    words[1] = static_cast<uint32_t>(length);
    words[2] = static_cast<uint32_t>(characters.size() * 2);
  }
  std::memcpy(destination, words, sizeof(words));
}

// Adapts the SCRIPT_TEXTS interface to the static update and supplies the game time step in
// milliseconds, the unit in which durations and page times are therefore counted. It has no state,
// so one static object serves.
class SCRIPT_TEXT_LIST : public SCRIPT_TEXTS {
 public:
  void UpdateScriptTexts() override { SCRIPT_TEXT::UpdateScriptTexts(GetGameTimeStepMs()); }
};

SCRIPT_TEXT_LIST s_scriptTextList;

}  // namespace

void InstallScriptTextHooks() { SCRIPT_TEXTS::Install(&s_scriptTextList); }

KCOM::COMMUNICATOR_DESCRIPTOR* SCRIPT_TEXT::GetClassDescriptor() { return &s_scriptTextDescriptor; }

SCRIPT_TEXT* SCRIPT_TEXT::From(const COM_INSTANCE& reference) {
  if (reference.IsNull()) return nullptr;
  return KCOM::OfClass<SCRIPT_TEXT>(reference.GetCommunicatorNoArgs());
}

// Binds the stored offsets to the members. The elements and the viewport reference are not part of
// the image: InstanciateReferences makes new elements and empties the viewport.
void SCRIPT_TEXT::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SCRIPT_TEXT>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(KCOM::DATA_BANK_IMAGE::ReferenceField<SCRIPT_TEXT, &SCRIPT_TEXT::m_font>(FONT_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_TEXT::m_alignment>(ALIGNMENT_OFFSET));
  // The text needs its own pair of functions because its stored form is three 32-bit words, one of
  // them a buffer address, and not the bytes of the live string object.
  layout.AddField(KCORE::IMAGE_FIELD{TEXT_OFFSET, 12, KCORE::IMAGE_FIELD_KIND::STRING, &DecodeScriptTextText,
                                     &EncodeScriptTextText});
  layout.AddField(FIELDS::Value<&SCRIPT_TEXT::m_placementMode>(PLACEMENT_MODE_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_TEXT::m_x>(X_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_TEXT::m_y>(Y_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_TEXT::m_left>(LEFT_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_TEXT::m_right>(RIGHT_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_TEXT::m_top>(TOP_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_TEXT::m_bottom>(BOTTOM_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_TEXT::m_colour>(COLOUR_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_TEXT::m_size>(SIZE_OFFSET));
  layout.AddField(FIELDS::Bool<&SCRIPT_TEXT::m_inViewport>(IN_VIEWPORT_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_TEXT::m_elapsed>(ELAPSED_OFFSET));
  layout.AddField(FIELDS::Value<&SCRIPT_TEXT::m_duration>(DURATION_OFFSET));
  layout.AddField(FIELDS::Bool<&SCRIPT_TEXT::m_paused>(PAUSED_OFFSET));
  layout.AddField(FIELDS::Bool<&SCRIPT_TEXT::m_subtitleMode>(SUBTITLE_OFFSET));
  layout.AddField(FIELDS::Bool<&SCRIPT_TEXT::m_exclusive>(EXCLUSIVE_OFFSET));
  layout.AddField(FIELDS::Bool<&SCRIPT_TEXT::m_fullWidth>(FULL_WIDTH_OFFSET));
}

// ---------------------------------------------------------------- life

SCRIPT_TEXT::SCRIPT_TEXT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {
  // The element comes first because the setters below write to the elements that exist. The
  // alignment precedes the position, which reads it: left-aligned at (50, 50), the element spans
  // 50 to 100 across and 0 to 100 down.
  m_elements.push_back(NewElement());
  SetAlignment(ALIGN_LEFT);
  SetPosition(50.0f, 50.0f);
  SetPackedColor(COLOR(0xFFFFFFFFu));
  SetSize(100.0f);
}

SCRIPT_TEXT::~SCRIPT_TEXT() {
  m_viewport.Clear();
  m_font.Clear();
  ReleaseElements();
  m_pages.clear();
}

COM_INSTANCE SCRIPT_TEXT::NewElement() const {
  // The element is created in the database of this text's handle, or with a null database when the
  // text has no handle.
  DATABASE* database = GetHandle() != nullptr ? GetHandle()->GetDatabase() : nullptr;
  COM_INSTANCE element(M3D::IHM_ELEMENT_TEXT::GetClassDescriptor()->CreateInstance(database));
  if (M3D::IHM_ELEMENT_TEXT* text = M3D::IHM_ELEMENT_TEXT::From(element)) text->SetVerticalAlignment(0);
  return element;
}

void SCRIPT_TEXT::ReleaseElements() {
  for (COM_INSTANCE& element : m_elements) element.Clear();
  m_elements.clear();
}

M3D::IHM_ELEMENT_TEXT* SCRIPT_TEXT::GetElement(int32_t i) const {
  if (i < 0 || i >= GetElementCount()) return nullptr;
  return M3D::IHM_ELEMENT_TEXT::From(m_elements[static_cast<size_t>(i)]);
}

void SCRIPT_TEXT::InstanciateReferences(int32_t value) {
  COMMUNICATOR::InstanciateReferences(value);
  ReleaseElements();
  m_elements.push_back(NewElement());
  // The font must be turned into a real reference before it is handed to the new elements below.
  InstanciateIfPacked(m_font);
  // A stored text does not resume being shown in a viewport: with the flag cleared, a later Hide
  // addresses the engine and not a viewport that was never joined.
  m_viewport = COM_INSTANCE();
  m_inViewport = false;
  // A loaded text shows as it was set up: the stored placement, colour,
  // font and subtitle mode go to its new element(s).
  if (m_subtitleMode) {
    // Exactly one element exists here, so this call adds the second one and applies placement,
    // colour and font to both; the other branch has to do that itself.
    SetSubtitleMode(true);
  } else {
    ApplyPlacement();
    ApplyColourAndFont();
  }
  Compose();
}

void SCRIPT_TEXT::ReleaseReferences() {
  m_viewport.Clear();
  m_font.Clear();
  ReleaseElements();
  m_pages.clear();
  COMMUNICATOR::ReleaseReferences();
}

// ---------------------------------------------------------------- settings

void SCRIPT_TEXT::SetFont(const COM_INSTANCE& font) {
  // A null font is accepted and passed on, but BeginShowing refuses to show the text until a font
  // is set.
  m_font = font;
  ApplyColourAndFont();
}

void SCRIPT_TEXT::SetPackedColor(COLOR colour) {
  m_colour = colour;
  ApplyColourAndFont();
}

void SCRIPT_TEXT::SetColor(int32_t alpha, int32_t red, int32_t green, int32_t blue) {
  // The components are cut to their low 8 bits, not clamped: 256 becomes 0 and -1 becomes 255.
  SetPackedColor(COLOR(static_cast<uint8_t>(alpha), static_cast<uint8_t>(red), static_cast<uint8_t>(green),
                       static_cast<uint8_t>(blue)));
}

void SCRIPT_TEXT::ApplyColourAndFont() {
  for (int32_t i = 0; i < GetElementCount(); ++i) {
    if (M3D::IHM_ELEMENT_TEXT* element = GetElement(i)) {
      element->SetColor(m_colour);
      element->SetFont(m_font);
    }
  }
}

void SCRIPT_TEXT::SetPosition(float x, float y) {
  // The rectangle members keep their values, just as SetRect keeps the point; whichever of the two
  // was called last decides the placement.
  m_placementMode = PLACED_BY_POINT;
  m_x = x;
  m_y = y;
  ApplyPointRect();
}

void SCRIPT_TEXT::SetRect(float left, float right, float top, float bottom) {
  m_placementMode = PLACED_BY_RECT;
  m_left = left;
  m_right = right;
  m_top = top;
  m_bottom = bottom;
  ApplyRect();
}

void SCRIPT_TEXT::ApplyPlacement() {
  if (m_placementMode == PLACED_BY_RECT) {
    ApplyRect();
  } else {
    ApplyPointRect();
  }
}

void SCRIPT_TEXT::ApplyPointRect() {
  // Builds a rectangle around the anchor so that the paragraph tag aligns the text on it: with x =
  // 30, right-aligned text gets -100 to 30, centred text -70 to 130, and the others 30 to 100.
  // SetAlignment does not call this, so the alignment has to be set before the position, as the
  // constructor and ReadChunk do.
  float left = m_x, right = 100.0f;
  if (m_alignment == ALIGN_RIGHT) {
    left = -100.0f;
    right = m_x;
  } else if (m_alignment == ALIGN_CENTRE) {
    left = m_x - 100.0f;
    right = m_x + 100.0f;
  }
  for (int32_t i = 0; i < GetElementCount(); ++i) {
    if (M3D::IHM_ELEMENT_TEXT* element = GetElement(i)) {
      element->SetLeft(left);
      element->SetRight(right);
      element->SetTop(m_y - 50.0f);
      element->SetBottom(m_y + 50.0f);
    }
  }
}

void SCRIPT_TEXT::ApplyRect() {
  const int32_t n = GetElementCount();
  // Keeps the division below from having a zero divisor.
  if (n == 0) return;
  // The elements share the height in equal bands from the top: with top 80, bottom 100 and two
  // elements, the bands are 80 to 90 and 90 to 100.
  const float h = (m_bottom - m_top) / static_cast<float>(n);
  for (int32_t i = 0; i < n; ++i) {
    if (M3D::IHM_ELEMENT_TEXT* element = GetElement(i)) {
      element->SetLeft(m_left);
      element->SetRight(m_right);
      element->SetTop(m_top + static_cast<float>(i) * h);
      element->SetBottom(m_top + static_cast<float>(i + 1) * h);
    }
  }
}

void SCRIPT_TEXT::SetText(const VYN_STRING_UNICODE& text) {
  // What is kept is the simplified text, so pagination counts its characters and WriteChunk stores
  // it in that form.
  VYN_STRING_UNICODE simplified;
  text.SimplifyTypography(simplified);
  m_text = simplified;
  Compose();
}

void SCRIPT_TEXT::SetText(const VYN_STRING& text) {
  VYN_STRING_UNICODE wide;
  const int32_t n = text.GetSize();
  std::vector<char16_t> characters(static_cast<size_t>(n));
  // The cast to unsigned char prevents sign extension: byte 0xE9 becomes character 0x00E9 and not
  // 0xFFE9.
  for (int32_t i = 0; i < n; ++i) characters[static_cast<size_t>(i)] = static_cast<unsigned char>(text.GetBuffer()[i]);
  if (n > 0) wide.Assign(characters.data(), n);
  SetText(wide);
}

void SCRIPT_TEXT::SetAlignment(int32_t alignment) {
  // A value out of range is dropped and the earlier alignment stays; ReadChunk relies on this for
  // the number it reads.
  if (alignment < ALIGN_LEFT || alignment > ALIGN_JUSTIFIED) return;
  m_alignment = alignment;
  Compose();
}

void SCRIPT_TEXT::SetSize(float size) {
  m_size = size;
  Compose();
}

void SCRIPT_TEXT::SetSubtitleMode(bool on) {
  m_subtitleMode = on;
  if (!on) {
    while (m_elements.size() > 1) {
      m_elements.back().Clear();
      m_elements.pop_back();
    }
    return;
  }
  // Turning the mode on twice must not add a third element.
  if (m_elements.size() != 1) return;
  m_elements.push_back(NewElement());
  // Both elements are placed again, not just the new one, because in rectangle mode the first
  // one's band shrinks to half the height.
  ApplyPlacement();
  ApplyColourAndFont();
}

// ---------------------------------------------------------------- composition

void SCRIPT_TEXT::Compose(const SCRIPT_TEXT_PAGE* page) {
  // The tags go in front of the text: a left-aligned "Hi" of size 100 becomes "{P:L}{S:100}Hi".
  // They are rebuilt in full each time, which is why a change of text, size or alignment ends in
  // this function.
  const std::string tag = ParagraphTag(m_alignment);
  const std::string size = std::to_string(SizeTagNumber(m_size));
  const VYN_STRING whole = m_text.ToString();
  for (int32_t i = 0; i < GetElementCount(); ++i) {
    M3D::IHM_ELEMENT_TEXT* element = GetElement(i);
    if (element == nullptr) continue;
    VYN_STRING line = whole;
    // A page counts in subtitle mode only. Line i goes to element i, and an element beyond the
    // page's lines gets an empty string so that the previous page's line does not linger.
    if (m_subtitleMode && page != nullptr) {
      line = static_cast<size_t>(i) < page->lines.size() ? page->lines[static_cast<size_t>(i)].ToString()
                                                         : VYN_STRING("");
    }
    std::string composed = tag + "{S:" + size + "}";
    composed.append(line.GetBuffer(), static_cast<size_t>(line.GetSize()));
    element->SetText(VYN_STRING(composed.c_str(), static_cast<int32_t>(composed.size())));
  }
}

// Depends on its arguments alone and touches no member. An empty text gives no segment and so no
// page.
std::vector<SCRIPT_TEXT_PAGE> SCRIPT_TEXT::PaginateText(const VYN_STRING_UNICODE& text, float duration) {
  const int32_t length = text.GetSize();
  // 1. Segments, each ended by a run of punctuation (the run included).
  std::vector<VYN_STRING_UNICODE> segments;
  int32_t start = 0;
  for (int32_t i = 0; i < length;) {
    if (!IsPunctuation(text[i])) {
      ++i;
      continue;
    }
    while (i < length && IsPunctuation(text[i])) ++i;
    // The blank after the punctuation opens the next segment: "Wait... what?" gives "Wait..." and
    // " what?".
    segments.push_back(Slice(text, start, i));
    start = i;
  }
  if (start < length) segments.push_back(Slice(text, start, length));

  // 2. Pieces of at most LINE_LIMIT characters, cut at a blank left of the
  // cut index (the blank goes); a word that reaches back to the start is cut
  // at the cut index, every character kept.
  std::vector<VYN_STRING_UNICODE> pieces;
  for (const VYN_STRING_UNICODE& segment : segments) {
    VYN_STRING_UNICODE rest = segment;
    while (rest.GetSize() > LINE_LIMIT) {
      // A short rest is cut earlier so that more is left for the following piece: for a rest of 44
      // characters, a blank at index 34 leaves 9, where one at index 39 would leave 4. LINE_LIMIT
      // must not drop below 34, or the index could lie outside the rest.
      const int32_t cut = rest.GetSize() < 45 ? 34 : 39;
      int32_t k = cut;
      while (k > 0 && rest[k] != u' ') --k;
      // The search can stop at index 0 without having found a blank, hence this second test. A
      // blank at index 0 gives an empty piece but still shortens the rest by one character, so the
      // loop ends.
      if (rest[k] == u' ') {
        pieces.push_back(Slice(rest, 0, k));
        rest = Slice(rest, k + 1, rest.GetSize());
      } else {
        pieces.push_back(Slice(rest, 0, cut));
        rest = Slice(rest, cut, rest.GetSize());
      }
    }
    pieces.push_back(rest);
  }

  // 3. Lines: a piece that would bring the line to the limit starts a new
  // one (the line closed even when empty).
  std::vector<VYN_STRING_UNICODE> lines;
  VYN_STRING_UNICODE line;
  for (const VYN_STRING_UNICODE& piece : pieces) {
    if (line.GetSize() + piece.GetSize() >= LINE_LIMIT) {
      lines.push_back(line);
      line = piece;
    } else {
      // Pieces are joined without a separator, since a blank that followed the punctuation is
      // still at the front of its piece.
      line += piece;
    }
  }
  if (!line.IsEmpty()) lines.push_back(line);

  // 4. Pages of two lines, each a share of the duration by its characters.
  std::vector<SCRIPT_TEXT_PAGE> pages;
  float pageStart = 0.0f;
  for (size_t i = 0; i < lines.size(); i += 2) {
    SCRIPT_TEXT_PAGE page;
    page.lines.push_back(lines[i]);
    // With an odd number of lines the last page gets an empty second line, so a page has two lines
    // in every case.
    page.lines.push_back(i + 1 < lines.size() ? lines[i + 1] : VYN_STRING_UNICODE());
    const int32_t characters = page.lines[0].GetSize() + page.lines[1].GetSize();
    page.start = pageStart;
    // With 100 characters and a duration of 5000, a page of 60 characters lasts 3000. Blanks
    // dropped at cuts belong to no page: if one is missing, the last page ends at 4950 and its
    // lines stay up until the duration is over.
    page.end = pageStart + (length > 0 ? static_cast<float>(characters) / static_cast<float>(length) : 0.0f) * duration;
    pageStart = page.end;
    pages.push_back(std::move(page));
  }
  return pages;
}

void SCRIPT_TEXT::Paginate(float duration) { m_pages = PaginateText(m_text, duration); }

// ---------------------------------------------------------------- showing

bool SCRIPT_TEXT::BeginShowing(float duration) {
  // Tested before anything changes, so a refused call hides no other text and adds no list entry.
  if (m_font.IsNull()) {
    LogWarning("SCRIPT_TEXT %d : shown without a font; it stays hidden", LogId());
    return false;
  }
  // Runs before this text is appended, otherwise the walk would hide the text about to be shown.
  // An exclusive text that is empty leaves the others alone.
  if (m_exclusive && !m_text.IsEmpty()) HideExclusiveTexts();
  s_shownTexts.push_back(COM_INSTANCE(this));
  m_duration = duration;
  m_paused = false;
  m_inViewport = false;
  m_elapsed = 0.0f;
  // Equal to no page index, so the first update that finds a page composes it.
  m_currentPage = -1;
  return true;
}

void SCRIPT_TEXT::Show(float duration) {
  if (!BeginShowing(duration)) return;
  // Page times are shares of the duration, so a zero or negative one would give no page a span in
  // which it could be chosen.
  if (m_subtitleMode && duration > 0.0f) Paginate(duration);
  M3D::MOTEUR_3D* engine = M3D::MOTEUR_3D::Instance();
  for (const COM_INSTANCE& reference : m_elements) {
    if (m_exclusive || m_fullWidth) {
      if (M3D::IHM_ELEMENT_TEXT* element = M3D::IHM_ELEMENT_TEXT::From(reference))
        element->SetStretchToScreen(true, false);
    }
    engine->AddToDisplay(reference, false);
  }
  Compose();
}

void SCRIPT_TEXT::ShowInViewport(float duration, const COM_INSTANCE& viewport) {
  auto* target = viewport.IsNull() ? nullptr : KCOM::OfClass<M3D::VIEWPORT>(viewport.GetCommunicatorNoArgs());
  // Checked ahead of BeginShowing, so that a wrong viewport does not cost the exclusive texts
  // their place.
  if (target == nullptr) {
    LogWarning("SCRIPT_TEXT %d : shown in no viewport; it stays hidden", LogId());
    return;
  }
  if (!BeginShowing(duration)) return;
  // Has to follow BeginShowing, which resets m_inViewport; Hide uses both members to find where
  // the elements were added.
  m_viewport = viewport;
  m_inViewport = true;
  for (const COM_INSTANCE& reference : m_elements) target->AddInterfaceElement(reference);
  Compose();
}

void SCRIPT_TEXT::Hide(int32_t index) {
  // The elements leave the place they were added to. A viewport that no longer resolves is
  // skipped, and the list entry is still removed.
  if (m_inViewport) {
    auto* target = m_viewport.IsNull() ? nullptr : KCOM::OfClass<M3D::VIEWPORT>(m_viewport.GetCommunicatorNoArgs());
    if (target != nullptr)
      for (const COM_INSTANCE& reference : m_elements) target->RemoveInterfaceElement(reference);
  } else if (M3D::MOTEUR_3D* engine = M3D::MOTEUR_3D::GetInstancePointer()) {
    for (const COM_INSTANCE& reference : m_elements) engine->RemoveFromDisplay(reference);
  }
  m_pages.clear();
  // The list's hold on this text goes last, when nothing of it is used any
  // more.
  COM_INSTANCE entry;
  // -1 searches the list from its end for this text. Any other index is taken as this text's own
  // position without a check, which the walks can promise because entries do not move while a walk
  // is open.
  if (index == -1) {
    for (size_t i = s_shownTexts.size(); i-- > 0;) {
      if (ShownTextAt(i) == this) {
        entry = TakeShownEntry(i);
        break;
      }
    }
  } else if (index >= 0 && static_cast<size_t>(index) < s_shownTexts.size()) {
    entry = TakeShownEntry(static_cast<size_t>(index));
  }
}

bool SCRIPT_TEXT::IsShown() const {
  for (size_t i = 0; i < s_shownTexts.size(); ++i)
    if (ShownTextAt(i) == this) return true;
  return false;
}

bool SCRIPT_TEXT::GetBounds(float& left, float& right, float& top, float& bottom) const {
  // With the two elements of subtitle mode there is no single box, so the answer is false and the
  // outputs are left as they were.
  if (GetElementCount() != 1) return false;
  M3D::IHM_ELEMENT_TEXT* element = GetElement(0);
  return element != nullptr && element->GetTextBounds(nullptr, left, right, top, bottom, true);
}

void SCRIPT_TEXT::HideExclusiveTexts() {
  BeginShownWalk();
  // Going backwards by index, the walk does not meet entries appended meanwhile, and it survives a
  // reallocation of the list.
  for (size_t i = s_shownTexts.size(); i-- > 0;) {
    SCRIPT_TEXT* text = ShownTextAt(i);
    if (text != nullptr && text->m_exclusive) text->Hide(static_cast<int32_t>(i));
  }
  EndShownWalk();
}

void SCRIPT_TEXT::UpdateScriptTexts(float dtMs) {
  BeginShownWalk();
  for (size_t i = s_shownTexts.size(); i-- > 0;) {
    SCRIPT_TEXT* text = ShownTextAt(i);
    // A paused text neither ages nor expires.
    if (text == nullptr || text->m_paused) continue;
    text->m_elapsed += dtMs;
    if (text->m_subtitleMode) {
      for (size_t p = 0; p < text->m_pages.size(); ++p) {
        const SCRIPT_TEXT_PAGE& page = text->m_pages[p];
        // The end is excluded and equals the next page's start, so no moment falls into two pages
        // or between two.
        if (page.start <= text->m_elapsed && text->m_elapsed < page.end) {
          // The strings are rebuilt only when the page changes, not at each update.
          if (text->m_currentPage != static_cast<int32_t>(p)) {
            text->m_currentPage = static_cast<int32_t>(p);
            text->Compose(&page);
          }
          break;
        }
      }
    }
    // A negative duration shows the text until it is hidden explicitly, while 0 ends it at its
    // first update. Hide may drop the last reference, so the text must not be used after this
    // line.
    if (text->m_duration >= 0.0f && text->m_elapsed >= text->m_duration) text->Hide(static_cast<int32_t>(i));
  }
  EndShownWalk();
}

int32_t SCRIPT_TEXT::GetShownTextCount() { return static_cast<int32_t>(s_shownTexts.size()); }

SCRIPT_TEXT* SCRIPT_TEXT::GetShownText(int32_t i) {
  if (i < 0 || i >= GetShownTextCount()) return nullptr;
  return ShownTextAt(static_cast<size_t>(i));
}

void SCRIPT_TEXT::ClearShownTexts() {
  // An open walk still indexes the list, so its size has to stay; the outermost EndShownWalk
  // removes the null entries.
  if (s_shownWalkDepth > 0) {
    for (COM_INSTANCE& entry : s_shownTexts) entry = COM_INSTANCE();
    s_shownHoles = !s_shownTexts.empty();
    return;
  }
  std::vector<COM_INSTANCE> entries;
  // The references are released from the local vector, so a destructor that looks at the shown
  // list finds it already empty. Only the list's hold goes: the elements are taken off the display
  // by Hide, not here.
  entries.swap(s_shownTexts);
}

// ---------------------------------------------------------------- script methods

namespace {
// The letters must follow the reads in CallMethod in kind and order: f for Float, r for
// ObjectOfClass, s for Text, i for Int and b for Bool.
const KSERV::SCRIPT_METHOD_SIGNATURE SCRIPT_TEXT_METHODS[] = {
    {SCRIPT_TEXT::METHOD_SHOW, "f", '-'},        {SCRIPT_TEXT::METHOD_SHOW_IN_VIEWPORT, "fr", '-'},
    {SCRIPT_TEXT::METHOD_HIDE, "", '-'},         {SCRIPT_TEXT::METHOD_SET_FONT, "r", '-'},
    {SCRIPT_TEXT::METHOD_SET_TEXT, "s", '-'},    {SCRIPT_TEXT::METHOD_SET_POSITION, "ff", '-'},
    {SCRIPT_TEXT::METHOD_SET_RECT, "ffff", '-'}, {SCRIPT_TEXT::METHOD_SET_SIZE, "f", '-'},
    {SCRIPT_TEXT::METHOD_SET_COLOR, "iiii", '-'}, {SCRIPT_TEXT::METHOD_SET_FULL_WIDTH, "b", '-'},
};
}  // namespace

const KSERV::SCRIPT_METHOD_SIGNATURE* SCRIPT_TEXT::GetMethodSignatures(int32_t& count) {
  count = static_cast<int32_t>(sizeof(SCRIPT_TEXT_METHODS) / sizeof(SCRIPT_TEXT_METHODS[0]));
  return SCRIPT_TEXT_METHODS;
}

void SCRIPT_TEXT::CallMethod(int32_t number, const void* arguments, void* result) {
  KSERV::ARGUMENT_READER reader(arguments);
  switch (number) {
    case METHOD_SHOW: Show(reader.Float()); return;
    case METHOD_SHOW_IN_VIEWPORT: {
      const float duration = reader.Float();
      bool refused = false;
      const COM_INSTANCE viewport = reader.ObjectOfClass(M3D::VIEWPORT::CLASS_ID, &refused);
      if (viewport.IsNull()) {
        // The flag tells a reference that was turned down from one that was simply not given; only
        // the second case is reported here.
        if (!refused) LogWarning("SCRIPT_TEXT %d, method 17 : no viewport is given; the text stays hidden", LogId());
        return;
      }
      ShowInViewport(duration, viewport);
      return;
    }
    case METHOD_HIDE: Hide(-1); return;
    case METHOD_SET_FONT: {
      // A word that names something else than a font: the font stays.
      bool refused = false;
      const COM_INSTANCE font = reader.ObjectOfClass(FONT_CLASS_ID, &refused);
      // A null reference that was not refused passes and clears the font.
      if (!refused) SetFont(font);
      return;
    }
    case METHOD_SET_TEXT: {
      if (!reader.IsReadableText()) {
        LogWarning("SCRIPT_TEXT %d, method 20 : the argument is no text; the text stays", LogId());
        return;
      }
      SetText(reader.Text());
      return;
    }
    case METHOD_SET_POSITION: {
      // Each read moves the reader on, and C++ does not fix the order in which call arguments are
      // evaluated. Hence all values but the last go into locals first.
      const float x = reader.Float();
      SetPosition(x, reader.Float());
      return;
    }
    case METHOD_SET_RECT: {
      const float left = reader.Float();
      const float right = reader.Float();
      const float top = reader.Float();
      SetRect(left, right, top, reader.Float());
      return;
    }
    case METHOD_SET_SIZE: SetSize(reader.Float()); return;
    case METHOD_SET_COLOR: {
      const int32_t alpha = reader.Int();
      const int32_t red = reader.Int();
      const int32_t green = reader.Int();
      SetColor(alpha, red, green, reader.Int());
      return;
    }
    case METHOD_SET_FULL_WIDTH: SetFullWidth(reader.Bool()); return;
    default: (void)result; return;
  }
}

// ---------------------------------------------------------------- chunk

void SCRIPT_TEXT::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = KCOM::OfClass<SCRIPT_TEXT>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && self != nullptr) self->ReadChunk(*stream, 1);
}

void SCRIPT_TEXT::ReadChunkV2(KCORE::IO_STREAM* stream, void* instance) {
  auto* self = KCOM::OfClass<SCRIPT_TEXT>(static_cast<KCOM::COMMUNICATOR*>(instance));
  if (stream != nullptr && self != nullptr) self->ReadChunk(*stream, 2);
}

bool SCRIPT_TEXT::ReadChunk(KCORE::IO_STREAM& stream, int32_t version) {
  // Everything is read first: a chunk refused changes nothing.
  auto left = [&stream] { return int64_t(stream.GetSize()) - stream.GetPos(); };
  // The three integers read next, 4 bytes each.
  if (left() < 12) {
    LogWarning("SCRIPT_TEXT %d : \"SCR_TEXT\" version %d is cut short; nothing changes", LogId(), version);
    return false;
  }
  int32_t fontClass = 0, fontObject = 0, bytes = 0;
  stream.GetInt(fontClass);
  stream.GetInt(fontObject);
  stream.GetInt(bytes);
  // Tested before the vector is sized, because a negative count would turn into an enormous
  // size_t.
  if (bytes < 0 || bytes > MAX_CHUNK_TEXT_BYTES) {
    LogWarning("SCRIPT_TEXT %d : \"SCR_TEXT\" version %d holds a text of %d bytes (at most %d); nothing changes",
               LogId(), version, bytes, MAX_CHUNK_TEXT_BYTES);
    return false;
  }
  // The bytes that follow the text: 40 in version 2 (alignment, mode, point, rectangle, colour,
  // size) and 20 in version 1, which has neither mode nor rectangle. A version 2 chunk with 10
  // bytes of text thus needs 50 more bytes here.
  const int64_t rest = version >= 2 ? 4 + 4 + 8 + 16 + 4 + 4 : 4 + 8 + 4 + 4;
  if (left() < bytes + rest) {
    LogWarning("SCRIPT_TEXT %d : \"SCR_TEXT\" version %d is cut short; nothing changes", LogId(), version);
    return false;
  }
  std::vector<uint8_t> raw(static_cast<size_t>(bytes));
  if (bytes > 0) stream.GetBytes(raw.data(), bytes);
  int32_t alignment = 0, mode = 0;
  float x = 0, y = 0, l = 0, r = 0, t = 0, b = 0, size = 0;
  uint32_t colour = 0;
  stream.GetInt(alignment);
  if (version >= 2) stream.GetInt(mode);
  stream.GetFloat(x);
  stream.GetFloat(y);
  if (version >= 2) {
    stream.GetFloat(l);
    stream.GetFloat(r);
    stream.GetFloat(t);
    stream.GetFloat(b);
  }
  int32_t packed = 0;
  stream.GetInt(packed);
  colour = static_cast<uint32_t>(packed);
  stream.GetFloat(size);

  COM_INSTANCE font;
  // A zero in either number means that no font is named, and the present one stays. A class that
  // is unknown or no font refuses the whole chunk, whereas an unknown object of a font class costs
  // only the font.
  if (fontClass != 0 && fontObject != 0) {
    const KCOM::CLASS_DESCRIPTOR* type = FindClassDescriptor(fontClass);
    if (type == nullptr || !type->IsKindOf(FONT_CLASS_ID)) {
      LogWarning("SCRIPT_TEXT %d : \"SCR_TEXT\" names object %d_%d, which is no font; nothing changes", LogId(),
                 fontClass, fontObject);
      return false;
    }
    COM_HANDLE* handle = COM_SERVICE::GetHandle(fontClass, fontObject);
    if (handle == nullptr) {
      LogWarning("SCRIPT_TEXT %d : \"SCR_TEXT\" names font %d_%d, which is unknown; the font stays", LogId(),
                 fontClass, fontObject);
    } else {
      font = COM_INSTANCE(handle);
    }
  }

  // The characters up to the first zero one (an odd byte count loses its
  // last byte).
  const int32_t count = bytes / 2;
  std::vector<char16_t> characters(static_cast<size_t>(count));
  if (count > 0) std::memcpy(characters.data(), raw.data(), static_cast<size_t>(count) * 2);
  int32_t n = 0;
  while (n < count && characters[static_cast<size_t>(n)] != 0) ++n;
  VYN_STRING_UNICODE text;
  if (n > 0) text.Assign(characters.data(), n);

  if (!font.IsNull()) SetFont(font);
  SetText(text);
  // Must come before the placement calls, which shape the point rectangle by the alignment.
  SetAlignment(alignment);
  if (version < 2) {
    SetPosition(x, y);
  } else if (mode == PLACED_BY_POINT) {
    // Both forms are stored and the second call sets the mode, so the unused form survives for
    // WriteChunk. With a mode that is neither value, the placement stays as it was.
    SetRect(l, r, t, b);
    SetPosition(x, y);
  } else if (mode == PLACED_BY_RECT) {
    SetPosition(x, y);
    SetRect(l, r, t, b);
  }
  SetPackedColor(COLOR(colour));
  SetSize(size);
  return true;
}

void SCRIPT_TEXT::WriteChunk(KCORE::IO_STREAM& stream) const {
  // A font whose handle fails the address check is written as 0 and 0, which ReadChunk takes as no
  // font named.
  const COM_HANDLE* handle = m_font.IsNull() ? nullptr : m_font.GetHandle();
  if (!COM_HANDLE::IsHandleAddress(handle)) handle = nullptr;
  stream.PutInt(handle != nullptr ? handle->GetClassId() : 0);
  stream.PutInt(handle != nullptr ? handle->GetObjectId() : 0);
  // The size is in bytes, two per character, and no closing zero is written. The order of all
  // fields has to match what ReadChunk reads for version 2.
  stream.PutInt(m_text.GetSize() * 2);
  if (m_text.GetSize() > 0) stream.PutBytes(m_text.GetBuffer(), m_text.GetSize() * 2);
  stream.PutInt(m_alignment);
  stream.PutInt(m_placementMode);
  stream.PutFloat(m_x);
  stream.PutFloat(m_y);
  stream.PutFloat(m_left);
  stream.PutFloat(m_right);
  stream.PutFloat(m_top);
  stream.PutFloat(m_bottom);
  // The colour travels as a signed integer with the same bits; ReadChunk casts it back to
  // unsigned.
  stream.PutInt(static_cast<int32_t>(m_colour.value));
  stream.PutFloat(m_size);
}

}  // namespace VYN::SINT
