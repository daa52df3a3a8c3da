#include <gtest/gtest.h>

#include <memory>

#include "ComTestSupport.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"

namespace VYN {
namespace {

using namespace KCOM;
using TEST::NewClass;
using Ptr = std::unique_ptr<CLASS_DESCRIPTOR>;

// Installs the game bucket over a local array for the test's duration.
class ClassIdTableTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallClassIdTableBucket(CLASS_ID_BUCKET_GAME, CLASS_ID_BUCKET_GAME_SIZE, m_game); }
  void TearDown() override { InstallClassIdTableBucket(CLASS_ID_BUCKET_GAME, 0, nullptr); }

  CLASS_DESCRIPTOR* m_game[CLASS_ID_BUCKET_GAME_SIZE] = {};
};

TEST_F(ClassIdTableTest, LookupsInsideAndOutsideTheBuckets) {
  Ptr last(NewClass(CLASS_ID_GAME_LAST, 8, nullptr));
  Ptr beyond(NewClass(CLASS_ID_GAME_LAST + 1, 8, nullptr));
  Ptr bucket3(NewClass(3000, 8, nullptr));
  SetClassIdTableEntry(last.get());
  SetClassIdTableEntry(beyond.get());
  SetClassIdTableEntry(bucket3.get());

  EXPECT_EQ(GetClassIdTableEntry(4193), last.get());
  EXPECT_EQ(m_game[193], last.get());
  // 4194 lies past the game bucket and 3000 in an empty bucket: not in the
  // table, found by the list search only.
  EXPECT_EQ(GetClassIdTableEntry(4194), nullptr);
  EXPECT_EQ(GetClassIdTableEntry(3000), nullptr);
  EXPECT_EQ(FindClassDescriptor(4194), beyond.get());
  EXPECT_EQ(FindClassDescriptor(3000), bucket3.get());
  // An empty slot, id 0, negative ids and ids past the last bucket.
  EXPECT_EQ(GetClassIdTableEntry(4100), nullptr);
  EXPECT_EQ(GetClassIdTableEntry(0), nullptr);
  EXPECT_EQ(GetClassIdTableEntry(-104), nullptr);
  EXPECT_EQ(GetClassIdTableEntry(10000), nullptr);
  EXPECT_EQ(GetClassIdTableEntry(INT32_MIN), nullptr);
  EXPECT_EQ(GetClassIdTableEntry(INT32_MAX), nullptr);
}

TEST_F(ClassIdTableTest, LaterDescriptorReplacesAndDestroyedOneLeavesNoEntry) {
  Ptr first(NewClass(4000, 8, nullptr));
  Ptr second(NewClass(4000, 8, nullptr));
  SetClassIdTableEntry(first.get());
  SetClassIdTableEntry(second.get());
  EXPECT_EQ(GetClassIdTableEntry(4000), second.get());
  // Destroying the replaced one leaves the entry alone.
  first.reset();
  EXPECT_EQ(GetClassIdTableEntry(4000), second.get());
  second.reset();
  EXPECT_EQ(GetClassIdTableEntry(4000), nullptr);
}

TEST_F(ClassIdTableTest, InitAllEntersTheClassesOfInstalledBuckets) {
  Ptr game(NewClass(4040, 8, nullptr));
  InitAllClassDescriptors();
  EXPECT_EQ(GetClassIdTableEntry(4040), game.get());
  // Value types have negative ids: never in the table, still found.
  EXPECT_EQ(FindClassDescriptor(CLASS_ID_INT_TYPE), GetIntType());
}

TEST(ClassIdTable, ModulesInstallTheObjectModelBucket) {
  struct TEST_MODULE : MODULE_ABC {};
  TEST_MODULE module;
  EXPECT_EQ(GetClassIdTableBucketSize(CLASS_ID_BUCKET_OBJECT_MODEL), CLASS_ID_BUCKET_OBJECT_MODEL_SIZE);
  Ptr partition(NewClass(CLASS_ID_COMMUNICATOR_PARTITION, 8, nullptr));
  SetClassIdTableEntry(partition.get());
  EXPECT_EQ(GetClassIdTableEntry(CLASS_ID_COMMUNICATOR_PARTITION), partition.get());
  EXPECT_EQ(GetClassIdTableEntry(11), nullptr);
  // Id 0 has a slot in bucket 0 but is never entered.
  Ptr zero(NewClass(0, 8, nullptr));
  SetClassIdTableEntry(zero.get());
  EXPECT_EQ(GetClassIdTableEntry(0), nullptr);
}

TEST(ClassIdTable, BadBucketsAreRefused) {
  TEST::FAILURE_CAPTURE capture;
  CLASS_DESCRIPTOR* table[4] = {};
  InstallClassIdTableBucket(10, 4, table);
  InstallClassIdTableBucket(-1, 4, table);
  InstallClassIdTableBucket(5, 1001, table);
  InstallClassIdTableBucket(5, 4, nullptr);
  EXPECT_EQ(capture.Failures(), 4);
  EXPECT_EQ(GetClassIdTableBucketSize(5), 0);
  EXPECT_EQ(GetClassIdTableBucketSize(10), 0);
}

}  // namespace
}  // namespace VYN
