/*
 * Builds throwaway classes and checks what a class descriptor holds: methods, enum values,
 * attributes, chunk registrations and instance memory. Init prepares the parent first, takes over
 * its entries and then lets the class's own init function add to them, so inherited entries stand
 * in front. Constructing a descriptor enters it in the global class list and destroying it takes
 * it out. That list, the run-time id counter and the live counts are shared by all tests, which is
 * why several compare with a count taken beforehand and leave no descriptor behind.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ComTestSupport.h"
#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/Chunk/Chunk.h"
#include "KernelCom/Sources/ComBasis/AttributeDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/EnumDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"

namespace VYN {
namespace {

using KCOM::CLASS_DESCRIPTOR;
using TEST::FAILURE_CAPTURE;
using TEST::NewClass;
using Ptr = std::unique_ptr<CLASS_DESCRIPTOR>;

// ---- parent-first initialisation ----

std::vector<std::string> s_initOrder;

// The two init functions log their names, so the test sees the order and any repeated run.
void InitParent(CLASS_DESCRIPTOR*) { s_initOrder.push_back("parent"); }
void InitChild(CLASS_DESCRIPTOR*) { s_initOrder.push_back("child"); }

TEST(ClassDescriptorInit, ParentRunsFirstWhereverItStandsInTheList) {
  s_initOrder.clear();
  Ptr parent(NewClass(20001, 8, InitParent));
  Ptr child(NewClass(20002, 8, InitChild, parent.get()));
  // Move the parent behind its child in the list.
  RemoveClassDescriptor(parent.get());
  // The pass now meets the child first, so the order expected below holds only if the child has
  // its parent initialised before itself.
  AddClassDescriptor(parent.get());

  InitAllClassDescriptors();
  EXPECT_EQ(s_initOrder, (std::vector<std::string>{"parent", "child"}));
  EXPECT_EQ(parent->GetState() & CLASS_DESCRIPTOR::STATE_INIT_PENDING, 0u);
  EXPECT_EQ(child->GetState() & CLASS_DESCRIPTOR::STATE_INIT_PENDING, 0u);

  // A second pass changes no table and runs no init function again.
  const int32_t methods = child->GetMethodCount();
  InitAllClassDescriptors();
  // Calling Init on one class directly must be as harmless as a second pass over all.
  child->Init();
  EXPECT_EQ(s_initOrder.size(), 2u);
  EXPECT_EQ(child->GetMethodCount(), methods);
}

TEST(ClassDescriptorInit, ParentChainThatLoopsIsReportedNotRecursed) {
  FAILURE_CAPTURE capture;
  Ptr a(NewClass(20003, 4, nullptr));
  Ptr b(NewClass(20004, 4, nullptr, a.get()));
  // Closes the loop: a's parent is b, and b's parent is a.
  a->SetParent(b.get());
  a->Init();
  EXPECT_GE(capture.Failures(), 1);
  // No class has this id, so the search climbs through every parent and would not end in a loop
  // that goes unnoticed.
  EXPECT_FALSE(a->IsKindOf(12345));
  // Opens the loop again before the two descriptors are destroyed.
  a->SetParent(nullptr);
}

// ---- method numbering and inheritance ----

int32_t s_lastCalled = -1;
// Each stub stores and returns its own number, so a test can tell which callback ran, or that none
// did.
int32_t Method(int32_t n) { return s_lastCalled = n; }
int32_t Construct(void*, void*, void*) { return Method(0); }
int32_t Destruct(void*, void*, void*) { return Method(1); }
int32_t ToText(void*, void*, void*) { return Method(2); }
int32_t Update(void*, void*, void*) { return Method(4); }
int32_t Parent15(void*, void*, void*) { return Method(15); }
int32_t Child16(void*, void*, void*) { return Method(16); }
int32_t Child17(void*, void*, void*) { return Method(17); }
int32_t Child20(void*, void*, void*) { return Method(20); }

// A root class whose table ends at 15, like the communicator base.
void InitSixteen(CLASS_DESCRIPTOR* d) {
  d->SetConstructDestruct(Construct, Destruct);
  d->SetToFromString(ToText, nullptr);
  d->SetUpdateCallback(Update);
  // Eight fillers for 7 to 14. A new method takes the next position in the table, so without them
  // the method meant as 15 would land at 7.
  for (int32_t n = 7; n < 15; ++n) d->AddMethod(n, CLASS_DESCRIPTOR::GetPlaceholderMethod(), CLASS_DESCRIPTOR::Nop);
  d->AddMethod(15, new METHOD_DESCRIPTOR(), Parent15);
}

void InitNumbered(CLASS_DESCRIPTOR* d) {
  d->AddMethod(16, new METHOD_DESCRIPTOR(), Child16);
  d->AddMethod(17, new METHOD_DESCRIPTOR(), Child17);
  // Announced as 20 but placed right after 17, at 18, as the table has no gaps.
  d->AddMethod(20, new METHOD_DESCRIPTOR(), Child20);
}

TEST(ClassDescriptorMethods, NumberIsThePositionInTheTable) {
  Ptr parent(NewClass(20010, 8, InitSixteen));
  Ptr child(NewClass(20011, 8, InitNumbered, parent.get()));
  // Initialises the parent as well, which then has its 16 entries for the child to take over.
  child->Init();
  ASSERT_EQ(parent->GetMethodCount(), 16);
  // The 16 inherited entries and three of its own, so the last position is 18.
  ASSERT_EQ(child->GetMethodCount(), 19);
  EXPECT_EQ(child->GetMethodCallback(16), &Child16);
  EXPECT_EQ(child->GetMethodCallback(17), &Child17);
  EXPECT_EQ(child->GetMethodCallback(18), &Child20);
  EXPECT_EQ(child->CallMethod(18, nullptr, nullptr, nullptr), 20);
  EXPECT_EQ(child->CallMethod(15, nullptr, nullptr, nullptr), 15);
  // Inherited entries share the parent's descriptors.
  EXPECT_EQ(child->GetMethodDescriptor(15), parent->GetMethodDescriptor(15));
}

TEST(ClassDescriptorMethods, ConstructAndDestructAreNotInherited) {
  Ptr parent(NewClass(20012, 8, InitSixteen));
  Ptr child(NewClass(20013, 8, nullptr, parent.get()));
  child->Init();
  EXPECT_NE(parent->GetMethodCallback(0), nullptr);
  EXPECT_NE(parent->GetMethodCallback(1), nullptr);
  // The entries stay in the table without a callback, so the numbers of the methods behind them do
  // not shift.
  EXPECT_EQ(child->GetMethodCallback(0), nullptr);
  EXPECT_EQ(child->GetMethodCallback(1), nullptr);
  EXPECT_EQ(child->GetMethodCallback(2), &ToText);
  EXPECT_EQ(child->GetMethodCallback(4), &Update);
  EXPECT_EQ(child->GetMethodCallback(15), &Parent15);
}

TEST(ClassDescriptorMethods, RootClassGetsTheSevenSystemMethods) {
  Ptr root(NewClass(20014, 8, nullptr));
  root->Init();
  ASSERT_EQ(root->GetMethodCount(), KCOM::SYSTEM_METHOD_COUNT);
  // The entries exist so that the numbering is the same everywhere, but a class without an init
  // function has no callbacks in them.
  for (int32_t n = 0; n < KCOM::SYSTEM_METHOD_COUNT; ++n) EXPECT_EQ(root->GetMethodCallback(n), nullptr) << n;
  // Method 2 returns a string (a record flagged as a system result); method 3
  // returns a boolean (no record).
  const RETURN_TYPE_RECORD* toText = root->GetMethodDescriptor(2)->GetReturnType();
  ASSERT_NE(toText, nullptr);
  EXPECT_TRUE(toText->IsSystemResult());
  EXPECT_EQ(toText->GetStackSize(), 12);
  EXPECT_EQ(root->GetMethodDescriptor(3)->GetReturnType(), nullptr);
}

TEST(ClassDescriptorMethods, CallingAMissingMethodIsReportedNotCalled) {
  FAILURE_CAPTURE capture;
  Ptr root(NewClass(20015, 8, nullptr));
  root->Init();
  // None of the stubs returns -1, so the value shows later whether any of them ran.
  s_lastCalled = -1;
  // Method numbers come from script byte code: beyond the table, negative,
  // or without a callback.
  EXPECT_EQ(root->CallMethod(7, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(root->CallMethod(-1, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(root->CallMethod(1000000, nullptr, nullptr, nullptr), 0);
  // Method 2 is in the table of each root class, but nothing gave this one a callback.
  EXPECT_EQ(root->CallMethod(2, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(capture.Failures(), 4);
  EXPECT_EQ(s_lastCalled, -1);
  EXPECT_EQ(root->GetMethodCallback(-1), nullptr);
  EXPECT_EQ(root->GetMethodCallback(99), nullptr);
}

TEST(ClassDescriptorMethods, OverrideSetsFlag200OnTheOverridingClasssOwnDescriptor) {
  Ptr parent(NewClass(20016, 8, InitSixteen));
  Ptr child(NewClass(20017, 8, nullptr, parent.get()));
  child->Init();
  // The child's entry is at first the parent's descriptor. It gets a descriptor of its own before
  // the flag is set, or the parent would show the flag too.
  child->OverrideMethod(15, Child16);
  EXPECT_EQ(child->GetMethodCallback(15), &Child16);
  EXPECT_EQ(parent->GetMethodCallback(15), &Parent15);
  EXPECT_TRUE(child->GetMethodDescriptor(15)->HasFlag200());
  EXPECT_FALSE(parent->GetMethodDescriptor(15)->HasFlag200());
}

// A descriptor shared by classes (the system methods' of every root class,
// the placeholder, an inherited method) is never changed by one of them: a
// static class, root or derived, marks copies of its own static, and the
// others' stay as they were.
TEST(ClassDescriptorMethods, NoClassChangesADescriptorItShares) {
  Ptr root(NewClass(20021, 8, InitSixteen));
  root->Init();
  KCOM::SINGLETON_DESCRIPTOR staticRoot(VYN_STRING("STATIC_ROOT"), 20022, nullptr, 8, InitSixteen, VYN_STRING(""),
                                        nullptr);
  staticRoot.Init();
  KCOM::SINGLETON_DESCRIPTOR staticChild(VYN_STRING("STATIC_CHILD"), 20023, nullptr, 8, nullptr, VYN_STRING(""),
                                         root.get());
  staticChild.Init();
  // Made after both static classes, so it would inherit any change they had made to the root's
  // descriptors.
  Ptr child(NewClass(20024, 8, nullptr, root.get()));
  child->Init();
  struct CASE {
    const char* name;
    int32_t method;
  };
  // Methods 2 and 3 use descriptors common to all root classes, 8 uses the common placeholder, and
  // 15 is created by the init function for each class.
  const CASE cases[] = {{"to text", 2}, {"from text", 3}, {"the placeholder", 8}, {"the class's own", 15}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(root->GetMethodDescriptor(c.method)->IsStatic());
    EXPECT_FALSE(child->GetMethodDescriptor(c.method)->IsStatic());
    EXPECT_TRUE(staticRoot.GetMethodDescriptor(c.method)->IsStatic());
    EXPECT_TRUE(staticChild.GetMethodDescriptor(c.method)->IsStatic());
  }
  // The non-static child still shares its parent's descriptors.
  EXPECT_EQ(child->GetMethodDescriptor(15), root->GetMethodDescriptor(15));
  EXPECT_NE(staticChild.GetMethodDescriptor(15), root->GetMethodDescriptor(15));
  // A position outside the table answers null.
  EXPECT_EQ(child->GetOwnMethodDescriptor(99), nullptr);
}

TEST(ClassDescriptorMethods, StaticFlagForSizeZeroValueClasses) {
  Ptr sized(NewClass(20018, 4, nullptr));
  Ptr sizeless(NewClass(20019, 0, nullptr));
  auto* a = new METHOD_DESCRIPTOR();
  auto* b = new METHOD_DESCRIPTOR();
  // Adding the method is what sets the flag: in a class of size 0 it becomes static, in one of 4
  // bytes it does not. The flag also makes the two descriptors unequal.
  sized->AddMethod(0, a, nullptr);
  sizeless->AddMethod(0, b, nullptr);
  EXPECT_FALSE(a->IsStatic());
  EXPECT_TRUE(b->IsStatic());
  EXPECT_NE(*a, *b);
}

TEST(ClassDescriptorMethods, FindMethodIndexOnlyKnowsTheEmptyName) {
  Ptr root(NewClass(20020, 8, nullptr));
  root->Init();
  // An empty name matches the first entry, so the answer 0 does not mean that a method was really
  // named.
  EXPECT_EQ(root->FindMethodIndex(VYN_STRING()), 0);
  EXPECT_EQ(root->FindMethodIndex("Construct"), -1);
}

TEST(ClassDescriptorMethods, SharedDescriptorsAreReleasedOnceWhicheverTableGoesFirst) {
  // Has to come before the live count is taken, or these descriptors would be counted as the
  // classes' own.
  CLASS_DESCRIPTOR::GetPlaceholderMethod();  // the shared descriptors exist
  for (bool parentFirst : {true, false}) {
    const int32_t liveBefore = METHOD_DESCRIPTOR::GetLiveCount();
    auto* parent = NewClass(20021, 8, InitSixteen);
    auto* child = NewClass(20022, 8, InitNumbered, parent);
    auto* grandChild = NewClass(20023, 8, nullptr, child);
    grandChild->Init();
    // Parent: 9 own descriptors (8 share the placeholder, one is new); child: 3 new.
    EXPECT_EQ(METHOD_DESCRIPTOR::GetLiveCount(), liveBefore + 4);
    // Every table counts as one holder of each descriptor in it. With the parent gone, child and
    // grandchild still hold method 15, which makes 2; the last table to go frees it.
    if (parentFirst) {
      delete parent;
      // The heirs still hold the inherited descriptors.
      EXPECT_EQ(grandChild->GetMethodDescriptor(15)->GetHolderCount(), 2);
      delete child;
      delete grandChild;
    } else {
      delete grandChild;
      delete child;
      delete parent;
    }
    EXPECT_EQ(METHOD_DESCRIPTOR::GetLiveCount(), liveBefore) << parentFirst;
  }
}

TEST(ClassDescriptorMethods, ClearMethodsEmptiesTheTable) {
  Ptr parent(NewClass(20024, 8, InitSixteen));
  parent->Init();
  // Taken after Init, so it includes the descriptor the class created for method 15. The other 15
  // entries are shared and outlive the table.
  const int32_t liveBefore = METHOD_DESCRIPTOR::GetLiveCount();
  parent->ClearMethods();
  EXPECT_EQ(parent->GetMethodCount(), 0);
  EXPECT_EQ(METHOD_DESCRIPTOR::GetLiveCount(), liveBefore - 1);  // the one own descriptor
}

// ---- enum values and attributes ----

void InitEnums(CLASS_DESCRIPTOR* d) {
  // In an empty list the next value is 0. After FIVE is set to 5, the next one is 6.
  d->AddEnumValueNext("FIRST", "");
  d->AddEnumValue("FIVE", 5, "five");
  d->AddEnumValueNext("SIX", "");
}

TEST(ClassDescriptorEnums, NextValueFollowsTheLastRecord) {
  Ptr parent(NewClass(20030, 8, InitEnums));
  Ptr child(NewClass(20031, 8, nullptr, parent.get()));
  child->Init();
  ASSERT_EQ(parent->GetEnumValueCount(), 3);
  EXPECT_EQ(parent->GetEnumValue(0), 0);
  EXPECT_EQ(parent->GetEnumValue(2), 6);
  EXPECT_EQ(parent->FindEnumIndex("FIVE"), 1);
  EXPECT_STREQ(parent->GetEnumDescription(1).GetBuffer(), "five");
  EXPECT_EQ(parent->FindEnumIndex("five"), -1);  // case counts
  // Inherited records are the same records.
  ASSERT_EQ(child->GetEnumValueCount(), 3);
  EXPECT_EQ(child->GetEnumRecord(2), parent->GetEnumRecord(2));
  // Positions outside the list answer nothing.
  EXPECT_EQ(parent->GetEnumRecord(3), nullptr);
  // The 0 for a bad position is also the value of FIRST. To tell the two apart, ask for the
  // record, which is null outside the list.
  EXPECT_EQ(parent->GetEnumValue(-1), 0);
  EXPECT_TRUE(parent->GetEnumName(7).IsEmpty());
}

TEST(ClassDescriptorEnums, SharedRecordsAreReleasedOnce) {
  const int32_t liveBefore = ENUM_DESCRIPTOR::GetLiveCount();
  {
    Ptr parent(NewClass(20032, 8, InitEnums));
    Ptr child(NewClass(20033, 8, nullptr, parent.get()));
    child->Init();
    // Three records for two classes: the child holds the parent's and makes none.
    EXPECT_EQ(ENUM_DESCRIPTOR::GetLiveCount(), liveBefore + 3);
    // The parent goes first here, and the child must still be able to read the records.
    parent.reset();
    EXPECT_EQ(child->GetEnumValue(2), 6);
  }
  EXPECT_EQ(ENUM_DESCRIPTOR::GetLiveCount(), liveBefore);
}

// Copies the first four bytes of the object to the result. The getter answers 1 and the setter 2,
// so the test knows which one was called.
int32_t GetFirstWord(void* self, void* result, void*) {
  std::memcpy(result, self, 4);
  return 1;
}
int32_t SetFirstWord(void* self, void*, void* value) {
  std::memcpy(self, value, 4);
  return 2;
}

TEST(ClassDescriptorAttributes, FoundByNameAndCalledByPosition) {
  FAILURE_CAPTURE capture;
  Ptr root(NewClass(20034, 8, nullptr));
  auto* attribute = new ATTRIBUTE_DESCRIPTOR("_iWord", "", GetIntType());
  attribute->SetAccessors(GetFirstWord, SetFirstWord);
  root->AddAttribute(attribute);
  root->AddAttribute(new ATTRIBUTE_DESCRIPTOR("_iNoAccessors", "", GetIntType()));

  EXPECT_EQ(root->FindAttributeIndex("_iWord"), 0);
  EXPECT_EQ(root->FindAttribute("_iNoAccessors"), root->GetAttribute(1));
  // Names are compared with their case, so this one is not found.
  EXPECT_EQ(root->FindAttribute("_iword"), nullptr);

  int32_t self = 0;
  int32_t value = 42;
  int32_t result = 0;
  // The accessor call stores the 42 that the getter call below reads back.
  EXPECT_EQ(root->CallAttributeAccessor(0, &self, nullptr, &value), 2);
  EXPECT_EQ(root->CallAttributeGetter(0, &self, &result, nullptr), 1);
  EXPECT_EQ(result, 42);
  EXPECT_EQ(capture.Failures(), 0);

  // Out of the list, or without accessors: reported, nothing called.
  EXPECT_EQ(root->CallAttributeGetter(2, &self, &result, nullptr), 0);
  EXPECT_EQ(root->CallAttributeAccessor(-1, &self, nullptr, &value), 0);
  // Position 1 exists but was never given accessors.
  EXPECT_EQ(root->CallAttributeGetter(1, &self, &result, nullptr), 0);
  EXPECT_EQ(capture.Failures(), 3);
}

// ---- chunk registrations ----

void ReaderA(KCORE::IO_STREAM*, void*) {}
// The readers and the writer do nothing; only their addresses are compared.
void ReaderB(KCORE::IO_STREAM*, void*) {}
void WriterA(KCORE::IO_STREAM*, void*) {}

void InitParentChunks(CLASS_DESCRIPTOR* d) {
  d->AddChunkReader("FONT", 1, ReaderA);
  d->AddChunkWriter("FONT", 1, WriterA);
}
void InitChildChunks(CLASS_DESCRIPTOR* d) {
  d->AddChunkReader("FONT", 1, ReaderB);  // shadowed by the inherited reader
  // Longer than eight characters, so it is kept and found as "MESHINFO".
  d->AddChunkReader("MESHINFOEXTRA", 2, ReaderB);
}

TEST(ClassDescriptorChunks, TagsArePaddedOrCutToEightBytes) {
  KCOM::CHUNK font("FONT", 1);
  EXPECT_EQ(std::memcmp(font.GetTag(), "FONT____", 8), 0);
  KCOM::CHUNK cut("MESHINFOEXTRA", 1);
  EXPECT_EQ(std::memcmp(cut.GetTag(), "MESHINFO", 8), 0);
  // Padding comes before comparing, so the short and the filled-up spelling are the same tag. The
  // version has to match as well.
  EXPECT_EQ(KCOM::CHUNK("FONT____", 1), font);
  EXPECT_NE(KCOM::CHUNK("FONT", 2), font);
  EXPECT_EQ(std::memcmp(KCOM::CHUNK().GetTag(), "________", 8), 0);
}

TEST(ClassDescriptorChunks, InheritedReadersStandBeforeTheClassOwn) {
  Ptr parent(NewClass(20040, 8, InitParentChunks));
  Ptr child(NewClass(20041, 8, InitChildChunks, parent.get()));
  child->Init();
  EXPECT_EQ(parent->FindChunkReader(KCOM::CHUNK("FONT____", 1)), &ReaderA);
  EXPECT_EQ(parent->FindChunkReader(KCOM::CHUNK("FONT", 2)), nullptr);
  // One inherited reader and two of its own. The search takes the first match, so for FONT the
  // parent's ReaderA wins over the child's ReaderB.
  ASSERT_EQ(child->GetChunkReaderCount(), 3);
  EXPECT_EQ(child->FindChunkReader(KCOM::CHUNK("FONT", 1)), &ReaderA);
  EXPECT_EQ(child->FindChunkReader(KCOM::CHUNK("MESHINFO", 2)), &ReaderB);
  // The inherited registration is a copy, not the parent's record.
  EXPECT_NE(child->GetChunkReader(0), parent->GetChunkReader(0));
  // Writers are not inherited.
  EXPECT_EQ(parent->GetChunkWriterCount(), 1);
  EXPECT_EQ(parent->GetChunkWriterCallback(0), &WriterA);
  EXPECT_EQ(child->GetChunkWriterCount(), 0);
  EXPECT_EQ(child->GetChunkWriterCallback(0), nullptr);
}

// ---- registry ----

TEST(ClassRegistry, FindByClassId) {
  InitAllClassDescriptors();
  EXPECT_EQ(FindClassDescriptor(KCOM::CLASS_ID_INT_TYPE), GetIntType());
  EXPECT_EQ(FindClassDescriptor(KCOM::CLASS_ID_CLASS_DESCRIPTOR), CLASS_DESCRIPTOR::GetDescriptor());
  EXPECT_EQ(CLASS_DESCRIPTOR::GetDescriptor()->GetInstanceSize(), static_cast<int32_t>(sizeof(CLASS_DESCRIPTOR)));
  EXPECT_EQ(FindClassDescriptor(0), nullptr);
  EXPECT_EQ(FindClassDescriptor(-999), nullptr);

  // A class never entered in the table is still found by the list search.
  Ptr late(NewClass(20050, 4, nullptr));
  EXPECT_EQ(KCOM::GetClassIdTableEntry(20050), nullptr);
  EXPECT_EQ(FindClassDescriptor(20050), late.get());
  EXPECT_TRUE(IsClassRegistered(late.get()));
  // Destroying the descriptor also takes it out of the list, so the lookup cannot return a
  // dangling pointer.
  late.reset();
  EXPECT_EQ(FindClassDescriptor(20050), nullptr);
}

TEST(ClassRegistry, FindByName) {
  Ptr named(NewClass(20051, 4, nullptr, nullptr, "TEST_NAMED"));
  EXPECT_EQ(FindClassDescriptorByName("TEST_NAMED"), named.get());
  EXPECT_EQ(FindClassDescriptorByName("test_named"), nullptr);
  // Most names are empty: the empty text answers the first of the list.
  CLASS_DESCRIPTOR* first = nullptr;
  // Looked up by hand because the order of the list depends on which descriptors the program has
  // created so far.
  for (int32_t i = 0; i < GetClassDescriptorCount() && first == nullptr; ++i)
    if (GetClassDescriptorAt(i)->GetName().IsEmpty()) first = GetClassDescriptorAt(i);
  EXPECT_EQ(FindClassDescriptorByName(VYN_STRING()), first);
  EXPECT_EQ(GetClassDescriptorAt(-1), nullptr);
  EXPECT_EQ(GetClassDescriptorAt(GetClassDescriptorCount()), nullptr);
}

// -1, the first descriptor's, names no object where an object's id is kept
// without it: the counter hands it out once only.
TEST(ClassRegistry, RunTimeObjectIdsPastTheSmallestIntStartAgainAtMinusTwo) {
  // Uses up one id to learn where the counter stands. Ids count downwards, so the last line
  // restores it to one below this.
  const int32_t next = NextDynamicObjectId();
  SetNextDynamicObjectId(INT32_MIN + 1);
  EXPECT_EQ(NextDynamicObjectId(), INT32_MIN + 1);
  EXPECT_EQ(NextDynamicObjectId(), INT32_MIN);
  // After the smallest int the counter goes back to -2 and leaves out -1. From then on an id may
  // come up a second time.
  EXPECT_EQ(NextDynamicObjectId(), -2);
  EXPECT_EQ(NextDynamicObjectId(), -3);
  EXPECT_TRUE(DynamicObjectIdsMayRepeat());
  SetNextDynamicObjectId(next - 1);
}

TEST(ClassRegistry, EveryDescriptorDrawsARunTimeObjectId) {
  Ptr a(NewClass(20052, 4, nullptr));
  EXPECT_TRUE(a->HasRunTimeObjectId());
  // This call draws an id itself. If a has -40, the call answers -41 and b gets -42.
  EXPECT_EQ(NextDynamicObjectId(), a->GetObjectId() - 1);
  Ptr b(NewClass(20053, 4, nullptr));
  EXPECT_EQ(b->GetObjectId(), a->GetObjectId() - 2);
}

TEST(ClassRegistry, KindOfFollowsTheParents) {
  Ptr root(NewClass(20054, 4, nullptr));
  Ptr mid(NewClass(20055, 4, nullptr, root.get()));
  Ptr leaf(NewClass(20056, 4, nullptr, mid.get()));
  EXPECT_TRUE(leaf->IsKindOf(20054));
  EXPECT_TRUE(leaf->IsKindOf(20056));
  // Only parents are searched: a leaf is of its root's kind, but not the other way round.
  EXPECT_FALSE(root->IsKindOf(20056));
}

// ---- instances ----

TEST(ClassDescriptorInstances, AllocateAndFreeKeepTheLiveCount) {
  // Runs once with instances from the heap and once with a pool setting of 0; the count must
  // behave the same.
  for (int32_t poolSetting : {CLASS_DESCRIPTOR::POOL_FROM_HEAP, 0}) {
    CLASS_DESCRIPTOR d(VYN_STRING(), 20060, nullptr, 24, nullptr, VYN_STRING(), nullptr, poolSetting);
    void* a = d.AllocateInstance();
    void* b = d.AllocateInstance();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    // Fills the whole instance, since all 24 bytes must belong to the caller.
    std::memset(a, 0x5A, 24);
    EXPECT_EQ(d.GetLiveInstanceCount(), 2);
    d.FreeInstance(a);
    d.FreeInstance(b);
    // Freeing null does nothing and does not lower the count.
    d.FreeInstance(nullptr);
    EXPECT_EQ(d.GetLiveInstanceCount(), 0) << poolSetting;
  }
}

// Instances kept together lie side by side in their class's pool, in the
// order they were made, whatever the pool setting says; one made before comes from the heap and goes back
// there; a freed one is handed out again; and the pool outlives the
// descriptor, so that an object destroyed after it at exit still has its
// memory.
TEST(ClassDescriptorInstances, KeptTogetherInstancesLieSideBySideAndOutliveTheirDescriptor) {
  constexpr int32_t kSize = 24;
  auto d = std::make_unique<CLASS_DESCRIPTOR>(VYN_STRING(), 20063, nullptr, kSize, nullptr, VYN_STRING(), nullptr);
  FAILURE_CAPTURE failures;
  // Allocated before the pool exists, so it must later find its way back to the heap and not into
  // the pool.
  void* before = d->AllocateInstance();
  d->KeepInstancesTogether(4);
  EXPECT_EQ(d->GetPoolSetting(), CLASS_DESCRIPTOR::POOL_FROM_HEAP);
  char* made[4];
  for (char*& m : made) m = static_cast<char*>(d->AllocateInstance());
  // Neighbours are exactly 24 bytes apart, so nothing is stored between them.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(made[i] - made[i - 1], kSize) << i;
  // The four from the pool and the earlier one from the heap.
  EXPECT_EQ(d->GetLiveInstanceCount(), 5);
  d->FreeInstance(before);
  d->FreeInstance(made[1]);
  // Of the pool's instances only made[1] is free at this point, so it has to be the one handed
  // out.
  EXPECT_EQ(d->AllocateInstance(), made[1]);
  // The four asked for are in use again, so this one needs room beyond them.
  void* fifth = d->AllocateInstance();
  ASSERT_NE(fifth, nullptr);
  std::memset(fifth, 0x5A, kSize);
  // made[1] is in use again, so all four can be freed once more, which leaves only the fifth
  // alive.
  for (char* m : made) d->FreeInstance(m);
  EXPECT_EQ(d->GetLiveInstanceCount(), 1);
  // Destroys the descriptor while the fifth instance is alive; its memory must stay writable and
  // nothing may be reported.
  d.reset();
  std::memset(fifth, 0x3C, kSize);
  EXPECT_EQ(static_cast<char*>(fifth)[kSize - 1], 0x3C);
  EXPECT_EQ(failures.Failures(), 0);
  EXPECT_EQ(failures.Warnings(), 0);
}

TEST(ClassDescriptorInstances, ValueSizeIsTheInstanceSizeOfNonCommunicators) {
  Ptr plain(NewClass(20061, 24, nullptr));
  TEST::FAKE_COMMUNICATOR_DESCRIPTOR communicator(20062, nullptr);
  EXPECT_EQ(plain->GetValueSize(), 24);
  // The communicator class has a value of 4 bytes whatever its instance size, while a plain class
  // passes its whole instance.
  EXPECT_EQ(communicator.GetValueSize(), 4);
}

// ---- release at exit ----

TEST(ClassRegistryDeathTest, ReleaseAllEmptiesEveryDescriptor) {
  // The block runs in a process of its own, so emptying every descriptor does not touch the other
  // tests. It exits with 0 only if both method tables are empty and the int descriptor itself can
  // still be read.
  EXPECT_EXIT(
      {
        InitAllClassDescriptors();
        ReleaseAllClassDescriptors();
        bool empty = GetIntType()->GetMethodCount() == 0 && GetStringType()->GetMethodCount() == 0;
        std::exit(empty && GetIntType()->GetClassId() == KCOM::CLASS_ID_INT_TYPE ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace VYN
