#pragma once
// The program's start-up settings: the 26 keys of section "INI" of the ini
// file, each with its type and default. The application loads them once at
// start-up, when the ini file exists, and hands each value to the subsystem
// that uses it; nothing writes the file back. Keys missing from the file,
// and keys written in another section, keep their defaults.
//
// DatabaseConnect defaults to false: a player's start never tries the
// studio's database unless the ini file asks for it.

#include "KernelCore/Sources/IniFile/IniFileKey.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

class RUNTIME_HEADER : public KCORE::INIFILE_KEY_HOLDER {
 public:
  static constexpr const char* SECTION = "INI";
  static constexpr int32_t KEY_COUNT = 26;
  static constexpr const char* DEFAULT_BIGFILE = "BigFile_PC";

  // Declares the keys, in their order, with their defaults.
  RUNTIME_HEADER();
  ~RUNTIME_HEADER() override = default;

  static const char* GetSection() { return SECTION; }

  bool GetDatabaseConnect() const { return Bool("DatabaseConnect"); }
  bool GetFullscreen() const { return Bool("Fullscreen"); }
  bool GetNoSound() const { return Bool("NoSound"); }
  VYN_STRING GetDatabaseName() const { return Text("DatabaseName"); }
  VYN_STRING GetUserDBLogin() const { return Text("UserDBLogin"); }
  VYN_STRING GetBigfile() const { return Text("Bigfile"); }
  VYN_STRING GetDatabankFile() const { return Text("DatabankFile"); }
  VYN_STRING GetDataVersion() const { return Text("DataVersion"); }
  bool GetRecordObjectLoadings() const { return Bool("RecordObjectLoadings"); }
  bool GetEnableDatabank() const { return Bool("EnableDatabank"); }
  bool GetEnableVibration() const { return Bool("EnableVibration"); }
  bool GetCheat() const { return Bool("Cheat"); }
  bool GetNoMessageBox() const { return Bool("NoMessageBox"); }
  bool GetLoadingMsg() const { return Bool("LoadingMsg"); }
  bool GetRetrieveLog() const { return Bool("RetrieveLog"); }
  bool GetDebugMenu() const { return Bool("DebugMenu"); }
  bool GetVynErrorOnForceLoad() const { return Bool("VynErrorOnForceLoad"); }
  bool GetPS2Emulation() const { return Bool("PS2Emulation"); }
  bool GetScriptOutput() const { return Bool("ScriptOutput"); }
  bool GetShadows() const { return Bool("Shadows"); }
  bool GetForcePackedMode() const { return Bool("ForcePackedMode"); }
  bool GetWindowOnTop() const { return Bool("WindowOnTop"); }
  bool GetViewerMode() const { return Bool("ViewerMode"); }
  bool GetUSMode() const { return Bool("USMode"); }
  bool GetPS2StreamOverflowDetection() const { return Bool("PS2StreamOverflowDetection"); }
  VYN_STRING GetForceLanguage() const { return Text("ForceLanguage"); }

 private:
  // False when the key is absent or of another type.
  bool Bool(const char* name) const {
    bool value = false;
    return GetBool(SECTION, name, value) && value;
  }
  VYN_STRING Text(const char* name) const {
    VYN_STRING value;
    GetString(SECTION, name, value);
    return value;
  }
};

}  // namespace VYN
