#pragma once
// The save sections of the current game as the script machine reaches them:
// each call asks the save-game manager for the named section (creating it
// for an add). Installed at program start; main thread only.

#include "VM/Sources/Module/SaveSectionAccess.h"

namespace VYN::KSERV {

class SCRIPT_SAVE_SECTIONS final : public VM::SAVE_SECTION_ACCESS {
 public:
  bool AddInt(const VYN_STRING& section, int32_t key, int32_t value) override;
  bool AddFloat(const VYN_STRING& section, int32_t key, float value) override;
  bool AddBool(const VYN_STRING& section, int32_t key, bool value) override;
  bool AddData(const VYN_STRING& section, int32_t key, KCORE::MEM_STREAM& data) override;
  bool GetInt(const VYN_STRING& section, int32_t key, int32_t& value) override;
  bool GetFloat(const VYN_STRING& section, int32_t key, float& value) override;
  bool GetBool(const VYN_STRING& section, int32_t key, bool& value) override;
  KCORE::MEM_STREAM* GetData(const VYN_STRING& section, int32_t key) override;
  // Every live entry of every game held, not only the current one's.
  void ScanEntries(RETIRED_HANDLE_SWEEP& sweep) override;

  static SCRIPT_SAVE_SECTIONS& Instance();
};

}  // namespace VYN::KSERV
