#pragma once
// A buffered binary stream over a file: reads and writes go through one 16 KB
// window that is exchanged with the file at 16 KB boundaries, on seeks and on
// close. All file transfers are synchronous.
//
// Reads never pass the end of the data: missing bytes are not delivered and a
// typed read that cannot get all its bytes leaves its target unchanged. A
// window that could not be read from the file is never served as data: the
// stream stops reading there and HasTransferFailed answers true. Seeking past
// the end is allowed; a write there fills the gap with zeros.

#include <cstdint>
#include <cstring>

#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN::KCORE {

class FILE_ABC;

class FILE_STREAM : public IO_STREAM {
 public:
  static constexpr int32_t WINDOW_SIZE = 16384;  // STREAM_WINDOW_SIZE
  // Stream modes of Open.
  static constexpr int32_t MODE_READ = 1;
  static constexpr int32_t MODE_WRITE = 2;   // create or truncate
  static constexpr int32_t MODE_UPDATE = 4;  // read and write an existing file
  static constexpr int32_t MODE_TEXT = 0x100;
  // Mode flags.
  static constexpr uint32_t ACCESS_READ = 1;
  static constexpr uint32_t ACCESS_WRITE = 2;

  FILE_STREAM();
  // Opens path; a failure is reported and leaves the stream invalid.
  FILE_STREAM(const char* path, int32_t mode, bool share = false);
  FILE_STREAM(const FILE_STREAM&) = delete;
  FILE_STREAM& operator=(const FILE_STREAM&) = delete;

  // ---- IO_STREAM ----
  bool IsEndOfStream() override { return Position() == m_size; }
  bool IsValid() override { return m_open; }

  FILE_STREAM& PutStream(IO_STREAM& source) override;
  FILE_STREAM& PutString(const char* text) override;
  FILE_STREAM& PutDouble(double value) override;
  FILE_STREAM& PutFloat(float value) override;
  FILE_STREAM& PutUChar(uint8_t value) override;
  FILE_STREAM& PutUShort(uint16_t value) override;
  FILE_STREAM& PutULong(uint32_t value) override;
  FILE_STREAM& PutUInt(uint32_t value) override;
  FILE_STREAM& PutBool(bool value) override;
  FILE_STREAM& PutChar(char value) override;
  FILE_STREAM& PutShort(int16_t value) override;
  FILE_STREAM& PutLong(int32_t value) override;
  FILE_STREAM& PutInt(int32_t value) override;

  // A line ends at CR (a LF right after it is consumed too), at a zero byte
  // or at the end of the data; a lone LF is stored as a character.
  FILE_STREAM& ReadLine(char* buffer, int32_t size) override;
  int32_t ReadAvailable(void* buffer, int32_t n) override;
  // Offset of the last character of the first match at or after the
  // position; -1 when absent or text is empty. The position does not move.
  int32_t Find(const char* text) override;
  FILE_STREAM& GetStream(IO_STREAM& destination) override;
  // Reads up to and including a zero byte; characters beyond size - 1 are
  // consumed but not stored, so the stream stays in step with its records.
  FILE_STREAM& GetString(char* buffer, int32_t size) override;
  FILE_STREAM& GetDouble(double& value) override { return GetValue(value); }
  FILE_STREAM& GetFloat(float& value) override { return GetValue(value); }
  FILE_STREAM& GetBool(bool& value) override;
  FILE_STREAM& GetUChar(uint8_t& value) override { return GetValue(value); }
  FILE_STREAM& GetUShort(uint16_t& value) override { return GetValue(value); }
  FILE_STREAM& GetULong(uint32_t& value) override { return GetValue(value); }
  FILE_STREAM& GetUInt(uint32_t& value) override { return GetValue(value); }
  FILE_STREAM& GetChar(char& value) override { return GetValue(value); }
  FILE_STREAM& GetShort(int16_t& value) override { return GetValue(value); }
  FILE_STREAM& GetLong(int32_t& value) override { return GetValue(value); }
  FILE_STREAM& GetInt(int32_t& value) override { return GetValue(value); }

  FILE_STREAM& PutStreamBytes(IO_STREAM& source, int32_t n) override;
  void GetBytes(void* buffer, int32_t n) override;
  FILE_STREAM& PutLine(const char* text) override;
  FILE_STREAM& PutBytes(const void* data, int32_t n) override;
  FILE_STREAM& PutBlock(const void* data, int32_t n) override;
  // Writes n zero bytes, as the memory stream does.
  FILE_STREAM& PutZeros(int32_t n) override;

  void SeekForward(int32_t n) override;
  void SeekBackward(int32_t n) override;
  void SeekTo(int32_t n) override;
  int32_t GetGrowStep() override { return 4096; }
  void SetGrowStep(int32_t) override {}
  // Reopen the same file for reading / for update; the position becomes 0.
  void SetModeRead() override;
  void SetModeWrite() override;
  bool Rewind() override;
  int32_t GetSize() override { return static_cast<int32_t>(m_size); }
  int32_t GetPos() override { return static_cast<int32_t>(Position()); }
  FILE_STREAM& ReadLineUntil(char* buffer, int32_t size, char delimiter) override;
  bool IsSpecial() override { return false; }
  bool IsMemStream() override { return false; }

  ~FILE_STREAM() override;

  // ---- file stream ----
  // Stream mode 1 read, 2 create or truncate, 4 update (others read), plus
  // the text bit 0x100, which changes nothing here. The window size is
  // always 16384.
  virtual bool Open(const char* path, int32_t mode, int32_t windowSize, bool noPreload, bool share);
  bool OpenText(const char* path, int32_t mode);
  // Stores the window, closes the file, releases window and path.
  void Close();
  // Stores the window and closes the file; window and path stay.
  void CloseFile();
  // Writes the window out; the next access reads it again from the file.
  void Flush();
  // Writes '-' until the position is a multiple of n; returns position / n.
  int32_t AlignTo(uint32_t n);
  const char* GetPath() const { return m_path; }
  void SetValid(bool valid) { m_open = valid; }
  uint32_t GetModeFlags() const { return m_modeFlags; }
  // True once a file transfer of this stream failed (since Open).
  bool HasTransferFailed() const { return m_transferFailed; }

 protected:
  // Up to n bytes from the position, stopping at the end of the data or at
  // a window that cannot be read; returns the count.
  int32_t ReadRaw(void* buffer, int32_t n);
  // n bytes at the position; the size follows the position.
  void WriteRaw(const void* data, int32_t n);
  // The byte at the position without moving; false at the end.
  bool PeekByte(uint8_t& byte);
  // Drops the byte at the position when it is a line feed.
  void SkipLineFeed();

 private:
  static constexpr uint32_t NO_WINDOW = 0xFFFFFFFFu;

  template <typename T>
  FILE_STREAM& PutValue(T value);
  // Inline: a value that lies whole in the window and in the data is a copy
  // from the window; anything else goes through GetValueSlow. The test is
  // one comparison of the cursor against a bound that suits every value
  // size (the last few bytes of a window take the slow path), the cursor is
  // the address the copy reads, and the value never has its address taken
  // here, so a loop of reads keeps it in a register. Both paths end in one
  // store of the cursor, the slow one with the cursor GetValueSlow returns:
  // a caller's loop then knows the cursor it stored on every way round and
  // keeps it in a register instead of reloading it from the stream (a
  // reload waits for the store before it on every value).
  static constexpr uint32_t FAST_VALUE_MAX = 8;
  template <typename T>
  FILE_STREAM& GetValue(T& value) {
    static_assert(sizeof(T) <= FAST_VALUE_MAX);
    const intptr_t cursor = m_cursor;
    intptr_t next;
    if (cursor < m_fastEnd) [[likely]] {
      std::memcpy(&value, reinterpret_cast<const uint8_t*>(cursor), sizeof(T));
      next = cursor + static_cast<intptr_t>(sizeof(T));
    } else {
      T got;
      const SLOW_VALUE slow = GetValueSlow(&got, static_cast<int32_t>(sizeof(T)));
      if (slow.stored) value = got;
      next = slow.cursor;
    }
    m_cursor = next;
    return *this;
  }
  // The value's bytes through the window's loads; stored is false (and
  // nothing stored) when the data ends first. The cursor is the stream's
  // own after the read, returned in a register.
  struct SLOW_VALUE {
    intptr_t cursor;
    bool stored;
  };
  SLOW_VALUE GetValueSlow(void* value, int32_t size);
  // Every change of the window's range goes through here.
  void SetWindowStart(uint32_t start) {
    const uint32_t position = Position();
    m_windowStart = start;
    m_origin = reinterpret_cast<intptr_t>(m_window) - static_cast<intptr_t>(start);
    m_cursor = m_origin + static_cast<intptr_t>(position);
    UpdateFastLimit();
  }
  // The position is held as the cursor, its offset from the origin.
  uint32_t Position() const { return static_cast<uint32_t>(m_cursor - m_origin); }
  void SetPosition(uint32_t position) { m_cursor = m_origin + static_cast<intptr_t>(position); }
  // The bound of the inline reads: any value of up to FAST_VALUE_MAX bytes
  // at a position below it lies in the window's data (those bytes of it
  // that lie within the file). Only while the position is inside the
  // window, so a read below its start never takes the inline path. Called
  // when the window or the position moves other than forward; a file that
  // grows later only makes the figure cautious.
  void UpdateFastLimit() {
    const uint32_t start = m_windowStart;
    uint32_t held = start != NO_WINDOW && start < m_size ? m_size - start : 0;
    if (held > static_cast<uint32_t>(WINDOW_SIZE)) held = static_cast<uint32_t>(WINDOW_SIZE);
    const uint32_t bound = held >= FAST_VALUE_MAX && Position() >= start ? start + held - (FAST_VALUE_MAX - 1) : 0;
    m_fastEnd = bound != 0 ? m_origin + static_cast<intptr_t>(bound) : INTPTR_MIN;
  }
  // Makes the window hold the range that contains pos.
  bool SelectWindow(uint32_t pos);
  bool LoadWindow(uint32_t start);
  bool StoreWindow();
  void MoveTo(int64_t target, const char* operation);
  void ReleaseBuffers();

  uint32_t m_size = 0;
  int32_t m_windowSize = WINDOW_SIZE;
  int32_t m_windowMask = WINDOW_SIZE - 1;
  uint8_t* m_window = nullptr;
  uint8_t* m_rawBlock = nullptr;
  uint32_t m_modeFlags = 0;
  char* m_path = nullptr;
  bool m_open = false;
  FILE_ABC* m_file = nullptr;
  // File offset of the range the window holds, NO_WINDOW when none.
  uint32_t m_windowStart = NO_WINDOW;
  // The position is m_cursor - m_origin, where the origin is the window's
  // address less its file offset (in signed arithmetic, which neither
  // wraps for window addresses below or above the file offset). While the
  // position lies in the window's data the cursor is the address of its
  // byte there; inline reads take cursors below m_fastEnd (INTPTR_MIN for
  // none).
  intptr_t m_origin = 0;
  intptr_t m_cursor = 0;
  intptr_t m_fastEnd = INTPTR_MIN;
  // The window holds bytes not yet written to the file.
  bool m_dirty = false;
  bool m_transferFailed = false;
};

}  // namespace VYN::KCORE
