/*
 * Feeds command lines of the form class:instance.method(arguments) to the parser and checks which
 * method ran, which arguments it saw and what was logged. The lines target two classes built here,
 * a singleton and a communicator class, whose methods mostly just append a text to one shared call
 * list that the tests compare. Each commandable method is set up twice: the class's init function
 * binds an index to a function, and DeclareMethod gives that index a name and argument types. Both
 * sides must agree on the index and on the argument order. The classes live for the whole process,
 * so the fixture clears only the call list between tests.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelServ/Sources/CommandParser/CommandParser.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Tests/ServTestSupport.h"

namespace VYN {
namespace {

using namespace KCOM;
using KSERV::ARGUMENT_READER;

// A function-local static, because the recorded methods are plain functions that have no fixture
// to reach.
std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

// ---- a singleton class with commandable methods ----

int32_t Record(void*, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  Calls().push_back("Record " + std::to_string(reader.Int()));
  return 0;
}

// Reads must follow the type list given to DeclareMethod for index 8: bool, int, float, string,
// point, colour. Each read is its own statement, since the order of two reads inside one
// expression would not be fixed.
int32_t Everything(void*, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  std::string call = "Everything";
  call += reader.Bool() ? " true" : " false";
  call += " " + std::to_string(reader.Int());
  call += " " + std::to_string(reader.Float());
  call += " [" + std::string(reader.Text().GetBuffer()) + "]";
  for (int i = 0; i < 3; ++i) call += " " + std::to_string(reader.Float());
  reader.Float();  // the vector's unused fourth word
  // The colour is one word, printed as a space, eight hex digits and a terminator: 10 of the 16
  // bytes.
  char hex[16];
  std::snprintf(hex, sizeof(hex), " %08X", static_cast<unsigned>(reader.Int()));
  call += hex;
  Calls().push_back(call);
  return 0;
}

// Serves both as command method 9 and as the singleton's destructor, so a destruction would also
// show up in the list.
int32_t Nothing(void*, void*, void*) {
  Calls().push_back("Nothing");
  return 0;
}

int32_t Construct(void*, void*, void*) {
  Calls().push_back("Construct");
  return 0;
}

// Runs another command line on the process-wide parser from inside a
// command, then reads its own arguments.
int32_t Nested(void*, void*, void* arguments) {
  // The inner line runs before any outer argument is read. If it disturbed the outer argument
  // block, the text and number read below would come out wrong.
  COMMAND_PARSER::CreateInstance()->ExecuteLine("CMD_TARGET:inner.Record(1)");
  ARGUMENT_READER reader(arguments);
  const VYN_STRING text = reader.Text();
  const int32_t value = reader.Int();
  Calls().push_back("Nested " + std::string(text.GetBuffer()) + " " + std::to_string(value));
  return 0;
}

int32_t Text(void*, void* result, void*) {
  Calls().push_back("Text");
  KSERV::StoreTextResult(result, VYN_STRING("a result the parser must destroy"));
  return 0;
}

// The indices 7 to 11 are repeated in Target(); changing one here without the other would make a
// command name reach the wrong function.
void InitTarget(CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(Construct, Nothing);
  descriptor->AddMethod(7, new METHOD_DESCRIPTOR(), Record);
  descriptor->AddMethod(8, new METHOD_DESCRIPTOR(), Everything);
  descriptor->AddMethod(9, new METHOD_DESCRIPTOR(), Nothing);
  descriptor->AddMethod(10, new METHOD_DESCRIPTOR(), Nested);
  // This descriptor alone gets a return type. It marks the result of index 11 as a string,
  // matching what Text() stores.
  auto* text = new METHOD_DESCRIPTOR();
  text->SetReturnType(nullptr, nullptr, GetStringType());
  descriptor->AddMethod(11, text, Text);
}

// The lambda runs on the first call only; later calls return the same descriptor, so the names are
// declared once.
SINGLETON_DESCRIPTOR* Target() {
  static SINGLETON_DESCRIPTOR* descriptor = [] {
    auto* d = new SINGLETON_DESCRIPTOR(VYN_STRING("CMD_TARGET"), 3901, nullptr, 4, InitTarget, VYN_STRING(), nullptr);
    d->Init();
    COMMAND_PARSER::DeclareMethod(d, "Record", 7, {CLASS_ID_INT_TYPE});
    COMMAND_PARSER::DeclareMethod(d, "Everything", 8,
                                  {CLASS_ID_BOOL_TYPE, CLASS_ID_INT_TYPE, CLASS_ID_FLOAT_TYPE, CLASS_ID_STRING_TYPE,
                                   CLASS_ID_POINT3D_TYPE, CLASS_ID_COLOR_TYPE});
    COMMAND_PARSER::DeclareMethod(d, "Nothing", 9, {});
    COMMAND_PARSER::DeclareMethod(d, "Nested", 10, {CLASS_ID_STRING_TYPE, CLASS_ID_INT_TYPE});
    COMMAND_PARSER::DeclareMethod(d, "Text", 11, {});
    return d;
  }();
  return descriptor;
}

// ---- a communicator class whose objects commands reach ----

int32_t ObjectConstruct(void* self, void*, void* arguments);

// Needed ahead of its body because ObjectClass() passes it on, while the constructor it installs
// calls ObjectClass() again.
void InitObject(CLASS_DESCRIPTOR* descriptor);

COMMUNICATOR_DESCRIPTOR* ObjectClass() {
  static COMMUNICATOR_DESCRIPTOR* descriptor = [] {
    // The instance size must be that of COMMUNICATOR, because ObjectConstruct builds one in place
    // in the storage it is given.
    auto* d = new COMMUNICATOR_DESCRIPTOR(VYN_STRING("CMD_OBJECT"), 3902, nullptr,
                                          static_cast<int32_t>(sizeof(COMMUNICATOR)), InitObject, VYN_STRING());
    d->Init();
    // InitObject adds both methods with index 0, not with these numbers. The names therefore rely
    // on the two landing directly after METHOD_FIND_BY_ID, in the order they are added.
    COMMAND_PARSER::DeclareMethod(d, "Poke", COMMUNICATOR::METHOD_FIND_BY_ID + 1, {CLASS_ID_INT_TYPE});
    // The argument type is this class's own id, so the argument text names an object, as in
    // "CMD_OBJECT:".
    COMMAND_PARSER::DeclareMethod(d, "Link", COMMUNICATOR::METHOD_FIND_BY_ID + 2, {3902});
    return d;
  }();
  return descriptor;
}

// Must not run while ObjectClass() is still initialising its static, as re-entering that
// initialisation is undefined. Here the argument pointer is the object's handle itself, not a
// block to read with ARGUMENT_READER.
int32_t ObjectConstruct(void* self, void*, void* arguments) {
  new (self) COMMUNICATOR(ObjectClass(), static_cast<COM_HANDLE*>(arguments));
  return 0;
}

// Ends the object's lifetime without freeing the storage, the counterpart of the placement new
// above.
int32_t ObjectDestruct(void* self, void*, void*) {
  static_cast<COMMUNICATOR*>(self)->~COMMUNICATOR();
  return 0;
}

int32_t Poke(void* self, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const auto* reference = static_cast<COM_INSTANCE*>(self);
  Calls().push_back("Poke " + std::to_string(reference->GetHandle()->GetObjectId()) + " " +
                    std::to_string(reader.Int()));
  return 0;
}

// An object argument arrives as one 32-bit word, which P32 turns back into a handle pointer. A
// null handle is recorded as 0.
int32_t Link(void* self, void*, void* arguments) {
  ARGUMENT_READER reader(arguments);
  const uint32_t word = reader.Word();
  auto* other = P32<COM_HANDLE>::FromRaw(word).Get();
  Calls().push_back("Link " + std::to_string(other != nullptr ? other->GetObjectId() : 0));
  return 0;
}

void InitObject(CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(ObjectConstruct, ObjectDestruct);
  descriptor->AddMethod(0, new METHOD_DESCRIPTOR(), Poke);
  descriptor->AddMethod(0, new METHOD_DESCRIPTOR(), Link);
}

class CommandParser : public ::testing::Test {
 protected:
  // The list is cleared last because the first GetInstance() may record "Construct", which would
  // otherwise appear in the first test's calls.
  void SetUp() override {
    TEST::InitClassesOnce();
    Target()->GetInstance();
    ObjectClass();
    Calls().clear();
  }

  bool Execute(const char* line) { return m_parser.ExecuteLine(line); }

  COMMAND_PARSER m_parser;
  TEST::LOG_CAPTURE m_log;
};

TEST_F(CommandParser, LinesWithoutCommandCallNothingAndLogOneBareWarning) {
  for (const char* line : {"", "   ", "\t; a comment", "; another"}) {
    m_log.Clear();
    EXPECT_FALSE(Execute(line)) << "[" << line << "]";
    EXPECT_EQ(m_log.BareWarnings(), 1) << "[" << line << "]";
    EXPECT_EQ(m_log.Warnings(), 1) << "[" << line << "]";
  }
  EXPECT_TRUE(Calls().empty());
}

TEST_F(CommandParser, SingletonMethodRunsWhateverTheInstanceText) {
  EXPECT_TRUE(Execute("CMD_TARGET:anything at all.Nothing()"));
  EXPECT_TRUE(Execute("  CMD_TARGET:.Record(12)"));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Nothing", "Record 12"}));
  EXPECT_EQ(m_log.Warnings(), 0);
}

// Traced: "on" gives true, the spaces before -3 are skipped, the space inside "some text" is kept,
// "1 2" leaves the third coordinate 0, and 255 255 0 0 packs to FFFF0000.
TEST_F(CommandParser, ArgumentsAreConvertedToTheDeclaredTypes) {
  EXPECT_TRUE(Execute("CMD_TARGET:t.Everything(on,  -3,2.5,some text,1 2,255 255 0 0)"));
  ASSERT_FALSE(Calls().empty());
  EXPECT_EQ(Calls().back(), "Everything true -3 2.500000 [some text] 1.000000 2.000000 0.000000 FFFF0000");
}

TEST_F(CommandParser, LeadingSpacesOfAnArgumentAreBounded) {
  EXPECT_TRUE(Execute("CMD_TARGET:t.Record(  5)"));
  EXPECT_EQ(Calls().back(), "Record 5");
  Calls().clear();
  m_log.Clear();
  // Two leading spaces pass and ten do not; the exact limit between them is not fixed by this
  // test.
  EXPECT_FALSE(Execute("CMD_TARGET:t.Record(          5)"));
  EXPECT_TRUE(Calls().empty());
  EXPECT_GE(m_log.BareWarnings(), 1);
}

TEST_F(CommandParser, MalformedLinesAreRefusedWithWarnings) {
  const char* lines[] = {
      "no colon here",
      "CMD_TARGET no dot(1)",
      "CMD_TARGET:t.Record",                // no parenthesis
      "NOT_A_CLASS:t.Record(1)",            // unknown class
      "CMD_TARGET:t.Unknown(1)",            // unknown method
      "CMD_TARGET:t.(1)",                   // empty method name: never method 0
      ":t.Record(1)",                       // empty class name
      "CMD_TARGET:t.Record(1,2)",           // too many arguments
      "CMD_TARGET:t.Record()",              // too few
      "CMD_TARGET:t.Record(1),",            // a comma after the parenthesis counts
      "CMD_TARGET:t.Everything(yes,1,1,x,1,1)",  // "yes" is not a bool
      "CMD_TARGET:t.Record(1",              // no closing parenthesis
  };
  for (const char* line : lines) {
    m_log.Clear();
    EXPECT_FALSE(Execute(line)) << line;
    EXPECT_GE(m_log.BareWarnings(), 1) << line;
  }
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(Calls().empty()) << Calls().front();
}

// The size constants count the terminator: a name of NAME_SIZE characters is refused, one of
// NAME_SIZE - 1 passes. The long argument consists of digits, so it is not refused for lacking a
// number, and the padded line starts with a valid command, leaving its length as the reason.
TEST_F(CommandParser, OverlongNamesArgumentsAndLinesAreRefusedNotCut) {
  const std::string longName(COMMAND_PARSER::NAME_SIZE, 'A');
  const std::string argument(COMMAND_PARSER::ARGUMENT_SIZE, '7');
  const std::string lines[] = {
      longName + ":t.Record(1)",
      "CMD_TARGET:" + longName + ".Record(1)",
      "CMD_TARGET:t." + longName + "(1)",
      "CMD_TARGET:t.Record(" + argument + ")",
      "CMD_TARGET:t.Record(1)" + std::string(COMMAND_PARSER::LINE_BUFFER_SIZE, ' '),
  };
  for (const std::string& line : lines) {
    m_log.Clear();
    EXPECT_FALSE(Execute(line.c_str())) << line.substr(0, 60);
    EXPECT_GE(m_log.Warnings(), 1);
  }
  EXPECT_TRUE(Calls().empty());
  // The longest name that fits is accepted.
  const std::string fits(COMMAND_PARSER::NAME_SIZE - 1, 'i');
  EXPECT_TRUE(Execute(("CMD_TARGET:" + fits + ".Record(3)").c_str()));
}

// Nested() uses the same shared parser that is executing it, so this covers re-entry into one
// object, not two parsers side by side.
TEST_F(CommandParser, AMethodMayRunACommandLineItself) {
  COMMAND_PARSER* shared = COMMAND_PARSER::CreateInstance();
  EXPECT_TRUE(shared->ExecuteLine("CMD_TARGET:t.Nested(outer text,9)"));
  // The inner command ran, and the outer call still had its arguments.
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Record 1", "Nested outer text 9"}));
  Calls().clear();
  EXPECT_TRUE(m_parser.ParseLine("CMD_TARGET:t.Record(4)"));
  // A nested call during the parsed command's life leaves the record alone.
  EXPECT_TRUE(Execute("CMD_TARGET:t.Nothing()"));
  // 7 is Record's index; had the executed line replaced the parsed record, this would read 9, the
  // index of Nothing.
  EXPECT_EQ(m_parser.GetParsed().methodIndex, 7);
  EXPECT_EQ(m_parser.GetParsed().descriptor, Target());
}

TEST_F(CommandParser, TextResultsAreDiscarded) {
  EXPECT_TRUE(Execute("CMD_TARGET:t.Text()"));
  EXPECT_EQ(Calls().back(), "Text");
}

TEST_F(CommandParser, CommandsReachObjectsOfACommunicatorClass) {
  // Objects carry no names: the empty instance name reaches the class's
  // first object.
  COM_INSTANCE first(ObjectClass()->CreateInstance());
  ASSERT_FALSE(first.IsNull());
  const int32_t id = first.GetHandle()->GetObjectId();
  EXPECT_TRUE(Execute("CMD_OBJECT:.Poke(5)"));
  EXPECT_TRUE(Execute("CMD_OBJECT:.Link(CMD_OBJECT:)"));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Poke " + std::to_string(id) + " 5", "Link " + std::to_string(id)}));
  // A named object does not exist; an argument of another class is refused.
  EXPECT_FALSE(Execute("CMD_OBJECT:someone.Poke(5)"));
  // Link wants class 3902, while CMD_TARGET is 3901. The unchanged count of 2 below shows that
  // neither refused line reached a method.
  EXPECT_FALSE(Execute("CMD_OBJECT:.Link(CMD_TARGET:)"));
  EXPECT_EQ(Calls().size(), 2u);
  // The parser's references are gone: the object keeps only ours.
  EXPECT_EQ(first.GetHandle()->GetReferenceCount(), 1u);
}

}  // namespace
}  // namespace VYN
