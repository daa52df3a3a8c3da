// 3D interfaces: size and local box, elements by priority, one owner per
// element (moved between 3D interfaces, cleared on removal and
// destruction), visibility against the view volume, script methods 16 to
// 22, properties and the databank image.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "3DEngine/Sources/Display/DisplayParameters.h"
#include "3DEngine/Sources/SceneGraph/Entities/Interface3D/Interface3D.h"
#include "3DEngine/Tests/RealEntityTestSupport.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/EngineLinkFakes.h"

namespace VYN::TEST {
namespace {

using M3D::INTERFACE_3D;

// Fixture for the 3D interface tests. Element records a priority in the fakes before the element
// reaches an interface, and OwnerOf reads the owner back from the same fakes, so a test can
// compare the two sides of the link: the interface's own list and the element's owner.
class Interface3DTest : public REAL_ENTITY_TEST<&INTERFACE_3D::GetClassDescriptor> {
 protected:
  // A new 2D element stand-in of that priority.
  // A 2D element (the display lists and a 3D interface take no other
  // object), its priority the fake's.
  COM_INSTANCE Element(float priority) {
    M3D::IHM_ELEMENT_BITMAP::GetClassDescriptor()->Init();
    COM_INSTANCE element = New(M3D::IHM_ELEMENT_BITMAP::GetClassDescriptor());
    // Keyed by handle, so the priority belongs to the object and not to this reference; copies of
    // the reference find the same one.
    m_fakes.elements.priorities[element.GetHandle()] = priority;
    return element;
  }
  INTERFACE_3D* OwnerOf(const COM_INSTANCE& element) { return m_fakes.elements.GetOwner3D(element); }
  // Copies the references in list order, so a single vector comparison checks content, order and
  // count together. An empty interface gives an empty vector.
  std::vector<COM_INSTANCE> Listed(const INTERFACE_3D& entity) {
    std::vector<COM_INSTANCE> out;
    for (int32_t i = 0; i < entity.GetElementCount(); ++i) out.push_back(entity.GetElement(i));
    return out;
  }
  INSTALLED_ENGINE_FAKES m_fakes;
};

// The box holds half sizes: a new interface of 100 x 100 has extents 50 and 50, and 0 in depth
// because the rectangle is flat.
TEST_F(Interface3DTest, SizeAndLocalBox) {
  INTERFACE_3D* entity = NewReal<INTERFACE_3D>();
  EXPECT_EQ(entity->GetWidth(), 100.0f);
  EXPECT_EQ(entity->GetHeight(), 100.0f);
  EXPECT_EQ(entity->GetLocalBox().GetExtent(0), 50.0f);
  EXPECT_EQ(entity->GetLocalBox().GetExtent(1), 50.0f);
  EXPECT_EQ(entity->GetLocalBox().GetExtent(2), 0.0f);
  EXPECT_EQ(entity->GetLocalBox().GetAxis(0).x, 1.0f);
  // The setters have to refresh the box as well as the size: 30 x 8 gives extents 15 and 4.
  entity->SetWidth(30.0f);
  entity->SetHeight(8.0f);
  EXPECT_EQ(entity->GetLocalBox().GetExtent(0), 15.0f);
  EXPECT_EQ(entity->GetLocalBox().GetExtent(1), 4.0f);
  EXPECT_TRUE(entity->IsEnabled());
  EXPECT_EQ(entity->GetEntityType(), M3D::KIND_INTERFACE_3D);
}

// Arrival order is priorities 1, 9, 5, 5, 9; the list must read 9, 9, 5, 5, 1, with the earlier of
// two equal ones first.
TEST_F(Interface3DTest, ElementsByPriorityEqualOnesInArrivalOrder) {
  INTERFACE_3D* entity = NewReal<INTERFACE_3D>();
  const COM_INSTANCE low = Element(1.0f), high = Element(9.0f), middle = Element(5.0f), middle2 = Element(5.0f),
                     high2 = Element(9.0f);
  for (const COM_INSTANCE& e : {low, high, middle, middle2, high2}) entity->AddElement(e);
  EXPECT_EQ(Listed(*entity), (std::vector<COM_INSTANCE>{high, high2, middle, middle2, low}));
  // Removing an element that is not listed changes nothing and answers it.
  const COM_INSTANCE stranger = Element(3.0f);
  // The return value tells the outcome: the element itself when it was not listed, a null
  // reference when it was taken out.
  EXPECT_EQ(entity->RemoveElement(stranger), stranger);
  EXPECT_EQ(entity->GetElementCount(), 5);
  EXPECT_TRUE(entity->RemoveElement(middle).IsNull());
  EXPECT_EQ(Listed(*entity), (std::vector<COM_INSTANCE>{high, high2, middle2, low}));
}

// Follows one element, a, through each way of changing hands, while b stays with the first
// interface as a control.
TEST_F(Interface3DTest, OwnershipMovesBetweenInterfacesAndIsClearedOnLeaving) {
  INTERFACE_3D* first = NewReal<INTERFACE_3D>();
  INTERFACE_3D* second = NewReal<INTERFACE_3D>();
  const COM_INSTANCE a = Element(1.0f), b = Element(2.0f);
  first->AddElement(a);
  first->AddElement(b);
  EXPECT_EQ(OwnerOf(a), first);
  // Taken by another: the first no longer lists it.
  second->AddElement(a);
  EXPECT_EQ(OwnerOf(a), second);
  EXPECT_EQ(Listed(*first), (std::vector<COM_INSTANCE>{b}));
  EXPECT_EQ(Listed(*second), (std::vector<COM_INSTANCE>{a}));
  // Added again to its own: listed once.
  second->AddElement(a);
  EXPECT_EQ(second->GetElementCount(), 1);
  // Removed: no owner any more.
  second->RemoveElement(a);
  EXPECT_EQ(OwnerOf(a), nullptr);
  // Destroyed: its elements have no owner (none dangles).
  {
    // Made with new instead of NewReal so that the test decides when the destructor runs.
    auto* temporary = new INTERFACE_3D(INTERFACE_3D::GetClassDescriptor(), nullptr);
    temporary->AddElement(a);
    EXPECT_EQ(OwnerOf(a), temporary);
    // Adding a elsewhere, and the destructor below, must leave the owner of b alone.
    EXPECT_EQ(OwnerOf(b), first);
    delete temporary;
  }
  EXPECT_EQ(OwnerOf(a), nullptr);
  EXPECT_EQ(OwnerOf(b), first);
  // A copy lists the same elements without taking them.
  INTERFACE_3D* copy = NewReal<INTERFACE_3D>();
  first->SetWidth(12.0f);
  first->SetEnabled(false);
  // Assign takes size, box, enabled state and list, but b still names first as its owner. The
  // width of 12 gives the copy an extent of 6.
  copy->Assign(*first);
  EXPECT_EQ(copy->GetWidth(), 12.0f);
  EXPECT_EQ(copy->GetLocalBox().GetExtent(0), 6.0f);
  EXPECT_FALSE(copy->IsEnabled());
  EXPECT_EQ(Listed(*copy), (std::vector<COM_INSTANCE>{b}));
  EXPECT_EQ(OwnerOf(b), first);
}

// The tests move the node along and across the view: the eye is at the origin and looks down
// negative z, so z = -50 is in front and z = 50 behind.
TEST_F(Interface3DTest, VisibleWhenEnabledFilledAndInView) {
  INTERFACE_3D* entity = nullptr;
  NODE* node = NewRealNode<INTERFACE_3D>(&entity);
  VYN::DISPLAY_PARAMETERS parameters;
  parameters.GetFrustum().Set(1.0f, 1.0f, 1000.0f, 1.0f);
  // IsVisible is given nothing but the parameters, so the node travels in their pointer slot 0.
  parameters.SetPointer(0, node);
  node->SetLocalPosition(VECTOR(0, 0, -50));
  // Enabled but without elements: never visible.
  EXPECT_FALSE(entity->IsVisible(&parameters));
  entity->AddElement(Element(1.0f));
  EXPECT_TRUE(entity->IsVisible(&parameters));
  entity->SetEnabled(false);
  EXPECT_FALSE(entity->IsVisible(&parameters));
  entity->SetEnabled(true);
  // Behind the eye, or beside the view: not visible; a wide rectangle
  // reaching into the view is.
  node->SetLocalPosition(VECTOR(0, 0, 50));
  EXPECT_FALSE(entity->IsVisible(&parameters));
  // At x = 200 the default width of 100 covers x from 150 to 250, beside the view. With a width of
  // 400 it covers 0 to 400 and touches the view's axis.
  node->SetLocalPosition(VECTOR(200, 0, -50));
  EXPECT_FALSE(entity->IsVisible(&parameters));
  entity->SetWidth(400.0f);
  EXPECT_TRUE(entity->IsVisible(&parameters));
}

// Methods 16 and 17 read width and height, 18 and 19 set them, 20 adds an element, 21 removes one
// and 22 enables or disables. The third argument of CallMethod receives a result, the fourth
// points at the input.
TEST_F(Interface3DTest, ScriptMethodsAndProperties) {
  COM_INSTANCE self;
  INTERFACE_3D* entity = NewReal<INTERFACE_3D>(&self);
  KCOM::CLASS_DESCRIPTOR* d = INTERFACE_3D::GetClassDescriptor();
  float value = 42.0f;
  d->CallMethod(18, &self, nullptr, &value);
  value = 24.0f;
  d->CallMethod(19, &self, nullptr, &value);
  float result = 0.0f;
  d->CallMethod(16, &self, &result, nullptr);
  EXPECT_EQ(result, 42.0f);
  d->CallMethod(17, &self, &result, nullptr);
  EXPECT_EQ(result, 24.0f);
  EXPECT_EQ(entity->GetLocalBox().GetExtent(1), 12.0f);
  const COM_INSTANCE element = Element(1.0f);
  // A script passes an element as the 32-bit word P32 makes of its handle, not as a reference
  // object.
  uint32_t word = P32<COM_HANDLE>(element.GetHandle()).Raw();
  d->CallMethod(20, &self, nullptr, &word);
  EXPECT_EQ(entity->GetElementCount(), 1);
  d->CallMethod(21, &self, nullptr, &word);
  EXPECT_EQ(entity->GetElementCount(), 0);
  // A bool argument is one byte.
  uint8_t off = 0;
  d->CallMethod(22, &self, nullptr, &off);
  EXPECT_FALSE(entity->IsEnabled());
  EXPECT_STREQ(INTERFACE_3D::PROPERTY_NAMES[INTERFACE_3D::SIZE_X], "_nSizeX");
  EXPECT_STREQ(INTERFACE_3D::PROPERTY_NAMES[INTERFACE_3D::SIZE_Y], "_nSizeY");
  // The property path must refresh the box too: 8 gives an extent of 4. The height still holds the
  // 24 set through method 19.
  entity->SetProperty(INTERFACE_3D::SIZE_X, 8.0f);
  EXPECT_EQ(entity->GetLocalBox().GetExtent(0), 4.0f);
  EXPECT_EQ(entity->GetProperty(INTERFACE_3D::SIZE_X), 8.0f);
  EXPECT_EQ(entity->GetProperty(INTERFACE_3D::SIZE_Y), 24.0f);
}

using Interface3DImageTest = STORED_ENTITY_TEST<Interface3DTest>;

// Saves an interface with one element, destroys it, then loads it back and expects the element to
// be owned by the loaded object.
TEST_F(Interface3DImageTest, InterfacesRoundTripThroughADatabank) {
  COM_INSTANCE element(Handle(2016, 41));
  DATABANK_WRITER writer;
  {
    // The inner scope destroys the source before loading. Its destructor clears the owner, so an
    // owner found afterwards can come from the loaded interface and not from this one.
    INTERFACE_3D entity(INTERFACE_3D::GetClassDescriptor(), nullptr);
    entity.SetWidth(20.0f);
    entity.SetHeight(10.0f);
    entity.SetEnabled(false);
    entity.AddElement(element);
    ASSERT_GE(writer.AddObject(INTERFACE_3D::CLASS_ID, 71, &entity), 0);
  }
  EXPECT_EQ(OwnerOf(element), nullptr);
  auto* entity = StoreAndLoad<INTERFACE_3D>(writer, 71);
  ASSERT_NE(entity, nullptr);
  EXPECT_EQ(entity->GetWidth(), 20.0f);
  EXPECT_EQ(entity->GetLocalBox().GetExtent(1), 5.0f);
  EXPECT_FALSE(entity->IsEnabled());
  ASSERT_EQ(entity->GetElementCount(), 1);
  EXPECT_EQ(entity->GetElement(0).GetHandle(), element.GetHandle());
  EXPECT_EQ(OwnerOf(element), entity);
  // Clears the element's owner while the loaded interface still exists.
  entity->RemoveElement(element);
}

}  // namespace
}  // namespace VYN::TEST
