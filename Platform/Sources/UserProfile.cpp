#include "Platform/Sources/UserProfile.h"

#include <cstdlib>

namespace VYN::PLATFORM {

namespace {

// The setting's value when it names an absolute folder; a relative one is
// noted in passedOver (the first only).
const char* AbsoluteSetting(const char* name, std::string* passedOver) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return nullptr;
  if (*value == '/') return value;
  if (passedOver != nullptr && passedOver->empty()) *passedOver = std::string(name) + "=" + value;
  return nullptr;
}

}  // namespace

bool GetDocumentsFolder(std::string& out, std::string* passedOver) {
  out.clear();
  if (passedOver != nullptr) passedOver->clear();
  if (const char* documents = AbsoluteSetting("XDG_DOCUMENTS_DIR", passedOver)) {
    out = documents;
    return true;
  }
  const char* home = AbsoluteSetting("HOME", passedOver);
  if (home == nullptr) return false;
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
