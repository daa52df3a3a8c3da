/*
 * Builds the type layer from the bottom up: one DESC with its command table, the kernel's value
 * types, the slots of a TYPE_REGISTRY, and the TYPE_MANAGER that lays the slots of its registries
 * end to end. A command runs by shaping a PARAMETER_ARRAY for its id, tying or writing the values,
 * and then executing the id. The manager and the kernel types are shared by the whole process, so
 * the fixture deletes them around a test. Expected failures and warnings are running totals of one
 * capture, so the order of checks matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "ComTestSupport.h"
#include "KernelCom/Sources/OldCom/KrnTypes.h"
#include "KernelCom/Sources/OldCom/ObjectId.h"
#include "KernelCom/Sources/OldCom/TypeManager.h"
#include "KernelCom/Sources/OldCom/TypeRegistry.h"
#include "OldComTestSupport.h"

namespace VYN {
namespace {

using KCOM::DESC;
using KCOM::TYPE_REGISTRY;
using TEST::FAILURE_CAPTURE;
using TEST::TEST_DESC;

// Counts the captured texts that carry the warning mark. The count runs from the start of the
// test, so callers take it once before a step and compare the difference.
int TypeWarnings(const FAILURE_CAPTURE& capture) {
  int count = 0;
  for (const std::string& text : capture.Texts())
    if (text.find("[WARNING]") != std::string::npos) ++count;
  return count;
}

// The kernel's layout: 34 slots, the sixteen kernel value types at their
// slots, checked, then joined to the type manager.
class KERNEL_LIKE_REGISTRY : public TYPE_REGISTRY {
 public:
  KERNEL_LIKE_REGISTRY() : TYPE_REGISTRY(KRN::KERNEL_REGISTRY_KEY) {}
  // Slots must exist before a type can be set, so Init comes first. The types are still found in
  // their slots after ReleaseTypes, as the manager test shows. The result is that of joining the
  // manager.
  bool RegisterTypes() override {
    Init(KRN::KERNEL_SLOT_COUNT);
    for (int32_t i = 0; i < KRN::KRN_TYPE_COUNT; ++i) {
      const KRN::KRN_TYPE_ENTRY& entry = KRN::GetKrnTypeTable()[i];
      // The table names the slot because the types do not lie side by side: bool is in slot 3 and
      // the quaternion in slot 26. AddType would pack them into the first empty slots instead.
      SetTypeAt(entry.kernelSlot, entry.getInstance());
    }
    ReleaseTypes();
    return TYPE_MANAGER::Instance()->AddRegistry(this);
  }
};

// Gives a type's text for a value as a std::string, so that a test can compare it without caring
// for the lifetime of the VYN_STRING behind it. A null value gives an empty text.
std::string TypeText(const DESC& type, const void* value) {
  // ToString builds its result in memory of the caller, which therefore needs the size and the
  // alignment of a VYN_STRING.
  alignas(VYN_STRING) unsigned char storage[sizeof(VYN_STRING)];
  VYN_STRING* text = type.ToString(storage, value);
  std::string result(text->GetBuffer(), static_cast<size_t>(text->GetSize()));
  // The string lives in a plain byte array, so nothing destroys it by itself. The text has been
  // copied out by now.
  text->~VYN_STRING();
  return result;
}

class OldTypeTest : public ::testing::Test {
 protected:
  // A registry left in the manager by an earlier test would shift the slot numbers and counts
  // checked here, so a test starts without a manager.
  void SetUp() override { DeleteTypeManager(); }
  void TearDown() override {
    // The manager goes before the kernel types, because its registries may hold pointers to them.
    DeleteTypeManager();
    KRN::ReleaseAllKrnTypes();
  }
  FAILURE_CAPTURE m_capture;
};

// ------------------------------------------------------------------ DESC

TEST_F(OldTypeTest, CommandTableHoldsOwnThenBuiltinCommands) {
  TEST_DESC type;
  // Two own commands and six built-in ones. The own ones come first, so built-in command -1 sits
  // at position 2 and -n at position n + 1.
  ASSERT_EQ(type.GetCommandCount(), 8);
  EXPECT_EQ(type.FindCommand(-1), type.GetCommand(2));
  const int32_t expectedIds[] = {1, 2, -1, -2, -3, -4, -5, -6};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(type.GetCommandIdAt(i), expectedIds[i]);
  EXPECT_EQ(type.GetCommand(8), nullptr);
  // A position past the end gives id 0, as an unknown name does below. No command of this type has
  // that id.
  EXPECT_EQ(type.GetCommandIdAt(8), 0);
  EXPECT_EQ(type.GetCommandIdByName("Swap"), 2);
  EXPECT_EQ(type.GetCommandIdByName("Jump"), 0);
  EXPECT_EQ(type.FindCommandByName(VYN_STRING("Move")), type.GetCommand(0));

  // Built-in declarations.
  const COMMAND_DESC* find = type.FindCommand(DESC::COMMAND_FIND_NAMED_VALUE);
  ASSERT_EQ(find->GetParameterCount(), 3);
  // The arguments are type, number of values and direction, 0 for in and 1 for out: a name of up
  // to 256 characters goes in, the value and a found mark come out.
  EXPECT_EQ(*find->GetParameter(0), PARAMETER_DESC(KRN::TYPE_CHAR, 256, 0));
  EXPECT_EQ(*find->GetParameter(1), PARAMETER_DESC(KRN::TYPE_INT, 1, 1));
  EXPECT_EQ(*find->GetParameter(2), PARAMETER_DESC(KRN::TYPE_BOOL, 1, 1));
  EXPECT_STREQ(find->GetParameter(0)->GetName(), "unknown");
  EXPECT_STREQ(find->GetParameter(0)->GetHelp().GetBuffer(), "-");
  EXPECT_EQ(type.FindCommand(DESC::COMMAND_WAIT_LOADED)->GetParameterCount(), 0);

  // Command -3 alone carries flag 0x1; flags are set and read by id.
  EXPECT_TRUE(type.HasCommandFlag(DESC::COMMAND_GET_NAME, DESC::FLAG_1));
  EXPECT_FALSE(type.HasCommandFlag(DESC::COMMAND_IS_LOADED, DESC::FLAG_1));
  // The argument is the command's id, not its position: id 1 is at position 0, which is why the
  // check of the remaining bits reads GetCommand(0).
  type.SetCommandFlag(1, DESC::FLAG_2, true);
  EXPECT_TRUE(type.HasCommandFlag(1, DESC::FLAG_2));
  type.SetCommandFlag(1, DESC::FLAG_2, false);
  EXPECT_FALSE(type.HasCommandFlag(1, DESC::FLAG_2));
  EXPECT_EQ(type.GetCommand(0)->GetFlags() & ~3u, 8u);

  // A missing command is reported, not touched.
  type.SetCommandFlag(77, DESC::FLAG_1, true);
  EXPECT_FALSE(type.HasCommandFlag(77, DESC::FLAG_1));
  // Setting and reading report the missing command separately, one failure for each of the two
  // calls.
  EXPECT_EQ(m_capture.Failures(), 2);

  type.SetTypeFlag(DESC::FLAG_1 | DESC::FLAG_2, true);
  // Clearing takes away just the bits given, so FLAG_2 from the combined call stays set.
  type.SetTypeFlag(DESC::FLAG_1, false);
  EXPECT_FALSE(type.HasTypeFlag(DESC::FLAG_1));
  EXPECT_TRUE(type.HasTypeFlag(DESC::FLAG_2));
}

TEST_F(OldTypeTest, IdentityNamesAndCounters) {
  const std::string longName(40, 'n');
  TEST_DESC type(0x20002, longName.c_str());
  EXPECT_EQ(type.GetId(), 0x20002);
  // A name keeps at most 31 characters, 32 bytes with the end mark. The longer name is cut without
  // a failure.
  EXPECT_EQ(std::string(type.GetName()), std::string(31, 'n'));
  char buffer[32];
  // Filling the buffer with letters shows that CopyName writes the end mark itself. A caller must
  // offer 32 bytes.
  std::memset(buffer, 'x', sizeof(buffer));
  type.CopyName(buffer);
  EXPECT_EQ(std::string(buffer), std::string(31, 'n'));
  EXPECT_FALSE(type.IsEnabled());
  EXPECT_STREQ(type.GetDescription().GetBuffer(), "A type of the tests");

  type.CountCall();
  type.CountError();
  type.CountError();
  type.RaiseCounter(4);
  type.RaiseCounter(1);  // the first two are counted only by their own operations
  EXPECT_EQ(type.GetCounter(0), 1);
  // Two errors were counted, and raising counter 1 directly added nothing. Counter 4 has no
  // operation of its own here and did go up.
  EXPECT_EQ(type.GetCounter(1), 2);
  EXPECT_EQ(type.GetCounter(4), 1);
  EXPECT_EQ(type.GetCounter(5), 0);

  KCOM::COM_OBJECT* object = type.CreateObject();
  EXPECT_EQ(type.GetObjectCount(), 1);
  // The count went up in CreateObject. The object is handed back to the type and not touched
  // afterwards.
  type.ReleaseObject(object);
  EXPECT_EQ(type.GetObjectCount(), 0);
}

TEST_F(OldTypeTest, NamedValuesKeepThePartAfterTheScope) {
  TEST_DESC type;
  // The number reserved is a fixed limit: places 0 and 1 can be set, and place 2 is refused.
  type.ReserveNamedValues(2);
  EXPECT_TRUE(type.SetNamedValue(0, "MODE::FAST", 5));
  EXPECT_TRUE(type.SetNamedValue(1, "SLOW", 9));
  EXPECT_FALSE(type.SetNamedValue(2, "EXTRA", 1));
  int32_t value = 0;
  EXPECT_TRUE(type.FindNamedValue("FAST", value));
  EXPECT_EQ(value, 5);
  // The scope is cut off when the name is stored but not when it is looked up, so the full text
  // that was given to SetNamedValue finds nothing.
  EXPECT_FALSE(type.FindNamedValue("MODE::FAST", value));
  EXPECT_STREQ(type.FindNameOfValue(9), "SLOW");
  EXPECT_EQ(type.FindNameOfValue(4), nullptr);

  // Built-in command -2 over a stack whose entries borrow the caller's data.
  PARAMETER_ARRAY stack;
  // This gives the stack one entry per parameter of the command, so it has to come before the data
  // is tied to entries 0, 1 and 2.
  ASSERT_TRUE(type.GetCommandParameters(DESC::COMMAND_FIND_NAMED_VALUE, stack));
  char name[256] = {};
  int32_t found = 0;
  uint8_t known = 0xCC;
  stack.SetEntryData(0, name);
  stack.SetEntryData(1, &found);
  stack.SetEntryData(2, &known);

  // Three outcomes are kept apart. A known name gives its value and 1. An unknown name still
  // succeeds, with -1 and 0. An empty name makes the command itself fail, yet the two outputs are
  // written all the same.
  struct {
    const char* text;
    bool succeeds;
    int32_t value;
    uint8_t known;
  } const table[] = {
      {"FAST", true, 5, 1},
      {"SLOW", true, 9, 1},
      {"MODE::FAST", true, -1, 0},
      {"NONE", true, -1, 0},
      {"", false, -1, 0},
  };
  for (const auto& row : table) {
    // The entries point at these buffers, so refilling them is enough for the next run. strncpy
    // pads with zeros, which wipes the rest of a longer name from the row before, and the last
    // byte stays zero from the start.
    std::strncpy(name, row.text, sizeof(name) - 1);
    // Values that no row expects, so a row cannot pass on what the previous one left.
    found = 1234;
    known = 0xCC;
    EXPECT_EQ(type.ExecuteCommand(nullptr, DESC::COMMAND_FIND_NAMED_VALUE, stack), row.succeeds) << row.text;
    EXPECT_EQ(found, row.value) << row.text;
    EXPECT_EQ(known, row.known) << row.text;
  }

  // A stack of the wrong shape is refused, not read.
  PARAMETER_ARRAY empty;
  EXPECT_FALSE(type.ExecuteBuiltinCommand(nullptr, DESC::COMMAND_FIND_NAMED_VALUE, empty));
}

TEST_F(OldTypeTest, BuiltinCommandsOnAnObject) {
  // The links are global. The guard puts them back even when an ASSERT leaves the test early.
  TEST::LINKS_GUARD links;
  KCOM::GetOldDatabaseLinks().indexName = [](const KCOM::INDEX*) { return "crate_01"; };
  TEST_DESC type;
  TEST::RECORDING_OBJECT object(&type);
  // Only the address of these bytes is used: the name function set above ignores its argument, so
  // no real entry is needed. Code that reads the entry would break this test.
  alignas(8) static char entry[8];
  object.SetNameSource(reinterpret_cast<KCOM::INDEX*>(entry));

  PARAMETER_ARRAY stack;
  char name[256];
  std::memset(name, 'x', sizeof(name));
  ASSERT_TRUE(type.GetCommandParameters(DESC::COMMAND_GET_NAME, stack));
  stack.SetEntryData(0, name);
  EXPECT_TRUE(type.ExecuteCommand(&object, DESC::COMMAND_GET_NAME, stack));
  EXPECT_STREQ(name, "crate_01");

  uint8_t loaded = 0xCC;
  // The same stack is shaped anew for the next command, and the tie to the name buffer has to be
  // replaced with one to the new output.
  ASSERT_TRUE(type.GetCommandParameters(DESC::COMMAND_IS_LOADED, stack));
  stack.SetEntryData(0, &loaded);
  EXPECT_TRUE(type.ExecuteCommand(&object, DESC::COMMAND_IS_LOADED, stack));
  EXPECT_EQ(loaded, 0);
  // The answer follows this flag of the object: 0 before it is set, 1 after. The wait command
  // below thus meets an object that already counts as loaded.
  object.SetFlag1();
  EXPECT_TRUE(type.ExecuteCommand(&object, DESC::COMMAND_IS_LOADED, stack));
  EXPECT_EQ(loaded, 1);

  ASSERT_TRUE(type.GetCommandParameters(DESC::COMMAND_WAIT_LOADED, stack));
  EXPECT_TRUE(type.ExecuteCommand(&object, DESC::COMMAND_WAIT_LOADED, stack));

  // -6 takes a single input: the stack owns a copy of it.
  ASSERT_TRUE(type.GetCommandParameters(DESC::COMMAND_SET_REGISTERED, stack));
  EXPECT_EQ(stack.GetEntry(0)->GetOwnership(), PARAMETER::OWNED);
  // The value is written into the stack's own copy, so there is no buffer to tie as there was for
  // the outputs above.
  stack.SetBool(0, true);
  EXPECT_TRUE(type.ExecuteCommand(&object, DESC::COMMAND_SET_REGISTERED, stack));
  EXPECT_TRUE(object.IsRegistered());
  stack.SetBool(0, false);
  EXPECT_TRUE(type.ExecuteCommand(&object, DESC::COMMAND_SET_REGISTERED, stack));
  EXPECT_FALSE(object.IsRegistered());

  // The stack still has the shape for -6, and this command does not mind. Id 1 is the type's own
  // "Move", which ExecuteBuiltinCommand does not handle.
  EXPECT_TRUE(type.ExecuteCommand(&object, DESC::COMMAND_NOTHING, stack));
  EXPECT_FALSE(type.ExecuteCommand(&object, 1, stack));  // not a built-in command

  // Commands that need an object refuse to run without one.
  const int warnings = TypeWarnings(m_capture);
  EXPECT_FALSE(type.ExecuteCommand(nullptr, DESC::COMMAND_SET_REGISTERED, stack));
  EXPECT_FALSE(type.ExecuteCommand(nullptr, DESC::COMMAND_WAIT_LOADED, stack));
  EXPECT_EQ(TypeWarnings(m_capture), warnings + 2);

  // An unknown command leaves the stack empty.
  EXPECT_FALSE(type.GetCommandParameters(99, stack));
  // The single entry for -6 is gone, so a stack cannot keep the shape of an earlier command after
  // a failed request.
  EXPECT_EQ(stack.GetCount(), 0);
}

TEST_F(OldTypeTest, CheckCommandsReportsEachSharedId) {
  TEST_DESC type;
  EXPECT_EQ(type.CheckCommands(), 0);
  // Init gives the command at position 1 a new id. The built-in -4 lies at position 5, so a search
  // from the front meets the changed one first.
  type.Own(1)->Init(-4, 0);  // now shares -4 with a built-in command
  EXPECT_EQ(type.CheckCommands(), 1);
  EXPECT_EQ(m_capture.Failures(), 1);
  EXPECT_EQ(type.FindCommand(-4), type.GetCommand(1));  // the first one is found
}

// A type made without its description.
class UNDESCRIBED_DESC : public KCOM::DESC {
 public:
  // The null description is what raises the warning. With no own commands the type would have the
  // built-in ones alone.
  UNDESCRIBED_DESC() : DESC(0x20002, "undescribed", 0, 0, nullptr) {}
  bool ExecuteCommand(KCOM::COM_OBJECT*, int32_t, PARAMETER_ARRAY&) override { return false; }
  KCOM::COM_OBJECT* CreateObject() override { return nullptr; }
};

// A type made without a description is a warning; the kernel's value
// types, made at every start, give an empty one and log nothing.
TEST_F(OldTypeTest, MissingDescriptionIsAWarning) {
  const int before = TypeWarnings(m_capture);
  {
    const UNDESCRIBED_DESC undescribed;
    // The warning comes from the constructor, before anyone asks for the description, which then
    // reads as empty.
    EXPECT_EQ(TypeWarnings(m_capture), before + 1);
    EXPECT_TRUE(undescribed.GetDescription().IsEmpty());
  }
  KRN::BOOLEAN_DESC* type = KRN::BOOLEAN_DESC::GetInstance();
  EXPECT_EQ(TypeWarnings(m_capture), before + 1);
  EXPECT_TRUE(type->GetDescription().IsEmpty());
  // The six built-in commands are listed, but this value type runs none when asked for -1, and it
  // makes no objects.
  EXPECT_EQ(type->GetCommandCount(), 6);
  EXPECT_EQ(KRN::BOOLEAN_DESC::GetInstance(), type);
  EXPECT_EQ(type->CreateObject(), nullptr);
  PARAMETER_ARRAY stack;
  EXPECT_FALSE(type->ExecuteCommand(nullptr, -1, stack));
  KRN::BOOLEAN_DESC::ReleaseInstance();
  EXPECT_FALSE(KRN::BOOLEAN_DESC::HasInstance());
}

// ------------------------------------------------------------------ KRN

TEST_F(OldTypeTest, KernelTypesIdsNamesAndTexts) {
  struct {
    DESC* type;
    int32_t id;
    const char* name;
  } const table[] = {
      {KRN::BOOLEAN_DESC::GetInstance(), 0x11001, "bool"},
      {KRN::INTEGER_DESC::GetInstance(), 0x11002, "int"},
      {KRN::FLOAT_DESC::GetInstance(), 0x11003, "float"},
      {KRN::CHAR_DESC::GetInstance(), 0x11004, "char"},
      {KRN::OBJECT_TYPE_DESC::GetInstance(), 0x11005, "object_type"},
      {KRN::OBJECT_ID_DESC::GetInstance(), 0x11006, "object_id"},
      {KRN::POINT3D_DESC::GetInstance(), 0x11007, "point3d"},
      {KRN::VECTOR_DESC::GetInstance(), 0x11008, "vector"},
      {KRN::POINT2D_DESC::GetInstance(), 0x11009, "point2d"},
      {KRN::COLOR_DESC::GetInstance(), 0x1100A, "color"},
      {KRN::COLOR_FLOAT_DESC::GetInstance(), 0x1100B, "color_float"},
      {KRN::ANGLE3D_DESC::GetInstance(), 0x1100C, "angle3d"},
      {KRN::SCALE3D_DESC::GetInstance(), 0x1100D, "scale3d"},
      {KRN::QUATERNION_DESC::GetInstance(), 0x1100E, "quaternion3d"},
      {KRN::STRING_DESC::GetInstance(), 0x1100F, "vyn_string"},
      {KRN::COM_INSTANCE_DESC::GetInstance(), 0x11010, "com_instance"},
  };
  for (const auto& row : table) {
    EXPECT_EQ(row.type->GetId(), row.id);
    EXPECT_STREQ(row.type->GetName(), row.name);
  }

  // One array serves them all: a type reads as many floats from the front as it has components,
  // two, three or four.
  const float xyzw[4] = {1.0f, 2.5f, -3.0f, 0.5f};
  EXPECT_EQ(TypeText(*KRN::POINT3D_DESC::GetInstance(), xyzw), "(1.000000, 2.500000, -3.000000)");
  EXPECT_EQ(TypeText(*KRN::POINT2D_DESC::GetInstance(), xyzw), "(1.000000, 2.500000)");
  EXPECT_EQ(TypeText(*KRN::QUATERNION_DESC::GetInstance(), xyzw), "(1.000000, 2.500000, -3.000000, 0.500000)");
  // Colour floats in memory order r, g, b, a, written a, r, g, b.
  EXPECT_EQ(TypeText(*KRN::COLOR_FLOAT_DESC::GetInstance(), xyzw), "(0.500000, 1.000000, 2.500000, -3.000000)");
  // The bytes from the highest down are alpha FF, red 80, green FF and blue 01, hence 255, 128,
  // 255 and 1 in the text.
  const uint32_t white = 0xFF80FF01u;
  EXPECT_EQ(TypeText(*KRN::COLOR_DESC::GetInstance(), &white), "(255d, 128d, 255d, 1d)");
  EXPECT_EQ(TypeText(*KRN::COLOR_DESC::GetInstance(), nullptr), "");

  // The others write the value as an old-style object id.
  const OBJECT_ID id(0x11002, 42);
  EXPECT_EQ(TypeText(*KRN::INTEGER_DESC::GetInstance(), &id), "int , 42 , ");
  EXPECT_EQ(TypeText(*KRN::INTEGER_DESC::GetInstance(), nullptr), "");

  // Released objects are created anew.
  DESC* before = KRN::VECTOR_DESC::GetInstance();
  KRN::ReleaseAllKrnTypes();
  EXPECT_FALSE(KRN::VECTOR_DESC::HasInstance());
  // The old pointer is not compared with the new one, since the memory manager may hand out the
  // same address again.
  EXPECT_NE(KRN::VECTOR_DESC::GetInstance(), nullptr);
  (void)before;
}

// ------------------------------------------------------- TYPE_REGISTRY

TEST_F(OldTypeTest, RegistrySlots) {
  TYPE_REGISTRY registry(0x20000);
  EXPECT_EQ(registry.GetKey(), 0);  // no slots yet
  TEST_DESC first(0x20001, "first");
  EXPECT_FALSE(registry.AddType(&first));
  EXPECT_EQ(m_capture.Failures(), 1);

  registry.Init(3);
  EXPECT_EQ(registry.GetKey(), 0x20000);
  TEST_DESC third(0x20003, "third");
  // Slot 2 is taken out of order on purpose, so that AddType has to look for the first empty slot
  // and not just append.
  ASSERT_TRUE(registry.SetTypeAt(2, &third));
  EXPECT_TRUE(registry.AddType(&first));
  EXPECT_EQ(registry.GetTypeAt(0), &first);  // the first empty slot
  EXPECT_EQ(registry.GetTypeAt(1), nullptr);
  EXPECT_EQ(registry.GetTypeAt(3), nullptr);
  EXPECT_EQ(registry.GetTypeIdAt(1), 0);
  EXPECT_EQ(registry.FindTypeById(0x20003), &third);
  EXPECT_EQ(registry.FindTypeByName("third"), &third);
  EXPECT_EQ(registry.GetTypeIdByName("nothing"), 0);
  EXPECT_STREQ(registry.GetTypeName(0x20001), "first");
  EXPECT_EQ(registry.GetTypeName(0x20009), nullptr);
  char buffer[32] = "unchanged";
  // An empty slot leaves the buffer as it was, while an unknown id clears it in the call below.
  // Callers cannot treat the two alike.
  registry.CopyTypeNameAt(1, buffer);
  EXPECT_STREQ(buffer, "unchanged");
  registry.CopyTypeName(0x20009, buffer);
  EXPECT_STREQ(buffer, "");

  TEST_DESC second(0x20002, "second");
  TEST_DESC extra(0x20004, "extra");
  // This fills slot 1, the last empty one. The next type finds no room, which is the second
  // failure.
  EXPECT_TRUE(registry.AddType(&second));
  EXPECT_FALSE(registry.AddType(&extra));
  EXPECT_EQ(m_capture.Failures(), 2);

  // The base registration forgets the slots.
  EXPECT_FALSE(registry.RegisterTypes());
  EXPECT_EQ(registry.GetSlotCount(), 0);
  EXPECT_EQ(registry.GetKey(), 0);
}

// -------------------------------------------------------- TYPE_MANAGER

TEST_F(OldTypeTest, KernelRegistryThroughTheManager) {
  KERNEL_LIKE_REGISTRY kernel;
  ASSERT_TRUE(kernel.RegisterTypes());
  TYPE_MANAGER* manager = TYPE_MANAGER::Instance();
  EXPECT_EQ(manager->GetRegistryCount(), 1);
  EXPECT_EQ(kernel.GetSlotCount(), 34);
  // The manager counts slots, not types: 34 although just 16 of them are filled.
  EXPECT_EQ(manager->GetTypeCount(), 34);
  EXPECT_EQ(manager->GetTypeIdAt(0), 0);
  EXPECT_EQ(manager->GetTypeAt(0), nullptr);
  EXPECT_EQ(manager->GetTypeIdAt(3), KRN::TYPE_BOOL);
  EXPECT_EQ(manager->GetTypeIdAt(26), KRN::TYPE_QUATERNION);
  EXPECT_EQ(manager->GetTypeIdAt(33), KRN::TYPE_COM_INSTANCE);
  EXPECT_EQ(manager->GetTypeIdAt(16), 0);
  EXPECT_EQ(manager->GetTypeIdAt(34), 0);
  EXPECT_EQ(manager->GetTypeIdAt(-1), 0);

  EXPECT_STREQ(manager->GetTypeName(0x11001), "bool");
  EXPECT_EQ(manager->GetTypeName(0x10000), nullptr);  // the registry, but no such type
  // An id belongs to the registry whose key has the same upper 16 bits: 0x11001 to 0x10000,
  // 0x21001 to 0x20000, which was not added.
  EXPECT_EQ(manager->GetTypeName(0x21001), nullptr);  // no such registry
  EXPECT_EQ(manager->FindTypeById(0x1100F), KRN::STRING_DESC::GetInstance());
  EXPECT_EQ(manager->FindTypeByNameInAll("color_float"), KRN::COLOR_FLOAT_DESC::GetInstance());
  EXPECT_EQ(manager->GetTypeIdByName("vector"), 0x11008);
  EXPECT_EQ(manager->GetTypeIdByName("Vector"), 0);

  EXPECT_EQ(manager->FindRegistryByKey(0x10000), &kernel);
  EXPECT_EQ(manager->FindRegistryByKey(0x10001), nullptr);
  EXPECT_EQ(manager->GetSlotCountOfKey(0x10000), 34);
  EXPECT_EQ(manager->GetSlotCountOfKey(0x30000), 0);
  // The position counts within that one registry. It equals the manager's own numbering here
  // because no other registry comes before it.
  EXPECT_EQ(manager->GetTypeIdAtInKey(0x10000, 9), KRN::TYPE_POINT3D);

  char buffer[TYPE_MANAGER::COMMAND_NAME_SIZE];
  manager->GetCommandName(0x11008, buffer);
  EXPECT_STREQ(buffer, "vector");
  // The buffer still holds "vector", so the empty text shows that an unknown id clears it.
  manager->GetCommandName(0x11099, buffer);
  EXPECT_STREQ(buffer, "");
  manager->GetCommandNameAt(29, buffer);
  EXPECT_STREQ(buffer, "vyn_string");

  const OBJECT_ID id(0x11004, 3);
  EXPECT_STREQ(id.GetTypeName(), "char");
  manager->RemoveRegistry(&kernel);
  // An OBJECT_ID asks the manager at the time of the call, so the name is lost with the registry.
  EXPECT_EQ(id.GetTypeName(), nullptr);
}

TEST_F(OldTypeTest, ManagerHoldsAtMostSixteenRegistries) {
  TYPE_MANAGER* manager = TYPE_MANAGER::Instance();
  EXPECT_TRUE(manager->AddRegistry(nullptr));  // accepted, not stored
  EXPECT_EQ(manager->GetRegistryCount(), 0);

  std::vector<TYPE_REGISTRY*> registries;
  for (int32_t i = 0; i < 17; ++i) {
    registries.push_back(new TYPE_REGISTRY((i + 2) << 16));
    registries.back()->Init(1);
  }
  for (int32_t i = 0; i < 16; ++i) EXPECT_TRUE(manager->AddRegistry(registries[i]));
  // The manager is full by now. A registry it already holds is still accepted, so that check comes
  // before the one for room.
  EXPECT_TRUE(manager->AddRegistry(registries[3]));  // already held: not stored twice
  EXPECT_FALSE(manager->AddRegistry(registries[16]));
  EXPECT_EQ(manager->GetRegistryCount(), 16);
  // One slot for each registry held, though no type was put in them.
  EXPECT_EQ(manager->GetTypeCount(), 16);
  for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(manager->GetRegistry(i), registries[i]);
  EXPECT_EQ(manager->FindRegistryByKey(18 << 16), nullptr);
  for (TYPE_REGISTRY* registry : registries) delete registry;
}

TEST_F(OldTypeTest, RemovingARegistryMovesTheLastIntoItsPlace) {
  TEST_DESC a0(0x20001, "a0");
  TEST_DESC b0(0x30001, "b0");
  TEST_DESC c0(0x40001, "c0");
  TYPE_REGISTRY a(0x20000), b(0x30000), c(0x40000);
  a.Init(2);
  a.SetTypeAt(0, &a0);  // slot 1 stays empty
  b.Init(1);
  b.SetTypeAt(0, &b0);
  c.Init(1);
  c.SetTypeAt(0, &c0);
  TYPE_MANAGER* manager = TYPE_MANAGER::Instance();
  manager->AddRegistry(&a);
  manager->AddRegistry(&b);
  manager->AddRegistry(&c);
  // The slots are numbered through: registry a has 0 and 1, b has 2 and c has 3. The empty slot of
  // a keeps its number.
  EXPECT_EQ(manager->GetTypeAt(0), &a0);
  EXPECT_EQ(manager->GetTypeAt(1), nullptr);
  EXPECT_EQ(manager->GetTypeAt(2), &b0);
  EXPECT_EQ(manager->GetTypeAt(3), &c0);

  TYPE_REGISTRY stranger(0x50000);
  manager->RemoveRegistry(&stranger);
  manager->RemoveRegistry(nullptr);
  EXPECT_EQ(manager->GetRegistryCount(), 3);

  manager->RemoveRegistry(&a);
  EXPECT_EQ(manager->GetRegistryCount(), 2);
  EXPECT_EQ(manager->GetRegistry(0), &c);
  EXPECT_EQ(manager->GetRegistry(1), &b);
  EXPECT_EQ(manager->GetRegistry(2), nullptr);
  // Removal renumbers the slots: c0 goes from 3 to 0 and b0 from 2 to 1. A slot number must not be
  // kept across a removal.
  EXPECT_EQ(manager->GetTypeAt(0), &c0);
  EXPECT_EQ(manager->GetTypeAt(1), &b0);
  EXPECT_EQ(manager->GetTypeCount(), 2);
  EXPECT_EQ(manager->FindTypeById(0x20001), nullptr);

  // A later Instance after DeleteTypeManager starts empty.
  DeleteTypeManager();
  EXPECT_EQ(TYPE_MANAGER::Instance()->GetRegistryCount(), 0);
}

TEST_F(OldTypeTest, RegistryWithoutSlotsIsNotFoundByItsKey) {
  TYPE_REGISTRY empty(0x60000);
  TYPE_MANAGER* manager = TYPE_MANAGER::Instance();
  manager->AddRegistry(&empty);
  // A registry without slots reports key 0, so the search cannot match it. After Init it is found
  // without being added again.
  EXPECT_EQ(manager->FindRegistryByKey(0x60000), nullptr);
  empty.Init(1);
  EXPECT_EQ(manager->FindRegistryByKey(0x60000), &empty);
}

}  // namespace
}  // namespace VYN
