#include "KernelCore/Sources/Stream/FileTextStream.h"

#include <cstdarg>
#include <cstdio>

namespace VYN::KCORE {

FILE_TEXT_STREAM::FILE_TEXT_STREAM(const char* path, int32_t mode) {
  Open(path, mode | MODE_TEXT, WINDOW_SIZE, false, false);
}

FILE_TEXT_STREAM& FILE_TEXT_STREAM::PutString(const char* text) {
  if (!text) return *this;
  // Converted a run at a time.
  char out[512];
  int32_t used = 0;
  for (const char* p = text; *p; ++p) {
    if (used > static_cast<int32_t>(sizeof out) - 2) {
      WriteRaw(out, used);
      used = 0;
    }
    if (*p == '\r') continue;
    if (*p == '\n') out[used++] = '\r';
    out[used++] = *p;
  }
  WriteRaw(out, used);
  return *this;
}

FILE_TEXT_STREAM& FILE_TEXT_STREAM::PutFormatted(const char* format, ...) {
  // Room for the longest "%f" text of a double.
  char text[400];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  PutString(text);
  return *this;
}

FILE_TEXT_STREAM& FILE_TEXT_STREAM::PutDouble(double value) { return PutFormatted("%f", value); }
FILE_TEXT_STREAM& FILE_TEXT_STREAM::PutFloat(float value) { return PutFormatted("%f", static_cast<double>(value)); }
FILE_TEXT_STREAM& FILE_TEXT_STREAM::PutUShort(uint16_t value) { return PutFormatted("%u", static_cast<unsigned>(value)); }
FILE_TEXT_STREAM& FILE_TEXT_STREAM::PutULong(uint32_t value) { return PutFormatted("%u", value); }
FILE_TEXT_STREAM& FILE_TEXT_STREAM::PutUInt(uint32_t value) { return PutFormatted("%u", value); }
FILE_TEXT_STREAM& FILE_TEXT_STREAM::PutBool(bool value) { return PutFormatted("%s", value ? "true" : "false"); }
FILE_TEXT_STREAM& FILE_TEXT_STREAM::PutShort(int16_t value) { return PutFormatted("%d", static_cast<int>(value)); }
FILE_TEXT_STREAM& FILE_TEXT_STREAM::PutLong(int32_t value) { return PutFormatted("%d", value); }
FILE_TEXT_STREAM& FILE_TEXT_STREAM::PutInt(int32_t value) { return PutFormatted("%d", value); }

FILE_TEXT_STREAM& FILE_TEXT_STREAM::ReadLine(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return *this;
  int32_t count = 0;
  while (count < size - 1) {
    uint8_t byte = 0;
    if (ReadRaw(&byte, 1) != 1) break;
    if (byte == '\r') {
      SkipLineFeed();
      break;
    }
    if (byte == '\n' || byte == 0) break;
    buffer[count++] = static_cast<char>(byte);
  }
  buffer[count] = 0;
  return *this;
}

}  // namespace VYN::KCORE
