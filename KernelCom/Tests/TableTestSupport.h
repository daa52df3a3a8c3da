/*
 * Gives a test its own temporary directory and puts shared table and database state back when the
 * object goes out of scope. The constructor makes the directory, tests build paths under it and
 * probe files, and the destructor resets the state before it deletes the tree.
 */
#pragma once
// Helpers of the big-file and table-file tests: a scratch folder removed
// afterwards, and a guard that restores the process-wide table settings.

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "KernelCom/Sources/DataBank/TableFile.h"
#include "KernelCom/Sources/Database/DatabaseService.h"

namespace VYN::TEST {

class TABLE_SCRATCH {
 public:
  TABLE_SCRATCH() {
    char pattern[] = "/tmp/vyn-tables-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    // mkdtemp fills in the X's in place, so the pattern must be a writable array. An empty path
    // records a failure.
    m_path = made ? made : "";
  }
  ~TABLE_SCRATCH() {
    TABLE_FILE::SetCreateMissing(false);
    DATABASE_SERVICE::Reset();
    // The resets above run even without a directory.
    if (m_path.empty()) return;
    ::nftw(
        m_path.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }
  TABLE_SCRATCH(const TABLE_SCRATCH&) = delete;
  TABLE_SCRATCH& operator=(const TABLE_SCRATCH&) = delete;

  const std::string& Path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }
  static bool Exists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
  }
  static long long SizeOf(const std::string& path) {
    struct stat info;
    // -1 tells a missing file from an empty one, which gives 0.
    return ::stat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
  }

 private:
  std::string m_path;
};

}  // namespace VYN::TEST
