#include "Platform/Sources/UserProfile.h"

#include <cstdlib>

namespace VYN::PLATFORM {

bool GetDocumentsFolder(std::string& out) {
  out.clear();
  const char* documents = std::getenv("XDG_DOCUMENTS_DIR");
  if (documents != nullptr && *documents != '\0') {
    out = documents;
    return true;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return false;
  out = home;
  if (out.back() != '/') out += '/';
  out += "Documents";
  return true;
}

bool GetGamePlatformUserName(std::string& out) {
  out.clear();
  const char* name = std::getenv("VYN_PLATFORM_USER");
  if (name == nullptr || *name == '\0') return false;
  out = name;
  return true;
}

}  // namespace VYN::PLATFORM
