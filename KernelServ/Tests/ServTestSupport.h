#pragma once
// Helpers of the kernel-services tests: a log sink that keeps every text (in
// log mode, so that failure reports are logged instead of shown), a
// temporary folder, and small files.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "TestKit/Sources/TerminalLines.h"

namespace VYN::TEST {

class LOG_CAPTURE : public KRN::I_OUTPUT {
 public:
  LOG_CAPTURE() : m_wasActive(OS::IsLogOutputActive()) {
    OS::SetLogOutputActive(true);
    RegisterOutput(this);
  }
  ~LOG_CAPTURE() {
    UnregisterOutput(this);
    OS::SetLogOutputActive(m_wasActive);
  }
  LOG_CAPTURE(const LOG_CAPTURE&) = delete;
  LOG_CAPTURE& operator=(const LOG_CAPTURE&) = delete;

  void Output(const char* text, int32_t) override { m_texts.emplace_back(text); }

  const std::vector<std::string>& Texts() const { return m_texts; }
  void Clear() { m_texts.clear(); }
  // Warnings with no text of their own.
  int BareWarnings() const { return Count([](const std::string& t) { return t == "[WARNING] : "; }); }
  int Warnings() const { return Count([](const std::string& t) { return t.rfind("[WARNING] : ", 0) == 0; }); }
  int Failures() const { return Count([](const std::string& t) { return t.find("Call-stack") != std::string::npos; }); }
  // As the text is, or laid out for the terminal each on one line again
  // (JoinedTerminalLines).
  bool Contains(const std::string& part) const {
    return Count([&](const std::string& t) {
             return t.find(part) != std::string::npos || JoinedTerminalLines(t).find(part) != std::string::npos;
           }) > 0;
  }

 private:
  template <typename F>
  int Count(F f) const {
    int n = 0;
    for (const std::string& text : m_texts)
      if (f(text)) ++n;
    return n;
  }

  bool m_wasActive;
  std::vector<std::string> m_texts;
};

class TEMP_DIR {
 public:
  // In /tmp, or in the folder given ("/dev/shm": in memory, where flushes
  // to the disk cost nothing; /tmp when it cannot be made there, or when
  // less than 512 MB are free there).
  explicit TEMP_DIR(const std::string& under = "/tmp") {
    struct statvfs room {};
    const bool roomy = ::statvfs(under.c_str(), &room) == 0 &&
                       static_cast<uint64_t>(room.f_bavail) * room.f_frsize >= (uint64_t{512} << 20);
    std::string pattern = (roomy ? under : std::string("/tmp")) + "/vyn-shell-XXXXXX";
    const char* made = ::mkdtemp(pattern.data());
    if (made == nullptr && under != "/tmp") {
      pattern = "/tmp/vyn-shell-XXXXXX";
      made = ::mkdtemp(pattern.data());
    }
    m_path = made != nullptr ? made : "";
    if (!m_path.empty()) Live().push_back(m_path);
  }
  ~TEMP_DIR() {
    if (m_path.empty()) return;
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
    std::vector<std::string>& live = Live();
    live.erase(std::remove(live.begin(), live.end(), m_path), live.end());
  }
  // Removes the folders of every TEMP_DIR still alive: for a child process
  // that ends without running destructors.
  static void RemoveAllLive() {
    std::error_code error;
    for (const std::string& path : Live()) std::filesystem::remove_all(path, error);
    Live().clear();
  }
  TEMP_DIR(const TEMP_DIR&) = delete;
  TEMP_DIR& operator=(const TEMP_DIR&) = delete;

  const std::string& Path() const { return m_path; }
  std::string File(const std::string& name) const { return m_path + "/" + name; }
  // Writes the bytes as they are (no line-end translation).
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = File(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file != nullptr) {
      std::fwrite(bytes.data(), 1, bytes.size(), file);
      std::fclose(file);
    }
    return path;
  }
  std::string Read(const std::string& name) const {
    std::string bytes;
    FILE* file = std::fopen(File(name).c_str(), "rb");
    if (file == nullptr) return bytes;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
  }

 private:
  static std::vector<std::string>& Live() {
    static std::vector<std::string> paths;
    return paths;
  }

  std::string m_path;
};

// Every class descriptor of the test program completed once.
inline void InitClassesOnce() {
  static const bool done = [] {
    InitAllClassDescriptors();
    return true;
  }();
  (void)done;
}

}  // namespace VYN::TEST
