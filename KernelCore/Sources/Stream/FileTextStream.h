#pragma once
// A file stream for human-readable files (logs, ini files, lists, reports):
// numbers and booleans are written as text, texts with CR LF line ends, the
// writers' labels and separators (PutComment) are written, and the typed
// reads do nothing. Lines read alike whether they end with LF,
// CR LF, CR or the end of the file.

#include "KernelCore/Sources/Stream/FileStream.h"

namespace VYN::KCORE {

class FILE_TEXT_STREAM : public FILE_STREAM {
 public:
  FILE_TEXT_STREAM() = default;
  // Opens path with the text bit added to mode; IsValid tells the outcome.
  FILE_TEXT_STREAM(const char* path, int32_t mode);

  // Each LF of the text is written as CR LF and each CR is dropped; no
  // terminator.
  FILE_TEXT_STREAM& PutString(const char* text) override;
  FILE_TEXT_STREAM& PutDouble(double value) override;  // "%f"
  FILE_TEXT_STREAM& PutFloat(float value) override;    // "%f"
  FILE_TEXT_STREAM& PutUShort(uint16_t value) override;
  FILE_TEXT_STREAM& PutULong(uint32_t value) override;
  FILE_TEXT_STREAM& PutUInt(uint32_t value) override;
  FILE_TEXT_STREAM& PutBool(bool value) override;  // "true" / "false"
  FILE_TEXT_STREAM& PutShort(int16_t value) override;
  FILE_TEXT_STREAM& PutLong(int32_t value) override;
  FILE_TEXT_STREAM& PutInt(int32_t value) override;
  // PutUChar and PutChar write the raw byte; PutLine the text unchanged, then
  // CR LF (the file stream's own).

  // The one stream that writes the writers' labels and separators: the text
  // as PutString writes it, numbers as their typed writes do. Without them
  // the numbers of a shape would run together and could not be read back.
  FILE_TEXT_STREAM& PutComment(int32_t value) override { return PutInt(value); }
  FILE_TEXT_STREAM& PutComment(uint32_t value) override { return PutUInt(value); }
  FILE_TEXT_STREAM& PutComment(float value) override { return PutFloat(value); }
  FILE_TEXT_STREAM& PutComment(const char* text) override { return PutString(text); }

  // A line ends at LF, at a zero byte, at CR (a LF right after it is
  // consumed too) or at the end of the data; none of them is stored.
  FILE_TEXT_STREAM& ReadLine(char* buffer, int32_t size) override;

  // The typed reads do nothing: the target keeps its value and the position
  // does not move.
  FILE_TEXT_STREAM& GetDouble(double&) override { return *this; }
  FILE_TEXT_STREAM& GetFloat(float&) override { return *this; }
  FILE_TEXT_STREAM& GetBool(bool&) override { return *this; }
  FILE_TEXT_STREAM& GetUChar(uint8_t&) override { return *this; }
  FILE_TEXT_STREAM& GetUShort(uint16_t&) override { return *this; }
  FILE_TEXT_STREAM& GetULong(uint32_t&) override { return *this; }
  FILE_TEXT_STREAM& GetUInt(uint32_t&) override { return *this; }
  FILE_TEXT_STREAM& GetChar(char&) override { return *this; }
  FILE_TEXT_STREAM& GetShort(int16_t&) override { return *this; }
  FILE_TEXT_STREAM& GetLong(int32_t&) override { return *this; }
  FILE_TEXT_STREAM& GetInt(int32_t&) override { return *this; }

 private:
  FILE_TEXT_STREAM& PutFormatted(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

}  // namespace VYN::KCORE
