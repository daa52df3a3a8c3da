// The class store over assembled BOOT.BTC and CLSS%04d.BTC files: boot,
// loading on demand, shared and permanent blocks, the unload queue.

#include "VM/Tests/VmTestSupport.h"

namespace VYN::VM {
namespace {

using CLASS_STORE_TEST = TEST::VM_FILES_TEST;

// Three levels: Root <- Middle <- Leaf. Middle reuses Root's method 0, Leaf
// reuses Middle's use of it; every class has static data and Root and Leaf
// static code.
const char* const CHAIN = R"(
boot 2 stack 8192 word 77
class 0 Root
  instance 8
  offset 4
  statics 6
  ctor
    59.38 i32 1
  dtor
    59.38 i32 2
  method 0 entry
    59.38 i32 10
  method 1 permanent
    4.7
class 1 Middle
  parent 0
  instance 12
  statics 4
  method 0 shared 0.0 entry
  method 3
    59.24 i16 3
class 2 Leaf
  parent 1
  statics 10
  ctor
    59.38 i32 3
    59.2
  ctor
    59.38 i32 4
  dtor
    59.38 i32 5
  dtor
    59.38 i32 6
  method 0 shared 0.0
  method 5 exit
    4.9
  block
    59.38 i32 99
  event 12 5
  engine 2001
)";

TEST_F(CLASS_STORE_TEST, BootFillsTheTableAndTheBuffersExactly) {
  Files(CHAIN);
  ASSERT_TRUE(CLASS_VM::LoadBoot());
  EXPECT_EQ(CLASS_VM::GetClassCount(), 3);
  EXPECT_EQ(CLASS_VM::GetBootHeaderWord(), 77);
  EXPECT_EQ(CLASS_VM::GetBootClassIndex(), 2);
  EXPECT_EQ(CLASS_VM::GetDefaultStackSize(), 8192);
  CLASS_VM* leaf = CLASS_VM::GetClass(2);
  ASSERT_NE(leaf, nullptr);
  EXPECT_EQ(leaf->GetParentIndex(), 1);
  EXPECT_EQ(leaf->GetClassIndex(), 2);
  EXPECT_FALSE(leaf->IsLoaded());
  EXPECT_EQ(CLASS_VM::FindByGuid(VYN_STRING(TEST::BYTE_CODE_ASSEMBLER::DefaultGuid(2).c_str())), leaf);
  EXPECT_EQ(CLASS_VM::GetClass(-1), nullptr);
  EXPECT_EQ(CLASS_VM::GetClass(3), nullptr);
  // Static code: 2 + 2 blocks of Leaf, 1 + 1 of Root, in file order.
  ASSERT_NE(leaf->GetStatics(), nullptr);
  ASSERT_EQ(leaf->GetStatics()->m_constructors.size(), 2u);
  EXPECT_EQ(leaf->GetStatics()->m_constructors[0]->GetSize(), 12);
  EXPECT_EQ(leaf->GetStatics()->m_constructors[0]->GetData()[4], 3);
  EXPECT_EQ(leaf->GetStatics()->m_destructors[1]->GetData()[4], 6);
  EXPECT_EQ(BYTE_CODE_HTBL::GetCount(), 6);
  EXPECT_EQ(BYTE_CODE_ALLOCATOR::Get()->GetLeft(), 0);
  // Static data of 6, 4 and 10 bytes fill 8 + 4 + 12 exactly.
  for (int32_t i = 0; i < 3; ++i) {
    CLASS_VM* record = CLASS_VM::GetClass(i);
    EXPECT_NE(CLASS_VM::AllocateStaticData(record, record->GetStatics()->m_staticDataSize), nullptr);
  }
  EXPECT_EQ(STATIC_ALLOCATOR::Get()->GetLeft(), 0);
  EXPECT_EQ(CLASS_VM::AllocateStaticData(CLASS_VM::GetClass(0), 20), nullptr);
}

TEST_F(CLASS_STORE_TEST, LoadingAChildLoadsItsParentsFirstAndSharesTheirBlocks) {
  Files(CHAIN);
  ASSERT_TRUE(CLASS_VM::LoadBoot());
  ASSERT_TRUE(CLASS_VM::Load(2));
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(CLASS_VM::GetClass(i)->IsLoaded()) << i;
  CLASS_VM* root = CLASS_VM::GetClass(0);
  CLASS_VM* leaf = CLASS_VM::GetClass(2);
  BYTE_CODE* shared = root->GetInfo()->GetMethod(0, false, 0)->GetBlock();
  ASSERT_NE(shared, nullptr);
  // The child found the parent's block by id: Root was loaded before it.
  EXPECT_EQ(leaf->GetInfo()->GetMethod(0, false, 2)->GetBlock(), shared);
  EXPECT_EQ(shared->GetReferenceCount(), 3);
  EXPECT_EQ(CLASS_VM::GetEntryMethodNumber(root), 0);
  EXPECT_EQ(CLASS_VM::GetExitMethod(leaf)->GetNumber(), 5);
  EXPECT_EQ(CLASS_VM::GetEntryMethod(leaf), nullptr);
  EXPECT_EQ(CLASS_VM::FindMethodOfAddress(leaf, shared->GetData() + 2), leaf->GetInfo()->GetMethod(0, false, 2));
  EXPECT_EQ(leaf->GetInfo()->GetEngineClassId(), 2001);
  EXPECT_EQ(CLASS_VM::FindEvent(leaf, 12), leaf->GetInfo()->GetMethod(5, false, 2)->GetBlock());
  EXPECT_EQ(CLASS_VM::FindEvent(leaf, 13), nullptr);
  ASSERT_NE(leaf->GetInfo()->GetClassBlock(), nullptr);
  EXPECT_EQ(leaf->GetInfo()->GetClassBlock()->GetData()[4], 99);
  // Unloading the parents keeps the block alive while the child holds it.
  CLASS_VM::Unload(0);
  CLASS_VM::Unload(1);
  EXPECT_FALSE(root->IsLoaded());
  EXPECT_EQ(shared->GetReferenceCount(), 1);
  EXPECT_EQ(BYTE_CODE_HTBL::Find(shared->GetId()), shared);
  // The permanent block of Root's method 1 outlives its method.
  EXPECT_NE(BYTE_CODE_HTBL::Find(1), nullptr);
  // The shared block goes with the last class that holds it.
  const auto sharedId = shared->GetId();
  CLASS_VM::Unload(2);
  EXPECT_EQ(BYTE_CODE_HTBL::Find(sharedId), nullptr);
  EXPECT_NE(BYTE_CODE_HTBL::Find(1), nullptr);
  // Loading again reads the files again.
  EXPECT_TRUE(CLASS_VM::Load(2));
}

TEST_F(CLASS_STORE_TEST, AMissingParentFileStopsTheChild) {
  Files(CHAIN);
  ASSERT_TRUE(CLASS_VM::LoadBoot());
  ASSERT_EQ(::remove(PathOf("CLSS0000.BTC").c_str()), 0);
  EXPECT_FALSE(CLASS_VM::Load(2));
  EXPECT_FALSE(CLASS_VM::GetClass(1)->IsLoaded());
  EXPECT_FALSE(CLASS_VM::GetClass(2)->IsLoaded());
  EXPECT_GT(m_log.Warnings(), 0);
}

TEST_F(CLASS_STORE_TEST, IdleClassesAreUnloadedAtTheHundredAndFirstPassOnePerPass) {
  Files(CHAIN);
  ASSERT_TRUE(CLASS_VM::LoadBoot());
  ASSERT_TRUE(CLASS_VM::Load(2));
  CLASS_VM* root = CLASS_VM::GetClass(0);
  CLASS_VM* middle = CLASS_VM::GetClass(1);
  CLASS_VM* leaf = CLASS_VM::GetClass(2);
  // One scheduler pass: two threads leave Root and Leaf; the pass ends with
  // the unload pass.
  CLASS_VM::AddUse(root);
  CLASS_VM::AddUse(leaf);
  CLASS_VM::Release(root);
  CLASS_VM::Release(leaf);
  EXPECT_TRUE(root->HasFlag(CLASS_VM::FLAG_QUEUED));
  for (int32_t pass = 1; pass <= 100; ++pass) CLASS_VM::UnloadPass();
  EXPECT_TRUE(root->IsLoaded());
  EXPECT_TRUE(leaf->IsLoaded());
  CLASS_VM::UnloadPass();  // the 101st: the later queued goes first
  EXPECT_FALSE(leaf->IsLoaded());
  EXPECT_TRUE(root->IsLoaded());
  CLASS_VM::UnloadPass();
  EXPECT_FALSE(root->IsLoaded());
  EXPECT_FALSE(root->HasFlag(CLASS_VM::FLAG_QUEUED));
  EXPECT_EQ(CLASS_VM::GetUnloadQueueLength(), 0);
  // A class used again leaves the queue; pinned and resident classes stay.
  CLASS_VM::AddUse(middle);
  CLASS_VM::Release(middle);
  CLASS_VM::UnloadPass();
  CLASS_VM::AddUse(middle);
  CLASS_VM::UnloadPass();
  EXPECT_EQ(CLASS_VM::GetUnloadQueueLength(), 0);
  CLASS_VM::Release(middle);
  middle->SetFlag(CLASS_VM::FLAG_PINNED, true);
  for (int32_t pass = 0; pass < 150; ++pass) CLASS_VM::UnloadPass();
  EXPECT_TRUE(middle->IsLoaded());
  middle->SetFlag(CLASS_VM::FLAG_PINNED, false);
  middle->SetFlag(CLASS_VM::FLAG_RESIDENT, true);
  CLASS_VM::AddUse(middle);
  CLASS_VM::Release(middle);
  EXPECT_EQ(CLASS_VM::GetUnloadQueueLength(), 0);
  for (int32_t pass = 0; pass < 150; ++pass) CLASS_VM::UnloadPass();
  EXPECT_TRUE(middle->IsLoaded());
}

TEST_F(CLASS_STORE_TEST, NamesFallBackToNumbersWithoutAMap) {
  Files(CHAIN);
  ASSERT_TRUE(CLASS_VM::LoadBoot());
  ASSERT_TRUE(CLASS_VM::Load(2));
  EXPECT_EQ(CLASS_VM::GetName(CLASS_VM::GetClass(2)), "CLASS_2");
  EXPECT_EQ(CLASS_VM::GetClass(2)->GetInfo()->GetMethod(5, false, 2)->GetName(), "Meth_5");
  ASSERT_TRUE(MAP_FILE::Instance().Load(MAP_FILE::GetMapPath().GetBuffer()));
  EXPECT_EQ(CLASS_VM::GetName(CLASS_VM::GetClass(2)), "Leaf");
  EXPECT_EQ(CLASS_VM::GetClass(2)->GetInfo()->GetMethod(5, false, 2)->GetName(), "Leaf_m5");
  EXPECT_EQ(CLASS_VM::FindMethodByName(CLASS_VM::GetClass(1), VYN_STRING("Middle_m3"))->GetNumber(), 3);
  EXPECT_GT(CLASS_VM::GetStructureSize(), 3 * 44);
  CLASS_VM_STATS stats = CLASS_VM::GetMemoryStats();
  EXPECT_EQ(stats.loadedClasses, 3);
  EXPECT_EQ(stats.methods, 6);
  EXPECT_EQ(stats.classesWithStatics, 3);
  EXPECT_EQ(stats.staticBytes, 20);
}

TEST_F(CLASS_STORE_TEST, WithoutBootFileTheMachineTakesThePackedFileAndWithNeitherNothing) {
  EXPECT_FALSE(CLASS_VM::LoadBoot());
  EXPECT_EQ(m_log.Warnings(), 0);
  Packed(CHAIN);
  ASSERT_TRUE(CLASS_VM::LoadBoot());
  EXPECT_TRUE(BYTE_CODE_PACKED_FILE::IsPackedMode());
  EXPECT_EQ(CLASS_VM::GetClassCount(), 3);
}

}  // namespace
}  // namespace VYN::VM
