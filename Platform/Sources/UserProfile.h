#pragma once
// Where the logged-on person keeps things: the documents folder, and the
// user name that the game platform's client reports.
//
// The documents folder is the setting XDG_DOCUMENTS_DIR when it is set,
// else "Documents" in the home folder (HOME). A setting that names a
// relative folder is passed over as an unset one is: taken as given, it
// would put the saves and the log wherever the program was started. The game platform's client is
// replaced by the setting VYN_PLATFORM_USER, which names the logged-on user;
// it is not set by default, and then no user is logged on.

#include <string>

namespace VYN::PLATFORM {

// Why GetDocumentsFolder gives no folder, as messages say it.
inline constexpr const char* NO_DOCUMENTS_FOLDER_REASON =
    "neither XDG_DOCUMENTS_DIR nor HOME names an absolute folder";

// False (out emptied) when neither setting gives a folder. passedOver, when
// given, receives the first setting passed over as relative ("NAME=value"),
// or is emptied.
bool GetDocumentsFolder(std::string& out, std::string* passedOver = nullptr);
// False (out emptied) when no user is logged on (setting absent or empty).
bool GetGamePlatformUserName(std::string& out);

}  // namespace VYN::PLATFORM
