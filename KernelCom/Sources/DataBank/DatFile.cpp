/*
 * Reads and grows one data part through a single stream, which TABLE_FILE opens, checks and
 * closes. To add an object, call AlignEnd first: its answer is the 2048-byte block at which the
 * next AppendStream starts writing.
 */
#include "KernelCom/Sources/DataBank/DatFile.h"

#include <vector>

#include "KernelCom/Sources/DataBank/TableFile.h"
#include "KernelCore/Sources/Stream/FileStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

bool DAT_FILE::Open(const char* path, int32_t version, bool) {
  Close();
  bool created = false;
  _pStream = TABLE_FILE::Open(path, version, created);
  return _pStream != nullptr;
}

void DAT_FILE::Close() { TABLE_FILE::Close(_pStream); }

int32_t DAT_FILE::GetSize() const { return _pStream ? _pStream->GetSize() : 0; }

int32_t DAT_FILE::ReadAt(int32_t offset, int32_t size, void* buffer) {
  if (!_pStream || !buffer || offset < 0 || size <= 0 || offset >= _pStream->GetSize()) return 0;
  // SeekForward counts from the current position, so the rewind makes offset absolute.
  _pStream->SeekTo(0);
  _pStream->SeekForward(offset);
  return _pStream->ReadAvailable(buffer, size);
}

int32_t DAT_FILE::AlignEnd() {
  if (!_pStream) return 0;
  _pStream->SeekTo(_pStream->GetSize());
  // A writable part of 5000 bytes gains 1144 dashes, reaches 6144 and answers 3; one that is not
  // writable stays unpadded and the division below rounds down.
  if (TABLE_FILE::IsWritable(_pStream)) {
    while (_pStream->GetSize() % ALIGNMENT != 0) _pStream->PutChar('-');
    _pStream->Flush();
  }
  return _pStream->GetSize() / ALIGNMENT;
}

bool DAT_FILE::AppendStream(KCORE::IO_STREAM& stream) {
  if (!TABLE_FILE::IsWritable(_pStream)) return false;
  _pStream->SeekTo(_pStream->GetSize());
  int32_t left = stream.GetSize();
  if (left <= 0) return true;
  std::vector<uint8_t> piece(static_cast<size_t>(left < COPY_PIECE ? left : COPY_PIECE));
  stream.SeekTo(0);
  while (left > 0) {
    const int32_t n = left < COPY_PIECE ? left : COPY_PIECE;
    const int32_t got = stream.ReadAvailable(piece.data(), n);
    if (got <= 0) {
      LogWarning("DAT_FILE::AppendStream() : the source ended %d bytes early", left);
      // Pieces already copied stay in the file; left is still above zero, so the caller gets
      // false.
      break;
    }
    _pStream->PutBytes(piece.data(), got);
    left -= got;
  }
  _pStream->Flush();
  return left == 0;
}

}  // namespace VYN
