/*
 * Declares each start-up setting with its type and default in one section, which the getters of
 * the class later look up by name.
 */
#include "Runtime/Sources/Application/RuntimeHeader.h"

#include "KernelCore/Sources/Tools/CompilationInfo.h"

namespace VYN {

// A key's name and type here must match its getter, as nothing checks them at compile time. If
// "Shadows" were renamed here alone, GetShadows would find no key and return false, although the
// default is true. A new key also needs its getter and a higher KEY_COUNT.
RUNTIME_HEADER::RUNTIME_HEADER() {
  AddBoolKey(SECTION, "DatabaseConnect", false);
  AddBoolKey(SECTION, "Fullscreen", false);
  AddBoolKey(SECTION, "NoSound", false);
  AddStringKey(SECTION, "DatabaseName", VYN_STRING("Base Sombrevale"));
  AddStringKey(SECTION, "UserDBLogin", VYN_STRING("DEV"));
  AddStringKey(SECTION, "Bigfile", VYN_STRING(DEFAULT_BIGFILE));
  AddStringKey(SECTION, "DatabankFile", VYN_STRING(""));
  AddStringKey(SECTION, "DataVersion", VYN_STRING("PC"));
  AddBoolKey(SECTION, "RecordObjectLoadings", false);
  AddBoolKey(SECTION, "EnableDatabank", true);
  AddBoolKey(SECTION, "EnableVibration", true);
  AddBoolKey(SECTION, "Cheat", true);
  AddBoolKey(SECTION, "NoMessageBox", false);
  AddBoolKey(SECTION, "LoadingMsg", false);
  AddBoolKey(SECTION, "RetrieveLog", false);
  AddBoolKey(SECTION, "DebugMenu", false);
  AddBoolKey(SECTION, "VynErrorOnForceLoad", true);
  AddBoolKey(SECTION, "PS2Emulation", false);
  AddBoolKey(SECTION, "ScriptOutput", true);
  AddBoolKey(SECTION, "Shadows", true);
  AddBoolKey(SECTION, "ForcePackedMode", false);
  AddBoolKey(SECTION, "WindowOnTop", false);
  AddBoolKey(SECTION, "ViewerMode", false);
  AddBoolKey(SECTION, "USMode", true);
  AddBoolKey(SECTION, "PS2StreamOverflowDetection", false);
  AddStringKey(SECTION, "ForceLanguage", VYN_STRING(""));
}

}  // namespace VYN

VYN_COMPILATION_INFO("Runtime");
