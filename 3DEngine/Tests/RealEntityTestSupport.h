#pragma once
// A scene fixture whose lookups by class id find the engine's own classes
// of the entity kinds named (the scene fixture registers stand-ins under
// every entity class id), and that frees their objects at the end.

#include "3DEngine/Tests/SceneTestSupport.h"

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

}  // namespace VYN::TEST
