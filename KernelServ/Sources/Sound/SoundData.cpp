/*
 * Implements the sound object of the data bank: its header, its streamed partitions, its preload
 * counts and its playback calls. The class descriptors build objects in place and read the HEADER
 * chunk into them; loading then asks for a preload, and partitions that arrive become sound
 * blocks, decoded when the sound manager cannot play their format itself. m_singlePartition splits
 * the playback calls between the service's static and streamed sides. m_memoryHandle, when not 0,
 * means the samples are held in sound memory, and preloading then reads no partitions.
 */
#include "KernelServ/Sources/Sound/SoundData.h"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <new>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCore/Sources/Sound/SoundBlock.h"
#include "KernelCore/Sources/Sound/SoundManagerAbc.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/Sound/SoundPartitionWriter.h"
#include "KernelServ/Sources/Sound/SoundService.h"

namespace VYN::KSERV {

namespace {

// Declared ahead because the descriptors below name these functions, while the constructors they
// register name the descriptors.
void InitSoundDataClass(KCOM::CLASS_DESCRIPTOR* descriptor);
void InitSoundOffsetClass(KCOM::CLASS_DESCRIPTOR* descriptor);

KCOM::COMMUNICATOR_PARTITION_DESCRIPTOR s_soundDataDescriptor(VYN_STRING(""), SOUND_DATA::CLASS_ID, nullptr,
                                                              static_cast<int32_t>(sizeof(SOUND_DATA)),
                                                              InitSoundDataClass, VYN_STRING("a SoundData object"),
                                                              KCOM::STREAMABLE::GetClassDescriptor());

KCOM::COMMUNICATOR_DESCRIPTOR s_soundOffsetDescriptor(VYN_STRING(""), SOUND_OFFSET::CLASS_ID, nullptr,
                                                      static_cast<int32_t>(sizeof(SOUND_OFFSET)), InitSoundOffsetClass,
                                                      VYN_STRING("a SoundOffset object"),
                                                      KCOM::OFFSET_PARTITION::GetClassDescriptor());

int32_t ConstructSoundData(void* self, void*, void* arguments) {
  // Builds the object in memory the caller supplies; the arguments pointer is taken as the
  // object's handle.
  new (self) SOUND_DATA(&s_soundDataDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructSoundData(void* self, void*, void*) {
  // The untyped pointer stands for the COMMUNICATOR base, so the cast goes through that type first
  // and lets the compiler adjust the address to the whole object.
  static_cast<SOUND_DATA*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SOUND_DATA();
  return 0;
}

int32_t ConstructSoundOffset(void* self, void*, void* arguments) {
  new (self) SOUND_OFFSET(&s_soundOffsetDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructSoundOffset(void* self, void*, void*) {
  static_cast<SOUND_OFFSET*>(static_cast<KCOM::COMMUNICATOR*>(self))->~SOUND_OFFSET();
  return 0;
}

void InitSoundDataClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructSoundData, &DestructSoundData);
  // The two versions of the chunk have their own readers; version 2 adds the flags at the end.
  descriptor->AddChunkReader("HEADER", 1, &SOUND_DATA::ReadHeaderV1);
  descriptor->AddChunkReader("HEADER", 2, &SOUND_DATA::ReadHeaderV2);
}

void InitSoundOffsetClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructSoundOffset, &DestructSoundOffset);
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_soundDataImage(KCORE::IMAGE_FAMILY_CLASS, SOUND_DATA::CLASS_ID,
                                                      SOUND_DATA::IMAGE_SIZE, "SOUND_DATA",
                                                      &SOUND_DATA::BuildImageLayout);
// Offset objects add no image fields of their own, so the size and the layout are those of
// OFFSET_PARTITION.
const KCORE::REGISTERED_IMAGE_LAYOUT s_soundOffsetImage(KCORE::IMAGE_FAMILY_CLASS, SOUND_OFFSET::CLASS_ID,
                                                        KCOM::OFFSET_PARTITION::IMAGE_SIZE, "SOUND_OFFSET",
                                                        &KCOM::OFFSET_PARTITION::BuildImageLayout);

// Null while there is no sound service, or when the service gives no manager; callers have to test
// for it.
KCORE::SOUND_MANAGER_ABC* SoundDataManager() {
  SOUND_SERVICE* service = SOUND_SERVICE::GetInstancePointer();
  return service != nullptr ? service->GetSoundManager() : nullptr;
}

SOUND_SERVICE* SoundDataService() { return SOUND_SERVICE::GetInstancePointer(); }

// The keep time lives in the sound interface's part of the object.
void DecodeKeepTime(void* live, const uint8_t* source, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*) {
  float seconds = 0.0f;
  // Copied byte by byte because the address inside the image need not be aligned for a float.
  std::memcpy(&seconds, source, 4);
  static_cast<SOUND_DATA*>(live)->SetKeepTime(seconds);
}

void EncodeKeepTime(const void* live, uint8_t* destination, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
  const float seconds = static_cast<const SOUND_DATA*>(live)->GetKeepTime();
  std::memcpy(destination, &seconds, 4);
}

}  // namespace

KCOM::COMMUNICATOR_PARTITION_DESCRIPTOR* SOUND_DATA::GetClassDescriptor() { return &s_soundDataDescriptor; }

KCOM::COMMUNICATOR_DESCRIPTOR* SOUND_OFFSET::GetClassDescriptor() { return &s_soundOffsetDescriptor; }

void SOUND_DATA::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  using FIELDS = KCORE::IMAGE_FIELDS<SOUND_DATA>;
  // The base class adds its fields first; those below are this class's own, at fixed image offsets
  // that do not depend on the layout of the live object.
  STREAMABLE::BuildImageLayout(layout);
  layout.AddField(FIELDS::VTable(SOUND_TABLE_OFFSET));
  // Needs its own pair of functions, since the value is reached through an accessor and not
  // through a member pointer as the others are.
  layout.AddField(KCORE::IMAGE_FIELD{KEEP_TIME_OFFSET, 4, KCORE::IMAGE_FIELD_KIND::VALUE, &DecodeKeepTime,
                                     &EncodeKeepTime});
  layout.AddField(FIELDS::Value<&SOUND_DATA::m_flags>(FLAGS_OFFSET));
  layout.AddField(FIELDS::Value<&SOUND_DATA::m_kind>(KIND_OFFSET));
  layout.AddField(FIELDS::Value<&SOUND_DATA::m_dataSize>(DATA_SIZE_OFFSET));
  layout.AddField(FIELDS::Value<&SOUND_DATA::m_stereo>(STEREO_OFFSET));
  layout.AddField(FIELDS::Value<&SOUND_DATA::m_releaseCounter>(RELEASE_COUNTER_OFFSET));
  layout.AddField(FIELDS::Value<&SOUND_DATA::m_rate>(RATE_OFFSET));
  layout.AddField(FIELDS::Value<&SOUND_DATA::m_bits>(BITS_OFFSET));
  layout.AddField(FIELDS::Value<&SOUND_DATA::m_singlePartition>(SINGLE_PARTITION_OFFSET));
  layout.AddField(FIELDS::Value<&SOUND_DATA::m_preloadCount>(PRELOAD_COUNT_OFFSET));
  layout.AddField(FIELDS::Value<&SOUND_DATA::m_memoryHandle>(MEMORY_HANDLE_OFFSET));
}

SOUND_DATA::SOUND_DATA(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : STREAMABLE(descriptor, handle) {}

SOUND_DATA::~SOUND_DATA() {
  // Playing instances and a pending release both refer to this object, so both have to end before
  // its memory goes.
  StopInstances();
  KCORE::SOUND_MANAGER_ABC::CancelRelease(this);
}

// ---- header ----

void SOUND_DATA::SetHeader(int32_t kind, int32_t dataSize, bool stereo, int32_t rate, int32_t bits) {
  // m_flags keeps its earlier value here; the form with six arguments sets it afterwards.
  m_kind = kind;
  m_dataSize = dataSize;
  m_stereo = stereo ? 1 : 0;
  m_rate = rate;
  m_bits = bits;
}

void SOUND_DATA::SetHeader(int32_t kind, int32_t dataSize, bool stereo, int32_t rate, int32_t bits, int32_t flags) {
  SetHeader(kind, dataSize, stereo, rate, bits);
  m_flags = flags;
}

void SOUND_DATA::GetHeader(int32_t& kind, int32_t& dataSize, bool& stereo, int32_t& rate, int32_t& bits) {
  kind = m_kind;
  dataSize = m_dataSize;
  stereo = m_stereo != 0;
  rate = m_rate;
  bits = m_bits;
}

void SOUND_DATA::GetHeader(int32_t& kind, int32_t& dataSize, bool& stereo, int32_t& rate, int32_t& bits,
                           int32_t& flags) {
  GetHeader(kind, dataSize, stereo, rate, bits);
  flags = m_flags;
}

// Field order and widths must match ReadFiveFields: 4 + 4 + 1 + 4 + 4, or 17 bytes. Version 2
// appends four more for the flags, 21 in all.
void SOUND_DATA::WriteHeaderV1(KCORE::IO_STREAM& stream) const {
  stream.PutInt(m_kind);
  stream.PutInt(m_dataSize);
  stream.PutUChar(m_stereo != 0 ? 1 : 0);
  stream.PutInt(m_rate);
  stream.PutInt(m_bits);
}

void SOUND_DATA::WriteHeaderV2(KCORE::IO_STREAM& stream) const {
  WriteHeaderV1(stream);
  stream.PutInt(m_flags);
}

namespace {
// The five version-1 fields; false when the stream holds fewer bytes.
bool ReadFiveFields(KCORE::IO_STREAM& stream, int32_t& kind, int32_t& dataSize, uint8_t& stereo, int32_t& rate,
                    int32_t& bits) {
  // Tested before the first read, so on false none of the outputs has been assigned and the caller
  // must not use them.
  if (stream.GetSize() - stream.GetPos() < 17) return false;
  stream.GetInt(kind);
  stream.GetInt(dataSize);
  stream.GetUChar(stereo);
  stream.GetInt(rate);
  stream.GetInt(bits);
  return true;
}
}  // namespace

void SOUND_DATA::ReadHeaderV1(KCORE::IO_STREAM* stream, void* instance) {
  auto* data = static_cast<SOUND_DATA*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  int32_t kind, size, rate, bits;
  uint8_t stereo;
  // A missing or short chunk leaves the header as it was and skips AfterHeader.
  if (stream == nullptr || !ReadFiveFields(*stream, kind, size, stereo, rate, bits)) {
    LogWarning("SOUND_DATA %d : \"HEADER\" chunk cut short", data->GetId());
    return;
  }
  // Only the byte 1 counts as stereo; any other value reads as mono.
  data->SetHeader(kind, size, stereo == 1, rate, bits);
  data->AfterHeader();
}

void SOUND_DATA::ReadHeaderV2(KCORE::IO_STREAM* stream, void* instance) {
  auto* data = static_cast<SOUND_DATA*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  int32_t kind, size, rate, bits, flags;
  uint8_t stereo;
  // The remaining four bytes are counted after the five fields have been consumed, so this test
  // covers the flags alone.
  if (stream == nullptr || !ReadFiveFields(*stream, kind, size, stereo, rate, bits) ||
      stream->GetSize() - stream->GetPos() < 4) {
    LogWarning("SOUND_DATA %d : \"HEADER\" chunk cut short", data->GetId());
    return;
  }
  stream->GetInt(flags);
  data->SetHeader(kind, size, stereo == 1, rate, bits, flags);
  data->AfterHeader();
}

void SOUND_DATA::ReadStreamHeader(KCORE::IO_STREAM& stream) {
  int32_t kind, size, rate, bits;
  uint8_t stereo;
  // Unlike the chunk readers, this one gives no warning on a short stream and does not run
  // AfterHeader, so m_singlePartition stays as it was.
  if (!ReadFiveFields(stream, kind, size, stereo, rate, bits)) return;
  SetHeader(kind, size, stereo == 1, rate, bits);
}

void SOUND_DATA::AfterHeader() {
  // Set only for an object without a master whose data is one partition. Nothing here sets it back
  // to 0 when the test fails.
  if (GetMasterHandle().IsNull() && GetPartitionCount() == 1) m_singlePartition = 1;
}

int32_t SOUND_DATA::ComputeDecodedSize(float duration) {
  KCORE::SOUND_MANAGER_ABC* manager = SoundDataManager();
  // Without a manager the size is computed as for one that cannot play compressed data.
  const bool native = manager != nullptr && manager->IsNativeCompressed();
  return SOUND_DATA_ABC::ComputeDecodedSize(m_kind, m_stereo != 0, m_rate, m_bits, duration, native);
}

int32_t SOUND_DATA::ScaleLevel(int32_t level) {
  const double scaled = static_cast<double>(level) * 1.4;
  // Converting a double outside the int range is undefined, so such levels give 1: 2000000000
  // would become 2800000000. In range the fraction is cut, so 101 gives 141 unless MAX_LEVEL is
  // lower. Negative levels stay negative, as only the upper end is limited.
  if (scaled < -2147483648.0 || scaled >= 2147483648.0) return 1;
  return std::min(static_cast<int32_t>(scaled), MAX_LEVEL);
}

// ---- streamable slots ----

void SOUND_DATA::OnLoaded() { Preload(1, 0, 0); }

void SOUND_DATA::InstanciateReferences(int32_t value) {
  STREAMABLE::InstanciateReferences(value);
  // The counts start again from zero, so preloads asked for before this call are forgotten.
  m_releaseCounter = 0;
  m_preloadCount = 0;
}

KCORE::STREAM_BLOCK* SOUND_DATA::CreateBlock(int32_t k, float startTime, float endTime, const uint8_t* data,
                                             int32_t size) {
  // Computed from the time span of the partition, not from the number of bytes that arrived.
  const int32_t decodedSize = ComputeDecodedSize(endTime - startTime);
  SetLastPartition(k);
  // The range begins with the object's own slave offsets; the writer padded
  // the samples from there, counting from the start of the partition.
  const int32_t skipSlaves = std::min(std::max(size, 0), 4 * GetSlaveCount());
  // Four bytes are skipped for each slave, but never more than the range holds: two slaves skip 8
  // bytes of 100, and all 5 of 5. A range that starts 12 bytes into the partition then has its
  // samples at offset 20.
  const int32_t streamOffset = PartitionOffsetOf(k, data) + skipSlaves;
  auto* block = new KCORE::SOUND_BLOCK(k, startTime, endTime, data != nullptr ? data + skipSlaves : nullptr,
                                       size - skipSlaves, decodedSize, streamOffset);
  KCORE::SOUND_MANAGER_ABC* manager = SoundDataManager();
  // Only these two kinds need decoding, and only if the manager does not take them compressed;
  // other blocks go on as they are.
  if (manager != nullptr && !manager->IsNativeCompressed() &&
      (m_kind == SOUND_DATA_ABC::KIND_OGG || m_kind == SOUND_DATA_ABC::KIND_ADPCM)) {
    // A failed start does not drop the block: it is still marked as made and returned, so the
    // partition keeps its place in time.
    if (!manager->StartDecode(block, m_kind, m_stereo != 0 ? 2 : 1, m_rate)) {
      LogWarning("SOUND_DATA %s (%d) : partition %d cannot be decoded, it plays as silence", GetName(), GetId(), k);
    }
  }
  MarkBlockMade(k);
  return block;
}

KCOM::STREAMABLE_PARTITION_WRITER* SOUND_DATA::CreatePartitionWriter() {
  const float total = GetTotalDuration();
  const float partition = GetPartitionDuration();
  const COM_INSTANCE self(this);
  switch (m_kind) {
    case KIND_PS2:
      // The PS2 writers have a class for each channel layout and also take the data size and the
      // single-partition flag; the ADPCM writer takes stereo as an argument.
      if (m_stereo) {
        return new SOUND_PARTITION_WRITER_PS2_STEREO(total, partition, self, GetOffsetTableReference(), m_rate,
                                                     m_dataSize, m_singlePartition != 0);
      }
      return new SOUND_PARTITION_WRITER_PS2_MONO(total, partition, self, GetOffsetTableReference(), m_rate,
                                                 m_dataSize, m_singlePartition != 0);
    case KIND_ADPCM:
      return new SOUND_PARTITION_WRITER_ADPCM(total, partition, self, GetOffsetTableReference(), m_rate,
                                              m_stereo != 0);
    default: {
      // Any width other than 16 bits counts as one byte a sample: 44100 Hz stereo at 16 bits gives
      // 176400, and 22050 Hz mono at 8 bits gives 22050.
      const int32_t bytesPerSecond = m_rate * (m_stereo ? 2 : 1) * (m_bits == 16 ? 2 : 1);
      auto* writer = new SOUND_PARTITION_WRITER(total, partition, self, GetOffsetTableReference(), bytesPerSecond);
      // Ogg data shares the plain writer and its byte rate, so this flag is what tells the writer
      // that the bytes are coded.
      if (m_kind == KIND_OGG) writer->SetCodedFlag(true);
      return writer;
    }
  }
}

int32_t SOUND_DATA::PartitionOffsetOf(int32_t k, const uint8_t* data) const {
  // The partition's bytes are held by the top of the master chain.
  const KCOM::STREAMABLE* root = this;
  // Climbs until there is no loaded master; the limit on depth ends the walk even if the chain
  // closes on itself.
  for (int32_t depth = 0; depth < MAX_SLAVE_DEPTH; ++depth) {
    const KCOM::STREAMABLE* master = root->GetLoadedMaster();
    if (master == nullptr) break;
    root = master;
  }
  KCORE::MEM_STREAM* stream = root->GetPartitionStream(k);
  if (stream == nullptr || data == nullptr || stream->GetBuffer() == nullptr) return 0;
  const uint8_t* start = stream->GetBuffer();
  // A pointer just past the last byte is accepted, which suits an empty range at the end. A
  // pointer outside the partition gives 0, the same answer as its very start.
  if (data < start || data > start + stream->GetSize()) return 0;
  return static_cast<int32_t>(data - start);
}

void SOUND_DATA::ResetStreaming() { STREAMABLE::ResetStreaming(); }

SOUND_DATA* SOUND_DATA::OtherInstance() const {
  COM_HANDLE* handle = GetHandle();
  // Null when this object is itself the handle's instance, which is what ends the forwarding in
  // Preload after one step.
  if (handle == nullptr || handle->GetInstance() == nullptr || handle->GetInstance() == this) return nullptr;
  return dynamic_cast<SOUND_DATA*>(handle->GetInstance());
}

bool SOUND_DATA::IsLastInstance() const {
  COM_HANDLE* handle = GetHandle();
  // An object without a handle counts as the last one too.
  return handle == nullptr || handle->GetFirstCopy() == nullptr;
}

void SOUND_DATA::StopInstances() {
  // Instances are found by object id, so those started through another copy of the same object
  // stop as well.
  if (SOUND_SERVICE* service = SoundDataService()) service->StopInstancesOf(GetId());
}

void SOUND_DATA::ReleaseReferences() {
  COM_HANDLE* handle = GetHandle();
  // Only the handle's current instance owns the shared state. If a copy remains, the state moves
  // to it and sound memory is not released; otherwise everything is given up. An object that is
  // not the current instance only clears its stream data.
  if (handle != nullptr && handle->GetInstance() == this) {
    auto* copy = handle->GetFirstCopy() != nullptr ? dynamic_cast<SOUND_DATA*>(handle->GetFirstCopy()) : nullptr;
    if (copy != nullptr && copy != this) {
      // The manager is pointed at the copy, so that it no longer refers to this object once it
      // goes away.
      if (KCORE::SOUND_MANAGER_ABC* manager = SoundDataManager()) manager->ReplaceSoundData(this, copy);
      copy->m_memoryHandle = m_memoryHandle;
      copy->SetKeepTime(GetKeepTime());
      copy->m_releaseCounter = m_releaseCounter;
      copy->m_preloadCount = m_preloadCount;
      // Has to precede ClearStreamData below, which would otherwise leave nothing to hand over.
      TransferStreamState(*copy);
    } else {
      KCORE::SOUND_MANAGER_ABC::CancelRelease(this);
      ReleaseAllPreloads();
      STREAMABLE::ReleaseReferences();
    }
  }
  ClearStreamData();
}

// ---- SOUND_DATA_ABC ----

const char* SOUND_DATA::GetName() {
  COM_HANDLE* handle = GetHandle();
  // The text belongs to the handle's name and is not copied, so callers should not keep the
  // pointer.
  return handle != nullptr ? handle->GetName().GetBuffer() : "";
}

int32_t SOUND_DATA::GetId() {
  COM_HANDLE* handle = GetHandle();
  return handle != nullptr ? handle->GetObjectId() : 0;
}

// This and the short methods after it answer the sound manager's interface from the streaming
// base, where several of the calls have other names.
KCORE::STREAM_BLOCK* SOUND_DATA::GetBlock(int32_t partition, bool requestFollowing, bool& available) {
  return STREAMABLE::GetBlock(partition, requestFollowing, available);
}

KCORE::STREAM_BLOCK* SOUND_DATA::FindBlock(int32_t partition) const { return STREAMABLE::FindBlock(partition); }

void SOUND_DATA::UnloadPartition(int32_t partition) { STREAMABLE::UnloadPartition(partition); }

void SOUND_DATA::UnloadFrom(int32_t partition) { ReleaseWindow(partition); }

void SOUND_DATA::UnloadAll() { STREAMABLE::UnloadAll(); }

int32_t SOUND_DATA::GetPartitionCount() { return GetStreamPartitionCount(); }

int32_t SOUND_DATA::GetPreloadCount() { return GetLookAhead(); }

float SOUND_DATA::GetPartitionLength() { return GetPartitionDuration(); }

float SOUND_DATA::GetTotalLength() { return GetTotalDuration(); }

bool SOUND_DATA::IsFullyResident() { return IsAllRequested(); }

// Bit 0 of the partition flags marks the error; the other bits are ignored.
bool SOUND_DATA::HasReadError() { return (GetPartitionFlags() & 1) != 0; }

void SOUND_DATA::Preload(int32_t priority, int32_t urgent, int32_t reserved) {
  // A release still waiting from earlier use would otherwise take away the data now being asked
  // for.
  KCORE::SOUND_MANAGER_ABC::CancelRelease(this);
  if (SOUND_DATA* other = OtherInstance()) {
    // The count is kept on the handle's current instance, so a request made on another copy is
    // passed to it and not counted here.
    other->Preload(priority, urgent, reserved);
    return;
  }
  // Counted before the early return, so a request that reads nothing still has to be matched by a
  // release.
  ++m_preloadCount;
  if (m_memoryHandle != 0 || FILES_MANAGER::IsNoPreload()) return;
  if (!m_singlePartition && m_stereo) std::printf("preload son stereo %d\n", GetId());
  // Scripts and movies name the priority: one past the lists is theirs.
  const int32_t list = std::clamp(priority, 0, FILES_MANAGER::PRIORITY_COUNT - 1);
  if (list != priority)
    LogWarning("SOUND_DATA %d : read priority %d is not one of 0 to %d; %d is used", GetId(), priority,
               FILES_MANAGER::PRIORITY_COUNT - 1, list);
  // Uses the limited value: a priority of -1 is read from list 0.
  STREAMABLE::Preload(list, urgent != 0);
}

void SOUND_DATA::UnloadPreloaded() {
  // Without sound memory the samples exist only as loaded partitions, so dropping those is enough;
  // the preload count is not touched on this path.
  if (m_memoryHandle == 0) {
    STREAMABLE::UnloadPartition(0);
    STREAMABLE::UnloadAll();
    return;
  }
  KCORE::SOUND_MANAGER_ABC* manager = SoundDataManager();
  // Told while m_memoryHandle still holds its value, so the memory manager can see which memory is
  // going.
  if (manager != nullptr && manager->GetMemoryManager() != nullptr) manager->GetMemoryManager()->OnMemoryReleased(this);
  ReleaseSoundMemory();
  m_memoryHandle = 0;
  m_preloadCount = 0;
}

void SOUND_DATA::ReleasePreload(bool counted) {
  // Playback stops on every call, even when other preloads keep the data. After two preloads the
  // first release stops the sound and leaves a count of 1; the second unloads it.
  StopInstances();
  // Streamed sounds do not use the counts here: one release drops their partitions.
  if (!m_singlePartition) {
    STREAMABLE::UnloadAll();
    return;
  }
  if (counted) ++m_releaseCounter;
  --m_preloadCount;
  if (m_preloadCount > 0) return;
  UnloadPreloaded();
}

void SOUND_DATA::ReleaseAllPreloads() {
  StopInstances();
  // A streamed sound is only stopped; its partitions are left to the caller.
  if (!m_singlePartition) return;
  if (m_memoryHandle != 0) {
    m_releaseCounter = 0;
    m_preloadCount = 0;
  }
  UnloadPreloaded();
}

void SOUND_DATA::ReleaseSoundMemory() {
  // Gives the memory back but leaves m_memoryHandle as it is; UnloadPreloaded sets it to 0
  // afterwards.
  if (KCORE::SOUND_MANAGER_ABC* manager = SoundDataManager()) manager->ReleaseSoundMemory(m_memoryHandle, m_dataSize, m_stereo != 0);
}

void SOUND_DATA::SwapMemoryHandle(int32_t handle) {
  // The old memory goes first, while its handle is still known. MoveMemoryHandle follows the same
  // order but discards the old memory instead of releasing it.
  if (KCORE::SOUND_MANAGER_ABC* manager = SoundDataManager()) manager->ReleaseSoundMemory(m_memoryHandle, m_dataSize, m_stereo != 0);
  m_memoryHandle = handle;
}

void SOUND_DATA::MoveMemoryHandle(int32_t handle) {
  if (KCORE::SOUND_MANAGER_ABC* manager = SoundDataManager()) manager->DiscardSoundMemory(m_memoryHandle, m_dataSize, m_stereo != 0);
  m_memoryHandle = handle;
}

void SOUND_DATA::AssignMemoryHandle(int32_t handle) {
  // Stored first, so the memory manager sees the new handle when it is told. A handle held before
  // is not released here; SwapMemoryHandle does that.
  m_memoryHandle = handle;
  KCORE::SOUND_MANAGER_ABC* manager = SoundDataManager();
  if (manager != nullptr && manager->GetMemoryManager() != nullptr) manager->GetMemoryManager()->OnMemoryAssigned(this);
  // The samples are now in sound memory, so the streamed partitions are no longer kept.
  STREAMABLE::UnloadPartition(0);
  STREAMABLE::UnloadAll();
}

// ---- game-facing ----

int32_t SOUND_DATA::Play(int32_t loops, int32_t ignored, int32_t level, int32_t startMs) {
  SOUND_SERVICE* service = SOUND_SERVICE::Instance();
  const int32_t scaled = ScaleLevel(level);
  // A single-partition sound plays as a whole and passes on whether other copies exist; longer
  // sounds are streamed. The second argument of Play has no effect.
  if (m_singlePartition) return service->PlayStatic(this, scaled, loops, IsLastInstance(), startMs);
  return service->PlayStreamed(this, scaled, loops, startMs);
}

void SOUND_DATA::Stop(int32_t id) {
  SOUND_SERVICE* service = SoundDataService();
  if (service == nullptr) return;
  // The same test as in Play, so a call reaches the side that started the instance. The id names
  // that instance, not this object.
  if (m_singlePartition) {
    service->StopStatic(id, IsLastInstance());
  } else {
    service->StopStreamed(id);
  }
}

void SOUND_DATA::Pause(int32_t id) {
  if (SOUND_SERVICE* service = SoundDataService()) m_singlePartition ? service->PauseStatic(id) : service->PauseStreamed(id);
}

void SOUND_DATA::Resume(int32_t id) {
  if (SOUND_SERVICE* service = SoundDataService()) m_singlePartition ? service->ResumeStatic(id) : service->ResumeStreamed(id);
}

void SOUND_DATA::SetPan(int32_t id, int32_t pan) {
  if (SOUND_SERVICE* service = SoundDataService())
    m_singlePartition ? service->SetStaticPan(id, pan) : service->SetStreamedPan(id, pan);
}

int32_t SOUND_DATA::GetPan(int32_t id) {
  SOUND_SERVICE* service = SoundDataService();
  if (service == nullptr) return 0;
  return m_singlePartition ? service->GetStaticPan(id) : service->GetStreamedPan(id);
}

int32_t SOUND_DATA::GetVolume(int32_t id) {
  SOUND_SERVICE* service = SoundDataService();
  if (service == nullptr) return 0;
  return m_singlePartition ? service->GetStaticVolume(id) : service->GetStreamedVolume(id);
}

void SOUND_DATA::SetVolume(int32_t id, int32_t level) {
  SOUND_SERVICE* service = SoundDataService();
  if (service == nullptr) return;
  // Scaled as in Play, so a level means the same at the start and during playback. GetVolume
  // returns the service's own value without undoing the scale.
  const int32_t scaled = ScaleLevel(level);
  m_singlePartition ? service->SetStaticVolume(id, scaled) : service->SetStreamedVolume(id, scaled);
}

bool SOUND_DATA::IsPlaying(int32_t id) {
  SOUND_SERVICE* service = SoundDataService();
  if (service == nullptr) return false;
  return m_singlePartition ? service->IsStaticPlaying(id) : service->IsStreamedPlaying(id);
}

bool SOUND_DATA::IsPaused(int32_t id) {
  SOUND_SERVICE* service = SoundDataService();
  if (service == nullptr) return false;
  return m_singlePartition ? service->IsStaticPaused(id) : service->IsStreamedPaused(id);
}

int32_t SOUND_DATA::GetDurationMs() {
  const double ms = static_cast<double>(GetTotalDuration()) * 1000.0;
  // Written as a negated range test so that a NaN duration also gives 0. 1.5 seconds gives 1500,
  // while 3000000 seconds exceeds the range and gives 0.
  if (!(ms >= -2147483648.0 && ms < 2147483648.0)) return 0;
  // Passing through float rounds long durations: above 16777216 ms not every whole millisecond can
  // be held.
  return static_cast<int32_t>(static_cast<float>(ms));
}

bool SOUND_DATA::IsReady() {
  KCORE::SOUND_MANAGER_ABC* manager = SoundDataManager();
  // With sound memory in use, loaded partitions are not enough: a single-partition sound is ready
  // only once it has a handle. In the other cases the first partitions decide.
  if (m_singlePartition && manager != nullptr && manager->UsesSoundMemory()) return m_memoryHandle != 0;
  return AreFirstPartitionsLoaded();
}

KCORE::STREAM_HANDLE* SOUND_DATA::FindStreamedBuffer(int32_t id) {
  SOUND_SERVICE* service = SoundDataService();
  return service != nullptr ? service->FindStreamed(id) : nullptr;
}

void SOUND_DATA::DropPreload() {
  StopInstances();
  // Streamed sounds end here with their count unchanged.
  if (!m_singlePartition) return;
  --m_preloadCount;
  KCORE::SOUND_MANAGER_ABC* manager = SoundDataManager();
  if (m_preloadCount <= 0 && manager != nullptr && manager->UsesSoundMemory()) ReleaseSoundMemory();
}

}  // namespace VYN::KSERV
