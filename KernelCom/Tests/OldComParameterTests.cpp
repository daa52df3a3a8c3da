/*
 * Covers the old command and parameter classes together with linked objects and object ids. A
 * command declares typed parameters and lays them out as a stack, whose entries either own a copy
 * of their data or borrow the caller's storage; an object can then check such a stack against its
 * type or forward the command to its links. Misuse is mostly expected to return a default or
 * false, and FAILURE_CAPTURE lets the tests tell reported failures from warnings. PARAMETER_LIST
 * and OBJECT_ID are also compared byte for byte in their stream form.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ComTestSupport.h"
#include "KernelCom/Sources/OldCom/ObjectId.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Point2D.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "OldComTestSupport.h"

namespace VYN {
namespace {

using KCORE::MEM_STREAM;
using TEST::FAILURE_CAPTURE;
using TEST::RECORDING_OBJECT;
using TEST::TEST_DESC;

// Captured texts accumulate, so callers take the count before an action and compare it afterwards.
int Warnings(const FAILURE_CAPTURE& capture) {
  int count = 0;
  for (const std::string& text : capture.Texts())
    if (text.find("[WARNING]") != std::string::npos) ++count;
  return count;
}

// ------------------------------------------------------ COMMAND_DESC

TEST(OldCommand, DeclarationsAndTheirChecks) {
  FAILURE_CAPTURE capture;
  COMMAND_DESC command;
  EXPECT_FALSE(command.IsEnabled());
  EXPECT_EQ(command.GetFlags(), 8u);
  // The second argument is the number of parameters, here giving indices 0 to 2.
  command.Init(5, 3);
  EXPECT_TRUE(command.IsEnabled());
  command.SetName("ThisNameIsLongerThanThirtyOneCharacters");
  EXPECT_STREQ(command.GetName(), "ThisNameIsLongerThanThirtyOneCh");
  // The third argument is the element count; the fourth is 0 for an input and 1 for an output.
  command.SetParameter(0, KRN::TYPE_INT, 1, 0, "a", "help");
  command.SetParameter(1, KRN::TYPE_VECTOR, 1, 1, nullptr, nullptr);
  command.SetParameter(2, KRN::TYPE_STRING, 2, 1, nullptr, nullptr);
  EXPECT_EQ(capture.Failures(), 0);
  command.SetParameter(3, KRN::TYPE_INT, 1, 0, nullptr, nullptr);  // outside: changes nothing
  command.SetParameter(0, 0x20001, 1, 0, nullptr, nullptr);        // not a kernel type: stored
  // Both calls are reported, but only the first is refused; the unknown type replaces the
  // declaration of parameter 0.
  EXPECT_EQ(capture.Failures(), 2);
  EXPECT_EQ(command.GetParameter(0)->GetTypeId(), 0x20001);
  EXPECT_EQ(command.GetParameter(3), nullptr);

  EXPECT_TRUE(command.IsParameterOrderValid());
  EXPECT_EQ(command.GetInputCount(), 1);
  EXPECT_EQ(command.GetOutputCount(), 2);
  // Output indices start at the first output, so output 0 is parameter 1. With two outputs, index
  // 2 gives null.
  EXPECT_EQ(command.GetOutputParameter(0), command.GetParameter(1));
  EXPECT_EQ(command.GetOutputParameter(2), nullptr);

  command.SetParameter(2, KRN::TYPE_INT, 1, 0, nullptr, nullptr);  // an input after an output
  EXPECT_FALSE(command.IsParameterOrderValid());
}

TEST(OldCommand, ParameterListOwnsSingleLeadingInputsOnly) {
  COMMAND_DESC command;
  command.Init(1, 5);
  command.SetParameter(0, KRN::TYPE_INT, 1, 0, nullptr, nullptr);
  command.SetParameter(1, KRN::TYPE_VECTOR, 1, 0, nullptr, nullptr);
  command.SetParameter(2, KRN::TYPE_FLOAT, 3, 0, nullptr, nullptr);  // an array
  command.SetParameter(3, KRN::TYPE_INT, 1, 0, nullptr, nullptr);    // single, but after the array
  command.SetParameter(4, KRN::TYPE_BOOL, 1, 1, nullptr, nullptr);
  // Made with two entries; building the list resizes it to the five the command declares.
  PARAMETER_ARRAY stack(2);
  command.BuildParameterList(stack);
  ASSERT_EQ(stack.GetCount(), 5);
  // Ownership runs from the start and stops at the first parameter that is not a single input. The
  // float[3] at index 2 ends the run, so the int at index 3 is borrowed although it would qualify
  // alone.
  const int32_t ownership[] = {1, 1, 0, 0, 0};
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(stack.GetEntry(i)->GetOwnership(), ownership[i]) << i;
    EXPECT_EQ(stack.GetDeclaration(i), command.GetParameter(i)) << i;
    // Even the owned entries have no storage until data is set.
    EXPECT_EQ(stack.GetEntry(i)->GetData(), nullptr) << i;
  }
  // The four inputs come first, so input 3 is entry 3, while output 0 is entry 4.
  EXPECT_EQ(stack.GetInputCount(), 4);
  EXPECT_EQ(stack.GetOutputCount(), 1);
  EXPECT_EQ(stack.GetOutput(0), stack.GetEntry(4));
  EXPECT_EQ(stack.GetInput(3), stack.GetEntry(3));
  EXPECT_EQ(stack.GetInput(4), nullptr);
}

// ------------------------------------------------------------ PARAMETER

TEST(OldParameter, BorrowedDataIsSharedOwnedDataIsCopied) {
  // Entries keep a pointer to their declaration, not a copy, so declarations must outlive the
  // stacks that use them.
  const PARAMETER_DESC single(KRN::TYPE_INT, 1, 0);
  const PARAMETER_DESC output(KRN::TYPE_INT, 1, 1);
  int32_t input = 7;
  int32_t result = -1;
  {
    PARAMETER_ARRAY stack(2);
    stack.SetEntry(0, &single, PARAMETER::OWNED, &input);
    stack.SetEntry(1, &output, PARAMETER::BORROWED, &result);
    // The owned entry has its own storage, while the borrowed one points straight at result.
    EXPECT_NE(stack.GetEntry(0)->GetData(), &input);
    EXPECT_EQ(stack.GetEntry(1)->GetData(), &result);
    input = 8;  // the owned copy does not follow
    EXPECT_EQ(stack.GetInt(0), 7);
    // A command writes its result into the caller's storage.
    EXPECT_TRUE(stack.SetInt(1, 42));
    EXPECT_EQ(result, 42);

    // Copies of the stack copy owned data and share borrowed data.
    PARAMETER_ARRAY copy(stack);
    EXPECT_NE(copy.GetEntry(0)->GetData(), stack.GetEntry(0)->GetData());
    EXPECT_EQ(copy.GetInt(0), 7);
    EXPECT_EQ(copy.GetEntry(1)->GetData(), &result);
    copy.SetInt(0, 9);
    EXPECT_EQ(stack.GetInt(0), 7);
    // Self-assignment: freeing the owned storage before copying from it would lose the 9.
    PARAMETER_ARRAY& self = copy;
    copy = self;
    EXPECT_EQ(copy.GetInt(0), 9);
  }
  // The borrowed storage was not freed with the stacks (the sanitizer build
  // would see a wrong free) and still holds the result.
  EXPECT_EQ(result, 42);
  EXPECT_EQ(input, 8);
}

TEST(OldParameter, StringsAreCopiedOneByOne) {
  const PARAMETER_DESC pair(KRN::TYPE_STRING, 2, 0);
  VYN_STRING source[2] = {VYN_STRING("left"), VYN_STRING("right")};
  PARAMETER parameter;
  // Two elements are declared, so Init reads two strings from source.
  parameter.Init(&pair, PARAMETER::OWNED, source);
  source[0] = "changed";
  source[1].Clear();
  const auto* copies = static_cast<const VYN_STRING*>(parameter.GetTypedData(KRN::TYPE_STRING));
  ASSERT_NE(copies, nullptr);
  EXPECT_STREQ(copies[0].GetBuffer(), "left");
  EXPECT_STREQ(copies[1].GetBuffer(), "right");
  // Separate buffers show that each string was truly copied; a bytewise copy would share them, and
  // both sides would then free the same memory.
  EXPECT_NE(copies[0].GetRawBuffer(), source[0].GetRawBuffer());
  // Without an index, GetString reads the first element.
  EXPECT_STREQ(parameter.GetString().GetBuffer(), "left");

  // The storage is reused by later sets; a null source leaves it as it is.
  parameter.SetData(source);
  // The same address as before, so the copies pointer stays valid for the checks that follow.
  EXPECT_EQ(parameter.GetTypedData(KRN::TYPE_STRING), copies);
  EXPECT_STREQ(copies[0].GetBuffer(), "changed");
  EXPECT_TRUE(copies[1].IsEmpty());
  // Replaces the first element only; the null set on the next line must then leave it alone.
  parameter.SetString(VYN_STRING("first"));
  parameter.SetData(nullptr);
  EXPECT_STREQ(copies[0].GetBuffer(), "first");

  PARAMETER copy(parameter);
  EXPECT_STREQ(static_cast<const VYN_STRING*>(copy.GetTypedData(KRN::TYPE_STRING))[0].GetBuffer(), "first");
}

TEST(OldParameter, TypedValuesRoundTrip) {
  const PARAMETER_DESC vector(KRN::TYPE_VECTOR, 1, 0);
  const PARAMETER_DESC color(KRN::TYPE_COLOR, 1, 0);
  const PARAMETER_DESC colorFloat(KRN::TYPE_COLOR_FLOAT, 1, 0);
  const PARAMETER_DESC quaternion(KRN::TYPE_QUATERNION, 1, 0);
  const PARAMETER_DESC point2d(KRN::TYPE_POINT2D, 1, 0);
  const PARAMETER_DESC objectId(KRN::TYPE_OBJECT_ID, 1, 0);
  const PARAMETER_DESC text(KRN::TYPE_CHAR, 8, 0);

  PARAMETER_ARRAY stack(7);
  stack.InitEntry(0, &vector, PARAMETER::OWNED);
  stack.InitEntry(1, &color, PARAMETER::OWNED);
  stack.InitEntry(2, &colorFloat, PARAMETER::OWNED);
  stack.InitEntry(3, &quaternion, PARAMETER::OWNED);
  stack.InitEntry(4, &point2d, PARAMETER::OWNED);
  stack.InitEntry(5, &objectId, PARAMETER::OWNED);
  stack.InitEntry(6, &text, PARAMETER::OWNED);

  // Fresh storage: zeros, and identity quaternions.
  stack.SetEntryData(3, nullptr);
  EXPECT_EQ(stack.GetQuaternion(3).w, 1.0f);

  EXPECT_TRUE(stack.SetVector(0, VECTOR(1.0f, 2.0f, 3.0f)));
  EXPECT_TRUE(stack.SetColor(1, COLOR(0x80FF0001u)));
  EXPECT_TRUE(stack.SetColorFloat(2, COLOR_FLOAT(0.5f, 0.25f, 0.125f, 1.0f)));
  EXPECT_TRUE(stack.SetQuaternion(3, QUATERNION(0.0f, 0.0f, 1.0f, 0.0f)));
  EXPECT_TRUE(stack.SetPoint2D(4, POINT2D(4.0f, 5.0f)));
  EXPECT_TRUE(stack.SetObjectId(5, OBJECT_ID(0x11006, -3)));
  EXPECT_TRUE(stack.SetText(6, "a long name"));

  EXPECT_EQ(stack.GetVector(0).z, 3.0f);
  EXPECT_EQ(stack.GetColor(1).value, 0x80FF0001u);
  // Alpha is the first constructor argument: 0.5 is read back as a.
  EXPECT_EQ(stack.GetColorFloat(2).a, 0.5f);
  // The third constructor argument lands in y, as w comes first.
  EXPECT_EQ(stack.GetQuaternion(3).y, 1.0f);
  EXPECT_EQ(stack.GetPoint2D(4).y, 5.0f);
  EXPECT_TRUE(stack.GetObjectId(5) == OBJECT_ID(0x11006, -3));
  EXPECT_STREQ(stack.GetText(6).GetBuffer(), "a long ");  // at most 7 characters and a zero
}

TEST(OldParameter, MisuseIsRefused) {
  FAILURE_CAPTURE capture;
  const PARAMETER_DESC boolean(KRN::TYPE_BOOL, 1, 0);
  const PARAMETER_DESC unknown(0x20001, 1, 0);
  const PARAMETER_DESC output(KRN::TYPE_INT, 1, 1);

  PARAMETER parameter;
  parameter.Init(&boolean, PARAMETER::OWNED, nullptr);
  parameter.SetBool(true);
  // The count is taken after valid use, so only the mismatched accesses below add to it.
  const int before = Warnings(capture);
  // A read or write of another type than the declared one: default, nothing
  // written.
  EXPECT_TRUE(parameter.GetString().IsEmpty());
  EXPECT_FALSE(parameter.SetVector(VECTOR(1.0f, 1.0f, 1.0f)));
  EXPECT_EQ(parameter.GetBool(), 1);
  EXPECT_EQ(parameter.GetTypedData(KRN::TYPE_VECTOR), nullptr);
  // Three mismatched calls come before this, yet just two warnings are expected.
  EXPECT_EQ(Warnings(capture), before + 2);

  // A type outside the kernel's gets no storage.
  PARAMETER strange;
  strange.Init(&unknown, PARAMETER::OWNED, nullptr);
  EXPECT_EQ(strange.GetData(), nullptr);
  // The address passed does not matter; with no storage there is nowhere to copy it.
  EXPECT_FALSE(strange.SetData(&parameter));

  // A borrowed output without the caller's storage cannot be written.
  PARAMETER result;
  result.Init(&output, PARAMETER::BORROWED, nullptr);
  EXPECT_FALSE(result.SetInt(3));

  // Re-declaring a parameter frees the storage of the old declaration.
  const PARAMETER_DESC strings(KRN::TYPE_STRING, 3, 0);
  PARAMETER redeclared;
  VYN_STRING three[3] = {VYN_STRING("a"), VYN_STRING("b"), VYN_STRING("c")};
  // Owned storage for three strings, which the redeclaration must destroy as strings and not as
  // raw bytes.
  redeclared.Init(&strings, PARAMETER::OWNED, three);
  redeclared.InitDeclaration(&boolean, PARAMETER::OWNED);
  // Null again: the bool gets its storage only when SetBool runs.
  EXPECT_EQ(redeclared.GetData(), nullptr);
  redeclared.SetBool(true);
  EXPECT_EQ(redeclared.GetBool(), 1);

  // Index 0 is the only valid one. Outside it, reads give null or zero and writes return false,
  // for negative indices as well.
  PARAMETER_ARRAY stack(1);
  EXPECT_EQ(stack.GetEntry(1), nullptr);
  EXPECT_FALSE(stack.SetInt(3, 1));
  EXPECT_EQ(stack.GetInt(-1), 0);
  EXPECT_FALSE(stack.SetEntry(1, &boolean, 1, nullptr));
}

TEST(OldParameter, EntityNameOfAnObjectId) {
  FAILURE_CAPTURE capture;
  TEST::LINKS_GUARD links;
  const PARAMETER_DESC declaration(KRN::TYPE_OBJECT_ID, 1, 0);
  PARAMETER parameter;
  const OBJECT_ID id(0x11006, 12);
  // The id is read through its address and copied, as the entry is owned.
  parameter.Init(&declaration, PARAMETER::OWNED, &id);

  // This program's old database answers no name: a failure.
  EXPECT_EQ(parameter.GetEntityName(0), nullptr);
  EXPECT_EQ(capture.Failures(), 1);
  // Answers for this one pair of type and object only, so the name shows that both halves of the
  // stored id were passed on.
  KCOM::GetOldDatabaseLinks().recordScriptUse = [](int32_t type, int32_t object) {
    return type == 0x11006 && object == 12 ? "door" : nullptr;
  };
  // Type 0 accepts an id of whatever type; another value has to equal the stored type, or the
  // result is null and a failure is reported.
  EXPECT_STREQ(parameter.GetEntityName(0), "door");
  EXPECT_STREQ(parameter.GetEntityName(0x11006), "door");
  EXPECT_EQ(parameter.GetEntityName(0x11005), nullptr);  // another type
  EXPECT_EQ(capture.Failures(), 2);
}

// ------------------------------------------------------- PARAMETER_LIST

TEST(OldParameterList, StreamFormAndLookups) {
  PARAMETER_LIST list(1);
  // On success the result is the index that was written.
  EXPECT_EQ(list.SetEntry(0, 5, 7), 0u);
  MEM_STREAM out;
  list.Write(out);
  // Three little-endian 32-bit numbers: the count 1, then key 5 and value 7.
  const std::vector<uint8_t> expected = {1, 0, 0, 0, 5, 0, 0, 0, 7, 0, 0, 0};
  ASSERT_EQ(out.GetSize(), 12);
  EXPECT_EQ(std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + 12), expected);

  // Starts with room for three entries; Read replaces that count with the stream's.
  PARAMETER_LIST back(3);
  // Writing left the position at the end, so the stream has to be switched to reading and rewound.
  out.SetModeRead();
  out.Rewind();
  ASSERT_TRUE(back.Read(out));
  EXPECT_EQ(back.GetCount(), 1u);
  EXPECT_EQ(back.FindValue(5), 7);
  EXPECT_EQ(back.FindKey(7), 5);
  // A missing key gives 0, which looks the same as a stored 0, whereas an index out of range gives
  // -1.
  EXPECT_EQ(back.FindValue(6), 0);
  EXPECT_EQ(back.GetKey(1), -1);
  EXPECT_EQ(back.GetValue(1), -1);
  EXPECT_FALSE(back.SetKey(1, 3));
  EXPECT_TRUE(back.SetValueOfKey(5, 8));
  EXPECT_FALSE(back.SetValueOfKey(6, 8));
  EXPECT_EQ(back.SetEntry(4, 9, 1), 1u);  // no entry has key 9: the count

  // A count the stream cannot hold is refused, the list unchanged.
  FAILURE_CAPTURE capture;
  // Claims three entries, which need 4 + 3 * 8 = 28 bytes, but supplies 12.
  std::vector<uint8_t> lying = {3, 0, 0, 0, 5, 0, 0, 0, 7, 0, 0, 0};
  MEM_STREAM in(lying.data(), static_cast<int32_t>(lying.size()));
  EXPECT_FALSE(back.Read(in));
  EXPECT_EQ(back.GetCount(), 1u);
  // Still the 8 set above, so the refusal came before any entry was overwritten.
  EXPECT_EQ(back.FindValue(5), 8);
  // The largest 32-bit count. Multiplied by 8 in 32 bits it turns into -8 when signed, which would
  // slip past a simple size comparison.
  std::vector<uint8_t> huge = {0xFF, 0xFF, 0xFF, 0xFF};
  MEM_STREAM in2(huge.data(), 4);
  EXPECT_FALSE(back.Read(in2));
}

// ------------------------------------------------------------ COM_OBJECT

TEST(OldComObject, Links) {
  RECORDING_OBJECT object;
  RECORDING_OBJECT others[9];
  EXPECT_EQ(object.GetNextLink(nullptr), nullptr);  // the first slot, free
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(object.AddLink(&others[i]));
  // There are eight slots, so the ninth link is refused.
  EXPECT_FALSE(object.AddLink(&others[8]));
  EXPECT_EQ(object.GetNextLink(nullptr), &others[0]);
  EXPECT_EQ(object.GetNextLink(&others[2]), &others[3]);
  // Null both after the last slot and, on the next line, for an object that is not linked.
  EXPECT_EQ(object.GetNextLink(&others[7]), nullptr);
  EXPECT_EQ(object.GetNextLink(&others[8]), nullptr);
  EXPECT_TRUE(object.RemoveLink(&others[0]));
  EXPECT_FALSE(object.RemoveLink(&others[0]));
  // Removal leaves a hole and shifts nothing. A walk from null reads slot 0 as it is, so it ends
  // at once although seven links remain.
  EXPECT_EQ(object.GetNextLink(nullptr), nullptr);
  // The new link fills the freed slot 0, ahead of older links.
  EXPECT_TRUE(object.AddLink(&others[8]));
  EXPECT_EQ(object.GetLink(0), &others[8]);
}

TEST(OldComObject, ForwardCommand) {
  RECORDING_OBJECT object;
  PARAMETER_ARRAY stack;
  // No links: the object runs the command itself.
  EXPECT_TRUE(object.ForwardCommand(12, stack));
  EXPECT_EQ(object.commands, std::vector<int32_t>{12});

  // A linked object whose map takes the id runs it as its mapped command.
  RECORDING_OBJECT taker;
  RECORDING_OBJECT zeroMapped;
  RECORDING_OBJECT unmapped;
  taker.ResetCommandMap(2);
  // Entry 1 maps command 13 to 99; the result is the index written.
  EXPECT_EQ(taker.SetCommandMapEntry(1, 13, 99), 1u);
  zeroMapped.ResetCommandMap(1);
  // Mapping to 0 counts as not taking the command.
  zeroMapped.SetCommandMapEntry(0, 13, 0);
  // The taker is linked last, so forwarding has to get past two links that do not take the
  // command.
  object.AddLink(&unmapped);
  object.AddLink(&zeroMapped);
  object.AddLink(&taker);
  EXPECT_TRUE(object.ForwardCommand(13, stack));
  EXPECT_EQ(taker.linkedCommands, std::vector<int32_t>{99});
  EXPECT_EQ(taker.linkedFlags, std::vector<int32_t>{1});
  EXPECT_TRUE(zeroMapped.linkedCommands.empty());
  EXPECT_TRUE(unmapped.linkedCommands.empty());
  // Command 13 is absent here: once a link takes a command, the object does not run it as well.
  EXPECT_EQ(object.commands, std::vector<int32_t>{12});

  // No link takes 14: back to the object.
  EXPECT_TRUE(object.ForwardCommand(14, stack));
  EXPECT_EQ(object.commands, (std::vector<int32_t>{12, 14}));
}

TEST(OldComObject, CheckCommandParameters) {
  FAILURE_CAPTURE capture;
  TEST_DESC type;
  RECORDING_OBJECT object(&type);
  PARAMETER_ARRAY stack;
  // The type fills the stack from its own declarations, so an untouched stack must pass.
  ASSERT_TRUE(type.GetCommandParameters(TEST_DESC::COMMAND_MOVE, stack));
  EXPECT_TRUE(object.CheckCommandParameters(TEST_DESC::COMMAND_MOVE, stack));

  // The second entry declared int where the command declares float[3].
  const PARAMETER_DESC wrong(KRN::TYPE_INT, 3, 0);
  // The count of 3 is right and only the type differs, so the refusal comes from the type
  // comparison.
  stack.InitEntry(1, &wrong, PARAMETER::BORROWED);
  const int warnings = Warnings(capture);
  EXPECT_FALSE(object.CheckCommandParameters(TEST_DESC::COMMAND_MOVE, stack));
  EXPECT_EQ(Warnings(capture), warnings + 1);

  PARAMETER_ARRAY shorter(2);
  EXPECT_FALSE(object.CheckCommandParameters(TEST_DESC::COMMAND_MOVE, shorter));

  // (out, in) fails its order check before the stack is looked at.
  PARAMETER_ARRAY swap;
  // Building the stack succeeds even with the wrong order; it is the check that refuses it.
  ASSERT_TRUE(type.GetCommandParameters(TEST_DESC::COMMAND_SWAP, swap));
  EXPECT_FALSE(object.CheckCommandParameters(TEST_DESC::COMMAND_SWAP, swap));
  // The only failure so far; the type mismatch above was a warning.
  EXPECT_EQ(capture.Failures(), 1);

  EXPECT_FALSE(object.CheckCommandParameters(77, stack));  // no such command
  // Without a type there are no declarations to compare against.
  RECORDING_OBJECT typeless;
  EXPECT_FALSE(typeless.CheckCommandParameters(TEST_DESC::COMMAND_MOVE, stack));
}

TEST(OldComObject, LoadingRegistrationAndNames) {
  FAILURE_CAPTURE capture;
  TEST::LINKS_GUARD links;
  {
    // Lives in an inner block so that its destructor runs before the last failure count is read.
    RECORDING_OBJECT object;
    EXPECT_FALSE(object.IsLoaded());
    // Nothing queued could load it: the wait ends with a warning.
    const int warnings = Warnings(capture);
    // Must return even though the object never loads; waiting on for a load that cannot come would
    // hang the test.
    object.WaitUntilLoaded();
    EXPECT_EQ(Warnings(capture), warnings + 1);
    object.SetFlag1();
    EXPECT_TRUE(object.IsLoaded());
    object.WaitUntilLoaded();  // at once
    EXPECT_EQ(Warnings(capture), warnings + 1);

    EXPECT_EQ(object.GetName(), nullptr);
    KCOM::GetOldDatabaseLinks().indexName = [](const KCOM::INDEX*) { return "lamp"; };
    EXPECT_EQ(object.GetName(), nullptr);  // no name source yet
    // Stands in for an index only by its address: the lambda ignores its argument, so these bytes
    // are never read as one.
    alignas(8) static char entry[8];
    object.SetNameSource(reinterpret_cast<KCOM::INDEX*>(entry));
    EXPECT_STREQ(object.GetName(), "lamp");

    EXPECT_EQ(object.GetChunkCount(), 1);
    EXPECT_TRUE(object.GetChunk(0)->HasTag("OBJDATA"));
    EXPECT_EQ(object.GetChunk(0)->GetVersion(), 3);
    EXPECT_EQ(object.GetChunk(1), nullptr);
    // A default chunk carries eight underscores as its tag.
    EXPECT_TRUE(KCOM::OLD_CHUNK().HasTag("________"));

    // Done last, so that the object is still registered when the block ends.
    object.SetRegistered(true);
    EXPECT_EQ(capture.Failures(), 0);
  }
  // Destroying a registered object is reported.
  EXPECT_EQ(capture.Failures(), 1);

  KCOM::COM_OBJECT::SetTraceLoads(true);
  EXPECT_TRUE(KCOM::COM_OBJECT::IsTraceLoads());
  // The switch is static, so it is turned off again for the tests that follow.
  KCOM::COM_OBJECT::SetTraceLoads(false);
}

// ------------------------------------------------------------- OBJECT_ID

TEST(OldObjectId, ValueAndStreamForm) {
  OBJECT_ID id(0x11006);
  EXPECT_EQ(id.GetId(), 0);
  id.SetId(-5);
  // The address is that of the type, the first of the two numbers.
  EXPECT_EQ(*id.GetAddress(), 0x11006);
  EXPECT_TRUE(id == OBJECT_ID(0x11006, -5));
  EXPECT_TRUE(id != OBJECT_ID(0x11006, 5));
  // Changing the type resets the id to 0, so set the type first when both change.
  id.SetType(0x11002);
  EXPECT_TRUE(id == OBJECT_ID(0x11002, 0));
  EXPECT_EQ(id.GetName(), nullptr);

  MEM_STREAM out;
  OBJECT_ID(0x11006, -5).Write(out);
  // Little-endian, type before id: 0x00011006 becomes 06 10 01 00, and -5, which is 0xFFFFFFFB,
  // becomes FB FF FF FF.
  const std::vector<uint8_t> expected = {0x06, 0x10, 0x01, 0x00, 0xFB, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(out.GetSize(), 8);
  EXPECT_EQ(std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + 8), expected);
  out.SetModeRead();
  out.Rewind();
  OBJECT_ID back;
  ASSERT_TRUE(back.Read(out));
  EXPECT_TRUE(back == OBJECT_ID(0x11006, -5));

  FAILURE_CAPTURE capture;
  // One byte short of the eight needed. The const_cast is there because the stream takes a
  // writable pointer; the test only reads through it.
  MEM_STREAM shortStream(const_cast<uint8_t*>(expected.data()), 7);
  EXPECT_FALSE(back.Read(shortStream));
  // A failed read leaves the earlier value whole, even though the four type bytes were available.
  EXPECT_TRUE(back == OBJECT_ID(0x11006, -5));
}

}  // namespace
}  // namespace VYN
