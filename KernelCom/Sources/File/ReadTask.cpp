#include "KernelCom/Sources/File/ReadTask.h"

#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCOM {

namespace {

// Staging blocks are aligned to this many bytes.
constexpr int32_t STAGING_ALIGNMENT = 64;
// A paused position that is not on a sector is taken back to this boundary.
constexpr int32_t PAUSE_GRANULE = 2048;
// The largest transfer that queued tasks join: what a joined read may hold
// ahead of its tasks' turns.
constexpr int64_t MAX_JOINED_TRANSFER = 64 * 1024;

// Which task issued the transfer that a file is running or has just ended.
// A file runs one transfer at a time: a task may only issue its read once the
// previous owner's transfer has ended and its outcome was recorded, so that
// no read overwrites another's pending transfer or its error word.
std::vector<std::pair<KCORE::FILE_ABC*, READ_TASK*>>& Claims() {
  static std::vector<std::pair<KCORE::FILE_ABC*, READ_TASK*>> claims;
  return claims;
}

READ_TASK* ClaimOwner(const KCORE::FILE_ABC* file) {
  for (const auto& claim : Claims())
    if (claim.first == file) return claim.second;
  return nullptr;
}

void SetClaim(KCORE::FILE_ABC* file, READ_TASK* task) {
  for (auto& claim : Claims())
    if (claim.first == file) {
      claim.second = task;
      return;
    }
  Claims().emplace_back(file, task);
}

void EraseClaim(const KCORE::FILE_ABC* file, const READ_TASK* task) {
  auto& claims = Claims();
  for (size_t i = 0; i < claims.size(); ++i)
    if (claims[i].first == file && claims[i].second == task) {
      claims[i] = claims.back();
      claims.pop_back();
      return;
    }
}

}  // namespace

READ_TASK::READ_TASK() = default;

READ_TASK::~READ_TASK() {
  DropTransfer();
  if (!_bExternalBuffer) delete[] _pBuffer;
  _pBuffer = nullptr;
  FreeAligned();
}

void READ_TASK::Delete() { delete this; }

void READ_TASK::Init(int32_t offset, int32_t size, bool externalBuffer) {
  _nPosition = _nStartPosition = offset;
  _nSize = _nStartSize = size;
  _nPausedPosition = -1;
  _bFileRead = true;
  _pJoinedFile = nullptr;
  if (!_bExternalBuffer) delete[] _pBuffer;
  _pBuffer = nullptr;
  _bExternalBuffer = externalBuffer;
  // An own buffer is made when the read is issued, once the file is known to
  // hold the range: a size from damaged data never reaches the heap.
}

void READ_TASK::Init(int32_t offset, int32_t size, int32_t, uint8_t modeByte, int32_t, bool externalBuffer) {
  _nModeByte = modeByte;
  Init(offset, size, externalBuffer);
}

void READ_TASK::SetHandle(COM_HANDLE* handle) {
  _pHandle = handle;
  if (handle) _pCachedFile = GetFile();
}

// ---------------------------------------------------------------------------
// Queue operations

void READ_TASK::Append(READ_TASK* task) {
  if (!task) return;
  task->_pNext = nullptr;
  task->_pPrevious = _pLastChild;
  if (_pLastChild) _pLastChild->_pNext = task;
  else _pFirstChild = task;
  _pLastChild = task;
}

void READ_TASK::PushFront(READ_TASK* task) {
  if (!task) return;
  task->_pPrevious = nullptr;
  task->_pNext = _pFirstChild;
  if (_pFirstChild) _pFirstChild->_pPrevious = task;
  else _pLastChild = task;
  _pFirstChild = task;
}

void READ_TASK::InsertJumper(READ_TASK* task) {
  if (!task) return;
  READ_TASK* at = _pFirstChild;
  while (at && at->_bMayJump) at = at->_pNext;
  if (!at) {
    Append(task);
    return;
  }
  task->_pNext = at;
  task->_pPrevious = at->_pPrevious;
  if (at->_pPrevious) at->_pPrevious->_pNext = task;
  else _pFirstChild = task;
  at->_pPrevious = task;
}

READ_TASK* READ_TASK::RemoveFirst() {
  READ_TASK* first = _pFirstChild;
  if (!first) return nullptr;
  _pFirstChild = first->_pNext;
  if (_pFirstChild) _pFirstChild->_pPrevious = nullptr;
  else _pLastChild = nullptr;
  first->_pNext = first->_pPrevious = nullptr;
  return first;
}

bool READ_TASK::Remove(READ_TASK* task) {
  if (!task || !Contains(task)) return false;
  if (task->_pPrevious) task->_pPrevious->_pNext = task->_pNext;
  else _pFirstChild = task->_pNext;
  if (task->_pNext) task->_pNext->_pPrevious = task->_pPrevious;
  else _pLastChild = task->_pPrevious;
  task->_pNext = task->_pPrevious = nullptr;
  return true;
}

bool READ_TASK::Contains(const READ_TASK* task) const {
  for (const READ_TASK* at = _pFirstChild; at; at = at->_pNext)
    if (at == task) return true;
  return false;
}

int32_t READ_TASK::GetChildCount() const {
  int32_t n = 0;
  for (const READ_TASK* at = _pFirstChild; at; at = at->_pNext) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Transfers

void READ_TASK::Fail(const char* why) {
  if (_bFailed) return;
  _bFailed = true;
  // A short or damaged file: the read ends failed and its waiters return.
  LogWarning("READ_TASK : %s (%d bytes at %d)", why, _nStartSize, _nStartPosition);
}

bool READ_TASK::IsReadComplete() {
  if (!_bFileRead || _bCancelled || _bFailed) return true;
  return IsTransferDone(GetFile());
}

bool READ_TASK::IsTransferDone(KCORE::FILE_ABC* file) {
  if (_bTransferSettled || !_pTransferFile) return true;
  if (file != _pTransferFile) file = _pTransferFile;
  if (ClaimOwner(file) != this) return true;  // settled elsewhere (see SettleTransfer)
  if (!file->IsIdle()) return false;
  SettleTransfer(file);
  return true;
}

void READ_TASK::SettleTransfer(KCORE::FILE_ABC* file) {
  _bTransferSettled = true;
  _bTransferError = file->GetError() != KCORE::FILE_OK || file->GetTransferred() != _nExpectedEnd;
  EraseClaim(file, this);
  _pTransferFile = nullptr;
}

void READ_TASK::DropTransfer() {
  if (!_pTransferFile) return;
  if (ClaimOwner(_pTransferFile) == this) {
    if (!_bTransferSettled && !_pTransferFile->IsIdle()) _pTransferFile->Cancel();
    EraseClaim(_pTransferFile, this);
  }
  _pTransferFile = nullptr;
}

void READ_TASK::GetStagedRange(KCORE::FILE_ABC* file, int32_t position, int32_t size, int32_t& alignedOffset,
                               int32_t& alignedSize) {
  int64_t sector = file->GetSectorSize();
  if (sector <= 0) sector = 1;
  const int64_t first = position - position % sector;
  const int64_t end = static_cast<int64_t>(position) + size;
  int64_t last = (end + sector - 1) / sector * sector;
  // The back ends deliver no byte past the end of the file: the last sector
  // is read only as far as the file goes.
  const int64_t fileSize = file->GetSize();
  if (fileSize >= 0 && last > fileSize) last = fileSize > end ? fileSize : end;
  alignedOffset = static_cast<int32_t>(first);
  alignedSize = static_cast<int32_t>(last - first);
}

void READ_TASK::AllocAligned(int32_t size) {
  FreeAligned();
  _pAlignedAlloc = new uint8_t[static_cast<size_t>(size) + STAGING_ALIGNMENT];
  const uintptr_t start = reinterpret_cast<uintptr_t>(_pAlignedAlloc);
  const uintptr_t aligned = (start / STAGING_ALIGNMENT + 1) * STAGING_ALIGNMENT;
  _pAlignedBuffer = _pAlignedAlloc + (aligned - start);
}

void READ_TASK::FreeAligned() {
  if (!_pAlignedAlloc) return;
  delete[] _pAlignedAlloc;
  _pAlignedAlloc = nullptr;
  _pAlignedBuffer = nullptr;
}

void READ_TASK::IssueRead() {
  if (_bCancelled) {
    _bCancelledBeforeRead = true;
    return;
  }
  if (!_bFileRead) return;
  if (_nStartPosition < 0 || _nStartSize < 0 || _nSize < 0 || _nPosition < _nStartPosition ||
      static_cast<int64_t>(_nPosition) + _nSize > static_cast<int64_t>(_nStartPosition) + _nStartSize) {
    Fail("invalid range");
    return;
  }
  if (_bExternalBuffer && !_pBuffer && _nStartSize > 0) {
    Fail("no data buffer");
    return;
  }
  KCORE::FILE_ABC* file = GetFile();
  if (!file || !file->IsOpen()) {
    Fail("no open file to read from");
    return;
  }
  if (file->GetSize() >= 0 && static_cast<int64_t>(_nStartPosition) + _nStartSize > file->GetSize()) {
    Fail("range beyond the end of the file");
    return;
  }
  if (!_bExternalBuffer && !_pBuffer) {
    _pBuffer = new (std::nothrow) uint8_t[_nStartSize > 0 ? static_cast<size_t>(_nStartSize) : 1];
    if (!_pBuffer) {
      Fail("no memory for the data");
      return;
    }
  }
  if (_nSize == 0) {
    _bTransferSettled = true;
    _bTransferError = false;
    _nPausedPosition = -1;
    return;
  }

  // One transfer per file: wait while another task's (or anybody's) is
  // running, and record the outcome of one that has just ended.
  READ_TASK* owner = ClaimOwner(file);
  if (owner && owner != this) {
    if (!file->IsIdle()) {
      _bStarted = false;
      return;
    }
    owner->SettleTransfer(file);
  } else if (!owner && !file->IsIdle()) {
    _bStarted = false;
    return;
  }

  const bool resuming = _nPausedPosition != -1;
  uint8_t* destination = nullptr;
  int32_t offset = _nPosition;
  int32_t size = _nSize;
  if (_bExternalBuffer) {
    destination = _pBuffer + (_nPosition - _nStartPosition);
  } else {
    int32_t fullOffset = 0, fullSize = 0;
    GetStagedRange(file, _nStartPosition, _nStartSize, fullOffset, fullSize);
    // The same widened transfer, straight into the data buffer when the
    // file can drop the bytes around the range itself: no staging block,
    // no copy, and the transfer is over on return.
    if (!resuming) {
      // An earlier task's transfer brought the range already, or this one
      // reads it now.
      const bool joined = _pJoinedFile == file;
      _pJoinedFile = nullptr;
      const int32_t done = joined ? 1 : ReadInPlaceJoined(file, fullOffset, fullSize);
      if (done != 0) {
        FreeAligned();
        _nExpectedEnd = fullOffset + fullSize;
        _bTransferSettled = true;
        _bTransferError = false;
        _nPausedPosition = -1;
        if (done < 0) Fail("the read could not be issued");
        return;
      }
    }
    if (!resuming || !_pAlignedBuffer) AllocAligned(fullSize);
    GetStagedRange(file, _nPosition, _nSize, offset, size);
    destination = _pAlignedBuffer + (offset - fullOffset);
  }
  _bTransferSettled = false;
  _bTransferError = false;
  _nExpectedEnd = offset + size;
  _pTransferFile = file;
  SetClaim(file, this);
  if (!file->Read(destination, offset, size, KCORE::FILE_NO_WAIT)) {
    EraseClaim(file, this);
    _pTransferFile = nullptr;
    Fail("the read could not be issued");
    return;
  }
  _nPausedPosition = -1;
}

bool READ_TASK::MayJoinRead() const {
  return !_bStarted && !_bDataRead && !_bBusy && _bFileRead && !_bExternalBuffer && _pBuffer == nullptr &&
         !_bCancelled && !_bFailed && _pTransferFile == nullptr && _pJoinedFile == nullptr &&
         _nPausedPosition == -1 && _nStartPosition >= 0 && _nStartSize > 0 && _nPosition == _nStartPosition &&
         _nSize == _nStartSize;
}

int32_t READ_TASK::ReadInPlaceJoined(KCORE::FILE_ABC* file, int32_t fullOffset, int32_t fullSize) {
  using PLACE = KCORE::FILE_ABC::READ_PLACE;
  PLACE places[KCORE::FILE_ABC::MAX_READ_PLACES];
  READ_TASK* joined[KCORE::FILE_ABC::MAX_READ_PLACES];
  places[0] = PLACE{_pBuffer, _nStartPosition, _nStartSize};
  int32_t count = 1;
  int64_t dataEnd = static_cast<int64_t>(_nStartPosition) + _nStartSize;
  int64_t transferEnd = static_cast<int64_t>(fullOffset) + fullSize;
  const int64_t fileSize = file->GetSize();
  for (READ_TASK* next = _pNext; next && count < KCORE::FILE_ABC::MAX_READ_PLACES; next = next->_pNext) {
    if (!next->MayJoinRead()) break;
    const int64_t start = next->_nStartPosition;
    const int64_t end = start + next->_nStartSize;
    if (start < dataEnd || start - dataEnd > KCORE::FILE_ABC::MAX_DROPPED_BYTES) break;
    if (end - fullOffset > MAX_JOINED_TRANSFER || (fileSize >= 0 && end > fileSize)) break;
    if (next->GetFile() != file) break;
    next->_pBuffer = new (std::nothrow) uint8_t[static_cast<size_t>(next->_nStartSize)];
    if (!next->_pBuffer) break;
    places[count] = PLACE{next->_pBuffer, next->_nStartPosition, next->_nStartSize};
    joined[count++] = next;
    dataEnd = end;
    if (transferEnd < end) transferEnd = end;
  }
  const int32_t done = file->ReadInPlaces(places, count, fullOffset, static_cast<int32_t>(transferEnd - fullOffset));
  if (done == 1) {
    for (int32_t i = 1; i < count; ++i) joined[i]->_pJoinedFile = file;
    return 1;
  }
  // The joined tasks read for themselves (into the buffers made for them);
  // this one as it would alone.
  if (count == 1) return done;
  return file->ReadInPlace(_pBuffer, _nStartPosition, _nStartSize, fullOffset, fullSize);
}

void READ_TASK::CopyOut() {
  if (_bFileRead && !_bExternalBuffer && !_bCancelled && !_bFailed && _pAlignedBuffer && _pBuffer &&
      _nStartSize > 0) {
    KCORE::FILE_ABC* file = GetFile();
    int32_t sector = file ? file->GetSectorSize() : 1;
    if (sector <= 0) sector = 1;
    const int32_t alignedStart = _nStartPosition - _nStartPosition % sector;
    std::memcpy(_pBuffer, _pAlignedBuffer + (_nStartPosition - alignedStart), static_cast<size_t>(_nStartSize));
  }
  FreeAligned();
}

void READ_TASK::Pause() {
  KCORE::FILE_ABC* file = _pTransferFile;
  if (!file || ClaimOwner(file) != this) {
    _nPausedPosition = -1;
    return;
  }
  int32_t position = file->GetTransferred();
  _nPausedPosition = position;
  if (position < _nStartPosition || static_cast<int64_t>(position) > static_cast<int64_t>(_nStartPosition) + _nStartSize) {
    _nPausedPosition = -1;
    return;
  }
  file->Cancel();
  const int32_t sector = file->GetSectorSize();
  if (sector <= 0 || position % sector != 0) position -= position % PAUSE_GRANULE;
  // Never resume before the range: the bytes below it are not ours.
  if (position < _nStartPosition) position = _nStartPosition;
  _nPausedPosition = position;
  _nPosition = position;
  _nSize = _nStartSize + _nStartPosition - position;
  LogMessage("_nStartPosition=%d _nPausedPosition=%d _nStartSize=%d _nSize=%d", _nStartPosition, _nPausedPosition,
             _nStartSize, _nSize);
  EraseClaim(file, this);
  _pTransferFile = nullptr;
  if (_nSize > 0) {
    _bStarted = false;
    _bDataRead = false;
  } else {
    // Every byte had arrived.
    _bTransferSettled = true;
    _bTransferError = false;
    _nPausedPosition = -1;
  }
}

// ---------------------------------------------------------------------------
// Stepping

void READ_TASK::Finish(READ_TASK* parent) {
  _bBusy = true;
  OnFinished();
  _bBusy = false;
  if (parent) {
    parent->Remove(this);
    OnPostLoad();
    Delete();
  }
}

int32_t READ_TASK::Step(READ_TASK* parent) {
  LOADING_SCREEN_SERVICE::Update();
  READ_TASK* task = this;
  while (task->_bDataRead) {
    if (task->_bBusy) return 0;
    if (!task->_pFirstChild) {
      task->Finish(parent);
      return 1;
    }
    parent = task;
    task = task->_pFirstChild;
    LOADING_SCREEN_SERVICE::Update();
  }
  if (task->_bBusy) return 0;

  if (!task->_bStarted) {
    if (!task->Start()) {
      if (parent) {
        parent->Remove(task);
        task->Delete();
      }
      return 1;
    }
    task->_bStarted = true;
    task->IssueRead();
    if (!task->_bStarted) return 0;  // the file is busy: issue again later
  }

  if (task->_bCancelled && !task->_bCancelledBeforeRead) task->DropTransfer();

  if (task->_bFileRead && !task->_bCancelled && !task->_bFailed) {
    // A settled transfer (a read done in place) needs no look at the file.
    if (!task->_bTransferSettled && !task->IsTransferDone(task->GetFile())) return 0;
    if (task->_bTransferError) task->Fail("the transfer failed or ended short");
  }

  task->CopyOut();
  task->_bDataRead = true;
  task->_bBusy = true;
  task->OnRead();
  task->_bBusy = false;
  return task->_bDataRead ? 1 : 0;
}

}  // namespace VYN::KCOM
