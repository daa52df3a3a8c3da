/*
 * Gives a container its children by two routes that both end in m_children. From chunks,
 * ReadChildren and ReadOldContainer record ids in pending lists, and BindPendingLists later turns
 * those lists into handles and frees them, so the binding chunk has to come after the ones that
 * fill the lists. From a stored image, the layout places packed ids straight into the child
 * entries and InstanciateReferences converts them to references. The static chunk readers
 * registered in InitContainerClass get the object as an untyped pointer and pass on their version
 * number, which selects the parsing and binding rules.
 */
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"

#include <algorithm>
#include <new>

#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBankImage.h"
#include "KernelCom/Sources/Database/BigFile.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/DatabaseManager.h"
#include "KernelCom/Sources/Database/ObjectContainer.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCOM {

namespace {

// The game class whose children carry a language code at the end of their
// name.
constexpr int32_t CLASS_ID_LANGUAGE_ENTRY = 4091;
constexpr int32_t LANGUAGE_CODE_LENGTH = 3;
// Version 1 entries are four 32-bit values (16 bytes); version 2 adds one byte for the owned flag
// (17). The sizes serve to check the announced count, so they must be kept equal to what the read
// loops consume per entry.
constexpr int32_t ENTRY_SIZE_V1 = 16;
constexpr int32_t ENTRY_SIZE_V2 = 17;
constexpr int32_t OLD_ENTRY_SIZE = 16;

// Declared ahead because the descriptor below takes its address, while its body needs functions
// defined after that descriptor.
void InitContainerClass(CLASS_DESCRIPTOR* descriptor);

COMMUNICATOR_CONTAINER_DESCRIPTOR s_containerDescriptor(VYN_STRING("COMMUNICATOR_CONTAINER"),
                                                        CLASS_ID_COMMUNICATOR_CONTAINER, nullptr,
                                                        static_cast<int32_t>(sizeof(COMMUNICATOR_CONTAINER)),
                                                        InitContainerClass,
                                                        VYN_STRING("a CommunicatorContainer object"),
                                                        COMMUNICATOR::GetClassDescriptor());

// A child entry in an image: the child's packed id, the owned word.
const KCORE::IMAGE_LAYOUT& ChildEntryLayout() {
  // Built once, on the first call, so its use does not depend on the order in which static objects
  // are initialized.
  static const KCORE::IMAGE_LAYOUT layout = [] {
    using ENTRY = COMMUNICATOR_CONTAINER::CHILD_ENTRY;
    // Each entry is 8 bytes with the id at 0 and the owned word at 4, so the third entry of a
    // stored vector starts at byte 16 and its owned word is at byte 20.
    KCORE::IMAGE_LAYOUT entry(0, 8, "CHILD_ENTRY");
    entry.AddField(DATA_BANK_IMAGE::ReferenceField<ENTRY, &ENTRY::child>(0));
    entry.AddField(KCORE::IMAGE_FIELDS<ENTRY>::Value<&ENTRY::owned>(4));
    return entry;
  }();
  return layout;
}

const KCORE::REGISTERED_IMAGE_LAYOUT s_containerImage(KCORE::IMAGE_FAMILY_CLASS, CLASS_ID_COMMUNICATOR_CONTAINER,
                                                      COMMUNICATOR_CONTAINER::IMAGE_SIZE, "COMMUNICATOR_CONTAINER",
                                                      &COMMUNICATOR_CONTAINER::BuildImageLayout);

// Constructs in place: self must already point to memory large enough for the class, and the
// argument block itself is the handle. DestructContainer is the counterpart and runs the
// destructor without freeing that memory.
int32_t ConstructContainer(void* self, void*, void* arguments) {
  new (self) COMMUNICATOR_CONTAINER(&s_containerDescriptor, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

int32_t DestructContainer(void* self, void*, void*) {
  static_cast<COMMUNICATOR_CONTAINER*>(self)->~COMMUNICATOR_CONTAINER();
  return 0;
}

void InitContainerClass(CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructContainer, &DestructContainer);
  descriptor->AddChunkReader("COM_CONT", 1, &COMMUNICATOR_CONTAINER::ReadContainerV1);
  descriptor->AddChunkReader("COM_CONT", 2, &COMMUNICATOR_CONTAINER::ReadContainerV2);
  descriptor->AddChunkReader("OCOMCONT", 1, &COMMUNICATOR_CONTAINER::ReadOldContainer);
  descriptor->AddChunkReader("LOADCONT", 1, &COMMUNICATOR_CONTAINER::ReadLoadContainerV1);
  descriptor->AddChunkReader("LOADCONT", 2, &COMMUNICATOR_CONTAINER::ReadLoadContainerV2);
}

// The pointer is first taken back to COMMUNICATOR and then cast down. Neither cast is checked, so
// the instance must really be a container.
COMMUNICATOR_CONTAINER* AsContainer(void* instance) {
  return static_cast<COMMUNICATOR_CONTAINER*>(static_cast<COMMUNICATOR*>(instance));
}

int32_t BytesLeft(KCORE::IO_STREAM& stream) { return stream.GetSize() - stream.GetPos(); }

// Reads a count of entries of entrySize bytes; -1 (warned: damaged data)
// when the stream cannot hold them.
int32_t ReadEntryCount(KCORE::IO_STREAM& stream, int32_t entrySize, const char* chunk, const COMMUNICATOR* owner) {
  if (BytesLeft(stream) < 4) {
    LogWarning("COMMUNICATOR_CONTAINER : chunk %s of %d has no count; it is not read", chunk,
               owner->GetHandle() != nullptr ? owner->GetHandle()->GetObjectId() : 0);
    return -1;
  }
  int32_t count = 0;
  stream.GetInt(count);
  // Dividing the bytes left avoids the overflow that count * entrySize could cause. With 40 bytes
  // left and 17-byte entries, 40 / 17 gives 2, so a count of 3 is refused. Zero and negative
  // counts pass through here, and the callers treat them as nothing to read.
  if (count > 0 && count > BytesLeft(stream) / entrySize) {
    LogWarning("COMMUNICATOR_CONTAINER : chunk %s of %d announces %d entries, %d bytes hold fewer; it is not read",
               chunk, owner->GetHandle() != nullptr ? owner->GetHandle()->GetObjectId() : 0, count, BytesLeft(stream));
    return -1;
  }
  return count;
}

// The language-filter flag of the container's native descriptor.
bool FiltersLanguages(const COMMUNICATOR* container) {
  // A native descriptor of another kind makes the cast yield null, which turns the filter off.
  const auto* descriptor = dynamic_cast<const COMMUNICATOR_CONTAINER_DESCRIPTOR*>(container->GetDescriptor(true));
  return descriptor != nullptr && descriptor->GetSecondFlag() != 0;
}

// False when the child names a language the container's big file was not
// built for.
bool IsLanguageKept(const COMMUNICATOR* container, int32_t objectId) {
  VYN_STRING name = COM_SERVICE::GetObjectName(CLASS_ID_LANGUAGE_ENTRY, objectId);
  // A child whose name gives no usable code is kept. The test for "unknown" matters because that
  // text is long enough to pass the length check, and its last three letters, "own", would be
  // looked up as a language.
  if (name.IsEmpty() || name == "unknown" || name.GetSize() < LANGUAGE_CODE_LENGTH) return true;
  DATABASE* database = COMMUNICATOR::GetOwnerDatabase(container);
  BIG_FILE* bigFile = database != nullptr ? database->GetHandler() : nullptr;
  // Without a big file there is no language set to compare with, so the child stays.
  if (bigFile == nullptr) return true;
  return bigFile->IsLanguageSet(name.ExtractRight(LANGUAGE_CODE_LENGTH));
}

}  // namespace

COMMUNICATOR_CONTAINER_DESCRIPTOR* GetCommunicatorContainerDescriptor() { return &s_containerDescriptor; }

COMMUNICATOR_CONTAINER::COMMUNICATOR_CONTAINER(CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle)
    : COMMUNICATOR(descriptor, handle) {}

COMMUNICATOR_CONTAINER::~COMMUNICATOR_CONTAINER() {
  SetPendingChildren(nullptr);
  SetPendingOldObjects(nullptr);
  m_oldObjects.clear();
  // The child references go with the array (each destructor releases).
  std::vector<CHILD_ENTRY> children;
  // After the swap m_children is already empty when the local array releases its references at the
  // end of the destructor.
  children.swap(m_children);
}

void COMMUNICATOR_CONTAINER::ReleaseReferences() {
  // UnloadChildren works from these handles, so it has to run before this if the owned children
  // are to be unloaded.
  for (CHILD_ENTRY& entry : m_children) entry.child.SetHandle(nullptr);
}

// The value is ignored; the overload without parameters does the work and is not virtual.
void COMMUNICATOR_CONTAINER::InstanciateReferences(int32_t) { InstanciateReferences(); }

void COMMUNICATOR_CONTAINER::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) {
  // Of the 52 bytes, this adds the vtable word and the child vector at 20; the remaining words get
  // no field here.
  layout.AddField(KCORE::IMAGE_FIELDS<COMMUNICATOR_CONTAINER>::VTable(0));
  layout.AddField(
      KCORE::IMAGE_FIELDS<COMMUNICATOR_CONTAINER>::Vector<&COMMUNICATOR_CONTAINER::m_children, &ChildEntryLayout>(
          CHILDREN_OFFSET));
}

void COMMUNICATOR_CONTAINER::QueueChildrenReadTasks(READ_TASK* parent) {
  // Indexed: a child's read set-up may change nothing here, but stays safe
  // if it does.
  for (size_t i = 0; i < m_children.size(); ++i) {
    COM_HANDLE* handle = m_children[i].child.GetHandle();
    if (COM_HANDLE::IsHandleAddress(handle)) handle->AppendReadTask(parent);
  }
}

void COMMUNICATOR_CONTAINER::AddChild(COM_HANDLE* handle, bool owned) {
  // A second add of the same handle changes nothing, not even ownership: after AddChild(h, false),
  // AddChild(h, true) leaves the child not owned. The search is linear, so filling a list of n
  // children costs on the order of n * n comparisons.
  if (handle == nullptr || FindChildIndex(handle) >= 0) return;
  CHILD_ENTRY entry;
  entry.child.SetHandle(handle);
  entry.owned = owned ? 1 : 0;
  m_children.push_back(std::move(entry));
}

void COMMUNICATOR_CONTAINER::RemoveChild(COM_HANDLE* handle) {
  const int32_t i = FindChildIndex(handle);
  if (i >= 0) EraseChildren(i, i + 1);
}

int32_t COMMUNICATOR_CONTAINER::FindChildIndex(const COM_HANDLE* handle) const {
  // Compares handle addresses and returns the first match. A null argument therefore matches an
  // entry whose reference ReleaseReferences has cleared.
  for (size_t i = 0; i < m_children.size(); ++i)
    if (m_children[i].child.GetHandle() == handle) return static_cast<int32_t>(i);
  return -1;
}

void COMMUNICATOR_CONTAINER::EraseChildren(int32_t first, int32_t last) {
  // Out-of-range bounds are clamped: with 5 children, (-1, 9) erases [0, 5), while (3, 3) or an
  // inverted range does nothing.
  first = std::max(first, 0);
  last = std::min(last, GetChildCount());
  if (first >= last) return;
  // Taken out first, released after: a release that reaches back into this
  // container finds a consistent list.
  std::vector<CHILD_ENTRY> removed(std::make_move_iterator(m_children.begin() + first),
                                   std::make_move_iterator(m_children.begin() + last));
  m_children.erase(m_children.begin() + first, m_children.begin() + last);
  for (CHILD_ENTRY& entry : removed) entry.child.SetHandle(nullptr);
}

void COMMUNICATOR_CONTAINER::ClearChildren() { EraseChildren(0, GetChildCount()); }

void COMMUNICATOR_CONTAINER::AddOldObject(INDEX* object) {
  if (object == nullptr) return;
  if (std::find(m_oldObjects.begin(), m_oldObjects.end(), object) == m_oldObjects.end())
    m_oldObjects.push_back(object);
}

void COMMUNICATOR_CONTAINER::InstanciateReferences() {
  for (CHILD_ENTRY& entry : m_children) entry.child.InstanciateFromPackedID();
}

void COMMUNICATOR_CONTAINER::UnloadChildren() {
  // The entries stay in the list after the unload; the size is read again on each pass, so the
  // loop follows a list that changes meanwhile.
  for (size_t i = 0; i < m_children.size(); ++i) {
    if (m_children[i].owned == 0) continue;
    COM_HANDLE* handle = m_children[i].child.GetHandle();
    if (COM_HANDLE::IsHandleAddress(handle) && handle->IsDatabankObject()) handle->Unload();
  }
}

void COMMUNICATOR_CONTAINER::SetPendingChildren(OBJECT_CONTAINER* list) {
  // Setting the same list again must do nothing, or the delete below would free the list that is
  // then stored.
  if (m_pendingChildren == list) return;
  delete m_pendingChildren;
  m_pendingChildren = list;
}

void COMMUNICATOR_CONTAINER::SetPendingOldObjects(OBJECT_CONTAINER* list) {
  if (m_pendingOldObjects == list) return;
  delete m_pendingOldObjects;
  m_pendingOldObjects = list;
}

// ---- chunks ----

void COMMUNICATOR_CONTAINER::ReadChildren(KCORE::IO_STREAM* stream, int32_t version) {
  // Old children go before the stream is even checked, so a null stream or a refused count leaves
  // the container without children.
  ClearChildren();
  if (stream == nullptr) return;
  const int32_t count = ReadEntryCount(*stream, version == 1 ? ENTRY_SIZE_V1 : ENTRY_SIZE_V2, "COM_CONT", this);
  if (count <= 0) return;

  auto* list = new OBJECT_CONTAINER();
  // Attached before it is filled, so the container owns the list from here on and any earlier
  // pending list is freed.
  SetPendingChildren(list);
  const bool filter = version == 2 && FiltersLanguages(this);
  for (int32_t i = 0; i < count; ++i) {
    int32_t classId = 0;
    int32_t objectId = 0;
    // Version 1 entries carry no flag, so their children count as owned.
    uint8_t owned = 1;
    int32_t wordA = 0;
    int32_t wordB = 0;
    stream->GetInt(classId);
    stream->GetInt(objectId);
    if (version == 2) {
      bool ownedByte = false;
      stream->GetBool(ownedByte);
      owned = ownedByte ? 1 : 0;
    }
    stream->GetInt(wordA);
    stream->GetInt(wordB);
    // Checked after all fields of the entry are read; skipping earlier would leave the stream in
    // the middle of an entry and misread the ones after it.
    if (FindCommunicatorDescriptor(classId) == nullptr) {
      LogWarning("COMMUNICATOR_CONTAINER : child %d_%d of %d is not of a communicator class; it is left out", classId,
                 objectId, GetHandle() != nullptr ? GetHandle()->GetObjectId() : 0);
      continue;
    }
    if (filter && classId == CLASS_ID_LANGUAGE_ENTRY && !IsLanguageKept(this, objectId)) continue;
    list->Add(classId, objectId, wordA, wordB, owned, nullptr, nullptr);
  }
}

void COMMUNICATOR_CONTAINER::BindPendingLists(int32_t version) {
  DATABASE* own = GetOwnerDatabase(this);
  // Missing handles are created in the container's own database if that is of the databank kind,
  // otherwise in the main database.
  DATABASE* database = own != nullptr && own->IsDatabankKind() ? own : DATABASE::GetMainDatabase();

  if (OBJECT_CONTAINER* list = m_pendingChildren) {
    const auto* descriptor = dynamic_cast<const COMMUNICATOR_CONTAINER_DESCRIPTOR*>(GetDescriptor(true));
    // A descriptor that is not a container descriptor supplies no flag, and 1 is passed instead.
    COM_SERVICE::LoadObjectList(list, -1, descriptor != nullptr ? descriptor->GetFirstFlag() : 1);
    for (int32_t i = 0; i < list->GetCount(); ++i) {
      COM_HANDLE* handle = list->GetHandle(i);
      // Entries still without a handle after the list load get a new one, which takes over the
      // entry's index record. If creation fails, the child is left out and the loop goes on.
      if (handle == nullptr) {
        if (database == nullptr) {
          ReportFailure("COMMUNICATOR_CONTAINER : no database for child %d_%d", list->GetTypeId(i),
                        list->GetObjectId(i));
          continue;
        }
        handle = database->CreateObjectHandle(list->GetTypeId(i), list->GetObjectId(i), list->GetName(i));
        if (handle == nullptr) continue;
        handle->SetIndexRecord(list->GetIndexRecord(i));
      }
      AddChild(handle, version == 1 ? true : list->GetFlag(i) != 0);
    }
    // Frees the list once its handles are held as children. The null pointer it leaves makes a
    // second bind skip this part.
    SetPendingChildren(nullptr);
  }

  if (OBJECT_CONTAINER* list = m_pendingOldObjects) {
    if (version == 1) {
      COM_SERVICE::LoadObjectList(list, -1, 1);
    } else if (const DATABASE_MANAGER* manager = DATABASE_MANAGER::GetInstance()) {
      manager->ResolveOldObjects(list, -1, 1);
    }
    // Entries the older database knows are attached; the others are passed
    // over.
    const int32_t key = own != nullptr ? own->GetOldDatabaseKey() : 0;
    for (int32_t i = 0; i < list->GetCount(); ++i) {
      INDEX* object = list->GetData(i);
      if (object == nullptr)
        object = DATABASE_MANAGER::FindOldObject(key, list->GetTypeId(i), list->GetObjectId(i), list->GetName(i));
      // An object that neither the list nor the search supplied is null here, and AddOldObject
      // ignores it.
      AddOldObject(object);
    }
    SetPendingOldObjects(nullptr);
  }
}

void COMMUNICATOR_CONTAINER::ReadContainerV1(KCORE::IO_STREAM* stream, void* instance) {
  AsContainer(instance)->ReadChildren(stream, 1);
}

void COMMUNICATOR_CONTAINER::ReadContainerV2(KCORE::IO_STREAM* stream, void* instance) {
  AsContainer(instance)->ReadChildren(stream, 2);
}

void COMMUNICATOR_CONTAINER::ReadOldContainer(KCORE::IO_STREAM* stream, void* instance) {
  COMMUNICATOR_CONTAINER* container = AsContainer(instance);
  container->ClearOldObjects();
  if (stream == nullptr) return;
  const int32_t count = ReadEntryCount(*stream, OLD_ENTRY_SIZE, "OCOMCONT", container);
  if (count <= 0) return;
  auto* list = new OBJECT_CONTAINER();
  for (int32_t i = 0; i < count; ++i) {
    int32_t classId = 0;
    int32_t objectId = 0;
    int32_t wordA = 0;
    int32_t wordB = 0;
    stream->GetInt(classId);
    stream->GetInt(objectId);
    stream->GetInt(wordA);
    stream->GetInt(wordB);
    list->Add(classId, objectId, wordA, wordB, 1, nullptr, nullptr);
  }
  // Handed over after the loop, which replaces and frees an earlier pending list.
  container->SetPendingOldObjects(list);
}

// The stream is not read: the chunk serves as the signal to bind. Its version decides whether
// stored owned flags count (version 1 makes every child owned) and how old objects are resolved.
void COMMUNICATOR_CONTAINER::ReadLoadContainerV1(KCORE::IO_STREAM*, void* instance) {
  AsContainer(instance)->BindPendingLists(1);
}

void COMMUNICATOR_CONTAINER::ReadLoadContainerV2(KCORE::IO_STREAM*, void* instance) {
  AsContainer(instance)->BindPendingLists(2);
}

}  // namespace VYN::KCOM
