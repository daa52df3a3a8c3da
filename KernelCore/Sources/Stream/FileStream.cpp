#include "KernelCore/Sources/Stream/FileStream.h"

#include <bit>
#include <cstring>
#include <vector>

#include "KernelCore/Sources/File/FileAbc.h"
#include "KernelCore/Sources/File/FilesManagerAbc.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCORE {

static_assert(std::endian::native == std::endian::little, "stored values are little-endian");

namespace {
constexpr int32_t COPY_CHUNK = 4096;
}

FILE_STREAM::FILE_STREAM() = default;

FILE_STREAM::FILE_STREAM(const char* path, int32_t mode, bool share) {
  if (!Open(path, mode, WINDOW_SIZE, false, share)) ReportFailure(nullptr);
}

FILE_STREAM::~FILE_STREAM() { Close(); }

// ---------------------------------------------------------------- opening

bool FILE_STREAM::Open(const char* path, int32_t mode, int32_t windowSize, bool noPreload, bool share) {
  if (m_file || m_rawBlock) Close();
  m_windowSize = WINDOW_SIZE;
  m_windowMask = WINDOW_SIZE - 1;
  const char* text = path ? path : "";
  size_t length = std::strlen(text);
  m_path = new char[length + 1];
  std::memcpy(m_path, text, length + 1);
  m_rawBlock = new uint8_t[WINDOW_SIZE + 64];
  uintptr_t raw = reinterpret_cast<uintptr_t>(m_rawBlock);
  m_window = reinterpret_cast<uint8_t*>((raw + 64) & ~uintptr_t(63));
  SetWindowStart(NO_WINDOW);
  m_dirty = false;
  m_transferFailed = false;
  m_size = 0;
  SetPosition(0);

  int32_t fileMode = FILE_MODE_READ;
  m_modeFlags = ACCESS_READ;
  switch (mode & ~MODE_TEXT) {
    case MODE_WRITE:
      fileMode = FILE_MODE_CREATE_READ_WRITE;
      m_modeFlags = ACCESS_READ | ACCESS_WRITE;
      break;
    case MODE_UPDATE:
      fileMode = FILE_MODE_READ_WRITE;
      m_modeFlags = ACCESS_READ | ACCESS_WRITE;
      break;
    default: break;
  }
  int32_t error = 0;
  m_file = FILES_MANAGER_ABC::Open(path, fileMode, &error, share);
  if (!m_file) {
    m_open = false;
    return false;
  }
  if (fileMode != FILE_MODE_CREATE_READ_WRITE) {
    m_size = static_cast<uint32_t>(m_file->GetSize());
    m_file->Seek(0, 0);
    if (!noPreload) SelectWindow(0);
  }
  m_open = true;
  return true;
}

bool FILE_STREAM::OpenText(const char* path, int32_t mode) {
  return Open(path, mode | MODE_TEXT, WINDOW_SIZE, false, false);
}

void FILE_STREAM::CloseFile() {
  if (m_file) {
    if (m_modeFlags & ACCESS_WRITE) StoreWindow();
    FILES_MANAGER_ABC::Close(m_file);
    m_file = nullptr;
  }
  SetWindowStart(NO_WINDOW);
  m_dirty = false;
  m_open = false;
}

void FILE_STREAM::Close() {
  CloseFile();
  ReleaseBuffers();
}

void FILE_STREAM::ReleaseBuffers() {
  delete[] m_rawBlock;
  m_rawBlock = nullptr;
  m_window = nullptr;
  delete[] m_path;
  m_path = nullptr;
  SetWindowStart(NO_WINDOW);
  m_dirty = false;
}

void FILE_STREAM::Flush() {
  StoreWindow();
  SetWindowStart(NO_WINDOW);
}

// ---------------------------------------------------------------- window

bool FILE_STREAM::LoadWindow(uint32_t start) {
  SetWindowStart(NO_WINDOW);
  uint32_t n = 0;
  if (start < m_size) n = m_size - start < static_cast<uint32_t>(WINDOW_SIZE) ? m_size - start : WINDOW_SIZE;
  if (n > 0) {
    if (!m_file || !m_file->Read(m_window, static_cast<int32_t>(start), static_cast<int32_t>(n), FILE_WAIT)) {
      LogWarning("FILE_STREAM : %s : can't read %u bytes at %u", m_path ? m_path : "", n, start);
      m_transferFailed = true;
      return false;
    }
  }
  std::memset(m_window + n, 0, WINDOW_SIZE - n);
  SetWindowStart(start);
  return true;
}

bool FILE_STREAM::StoreWindow() {
  if (!m_dirty || m_windowStart == NO_WINDOW) return true;
  m_dirty = false;
  if (m_windowStart >= m_size) return true;
  uint32_t n = m_size - m_windowStart < static_cast<uint32_t>(WINDOW_SIZE) ? m_size - m_windowStart : WINDOW_SIZE;
  if (!m_file || !m_file->Write(m_window, static_cast<int32_t>(m_windowStart), static_cast<int32_t>(n), FILE_WAIT)) {
    LogWarning("FILE_STREAM : %s : can't write %u bytes at %u", m_path ? m_path : "", n, m_windowStart);
    m_transferFailed = true;
    return false;
  }
  return true;
}

bool FILE_STREAM::SelectWindow(uint32_t pos) {
  const uint32_t start = pos & ~static_cast<uint32_t>(m_windowMask);
  if (start == m_windowStart) return true;
  StoreWindow();
  return LoadWindow(start);
}

// ---------------------------------------------------------------- raw transfers

int32_t FILE_STREAM::ReadRaw(void* buffer, int32_t n) {
  if (n <= 0 || !(m_open && m_window) || !buffer) return 0;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int32_t count = 0;
  while (count < n && Position() < m_size) {
    if ((Position() & static_cast<uint32_t>(m_windowMask)) == 0 && n - count >= WINDOW_SIZE &&
        m_size - Position() >= static_cast<uint32_t>(WINDOW_SIZE)) {
      // Whole windows go straight from the file to the caller.
      uint32_t bulk = static_cast<uint32_t>(n - count);
      if (bulk > m_size - Position()) bulk = m_size - Position();
      bulk &= ~static_cast<uint32_t>(m_windowMask);
      StoreWindow();
      if (!m_file || !m_file->Read(out + count, static_cast<int32_t>(Position()), static_cast<int32_t>(bulk), FILE_WAIT)) {
        LogWarning("FILE_STREAM : %s : can't read %u bytes at %u", m_path ? m_path : "", bulk, Position());
        m_transferFailed = true;
        break;
      }
      SetPosition(Position() + bulk);
      count += static_cast<int32_t>(bulk);
      continue;
    }
    if (!SelectWindow(Position())) break;
    uint32_t offset = Position() - m_windowStart;
    uint32_t run = WINDOW_SIZE - offset;
    if (run > static_cast<uint32_t>(n - count)) run = static_cast<uint32_t>(n - count);
    if (run > m_size - Position()) run = m_size - Position();
    std::memcpy(out + count, m_window + offset, run);
    SetPosition(Position() + run);
    count += static_cast<int32_t>(run);
  }
  return count;
}

void FILE_STREAM::WriteRaw(const void* data, int32_t n) {
  if (n <= 0 || !(m_open && m_window) || !data) return;
  if (!(m_modeFlags & ACCESS_WRITE)) {
    LogWarning("FILE_STREAM : %s : write refused, the stream is open for reading", m_path ? m_path : "");
    return;
  }
  if (static_cast<int64_t>(Position()) + n > FILE_MAX_SIZE) {
    LogWarning("FILE_STREAM : %s : write of %d bytes at %u passes 2 GiB", m_path ? m_path : "", n, Position());
    return;
  }
  const uint8_t* in = static_cast<const uint8_t*>(data);
  int32_t count = 0;
  while (count < n) {
    const uint32_t start = Position() & ~static_cast<uint32_t>(m_windowMask);
    uint32_t offset = Position() - start;
    if (start != m_windowStart) {
      if (offset == 0 && n - count >= WINDOW_SIZE) {
        // The run replaces the whole window: nothing to read first.
        StoreWindow();
        SetWindowStart(start);
      } else if (!SelectWindow(Position())) {
        return;  // the bytes around the write could not be read: nothing is written
      }
    }
    uint32_t run = WINDOW_SIZE - offset;
    if (run > static_cast<uint32_t>(n - count)) run = static_cast<uint32_t>(n - count);
    std::memcpy(m_window + offset, in + count, run);
    m_dirty = true;
    SetPosition(Position() + run);
    count += static_cast<int32_t>(run);
    if (Position() > m_size) m_size = Position();
    if (offset + run == static_cast<uint32_t>(WINDOW_SIZE)) StoreWindow();  // a full window goes out at once
  }
}

bool FILE_STREAM::PeekByte(uint8_t& byte) {
  if (Position() >= m_size || !(m_open && m_window) || !SelectWindow(Position())) return false;
  byte = m_window[Position() - m_windowStart];
  return true;
}

void FILE_STREAM::SkipLineFeed() {
  uint8_t next = 0;
  if (PeekByte(next) && next == '\n') SetPosition(Position() + 1);
}

template <typename T>
FILE_STREAM& FILE_STREAM::PutValue(T value) {
  // Fast path: the value lands inside the window without filling it.
  const uint32_t offset = Position() - m_windowStart;
  if (m_windowStart != NO_WINDOW && Position() >= m_windowStart && offset + sizeof(T) < WINDOW_SIZE &&
      (m_modeFlags & ACCESS_WRITE)) {
    std::memcpy(m_window + offset, &value, sizeof(T));
    m_dirty = true;
    SetPosition(Position() + static_cast<uint32_t>(sizeof(T)));
    if (Position() > m_size) m_size = Position();
    return *this;
  }
  WriteRaw(&value, sizeof(T));
  return *this;
}

FILE_STREAM::SLOW_VALUE FILE_STREAM::GetValueSlow(void* value, int32_t size) {
  uint8_t bytes[8];
  bool stored = false;
  if (size <= static_cast<int32_t>(sizeof(bytes)) && ReadRaw(bytes, size) == size) {
    std::memcpy(value, bytes, static_cast<size_t>(size));
    stored = true;
  }
  return {m_cursor, stored};
}

// ---------------------------------------------------------------- writes

FILE_STREAM& FILE_STREAM::PutStream(IO_STREAM& source) {
  if (&source == this) return *this;
  uint8_t chunk[COPY_CHUNK];
  while (!source.IsEndOfStream()) {
    int32_t got = source.ReadAvailable(chunk, COPY_CHUNK);
    if (got <= 0) break;
    WriteRaw(chunk, got);
  }
  return *this;
}

FILE_STREAM& FILE_STREAM::PutString(const char* text) {
  if (!text) text = "";
  WriteRaw(text, static_cast<int32_t>(std::strlen(text)) + 1);
  return *this;
}

FILE_STREAM& FILE_STREAM::PutDouble(double value) { return PutValue(value); }
FILE_STREAM& FILE_STREAM::PutFloat(float value) { return PutValue(value); }
FILE_STREAM& FILE_STREAM::PutUChar(uint8_t value) { return PutValue(value); }
FILE_STREAM& FILE_STREAM::PutUShort(uint16_t value) { return PutValue(value); }
FILE_STREAM& FILE_STREAM::PutULong(uint32_t value) { return PutValue(value); }
FILE_STREAM& FILE_STREAM::PutUInt(uint32_t value) { return PutValue(value); }
FILE_STREAM& FILE_STREAM::PutBool(bool value) { return PutValue<uint8_t>(value ? 1 : 0); }
FILE_STREAM& FILE_STREAM::PutChar(char value) { return PutValue(value); }
FILE_STREAM& FILE_STREAM::PutShort(int16_t value) { return PutValue(value); }
FILE_STREAM& FILE_STREAM::PutLong(int32_t value) { return PutValue(value); }
FILE_STREAM& FILE_STREAM::PutInt(int32_t value) { return PutValue(value); }

FILE_STREAM& FILE_STREAM::PutStreamBytes(IO_STREAM& source, int32_t n) {
  if (&source == this) return *this;
  uint8_t chunk[COPY_CHUNK];
  while (n > 0) {
    int32_t got = source.ReadAvailable(chunk, n < COPY_CHUNK ? n : COPY_CHUNK);
    if (got <= 0) break;
    WriteRaw(chunk, got);
    n -= got;
  }
  return *this;
}

FILE_STREAM& FILE_STREAM::PutLine(const char* text) {
  if (text) WriteRaw(text, static_cast<int32_t>(std::strlen(text)));
  WriteRaw("\r\n", 2);
  return *this;
}

FILE_STREAM& FILE_STREAM::PutBytes(const void* data, int32_t n) {
  WriteRaw(data, n);
  return *this;
}

FILE_STREAM& FILE_STREAM::PutBlock(const void* data, int32_t n) {
  WriteRaw(data, n);
  return *this;
}

FILE_STREAM& FILE_STREAM::PutZeros(int32_t n) {
  static const uint8_t zeros[COPY_CHUNK] = {};
  while (n > 0) {
    int32_t run = n < COPY_CHUNK ? n : COPY_CHUNK;
    WriteRaw(zeros, run);
    n -= run;
  }
  return *this;
}

int32_t FILE_STREAM::AlignTo(uint32_t n) {
  if (n == 0) return 0;
  while (Position() % n != 0) {
    uint32_t before = Position();
    PutChar('-');
    if (Position() == before) break;  // the write was refused
  }
  return static_cast<int32_t>(Position() / n);
}

// ---------------------------------------------------------------- reads

FILE_STREAM& FILE_STREAM::ReadLine(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return *this;
  int32_t count = 0;
  while (count < size - 1) {
    uint8_t byte = 0;
    if (ReadRaw(&byte, 1) != 1) break;
    if (byte == '\r') {
      SkipLineFeed();
      break;
    }
    if (byte == 0) break;
    buffer[count++] = static_cast<char>(byte);
  }
  buffer[count] = 0;
  return *this;
}

FILE_STREAM& FILE_STREAM::ReadLineUntil(char* buffer, int32_t size, char delimiter) {
  if (!buffer || size <= 0) return *this;
  int32_t count = 0;
  while (count < size - 1) {
    uint8_t byte = 0;
    if (ReadRaw(&byte, 1) != 1) break;
    if (byte == static_cast<uint8_t>(delimiter) || byte == 0) break;
    buffer[count++] = static_cast<char>(byte);
  }
  buffer[count] = 0;
  return *this;
}

int32_t FILE_STREAM::ReadAvailable(void* buffer, int32_t n) {
  if (n <= 0 || Position() >= m_size) return 0;
  if (static_cast<uint32_t>(n) > m_size - Position()) n = static_cast<int32_t>(m_size - Position());
  return ReadRaw(buffer, n);
}

int32_t FILE_STREAM::Find(const char* text) {
  if (!text || !*text || !(m_open && m_window)) return -1;
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  // Knuth-Morris-Pratt: no byte is read twice and no match is missed.
  std::vector<int32_t> fallback(static_cast<size_t>(length), 0);
  for (int32_t i = 1, k = 0; i < length; ++i) {
    while (k > 0 && text[i] != text[k]) k = fallback[k - 1];
    if (text[i] == text[k]) ++k;
    fallback[i] = k;
  }
  const uint32_t saved = Position();
  int32_t result = -1;
  int32_t matched = 0;
  for (uint32_t pos = saved; pos < m_size; ++pos) {
    if (!SelectWindow(pos)) break;
    const char byte = static_cast<char>(m_window[pos - m_windowStart]);
    while (matched > 0 && byte != text[matched]) matched = fallback[matched - 1];
    if (byte == text[matched]) ++matched;
    if (matched == length) {
      result = static_cast<int32_t>(pos);
      break;
    }
  }
  SetPosition(saved);
  return result;
}

FILE_STREAM& FILE_STREAM::GetStream(IO_STREAM& destination) {
  if (&destination == this) return *this;
  uint8_t chunk[COPY_CHUNK];
  for (;;) {
    int32_t got = ReadRaw(chunk, COPY_CHUNK);
    if (got <= 0) break;
    destination.PutBytes(chunk, got);
  }
  return *this;
}

FILE_STREAM& FILE_STREAM::GetString(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return *this;
  int32_t count = 0;
  for (;;) {
    uint8_t byte = 0;
    if (ReadRaw(&byte, 1) != 1 || byte == 0) break;
    if (count < size - 1) buffer[count++] = static_cast<char>(byte);
  }
  buffer[count] = 0;
  return *this;
}

FILE_STREAM& FILE_STREAM::GetBool(bool& value) {
  uint8_t byte = 0;
  if (ReadRaw(&byte, 1) == 1) value = byte == 1;
  return *this;
}

void FILE_STREAM::GetBytes(void* buffer, int32_t n) { ReadRaw(buffer, n); }

// ---------------------------------------------------------------- positioning and modes

void FILE_STREAM::MoveTo(int64_t target, const char* operation) {
  if (m_modeFlags & ACCESS_WRITE) StoreWindow();
  if (target < 0 || target > FILE_MAX_SIZE) {
    LogWarning("FILE_STREAM::%s : %s : position %lld out of range", operation, m_path ? m_path : "",
               static_cast<long long>(target));
    target = target < 0 ? 0 : FILE_MAX_SIZE;
  }
  SetPosition(static_cast<uint32_t>(target));
  UpdateFastLimit();
}

void FILE_STREAM::SeekForward(int32_t n) { MoveTo(static_cast<int64_t>(Position()) + n, "SeekForward"); }
void FILE_STREAM::SeekBackward(int32_t n) { MoveTo(static_cast<int64_t>(Position()) - n, "SeekBackward"); }
void FILE_STREAM::SeekTo(int32_t n) { MoveTo(n, "SeekTo"); }

bool FILE_STREAM::Rewind() {
  if (!(m_modeFlags & ACCESS_READ)) return false;
  SeekTo(0);
  return true;
}

void FILE_STREAM::SetModeRead() {
  if (!m_path) return;
  char* path = m_path;
  m_path = nullptr;  // kept across the reopen
  Close();
  Open(path, MODE_READ, WINDOW_SIZE, false, false);
  delete[] path;
  m_modeFlags = (m_modeFlags & ~ACCESS_WRITE) | ACCESS_READ;
}

void FILE_STREAM::SetModeWrite() {
  if (!m_path) return;
  char* path = m_path;
  m_path = nullptr;
  Close();
  Open(path, MODE_UPDATE, WINDOW_SIZE, false, false);
  delete[] path;
  m_modeFlags = (m_modeFlags & ~ACCESS_READ) | ACCESS_WRITE;
}

}  // namespace VYN::KCORE
