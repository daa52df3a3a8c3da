/*
 * Checks that a catalog loads its children when it is loaded itself and unloads them when it ends.
 * The tests put object data into the fixture's store, reach the catalog through a reference and
 * its handle, and read the order and number of notices from the shared test log. One test turns
 * container bytes into a catalog in place, as happens to a restored image.
 */
#include <gtest/gtest.h>

#include "KernelCom/Sources/Catalog/Catalog.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Tests/HandleTestSupport.h"

namespace VYN {
namespace {

using TEST::g_testLog;
using TEST::HANDLE_TEST;
using TEST::OBJECT_DATA;
using TEST::TEST_OBJECT_CLASS;

class CatalogTest : public HANDLE_TEST {
 protected:
  void SetUp() override {
    HANDLE_TEST::SetUp();
    KCOM::GetCatalogDescriptor()->Init();
  }
  void TearDown() override {
    HANDLE_TEST::TearDown();
    // Runs after the base tear-down, so that no handle of the catalog class is left for the next
    // test.
    DropHandles(KCOM::GetCatalogDescriptor());
  }
  static KCOM::CATALOG* Catalog(const COM_INSTANCE& reference) {
    // The cast is not checked: the reference must have a handle, and its instance must be a
    // catalog.
    return static_cast<KCOM::CATALOG*>(reference.GetHandle()->GetInstance());
  }
};

TEST_F(CatalogTest, DescriptorIsTheCatalogContainer) {
  KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* descriptor = KCOM::GetCatalogDescriptor();
  EXPECT_EQ(descriptor->GetClassId(), KCOM::CLASS_ID_CATALOG);
  EXPECT_EQ(descriptor->GetName(), "CATALOG");
  EXPECT_STREQ(descriptor->GetClassGuid(), "FA6EF71E-88AB-AD30-641C-C1E550E61ACE");
  EXPECT_EQ(descriptor->GetParent(), KCOM::GetCommunicatorContainerDescriptor());
  EXPECT_TRUE(descriptor->IsContainerClass());
  EXPECT_EQ(KCOM::FindCommunicatorDescriptor(KCOM::CLASS_ID_CATALOG), descriptor);
}

TEST_F(CatalogTest, LoadingACatalogLoadsItsChildrenAndItsEndUnloadsThem) {
  Store(10, ValueData(1));
  Store(11, ValueData(2));
  Store(1, OBJECT_DATA().Children(1, {{TEST_OBJECT_CLASS, 10}, {TEST_OBJECT_CLASS, 11}}).LoadContainer(),
        KCOM::CLASS_ID_CATALOG);
  COM_INSTANCE catalog(KCOM::CLASS_ID_CATALOG, 1);
  // Asking for the object is what loads the catalog, and the children come with it.
  ASSERT_NE(catalog.GetCommunicatorNoArgs(), nullptr);
  ASSERT_EQ(Catalog(catalog)->GetChildCount(), 2);
  EXPECT_TRUE(Catalog(catalog)->GetChild(0).GetHandle()->IsLoaded());
  EXPECT_TRUE(Catalog(catalog)->GetChild(1).GetHandle()->IsLoaded());

  COM_INSTANCE kept(Catalog(catalog)->GetChild(1));
  catalog.Clear();
  // Both children's objects are destroyed, including the one still referenced: a reference to an
  // unloaded child keeps just its handle.
  EXPECT_EQ(g_testLog.destroyed, 2);
  EXPECT_EQ(m_objects->FindHandle(10), nullptr);
  // A child held elsewhere keeps its handle, unloaded.
  ASSERT_EQ(m_objects->FindHandle(11), kept.GetHandle());
  EXPECT_FALSE(kept.GetHandle()->IsLoaded());
}

TEST_F(CatalogTest, ResolvingReferencesLoadsEachChildBeforeTheNext) {
  Store(10, ValueData(1));
  Store(11, ValueData(2));
  COM_INSTANCE catalog;
  ASSERT_TRUE(catalog.CreateNewFromDescriptor(KCOM::GetCatalogDescriptor(), VYN_STRING()));
  KCOM::CATALOG* object = Catalog(catalog);
  // Entries as an image holds them: packed ids.
  COM_INSTANCE placeholder;
  // Gives the entry a handle to start from; the packed ids set below then replace what the two
  // entries refer to.
  placeholder.CreateNew(TEST_OBJECT_CLASS, VYN_STRING());
  object->AddChild(placeholder.GetHandle(), false);
  object->AddChild(m_objects->CreateInstance(), false);
  // Object 11 stands before 10, so the expected order can only come from the positions in the
  // catalog and not from the ids.
  object->GetChild(0).SetPackedId(PACKED_COM_ID::Pack(TEST_OBJECT_CLASS, 11).GetValue());
  object->GetChild(1).SetPackedId(PACKED_COM_ID::Pack(TEST_OBJECT_CLASS, 10).GetValue());
  // Leaves only the notices caused by the next call in the log.
  g_testLog.loadedOrder.clear();

  object->InstanciateReferences(0);
  EXPECT_TRUE(object->GetChild(0).GetHandle()->IsLoaded());
  EXPECT_TRUE(object->GetChild(1).GetHandle()->IsLoaded());
  // Each child: its read's notice, then the catalog's, before the next child.
  EXPECT_EQ(g_testLog.loadedOrder, (std::vector<int32_t>{11, 11, 10, 10}));
}

TEST_F(CatalogTest, EmptyCatalogOnlyResolves) {
  COM_INSTANCE catalog;
  ASSERT_TRUE(catalog.CreateNewFromDescriptor(KCOM::GetCatalogDescriptor(), VYN_STRING()));
  // With no children there is nothing to load, and that is no failure.
  Catalog(catalog)->InstanciateReferences(0);
  EXPECT_EQ(g_testLog.loadedCalls, 0);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(CatalogTest, RestoredImageBecomesACatalog) {
  alignas(KCOM::CATALOG) unsigned char storage[sizeof(KCOM::CATALOG)];
  // A container's bytes in a catalog's place, as a restored image is.
  auto* restored = new (storage) KCOM::COMMUNICATOR_CONTAINER(KCOM::GetCatalogDescriptor(), nullptr);
  // Switches the object's virtual table in place. Afterwards it must equal a fresh catalog's, and
  // dynamic_cast must see a catalog.
  KCOM::GetCatalogDescriptor()->CallMethod(KCOM::METHOD_RESTORE_VTABLE, restored, nullptr, nullptr);
  KCOM::CATALOG fresh;
  EXPECT_EQ(restored->GetVTable(), fresh.GetVTable());
  EXPECT_NE(dynamic_cast<KCOM::CATALOG*>(static_cast<KCOM::COMMUNICATOR*>(restored)), nullptr);
  // An object made by placement new is not destroyed with its storage, so the destructor is called
  // by hand.
  restored->~COMMUNICATOR_CONTAINER();
}

}  // namespace
}  // namespace VYN
