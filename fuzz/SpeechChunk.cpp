// Fuzzes the reader of "SPEECH_D" chunks. Whatever the bytes, the reader must
// stay inside them and either refuse the chunk, leaving the object as it
// was, or keep a word list whose written chunk reads back to the same bytes.
// Every word number, in the list or not, answers a text.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzClasses.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/SpeechRecognition/SpeechData.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

std::vector<uint8_t> WrittenChunk(const VYN::KSERV::SPEECH_DATA& data) {
  VYN::KCORE::MEM_STREAM out(0);
  data.WriteSpeechChunk(out);
  return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size > 1 << 20) return 0;
  using VYN::KSERV::SPEECH_DATA;
  std::vector<uint8_t> body(data, data + size);
  VYN::KCORE::MEM_STREAM in(body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()));
  SPEECH_DATA speech(SPEECH_DATA::GetDescriptor(), nullptr);
  const std::vector<uint8_t> empty = WrittenChunk(speech);
  if (!speech.ReadSpeechChunk(in)) {
    if (WrittenChunk(speech) != empty) __builtin_trap();
    return 0;
  }
  const std::vector<uint8_t> first = WrittenChunk(speech);
  VYN::KCORE::MEM_STREAM again(const_cast<uint8_t*>(first.data()), static_cast<int32_t>(first.size()));
  SPEECH_DATA copy(SPEECH_DATA::GetDescriptor(), nullptr);
  if (!copy.ReadSpeechChunk(again) || WrittenChunk(copy) != first) __builtin_trap();
  for (int32_t n = -1; n <= speech.GetWordCount() + 1; ++n)
    if (speech.GetWord(n) == nullptr) __builtin_trap();
  for (int32_t i = 0; i < speech.GetSectionCount(); ++i)
    if (speech.GetSectionName(i) == nullptr) __builtin_trap();
  return 0;
}
