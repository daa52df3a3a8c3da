#pragma once
// The log-file sink: every text logged while it is registered becomes one
// line of a text file (the text, "\n" written as CR LF, then a flush, so the
// file is complete up to the last line should the program stop). The level
// is not written: a warning's "[WARNING] : " prefix is part of its text.

#include <cstdint>

#include "KernelCore/Sources/Stream/FileTextStream.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KSERV {

class LOG_OUTPUT : public KRN::I_OUTPUT {
 public:
  // Creates (truncates) the file and registers the sink; a file that cannot
  // be created is reported with its path and the sink stays unregistered.
  explicit LOG_OUTPUT(const char* path);
  LOG_OUTPUT(const LOG_OUTPUT&) = delete;
  LOG_OUTPUT& operator=(const LOG_OUTPUT&) = delete;
  // Unregisters the sink and closes the file.
  virtual ~LOG_OUTPUT();

  void Output(const char* text, int32_t level) override;

  bool IsOpen() { return m_open; }
  bool IsRegistered() const { return m_registered; }

 private:
  KCORE::FILE_TEXT_STREAM m_stream;
  bool m_open = false;
  bool m_registered = false;
};

}  // namespace VYN::KSERV
