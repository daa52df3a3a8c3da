/*
 * Holds a raw databank's buffer and writes the addresses of its payload into the images of a
 * depending databank. The class descriptor at the top supplies construction, destruction and the
 * chunk reader. A read task hands its buffer over through SetBuffer, and GetPayload then checks
 * the header before anything else relies on it. ApplyPatches and IsInPayload both start from
 * GetPayload, so missing, failed or malformed data stops them there.
 */
#include "KernelCom/Sources/DataBank/DataBankRaw.h"

#include <new>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/DataBank/DataBankRead.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynTypes.h"

namespace VYN::KCOM {

namespace {

// Declared early because the descriptor needs its address, while its body needs ConstructRaw,
// which in turn uses the descriptor.
void InitDataBankRawClass(CLASS_DESCRIPTOR* descriptor);

COMMUNICATOR_DESCRIPTOR s_rawDescriptor(VYN_STRING("DATA_BANK_RAW"), CLASS_ID_DATA_BANK_RAW,
                                        "1B89BFCD-AA9E-D357-4DA7-F144FEC95D25",
                                        static_cast<int32_t>(sizeof(DATA_BANK_RAW)), InitDataBankRawClass,
                                        VYN_STRING("a DataBankRaw object"));

// Builds the object in storage the caller provides; the arguments pointer is the handle itself.
int32_t ConstructRaw(void* self, void*, void* arguments) {
  new (self) DATA_BANK_RAW(&s_rawDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Runs the destructor only and leaves the storage to the caller. The pointer passes through
// COMMUNICATOR so that the downcast starts from the base class address.
int32_t DestructRaw(void* self, void*, void*) {
  static_cast<DATA_BANK_RAW*>(static_cast<COMMUNICATOR*>(self))->~DATA_BANK_RAW();
  return 0;
}

// The stored chunk of the class carries nothing.
void ReadNothingRaw(KCORE::IO_STREAM*, void*) {}

void InitDataBankRawClass(CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructRaw, &DestructRaw);
  static_cast<COMMUNICATOR_DESCRIPTOR*>(descriptor)->SetDatabankRead(true);
  descriptor->AddChunkReader("DBRAW", 1, &ReadNothingRaw);
}

}  // namespace

COMMUNICATOR_DESCRIPTOR* DATA_BANK_RAW::GetClassDescriptor() { return &s_rawDescriptor; }

DATA_BANK_RAW* DATA_BANK_RAW::From(COMMUNICATOR* communicator) {
  // Descriptors are compared by address, which makes the static_cast below valid.
  if (communicator == nullptr || communicator->GetDescriptor(true) != &s_rawDescriptor) return nullptr;
  return static_cast<DATA_BANK_RAW*>(communicator);
}

DATA_BANK_RAW::DATA_BANK_RAW(CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}

DATA_BANK_RAW::~DATA_BANK_RAW() {
  const uint8_t* reading = nullptr;
  if (m_pReadTask != nullptr) {
    // The transfer may still be writing into the buffer: the read keeps it
    // and frees it when it is deleted.
    reading = m_pReadTask->GetBuffer();
    m_pReadTask->SetCancelled(true);
    m_pReadTask->TakeBuffer();
    // Without a handle, neither the task's OnRead nor its destructor can reach back to this object
    // through GetInstance.
    m_pReadTask->SetHandle(nullptr);
    m_pReadTask = nullptr;
  }
  // With no running read, reading is null and the buffer is freed here. A buffer shared with the
  // task is left to the task, which avoids a double free.
  if (m_pBuffer != reading) delete[] m_pBuffer;
  m_pBuffer = nullptr;
}

// Passing the buffer already held keeps it and only updates size and validity. A null buffer
// always ends with size 0 and invalid.
void DATA_BANK_RAW::SetBuffer(uint8_t* buffer, int32_t size, bool valid) {
  if (m_pBuffer != nullptr && m_pBuffer != buffer) delete[] m_pBuffer;
  m_pBuffer = buffer;
  m_nSize = buffer != nullptr && size > 0 ? size : 0;
  m_bValid = valid && buffer != nullptr;
}

const uint8_t* DATA_BANK_RAW::GetPayload() const {
  using namespace DATA_BANK_IMAGE;
  if (!HasValidData() || m_nSize < RAW_HEADER_SIZE) return nullptr;
  const int64_t patches = ReadInt32(m_pBuffer + RAW_PATCH_COUNT_OFFSET);
  const int64_t gap = ReadInt32(m_pBuffer + RAW_GAP_OFFSET);
  if (patches < 0 || gap < 0) return nullptr;
  // Computed in 64 bits because a large patch count times 8 would overflow an int32. With 3
  // patches and a gap of 8 the payload begins at 32 + 24 + 8 = 64; a buffer of exactly 64 bytes
  // then has an empty payload.
  const int64_t payload = RAW_HEADER_SIZE + patches * RAW_PATCH_SIZE + gap;
  if (payload > m_nSize) return nullptr;
  return m_pBuffer + payload;
}

bool DATA_BANK_RAW::IsInPayload(const void* address) const {
  const uint8_t* payload = GetPayload();
  if (payload == nullptr || address == nullptr) return false;
  const auto* at = static_cast<const uint8_t*>(address);
  // The end address counts as inside because ApplyPatches also accepts a source offset equal to
  // the payload size.
  return at >= payload && at <= m_pBuffer + m_nSize;
}

bool DATA_BANK_RAW::ApplyPatches(const uint8_t* high) const {
  // With low equal to the patch base, a negative target offset is refused.
  return ApplyPatches(m_pPatchBase, m_pPatchBase, high);
}

bool DATA_BANK_RAW::ApplyPatches(uint8_t* patchBase, const uint8_t* low, const uint8_t* high) const {
  using namespace DATA_BANK_IMAGE;
  COM_HANDLE* handle = GetHandle();
  const int32_t id = handle != nullptr ? handle->GetObjectId() : 0;
  const uint8_t* payload = GetPayload();
  if (payload == nullptr || patchBase == nullptr || low == nullptr || high == nullptr) {
    LogWarning("DATA_BANK_RAW::ApplyPatches : raw databank %d has no valid data", id);
    return false;
  }
  const int32_t count = ReadInt32(m_pBuffer + RAW_PATCH_COUNT_OFFSET);
  const int64_t payloadSize = (m_pBuffer + m_nSize) - payload;
  // GetPayload has already checked that the whole patch table fits in the buffer, so the loops
  // need no bounds check of their own when reading it.
  const uint8_t* patches = m_pBuffer + RAW_HEADER_SIZE;
  // Every patch is checked before one is written.
  for (int32_t i = 0; i < count; ++i) {
    const int64_t target = ReadInt32(patches + i * RAW_PATCH_SIZE);
    const int64_t source = ReadInt32(patches + i * RAW_PATCH_SIZE + 4);
    // The target is measured from low, so it may be negative when the patch base lies above low.
    // With the base 256 bytes above low and a range of 1024 bytes, targets from -256 to 764 pass,
    // since 256 + 764 + 4 = 1024.
    const int64_t at = (patchBase - low) + target;
    if (at < 0 || at + 4 > high - low || source < 0 || source > payloadSize) {
      LogWarning("DATA_BANK_RAW::ApplyPatches : patch %d of raw databank %d (target %lld, source %lld) lies "
                 "outside its data",
                 i, id, static_cast<long long>(target), static_cast<long long>(source));
      return false;
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t target = ReadInt32(patches + i * RAW_PATCH_SIZE);
    const int32_t source = ReadInt32(patches + i * RAW_PATCH_SIZE + 4);
    const P32<const uint8_t> address(payload + source);
    // The slot receives an absolute address into this buffer, so it stays meaningful only while
    // the buffer is alive.
    WriteUint32(patchBase + target, address.Raw());
  }
  return true;
}

}  // namespace VYN::KCOM
