#pragma once
// Shared by the databank tests: the sample classes (an ordinary one and two
// with release orders), an in-memory databank as the main database, failure
// capture, the authoring database off (so that steps are sliced), and a
// teardown that unloads every databank and frees every handle left.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/ComIterator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/DataBank/DataBankIdx.h"
#include "KernelCom/Sources/DataBank/DataBankRaw.h"
#include "KernelCom/Sources/DataBank/DataBankRead.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Tests/ComTestSupport.h"
#include "KernelCore/Sources/Time/Time.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/FakeDatabase.h"

namespace VYN::TEST {

constexpr int32_t SAMPLE_CLASS = 5101;
// Released last, like the sound offsets.
constexpr int32_t LAST_RELEASED_CLASS = 5102;
// Released in the second pass, like the sound data.
constexpr int32_t SECOND_RELEASED_CLASS = 5103;

using SAMPLE = SAMPLE_IMAGE_OBJECT;

class DATABANK_TEST : public ::testing::Test {
 protected:
  void SetUp() override {
    KCOM::DATA_BANK::GetClassDescriptor()->Init();
    KCOM::DATA_BANK_RAW::GetClassDescriptor()->Init();
    KCOM::DATA_BANK_IDX::GetClassDescriptor()->Init();
    m_wasConnected = DATABASE_SERVICE::IsDatabaseConnect();
    DATABASE_SERVICE::SetDatabaseConnect(false);
    SAMPLE::Events().clear();
    m_samples = std::make_unique<SAMPLE_IMAGE_CLASS>(SAMPLE_CLASS);
    m_last = std::make_unique<SAMPLE_IMAGE_CLASS>(LAST_RELEASED_CLASS, KCOM::DATA_BANK::RELEASE_LAST);
    m_second = std::make_unique<SAMPLE_IMAGE_CLASS>(SECOND_RELEASED_CLASS, KCOM::DATA_BANK::RELEASE_SECOND);
    m_database = std::make_unique<FAKE_DATABASE>();
  }

  void TearDown() override {
    UnloadEverything();
    FILES_MANAGER::Release();
    EndCopyMode();
    KCOM::DATA_BANK::ClearCurrent();
    LOADING_SCREEN_SERVICE::SetHooks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    DropHandles(KCOM::DATA_BANK_IDX::GetClassDescriptor());
    DropHandles(KCOM::DATA_BANK::GetClassDescriptor());
    DropHandles(KCOM::DATA_BANK_RAW::GetClassDescriptor());
    m_samples.reset();
    m_last.reset();
    m_second.reset();
    m_database.reset();
    DATABASE::DeleteDynamicDatabase();
    DATABASE_SERVICE::SetDatabaseConnect(m_wasConnected);
    KCORE::TIME::Release();
    EXPECT_EQ(KCOM::DATA_BANK::GetLoadedCount(), 0);
    EXPECT_EQ(KCOM::DATA_BANK::GetLoadedSize(), 0);
  }

  // Every listed databank unloaded, persistent or still reading.
  static void UnloadEverything() {
    std::vector<COM_INSTANCE> listed;
    for (int32_t i = 0; i < KCOM::DATA_BANK::GetLoadedListCount(); ++i)
      listed.emplace_back(KCOM::DATA_BANK::GetLoadedHandle(i));
    for (COM_INSTANCE& reference : listed) reference.GetHandle()->Unload();
  }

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

  // The databank stored under the id, referenced (not loaded).
  COM_INSTANCE Store(const DATABANK_WRITER& writer, int32_t databankId = 1) {
    writer.StoreIn(*m_database, databankId);
    return COM_INSTANCE(COM_HANDLE_ID(databankId));
  }
  static COM_ID COM_HANDLE_ID(int32_t databankId) { return COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, databankId); }

  static KCOM::DATA_BANK* Bank(const COM_INSTANCE& reference) {
    return reference.IsNull() ? nullptr : KCOM::DATA_BANK::From(reference.GetHandle()->GetInstance());
  }
  // The live object of a class and id, or null.
  static SAMPLE* Find(int32_t objectId, int32_t classId = SAMPLE_CLASS) {
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
    COM_HANDLE* handle = descriptor != nullptr ? descriptor->FindHandle(objectId) : nullptr;
    if (handle == nullptr || handle->GetInstance() == nullptr) return nullptr;
    return static_cast<SAMPLE*>(handle->GetInstance());
  }
  static COM_HANDLE* FindHandle(int32_t objectId, int32_t classId = SAMPLE_CLASS) {
    KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptor(classId);
    return descriptor != nullptr ? descriptor->FindHandle(objectId) : nullptr;
  }
  static int32_t CountEvents(char kind) {
    int32_t n = 0;
    for (const SAMPLE::EVENT& event : SAMPLE::Events())
      if (event.kind == kind) ++n;
    return n;
  }
  bool Logged(const std::string& text) const {
    for (const std::string& line : m_failures.Texts())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  // Steps the scheduler until the handle is loaded or failed (at most n).
  static void Pump(COM_HANDLE* handle, int32_t n = 1000) {
    for (int32_t i = 0; i < n && !handle->IsLoaded() && !handle->IsReadFailed(); ++i) FILES_MANAGER::Update();
  }

  FAILURE_CAPTURE m_failures;
  std::unique_ptr<SAMPLE_IMAGE_CLASS> m_samples;
  std::unique_ptr<SAMPLE_IMAGE_CLASS> m_last;
  std::unique_ptr<SAMPLE_IMAGE_CLASS> m_second;
  std::unique_ptr<FAKE_DATABASE> m_database;
  bool m_wasConnected = true;
};

}  // namespace VYN::TEST
