// The module's maintenance operations: the persistent type list, the kept
// and excluded lists, the purges of old-model and dynamic objects, the
// reload of the classes and of their debug information; the debug instructions that reach the authoring
// tool; the old-model command and link-parameter instructions.

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/DatabaseHandler.h"
#include "KernelCom/Sources/Database/DatabaseManager.h"
#include "KernelCom/Sources/OldCom/ComObject.h"
#include "KernelCom/Sources/OldCom/CommandDesc.h"
#include "KernelCom/Sources/OldCom/Desc.h"
#include "KernelCom/Sources/OldCom/IndexEntry.h"
#include "KernelCom/Sources/OldCom/IndexList.h"
#include "KernelCom/Sources/OldCom/KrnTypeIds.h"
#include "KernelCom/Sources/OldCom/ObjectId.h"
#include "KernelCom/Sources/OldCom/OldDatabase.h"
#include "KernelCom/Sources/OldCom/ParameterArray.h"
#include "KernelCom/Sources/OldCom/TypeManager.h"
#include "KernelCom/Sources/OldCom/TypeRegistry.h"
#include "TestKit/Sources/AuthoringToolFake.h"
#include "TestKit/Sources/FakeDatabase.h"
#include "TestKit/Sources/OldObjectFake.h"
#include "VM/Sources/Debug/BreakPoint.h"
#include "VM/Sources/Debug/InfoDebug.h"
#include "VM/Tests/MachineTestSupport.h"

namespace VYN::VM {
namespace {

// Ids of the old-model types that MAINTENANCE_TEST registers, based on the 0x50000 its registry is
// built with. 0x50008 and 0x50009 stay free: tests use them as types nobody declared. The byte
// code of the last test spells PLAIN in decimal (327686 is 0x50006), so a new value here must be
// carried over there by hand.
constexpr int32_t IAMAPP = 0x50001;
constexpr int32_t KERNEL = 0x50002;
constexpr int32_t SOUND = 0x50003;
constexpr int32_t TOOLSLIB = 0x50004;
constexpr int32_t LONELY = 0x50005;
constexpr int32_t PLAIN = 0x50006;
constexpr int32_t OTHER = 0x50007;
constexpr int32_t COMMAND = 5;

// Each fake old object is handed this counter's address when CreateObject makes it. SetUp zeroes
// it, so a test reads only its own destructions.
int32_t g_oldDestroyed = 0;

// An old-model type; "plain" declares command 5 with a text, an int, a
// handle and a string parameter.
class OLD_TYPE : public KCOM::DESC {
 public:
  // The same condition gives DESC its command count, 1 or 0, so OwnCommand(0) may be reached only
  // when withCommand is true; the early return keeps that.
  OLD_TYPE(int32_t id, const char* name, uint8_t flag, bool withCommand)
      : DESC(id, name, flag, withCommand ? 1 : 0, "a test type") {
    if (!withCommand) return;
    COMMAND_DESC* command = OwnCommand(0);
    // The four parameters take one kind each, because a test feeds the same text to them in turn:
    // the char array and the string accept it, the int takes its first four bytes, and the handle
    // refuses it.
    command->Init(COMMAND, 4);
    command->SetParameter(0, KRN::TYPE_CHAR, 32, PARAMETER_DESC::DIRECTION_IN, "name", "");
    command->SetParameter(1, KRN::TYPE_INT, 1, PARAMETER_DESC::DIRECTION_IN, "count", "");
    command->SetParameter(2, KRN::TYPE_COM_INSTANCE, 1, PARAMETER_DESC::DIRECTION_IN, "object", "");
    command->SetParameter(3, KRN::TYPE_STRING, 1, PARAMETER_DESC::DIRECTION_IN, "label", "");
  }
  bool ExecuteCommand(KCOM::COM_OBJECT*, int32_t, PARAMETER_ARRAY&) override { return false; }
  KCOM::COM_OBJECT* CreateObject() override { return new TEST::FAKE_OLD_OBJECT(this, &g_oldDestroyed); }
};

// The old-model types above in the type manager and a fresh VM instance.
class MAINTENANCE_TEST : public TEST::VM_MACHINE_TEST {
 protected:
  // The types are registered before the VM instance is made anew, so that whatever the new
  // instance takes from the type manager includes them. The delete comes first because an instance
  // left from elsewhere would carry its own kept and excluded lists into the test.
  void SetUp() override {
    TEST::VM_MACHINE_TEST::SetUp();
    g_oldDestroyed = 0;
    m_registry.Init(static_cast<int32_t>(m_types.size()));
    for (auto& type : m_types) m_registry.AddType(type.get());
    TYPE_MANAGER::Instance()->AddRegistry(&m_registry);
    VM_OBJECT::DeleteInstance();
    ASSERT_NE(VM_OBJECT::CreateInstance(), nullptr);
  }
  // Undoes SetUp backwards: the instance goes while the types are still registered, and the
  // registry leaves the type manager before the members it points to are destroyed.
  void TearDown() override {
    VM_OBJECT::DeleteInstance();
    TYPE_MANAGER::Instance()->RemoveRegistry(&m_registry);
    TEST::VM_MACHINE_TEST::TearDown();
  }

  static std::unique_ptr<OLD_TYPE> Type(int32_t id, const char* name, uint8_t flag, bool withCommand = false) {
    return std::make_unique<OLD_TYPE>(id, name, flag, withCommand);
  }

  // Owns the types; the registry is handed raw pointers only. The order differs on purpose from
  // the persistent list's (toolslib stands before sound, kernel and iamapp here), so a list that
  // merely followed registration would fail the first test. Lonely alone carries flag 1, which
  // makes it a singleton type.
  std::vector<std::unique_ptr<OLD_TYPE>> m_types = [] {
    std::vector<std::unique_ptr<OLD_TYPE>> types;
    types.push_back(Type(OTHER, "other", 0));
    types.push_back(Type(TOOLSLIB, "toolslib", 0));
    types.push_back(Type(LONELY, "lonely", 1));
    types.push_back(Type(SOUND, "sound", 0));
    types.push_back(Type(PLAIN, "plain", 0, true));
    types.push_back(Type(KERNEL, "kernel", 0));
    types.push_back(Type(IAMAPP, "iamapp", 0));
    return types;
  }();
  // Declared after m_types, so it is destroyed first and never outlives the types it points to.
  KCOM::TYPE_REGISTRY m_registry{0x50000};
};

TEST_F(MAINTENANCE_TEST, ThePersistentTypesAreTheMachinesTheNamedOnesAndTheSingletons) {
  // The machine's own type, the named types in the list's order, then the
  // singleton types in the type manager's order.
  ASSERT_GE(VM_OBJECT::GetPersistentTypeCount(), 6);
  // Only the first five places are fixed. The sixth that the count asks for leaves room for a
  // singleton such as LONELY, whose place depends on what else the type manager holds.
  const int32_t expected[] = {0x80000, IAMAPP, KERNEL, SOUND, TOOLSLIB};
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(VM_OBJECT::GetPersistentTypeAt(i), expected[i]) << i;
  // An index below zero or equal to the count answers 0 instead of reading outside the list.
  EXPECT_EQ(VM_OBJECT::GetPersistentTypeAt(-1), 0);
  EXPECT_EQ(VM_OBJECT::GetPersistentTypeAt(VM_OBJECT::GetPersistentTypeCount()), 0);
  // LONELY is spared through its flag, not its name. 0x50008 has no registered type and still
  // counts as purgeable: only membership of the persistent list protects.
  const struct {
    int32_t type;
    bool purgeable;
  } cases[] = {{0x80000, false}, {IAMAPP, false}, {TOOLSLIB, false}, {LONELY, false},
               {PLAIN, true},    {OTHER, true},   {0x50008, true}};
  for (const auto& c : cases) EXPECT_EQ(VM_OBJECT::IsPurgeableType(c.type), c.purgeable) << std::hex << c.type;
}

TEST_F(MAINTENANCE_TEST, TheKeptAndExcludedListsAnswerByPair) {
  VM_OBJECT::AddKeptObject(PLAIN, 3);
  // Without a type the object is kept under type 0. That is a pair like the others and no
  // wildcard: below, (0, 9) is kept while (PLAIN, 9) is not.
  VM_OBJECT::AddKeptObject(9);
  VM_OBJECT::AddKeptObject(PLAIN, 3);
  VM_OBJECT::AddExcludedClass(77);
  const struct {
    int32_t type;
    int32_t object;
    bool kept;
  } cases[] = {{PLAIN, 3, true}, {PLAIN, 4, false}, {OTHER, 3, false}, {0, 9, true}, {PLAIN, 9, false}};
  for (const auto& c : cases) EXPECT_EQ(VM_OBJECT::IsKeptObject(c.type, c.object), c.kept) << c.type << " " << c.object;
  // An excluded class is one the purge must leave alone, so it answers false here; 78 was not
  // added and answers true.
  EXPECT_FALSE(VM_OBJECT::IsPurgeableClass(77));
  EXPECT_TRUE(VM_OBJECT::IsPurgeableClass(78));

  // A pair added twice goes with one removal.
  VM_OBJECT::RemoveKeptObject(PLAIN, 3);
  EXPECT_FALSE(VM_OBJECT::IsKeptObject(PLAIN, 3));
  EXPECT_TRUE(VM_OBJECT::IsKeptObject(0, 9));
  VM_OBJECT::RemoveExcludedClass(77);
  EXPECT_TRUE(VM_OBJECT::IsPurgeableClass(77));

  // Without the instance nothing is kept and everything may go.
  VM_OBJECT::DeleteInstance();
  // The lists live in the instance, so adding without one must neither crash nor be remembered.
  // Even the machine's own type 0x80000 then counts as purgeable, since the persistent list went
  // too.
  VM_OBJECT::AddKeptObject(PLAIN, 1);
  VM_OBJECT::AddExcludedClass(77);
  EXPECT_FALSE(VM_OBJECT::IsKeptObject(0, 9));
  EXPECT_FALSE(VM_OBJECT::IsKeptObject(PLAIN, 1));
  EXPECT_TRUE(VM_OBJECT::IsPurgeableClass(77));
  EXPECT_TRUE(VM_OBJECT::IsPurgeableType(0x80000));
  EXPECT_EQ(VM_OBJECT::GetPersistentTypeCount(), 0);
}

// The objects created at run time go, except the persistent types', the
// kept pairs and the ones in use.
TEST_F(MAINTENANCE_TEST, TheOldObjectPurgeSparesPersistentTypesKeptPairsAndObjectsInUse) {
  DATABASE::SetDatabankName(VYN_STRING());
  {
    // The inner scope ends the manager's life before the second purge, which needs to run with
    // none.
    KCOM::DATABASE_MANAGER manager;
    KCOM::OLD_DATABASE* created = manager.GetAuxiliaryHandler(1)->GetDatabase(0);
    ASSERT_NE(created, nullptr);
    // Five objects of PLAIN, one with a negative id, show that the sign of an id does not protect
    // it.
    for (int32_t id : {1, 2, 3, 4, -5}) ASSERT_NE(created->AddIndex("", PLAIN, id), nullptr);
    ASSERT_NE(created->AddIndex("", LONELY, 1), nullptr);
    ASSERT_NE(created->AddIndex("", OTHER, 7), nullptr);
    // Object 4 is spared by its in-use mark alone: it is in no list and its type is purgeable.
    KCOM::INDEX* inUse = created->FindIndex(PLAIN, 4);
    inUse->SetInUse(true);
    VM_OBJECT::AddKeptObject(PLAIN, 3);
    // This pair names an object that PLAIN does not have. OTHER's object 7 must still go, which
    // shows that the purge compares type and id together.
    VM_OBJECT::AddKeptObject(PLAIN, 7);

    VM_OBJECT::PurgeOldObjects();
    const struct {
      int32_t type;
      int32_t object;
      bool left;
    } cases[] = {{PLAIN, 1, false}, {PLAIN, 2, false}, {PLAIN, 3, true}, {PLAIN, 4, true},
                 {PLAIN, -5, false}, {LONELY, 1, true}, {OTHER, 7, false}};
    for (const auto& c : cases)
      EXPECT_EQ(created->FindIndex(c.type, c.object) != nullptr, c.left) << c.type << " " << c.object;
    // The four are PLAIN 1, 2 and -5 and OTHER 7.
    EXPECT_EQ(g_oldDestroyed, 4);
    EXPECT_TRUE(m_log.Contains(" processing: plain"));
    // The line is logged for a persistent type as well, so seeing a type's name in the log does
    // not mean that its objects went.
    EXPECT_TRUE(m_log.Contains(" processing: lonely"));
    // The mark is taken back while the index still exists; inUse points into the manager's
    // database and must not be used after this scope.
    inUse->SetInUse(false);
  }
  // Without a database manager the purge only walks the types.
  g_oldDestroyed = 0;
  // The counter was zeroed after the manager's scope closed, so objects destroyed along with the
  // manager are not taken for the work of this purge.
  VM_OBJECT::PurgeOldObjects();
  EXPECT_EQ(g_oldDestroyed, 0);
}

constexpr int32_t PURGED_CLASS = 7101;
constexpr int32_t SPARED_CLASS = 7102;
// Raised by the destructor of PURGE_OBJECT; the purge test zeroes it at its start and reads it
// before DropHandles destroys what is left.
int32_t g_objectsDestroyed = 0;

class PURGE_OBJECT : public KCOM::COMMUNICATOR {
 public:
  using COMMUNICATOR::COMMUNICATOR;
  ~PURGE_OBJECT() override { ++g_objectsDestroyed; }
};

// The callback is a plain function pointer with no place for a class id, so the id is a template
// argument and the descriptor is looked up by it. The lookup needs a descriptor that has been
// through Init. self is raw memory of the size given to the descriptor, and arguments carries the
// object's handle.
template <int32_t CLASS>
int32_t ConstructPurgeObject(void* self, void*, void* arguments) {
  new (self) PURGE_OBJECT(KCOM::FindCommunicatorDescriptor(CLASS), static_cast<COM_HANDLE*>(arguments));
  return 0;
}
// Ends the object's life without freeing its memory, the counterpart of the placement new above.
// The cast passes through COMMUNICATOR, the base that self is taken to point to. One function
// serves both classes, as destroying needs no class id.
int32_t DestructPurgeObject(void* self, void*, void*) {
  static_cast<PURGE_OBJECT*>(static_cast<KCOM::COMMUNICATOR*>(self))->~PURGE_OBJECT();
  return 0;
}
template <int32_t CLASS>
void InitPurgeClass(KCOM::CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&ConstructPurgeObject<CLASS>, &DestructPurgeObject);
}

// Empties a descriptor whatever the reference counts say, so it is for the end of a test only.
// Each turn takes a new iterator, because RemoveHandle changes the list the old one walked. The
// instance is destroyed while its handle is still listed, then the handle leaves the list and is
// itself destroyed. The break ends the loop should the count be positive while the iterator finds
// nothing.
void DropHandles(KCOM::COMMUNICATOR_DESCRIPTOR& descriptor) {
  while (descriptor.GetHandleCount() > 0) {
    KCOM::COM_ITERATOR iterator;
    descriptor.GetHandleIterator(iterator);
    COM_HANDLE* handle = iterator.GetCurrentHandle();
    if (!handle) break;
    handle->DestroyInstance();
    descriptor.RemoveHandle(handle);
    COM_HANDLE::Destroy(handle);
  }
}

TEST_F(MAINTENANCE_TEST, TheDynamicObjectPurgeReleasesDynamicObjectsOfClassesNotExcluded) {
  g_objectsDestroyed = 0;
  // Both descriptors are locals, so their handles must be gone before the test returns;
  // DropHandles sees to that below.
  KCOM::COMMUNICATOR_DESCRIPTOR purged(VYN_STRING("PURGED"), PURGED_CLASS, nullptr,
                                       static_cast<int32_t>(sizeof(PURGE_OBJECT)), &InitPurgeClass<PURGED_CLASS>,
                                       VYN_STRING());
  KCOM::COMMUNICATOR_DESCRIPTOR spared(VYN_STRING("SPARED"), SPARED_CLASS, nullptr,
                                       static_cast<int32_t>(sizeof(PURGE_OBJECT)), &InitPurgeClass<SPARED_CLASS>,
                                       VYN_STRING());
  purged.Init();
  spared.Init();
  {
    TEST::FAKE_DATABASE databank;
    // Unheld and held dynamic objects, and one of the databank.
    COM_HANDLE* unheld = purged.CreateInstance();
    COM_HANDLE* held = purged.CreateInstance();
    ASSERT_NE(unheld, nullptr);
    ASSERT_NE(held, nullptr);
    // A new handle starts with no reference, so two are held here. The purge releases one, and the
    // count of 1 checked below is what remains.
    held->AddReference();
    held->AddReference();
    // The ids are taken now because the purge destroys the unheld handle: its pointer may not be
    // touched afterwards, and only a search by id can show that it is gone.
    const int32_t heldId = held->GetObjectId();
    const int32_t unheldId = unheld->GetObjectId();
    // Same class as the purged ones but stored in the databank under id 40, so it is not a dynamic
    // object and must survive.
    COM_HANDLE* stored = databank.CreateObjectHandle(PURGED_CLASS, 40, VYN_STRING());
    ASSERT_NE(stored, nullptr);
    ASSERT_NE(spared.CreateInstance(), nullptr);
    VM_OBJECT::AddExcludedClass(SPARED_CLASS);

    VM_OBJECT::PurgeDynamicObjects();
    // The logged number is the class's handles (unheld, held and stored), not the objects that go:
    // only one is destroyed.
    EXPECT_TRUE(m_log.Contains("Destroying PURGED: 3 instances"));
    EXPECT_FALSE(m_log.Contains("Destroying SPARED"));
    EXPECT_EQ(purged.FindHandle(unheldId), nullptr);
    // One release each: the object still held by another keeps that hold.
    ASSERT_EQ(purged.FindHandle(heldId), held);
    EXPECT_EQ(held->GetReferenceCount(), 1u);
    EXPECT_EQ(purged.FindHandle(40), stored);
    EXPECT_EQ(spared.GetHandleCount(), 1);
    EXPECT_EQ(g_objectsDestroyed, 1);
    // The purge raises these two depths while it works, or leaves them alone; either way a depth
    // other than 0 here would change how later releases behave.
    EXPECT_EQ(GetReleaseGuardDepth(), 0);
    EXPECT_EQ(DATABASE::GetReleaseFlagDepth(), 0);
    EXPECT_EQ(m_log.Failures(), 0);
    // Dropped inside the scope, while the databank that the stored object came from still exists.
    DropHandles(purged);
    DropHandles(spared);
  }
  // The objects made by CreateInstance brought the dynamic database into being; it is deleted so
  // that the next test does not inherit it.
  DATABASE::DeleteDynamicDatabase();
}

// A format string: %d is the number the entry method stores into static word 0, which tells which
// version of the code ran. The method ends at once without sleeping, so its thread is gone after
// one pass.
const char* const RELOADED = R"(
boot 0
class 0 Main
  statics 4
  method 0 entry
    59.38 i32 %d
    59.47 i16 0
    59.46
    4.7
)";

std::string Reloaded(int32_t value) {
  char text[256];
  std::snprintf(text, sizeof(text), RELOADED, value);
  return text;
}

// Files only rewrites the class on disk; the loaded class changes when ReloadClasses succeeds.
// With a thread listed it answers false and the thread finishes on the old code, so word 0 is
// still 1. With the list empty it answers true, but the new code has to be run by a thread of its
// own before the word becomes 2.
TEST_F(MAINTENANCE_TEST, ReloadedClassesRunTheirNewCodeAndWaitForThreadsToGo) {
  Boot(Reloaded(1));
  Passes(1);
  EXPECT_EQ(Static(0, 0), 1);
  Files(Reloaded(2));
  // A listed thread holds the old code: nothing is reloaded.
  ASSERT_NE(SCHEDULER::StartMethodThread(0, 0), nullptr);
  EXPECT_FALSE(VM_OBJECT::ReloadClasses());
  Passes(1);
  EXPECT_EQ(Static(0, 0), 1);
  ASSERT_EQ(SCHEDULER::GetThreadCount(), 0);

  EXPECT_TRUE(VM_OBJECT::ReloadClasses());
  EXPECT_TRUE(CLASS_VM::GetClass(0)->IsLoaded());
  ASSERT_NE(SCHEDULER::StartMethodThread(0, 0), nullptr);
  Passes(1);
  EXPECT_EQ(Static(0, 0), 2);

  // A class file gone: the class does not come back, and the answer says so.
  std::remove(PathOf("CLSS0000.BTC").c_str());
  // The old class was let go before its file was missed: a failed reload leaves the class record
  // in the table, unloaded, and does not bring the former code back.
  EXPECT_FALSE(VM_OBJECT::ReloadClasses());
  EXPECT_FALSE(CLASS_VM::GetClass(0)->IsLoaded());
}

TEST_F(MAINTENANCE_TEST, DebugInformationIsReadAgainForTheLoadedClasses) {
  Boot(Reloaded(1));
  ASSERT_TRUE(CLASS_VM::GetClass(0)->IsLoaded());
  // The debug classes are shared by the whole process, so they are cleared before and after the
  // test.
  INFO_DEBUG::ClearClasses();
  // No debug file yet.
  EXPECT_FALSE(VM_OBJECT::ReloadDebugInfo());

  // The boot file and the class file get different guids, so the guid found after the reload tells
  // which file was read last.
  const DEBUG_GUID guid = {4, 2};
  INFO_DEBUG::FindOrAddClass("Main");
  ASSERT_TRUE(INFO_DEBUG::WriteBootFile(guid));
  // The boot file is written from the classes in memory. They are cleared afterwards so that Main
  // can only come back by being read from disk.
  INFO_DEBUG::ClearClasses();
  INFO_DEBUG record;
  record.sourceName = "main.vs";
  record.lines = {{0, 4}};
  const DEBUG_GUID classGuid = {7, 7};
  WriteFile("CLSS0000.dbi", INFO_DEBUG::WriteClassImage(classGuid, {&record}));
  // Static, since the break point keeps this address and the reload must hand back the same one.
  static const uint8_t code[4] = {};
  int32_t line = 0;
  BREAK_POINT_MANAGER::Clear();
  BREAK_POINT_MANAGER::Add("", &line, 0, 0, code);

  EXPECT_TRUE(VM_OBJECT::ReloadDebugInfo(true));
  EXPECT_EQ(INFO_DEBUG::GetClassCount(), 1);
  EXPECT_EQ(INFO_DEBUG::FindClass("Main"), 0);
  // The class file came last.
  EXPECT_EQ(INFO_DEBUG::GetDebugGuid(), classGuid);
  EXPECT_EQ(BREAK_POINT_MANAGER::GetData(0)->address, code);
  BREAK_POINT_MANAGER::Clear();
  INFO_DEBUG::ClearClasses();
}

// ---- the authoring tool's requests (group 58) ----

using AUTHORING_TEST = TEST::VM_MACHINE_TEST;

TEST_F(AUTHORING_TEST, LogAndOutputRequestsReachTheToolOnlyOutsideTheGame) {
  const std::string program = "boot 0\nclass 0 Tool\n  method 0 entry\n    59.11\n    59.12\n    59.38 i32 7\n"
                              "    58.2\n    59.11\n    59.12\n" +
                              TEST::VM_MACHINE_TEST::Text("trace.log") +
                              "    58.6\n    59.11\n    59.12\n    58.7\n    59.11\n    59.12\n    59.38 i32 1000\n"
                              "    57.0\n    4.7\n";
  // The same program runs twice. While the game runs the tool must hear nothing, yet the
  // instructions still have to take their operands off the stack: the checks for a sleeping thread
  // with an empty stack hold in both cases.
  const struct {
    bool running;
    std::vector<std::string> calls;
  } cases[] = {{false, {"ActivateOsOutput 7", "OpenLogFile trace.log", "CloseLogFile"}}, {true, {}}};
  const bool wasRunning = VM_OBJECT::IsRunning();
  for (const auto& c : cases) {
    TEST::RECORDING_AUTHORING_TOOL tool;
    AUTHORING_TOOL::Install(&tool);
    VM_OBJECT::SetRunning(c.running);
    Boot(program);
    Passes(1);
    EXPECT_EQ(tool.calls, c.calls) << c.running;
    // Every block released: the thread sleeps on its last call.
    INTERPRETER* thread = SCHEDULER::FindThread(SCHEDULER::GetBootThreadId());
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->GetState(), INTERPRETER::SLEEP);
    EXPECT_EQ(thread->GetStackUse(), 0);
    // The tool is local to the loop's body, so it is taken out before it is destroyed; no thread
    // may call it after that.
    AUTHORING_TOOL::Install(nullptr);
    SCHEDULER::KillAllThreads();
    TEST::FreeMachineStores();
  }
  VM_OBJECT::SetRunning(wasRunning);
}

// ---- old-model commands and link parameters (group 56) ----

// The static data of class 0: an OBJECT_ID at 0, a string at 8, a string at
// 20. The code between the markers is the case's.
std::string CommandProgram(const std::string& body) {
  // The sleep after the body keeps the thread alive, so a test can read its command fields. A
  // thread found asleep therefore got through the whole body, and one found broken stopped inside
  // it.
  return "boot 0\nclass 0 Commands\n  statics 32\n  method 0 entry\n" + body +
         "    59.11\n    59.12\n    59.38 i32 1000\n    57.0\n    4.7\n";
}

// Pushes the call block of the OBJECT_ID in static word 0, then begins
// command 5 with 4 parameters.
const char* const BEGIN = "    59.47 i16 0\n    59.11\n    56.0 i16 4 i16 5\n";
// Parameter from the string at 8, reserving 16 characters.
const char* const STRING_PARAMETER = "    59.47 i16 0\n    59.9 i32 8\n    56.3 i16 16\n";

std::string Repeat(const char* code, int32_t n) {
  std::string text;
  for (int32_t i = 0; i < n; ++i) text += code;
  return text;
}

// Built on MAINTENANCE_TEST because an opened command looks up its declaration through the
// registered types.
class COMMAND_TEST : public MAINTENANCE_TEST {
 protected:
  // Boots the program, sets the OBJECT_ID and the string at 8 (a text of
  // the script's), runs one
  // pass and answers the boot thread (null when it is gone).
  INTERPRETER* Run(const std::string& body, int32_t typeId, const char* text) {
    // Boot creates the thread without running it, which leaves time to fill the static data before
    // the pass below.
    Boot(CommandProgram(body));
    uint8_t* statics = CLASS_VM::GetClass(0)->GetStatics()->m_staticData;
    const OBJECT_ID id(typeId, 1);
    std::memcpy(statics, &id, sizeof(id));
    // The string is built in raw storage so that its destructor never runs here. Its bytes are
    // copied into the static data, which then owns the buffer; a normal local would free that
    // buffer on return and leave the script a dangling one.
    alignas(VYN_STRING) unsigned char storage[sizeof(VYN_STRING)];
    new (storage) VYN_STRING(text);
    std::memcpy(statics + 8, storage, sizeof(VYN_STRING));
    // A text of the script, as the machine makes them.
    ClaimScriptText(statics + 8);
    Passes(1);
    return SCHEDULER::FindThread(SCHEDULER::GetBootThreadId());
  }
  // The string at offset of class 0's static data, destroyed.
  static std::string TakeString(int32_t offset) {
    // The reverse of Run: the bytes are copied out and the copy is destroyed, which frees the
    // buffer. The static bytes are left as they were and now name freed memory, so take each
    // string once, after the threads are killed and before the machine's stores are freed.
    alignas(VYN_STRING) unsigned char storage[sizeof(VYN_STRING)];
    std::memcpy(storage, CLASS_VM::GetClass(0)->GetStatics()->m_staticData + offset, sizeof(VYN_STRING));
    VYN_STRING* text = std::launder(reinterpret_cast<VYN_STRING*>(storage));
    // A string may have no buffer, and std::string must not be built from null.
    std::string value = text->GetBuffer() ? text->GetBuffer() : "";
    text->~VYN_STRING();
    return value;
  }
};

TEST_F(COMMAND_TEST, ABegunCommandFindsItsDeclarationAndTakesTextParameters) {
  // Five parameters are given to a command that declares four, so the last one has no declaration
  // to go by.
  INTERPRETER* thread = Run(std::string(BEGIN) + Repeat(STRING_PARAMETER, 5), PLAIN, "hello world");
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->GetState(), INTERPRETER::SLEEP) << thread->GetLastError();
  EXPECT_TRUE(thread->m_commandOpen);
  EXPECT_EQ(thread->m_commandId, COMMAND);
  EXPECT_EQ(thread->m_commandObject, CLASS_VM::GetClass(0)->GetStatics()->m_staticData);
  ASSERT_NE(thread->m_commandDesc, nullptr);
  EXPECT_EQ(thread->m_commandDesc->GetId(), COMMAND);
  // The index counts what the script gave, including the refused handle and the undeclared fifth.
  EXPECT_EQ(thread->m_parameterIndex, 5);
  PARAMETER_ARRAY& parameters = *thread->m_commandParameters;
  ASSERT_EQ(parameters.GetCount(), 4);
  EXPECT_EQ(std::string(parameters.GetText(0).GetBuffer()), "hello world");
  // The int receives the text's first four bytes as they lie in memory: 68 65 6C 6C, which is
  // 0x6C6C6568 on a little-endian machine. Copying them keeps the check independent of byte order.
  int32_t first = 0;
  std::memcpy(&first, "hell", 4);
  EXPECT_EQ(parameters.GetInt(1), first);
  // A handle cannot come from a text; the fifth has no declaration.
  EXPECT_EQ(parameters.GetEntry(2)->GetData(), nullptr);
  EXPECT_EQ(std::string(parameters.GetString(3).GetBuffer()), "hello world");
  EXPECT_TRUE(m_log.Contains("cannot be set from a text"));
  EXPECT_TRUE(m_log.Contains("has no parameter 4"));
  SCHEDULER::KillAllThreads();
  // The string reserved the characters asked for.
  alignas(VYN_STRING) unsigned char storage[sizeof(VYN_STRING)];
  // A second look at the same bytes for the capacity alone. This copy is not destroyed, because
  // TakeString below frees the buffer they share.
  std::memcpy(storage, CLASS_VM::GetClass(0)->GetStatics()->m_staticData + 8, sizeof(VYN_STRING));
  EXPECT_GE(std::launder(reinterpret_cast<VYN_STRING*>(storage))->GetCapacity(), 16);
  EXPECT_EQ(TakeString(8), "hello world");
}

TEST_F(COMMAND_TEST, CommandsWithoutADeclarationOnlyCountTheirParameters) {
  // The index shows how far the begin got: -1 is its value before a command is begun, and a begin
  // with a valid object sets it to 0. A null or wild object therefore leaves -1, although the
  // command is already marked open. The second begin breaks the thread and leaves the first one's
  // 0, and 56.5 takes the index from 1 back to 0.
  const struct {
    const char* name;
    std::string body;
    int32_t type;
    bool error;
    int32_t index;
  } cases[] = {
      {"unknown type", std::string(BEGIN) + Repeat(STRING_PARAMETER, 2), 0x50009, false, 2},
      {"type without the command", std::string(BEGIN) + STRING_PARAMETER, OTHER, false, 1},
      {"null object", "    59.11\n    59.11\n    56.0 i16 4 i16 5\n", PLAIN, true, -1},
      {"second begin", std::string(BEGIN) + BEGIN, PLAIN, true, 0},
      {"wild object", "    59.38 i32 64\n    59.11\n    56.0 i16 4 i16 5\n", PLAIN, true, -1},
      {"reset", std::string(BEGIN) + STRING_PARAMETER + "    56.5\n", PLAIN, false, 0},
  };
  for (const auto& c : cases) {
    INTERPRETER* thread = Run(c.body, c.type, "x");
    ASSERT_NE(thread, nullptr) << c.name;
    EXPECT_EQ(thread->GetState() == INTERPRETER::BREAKED, c.error) << c.name << ": " << thread->GetLastError();
    EXPECT_TRUE(thread->m_commandOpen) << c.name;
    EXPECT_EQ(thread->m_parameterIndex, c.index) << c.name;
    if (c.type != PLAIN) {
      EXPECT_EQ(thread->m_commandDesc, nullptr) << c.name;
    }
    SCHEDULER::KillAllThreads();
    // Set again so that the next case's pass runs its thread, whatever state a broken one left the
    // scheduler in.
    SCHEDULER::SetRunFlag(true);
    // Taken before the stores are freed, as the static data goes with them. The text must have
    // survived a script error too.
    EXPECT_EQ(TakeString(8), "x") << c.name;
    TEST::FreeMachineStores();
  }
}

// Link parameters: an int read as 4 bytes, a text read as a new string.
TEST_F(COMMAND_TEST, LinkParametersArePushedByValueAndAsNewStrings) {
  // 56.5 sets the parameter index to 0, then each read moves it on by one. The int goes to byte 0;
  // the text is pushed as a string value of 12 bytes and moved to byte 20, the last 12 of the 32
  // static bytes.
  const std::string body =
      "    56.5\n    56.6 i16 4\n    59.47 i16 0\n    59.46\n"
      "    56.8 i16 0\n    59.47 i16 0\n    59.9 i32 20\n    59.43 i16 12\n";
  // The link's entries point to these declarations, so they stand before the link and outlive it.
  PARAMETER_DESC declarations[] = {PARAMETER_DESC(KRN::TYPE_INT, 1, PARAMETER_DESC::DIRECTION_IN),
                                   PARAMETER_DESC(KRN::TYPE_CHAR, 8, PARAMETER_DESC::DIRECTION_IN)};
  PARAMETER_ARRAY link(2);
  link.SetEntry(0, &declarations[0], PARAMETER::OWNED, nullptr);
  link.SetInt(0, 4242);
  link.SetEntry(1, &declarations[1], PARAMETER::OWNED, nullptr);
  link.SetText(1, "abc");

  Boot(CommandProgram(body));
  INTERPRETER* thread = SCHEDULER::FindThread(SCHEDULER::GetBootThreadId());
  ASSERT_NE(thread, nullptr);
  // Set by hand in place of a real link call, after Boot has made the thread and before its first
  // pass. The thread is killed before the local array goes.
  thread->m_linkParameters = &link;
  Passes(1);
  EXPECT_EQ(thread->GetState(), INTERPRETER::SLEEP) << thread->GetLastError();
  EXPECT_EQ(Static(0, 0), 4242);
  EXPECT_EQ(thread->m_parameterIndex, 2);
  SCHEDULER::KillAllThreads();
  EXPECT_EQ(TakeString(20), "abc");
}

// A text a link parameter pushed is the thread's while it lies on its
// stack: a thread that ends with it there (killed while it sleeps, or
// broken by a script error) frees it. Popped into a variable, it is the
// variable's (above).
TEST_F(COMMAND_TEST, ALinkTextLeftOnTheStackGoesWithItsThread) {
  PARAMETER_DESC declaration(KRN::TYPE_CHAR, 8, PARAMETER_DESC::DIRECTION_IN);
  PARAMETER_ARRAY link(1);
  link.SetEntry(0, &declaration, PARAMETER::OWNED, nullptr);
  link.SetText(0, "abc");
  // In the second case the text read moves the index to 1, and the link has one parameter, so the
  // next read fails with the text still on the stack.
  const struct {
    const char* name;
    const char* after;
  } cases[] = {
      {"killed while it sleeps", ""},
      {"broken by a script error", "    59.11\n    56.6 i16 4\n"},
  };
  for (const auto& c : cases) {
    Boot(CommandProgram(std::string("    56.5\n    56.8 i16 0\n") + c.after));
    INTERPRETER* thread = SCHEDULER::FindThread(SCHEDULER::GetBootThreadId());
    ASSERT_NE(thread, nullptr) << c.name;
    thread->m_linkParameters = &link;
    // Noted before the pass: the stack grows upward from here, so the first value pushed, the
    // text, lies at this address.
    const uint8_t* pushed = thread->m_sp;
    Passes(1);
    // A text value is three words: buffer, length and capacity. They are copied out before the
    // kill, since the stack they lie on goes with the thread.
    uint32_t words[3];
    std::memcpy(words, pushed, sizeof(words));
    const void* buffer = OPERAND::Address(words[0]);
    ASSERT_EQ(words[1], 3u) << c.name;
    ASSERT_TRUE(IsScriptTextBuffer(buffer, static_cast<int32_t>(words[2]))) << c.name;
    SCHEDULER::KillAllThreads();
    // Buffer and capacity together ask whether the script-text store still knows the block; the
    // address is only compared, its memory is not read.
    EXPECT_FALSE(IsScriptTextBuffer(buffer, static_cast<int32_t>(words[2]))) << c.name << ": the text was kept";
    SCHEDULER::SetRunFlag(true);
    TEST::FreeMachineStores();
  }
}

TEST_F(COMMAND_TEST, LinkParametersWithoutALinkCallOrPastItsEndAreScriptErrors) {
  PARAMETER_DESC declaration(KRN::TYPE_INT, 1, PARAMETER_DESC::DIRECTION_IN);
  PARAMETER_ARRAY link(1);
  link.SetEntry(0, &declaration, PARAMETER::OWNED, nullptr);
  // Each case breaks in its last link read. With one int declared, the second 56.6 finds index 1
  // past the end, and 56.8 refuses the int as a string. Without 56.5 the index is still the -1 a
  // thread starts with, so even a valid link gives nothing.
  const struct {
    const char* name;
    const char* body;
    bool withLink;
  } cases[] = {
      {"value without a link call", "    56.5\n    56.6 i16 8\n    59.4\n", false},
      {"string without a link call", "    56.5\n    56.8 i16 0\n", false},
      {"value past the end", "    56.5\n    56.6 i16 4\n    56.6 i16 4\n", true},
      {"string of an int", "    56.5\n    56.8 i16 0\n", true},
      {"index never reset", "    56.6 i16 4\n", true},
  };
  for (const auto& c : cases) {
    Boot(CommandProgram(c.body));
    INTERPRETER* thread = SCHEDULER::FindThread(SCHEDULER::GetBootThreadId());
    ASSERT_NE(thread, nullptr) << c.name;
    if (c.withLink) thread->m_linkParameters = &link;
    Passes(1);
    EXPECT_EQ(thread->GetState(), INTERPRETER::BREAKED) << c.name;
    // The stack holds what the instruction promised: nothing leaks past it.
    EXPECT_LE(thread->GetStackUse(), 32) << c.name;
    SCHEDULER::KillAllThreads();
    SCHEDULER::SetRunFlag(true);
    TEST::FreeMachineStores();
  }
}

// Run writes the id (PLAIN, 1) but creates no such object. 56.10 then only logs a warning and
// overwrites the id, and the thread goes on to 56.9 instead of breaking.
TEST_F(COMMAND_TEST, DestroyingAnOldObjectClearsItsIdAndCreatingOneFindsNone) {
  INTERPRETER* thread = Run("    59.47 i16 0\n    59.11\n    56.10\n    59.47 i16 0\n    59.9 i32 24\n"
                            "    59.11\n    56.9 i32 327686\n",
                            PLAIN, "");
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(thread->GetState(), INTERPRETER::SLEEP) << thread->GetLastError();
  // Both words of the 8-byte id are filled with the byte 0x78, so a cleared id does not read as
  // zero.
  EXPECT_EQ(static_cast<uint32_t>(Static(0, 0)), 0x78787878u);
  EXPECT_EQ(static_cast<uint32_t>(Static(0, 1)), 0x78787878u);
  // Word 6 is byte 24, the address handed to 56.9 for its result; 0 means that no object was made.
  // It lies inside the second string's place, which this test leaves unused.
  EXPECT_EQ(Static(0, 6), 0);
  EXPECT_TRUE(m_log.Contains("destroys an old-model object that does not exist"));
  SCHEDULER::KillAllThreads();
  // Called only to free the string that Run put there.
  TakeString(8);
}

}  // namespace
}  // namespace VYN::VM
