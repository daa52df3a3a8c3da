#pragma once
// Shared by the tests of handles, references, containers and the catalog: a
// small communicator class with chunk readers and writers, a container class
// that records when it was told it is loaded, and a fixture that gives each
// test an in-memory databank, failure capture and a clean read scheduler.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Tests/ComTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {

constexpr int32_t TEST_OBJECT_CLASS = 5001;
constexpr int32_t TEST_CONTAINER_CLASS = 5002;

// What the test class's readers and virtual operations saw.
struct TEST_OBJECT_LOG {
  int32_t reads = 0;
  int32_t nullStreams = 0;
  int32_t emptyStreams = 0;  // streams of no bytes
  int32_t rawBytes = -1;
  int32_t loadedCalls = 0;
  int32_t prepared = 0;
  int32_t destroyed = 0;
  std::vector<int32_t> loadedOrder;  // object ids, in OnLoaded order
};
inline TEST_OBJECT_LOG g_testLog;

class TEST_OBJECT : public KCOM::COMMUNICATOR {
 public:
  TEST_OBJECT(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle) : COMMUNICATOR(descriptor, handle) {}
  ~TEST_OBJECT() override { ++g_testLog.destroyed; }
  void OnLoaded() override {
    ++g_testLog.loadedCalls;
    if (GetHandle() != nullptr) g_testLog.loadedOrder.push_back(GetHandle()->GetObjectId());
  }
  void PrepareUnload() override { ++g_testLog.prepared; }

  static TEST_OBJECT* From(void* instance) {
    return static_cast<TEST_OBJECT*>(static_cast<KCOM::COMMUNICATOR*>(instance));
  }

  int32_t value = 0;
  // Filled by the "REF" chunk: a reference the object holds to another.
  COM_INSTANCE reference;
};

// "VALUE" v1: an int. "DBRAW" v1: a count and that many bytes. "EMPTY" v1: no data. "REF" v1:
// class id and object id of another object, dereferenced at once.
inline void ReadValue(KCORE::IO_STREAM* stream, void* instance) {
  ++g_testLog.reads;
  if (stream == nullptr) {
    ++g_testLog.nullStreams;
    return;
  }
  int32_t value = 0;
  stream->GetInt(value);
  TEST_OBJECT::From(instance)->value = value;
}
inline void ReadRaw(KCORE::IO_STREAM* stream, void*) {
  ++g_testLog.reads;
  if (stream == nullptr) {
    ++g_testLog.nullStreams;
    return;
  }
  int32_t n = 0;
  stream->GetInt(n);
  if (n < 0 || n > stream->GetSize() - stream->GetPos()) return;
  stream->SeekForward(n);
  g_testLog.rawBytes = n;
}
inline void ReadEmpty(KCORE::IO_STREAM* stream, void*) {
  ++g_testLog.reads;
  if (stream == nullptr) ++g_testLog.nullStreams;
  if (stream != nullptr && stream->GetSize() == 0) ++g_testLog.emptyStreams;
}
inline void ReadReference(KCORE::IO_STREAM* stream, void* instance) {
  ++g_testLog.reads;
  if (stream == nullptr) return;
  int32_t classId = 0;
  int32_t objectId = 0;
  stream->GetInt(classId);
  stream->GetInt(objectId);
  TEST_OBJECT* object = TEST_OBJECT::From(instance);
  if (object->reference.SetFromID(classId, objectId)) object->reference.GetCommunicatorConst();
}
inline void WriteValue(KCORE::IO_STREAM* stream, void* instance) { stream->PutInt(TEST_OBJECT::From(instance)->value); }
inline void WriteRaw(KCORE::IO_STREAM* stream, void*) {
  stream->PutInt(3);
  stream->PutChar('r');
  stream->PutChar('a');
  stream->PutChar('w');
}

inline int32_t ConstructTestObject(void* self, void*, void* arguments) {
  new (self) TEST_OBJECT(KCOM::FindCommunicatorDescriptor(TEST_OBJECT_CLASS), static_cast<COM_HANDLE*>(arguments));
  return 0;
}
inline int32_t DestructTestObject(void* self, void*, void*) {
  TEST_OBJECT::From(self)->~TEST_OBJECT();
  return 0;
}

inline void InitTestObjectClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructTestObject, &DestructTestObject);
  descriptor->AddChunkReader("VALUE", 1, &ReadValue);
  descriptor->AddChunkReader("DBRAW", 1, &ReadRaw);
  descriptor->AddChunkReader("EMPTY", 1, &ReadEmpty);
  descriptor->AddChunkReader("REF", 1, &ReadReference);
  descriptor->AddChunkWriter("VALUE", 1, &WriteValue);
  descriptor->AddChunkWriter("DBRAW", 1, &WriteRaw);
}

// A container that records, when it is told it is loaded, how many of its
// children were loaded by then.
class TEST_CONTAINER : public KCOM::COMMUNICATOR_CONTAINER {
 public:
  using COMMUNICATOR_CONTAINER::COMMUNICATOR_CONTAINER;
  void OnContainerLoaded() override {
    childrenLoadedAtNotice = 0;
    for (int32_t i = 0; i < GetChildCount(); ++i)
      if (GetChild(i).GetHandle()->IsLoaded()) ++childrenLoadedAtNotice;
    ++notices;
  }
  int32_t childrenLoadedAtNotice = -1;
  int32_t notices = 0;
};

inline int32_t ConstructTestContainer(void* self, void*, void* arguments) {
  new (self) TEST_CONTAINER(KCOM::FindCommunicatorDescriptor(TEST_CONTAINER_CLASS),
                            static_cast<COM_HANDLE*>(arguments));
  return 0;
}
inline int32_t DestructTestContainer(void* self, void*, void*) {
  static_cast<TEST_CONTAINER*>(static_cast<KCOM::COMMUNICATOR*>(self))->~TEST_CONTAINER();
  return 0;
}
inline void InitTestContainerClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructTestContainer, &DestructTestContainer);
}

// The fixture: the two test classes, an in-memory databank as the main
// database, failure capture, and a clean scheduler and dynamic database
// after each test.
class HANDLE_TEST : public ::testing::Test {
 protected:
  void SetUp() override {
    g_testLog = TEST_OBJECT_LOG();
    m_objects = std::make_unique<KCOM::COMMUNICATOR_DESCRIPTOR>(
        VYN_STRING("TEST_OBJECT"), TEST_OBJECT_CLASS, nullptr, static_cast<int32_t>(sizeof(TEST_OBJECT)),
        &InitTestObjectClass, VYN_STRING());
    m_objects->Init();
    m_containers = std::make_unique<KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR>(
        VYN_STRING("TEST_CONTAINER"), TEST_CONTAINER_CLASS, nullptr, static_cast<int32_t>(sizeof(TEST_CONTAINER)),
        &InitTestContainerClass, VYN_STRING(), KCOM::GetCommunicatorContainerDescriptor());
    m_containers->Init();
    m_database = std::make_unique<FAKE_DATABASE>();
  }

  void TearDown() override {
    FILES_MANAGER::Release();
    SetComInstanceReleaseDisabled(false);
    while (GetReleaseGuardDepth() > 0) PopReleaseGuard();
    EndCopyMode();
    SetLoadWaitLimit(60000.0f);
    DropHandles(m_containers.get());
    DropHandles(m_objects.get());
    m_database.reset();
    DATABASE::DeleteDynamicDatabase();
    m_containers.reset();
    m_objects.reset();
  }

  // Frees the handles a test left in a class table.
  static void DropHandles(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    while (descriptor->GetHandleCount() > 0) {
      KCOM::COM_ITERATOR iterator;
      descriptor->GetHandleIterator(iterator);
      COM_HANDLE* handle = iterator.GetCurrentHandle();
      if (handle == nullptr) break;
      handle->DestroyInstance();
      descriptor->RemoveHandle(handle);
      COM_HANDLE::Destroy(handle);
    }
  }

  // An object of the test class stored in the databank.
  IDX_ID* Store(int32_t objectId, const std::vector<uint8_t>& data, int32_t classId = TEST_OBJECT_CLASS,
                const char* name = "") {
    return m_database->AddObject(classId, objectId, data, name);
  }
  static std::vector<uint8_t> ValueData(int32_t value) {
    return OBJECT_DATA().Chunk("VALUE", 1, BYTES().Int(value)).Get();
  }
  static TEST_OBJECT* Object(const COM_INSTANCE& reference) {
    return static_cast<TEST_OBJECT*>(reference.GetHandle()->GetInstance());
  }

  FAILURE_CAPTURE m_failures;
  std::unique_ptr<KCOM::COMMUNICATOR_DESCRIPTOR> m_objects;
  std::unique_ptr<KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR> m_containers;
  std::unique_ptr<FAKE_DATABASE> m_database;
};

}  // namespace VYN::TEST
