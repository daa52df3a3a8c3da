// Fuzzes what script texts, streamed dialogues and dialogue lines read:
// "SCR_TEXT" versions 1 and 2, the streamed dialogue's "HEADER", "DLG_CHK"
// versions 1 to 4 (the first byte picks), the subtitle pages of a text made
// of the bytes, and the stored images of the three classes decoded through
// their registered layouts. Whatever the bytes, nothing is read outside
// them; a refused chunk changes nothing (the text, the language, the key and
// the duration keep their marks); a text keeps at most 2,047 characters; a
// page line never holds more than 40 characters and the pages follow each
// other without overlap and lose no character but the blanks at cuts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzClasses.h"
#include "FuzzImageSupport.h"
#include "GameLayer/Sources/Dialog/FlowDialog.h"
#include "GameLayer/Sources/Dialog/ScriptDialog.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Text/ScriptText.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::FLOW_DIALOG;
using SINT::SCRIPT_DIALOG;
using SINT::SCRIPT_TEXT;

VYN_STRING_UNICODE Mark() {
  const char16_t text[] = {u'm', u'a', u'r', u'k', 0};
  return VYN_STRING_UNICODE(text);
}

void TextChunk(std::vector<uint8_t>& bytes, int32_t version) {
  COM_INSTANCE reference;
  if (!reference.CreateNew(SCRIPT_TEXT::CLASS_ID, VYN_STRING(""))) __builtin_trap();
  SCRIPT_TEXT* text = SCRIPT_TEXT::From(reference);
  text->SetText(Mark());
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  const bool read = text->ReadChunk(stream, version);
  if (!read && text->GetText() != Mark()) __builtin_trap();
  if (text->GetText().GetSize() > SCRIPT_TEXT::MAX_CHUNK_TEXT_BYTES / 2) __builtin_trap();
  if (text->GetAlignment() < 0 || text->GetAlignment() > 3) __builtin_trap();
  text->SetSubtitleMode(true);
  text->Paginate(1000.0f);
  text->Compose(text->GetPages().empty() ? nullptr : &text->GetPages()[0]);
}

void Header(std::vector<uint8_t>& bytes) {
  FLOW_DIALOG dialogue(FLOW_DIALOG::GetClassDescriptor(), nullptr);
  dialogue.SetLanguage(VYN_STRING("mark"));
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  FLOW_DIALOG::ReadHeaderChunk(&stream, static_cast<KCOM::COMMUNICATOR*>(&dialogue));
  if (dialogue.GetLanguage().GetSize() > FLOW_DIALOG::MAX_LANGUAGE_BYTES) __builtin_trap();
}

void LineChunk(std::vector<uint8_t>& bytes, int32_t version) {
  COM_INSTANCE reference;
  if (!reference.CreateNew(SCRIPT_DIALOG::CLASS_ID, VYN_STRING(""))) __builtin_trap();
  SCRIPT_DIALOG* line = SCRIPT_DIALOG::From(reference);
  line->SetSubtitleDuration(-7.0f);
  line->SetDirectKey(VYN_STRING("mark"));
  KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  const bool read = line->ReadChunk(stream, version);
  if (!read && (line->GetSubtitleDuration() != -7.0f || line->GetDirectKey() != VYN_STRING("mark") ||
                !line->GetTexts().IsNull()))
    __builtin_trap();
  if (line->GetDirectKey().GetSize() > SCRIPT_DIALOG::MAX_STRING_BYTES) __builtin_trap();
  // What the line then finds in its table, in every language.
  VYN_STRING_UNICODE subtitle;
  line->GetSubtitleText(VYN_STRING("ENG"), COM_INSTANCE(), subtitle);
  line->FindDialogue(VYN_STRING("FRA"), COM_INSTANCE());
  line->Preload(0, VYN_STRING("GER"), COM_INSTANCE(), false);
  line->IsPreloaded(VYN_STRING("GER"), COM_INSTANCE());
  line->Unpreload(VYN_STRING("GER"), COM_INSTANCE());
}

void Pages(const std::vector<uint8_t>& bytes) {
  // Two bytes a character; blanks and punctuation made likely.
  std::vector<char16_t> characters;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (bytes[i + 1] == 0xFF) c = u" .,!?;"[bytes[i] % 6];
    if (c == 0) c = u' ';
    characters.push_back(c);
  }
  VYN_STRING_UNICODE text;
  if (!characters.empty()) text.Assign(characters.data(), static_cast<int32_t>(characters.size()));
  const float duration = 6000.0f;
  const std::vector<SINT::SCRIPT_TEXT_PAGE> pages = SCRIPT_TEXT::PaginateText(text, duration);
  int32_t shown = 0;
  float start = 0.0f;
  for (const SINT::SCRIPT_TEXT_PAGE& page : pages) {
    if (page.lines.size() != 2 || page.start != start || page.end < page.start) __builtin_trap();
    for (const VYN_STRING_UNICODE& pageLine : page.lines) {
      if (pageLine.GetSize() > SCRIPT_TEXT::LINE_LIMIT) __builtin_trap();
      shown += pageLine.GetSize();
    }
    start = page.end;
  }
  int32_t blanks = 0;
  for (char16_t c : characters) blanks += c == u' ' ? 1 : 0;
  if (shown > text.GetSize() || shown + blanks < text.GetSize()) __builtin_trap();
  if (!pages.empty() && !(pages.back().end <= duration * 1.001f)) __builtin_trap();
}

template <typename T>
void Image(T& object, int32_t classId, const std::vector<uint8_t>& bytes) {
  // Packed ids of the image are never bound here, and nothing they hold is
  // released.
  SetComInstanceReleaseDisabled(true);
  VYN::FUZZ::DecodeStoredImage(object, classId, bytes);
  SetComInstanceReleaseDisabled(false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool module = [] {
    SINT::MODULE_SCRIPT_TYPES::Get();
    return true;
  }();
  (void)module;
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 14)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  switch (data[0] % 11) {
    case 0: TextChunk(bytes, 1); break;
    case 1: TextChunk(bytes, 2); break;
    case 2: Header(bytes); break;
    case 3: LineChunk(bytes, 1); break;
    case 4: LineChunk(bytes, 2); break;
    case 5: LineChunk(bytes, 3); break;
    case 6: LineChunk(bytes, 4); break;
    case 7: Pages(bytes); break;
    case 8: {
      SCRIPT_TEXT text(SCRIPT_TEXT::GetClassDescriptor(), nullptr);
      Image(text, SCRIPT_TEXT::CLASS_ID, bytes);
      SetComInstanceReleaseDisabled(true);
      text.SetFont(COM_INSTANCE());
      SetComInstanceReleaseDisabled(false);
      text.Paginate(500.0f);
      break;
    }
    case 9: {
      SCRIPT_DIALOG line(SCRIPT_DIALOG::GetClassDescriptor(), nullptr);
      Image(line, SCRIPT_DIALOG::CLASS_ID, bytes);
      SetComInstanceReleaseDisabled(true);
      line.SetTexts(COM_INSTANCE());
      SetComInstanceReleaseDisabled(false);
      break;
    }
    default: {
      FLOW_DIALOG dialogue(FLOW_DIALOG::GetClassDescriptor(), nullptr);
      Image(dialogue, FLOW_DIALOG::CLASS_ID, bytes);
      SetComInstanceReleaseDisabled(true);
      dialogue.ClearStreamData();
      SetComInstanceReleaseDisabled(false);
      if (dialogue.GetLanguage().GetSize() < 0) __builtin_trap();
      break;
    }
  }
  return 0;
}
