/*
 * Checks command descriptors and the parameter declarations they hold: filling slots by index,
 * telling optional from mandatory ones, building a parameter list, and the flag word with its
 * coupled bits. Where misuse is expected, a log capture counts the failure reports; a count that
 * stays the same after a call shows that the call was accepted without one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "KernelCom/Sources/OldCom/CommandDesc.h"
#include "KernelCom/Sources/OldCom/KrnTypeIds.h"
#include "KernelCom/Sources/OldCom/ParameterArray.h"
#include "KernelCom/Tests/ComTestSupport.h"

namespace VYN {
namespace {

TEST(CommandDescriptor, OptionalParametersComeLast) {
  TEST::FAILURE_CAPTURE failures;
  COMMAND_DESC command;
  command.Init(-2, 3);
  command.SetParameter(0, KRN::TYPE_CHAR, 256, 0, "name", "the name");
  command.SetParameter(1, KRN::TYPE_INT, 1, 1, nullptr, nullptr);
  command.SetParameter(2, KRN::TYPE_BOOL, 1, 1, nullptr, nullptr);
  EXPECT_EQ(command.GetMandatoryCount(), 1);
  EXPECT_EQ(command.GetOptionalCount(), 2);
  EXPECT_TRUE(command.AreOptionalParametersLast());
  EXPECT_EQ(command.GetOptionalParameter(0), command.GetParameter(1));
  // Optional parameters are numbered among themselves: 0 is slot 1, 1 is slot 2, and 2 is past the
  // last, hence null.
  EXPECT_EQ(command.GetOptionalParameter(2), nullptr);

  // Index equal to the count: reported, nothing changes.
  command.SetParameter(3, KRN::TYPE_INT, 1, 0, nullptr, nullptr);
  EXPECT_EQ(failures.Failures(), 1);
  EXPECT_EQ(command.GetParameterCount(), 3);

  // Slot 2 becomes mandatory behind the optional slot 1. The setter accepts this without a report;
  // only the query tells that the order is broken.
  command.SetParameter(2, KRN::TYPE_INT, 1, 0, nullptr, nullptr);
  EXPECT_FALSE(command.AreOptionalParametersLast());
  EXPECT_EQ(failures.Failures(), 1);

  std::unique_ptr<PARAMETER_ARRAY> list(command.BuildParameterList());
  ASSERT_EQ(list->GetCount(), 3);
  // The list points at the command's own declarations, not at copies, so the command must outlive
  // it. The caller owns the list.
  EXPECT_EQ(list->GetDeclaration(0), command.GetParameter(0));
}

TEST(CommandDescriptor, ParameterDeclarationsAreFilledEvenWithAForeignType) {
  TEST::FAILURE_CAPTURE failures;
  PARAMETER_DESC blank;
  EXPECT_FALSE(blank.IsSet());
  EXPECT_STREQ(blank.GetName(), "unknown");
  EXPECT_EQ(blank.GetType(), 0);

  PARAMETER_DESC parameter;
  // Type 4 is no old type id: that is reported once, yet the fields are stored all the same.
  parameter.Set(4, 2, 1, nullptr, nullptr);
  EXPECT_EQ(failures.Failures(), 1);
  EXPECT_TRUE(parameter.IsSet());
  EXPECT_EQ(parameter.GetType(), 4);
  EXPECT_EQ(parameter.GetCount(), 2u);
  EXPECT_EQ(parameter.GetOptional(), 1);
  EXPECT_STREQ(parameter.GetName(), "unknown");
  EXPECT_FALSE(PARAMETER_DESC::IsOldTypeId(4));
  EXPECT_TRUE(PARAMETER_DESC::IsOldTypeId(KRN::TYPE_INT));

  const PARAMETER_DESC named(KRN::TYPE_FLOAT, 3, 0, "ANameFarLongerThanThirtyOneCharacters", "help");
  EXPECT_TRUE(named.IsSet());
  // The 37 characters are cut to the first 31.
  EXPECT_STREQ(named.GetName(), "ANameFarLongerThanThirtyOneChar");
  EXPECT_EQ(named.GetDescription(), "help");
  // Names and descriptions are not compared.
  EXPECT_EQ(named, PARAMETER_DESC(KRN::TYPE_FLOAT, 3, 0));
  EXPECT_NE(named, PARAMETER_DESC(KRN::TYPE_FLOAT, 3, 1));
  EXPECT_EQ(failures.Failures(), 1);
}

TEST(CommandDescriptor, ConstructorsFlagsAndName) {
  const COMMAND_DESC blank;
  EXPECT_FALSE(blank.IsInitialised());
  // Without an id the flags start with bit 3 set (8), with an id they start at 0.
  EXPECT_EQ(blank.GetFlags(), 8u);
  const COMMAND_DESC numbered(7);
  EXPECT_EQ(numbered.GetId(), 7);
  EXPECT_EQ(numbered.GetFlags(), 0u);
  EXPECT_EQ(numbered.GetParameterCount(), 0);
  const COMMAND_DESC declared(9, 2, new PARAMETER_DESC[2]);
  EXPECT_EQ(declared.GetParameterCount(), 2);
  EXPECT_NE(declared.GetParameter(1), nullptr);

  COMMAND_DESC command;
  command.InitEmpty(-5);
  EXPECT_TRUE(command.IsInitialised());
  EXPECT_EQ(command.GetId(), -5);
  command.SetName("Wait");
  char buffer[COMMAND_DESC::NAME_SIZE];
  const char* after = command.CopyName(buffer);
  EXPECT_STREQ(buffer, "Wait");
  // The answer points into the command's own name, past its closing zero: four letters and the
  // zero make 5.
  EXPECT_EQ(after, command.GetName() + 5);
  EXPECT_EQ(command.GetNameString(), "Wait");

  // Bits 4 and 5 clear bit 3 whichever way they are set.
  const struct {
    void (COMMAND_DESC::*set)(bool);
    bool on;
    uint32_t flags;
  } steps[] = {
      {&COMMAND_DESC::SetFlagBit0, true, 0x9},  {&COMMAND_DESC::SetFlagBit2, true, 0xD},
      {&COMMAND_DESC::SetFlagBit4, true, 0x15}, {&COMMAND_DESC::SetFlagBit3, true, 0x1D},
      {&COMMAND_DESC::SetFlagBit5, false, 0x15}, {&COMMAND_DESC::SetFlagBit0, false, 0x14},
      {&COMMAND_DESC::SetFlagBit1, true, 0x16}, {&COMMAND_DESC::SetFlagBit4, false, 0x6},
  };
  // The steps act on one descriptor, so their order matters. From 8, bit 0 gives 0x9 and bit 2
  // gives 0xD; setting bit 4 adds 0x10 and drops 0x8, giving 0x15. Later, switching bit 5 off at
  // 0x1D changes bit 3 alone, back to 0x15.
  COMMAND_DESC flagged;
  for (const auto& step : steps) {
    (flagged.*step.set)(step.on);
    EXPECT_EQ(flagged.GetFlags(), step.flags);
  }
  EXPECT_EQ(flagged.GetFlagBit1(), 1);
  EXPECT_EQ(flagged.GetFlagBit2(), 1);
  EXPECT_EQ(flagged.GetFlagBit3(), 0);
  EXPECT_EQ(flagged.GetFlagBit4(), 0);
}

}  // namespace
}  // namespace VYN
