// Fuzzes the word-list files of the speech data (8-bit text, or UTF-16LE
// after FF FE). Whatever the bytes, the parser stays inside them; sections
// hold no "]" and words are non-empty, hold no line break, tab or "[", and
// there are never more words than line breaks.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzQuiet.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelServ/Sources/SpeechRecognition/SpeechData.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  if (size > 1 << 20) return 0;
  std::vector<std::string> sections, words;
  VYN::KSERV::SPEECH_DATA::ParseWordList(data, size, sections, words);
  size_t breaks = 0;
  for (size_t i = 0; i < size; ++i)
    if (data[i] == '\r' || data[i] == '\n') ++breaks;
  if (words.size() > breaks) __builtin_trap();
  for (const std::string& section : sections)
    if (section.find(']') != std::string::npos) __builtin_trap();
  for (const std::string& word : words)
    if (word.empty() || word.find_first_of("\r\n\t[") != std::string::npos) __builtin_trap();
  return 0;
}
