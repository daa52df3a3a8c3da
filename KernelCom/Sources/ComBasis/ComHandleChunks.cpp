// COM_HANDLE: reading and writing an object's chunks.
#include <cstring>

#include "KernelCom/Sources/Chunk/Chunk.h"
#include "KernelCom/Sources/Chunk/IoChunk.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

namespace {

// Tag, version of an embedded chunk header.
constexpr int32_t EMBEDDED_HEADER_SIZE = KCOM::CHUNK::TAG_SIZE + 4;
// Chunks of a container that the container-only read passes on.
constexpr const char* CONTAINER_CHUNK = "COM_CONT";
constexpr const char* OLD_CONTAINER_CHUNK = "OCOMCONT";

// MakeTag first turns the text into a tag of TAG_SIZE bytes, so memcmp compares two arrays of the
// same width. The version plays no part: a chunk of any version with this tag matches.
bool HasTag(const KCOM::CHUNK& chunk, const char* text) {
  char tag[KCOM::CHUNK::TAG_SIZE];
  KCOM::CHUNK::MakeTag(text, tag);
  return std::memcmp(chunk.GetTag(), tag, KCOM::CHUNK::TAG_SIZE) == 0;
}

// Every chunk's reader gets a stream over the chunk's data. An empty chunk
// that ends the block, over which the walker gives no stream, is read as an
// empty chunk anywhere else is: through a stream of no bytes, so that its
// reader does for it what the chunk stands for instead of passing it by.
void CallReader(CHUNK_CALLBACK reader, KCOM::IO_CHUNK& chunks, KCOM::COMMUNICATOR* instance) {
  // The reader may release the object, so after the call only the chunk walker and its stream are
  // touched here, not the instance.
  KCORE::MEM_STREAM* stream = chunks.GetChunkStream();
  if (stream == nullptr) {
    static uint8_t s_noByte = 0;
    // This stream lives on the stack and did not come from the walker, so it must not reach
    // DeleteChunkStream; hence the early return.
    KCORE::MEM_STREAM empty(&s_noByte, 0);
    reader(&empty, static_cast<void*>(instance));
    return;
  }
  reader(stream, static_cast<void*>(instance));
  KCOM::IO_CHUNK::DeleteChunkStream(stream);
}

// Lets the stream readers check that a fixed-size item is still there before they read it.
int32_t BytesLeft(KCORE::IO_STREAM& stream) { return stream.GetSize() - stream.GetPos(); }

}  // namespace

// Reads every chunk of the block and goes on past those without a reader. True means each chunk
// had a reader and the walk ended on a valid block. With three chunks of which the second has no
// reader, the first and third are still read and the result is false, so false does not mean the
// object was left untouched.
bool COM_HANDLE::ReadChunksReportMissing(const void* buffer, int32_t length) {
  KCOM::CLASS_DESCRIPTOR* native = GetNativeDescriptor();
  if (m_instance == nullptr || native == nullptr || length < 0 || (buffer == nullptr && length > 0)) {
    ReportFailure("COM_HANDLE::ReadChunks : %d_%d cannot be read (%d bytes)", GetClassId(), GetObjectId(), length);
    return false;
  }
  // An object of no chunks.
  if (length == 0) return true;

  KCOM::IO_CHUNK chunks(buffer, length);
  bool complete = true;
  for (;;) {
    // Must come before GetChunk, since a block may be bad from its very first header. Chunks read
    // before the bad one stay applied to the object.
    if (!chunks.IsValid()) {
      complete = false;
      break;
    }
    const KCOM::CHUNK& header = chunks.GetChunk();
    if (CHUNK_CALLBACK reader = native->FindChunkReader(header)) {
      CallReader(reader, chunks, m_instance);
      // A reader may have released the object it was reading.
      if (m_instance == nullptr) return false;
    } else {
      // The chunk is skipped by its size; the object is not complete.
      VYN_STRING typeName = COM_SERVICE::GetTypeName(GetClassId());
      LogWarning("COM_HANDLE::ReadChunks : %s::%s(%d) has no reader of chunk %.8s version %d",
                    typeName.GetBuffer(), "", GetObjectId(), header.GetTag(), header.GetVersion());
      complete = false;
    }
    if (!chunks.NextChunk()) {
      // NextChunk gives false at the end of the block as well as on a damaged one; IsValid tells
      // the two apart.
      if (!chunks.IsValid()) complete = false;
      break;
    }
  }
  return complete;
}

// Reads a chosen part of the block. A data bank index gets all chunks but the third; any other
// class gets only container chunks found among the first two. For chunks X, COM_CONT, Y of an
// ordinary class, X is stepped over, COM_CONT is read and the loop stops before Y. A wanted chunk
// without a reader is passed by silently and does not change the result.
bool COM_HANDLE::ReadChunks(const void* buffer, int32_t length) {
  KCOM::CLASS_DESCRIPTOR* native = GetNativeDescriptor();
  if (m_instance == nullptr || native == nullptr || length < 0 || (buffer == nullptr && length > 0)) return false;
  if (length == 0) return true;

  KCOM::IO_CHUNK chunks(buffer, length);
  const bool databankIndex = native->GetClassId() == KCOM::CLASS_ID_DATA_BANK_IDX;
  for (int32_t index = 0; chunks.IsValid(); ++index) {
    // Stopping here leaves the walker valid, so the method returns true although later chunks were
    // not visited.
    if (!databankIndex && index >= 2) break;
    const KCOM::CHUNK& header = chunks.GetChunk();
    const bool wanted =
        databankIndex ? index != 2 : (HasTag(header, CONTAINER_CHUNK) || HasTag(header, OLD_CONTAINER_CHUNK));
    if (wanted) {
      if (CHUNK_CALLBACK reader = native->FindChunkReader(header)) {
        CallReader(reader, chunks, m_instance);
        if (m_instance == nullptr) return false;
      }
    }
    if (!chunks.NextChunk()) break;
  }
  return chunks.IsValid();
}

// Reads the layout WriteChunksToStream produces: a count, then for each chunk a header followed
// directly by its data. No sizes are stored, so each reader must consume exactly what its writer
// wrote, or the next header is taken from the wrong place.
bool COM_HANDLE::ReadChunksFromStream(KCORE::IO_STREAM& stream) {
  if (GetCommunicator(0) == nullptr) return false;
  KCOM::CLASS_DESCRIPTOR* native = GetNativeDescriptor();
  if (BytesLeft(stream) < 4) {
    LogWarning("COM_HANDLE::ReadChunksFromStream : %d_%d: no chunk count", GetClassId(), GetObjectId());
    return false;
  }
  int32_t count = 0;
  stream.GetInt(count);
  if (count < 0) {
    LogWarning("COM_HANDLE::ReadChunksFromStream : %d_%d: chunk count %d", GetClassId(), GetObjectId(), count);
    return false;
  }
  for (int32_t i = 0; i < count; ++i) {
    // Checked before the CHUNK constructor reads from the stream. A chunk without data passes with
    // exactly the header's bytes left. With a count of 3 and data for two chunks, i is 2 here and
    // the read fails after two chunks have been applied.
    if (BytesLeft(stream) < EMBEDDED_HEADER_SIZE) {
      LogWarning("COM_HANDLE::ReadChunksFromStream : %d_%d: chunk %d of %d is missing", GetClassId(),
                    GetObjectId(), i, count);
      return false;
    }
    KCOM::CHUNK header(stream);
    CHUNK_CALLBACK reader = native->FindChunkReader(header);
    if (reader == nullptr) {
      // Without a size the chunk's data cannot be passed over.
      LogWarning("COM_HANDLE::ReadChunksFromStream : %d_%d has no reader of chunk %.8s version %d",
                    GetClassId(), GetObjectId(), header.GetTag(), header.GetVersion());
      return false;
    }
    reader(&stream, static_cast<void*>(m_instance));
    if (m_instance == nullptr) return false;
  }
  return true;
}

void COM_HANDLE::WriteChunksToStream(KCORE::IO_STREAM& stream) {
  if (GetCommunicator(0) == nullptr) return;
  KCOM::CLASS_DESCRIPTOR* native = GetNativeDescriptor();
  const int32_t writers = native->GetChunkWriterCount();
  // The count covers writers without a callback too, because their headers are written below all
  // the same; the two must agree for the stream to be read back.
  stream.PutInt(writers);
  for (int32_t i = 0; i < writers; ++i) {
    const KCOM::CHUNK* writer = native->GetChunkWriter(i);
    writer->WriteHeader(stream);
    // For an entry of the writer list, GetReader returns the callback that writes the chunk's
    // data.
    if (CHUNK_CALLBACK callback = writer->GetReader()) callback(&stream, static_cast<void*>(m_instance));
  }
}

// Writes the chunks through IO_CHUNK, gathers them in a memory stream and then puts that into the
// target in one go. Returns the number of bytes gathered, 0 without a communicator.
int32_t COM_HANDLE::WriteChunks(KCORE::IO_STREAM& stream) {
  if (GetCommunicator(0) == nullptr) return 0;
  KCOM::CLASS_DESCRIPTOR* native = GetNativeDescriptor();
  KCORE::MEM_STREAM data;
  data.SetGrowStep(stream.GetGrowStep());
  KCOM::IO_CHUNK output;
  for (int32_t i = 0; i < native->GetChunkWriterCount(); ++i) {
    const KCOM::CHUNK* writer = native->GetChunkWriter(i);
    KCORE::MEM_STREAM* chunkData = output.BeginWriteChunk(*writer);
    // Such a chunk is left out altogether, header included.
    if (chunkData == nullptr) continue;
    chunkData->SetGrowStep(stream.GetGrowStep());
    if (CHUNK_CALLBACK callback = writer->GetReader()) callback(chunkData, static_cast<void*>(m_instance));
    // One IO_CHUNK serves all writers, so each chunk is finished into data and then discarded
    // before the next one begins.
    output.EndWriteChunk(data);
    output.DiscardChunk();
  }
  const int32_t size = data.GetSize();
  // Writing left the position at the end of data, so it is rewound before being handed to
  // PutStream.
  data.SeekTo(0);
  stream.PutStream(data);
  return size;
}

// Reads a single chunk that IO_CHUNK takes from the stream. True means a reader was found and
// called; the callback's own outcome is not reported.
bool COM_HANDLE::ReadChunkFromStream(KCORE::IO_STREAM& stream) {
  if (GetCommunicator(0) == nullptr) return false;
  KCOM::CLASS_DESCRIPTOR* native = GetNativeDescriptor();
  KCOM::IO_CHUNK chunk(stream);
  if (!chunk.IsValid()) return false;
  CHUNK_CALLBACK reader = native->FindChunkReader(chunk.GetChunk());
  if (reader == nullptr) {
    LogWarning("COM_HANDLE::ReadChunkFromStream : %d_%d has no reader of chunk %.8s version %d", GetClassId(),
                  GetObjectId(), chunk.GetChunk().GetTag(), chunk.GetChunk().GetVersion());
    return false;
  }
  CallReader(reader, chunk, m_instance);
  return true;
}

// Writes only the chunk data, back to back in writer order, with no count, header or size. The
// read methods above all expect headers, so none of them can take this output; its reader has to
// know the order and extent of each body.
void COM_HANDLE::WriteChunkBodies(KCORE::IO_STREAM& stream) {
  if (GetCommunicator(0) == nullptr) return;
  KCOM::CLASS_DESCRIPTOR* native = GetNativeDescriptor();
  for (int32_t i = 0; i < native->GetChunkWriterCount(); ++i)
    if (CHUNK_CALLBACK callback = native->GetChunkWriterCallback(i))
      callback(&stream, static_cast<void*>(m_instance));
}

}  // namespace VYN
