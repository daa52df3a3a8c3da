/*
 * Checks the two forms of an object's identity: the 32-bit word with the class id above bit 19 and
 * a signed object id in the low 19 bits, and the COM_ID pair with its stream and text forms.
 * Packing and unpacking have to be exact inverses, and ids outside the ranges give a null word
 * with a warning.
 */
#include <gtest/gtest.h>

#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Tests/ComTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {
namespace {

TEST(PackedComId, UnpacksClassAndSignedObjectId) {
  struct CASE {
    uint32_t value;
    int32_t classId;
    int32_t objectId;
  };
  // With all 19 low bits set, 0x7FFFF reads as -1; 0x40000 is the sign bit alone, giving -262144,
  // the lowest object id. 8191 is the highest class id 13 bits can hold.
  const CASE cases[] = {
      {(5u << 19) | 1u, 5, 1},
      {(4u << 19) | 0x7FFFFu, 4, -1},
      {(8191u << 19) | 0x40000u, 8191, -262144},
      {(3u << 19) | 0x3FFFFu, 3, 262143},
      {0u, 0, 0},
  };
  for (const CASE& c : cases) {
    const PACKED_COM_ID packed(c.value);
    EXPECT_EQ(packed.GetClassId(), c.classId) << std::hex << c.value;
    EXPECT_EQ(packed.GetObjectId(), c.objectId) << std::hex << c.value;
    EXPECT_EQ(PACKED_COM_ID::Pack(c.classId, c.objectId).GetValue(), c.value);
  }
  EXPECT_TRUE(PACKED_COM_ID(0).IsNull());
}

TEST(PackedComId, IdsThatDoNotFitAreRefusedNotWrapped) {
  TEST::FAILURE_CAPTURE failures;
  // 262144 would come back as -262144, class 8192 as class 0.
  EXPECT_TRUE(PACKED_COM_ID::Pack(5, 262144).IsNull());
  EXPECT_TRUE(PACKED_COM_ID::Pack(8192, 1).IsNull());
  EXPECT_TRUE(PACKED_COM_ID::Pack(-1, 1).IsNull());
  EXPECT_EQ(failures.Failures(), 0);
  EXPECT_EQ(failures.Warnings(), 3);
}

TEST(ComId, StreamAndTextForms) {
  const COM_ID id(2006, -15);
  // Two 32-bit ids make the 8 bytes expected below.
  KCORE::MEM_STREAM stream;
  id.Write(stream);
  EXPECT_EQ(stream.GetSize(), 8);
  stream.SeekTo(0);
  COM_ID back;
  back.Read(stream);
  EXPECT_EQ(back, id);
  EXPECT_FALSE(back == COM_ID(2006, 15));

  VYN_STRING text("old text");
  EXPECT_STREQ(id.ToString(text).GetBuffer(), "2006_-15");
  EXPECT_EQ(COM_ID(), COM_ID(0, 0));
}

}  // namespace
}  // namespace VYN
