/*
 * Fills, compares and streams the fixed-size tag and version that identify a chunk. Constructors
 * pad the tag before anything else, so its 8 bytes are defined even when a stream ends early.
 */
#include "KernelCom/Sources/Chunk/Chunk.h"

#include <cstring>

#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCOM {

void CHUNK::MakeTag(const char* text, char tag[TAG_SIZE]) {
  int32_t i = 0;
  if (text != nullptr)
    for (; i < TAG_SIZE && text[i] != '\0'; ++i) tag[i] = text[i];
  // "MESH" becomes "MESH____"; a name of 8 or more characters leaves nothing to pad and gets no
  // terminator.
  for (; i < TAG_SIZE; ++i) tag[i] = TAG_PAD;
}

CHUNK::CHUNK() { MakeTag(nullptr, m_tag); }

CHUNK::CHUNK(const char* tag, int32_t version, CHUNK_CALLBACK callback)
    : m_version(version), m_callback(callback) {
  MakeTag(tag, m_tag);
}

CHUNK::CHUNK(KCORE::IO_STREAM& stream) {
  MakeTag(nullptr, m_tag);
  ReadHeader(stream);
}

void CHUNK::ReadHeader(KCORE::IO_STREAM& stream) {
  for (char& c : m_tag) stream.GetChar(c);
  stream.GetInt(m_version);
}

void CHUNK::SetTag(const char* text, int32_t version) {
  MakeTag(text, m_tag);
  m_version = version;
}

VYN_STRING CHUNK::GetTagString() const {
  VYN_STRING text;
  // The explicit length is needed because the tag has no terminating zero.
  text.Assign(m_tag, TAG_SIZE);
  return text;
}

bool CHUNK::operator==(const CHUNK& other) const {
  return m_version == other.m_version && std::memcmp(m_tag, other.m_tag, TAG_SIZE) == 0;
}

void CHUNK::Write(KCORE::IO_STREAM& stream) const {
  for (char c : m_tag) stream.PutChar(c);
  stream.PutInt(m_version);
}

}  // namespace VYN::KCOM
