/*
 * Fills, stores and serves the contents of a speech word list: a binary block, section names and
 * words. Contents arrive either from a databank chunk, through a bounds-checked reader, or from
 * two files, through a text parser; both paths build local copies first and hand them over in
 * SetContents only when everything succeeded. The writer puts out the same field order that the
 * reader expects. The class registers its chunk functions and its stored image layout during
 * static initialisation.
 */
#include "KernelServ/Sources/SpeechRecognition/SpeechData.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <new>

#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/File/HostFiles.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KSERV {

namespace {

// Builds the object in memory the caller supplies, so nothing is allocated for the object itself
// here.
int32_t ConstructSpeechData(void* self, void*, void* arguments) {
  new (self) SPEECH_DATA(SPEECH_DATA::GetDescriptor(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Only runs the destructor; the memory is left to the caller. The void pointer is taken as a
// COMMUNICATOR first and then cast down, so the compiler can adjust the address if needed.
int32_t DestructSpeechData(void* self, void*, void*) {
  static_cast<SPEECH_DATA*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SPEECH_DATA();
  return 0;
}

// Reader and writer share one chunk name and version. A change of the stored format needs a new
// version beside this one, or existing data would be read wrongly.
void InitSpeechDataClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(ConstructSpeechData, DestructSpeechData);
  descriptor->AddChunkReader("SPEECH_D", 1, &SPEECH_DATA::ReadChunkV1);
  descriptor->AddChunkWriter("SPEECH_D", 1, &SPEECH_DATA::WriteChunkV1);
}

// Calling GetDescriptor from a static initialiser builds the descriptor at program start instead
// of at the first request.
KCOM::COMMUNICATOR_DESCRIPTOR* const s_speechDataRegistered = SPEECH_DATA::GetDescriptor();
const KCORE::REGISTERED_IMAGE_LAYOUT s_speechDataImage(KCORE::IMAGE_FAMILY_CLASS, SPEECH_DATA::CLASS_ID,
                                                       SPEECH_DATA::IMAGE_SIZE, "SPEECH_DATA",
                                                       &SPEECH_DATA::BuildImageLayout);

// Reads the "SPEECH_D" fields within the chunk's bytes.
class SPEECH_CHUNK_READER {
 public:
  explicit SPEECH_CHUNK_READER(KCORE::IO_STREAM& stream) : m_stream(stream) {}
  // Computed in 64 bits, and the stream's size is taken as the end of the chunk.
  int64_t Left() const { return int64_t(m_stream.GetSize()) - m_stream.GetPos(); }
  bool Int(int32_t& value) {
    if (Left() < 4) return Fail("truncated");
    m_stream.GetInt(value);
    return true;
  }
  // The length is compared with what is left after its own 4 bytes. With 10 bytes left and a
  // stored length of 7, only 6 remain after the length, so the read fails before anything is
  // resized.
  bool Bytes(std::vector<uint8_t>& out) {
    int32_t n = 0;
    if (!Int(n)) return false;
    if (n < 0 || n > Left()) return Fail("block size beyond the data");
    out.resize(size_t(n));
    if (n > 0) m_stream.GetBytes(out.data(), n);
    return true;
  }
  // A count of length-prefixed texts (each at least its 4-byte length).
  bool Texts(std::vector<std::string>& out) {
    int32_t count = 0;
    if (!Int(count)) return false;
    // Each text needs at least 4 bytes, so a count of 3 needs 12. The product is 64-bit because
    // 0x40000000 times 4 would wrap in 32 bits; the test also bounds the reserve below.
    if (count < 0 || int64_t(count) * 4 > Left()) return Fail("count beyond the data");
    out.clear();
    out.reserve(size_t(count));
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < count; ++i) {
      if (!Bytes(bytes)) return false;
      // A C string: it ends at its first zero byte.
      std::string text(bytes.begin(), bytes.end());
      // Only the kept text is shortened: the stream has already moved past the full stored length,
      // so the next text starts at the right place. The bytes "ab", 0, "cd" give "ab".
      text.resize(std::strlen(text.c_str()));
      out.push_back(std::move(text));
    }
    return true;
  }

 private:
  bool Fail(const char* why) {
    LogWarning("SPEECH_D chunk: %s at byte %d; the chunk is ignored", why, m_stream.GetPos());
    return false;
  }
  KCORE::IO_STREAM& m_stream;
};

// A whole file in binary mode: 0 or a LOAD_ code.
// A file that is not a regular one (a named pipe, a device) does not open
// (warned by the file layer).
int32_t ReadWholeFile(const char* path, std::vector<uint8_t>& out) {
  out.clear();
  if (path == nullptr || !KCORE::HostExists(path)) return SPEECH_DATA::LOAD_CANNOT_OPEN;
  const int64_t size = KCORE::HostFileSize(path);
  if (size == 0) return SPEECH_DATA::LOAD_EMPTY;
  // The upper limit matches GetDataBlockSize and the chunk format, which hold sizes as 32-bit
  // signed numbers.
  if (size < 0 || size > INT32_MAX) return SPEECH_DATA::LOAD_CANNOT_OPEN;
  if (!KCORE::HostReadFile(path, out, static_cast<size_t>(size))) return SPEECH_DATA::LOAD_READ_FAILED;
  return 0;
}

}  // namespace

KCOM::COMMUNICATOR_DESCRIPTOR* SPEECH_DATA::GetDescriptor() {
  // Created on the first call and never deleted, so it stays valid during static destruction. The
  // size given is that of the object in memory, not the 44 bytes of the stored image.
  static auto* descriptor = new KCOM::COMMUNICATOR_DESCRIPTOR(VYN_STRING("SPEECH_DATA"), CLASS_ID, nullptr,
                                                              static_cast<int32_t>(sizeof(SPEECH_DATA)),
                                                              InitSpeechDataClass, VYN_STRING());
  return descriptor;
}

SPEECH_DATA::SPEECH_DATA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}

SPEECH_DATA::~SPEECH_DATA() = default;

// Word 1 is m_words[0]. The fallback buffer is static and thus shared by all SPEECH_DATA objects;
// the longest text, "word #-2147483648", takes 18 bytes with its terminator.
const char* SPEECH_DATA::GetWord(int32_t n) const {
  if (n >= 1 && n <= GetWordCount()) return m_words[size_t(n - 1)].c_str();
  static char built[32];
  std::snprintf(built, sizeof(built), "word #%d", n);
  return built;
}

// The null past the last name also ends the search loop in SPEECH_ELEMENT::ActivateSection; an
// empty name is still a non-null pointer.
const char* SPEECH_DATA::GetSectionName(int32_t i) const {
  return i >= 0 && i < GetSectionCount() ? m_sections[size_t(i)].c_str() : nullptr;
}

// Pointers obtained earlier from GetWord, GetSectionName or GetDataBlock must not be used after
// this call.
void SPEECH_DATA::SetContents(std::vector<uint8_t> block, std::vector<std::string> sections,
                              std::vector<std::string> words) {
  m_block = std::move(block);
  m_sections = std::move(sections);
  m_words = std::move(words);
}

// Makes two independent passes over the same text, one for sections and one for words, so the
// result does not record which section a word stood in.
void SPEECH_DATA::ParseWordList(const uint8_t* bytes, size_t size, std::vector<std::string>& sections,
                                std::vector<std::string>& words) {
  sections.clear();
  words.clear();
  std::string text;
  if (bytes == nullptr) size = 0;
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    // UTF-16LE: each unit becomes its low byte (an odd last byte is dropped).
    text.reserve(size / 2);
    // Starts behind the two mark bytes. FF FE 41 00 5B gives "A": the single 5B has no partner and
    // is dropped.
    for (size_t i = 2; i + 1 < size; i += 2) text.push_back(char(bytes[i]));
  } else {
    text.assign(reinterpret_cast<const char*>(bytes), size);
  }
  // Sections: the texts between each "[" and the next "]".
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '[') continue;
    const size_t close = text.find(']', i + 1);
    // Without a closing bracket the name runs to the end of the text. The scan goes on right after
    // the opening bracket, so "[a[b]" yields both "a[b" and "b".
    sections.push_back(text.substr(i + 1, (close == std::string::npos ? text.size() : close) - (i + 1)));
  }
  // Words: after the last tab of every line ended by CR or LF that holds no "[".
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) break;  // a last line without a break gives no word
    const std::string_view line(text.data() + start, end - start);
    if (line.find('[') == std::string_view::npos) {
      // For "12\tx\thello" the last tab leaves "hello". A CR LF pair produces an extra empty line
      // between the two characters, which has no tab and so adds nothing.
      const size_t tab = line.rfind('\t');
      if (tab != std::string_view::npos && tab + 1 < line.size()) {
        std::string word(line.substr(tab + 1));
        // Cut at a zero byte just as the chunk reader does, so a word is the same after being
        // written and read back.
        word.resize(std::strlen(word.c_str()));
        if (!word.empty()) words.push_back(std::move(word));
      }
    }
    start = end + 1;
  }
}

int32_t SPEECH_DATA::LoadFromFiles(const char* blockPath, const char* wordListPath) {
  std::vector<uint8_t> block;
  // The LOAD_ codes all lie above this limit while success is 0. The block is read first, so its
  // code is returned when both files are bad.
  if (int32_t result = ReadWholeFile(blockPath, block); result >= 0x8000000) return result;
  std::vector<uint8_t> list;
  if (int32_t result = ReadWholeFile(wordListPath, list); result >= 0x8000000) return result;
  std::vector<std::string> sections, words;
  ParseWordList(list.data(), list.size(), sections, words);
  SetContents(std::move(block), std::move(sections), std::move(words));
  return 0;
}

// The short-circuit chain reads in stored order and stops at the first failure, before
// SetContents. Bytes after the last word are not looked at.
bool SPEECH_DATA::ReadSpeechChunk(KCORE::IO_STREAM& stream) {
  SPEECH_CHUNK_READER reader(stream);
  std::vector<uint8_t> block;
  std::vector<std::string> sections, words;
  if (!reader.Bytes(block) || !reader.Texts(sections) || !reader.Texts(words)) return false;
  SetContents(std::move(block), std::move(sections), std::move(words));
  return true;
}

// The order must match ReadSpeechChunk. A 5-byte block, one section "ab" and no words take 4+5,
// 4+4+2 and 4 bytes, 23 in all.
void SPEECH_DATA::WriteSpeechChunk(KCORE::IO_STREAM& stream) const {
  stream.PutInt(GetDataBlockSize());
  if (!m_block.empty()) stream.PutBytes(m_block.data(), GetDataBlockSize());
  for (const std::vector<std::string>* texts : {&m_sections, &m_words}) {
    stream.PutInt(int32_t(texts->size()));
    for (const std::string& text : *texts) {
      stream.PutInt(int32_t(text.size()));
      if (!text.empty()) stream.PutBytes(text.data(), int32_t(text.size()));
    }
  }
}

// Each of the three fields takes 8 bytes, a 4-byte pointer and a 4-byte count, which gives the
// offsets 20, 28, 36 and the end at 44.
void SPEECH_DATA::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SPEECH_DATA>;
  layout.AddField(FIELDS::VTable(0));
  layout.AddField(FIELDS::Bytes<&SPEECH_DATA::m_block>(BLOCK_OFFSET));
  layout.AddField(FIELDS::Texts<&SPEECH_DATA::m_sections>(SECTIONS_OFFSET));
  layout.AddField(FIELDS::Texts<&SPEECH_DATA::m_words>(WORDS_OFFSET));
}

// The reader's result is dropped here, since a failure has been logged and the object is
// unchanged.
void SPEECH_DATA::ReadChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  if (stream != nullptr && instance != nullptr)
    static_cast<SPEECH_DATA*>(static_cast<KCOM::COMMUNICATOR*>(instance))->ReadSpeechChunk(*stream);
}

void SPEECH_DATA::WriteChunkV1(KCORE::IO_STREAM* stream, void* instance) {
  if (stream != nullptr && instance != nullptr)
    static_cast<const SPEECH_DATA*>(static_cast<KCOM::COMMUNICATOR*>(instance))->WriteSpeechChunk(*stream);
}

}  // namespace VYN::KSERV
