#pragma once
// A raw databank (class id 10): a block of raw payload that databanks name
// as a dependency (texture and vertex data, sound samples). Its data is read
// into a buffer of its own; the depending databank then asks it to write the
// addresses of its payload into the databank's images (the raw patches), and
// lets it go again once every object of the databank is built.
//
// A raw databank is only loaded through the databanks that depend on it.
// Several databanks may depend on the same one at the same time: each holds
// one use of it, and the last use given back unloads it.

#include <cstdint>

#include "KernelCom/Sources/ComBasis/Communicator.h"

namespace VYN::KCOM {

class COMMUNICATOR_DESCRIPTOR;
class READ_DATA_BANK_RAW;

constexpr int32_t CLASS_ID_DATA_BANK_RAW = 10;

class DATA_BANK_RAW : public COMMUNICATOR {
 public:
  DATA_BANK_RAW(CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // With a running read the read is cancelled and takes the buffer over;
  // otherwise the buffer is freed.
  ~DATA_BANK_RAW() override;

  // Writes every patch into the depending databank's memory: the 32-bit
  // address of (payload + source offset) at (patch base + target offset).
  // Every patch is checked first: its target must lie in [low, high - 4]
  // and its source inside the payload. False, with nothing written, when
  // the data is missing, malformed or a patch does not fit.
  bool ApplyPatches(uint8_t* patchBase, const uint8_t* low, const uint8_t* high) const;
  // The same at the stored patch base, within [patch base, high).
  bool ApplyPatches(const uint8_t* high) const;

  void SetReadTask(READ_DATA_BANK_RAW* task) { m_pReadTask = task; }
  READ_DATA_BANK_RAW* GetReadTask() const { return m_pReadTask; }
  // Takes ownership of the data (size bytes); valid is false for data whose
  // read failed (it is owned, never patched from).
  void SetBuffer(uint8_t* buffer, int32_t size, bool valid = true);
  const uint8_t* GetBuffer() const { return m_pBuffer; }
  int32_t GetSize() const { return m_nSize; }
  bool HasValidData() const { return m_pBuffer != nullptr && m_bValid; }
  void SetPatchBase(uint8_t* base) { m_pPatchBase = base; }
  uint8_t* GetPatchBase() const { return m_pPatchBase; }

  // The payload, and whether an address lies in it (its end included).
  const uint8_t* GetPayload() const;
  bool IsInPayload(const void* address) const;

  // Databanks using the data.
  int32_t AddUser() { return ++m_nUsers; }
  int32_t ReleaseUser() { return m_nUsers > 0 ? --m_nUsers : 0; }
  int32_t GetUserCount() const { return m_nUsers; }

  // The instance of a raw databank's handle, or null.
  static DATA_BANK_RAW* From(COMMUNICATOR* communicator);
  static COMMUNICATOR_DESCRIPTOR* GetClassDescriptor();

 private:
  READ_DATA_BANK_RAW* m_pReadTask = nullptr;
  uint8_t* m_pBuffer = nullptr;
  uint8_t* m_pPatchBase = nullptr;
  int32_t m_nSize = 0;
  int32_t m_nUsers = 0;
  bool m_bValid = false;
};

}  // namespace VYN::KCOM
