/*
 * Checks that chunk headers survive writing and reading and that a block of chunks is walked
 * correctly, also when its sizes are wrong or it is cut short. Sequence drives an IO_CHUNK in
 * write mode to build a byte block, and the tests hand such a block to another IO_CHUNK that reads
 * it. The offsets and totals rest on one layout: a 16-byte header, with an 8-byte tag in front and
 * the size word at offset 12, followed directly by the data.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ComTestSupport.h"
#include "KernelCom/Sources/Chunk/Chunk.h"
#include "KernelCom/Sources/Chunk/IoChunk.h"
#include "KernelCore/Sources/Stream/MemStream.h"

namespace VYN {
namespace {

using KCOM::CHUNK;
using KCOM::IO_CHUNK;
using BYTE_VECTOR = std::vector<uint8_t>;

struct CHUNK_DATA {
  const char* tag;
  int32_t version;
  std::string data;
};

// A chunk sequence assembled by the engine's own writer.
BYTE_VECTOR Sequence(const std::vector<CHUNK_DATA>& chunks) {
  KCORE::MEM_STREAM out;
  IO_CHUNK writer;
  // One writer serves the whole sequence. BeginWriteChunk on a chunk that is still open returns
  // the old stream, so each chunk is ended and discarded before the next one begins.
  for (const CHUNK_DATA& chunk : chunks) {
    KCORE::MEM_STREAM* data = writer.BeginWriteChunk(CHUNK(chunk.tag, chunk.version));
    if (!chunk.data.empty()) data->PutBytes(chunk.data.data(), static_cast<int32_t>(chunk.data.size()));
    writer.EndWriteChunk(out);
    writer.DiscardChunk();
  }
  return BYTE_VECTOR(out.GetBuffer(), out.GetBuffer() + out.GetSize());
}

// Copies through memcpy because the offset may be unaligned within the block. There is no bounds
// check, so offset + 4 must not exceed the block's size.
void SetInt(BYTE_VECTOR& bytes, size_t offset, int32_t value) { std::memcpy(bytes.data() + offset, &value, 4); }

TEST(ChunkTag, IsPaddedWithUnderscoresOrCut) {
  struct CASE {
    const char* text;
    const char* tag;
  };
  // "DB_IDX" has six characters and gets two underscores, while "ABCDEFGHIJ" has ten and loses its
  // last two.
  for (const CASE& c : {CASE{"DB_IDX", "DB_IDX__"}, CASE{"", "________"}, CASE{"ABCDEFGHIJ", "ABCDEFGH"},
                        CASE{"HEADER__", "HEADER__"}}) {
    CHUNK chunk;
    chunk.SetTag(c.text, 3);
    EXPECT_EQ(std::memcmp(chunk.GetTag(), c.tag, 8), 0) << c.text;
    EXPECT_EQ(chunk.GetTagString(), VYN_STRING(c.tag)) << c.text;
    EXPECT_EQ(chunk.GetVersion(), 3);
  }
  // A registered "HEADER" matches stored "HEADER__".
  EXPECT_EQ(CHUNK("HEADER", 1), CHUNK("HEADER__", 1));
}

TEST(ChunkTag, HeaderRoundTrip) {
  KCORE::MEM_STREAM out;
  CHUNK("MESH", 7).WriteHeader(out);
  KCORE::MEM_STREAM in(out.GetBuffer(), out.GetSize());
  CHUNK read;
  read.ReadHeader(in);
  EXPECT_EQ(read, CHUNK("MESH", 7));
}

TEST(IoChunk, WalksWhatTheWriterAssembled) {
  const BYTE_VECTOR block = Sequence({{"FIRST", 1, "abc"}, {"SECOND", 2, ""}, {"THIRD", 3, "xyz!"}});
  ASSERT_EQ(block.size(), 16u * 3 + 7);
  IO_CHUNK walker(block.data(), static_cast<int32_t>(block.size()));
  std::vector<std::string> seen;
  // The walker stands on the first chunk once it is constructed, so the body runs before the first
  // NextChunk.
  do {
    KCORE::MEM_STREAM* stream = walker.GetChunkStream();
    std::string data;
    if (stream) {
      data.resize(static_cast<size_t>(stream->GetSize()));
      stream->GetBytes(data.data(), stream->GetSize());
    }
    // The word "null" keeps a missing stream apart from an empty one, which leaves nothing after
    // the last slash.
    seen.push_back(std::string(walker.GetChunk().GetTag(), 8) + "/" + std::to_string(walker.GetChunk().GetVersion()) +
                   "/" + (stream ? data : "null"));
    IO_CHUNK::DeleteChunkStream(stream);
  } while (walker.NextChunk());
  // A size-0 chunk in the middle gives an empty stream, not null.
  EXPECT_EQ(seen, (std::vector<std::string>{"FIRST___/1/abc", "SECOND__/2/", "THIRD___/3/xyz!"}));
  // Reaching the end of a well-formed block leaves the walker valid; only a bad header or size
  // makes it invalid.
  EXPECT_TRUE(walker.IsValid());
}

TEST(IoChunk, SingleChunkEndsAtOnceAndAnEmptyLastChunkGivesNull) {
  const BYTE_VECTOR one = Sequence({{"ONLY", 1, "data"}});
  IO_CHUNK walker(one.data(), static_cast<int32_t>(one.size()));
  EXPECT_EQ(walker.GetSize(), 4);
  EXPECT_FALSE(walker.NextChunk());

  const BYTE_VECTOR empty = Sequence({{"A", 1, "x"}, {"LAST", 1, ""}});
  IO_CHUNK tail(empty.data(), static_cast<int32_t>(empty.size()));
  ASSERT_TRUE(tail.NextChunk());
  EXPECT_EQ(tail.GetSize(), 0);
  // Unlike the empty chunk in the middle of a block, an empty chunk with nothing behind it yields
  // no stream, so callers must be ready for null.
  EXPECT_EQ(tail.GetChunkStream(), nullptr);
  EXPECT_FALSE(tail.NextChunk());
}

TEST(IoChunk, SizesThatDoNotFitEndTheWalk) {
  TEST::FAILURE_CAPTURE capture;
  struct CASE {
    const char* name;
    // Offset 12 is A's size word. B starts at 16 + 4 = 20, so its size word is at 32.
    size_t sizeOffset;  // which chunk's size word to spoil
    int32_t size;
    bool firstValid;
  };
  // Block: chunk A (4 bytes), chunk B (4 bytes).
  for (const CASE& c : {CASE{"first too big", 12, 100, false}, CASE{"first negative", 12, -1, false},
                        CASE{"second too big", 16 + 4 + 12, 5, true},
                        CASE{"second huge", 16 + 4 + 12, 0x7FFFFFFF, true}}) {
    BYTE_VECTOR block = Sequence({{"A", 1, "aaaa"}, {"B", 1, "bbbb"}});
    SetInt(block, c.sizeOffset, c.size);
    IO_CHUNK walker(block.data(), static_cast<int32_t>(block.size()));
    EXPECT_EQ(walker.IsValid(), c.firstValid) << c.name;
    // A bad size in B must not harm A: A still delivers its 4 bytes, and the walk fails only on
    // the step to B.
    if (c.firstValid) {
      KCORE::MEM_STREAM* stream = walker.GetChunkStream();
      ASSERT_NE(stream, nullptr) << c.name;
      EXPECT_EQ(stream->GetSize(), 4) << c.name;
      IO_CHUNK::DeleteChunkStream(stream);
    }
    EXPECT_FALSE(walker.NextChunk()) << c.name;
    EXPECT_FALSE(walker.IsValid()) << c.name;
    EXPECT_EQ(walker.GetChunkStream(), nullptr) << c.name;
  }
  // Four cases ran, so at least four failure texts are expected in total.
  EXPECT_GE(capture.Texts().size(), 4u);
}

TEST(IoChunk, TruncatedHeaderIsNotRead) {
  TEST::FAILURE_CAPTURE capture;
  const BYTE_VECTOR block = Sequence({{"A", 1, "aaaa"}, {"B", 1, "bbbb"}});
  // The last length, 30, covers all 20 bytes of A and 10 of the 16 header bytes of B. A can be
  // read, but the step to B must fail.
  for (int32_t n : {0, 5, 15, 16 + 4 + 10}) {
    IO_CHUNK walker(block.data(), n);
    if (n < 16) {
      EXPECT_FALSE(walker.IsValid()) << n;
      EXPECT_EQ(walker.GetChunkStream(), nullptr) << n;
    } else {
      EXPECT_TRUE(walker.IsValid()) << n;
      EXPECT_FALSE(walker.NextChunk()) << n;
    }
  }
}

TEST(IoChunk, ChunkReadFromAStreamHasItsOwnCopy) {
  BYTE_VECTOR block = Sequence({{"A", 1, "aaaa"}, {"B", 2, "bb"}});
  KCORE::MEM_STREAM source(block.data(), static_cast<int32_t>(block.size()));
  // Each construction consumes one chunk from the stream: the first takes 20 bytes, so the second
  // starts at B.
  IO_CHUNK first(source);
  IO_CHUNK second(source);
  block.assign(block.size(), 0);  // the copies do not depend on the block
  EXPECT_EQ(first.GetChunk(), CHUNK("A", 1));
  EXPECT_EQ(second.GetChunk(), CHUNK("B", 2));
  KCORE::MEM_STREAM* stream = second.GetChunkStream();
  ASSERT_NE(stream, nullptr);
  char data[2];
  stream->GetBytes(data, 2);
  EXPECT_EQ(std::string(data, 2), "bb");
  IO_CHUNK::DeleteChunkStream(stream);

  TEST::FAILURE_CAPTURE capture;
  BYTE_VECTOR bad = Sequence({{"A", 1, "aaaa"}});
  // The header now claims 50 bytes although only 4 follow.
  SetInt(bad, 12, 50);
  KCORE::MEM_STREAM badSource(bad.data(), static_cast<int32_t>(bad.size()));
  IO_CHUNK cut(badSource);
  EXPECT_FALSE(cut.IsValid());
  EXPECT_EQ(cut.GetChunkStream(), nullptr);
}

// A second BeginWriteChunk is ignored while a chunk is open: it returns the first stream, and tag
// and version stay those of "ONE".
TEST(IoChunk, BeginTwiceKeepsTheFirstChunk) {
  IO_CHUNK writer;
  KCORE::MEM_STREAM* first = writer.BeginWriteChunk(CHUNK("ONE", 1));
  first->PutInt(5);
  EXPECT_EQ(writer.BeginWriteChunk(CHUNK("TWO", 2)), first);
  EXPECT_EQ(writer.GetChunk(), CHUNK("ONE", 1));
  KCORE::MEM_STREAM out;
  writer.EndWriteChunk(out);
  writer.DiscardChunk();
  // 16 header bytes plus the 4 bytes of the int.
  EXPECT_EQ(out.GetSize(), 20);
  EXPECT_EQ(writer.GetMode(), IO_CHUNK::MODE_WRITE);
  // A reading walker hands out no writing stream.
  const BYTE_VECTOR block(out.GetBuffer(), out.GetBuffer() + out.GetSize());
  IO_CHUNK reader(block.data(), static_cast<int32_t>(block.size()));
  EXPECT_EQ(reader.BeginWriteChunk(CHUNK("X", 1)), nullptr);
}

}  // namespace
}  // namespace VYN
