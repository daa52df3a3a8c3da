// The viewport display: a copy of an entity's node shown in a world of its
// own through the display singleton's screen layout, hidden again, moved,
// its script methods, its "VD_CHK" reader and its stored image through a
// databank.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "GameLayer/Sources/Camera/ScriptCamera.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/ScriptEntity/ScriptEntityWorldLink.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/ScriptObject/ScriptObject.h"
#include "GameLayer/Sources/UserAction/ViewportDisplay.h"
#include "GameLayer/Sources/Viewport/ScriptViewport.h"
#include "GameLayer/Sources/Viewport/ScriptViewportList.h"
#include "GameLayer/Sources/World/World.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace VIEWPORT_DISPLAY_TESTS {

using SINT::SCRIPT_CAMERA;
using SINT::SCRIPT_VIEWPORT_LIST;
using SINT::VIEWPORT_DISPLAY;
using SINT::WORLD;

// The fixture ties three lifetimes together: the display singleton with its screen layout, the
// script entity hooks, and the objects a test creates. The tests work with raw pointers, and these
// stay good because m_held owns a reference to whatever New made until TearDown clears it.
class ViewportDisplayTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // A function-local static runs its initialiser once per process, so the class descriptors are
    // set up by the first test and reused by the later ones. The script types are fetched before
    // the descriptors are initialised.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)ready;
    // Unlike the descriptors above, the hooks are installed for each test and taken out again in
    // TearDown.
    SINT::InstallScriptEntityHooks();
    m_layout = SCRIPT_VIEWPORT_LIST::From(SINT::DISPLAY::Instance()->GetViewportList());
    // A fatal failure in SetUp keeps googletest from running the test body, so the tests can use
    // m_layout without checking it.
    ASSERT_NE(m_layout, nullptr);
  }
  void TearDown() override {
    // The objects go first, while the singleton and the hooks still exist: a display destroyed
    // while shown takes its viewport off the layout, and needs that layout to be there. Deleting
    // the singleton earlier would turn this order round.
    m_held.clear();
    SINT::DISPLAY::DeleteInstance();
    SINT::UninstallScriptEntityHooks();
    DATABANK_TEST::TearDown();
  }

  // Creates an object with an empty name and keeps a second reference in m_held, so the caller may
  // drop the returned one. The check is an EXPECT because googletest's ASSERT macros return
  // without a value and so do not compile in a function that returns one.
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_held.push_back(reference);
    return reference;
  }
  // The temporary reference from New ends with this statement; the returned pointer outlives it
  // through the entry in m_held.
  VIEWPORT_DISPLAY* NewDisplay() { return VIEWPORT_DISPLAY::From(New(VIEWPORT_DISPLAY::GetClassDescriptor())); }
  // A script object whose node has one child.
  COM_INSTANCE NewEntity() {
    COM_INSTANCE entity = New(SINT::SCRIPT_OBJECT::GetClassDescriptor());
    SINT::SCRIPT_OBJECT* object = SINT::SCRIPT_OBJECT::From(entity);
    EXPECT_NE(object, nullptr);
    // A node is made just when the object came without one, so the helper works whether or not
    // creation already supplied it.
    if (object->GetNode() == nullptr) object->CreateNode();
    M3D::NODE* node = object->GetNode();
    EXPECT_NE(node, nullptr);
    const COM_INSTANCE child = New(M3D::NODE::GetClassDescriptor());
    // EXPECT_NE above records a failure but does not stop, hence the second check before the node
    // is used. The child lets the tests tell a copy of the whole subtree from a copy of the top
    // node alone.
    if (node != nullptr) node->AttachChild(child, false);
    return entity;
  }
  // Counts the entries equal to the given one instead of merely finding it, so that an object
  // added twice shows up as 2 where a plain search would still succeed.
  static int32_t Count(const std::vector<COM_INSTANCE>& list, const COM_INSTANCE& entry) {
    int32_t n = 0;
    for (const COM_INSTANCE& e : list) n += e == entry ? 1 : 0;
    return n;
  }
  bool InLayout(const COM_INSTANCE& viewport) const { return m_layout->ContainsViewport(viewport); }

  // Borrowed from the display singleton's viewport list, not owned. It must not be used once the
  // singleton has been deleted.
  SCRIPT_VIEWPORT_LIST* m_layout = nullptr;
  // Owning references to what New created. A test that needs an object to die earlier has to
  // create it without New.
  std::vector<COM_INSTANCE> m_held;
};

TEST_F(ViewportDisplayTest, ANewDisplayHasItsOwnCameraWorldAndViewport) {
  VIEWPORT_DISPLAY* display = NewDisplay();
  ASSERT_NE(display, nullptr);
  EXPECT_NE(display->GetCameraObject(), nullptr);
  EXPECT_NE(display->GetWorldObject(), nullptr);
  EXPECT_NE(display->GetViewportObject(), nullptr);
  EXPECT_TRUE(display->GetEntity().IsNull());
  EXPECT_TRUE(display->GetNode().IsNull());
  EXPECT_FALSE(display->IsShown());
  // Update reports whether the display is shown, so a display that has not been shown answers
  // false.
  EXPECT_FALSE(display->Update(40.0f, nullptr, nullptr, nullptr));
  // Two displays share nothing.
  VIEWPORT_DISPLAY* other = NewDisplay();
  EXPECT_NE(other->GetCamera(), display->GetCamera());
  EXPECT_NE(other->GetWorld(), display->GetWorld());
  EXPECT_NE(other->GetViewport(), display->GetViewport());
  // A display cannot be cloned: the call gives a null reference, not a second display sharing the
  // camera, world or viewport.
  EXPECT_TRUE(display->Clone().IsNull());
}

TEST_F(ViewportDisplayTest, TheCloneOfTheEntitysNodeIsShownInTheLayoutAndHiddenAgain) {
  VIEWPORT_DISPLAY* display = NewDisplay();
  const COM_INSTANCE entity = NewEntity();
  M3D::NODE* entityNode = SINT::SCRIPT_OBJECT::From(entity)->GetNode();
  // Noted before SetEntity makes its copy, so that the check after Show can prove the original was
  // neither detached nor moved into the private world.
  const COM_INSTANCE entityFather = entityNode->GetFatherReference();
  display->SetEntity(entity);
  EXPECT_EQ(display->GetEntity(), entity);
  M3D::NODE* copy = M3D::NODE::From(display->GetNode());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, entityNode);
  EXPECT_EQ(copy->GetChildCount(), 1);
  // The child was copied along with its parent. Had the copy merely listed the same child, both
  // nodes would have one child and the count above would not notice.
  EXPECT_NE(copy->GetChild(0), entityNode->GetChild(0));

  SINT::WORLD* world = display->GetWorldObject();
  ASSERT_NE(world, nullptr);
  // The rectangle is set before the first Show, while the viewport is not yet in the layout.
  display->SetRect(10.0f, 20.0f, 30.0f, 25.0f);
  display->Show();
  EXPECT_TRUE(display->IsShown());
  EXPECT_TRUE(display->Update(40.0f, nullptr, nullptr, nullptr));
  // The copy under the private world's root, the camera in that world and
  // bound to the viewport, the viewport on the screen.
  EXPECT_EQ(copy->GetFatherReference(), world->GetRootNode());
  // The camera is looked for in the private world's entity list by count, so the same check can
  // later show 1 after a repeated Show and 0 after Hide.
  EXPECT_EQ(Count(world->GetEntities(), display->GetCamera()), 1);
  EXPECT_EQ(display->GetViewportObject()->GetCamera(), display->GetCamera());
  ASSERT_EQ(m_layout->GetViewportCount(), 1);
  EXPECT_EQ(m_layout->GetViewportEntry(0), display->GetViewport());
  EXPECT_TRUE(display->IsInScreenLayout());
  // The entity itself stays where it was.
  EXPECT_EQ(entityNode->GetFatherReference(), entityFather);
  // Shown again: listed once, camera added once.
  display->Show();
  EXPECT_EQ(m_layout->GetViewportCount(), 1);
  EXPECT_EQ(Count(world->GetEntities(), display->GetCamera()), 1);

  // Hide undoes the three links made by Show: viewport in layout, copy under the root, camera in
  // the world. The copy itself is kept by the display, which is why the pointer taken before Show
  // can still be read here and attached again below.
  display->Hide();
  EXPECT_FALSE(display->IsShown());
  EXPECT_FALSE(display->Update(40.0f, nullptr, nullptr, nullptr));
  EXPECT_FALSE(InLayout(display->GetViewport()));
  EXPECT_TRUE(copy->GetFatherReference().IsNull());
  EXPECT_EQ(Count(world->GetEntities(), display->GetCamera()), 0);
  // Shown once more, the copy is attached again.
  display->Show();
  EXPECT_EQ(copy->GetFatherReference(), world->GetRootNode());
  EXPECT_TRUE(InLayout(display->GetViewport()));
  display->Hide();
  // The failure counter is read at the end, so it covers the whole sequence, including the
  // repeated Show.
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(ViewportDisplayTest, WithoutAnEntityOnlyTheViewportIsShown) {
  VIEWPORT_DISPLAY* display = NewDisplay();
  display->Show();
  EXPECT_TRUE(InLayout(display->GetViewport()));
  // With no entity there is nothing to look at, so Show leaves the viewport without a camera and
  // the private world without entities. The display's own camera still exists, it is just not
  // linked.
  EXPECT_TRUE(display->GetViewportObject()->GetCamera().IsNull());
  EXPECT_TRUE(display->GetWorldObject()->GetEntities().empty());
  display->Hide();
  EXPECT_FALSE(InLayout(display->GetViewport()));
  // Without a display singleton it is only marked shown.
  SINT::DISPLAY::DeleteInstance();
  // m_layout came from the singleton deleted above, so InLayout cannot be asked from here on and
  // the checks are limited to the shown flag and the failure count. TearDown deletes the instance
  // once more, which therefore has to work when there is none.
  display->Show();
  EXPECT_TRUE(display->IsShown());
  display->Hide();
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(ViewportDisplayTest, ANewEntityReplacesTheShownCopy) {
  VIEWPORT_DISPLAY* display = NewDisplay();
  display->SetEntity(NewEntity());
  display->Show();
  // Each copy held here, so that it can be looked at once the display let
  // it go (a copy nothing else holds goes with it).
  const COM_INSTANCE firstHeld = display->GetNode();
  M3D::NODE* first = M3D::NODE::From(firstHeld);
  ASSERT_NE(first, nullptr);
  // The entity is changed while the display is shown. The old copy must be detached at once,
  // otherwise two copies would stand under the private root after the next Show.
  display->SetEntity(NewEntity());
  EXPECT_TRUE(first->GetFatherReference().IsNull());
  const COM_INSTANCE secondHeld = display->GetNode();
  M3D::NODE* second = M3D::NODE::From(secondHeld);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  // The new copy is looked for under the root after another Show, which links whatever copy the
  // display holds at that moment.
  display->Show();
  EXPECT_EQ(second->GetFatherReference(), display->GetWorldObject()->GetRootNode());
  // A null entity clears entity and copy.
  display->SetEntity(COM_INSTANCE());
  // Null is a valid argument to SetEntity and means "no entity". It also detaches the copy that
  // was attached by the Show above, which secondHeld keeps readable for the last check.
  EXPECT_TRUE(display->GetEntity().IsNull());
  EXPECT_TRUE(display->GetNode().IsNull());
  EXPECT_TRUE(second->GetFatherReference().IsNull());
}

TEST_F(ViewportDisplayTest, ADisplayGoneWhileShownTakesItsViewportOffTheScreen) {
  // Created here and not through New, because the extra reference in m_held would keep the display
  // alive past the Clear below and its destruction would not happen inside the test.
  COM_INSTANCE reference;
  ASSERT_TRUE(reference.CreateNewFromDescriptor(VIEWPORT_DISPLAY::GetClassDescriptor(), VYN_STRING("")));
  VIEWPORT_DISPLAY* display = VIEWPORT_DISPLAY::From(reference);
  display->SetEntity(NewEntity());
  // A reference of the test's own keeps the viewport alive after the display is gone, so the
  // layout can still be asked about it.
  const COM_INSTANCE viewport = display->GetViewport();
  display->Show();
  ASSERT_TRUE(InLayout(viewport));
  // Drops the last reference. No Hide came before it, so taking the viewport off the layout is
  // left to the display's destruction.
  reference.Clear();
  EXPECT_FALSE(InLayout(viewport));
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(ViewportDisplayTest, RectAndMovesReachTheViewport) {
  VIEWPORT_DISPLAY* display = NewDisplay();
  display->SetRect(10.0f, 20.0f, 30.0f, 25.0f);
  // Plain equality is enough for these floats: the values are small whole numbers, stored exactly,
  // and so are the sums in the table below.
  EXPECT_EQ(display->GetLeft(), 10.0f);
  EXPECT_EQ(display->GetTop(), 20.0f);
  EXPECT_EQ(display->GetWidth(), 30.0f);
  EXPECT_EQ(display->GetHeight(), 25.0f);
  struct CASE {
    float dx, dy, left, top;
  };
  // The moves add up on one display, so the order of the rows matters. Starting at 10/20, the
  // first gives 15/15; the second would give 215 and is capped at 100; the third goes from 100 to
  // 50 and from 15 to 315, capped at 100.
  const CASE cases[] = {
      {5.0f, -5.0f, 15.0f, 15.0f},
      {200.0f, 0.0f, 100.0f, 15.0f},  // capped
      {-50.0f, 300.0f, 50.0f, 100.0f},
  };
  for (const CASE& c : cases) {
    display->Move(c.dx, c.dy);
    EXPECT_EQ(display->GetLeft(), c.left) << c.dx << " " << c.dy;
    EXPECT_EQ(display->GetTop(), c.top) << c.dx << " " << c.dy;
  }
  // Moving changes the position alone: the width is still the one from SetRect, even though left
  // and top reached the cap.
  EXPECT_EQ(display->GetWidth(), 30.0f);
}

TEST_F(ViewportDisplayTest, CopyCameraTakesTheProjection) {
  VIEWPORT_DISPLAY* display = NewDisplay();
  const COM_INSTANCE camera = New(SCRIPT_CAMERA::GetClassDescriptor());
  SCRIPT_CAMERA::From(camera)->SetFocalAngle(0.5f);
  SCRIPT_CAMERA::From(camera)->SetFarClippingDistance(321.0f);
  display->CopyCamera(camera);
  // CopyCamera takes over values, not the object: the display keeps its own camera, which now
  // carries the source's focal angle and far clipping distance.
  EXPECT_NE(display->GetCamera(), camera);
  EXPECT_FLOAT_EQ(display->GetCameraObject()->GetFocalAngle(), 0.5f);
  EXPECT_FLOAT_EQ(display->GetCameraObject()->GetFarClippingDistance(), 321.0f);
}

TEST_F(ViewportDisplayTest, ScriptMethodsCheckTheirObjects) {
  COM_INSTANCE reference = New(VIEWPORT_DISPLAY::GetClassDescriptor());
  VIEWPORT_DISPLAY* display = VIEWPORT_DISPLAY::From(reference);
  // Passes a single object argument the way a script call does: the reference's 32-bit word as the
  // four bytes of the argument block. The methods called here give no result, hence the null
  // result pointer.
  auto callObject = [&](int32_t method, const COM_INSTANCE& object) {
    uint8_t block[4];
    const uint32_t word = object.GetWord();
    std::memcpy(block, &word, 4);
    reference.CallMethod(method, block, nullptr);
  };
  // Four floats, 16 bytes, in the order left, top, width, height. Checking the first and the last
  // value shows that the whole block was taken in that order.
  const float rect[4] = {5.0f, 6.0f, 20.0f, 30.0f};
  uint8_t block[16];
  std::memcpy(block, rect, 16);
  reference.CallMethod(VIEWPORT_DISPLAY::METHOD_SET_RECT, block, nullptr);
  EXPECT_EQ(display->GetLeft(), 5.0f);
  EXPECT_EQ(display->GetHeight(), 30.0f);

  const COM_INSTANCE camera = New(SCRIPT_CAMERA::GetClassDescriptor());
  SCRIPT_CAMERA::From(camera)->SetFocalAngle(0.75f);
  const COM_INSTANCE entity = NewEntity();
  const COM_INSTANCE notEntity = New(M3D::NODE::GetClassDescriptor());
  // The counter is compared with this starting value, so warnings from the setup above do not
  // disturb the count of three.
  const int32_t warnings = m_failures.Warnings();
  callObject(VIEWPORT_DISPLAY::METHOD_COPY_CAMERA, entity);  // no camera
  callObject(VIEWPORT_DISPLAY::METHOD_COPY_CAMERA, COM_INSTANCE());
  EXPECT_NE(display->GetCameraObject()->GetFocalAngle(), 0.75f);
  // A bare node is an object but not a script entity. Together with the two refused cameras, one
  // of a wrong class and one null, this makes three calls with one warning each, and the display
  // stays unchanged.
  callObject(VIEWPORT_DISPLAY::METHOD_SET_ENTITY, notEntity);
  EXPECT_TRUE(display->GetEntity().IsNull());
  EXPECT_EQ(m_failures.Warnings(), warnings + 3);

  // The same two methods with objects of the right class, to show that the refusals above came
  // from the class check and not from the way the argument was passed.
  callObject(VIEWPORT_DISPLAY::METHOD_COPY_CAMERA, camera);
  EXPECT_FLOAT_EQ(display->GetCameraObject()->GetFocalAngle(), 0.75f);
  callObject(VIEWPORT_DISPLAY::METHOD_SET_ENTITY, entity);
  EXPECT_EQ(display->GetEntity(), entity);
  EXPECT_FALSE(display->GetNode().IsNull());
  EXPECT_EQ(m_failures.Failures(), 0);
}

// The chunk list of an embedded object: its form without the class id.
std::vector<uint8_t> ChunkList(const EMBEDDED_DATA& data) {
  // The first four bytes are the class id. The data must hold at least those, as the returned
  // range starts behind them.
  const std::vector<uint8_t> bytes = data.Get();
  return std::vector<uint8_t>(bytes.begin() + 4, bytes.end());
}

// The reader expects camera, entity and four rectangle floats in this order, and takes them over
// together or not at all. The table cuts or damages the data at different places to show that a
// partial read leaves the display as it was.
TEST_F(ViewportDisplayTest, TheChunkMakesANewCameraAndEntity) {
  const std::vector<uint8_t> camera = ChunkList(EMBEDDED_DATA(SCRIPT_CAMERA::CLASS_ID));
  const std::vector<uint8_t> entity = ChunkList(EMBEDDED_DATA(SINT::SCRIPT_OBJECT::CLASS_ID));
  // A chunk without reader stops an embedded read.
  const std::vector<uint8_t> broken = ChunkList(EMBEDDED_DATA(SCRIPT_CAMERA::CLASS_ID).Chunk("NO_SUCH", 1, {1, 2}));
  const BYTES rect = std::move(BYTES().Float(12.0f).Float(14.0f).Float(40.0f).Float(30.0f));
  struct CASE {
    const char* what;
    std::vector<uint8_t> data;
    bool read;
  };
  // In the second row camera and entity are complete but one float of the four follows, so the
  // failure comes as late as possible. In the fourth the damage sits in the first part, with good
  // data behind it.
  const CASE cases[] = {
      {"whole", BYTES().Raw(camera).Raw(entity).Raw(rect), true},
      {"cut in the rectangle", BYTES().Raw(camera).Raw(entity).Float(1.0f), false},
      {"no entity", BYTES().Raw(camera), false},
      {"broken camera", BYTES().Raw(broken).Raw(entity).Raw(rect), false},
      {"empty", {}, false},
  };
  for (const CASE& c : cases) {
    VIEWPORT_DISPLAY* display = NewDisplay();
    // Held as a reference, so that the old camera cannot be freed and a new one made at the same
    // address, which would make the two look equal.
    const COM_INSTANCE before = display->GetCamera();
    // The stream works on this writable copy, which has to live as long as the stream does.
    std::vector<uint8_t> data = c.data;
    KCORE::MEM_STREAM stream(data.data(), static_cast<int32_t>(data.size()));
    const int32_t warnings = m_failures.Warnings();
    const int32_t failures = m_failures.Failures();
    VIEWPORT_DISPLAY::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(display));
    // Holds for the short rows too: a failed read may stop early but must not move the position
    // past the end of the data.
    EXPECT_LE(stream.GetPos(), static_cast<int32_t>(data.size())) << c.what;
    if (c.read) {
      EXPECT_NE(display->GetCamera(), before) << c.what;
      ASSERT_NE(display->GetCameraObject(), nullptr) << c.what;
      ASSERT_NE(SINT::SCRIPT_OBJECT::From(display->GetEntity()), nullptr) << c.what;
      // No node copy until SetEntity.
      EXPECT_TRUE(display->GetNode().IsNull()) << c.what;
      EXPECT_EQ(display->GetLeft(), 12.0f) << c.what;
      EXPECT_EQ(display->GetHeight(), 30.0f) << c.what;
      EXPECT_EQ(m_failures.Warnings(), warnings) << c.what;
      EXPECT_EQ(m_failures.Failures(), failures) << c.what;
      // Shown without a copy: the camera is bound, nothing is attached.
      display->Show();
      EXPECT_TRUE(display->GetWorldObject()->ContainsEntity(display->GetCamera())) << c.what;
      EXPECT_TRUE(InLayout(display->GetViewport())) << c.what;
      display->Hide();
    } else {
      // The camera read from the "cut in the rectangle" row was whole and is still not adopted.
      // Likewise left stays 0 and does not become the 1 that was the one float present.
      EXPECT_EQ(display->GetCamera(), before) << c.what;
      EXPECT_TRUE(display->GetEntity().IsNull()) << c.what;
      EXPECT_EQ(display->GetLeft(), 0.0f) << c.what;
      EXPECT_GT(m_failures.Warnings(), warnings) << c.what;
    }
  }
  // The registered reader reads the embedded form.
  const std::vector<uint8_t> whole = BYTES().Raw(camera).Raw(entity).Raw(rect);
  // Here the data goes the long way: the class id selects the class, and the chunk name with
  // version 1 selects the reader that was called directly above.
  std::vector<uint8_t> bytes = EMBEDDED_DATA(VIEWPORT_DISPLAY::CLASS_ID).Chunk("VD_CHK", 1, whole).Get();
  KCORE::MEM_STREAM stream(bytes.data(), static_cast<int32_t>(bytes.size()));
  COM_INSTANCE read;
  // The caller asks for the abstract display class and gets the concrete one named in the data, as
  // the conversion on the next line confirms.
  ASSERT_TRUE(read.ReadEmbedded(stream, SINT::EXTRA_DISPLAY_ABC::CLASS_ID));
  ASSERT_NE(VIEWPORT_DISPLAY::From(read), nullptr);
  // 14 is the second float of the rectangle, so the chunk was read through camera and entity up to
  // the right place.
  EXPECT_EQ(VIEWPORT_DISPLAY::From(read)->GetTop(), 14.0f);
}

TEST_F(ViewportDisplayTest, TheDisplaysImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, VIEWPORT_DISPLAY::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  // The registered layout and the class constant must agree on the size, since the offsets patched
  // below are used on an image of that size.
  EXPECT_EQ(layout->GetImageSize(), VIEWPORT_DISPLAY::IMAGE_SIZE);
  constexpr int32_t kDisplayId = 51;
  constexpr int32_t kCameraId = 52;
  constexpr int32_t kEntityId = 53;
  // Camera and entity are known to the database before handles for them are created. The display's
  // image will name them by class id and object id alone.
  m_database->AddObject(SCRIPT_CAMERA::CLASS_ID, kCameraId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(SINT::SCRIPT_OBJECT::CLASS_ID, kEntityId, std::vector<uint8_t>(16, 0));
  const COM_INSTANCE camera(m_database->CreateObjectHandle(SCRIPT_CAMERA::CLASS_ID, kCameraId, VYN_STRING(""),
                                                           SCRIPT_CAMERA::GetClassDescriptor()));
  const COM_INSTANCE entity(m_database->CreateObjectHandle(SINT::SCRIPT_OBJECT::CLASS_ID, kEntityId, VYN_STRING(""),
                                                           SINT::SCRIPT_OBJECT::GetClassDescriptor()));
  // The live display's image: camera and entity slots hold their packed ids.
  std::vector<uint8_t> image;
  {
    DATABANK_WRITER imageWriter;
    // Built on the stack without a handle, just to have its image written. Its references are
    // released before that, and the two slots the test cares about are filled by hand afterwards.
    VIEWPORT_DISPLAY display(VIEWPORT_DISPLAY::GetClassDescriptor(), nullptr);
    display.ReleaseReferences();
    const int32_t object = imageWriter.AddObject(VIEWPORT_DISPLAY::CLASS_ID, kDisplayId, &display);
    ASSERT_GE(object, 0);
    image = imageWriter.Image(object);
    // Guards the memcpy calls below: the patched offsets must lie inside the image.
    ASSERT_GE(image.size(), VIEWPORT_DISPLAY::IMAGE_SIZE);
    // A stored reference is a packed word made of class id and object id, not a pointer. Loading
    // has to turn it back into the handle with these ids.
    const uint32_t cameraWord = PACKED_COM_ID::Pack(SCRIPT_CAMERA::CLASS_ID, kCameraId).GetValue();
    const uint32_t entityWord = PACKED_COM_ID::Pack(SINT::SCRIPT_OBJECT::CLASS_ID, kEntityId).GetValue();
    std::memcpy(&image[VIEWPORT_DISPLAY::CAMERA_OFFSET], &cameraWord, 4);
    std::memcpy(&image[VIEWPORT_DISPLAY::ENTITY_OFFSET], &entityWord, 4);
    // Slots that are not read: whatever they hold changes nothing.
    const uint32_t junk = 0xDEADBEEFu;
    for (uint32_t offset : {VIEWPORT_DISPLAY::NODE_OFFSET, VIEWPORT_DISPLAY::WORLD_OFFSET,
                            VIEWPORT_DISPLAY::VIEWPORT_OFFSET})
      std::memcpy(&image[offset], &junk, 4);
  }
  // A second writer takes the patched bytes as they are. The first one had written the image from
  // the live object and knows nothing of the changes.
  DATABANK_WRITER writer;
  ASSERT_GE(writer.AddImage(VIEWPORT_DISPLAY::CLASS_ID, kDisplayId, image), 0);
  m_database->AddObject(VIEWPORT_DISPLAY::CLASS_ID, kDisplayId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kDisplayId, VIEWPORT_DISPLAY::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* display = dynamic_cast<VIEWPORT_DISPLAY*>(handle->GetInstance());
  ASSERT_NE(display, nullptr);
  // Handles are compared, which shows that the packed ids led to the existing handles and not to
  // new objects of the same class.
  EXPECT_EQ(display->GetCamera().GetHandle(), camera.GetHandle());
  EXPECT_EQ(display->GetEntity().GetHandle(), entity.GetHandle());
  EXPECT_FALSE(display->IsShown());
  // Its own world and viewport, made when it was built.
  EXPECT_NE(display->GetWorldObject(), nullptr);
  EXPECT_NE(display->GetViewportObject(), nullptr);
  // The node slot held 0xDEADBEEF in the image. A null node shows that the slot was ignored, and
  // that loading an entity does not make a copy, just as with the chunk.
  EXPECT_TRUE(display->GetNode().IsNull());
}

}  // namespace VIEWPORT_DISPLAY_TESTS
}  // namespace VYN::TEST
