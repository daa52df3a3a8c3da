// Byte-code blocks, the hash, the allocators, methods and class info.

#include <cstring>

#include "VM/Tests/VmTestSupport.h"

namespace VYN::VM {
namespace {

using TEST::FreeMachineStores;

// Blocks live in static stores, so whatever a test leaves behind is freed after it. The log
// capture is a member and is still in place during that teardown.
class BYTE_CODE_STORE_TEST : public ::testing::Test {
 protected:
  void TearDown() override { FreeMachineStores(); }
  // Makes a block outside the allocator, without initial code, and enters it in the hash. Ids may
  // repeat: inserting does not replace an earlier block.
  static BYTE_CODE* Heap(int32_t id, int32_t size = 8) {
    BYTE_CODE* block = BYTE_CODE::Create(false, nullptr, size, 0, false);
    BYTE_CODE_HTBL::Insert(id, block);
    return block;
  }
  TEST::VM_LOG_CAPTURE m_log;
};

TEST_F(BYTE_CODE_STORE_TEST, HashBucketsDuplicatesAndOrdinals) {
  EXPECT_EQ(BYTE_CODE_HTBL::Find(-1), nullptr);
  BYTE_CODE* three = Heap(3);
  BYTE_CODE* nineteen = Heap(19);
  // Ids 3 and 19 are 16 apart and collide on purpose, so finding them needs the id comparison
  // within a bucket. A negative id uses its magnitude: -3 also lands in 3.
  EXPECT_EQ(BYTE_CODE_HTBL::BucketOf(3), BYTE_CODE_HTBL::BucketOf(19));
  EXPECT_EQ(BYTE_CODE_HTBL::BucketOf(-3), 3);
  EXPECT_EQ(BYTE_CODE_HTBL::Find(3), three);
  EXPECT_EQ(BYTE_CODE_HTBL::Find(19), nineteen);
  // A second block under id 3 hides the first; the bucket lists newest first.
  BYTE_CODE* newer = Heap(3);
  EXPECT_EQ(BYTE_CODE_HTBL::Find(3), newer);
  EXPECT_EQ(BYTE_CODE_HTBL::GetCount(), 3);
  EXPECT_EQ(BYTE_CODE_HTBL::GetByOrdinal(0), newer);
  EXPECT_EQ(BYTE_CODE_HTBL::GetByOrdinal(1), nineteen);
  EXPECT_EQ(BYTE_CODE_HTBL::GetByOrdinal(2), three);
  EXPECT_EQ(BYTE_CODE_HTBL::GetByOrdinal(3), nullptr);
  // Three blocks of 8 bytes; the hidden one still counts.
  EXPECT_EQ(BYTE_CODE::GetTotalSize(), 24);
  // Removing exactly the older block keeps the newer one found.
  EXPECT_TRUE(BYTE_CODE_HTBL::RemoveBlock(three));
  EXPECT_EQ(BYTE_CODE_HTBL::Find(3), newer);
  EXPECT_FALSE(BYTE_CODE_HTBL::RemoveBlock(three));
  BYTE_CODE::Free(three);
  EXPECT_TRUE(BYTE_CODE_HTBL::Remove(3));
  EXPECT_EQ(BYTE_CODE_HTBL::Find(3), nullptr);
  BYTE_CODE::Free(newer);
  BYTE_CODE_HTBL::Clear();
  EXPECT_EQ(BYTE_CODE_HTBL::GetCount(), 0);
}

TEST_F(BYTE_CODE_STORE_TEST, BufferAllocatorRoundsAndIsBounded) {
  BUFFER_ALLOCATOR allocator(16);
  uint8_t* first = allocator.Allocate(5);
  EXPECT_EQ(first, allocator.GetBase());
  // Requests are rounded up to a multiple of 4, so 5 takes 8 and the following 8 fill the buffer
  // of 16.
  EXPECT_EQ(allocator.GetCursor(), allocator.GetBase() + 8);
  EXPECT_EQ(allocator.GetFree(), 8);
  EXPECT_NE(allocator.Allocate(8), nullptr);
  // Nothing beyond the buffer, whatever the caller asks.
  EXPECT_EQ(allocator.Allocate(1), nullptr);
  EXPECT_EQ(allocator.Allocate(-4), nullptr);
  EXPECT_EQ(allocator.GetLeft(), 0);
  // Free is given the requested size and rounds it the same way, so 5 gives back 8.
  EXPECT_EQ(allocator.Free(first, 5), 8);
  EXPECT_EQ(allocator.GetFree(), 8);
}

TEST_F(BYTE_CODE_STORE_TEST, AllocatorBlocksGoBackToTheirPoolAndClearFreesThem) {
  // Room for two blocks and 12 bytes of code: 6 rounds to 8, and 4 more use up both limits.
  BYTE_CODE_ALLOCATOR::Set(new BYTE_CODE_ALLOCATOR(2, 12));
  const uint8_t code[6] = {59, 1, 0, 0, 7, 0};
  BYTE_CODE* a = BYTE_CODE::Create(false, code, 6, 0, true);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(BYTE_CODE_ALLOCATOR::Get()->Owns(a));
  EXPECT_EQ(std::memcmp(a->GetData(), code, 6), 0);
  EXPECT_TRUE(BYTE_CODE_ALLOCATOR::Get()->Holds(a->GetData()));
  BYTE_CODE* b = BYTE_CODE::Create(false, code, 4, 0, true);
  ASSERT_NE(b, nullptr);
  // 8 + 4 bytes fill the buffer exactly; a third block has no room.
  EXPECT_EQ(BYTE_CODE_ALLOCATOR::Get()->GetLeft(), 0);
  EXPECT_EQ(BYTE_CODE::Create(false, code, 4, 0, true), nullptr);
  BYTE_CODE* heap = BYTE_CODE::Create(false, code, 6, 0, false);
  EXPECT_FALSE(BYTE_CODE_ALLOCATOR::Get()->Owns(heap));
  BYTE_CODE_HTBL::Insert(1, a);
  BYTE_CODE_HTBL::Insert(2, b);
  BYTE_CODE_HTBL::Insert(3, heap);
  BYTE_CODE_HTBL::Clear();
  EXPECT_EQ(BYTE_CODE_HTBL::GetCount(), 0);
  // All 12 bytes are back. The heap block was cleared along with the others but adds nothing here.
  EXPECT_EQ(BYTE_CODE_ALLOCATOR::Get()->GetFree(), 12);
}

TEST_F(BYTE_CODE_STORE_TEST, MethodReleasesItsOwnBlockNotTheNewestOfItsId) {
  BYTE_CODE* older = Heap(7);
  BYTE_CODE* newer = Heap(7);
  METHOD_VM method;
  method.SetBlock(older);
  EXPECT_EQ(older->GetReferenceCount(), 1);
  // Dropping the only reference frees the block. A release by id would have hit the newer block,
  // since that is the one Find(7) returns.
  method.SetBlock(nullptr);
  // The older block left the hash and was freed; the newer one is untouched.
  EXPECT_EQ(BYTE_CODE_HTBL::GetCount(), 1);
  EXPECT_EQ(BYTE_CODE_HTBL::Find(7), newer);
}

TEST_F(BYTE_CODE_STORE_TEST, PermanentBlocksOutliveTheirHolders) {
  BYTE_CODE* permanent = Heap(1);
  permanent->SetPermanent(true);
  BYTE_CODE* plain = Heap(2);
  {
    CLASS_VM_INFO info;
    info.AllocateMethods(2);
    info.GetMethod(10, true, 4)->SetBlock(permanent);
    info.GetMethod(11, true, 4)->SetBlock(plain);
    // Both holders let go here, inside the scope: the plain block loses its last reference and
    // leaves the hash, the permanent one stays.
    info.GetMethod(10, false, 4)->SetBlock(nullptr);
    info.GetMethod(11, false, 4)->SetBlock(nullptr);
  }
  EXPECT_EQ(BYTE_CODE_HTBL::Find(1), permanent);
  EXPECT_EQ(BYTE_CODE_HTBL::Find(2), nullptr);
  // Setting a block that the record already holds keeps it alive.
  METHOD_VM method;
  BYTE_CODE* again = Heap(3);
  method.SetBlock(again);
  // Releasing the old block before taking the new one would free it here, as both are the same;
  // the count must stay at 1.
  method.SetBlock(again);
  EXPECT_EQ(again->GetReferenceCount(), 1);
  EXPECT_EQ(BYTE_CODE_HTBL::Find(3), again);
  method.SetBlock(nullptr);
}

TEST_F(BYTE_CODE_STORE_TEST, MethodLookupNamesAndOffsets) {
  CLASS_VM_INFO info;
  // No records have been allocated yet, so even a lookup that may create finds no place.
  EXPECT_EQ(info.GetMethod(1, true, 0), nullptr);
  info.AllocateMethods(2);
  METHOD_VM* five = info.GetMethod(5, true, 3);
  ASSERT_NE(five, nullptr);
  EXPECT_EQ(five->GetClassIndex(), 3);
  // Asking again with create gives the same record, not the free one.
  EXPECT_EQ(info.GetMethod(5, true, 3), five);
  EXPECT_NE(info.GetMethod(6, true, 3), nullptr);
  // Methods 5 and 6 have used both records, so a third number gets null.
  EXPECT_EQ(info.GetMethod(7, true, 3), nullptr);
  EXPECT_EQ(info.GetMethod(7, false, 3), nullptr);
  // Of the three lookups that returned null so far, only one warned.
  EXPECT_EQ(m_log.Warnings(), 1);
  METHOD_VM seven;
  seven.SetNumber(7);
  EXPECT_EQ(seven.GetName(), "Meth_7");
  BYTE_CODE* block = Heap(9, 12);
  five->SetBlock(block);
  EXPECT_EQ(five->GetOffset(block->GetData()), 0);
  EXPECT_EQ(five->GetOffset(block->GetData() + 11), 11);
  // Valid offsets in a block of 12 bytes are 0 to 11; the address just past the end already gives
  // -1, as does a method without a block.
  EXPECT_EQ(five->GetOffset(block->GetData() + 12), -1);
  EXPECT_EQ(seven.GetOffset(block->GetData()), -1);
  five->SetBlock(nullptr);
  EXPECT_EQ(info.GetSize(), 52);
  info.AddEvent(12, nullptr);
  // An event adds 8 to the size, even with a null method: 52 becomes 60.
  EXPECT_EQ(info.GetSize(), 60);
}

}  // namespace
}  // namespace VYN::VM
