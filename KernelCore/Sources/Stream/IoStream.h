#pragma once
// The one serialisation interface of the engine. Every loader and saver reads
// and writes through it; typed values are stored least significant byte
// first, with no padding, tag or length prefix of the stream's own.
//
// Widths: double 8; float, int, unsigned int, long and unsigned long 4 (long
// is 32-bit in the stored data); short 2; char, unsigned char and bool 1.
// PutComment carries labels and separators that no binary stream stores, so
// one writer produces the same bytes in every binary stream; the text stream
// writes them, so that the values it writes stay apart.

#include <cstdint>

namespace VYN::KCORE {

class IO_STREAM {
 public:
  virtual bool IsEndOfStream() = 0;
  virtual bool IsValid() = 0;

  virtual IO_STREAM& PutStream(IO_STREAM& source) = 0;
  virtual IO_STREAM& PutString(const char* text) = 0;
  virtual IO_STREAM& PutDouble(double value) = 0;
  virtual IO_STREAM& PutFloat(float value) = 0;
  virtual IO_STREAM& PutUChar(uint8_t value) = 0;
  virtual IO_STREAM& PutUShort(uint16_t value) = 0;
  virtual IO_STREAM& PutULong(uint32_t value) = 0;
  virtual IO_STREAM& PutUInt(uint32_t value) = 0;
  virtual IO_STREAM& PutBool(bool value) = 0;
  virtual IO_STREAM& PutChar(char value) = 0;
  virtual IO_STREAM& PutShort(int16_t value) = 0;
  virtual IO_STREAM& PutLong(int32_t value) = 0;
  virtual IO_STREAM& PutInt(int32_t value) = 0;

  // Reads one line into buffer (size bytes, terminator included).
  virtual IO_STREAM& ReadLine(char* buffer, int32_t size) = 0;
  // Reads up to n bytes, no more than remain; returns the count read.
  virtual int32_t ReadAvailable(void* buffer, int32_t n) = 0;
  // Searches text from the position without moving it; -1 when absent.
  virtual int32_t Find(const char* text) = 0;
  virtual IO_STREAM& GetStream(IO_STREAM& destination) = 0;
  // Reads bytes up to and including a zero byte (or to the end of the data).
  // At most size - 1 characters are stored, the rest of a longer text is read
  // and dropped; the buffer is always terminated when size is above 0.
  virtual IO_STREAM& GetString(char* buffer, int32_t size) = 0;
  virtual IO_STREAM& GetDouble(double& value) = 0;
  virtual IO_STREAM& GetFloat(float& value) = 0;
  virtual IO_STREAM& GetBool(bool& value) = 0;
  virtual IO_STREAM& GetUChar(uint8_t& value) = 0;
  virtual IO_STREAM& GetUShort(uint16_t& value) = 0;
  virtual IO_STREAM& GetULong(uint32_t& value) = 0;
  virtual IO_STREAM& GetUInt(uint32_t& value) = 0;
  virtual IO_STREAM& GetChar(char& value) = 0;
  virtual IO_STREAM& GetShort(int16_t& value) = 0;
  virtual IO_STREAM& GetLong(int32_t& value) = 0;
  virtual IO_STREAM& GetInt(int32_t& value) = 0;

  virtual IO_STREAM& PutStreamBytes(IO_STREAM& source, int32_t n) = 0;
  virtual void GetBytes(void* buffer, int32_t n) = 0;
  virtual IO_STREAM& PutLine(const char* text) = 0;
  virtual IO_STREAM& PutBytes(const void* data, int32_t n) = 0;
  virtual IO_STREAM& PutBlock(const void* data, int32_t n) = 0;
  virtual IO_STREAM& PutZeros(int32_t n) = 0;

  // Annotations: ignored by every binary stream (the text stream writes
  // them).
  virtual IO_STREAM& PutComment(int32_t) { return *this; }
  virtual IO_STREAM& PutComment(uint32_t) { return *this; }
  virtual IO_STREAM& PutComment(float) { return *this; }
  virtual IO_STREAM& PutComment(const char*) { return *this; }

  virtual void SeekForward(int32_t n) = 0;
  virtual void SeekBackward(int32_t n) = 0;
  virtual void SeekTo(int32_t n) = 0;
  virtual int32_t GetGrowStep() = 0;
  virtual void SetGrowStep(int32_t step) = 0;
  virtual void SetModeRead() = 0;
  virtual void SetModeWrite() = 0;
  virtual bool Rewind() = 0;
  virtual int32_t GetSize() = 0;
  virtual int32_t GetPos() = 0;
  virtual IO_STREAM& ReadLineUntil(char* buffer, int32_t size, char delimiter) = 0;
  virtual bool IsSpecial() { return false; }
  virtual bool IsMemStream() { return false; }

 virtual ~IO_STREAM() = default;
};

}  // namespace VYN::KCORE
