#pragma once
// The packed byte-code file "BYTECODE.BTC": the boot section and byte-code
// groups, each group the class sections of one main class and of the
// classes it needs. Group 0 is read when the file is opened; another group
// is read when its main class is first needed, or earlier in the background
// when a class is announced (PrefetchClass), by a READ_BCGROUP task of the
// files manager. A group holds one use of each member other than its main
// class while it is loaded; unloading the main class releases them.
//
// Everything read is bounded by the file: no groups, or a group outside the
// file, refuse the open; a class section that does not read is skipped by
// its size; a wait for a group whose read fails ends with a warning and
// false. Main thread only; the background read advances inside the files
// manager's per-frame step.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/File/ReadTask.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCORE {
class IO_STREAM;
class FILE_ABC;
}  // namespace VYN::KCORE

namespace VYN::VM {

class READ_BCGROUP;

class BYTE_CODE_GROUP {
 public:
  static constexpr uint32_t FLAG_RESIDENT = 0x1;
  static constexpr uint32_t FLAG_LOADED = 0x2;
  static constexpr uint32_t FLAG_DATA_READ = 0x4;

  std::vector<int32_t> m_classes;
  std::vector<int32_t> m_unused;
  uint8_t* m_rawBuffer = nullptr;
  uint8_t* m_buffer = nullptr;
  int32_t m_bufferLength = 0;
  int32_t m_id = -1;
  uint32_t m_flags = 0;
  READ_BCGROUP* m_pending = nullptr;
  // The last read of the group failed.
  bool m_readFailed = false;

  void FreeBuffer();
};

class READ_BCGROUP : public KCOM::READ_TASK {
 public:
  READ_BCGROUP(KCORE::FILE_ABC* file, BYTE_CODE_GROUP* group);
  ~READ_BCGROUP() override;
  void OnRead() override;
  KCORE::FILE_ABC* GetFile() override { return m_file; }
  virtual const char* GetLabel() const { return "BYTECODE"; }
  // The group goes away: the task keeps the buffer and frees it.
  void Detach();

 private:
  KCORE::FILE_ABC* m_file;
  BYTE_CODE_GROUP* m_group;
  uint8_t* m_ownedBuffer = nullptr;
};

class BYTE_CODE_PACKED_FILE {
 public:
  struct ENTRY {
    int32_t id = -1;
    int32_t offset = 0;
    int32_t size = 0;
    BYTE_CODE_GROUP group;
  };

  static BYTE_CODE_PACKED_FILE& Instance();
  // Frees the groups (pending reads are cancelled and finished first),
  // closes the packed file, leaves packed mode and deletes the instance.
  static void Release();
  static bool IsPackedMode();
  // The virtual machine's force-packed flag.
  static void SetForcedPackedMode(bool on);
  static bool IsForcedPackedMode();
  static VYN_STRING GetPath();

  bool Open();
  // The header (after "BCPF_START": the boot section and the group table)
  // from a stream; false when the boot section or the table is refused.
  bool ReadHeader(KCORE::IO_STREAM& stream);
  bool LoadClassGroup(int32_t classIndex);
  bool PrefetchClass(const VYN_STRING& guidText);
  bool UnloadGroupOf(int32_t classIndex);
  bool LoadGroupNow(int32_t k);
  // Background read of a group (priority 1); see the source.
  bool RequestGroup(int32_t k);
  // Reads a group's data (framing and class sections) up to end.
  static bool ReadGroup(BYTE_CODE_GROUP& group, KCORE::IO_STREAM& stream, int32_t end);

  int32_t GetGroupCount() const { return static_cast<int32_t>(m_entries.size()); }
  ENTRY& GetEntry(int32_t k) { return m_entries[static_cast<size_t>(k)]; }
  int32_t FindEntry(int32_t id) const;

 private:
  bool StartRead(int32_t priority, int32_t k);
  void FreeGroups();

  std::vector<ENTRY> m_entries;
  KCORE::FILE_ABC* m_file = nullptr;
  int32_t m_fileSize = 0;
};

}  // namespace VYN::VM
