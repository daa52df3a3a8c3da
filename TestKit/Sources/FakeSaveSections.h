#pragma once
// A save-section access for script machine tests: sections and their
// entries in memory, installed while the object lives.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "VM/Sources/Module/SaveSectionAccess.h"

namespace VYN::TEST {

class FAKE_SAVE_SECTIONS final : public VM::SAVE_SECTION_ACCESS {
 public:
  struct ENTRY {
    int32_t i = 0;
    float f = 0.0f;
    bool b = false;
    std::vector<uint8_t> data;
  };
  FAKE_SAVE_SECTIONS();
  ~FAKE_SAVE_SECTIONS() override;

  // When false, adds to a missing section fail as if none could be made.
  bool m_create = true;
  std::map<std::string, std::map<int32_t, ENTRY>> m_sections;

  bool AddInt(const VYN_STRING& section, int32_t key, int32_t value) override;
  bool AddFloat(const VYN_STRING& section, int32_t key, float value) override;
  bool AddBool(const VYN_STRING& section, int32_t key, bool value) override;
  bool AddData(const VYN_STRING& section, int32_t key, KCORE::MEM_STREAM& data) override;
  bool GetInt(const VYN_STRING& section, int32_t key, int32_t& value) override;
  bool GetFloat(const VYN_STRING& section, int32_t key, float& value) override;
  bool GetBool(const VYN_STRING& section, int32_t key, bool& value) override;
  KCORE::MEM_STREAM* GetData(const VYN_STRING& section, int32_t key) override;
  void ScanEntries(RETIRED_HANDLE_SWEEP& sweep) override;

 private:
  ENTRY* Add(const VYN_STRING& section, int32_t key);
  const ENTRY* Find(const VYN_STRING& section, int32_t key, bool& found);
  std::vector<uint8_t> m_readBytes;
  std::unique_ptr<KCORE::MEM_STREAM> m_read;
};

}  // namespace VYN::TEST
