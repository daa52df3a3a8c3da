#pragma once
// The in-memory stream: a growable byte buffer with a size, one position shared
// by reads and writes, and a read/write mode. It can also view a buffer that
// belongs to someone else (never freed, replaced or grown by the stream), and
// deflate its whole content into another memory stream and inflate it back.
//
// Positions never leave 0..size: seeks outside are clamped and reported.
// Writes store their bytes at the position and raise the size only when they
// pass it. The buffer grows geometrically, in multiples of the grow step.

#include <cstdint>

#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN::KCORE {

class FILE_ABC;

class MEM_STREAM : public IO_STREAM {
 public:
  // Flags word.
  static constexpr uint32_t FLAG_READ = 1;
  static constexpr uint32_t FLAG_WRITE = 2;
  static constexpr uint32_t FLAG_EXTERNAL = 4;
  static constexpr int32_t DEFAULT_GROW_STEP = 4096;

  // Empty, write mode, a 4096-byte buffer.
  MEM_STREAM();
  // Empty, write mode, a buffer of capacity bytes (none for 0).
  explicit MEM_STREAM(int32_t capacity);
  // Read-mode view of size existing bytes, never freed by the stream. With a
  // null buffer the stream allocates size bytes itself (and frees them).
  MEM_STREAM(void* buffer, int32_t size);
  MEM_STREAM(const MEM_STREAM&) = delete;
  MEM_STREAM& operator=(const MEM_STREAM&) = delete;

  // ---- IO_STREAM ----
  bool IsEndOfStream() override;
  bool IsValid() override;

  MEM_STREAM& PutStream(IO_STREAM& source) override;
  MEM_STREAM& PutString(const char* text) override;
  MEM_STREAM& PutDouble(double value) override;
  MEM_STREAM& PutFloat(float value) override;
  MEM_STREAM& PutUChar(uint8_t value) override;
  MEM_STREAM& PutUShort(uint16_t value) override;
  MEM_STREAM& PutULong(uint32_t value) override;
  MEM_STREAM& PutUInt(uint32_t value) override;
  MEM_STREAM& PutBool(bool value) override;
  MEM_STREAM& PutChar(char value) override;
  MEM_STREAM& PutShort(int16_t value) override;
  MEM_STREAM& PutLong(int32_t value) override;
  MEM_STREAM& PutInt(int32_t value) override;

  MEM_STREAM& ReadLine(char* buffer, int32_t size) override;
  int32_t ReadAvailable(void* buffer, int32_t n) override;
  // Offset of the last character of the first match at or after the
  // position; -1 when absent or text is empty. The position does not move.
  int32_t Find(const char* text) override;
  MEM_STREAM& GetStream(IO_STREAM& destination) override;
  MEM_STREAM& GetString(char* buffer, int32_t size) override;
  MEM_STREAM& GetDouble(double& value) override;
  MEM_STREAM& GetFloat(float& value) override;
  MEM_STREAM& GetBool(bool& value) override;
  MEM_STREAM& GetUChar(uint8_t& value) override;
  MEM_STREAM& GetUShort(uint16_t& value) override;
  MEM_STREAM& GetULong(uint32_t& value) override;
  MEM_STREAM& GetUInt(uint32_t& value) override;
  MEM_STREAM& GetChar(char& value) override;
  MEM_STREAM& GetShort(int16_t& value) override;
  MEM_STREAM& GetLong(int32_t& value) override;
  MEM_STREAM& GetInt(int32_t& value) override;

  MEM_STREAM& PutStreamBytes(IO_STREAM& source, int32_t n) override;
  void GetBytes(void* buffer, int32_t n) override;
  MEM_STREAM& PutLine(const char* text) override;
  MEM_STREAM& PutBytes(const void* data, int32_t n) override;
  MEM_STREAM& PutBlock(const void* data, int32_t n) override;
  MEM_STREAM& PutZeros(int32_t n) override;

  void SeekForward(int32_t n) override;
  void SeekBackward(int32_t n) override;
  void SeekTo(int32_t n) override;
  int32_t GetGrowStep() override { return m_growStep; }
  void SetGrowStep(int32_t step) override;
  void SetModeRead() override;
  void SetModeWrite() override;
  bool Rewind() override;
  int32_t GetSize() override { return static_cast<int32_t>(m_size); }
  int32_t GetPos() override { return static_cast<int32_t>(m_position); }
  MEM_STREAM& ReadLineUntil(char* buffer, int32_t size, char delimiter) override;
  bool IsSpecial() override { return false; }
  bool IsMemStream() override { return true; }

  ~MEM_STREAM() override;

  // ---- memory stream ----
  // n bytes at the position; the size follows the position when it passes it.
  void PutRaw(const void* data, int32_t n);
  // Up to n bytes, stopping at the size; the rest of buffer is untouched.
  void GetRaw(void* buffer, int32_t n);

  void Reset();
  // The process-wide scratch stream, emptied and in write mode.
  static MEM_STREAM& GetSharedStream();
  uint8_t* GetBuffer() const { return m_buffer; }
  uint8_t* GetCurrentPointer() const { return m_buffer + m_position; }
  int32_t GetCapacity() const { return m_capacity; }
  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  bool IsWriteMode() const { return (m_flags & FLAG_WRITE) != 0; }
  bool IsExternalBuffer() const { return (m_flags & FLAG_EXTERNAL) != 0; }
  void SetReadMode(bool on);
  void SetWriteMode(bool on);
  // Writes '-' until the position is a multiple of n.
  void AlignTo(int32_t n);
  // When the capacity is below n: a new empty buffer of n bytes (content lost).
  void EnsureCapacity(int32_t n);
  // Reads size bytes of file at offset, as one sector-aligned transfer.
  bool ReadFromFile(FILE_ABC* file, int32_t size, int32_t wait, int32_t offset);
  bool WriteToFile(FILE_ABC* file, int32_t wait, int32_t offset);
  // Becomes a read-mode view of other's buffer.
  void ShareBuffer(MEM_STREAM& other);
  // Deflates the whole content into destination (a zlib stream); returns the
  // compressed length, 0 on failure (destination left empty).
  int32_t Compress(MEM_STREAM& destination);
  // Inflates the whole content into destination, which needs room for size
  // bytes; returns the inflated length, 0 on failure (destination left empty).
  int32_t Uncompress(MEM_STREAM& destination, int32_t size);

 private:
  // Makes room for needed bytes, keeping the content. False (reported) when
  // the buffer is external or needed is out of range.
  bool GrowTo(int64_t needed);
  // A fresh owned buffer of n bytes: empty, write mode.
  bool ReplaceBuffer(int32_t n, const char* operation);
  void ReleaseBuffer();
  void ClampSeek(int64_t target, const char* operation);
  template <typename T>
  MEM_STREAM& PutValue(T value);
  template <typename T>
  MEM_STREAM& GetValue(T& value);

  uint32_t m_size = 0;
  int32_t m_capacity = 0;
  int32_t m_growStep = DEFAULT_GROW_STEP;
  uint32_t m_position = 0;
  uint8_t* m_buffer = nullptr;
  uint32_t m_flags = FLAG_WRITE;
  // The stream allocated its external-flagged buffer itself and frees it.
  bool m_ownsExternal = false;
};

}  // namespace VYN::KCORE
