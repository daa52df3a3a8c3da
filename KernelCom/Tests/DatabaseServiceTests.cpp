/*
 * Tests three process-wide services: the link to the authoring database, the recorder of loading
 * events and the table of script callbacks. A fake database interface, a recording message box
 * handler and a fake clock replace the outside world, so a test first sets the outcome it wants
 * and then calls the service. The services keep static state, which the two fixtures reset before
 * and after each of their tests; the script callback test has no fixture and clears its callbacks
 * itself. That last test also joins two services, since the recorder asks the script service for
 * the call stack stored with an event.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComTestSupport.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/Database/DatabaseInterface.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/Database/LoadingsRecorder.h"
#include "KernelCom/Sources/Services/VmService.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "Platform/Sources/MessageBox.h"
#include "TestKit/Sources/FakeDatabaseInterface.h"
#include "TestKit/Sources/FakeTime.h"

namespace VYN {
namespace {

using FAKE = TEST::FAKE_DATABASE_INTERFACE;

std::vector<std::string> g_serviceBoxes;
// Plays the user's click. IDCANCEL is the default because IDRETRY makes the service try the link
// again.
int32_t g_boxAnswer = PLATFORM::IDCANCEL;

// Stands in for a real box, which would halt the run until somebody clicked. Text and caption are
// joined with a bar so that one comparison covers both.
int32_t RecordBox(void*, const char* text, const char* caption, uint32_t) {
  g_serviceBoxes.push_back(std::string(text) + "|" + caption);
  return g_boxAnswer;
}

class DatabaseService : public ::testing::Test {
 protected:
  void SetUp() override {
    DATABASE_SERVICE::Reset();
    g_serviceBoxes.clear();
    g_boxAnswer = PLATFORM::IDCANCEL;
    // The handler is global, so the earlier one is kept here for TearDown to put back.
    previous = PLATFORM::SetMessageBoxHandler(RecordBox);
  }
  void TearDown() override {
    DATABASE_SERVICE::Reset();
    FAKE::Uninstall();
    PLATFORM::SetMessageBoxHandler(previous);
  }
  PLATFORM::MESSAGE_BOX_HANDLER previous = nullptr;
};

TEST_F(DatabaseService, SettingsStartTrueUntilTheApplicationSetsThem) {
  EXPECT_TRUE(DATABASE_SERVICE::IsDatabankEnabled());
  EXPECT_TRUE(DATABASE_SERVICE::IsDatabaseConnect());
  EXPECT_FALSE(DATABASE_SERVICE::IsPS2Emulation());
  EXPECT_EQ(DATABASE_SERVICE::GetLastError(), VYN_STRING("No Error"));
  DATABASE_SERVICE::SetDatabankEnabled(false);
  EXPECT_FALSE(DATABASE_SERVICE::IsDatabankEnabled());
}

TEST_F(DatabaseService, WithoutDatabaseConnectNothingIsCreatedOrDeleted) {
  // The fake is installed although nothing should use it: its counter is what proves that no
  // interface was created.
  FAKE::Install({});
  DATABASE_SERVICE::SetDatabaseConnect(false);
  // With the connection switched off, all three calls report success, so a true result here does
  // not mean that a link exists.
  EXPECT_TRUE(DATABASE_SERVICE::ConnectIfEnabled(VYN_STRING("studio")));
  EXPECT_TRUE(DATABASE_SERVICE::Reconnect(VYN_STRING("studio")));
  EXPECT_TRUE(DATABASE_SERVICE::Disconnect());
  EXPECT_EQ(FAKE::GetCreatedCount(), 0);
  EXPECT_FALSE(DATABASE_SERVICE::IsConnected());
}

TEST_F(DatabaseService, ConnectChecksTheVersion) {
  // The fake's values are whether the open succeeds, how many link checks fail, the version it
  // reports and its error text.
  FAKE::Install({true, 0, "42", "No Error"});
  DATABASE_SERVICE::SetExpectedVersion(VYN_STRING("42"));
  EXPECT_TRUE(DATABASE_SERVICE::ConnectIfEnabled(VYN_STRING("studio")));
  EXPECT_TRUE(DATABASE_SERVICE::IsConnected());
  EXPECT_TRUE(DATABASE_SERVICE::Reconnect(VYN_STRING("studio")));  // same name: kept
  EXPECT_EQ(FAKE::GetCreatedCount(), 1);
  // A different name replaces the interface: two have been created but one is alive, so the first
  // was destroyed.
  EXPECT_TRUE(DATABASE_SERVICE::Reconnect(VYN_STRING("other")));
  EXPECT_EQ(FAKE::GetCreatedCount(), 2);
  EXPECT_EQ(FAKE::GetAliveCount(), 1);
  EXPECT_TRUE(DATABASE_SERVICE::Disconnect());
  // A second Disconnect has nothing to drop and returns false, unlike the call with the connection
  // switched off, which returns true.
  EXPECT_FALSE(DATABASE_SERVICE::Disconnect());
  EXPECT_EQ(FAKE::GetAliveCount(), 0);

  // The fake still reports 42, so the open itself works and the version comparison alone refuses
  // the connection. The link must not stay half open, and the user gets exactly one box.
  DATABASE_SERVICE::SetExpectedVersion(VYN_STRING("43"));
  EXPECT_FALSE(DATABASE_SERVICE::Connect(VYN_STRING("studio")));
  EXPECT_FALSE(DATABASE_SERVICE::IsConnected());
  EXPECT_EQ(DATABASE_SERVICE::GetLastError(), VYN_STRING("Invalid version of Database, please check!!!!"));
  ASSERT_EQ(g_serviceBoxes.size(), 1u);
  EXPECT_EQ(g_serviceBoxes[0], "Invalid version of Database, please check!!!!|DATABASE ERROR");
}

TEST_F(DatabaseService, FailedOpenKeepsTheErrorAndAFailingLinkIsRetriedOnRequest) {
  // The open fails here, and the interface's own error text must still be readable from the
  // service after Connect has returned.
  FAKE::Install({false, 0, "1", "no such data source"});
  EXPECT_FALSE(DATABASE_SERVICE::Connect(VYN_STRING("studio")));
  EXPECT_EQ(DATABASE_SERVICE::GetLastError(), VYN_STRING("no such data source"));
  EXPECT_FALSE(DATABASE_SERVICE::IsConnected());

  // Two failing checks with the answer IDRETRY give two boxes; the third check passes and Connect
  // succeeds.
  FAKE::Install({true, 2, "", "link down"});
  g_boxAnswer = PLATFORM::IDRETRY;
  EXPECT_TRUE(DATABASE_SERVICE::Connect(VYN_STRING("studio")));
  EXPECT_EQ(g_serviceBoxes, (std::vector<std::string>{"Database Connection Error|link down",
                                               "Database Connection Error|link down"}));

  FAKE::Install({true, 5, "", "link down"});
  // Cancel ends the attempts at once, with failures still left in the fake, and Connect returns
  // false.
  g_boxAnswer = PLATFORM::IDCANCEL;
  EXPECT_FALSE(DATABASE_SERVICE::Connect(VYN_STRING("studio")));

  FAKE::Uninstall();
  EXPECT_FALSE(DATABASE_SERVICE::Connect(VYN_STRING("studio")));  // no authoring database at all
}

TEST_F(DatabaseService, EntityNames) {
  struct CASE {
    std::string name;
    bool valid;
  };
  // The limit is 31 characters: 31 pass and 32 fail. An empty name is valid. Letters, digits and
  // the underscore are accepted, while a space, a dash or the non-ASCII byte E9 makes the name
  // invalid.
  for (const CASE& c : {CASE{"", true}, CASE{std::string(31, 'a'), true}, CASE{std::string(32, 'a'), false},
                        CASE{"Az_09", true}, CASE{"with space", false}, CASE{"caf\xE9", false},
                        CASE{"dash-ed", false}}) {
    EXPECT_EQ(DATABASE_SERVICE::IsValidEntityName(VYN_STRING(c.name.c_str())), c.valid) << c.name;
  }
}

TEST_F(DatabaseService, PlatformsAndLanguages) {
  // With no platform added, the lookup falls back to PC, even for an index such as 5.
  EXPECT_EQ(DATABASE_SERVICE::GetPlatformName(0), VYN_STRING("PC"));
  EXPECT_EQ(DATABASE_SERVICE::GetPlatformName(5), VYN_STRING("PC"));
  DATABASE_SERVICE::AddPlatform(3, VYN_STRING("PS2"));
  // The index is the position in the list and not the number given to AddPlatform: the entry added
  // with 3 is found at 0.
  EXPECT_EQ(DATABASE_SERVICE::GetPlatformName(0), VYN_STRING("PS2"));
  DATABASE_SERVICE::AddDefaultLanguage();
  DATABASE_SERVICE::AddLanguage(4);
  EXPECT_EQ(DATABASE_SERVICE::GetLanguageCount(), 2);
  // AddDefaultLanguage stored language 1. An index past the end, here 2, gives 0 instead of
  // failing.
  EXPECT_EQ(DATABASE_SERVICE::GetLanguageAt(0), 1);
  EXPECT_EQ(DATABASE_SERVICE::GetLanguageAt(1), 4);
  EXPECT_EQ(DATABASE_SERVICE::GetLanguageAt(2), 0);
}

// ---------------------------------------------------------------------------

class LoadingsRecorder : public ::testing::Test {
 protected:
  void SetUp() override {
    LOADINGS_RECORDER::Release();
    LOADINGS_RECORDER::SetRecording(false);
    // The clock stands at 250 until a test moves it, so the time stored with an event can be
    // predicted.
    FAKE_TIME::Install(250.0f);
  }
  void TearDown() override {
    LOADINGS_RECORDER::Release();
    KCORE::TIME::Release();
  }
  // Calls AddEvent directly. Events are stored even though SetUp switched recording off, so the
  // flag does not guard AddEvent itself.
  static void Add(int32_t type, int32_t classId, int32_t objectId) {
    const COM_ID id(classId, objectId);
    LOADINGS_RECORDER::Instance()->AddEvent(type, &id);
  }
};

TEST_F(LoadingsRecorder, RecordingIsOffUntilSwitchedOn) {
  EXPECT_FALSE(LOADINGS_RECORDER::IsRecording());
  // Asking for the recording flag must not create the recorder; the tests create it through
  // Instance.
  EXPECT_FALSE(LOADINGS_RECORDER::Exists());
  LOADINGS_RECORDER::SetRecording(true);
  EXPECT_TRUE(LOADINGS_RECORDER::IsRecording());
  LOADINGS_RECORDER::SetRecording(false);
}

TEST_F(LoadingsRecorder, EventCarriesCallStackAndTime) {
  Add(LOADINGS_RECORDER::SCRIPT_USE, 7, 3);
  const LOADING_EVENT& event = LOADINGS_RECORDER::Instance()->GetEvents().at(0);
  EXPECT_EQ(event._nType, 5);
  EXPECT_EQ(event._Id, COM_ID(7, 3));
  // No script callback is registered, so the script part is empty and the text starts with the
  // line break before the C++ part.
  EXPECT_EQ(event._sCallStack, VYN_STRING("\nC++ Callstack :\nDisabled"));
  EXPECT_FLOAT_EQ(event._rTime, 250.0f);
  VYN_STRING text("unchanged");
  EXPECT_TRUE(LOADINGS_RECORDER::GetEventTypeName(9, text));
  EXPECT_EQ(text, VYN_STRING("Retrieve Data"));
  // Type 11 has no name: the call returns false and leaves the caller's text as it was.
  EXPECT_FALSE(LOADINGS_RECORDER::GetEventTypeName(11, text));
  EXPECT_EQ(text, VYN_STRING("Retrieve Data"));
}

// Object 7,1 is loaded twice and used once later, which clears both loads. Object 8,2 is loaded
// but the later use is of 8,3; an equal class is not enough, so 8,2 is the one wasted load.
TEST_F(LoadingsRecorder, WastedLoadingsAreTheLoadsNeverUsedAfterwards) {
  Add(LOADINGS_RECORDER::OBJECT_LOADING, 7, 1);
  Add(LOADINGS_RECORDER::OBJECT_LOADING, 7, 1);
  Add(LOADINGS_RECORDER::FIRST_USE, 7, 1);
  Add(LOADINGS_RECORDER::USER_LOADING, 8, 2);
  Add(LOADINGS_RECORDER::FIRST_USE, 8, 3);
  LOADINGS_RECORDER* recorder = LOADINGS_RECORDER::Instance();
  recorder->CollectWastedLoadings();
  ASSERT_EQ(recorder->GetWastedLoadings().size(), 1u);
  EXPECT_EQ(recorder->GetWastedLoadings()[0]._Id, COM_ID(8, 2));
}

TEST_F(LoadingsRecorder, SaveAndLoadKeepTheEventsOfATimeWindow) {
  LOADINGS_RECORDER* recorder = LOADINGS_RECORDER::Instance();
  recorder->AddPair(1, 2);
  recorder->AddPair(1, 3);  // same first value: not added
  recorder->AddPair(4, 5);
  // The cast is valid because SetUp installed a FAKE_TIME as the clock. The two events get times
  // 10 and 500, one on each side of the window used below.
  static_cast<FAKE_TIME*>(KCORE::TIME::Instance())->SetTime(10.0f);
  Add(LOADINGS_RECORDER::OBJECT_LOADING, 7, 1);
  static_cast<FAKE_TIME*>(KCORE::TIME::Instance())->SetTime(500.0f);
  Add(LOADINGS_RECORDER::UNLOADING, 7, 1);
  KCORE::MEM_STREAM stream;
  recorder->Save(stream);

  stream.SetModeRead();
  stream.Rewind();
  // Load replaces what the recorder held. The window 0 to 100 keeps the event at 10 and drops the
  // one at 500; pairs carry no time and both survive. The wasted list is filled by Load itself, as
  // the kept load has no later use.
  ASSERT_TRUE(recorder->Load(stream, 0.0f, 100.0f));
  ASSERT_EQ(recorder->GetEvents().size(), 1u);
  EXPECT_EQ(recorder->GetPairs().size(), 2u);
  EXPECT_EQ(recorder->GetWastedLoadings().size(), 1u);
  stream.Rewind();
  // A negative start switches the window off, so the event at 500 comes back although the end is
  // still 100.
  ASSERT_TRUE(recorder->Load(stream, -1.0f, 100.0f));
  EXPECT_EQ(recorder->GetEvents().size(), 2u);
  EXPECT_EQ(recorder->GetEvents()[1]._sCallStack, VYN_STRING("\nC++ Callstack :\nDisabled"));

  // Another version, or a recording cut short, leaves the recorder empty.
  KCORE::MEM_STREAM old;
  VYN_STRING("V1").Write(old);
  old.PutInt(0);
  old.PutInt(0);
  old.SetModeRead();
  old.Rewind();
  EXPECT_FALSE(recorder->Load(old, -1.0f, -1.0f));
  EXPECT_TRUE(recorder->GetEvents().empty());
  EXPECT_TRUE(recorder->GetPairs().empty());

  TEST::FAILURE_CAPTURE capture;
  // Dropping the last 3 bytes leaves the version at the front intact, so reading starts normally
  // and fails later. Events already read must then be thrown away.
  KCORE::MEM_STREAM cut(stream.GetBuffer(), stream.GetSize() - 3);
  EXPECT_FALSE(recorder->Load(cut, -1.0f, -1.0f));
  EXPECT_TRUE(recorder->GetEvents().empty());
}

// ---------------------------------------------------------------------------


int32_t CallStackEntry(void*, void* result, void*) {

  *static_cast<VYN_STRING*>(result) = "script stack";
  return 0;
}
int32_t Method12(void*, void* result, void* arguments) {
  // The arguments lie one after the other as 4-byte integers, so 7 and 3 give 7 * 100 + 3 = 703;
  // swapped arguments would give 307.
  const int32_t* ids = static_cast<const int32_t*>(arguments);
  *static_cast<int32_t*>(result) = ids[0] * 100 + ids[1];
  return 0;
}
int32_t LoadClass(void*, void* result, void* arguments) {
  *static_cast<uint8_t*>(result) = *static_cast<VYN_STRING*>(arguments) == "GUID" ? 1 : 0;
  return 0;
}

TEST(VmService, FallbacksUntilRegisteredAndReplacedAsAWhole) {
  // With every callback null, each call needs a fallback: -1, an empty text, false or 0. The two
  // calls without a result just have to return.
  VM_SERVICE::RegisterCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(VM_SERVICE::CallScriptMethod(VYN_STRING("GUID"), COM_INSTANCE(), 0), -1);
  EXPECT_TRUE(VM_SERVICE::GetScriptCallStack().IsEmpty());
  EXPECT_FALSE(VM_SERVICE::LoadScriptClass(VYN_STRING("GUID")));
  EXPECT_EQ(VM_SERVICE::CallVmMethod12(7, 3), 0);
  VM_SERVICE::KillThread(4);
  VM_SERVICE::SetRunEventsImmediately(true);

  // Registration replaces the whole set. The third, fourth and sixth places serve the class load,
  // the call stack and CallVmMethod12; the places left null keep their fallbacks, as
  // IsByteCodeGroupLoaded shows.
  VM_SERVICE::RegisterCallbacks(nullptr, nullptr, LoadClass, CallStackEntry, nullptr, Method12, nullptr);
  EXPECT_EQ(VM_SERVICE::GetScriptCallStack(), VYN_STRING("script stack"));
  EXPECT_EQ(VM_SERVICE::CallVmMethod12(7, 3), 703);
  EXPECT_TRUE(VM_SERVICE::LoadScriptClass(VYN_STRING("GUID")));
  EXPECT_FALSE(VM_SERVICE::IsByteCodeGroupLoaded(VYN_STRING("GUID")));

  // The recorder takes the script call stack from the service.
  LOADINGS_RECORDER::Release();
  const COM_ID id(1, 1);
  LOADINGS_RECORDER::Instance()->AddEvent(LOADINGS_RECORDER::CODE_USE, &id);
  EXPECT_EQ(LOADINGS_RECORDER::Instance()->GetEvents()[0]._sCallStack,
            VYN_STRING("script stack\nC++ Callstack :\nDisabled"));
  LOADINGS_RECORDER::Release();

  // Clearing the callbacks also protects later tests, whose events would otherwise carry this
  // script stack text.
  VM_SERVICE::RegisterCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(VM_SERVICE::GetScriptCallStack().IsEmpty());
  EXPECT_EQ(VM_SERVICE::CallVmMethod12(7, 3), 0);
}

}  // namespace
}  // namespace VYN
