/*
 * Checks the chunk header, an eight-byte tag and a version, as it goes to a stream and comes back,
 * and how chunks are copied and compared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ComTestSupport.h"
#include "KernelCom/Sources/Chunk/Chunk.h"
#include "KernelCore/Sources/Stream/MemStream.h"

namespace VYN {
namespace {

using KCOM::CHUNK;

TEST(Chunk, HeaderIsTheTagBytesThenTheVersion) {
  KCORE::MEM_STREAM out;
  CHUNK("FONT", 0x01020304).Write(out);
  ASSERT_EQ(out.GetSize(), 12);
  std::vector<uint8_t> bytes(out.GetBuffer(), out.GetBuffer() + 12);
  // The tag is filled up to eight bytes with underscores; the version follows with its low byte
  // first.
  const uint8_t expected[12] = {'F', 'O', 'N', 'T', '_', '_', '_', '_', 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(std::memcmp(bytes.data(), expected, 12), 0);

  KCORE::MEM_STREAM in(bytes.data(), 12);
  const CHUNK header(in);
  EXPECT_EQ(header, CHUNK("FONT", 0x01020304));
  // The callback is not part of the twelve bytes, so a header read from a stream has none.
  EXPECT_EQ(header.GetReader(), nullptr);
}

TEST(Chunk, TruncatedHeaderReadsNoGarbage) {
  TEST::FAILURE_CAPTURE capture;  // reads past the end may be reported
  const char bytes[5] = {'M', 'E', 'S', 'H', 'I'};
  KCORE::MEM_STREAM in(const_cast<char*>(bytes), 5);
  const CHUNK header(in);
  // What the stream does not hold stays padding and version 0.
  EXPECT_EQ(std::memcmp(header.GetTag(), "MESHI___", 8), 0);
  EXPECT_EQ(header.GetVersion(), 0);
}

// Does nothing; the test compares only its address.
void Reader(KCORE::IO_STREAM*, void*) {}

TEST(Chunk, CopyKeepsTagVersionAndCallback) {
  const CHUNK registration("STREAMAB", 1, Reader);
  const CHUNK copy(registration);
  EXPECT_EQ(copy, registration);
  EXPECT_EQ(copy.GetReader(), &Reader);
  // A null tag counts as an empty one.
  EXPECT_EQ(CHUNK(nullptr, 1), CHUNK("", 1));
}

}  // namespace
}  // namespace VYN
