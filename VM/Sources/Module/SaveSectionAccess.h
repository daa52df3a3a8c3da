#pragma once
// The save sections as the script machine reaches them: int, float, bool
// and data entries by section name and key. The kernel services install
// their implementation over the save-game manager at start-up; without one
// every section is missing.

#include <cstdint>

namespace VYN {
class RETIRED_HANDLE_SWEEP;
class VYN_STRING;
namespace KCORE {
class MEM_STREAM;
}
}  // namespace VYN

namespace VYN::VM {

class SAVE_SECTION_ACCESS {
 public:
  virtual ~SAVE_SECTION_ACCESS() = default;
  // Each answers false when the section is missing (the adds create it
  // when they can).
  virtual bool AddInt(const VYN_STRING& section, int32_t key, int32_t value) = 0;
  virtual bool AddFloat(const VYN_STRING& section, int32_t key, float value) = 0;
  virtual bool AddBool(const VYN_STRING& section, int32_t key, bool value) = 0;
  // The stream's bytes are copied.
  virtual bool AddData(const VYN_STRING& section, int32_t key, KCORE::MEM_STREAM& data) = 0;
  // A missing key gives 0, 0.0, false or an empty stream.
  virtual bool GetInt(const VYN_STRING& section, int32_t key, int32_t& value) = 0;
  virtual bool GetFloat(const VYN_STRING& section, int32_t key, float& value) = 0;
  virtual bool GetBool(const VYN_STRING& section, int32_t key, bool& value) = 0;
  // The entry's stream, rewound for reading; null when the section is missing.
  virtual KCORE::MEM_STREAM* GetData(const VYN_STRING& section, int32_t key) = 0;
  // A script's int, float and data entries hold whatever bytes it saved, an
  // object's word among them, for as long as the run: each shows the sweep
  // of retired handle records all it holds (an entry's 4 bytes, a data
  // entry's every byte), so that a word loaded back names no later object.
  virtual void ScanEntries(RETIRED_HANDLE_SWEEP& sweep) = 0;

  // The installed access (not owned); null for none.
  static void Install(SAVE_SECTION_ACCESS* access);
  static SAVE_SECTION_ACCESS* Get();
};

}  // namespace VYN::VM
