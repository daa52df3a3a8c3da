#pragma once
// A scene fixture whose lookups by class id find the engine's own classes
// of the entity kinds named (the scene fixture registers stand-ins under
// every entity class id), and that frees their objects at the end.

#include "3DEngine/Tests/SceneTestSupport.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::TEST {

template <KCOM::COMMUNICATOR_DESCRIPTOR* (*... DESCRIPTORS)()>
class REAL_ENTITY_TEST : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor : {DESCRIPTORS()...}) {
      descriptor->Init();
      KCOM::SetClassIdTableEntry(descriptor);
    }
  }
  void TearDown() override {
    SetComInstanceReleaseDisabled(true);
    m_held.clear();
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor : {DESCRIPTORS()...}) {
      DropClassHandles(descriptor);
      KCOM::ClearClassIdTableEntry(descriptor);
    }
    SetComInstanceReleaseDisabled(false);
    SceneTest::TearDown();
  }
  // A new object of the class T, held by the fixture.
  template <typename T>
  T* NewReal(COM_INSTANCE* out = nullptr) {
    COM_INSTANCE reference = New(T::GetClassDescriptor());
    if (out != nullptr) *out = reference;
    return dynamic_cast<T*>(reference.GetCommunicator(0));
  }
  // A node carrying a new object of the class T.
  template <typename T>
  NODE* NewRealNode(T** entity = nullptr) {
    NODE* node = NewNode();
    COM_INSTANCE reference;
    T* object = NewReal<T>(&reference);
    node->SetEntityReference(reference);
    if (entity != nullptr) *entity = object;
    return node;
  }
};

// A fixture over BASE whose objects also come from databanks: a test
// writes objects with a DATABANK_WRITER and loads them back.
template <typename BASE>
class STORED_ENTITY_TEST : public DATABANK_FIXTURE<BASE> {
 protected:
  void TearDown() override {
    m_stored.Clear();
    m_bank.Clear();
    DATABANK_FIXTURE<BASE>::TearDown();
  }
  // Stores the writer's databank (number 3) and loads it; the live object
  // of class T and that id it bound (null when none). The layout registered
  // for T has T's image size.
  template <typename T>
  T* StoreAndLoad(DATABANK_WRITER& writer, int32_t objectId) {
    const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, T::CLASS_ID);
    EXPECT_TRUE(layout != nullptr && layout->GetImageSize() == T::IMAGE_SIZE);
    m_stored = COM_INSTANCE(this->Handle(T::CLASS_ID, objectId));
    writer.StoreIn(*this->m_database, 3);
    m_bank = COM_INSTANCE(COM_ID(DATABANK_WRITER::DATA_BANK_CLASS, 3));
    if (m_bank.GetCommunicatorNoArgs() == nullptr) return nullptr;
    return DATABANK_FIXTURE<BASE>::template Live<T>(T::CLASS_ID, objectId);
  }
  COM_INSTANCE m_stored;
  COM_INSTANCE m_bank;
};

}  // namespace VYN::TEST
