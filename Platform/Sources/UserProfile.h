#pragma once
// Where the logged-on person keeps things: the documents folder, and the
// user name that the game platform's client reports.
//
// The documents folder is the setting XDG_DOCUMENTS_DIR when it is set,
// else "Documents" in the home folder (HOME). The game platform's client is
// replaced by the setting VYN_PLATFORM_USER, which names the logged-on user;
// it is not set by default, and then no user is logged on.

#include <string>

namespace VYN::PLATFORM {

// False (out emptied) when neither setting gives a folder.
bool GetDocumentsFolder(std::string& out);
// False (out emptied) when no user is logged on (setting absent or empty).
bool GetGamePlatformUserName(std::string& out);

}  // namespace VYN::PLATFORM
