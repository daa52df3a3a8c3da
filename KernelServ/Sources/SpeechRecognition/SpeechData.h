#pragma once
// KSERV::SPEECH_DATA (class id 1015): a speech engine's word list, the data
// block the recognition engine reads, the section names and the words. It is
// read from the databank (chunk "SPEECH_D" version 1, reader and writer) or
// built from two files by the tools (LoadFromFiles).
//
// "SPEECH_D" v1, little-endian: block size n, n bytes; section count, each a
// length and that many bytes; word count, each a length and that many bytes
// (no terminators). Every count and length is checked against the bytes the
// chunk holds: a chunk that breaks them is logged and leaves the object as it
// was. Texts end at their first zero byte.
//
// Word lists: FF FE begins UTF-16LE text (each unit taken as its low byte),
// otherwise 8-bit text. Sections are the texts between "[" and the next "]";
// a word is the text after the last tab of a line that ends with CR or LF
// and holds no "[". GetWord counts from 1; outside 1..count it answers a text
// built from n ("word #n"), never a read outside the words. No script
// methods. Main thread only.
//
// Stored image (32-bit layout, 44 bytes): the communicator header (20
// bytes), the data block {pointer, size} at 20, the section names {pointer
// to the text pointers, count} at 28, the words likewise at 36.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN::KCORE {
class IO_STREAM;
class IMAGE_LAYOUT;
}
namespace VYN::KCOM {
class COMMUNICATOR_DESCRIPTOR;
}

namespace VYN::KSERV {

class SPEECH_DATA : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 1015;
  // LoadFromFiles results.
  static constexpr int32_t LOAD_CANNOT_OPEN = 0x8000001;
  static constexpr int32_t LOAD_EMPTY = 0x8000002;
  static constexpr int32_t LOAD_READ_FAILED = 0x8000003;
  static constexpr uint32_t BLOCK_OFFSET = 20;
  static constexpr uint32_t SECTIONS_OFFSET = 28;
  static constexpr uint32_t WORDS_OFFSET = 36;
  static constexpr uint32_t IMAGE_SIZE = 44;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetDescriptor();
  SPEECH_DATA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SPEECH_DATA() override;

  // The n-th word from 1; outside 1..count a text built from n in a buffer
  // that the next such call overwrites.
  const char* GetWord(int32_t n) const;
  // The i-th section name from 0, or null outside 0..count-1.
  const char* GetSectionName(int32_t i) const;
  const uint8_t* GetDataBlock() const { return m_block.empty() ? nullptr : m_block.data(); }
  int32_t GetDataBlockSize() const { return int32_t(m_block.size()); }
  int32_t GetSectionCount() const { return int32_t(m_sections.size()); }
  int32_t GetWordCount() const { return int32_t(m_words.size()); }

  // Builds the fields from a block file and a word-list file: 0, or one of
  // the LOAD_ codes (nothing changes then).
  int32_t LoadFromFiles(const char* blockPath, const char* wordListPath);
  // The word-list text's sections and words.
  static void ParseWordList(const uint8_t* bytes, size_t size, std::vector<std::string>& sections,
                            std::vector<std::string>& words);
  void SetContents(std::vector<uint8_t> block, std::vector<std::string> sections, std::vector<std::string> words);

  // The chunk's body; false (logged) when the bytes break it.
  bool ReadSpeechChunk(KCORE::IO_STREAM& stream);
  void WriteSpeechChunk(KCORE::IO_STREAM& stream) const;
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  static void WriteChunkV1(KCORE::IO_STREAM* stream, void* instance);
  static void BuildImageLayout(KCORE::IMAGE_LAYOUT& layout);

 private:
  std::vector<uint8_t> m_block;
  std::vector<std::string> m_sections;
  std::vector<std::string> m_words;
};

}  // namespace VYN::KSERV
