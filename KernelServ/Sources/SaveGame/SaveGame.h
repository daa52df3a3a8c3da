#pragma once
// KSERV::SAVE_GAME (class id 1018): the communicator that holds one save
// game, a name and a list of named sections (SaveSection.h). Section names
// are not unique; lookups take the first.
//
// Stored form (little-endian): int32 version (5 when written), the name
// (int32 length and bytes), int32 section count, the sections. Reading an
// older version shows the warning box "The SaveGame %s is old (version = %d,
// current = %d)" and reads on. The stored form is outside data: a read checks
// every count and length against the bytes left and refuses (false) a game
// that breaks them, leaving the object as it was; an empty stream is an
// empty game. The sections read are appended after the existing ones.
//
// Script methods (after the 16 inherited ones): 16 name, 17 set the name,
// 18 version. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

class SAVE_SECTION;

namespace KSERV {

class SAVE_GAME : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 1018;
  static constexpr int32_t CURRENT_VERSION = 5;
  static constexpr int32_t METHOD_GET_NAME = 16;
  static constexpr int32_t METHOD_SET_NAME = 17;
  static constexpr int32_t METHOD_GET_VERSION = 18;

  static KCOM::COMMUNICATOR_DESCRIPTOR* GetDescriptor();

  SAVE_GAME(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  ~SAVE_GAME() override;

  const VYN_STRING& GetName() const { return m_name; }
  void SetName(const VYN_STRING& name) { m_name = name; }
  int32_t GetVersion() const { return m_version; }
  void SetVersion(int32_t version) { m_version = version; }

  int32_t FindSectionIndex(const VYN_STRING& name) const;
  SAVE_SECTION* GetSection(const VYN_STRING& name) const;
  int32_t GetSectionCount() const { return static_cast<int32_t>(m_sections.size()); }
  SAVE_SECTION* GetSectionAt(int32_t i) const { return m_sections[static_cast<size_t>(i)]; }
  // Takes the first section of that name out of the list and deletes it.
  void RemoveSection(const VYN_STRING& name);
  SAVE_SECTION* AddSection();
  SAVE_SECTION* AddSection(const VYN_STRING& name);
  void DeleteAllSections();
  void PrepareForRead();

  void Write(KCORE::IO_STREAM& stream);
  bool Read(KCORE::IO_STREAM& stream);

 private:
  VYN_STRING m_name;
  std::vector<SAVE_SECTION*> m_sections;
  int32_t m_version = CURRENT_VERSION;
};

}  // namespace KSERV
}  // namespace VYN
