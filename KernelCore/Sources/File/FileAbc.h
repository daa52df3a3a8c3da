#pragma once
// The engine's abstract file: explicit-offset transfers, an open flag, and a
// bookkeeping position that Seek keeps. Back ends: FILE_PC_W2K (descriptor
// transfers, the default) and FILE_PC_W98 (buffered C library files).
// Objects are made and opened by FILES_MANAGER_ABC or by the memory-card
// services, which pick the back end chosen at start-up.
//
// Transfers. A read succeeds only when every requested byte arrived: the end
// of the file and short reads are failures. Sizes and offsets must lie in
// 0 .. 2 GiB - 1. A read may be asynchronous (an emulated slow device, see
// EMULATED_TRANSFER): the caller polls IsIdle, then looks at GetError, which
// is FILE_ERROR_TRANSFER when that transfer failed (its bytes are not data).

#include <cstdint>

namespace VYN::KCORE {

// Error codes of the file layer.
constexpr int32_t FILE_OK = 0;
constexpr int32_t FILE_ERROR_DELETE = -1;    // delete or backup failed
constexpr int32_t FILE_ERROR_TRANSFER = -2;  // the last transfer failed
constexpr int32_t FILE_ERROR_OPEN = -3;
constexpr int32_t FILE_ERROR_CLOSE = -4;

// Open modes.
constexpr int32_t FILE_MODE_READ = 1;        // an existing file
constexpr int32_t FILE_MODE_WRITE = 2;       // create or truncate
constexpr int32_t FILE_MODE_READ_WRITE = 3;  // an existing file
constexpr int32_t FILE_MODE_CREATE_READ_WRITE = 7;

// Flags word.
constexpr uint32_t FILE_FLAG_OPEN = 1;

// Wait argument of the transfers: 1 completes the transfer before returning.
constexpr int32_t FILE_WAIT = 1;
constexpr int32_t FILE_NO_WAIT = 0;

// The largest size a file may have: sizes and offsets are signed 32-bit.
constexpr int64_t FILE_MAX_SIZE = INT32_MAX;

// A read that delivers its bytes a step at a time, at a fixed rate, as a
// console's disc drive would. Each step moves the bytes that the elapsed time
// allows at the rate, raised to the next multiple of 16 strictly above (so a
// step always moves at least 16 bytes), cut to what remains.
struct EMULATED_TRANSFER {
  int32_t total = 0;
  uint8_t* destination = nullptr;
  int32_t offset = 0;
  int32_t done = 0;
  float lastStepTime = 0.0f;
  bool failed = false;

  bool IsComplete() const { return done >= total; }
  void Start(void* buffer, int32_t fileOffset, int32_t size, float now);
  // Bytes the next step moves after elapsedMs at rate MiB per second.
  int32_t StepSize(float elapsedMs, float rateMiBPerSecond) const;
  // One step at now: read(destination, file offset, bytes) moves the bytes
  // the elapsed time allows. A read that fails ends the transfer as failed
  // (the bytes are not data) and answers false.
  template <typename READ>
  bool Step(float now, float rateMiBPerSecond, READ&& read) {
    if (IsComplete()) return true;
    const int32_t n = StepSize(now - lastStepTime, rateMiBPerSecond);
    lastStepTime = now;
    if (!read(destination + done, offset + done, n)) {
      failed = true;
      total = done;
      return false;
    }
    done += n;
    return true;
  }
  // The time source's time (0 without one): the clock of the transfers.
  static float Now();
};

class FILE_ABC {
 public:
  FILE_ABC() = default;
  FILE_ABC(const FILE_ABC&) = delete;
  FILE_ABC& operator=(const FILE_ABC&) = delete;
  virtual ~FILE_ABC();

  virtual int32_t GetSectorSize();
  // True when no transfer is in progress (steps an emulated one first).
  virtual bool IsIdle() = 0;
  virtual bool Open(const char* path, int32_t mode, bool share) = 0;
  virtual bool Close() = 0;
  // Exists, IsReadOnly and Delete act on the path given, not the open file.
  virtual bool Exists(const char* path) = 0;
  virtual bool IsReadOnly(const char* path) = 0;
  // Origin 0: from the start, 1: from the position, 2: from the end.
  virtual bool Seek(int32_t origin, int32_t offset);
  virtual bool Read(void* buffer, int32_t offset, int32_t size, int32_t wait) = 0;
  // A read of the transfer [offset, offset + size), complete on return, that
  // keeps only its bytes [dataOffset, dataOffset + dataSize) and writes them
  // to data; the bytes around them are read and dropped. A read widened to
  // whole sectors thus lands in its data buffer without a staging copy.
  // 1: done (the file is idle, GetTransferred answers offset + size); -1:
  // the transfer failed, as Read fails (GetError says so); 0: this back end
  // cannot read that way now (an emulated slow device, a data range not
  // inside the transfer, more than MAX_DROPPED_BYTES to drop on a side):
  // nothing was done, and the caller reads through Read.
  static constexpr int32_t MAX_DROPPED_BYTES = 4096;
  int32_t ReadInPlace(void* data, int32_t dataOffset, int32_t dataSize, int32_t offset, int32_t size);
  // The same over several kept ranges of one transfer: places[0 .. count)
  // in rising order, none overlapping another, all inside the transfer, at
  // most MAX_READ_PLACES of them, and no more than MAX_DROPPED_BYTES dropped
  // before the first, between two or after the last (otherwise 0, nothing
  // done). Many small objects that lie close together in a file thus arrive
  // in one transfer. The base answers 0.
  struct READ_PLACE {
    void* data;
    int32_t offset;
    int32_t size;
  };
  static constexpr int32_t MAX_READ_PLACES = 32;
  virtual int32_t ReadInPlaces(const READ_PLACE* places, int32_t count, int32_t offset, int32_t size);
  // Inflates a zlib stream read from offset in pieces (see CompressedBlock.h).
  virtual bool ReadCompressed(void* destination, int32_t offset, int32_t pieces, int32_t capacity, int32_t unused);
  virtual bool Write(const void* data, int32_t offset, int32_t size, int32_t wait) = 0;
  virtual bool Delete(const char* path) = 0;
  virtual void Flush();
  // File offset reached by the current or last transfer.
  virtual int32_t GetTransferred() = 0;
  virtual bool Cancel() = 0;

  int32_t GetSize() const { return m_size; }
  void SetSize(int32_t size) { m_size = size; }
  int32_t GetPosition() const { return m_position; }
  void SetPosition(int32_t position) { m_position = position; }
  // FILE_OK, or FILE_ERROR_TRANSFER when the last transfer failed.
  int32_t GetError() const { return m_error; }
  bool IsFlagSet(uint32_t flag) const { return (m_flags & flag) != 0; }
  void SetFlag(uint32_t flag) { m_flags |= flag; }
  void ClearFlag(uint32_t flag) { m_flags &= ~flag; }
  bool IsOpen() const { return IsFlagSet(FILE_FLAG_OPEN); }
  // The whole sectors that cover [offset, offset + size).
  void AlignRange(uint32_t offset, uint32_t size, uint32_t& alignedOffset, uint32_t& alignedSize);

 protected:
  // Checks the arguments of a transfer; false (logged) when it cannot be made.
  bool CheckTransfer(const char* operation, const char* path, const void* buffer, int32_t offset, int32_t size);
  void SetError(int32_t error) { m_error = error; }
  // The start of a back end's Open: false, logged as "<backEnd>::Open() : %s
  // is already open", when this file is open; otherwise true.
  bool CheckNotOpen(const char* backEnd, const char* path);
  // The state of a file just opened: open, size bytes, at 0, no error.
  void MarkOpened(int32_t size);

  int32_t m_size = -1;
  int32_t m_position = -1;
  uint32_t m_flags = 0;
  int32_t m_error = FILE_OK;
};

}  // namespace VYN::KCORE
