/*
 * Keeps a table of where the objects of a databank lie in the big file, held by a container whose
 * first child is that databank. The table either comes from a DB_IDX chunk, through one of the two
 * chunk readers registered at class init, or is made anew by BuildIndex from the databank's bound
 * objects. WriteIndex puts it out in the form the version 2 reader takes. Readers, writer and
 * builder share m_pObjects, which the index owns and which stays null until a table is read or
 * built.
 */
#include "KernelCom/Sources/DataBank/DataBankIdx.h"

#include <new>

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/Database/BigFile.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/ObjectContainer.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::KCOM {

namespace {

constexpr int32_t INDEX_ENTRY_SIZE = 16;

// Declared ahead to break a circle: the descriptor takes this function, which registers
// ConstructIndex, which in turn needs the descriptor.
void InitDataBankIdxClass(CLASS_DESCRIPTOR* descriptor);

COMMUNICATOR_CONTAINER_DESCRIPTOR s_indexDescriptor(VYN_STRING("DATA_BANK_IDX"), CLASS_ID_DATA_BANK_IDX,
                                                    "CD624E42-133F-5D74-6350-944969BA2052",
                                                    static_cast<int32_t>(sizeof(DATA_BANK_IDX)),
                                                    InitDataBankIdxClass, VYN_STRING("a DataBankIdx object"),
                                                    GetCommunicatorContainerDescriptor());

const KCORE::REGISTERED_IMAGE_LAYOUT s_indexImage(KCORE::IMAGE_FAMILY_CLASS, CLASS_ID_DATA_BANK_IDX,
                                                  DATA_BANK_IDX::IMAGE_SIZE, "DATA_BANK_IDX",
                                                  &DATA_BANK_IDX::BuildImageLayout);

int32_t ConstructIndex(void* self, void*, void* arguments) {
  new (self) DATA_BANK_IDX(&s_indexDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Runs the destructor only; the memory was supplied by the caller of ConstructIndex and is not
// freed here.
int32_t DestructIndex(void* self, void*, void*) {
  static_cast<DATA_BANK_IDX*>(static_cast<COMMUNICATOR*>(self))->~DATA_BANK_IDX();
  return 0;
}

void InitDataBankIdxClass(CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructIndex, &DestructIndex);
  // Children named for a language the big file was not built for are
  // skipped.
  static_cast<COMMUNICATOR_CONTAINER_DESCRIPTOR*>(descriptor)->SetSecondFlag(1);
  descriptor->AddChunkReader("DB_IDX", 1, &DATA_BANK_IDX::ReadIndexV1);
  descriptor->AddChunkReader("DB_IDX", 2, &DATA_BANK_IDX::ReadIndexV2);
}

// The cast goes through COMMUNICATOR because the instance pointer is one to that base; a direct
// cast from void* would skip any base offset adjustment.
DATA_BANK_IDX* IndexOf(void* instance) {
  return static_cast<DATA_BANK_IDX*>(static_cast<COMMUNICATOR*>(instance));
}

}  // namespace

COMMUNICATOR_CONTAINER_DESCRIPTOR* DATA_BANK_IDX::GetClassDescriptor() { return &s_indexDescriptor; }

// Only the index word is added to the container's own fields; the object table is not part of the
// stored image.
void DATA_BANK_IDX::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  COMMUNICATOR_CONTAINER::BuildImageLayout(layout);
  layout.AddField(KCORE::IMAGE_FIELDS<DATA_BANK_IDX>::Value<&DATA_BANK_IDX::m_nIndexWord>(INDEX_WORD_OFFSET));
}

DATA_BANK_IDX::DATA_BANK_IDX(CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR_CONTAINER(descriptor, handle) {}

DATA_BANK_IDX::~DATA_BANK_IDX() {
  delete m_pObjects;
  m_pObjects = nullptr;
}

// Queues nothing, so this call starts no read of the index's children.
void DATA_BANK_IDX::QueueChildrenReadTasks(READ_TASK*) {}

// Version 1 holds the word alone; a table already present is left as it is.
void DATA_BANK_IDX::ReadIndexV1(KCORE::IO_STREAM* stream, void* instance) {
  if (stream == nullptr || instance == nullptr) return;
  int32_t word = 0;
  stream->GetInt(word);
  IndexOf(instance)->m_nIndexWord = word;
}

void DATA_BANK_IDX::ReadIndexV2(KCORE::IO_STREAM* stream, void* instance) {
  if (stream == nullptr || instance == nullptr) return;
  DATA_BANK_IDX* index = IndexOf(instance);
  int32_t word = 0;
  int32_t count = 0;
  stream->GetInt(word);
  stream->GetInt(count);
  index->m_nIndexWord = word;
  // Computed in 64 bits because count comes from the data: 268,435,456 entries x 16 is
  // 4,294,967,296, which would wrap to 0 in 32 bits and pass the check. With 40 bytes left, 3
  // entries (48 bytes) are refused; the old table then stays, though the index word is already the
  // new one.
  const int64_t left = static_cast<int64_t>(stream->GetSize()) - stream->GetPos();
  if (count > 0 && static_cast<int64_t>(count) * INDEX_ENTRY_SIZE > left) {
    COM_HANDLE* handle = index->GetHandle();
    LogWarning("DATA_BANK_IDX::ReadIndexV2 : %d entries announced in %lld bytes (index %d)", count,
                  static_cast<long long>(left), handle != nullptr ? handle->GetObjectId() : 0);
    return;
  }
  // Replaces the table rather than adding to it. A zero or negative count gets here too and leaves
  // an empty table.
  delete index->m_pObjects;
  index->m_pObjects = new OBJECT_CONTAINER();
  for (int32_t i = 0; i < count; ++i) {
    int32_t classId = 0;
    int32_t objectId = 0;
    int32_t wordA = 0;
    int32_t wordB = 0;
    stream->GetInt(classId);
    stream->GetInt(objectId);
    stream->GetInt(wordA);
    stream->GetInt(wordB);
    index->m_pObjects->Add(classId, objectId, wordA, wordB, 0, nullptr, nullptr);
  }
}

// The field order must stay in step with ReadIndexV2. A missing table is written as a count of 0.
void DATA_BANK_IDX::WriteIndex(KCORE::IO_STREAM& stream) const {
  const int32_t count = m_pObjects != nullptr ? m_pObjects->GetCount() : 0;
  stream.PutInt(m_nIndexWord);
  stream.PutInt(count);
  for (int32_t i = 0; i < count; ++i) {
    stream.PutInt(m_pObjects->GetTypeId(i));
    stream.PutInt(m_pObjects->GetObjectId(i));
    stream.PutInt(m_pObjects->GetWordA(i));
    stream.PutInt(m_pObjects->GetWordB(i));
  }
}

// Needs the databank bound beforehand, since entries not built yet give a null handle and are
// passed over. Without children the old table is kept; with a first child that is no databank it
// is already replaced by an empty one.
void DATA_BANK_IDX::BuildIndex() {
  if (GetChildCount() == 0) return;
  delete m_pObjects;
  m_pObjects = new OBJECT_CONTAINER();

  const COM_INSTANCE& first = GetChild(0);
  DATA_BANK* databank = first.IsNull() ? nullptr : DATA_BANK::From(first.GetCommunicator(0));
  if (databank == nullptr) {
    LogWarning("DATA_BANK_IDX::BuildIndex : the first child of index %d is no databank",
                  GetHandle() != nullptr ? GetHandle()->GetObjectId() : 0);
    return;
  }
  DATABASE* main = DATABASE::GetMainDatabase();
  BIG_FILE* bigFile = main != nullptr ? main->GetHandler() : nullptr;
  for (int32_t i = 0; i < databank->GetObjectEntryCount(); ++i) {
    COM_HANDLE* entry = databank->GetObjectEntry(i);
    if (entry == nullptr) continue;
    const int32_t classId = entry->GetClassId();
    const int32_t objectId = entry->GetObjectId();
    COM_HANDLE* handle = COM_SERVICE::GetHandle(classId, objectId);
    // Leaves out an entry whose handle has a head instance that did not come from a databank
    // image, such as one read from chunks.
    if (handle == nullptr || !handle->IsDatabankObject()) continue;
    INDEX_CURSOR cursor;
    if (bigFile != nullptr && bigFile->Find(&cursor, classId, objectId))
      m_pObjects->Add(classId, objectId, bigFile->GetLocationWordB(&cursor), bigFile->GetLocationWordA(&cursor), 0,
                      nullptr, nullptr);
    // Done whether or not the big file knows the object, so a partition can become a child without
    // having a table entry.
    CLASS_DESCRIPTOR* descriptor = handle->GetClassDescriptor();
    if (descriptor != nullptr && descriptor->IsPartitionClass()) AddChild(handle, true);
  }
}

}  // namespace VYN::KCOM
