// Extra displays: the background picture's listing and fades, its
// "BPD_CHK" readers (materials only, embedded pictures of the material
// family), script method 16, clones, the pictures it adds to its owner and
// its stored image through a databank.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "3DEngine/Sources/Interface2D3D/IhmRectangles.h"
#include "3DEngine/Sources/SceneGraph/Material/ColorPerVertexMaterial.h"
#include "3DEngine/Sources/SceneGraph/Material/Material.h"
#include "GameLayer/Sources/ScriptManager/ModuleScriptTypes.h"
#include "GameLayer/Sources/Input/InputSnapshots.h"
#include "GameLayer/Sources/UserAction/BackgroundPictureDisplay.h"
#include "GameLayer/Sources/UserAction/RunningUserActions.h"
#include "GameLayer/Sources/UserAction/StickPosDisplay.h"
#include "KernelCom/Sources/ComBasis/ComId.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::TEST {
namespace EXTRA_DISPLAY_TESTS {

using SINT::BACKGRND_PICTURE_DISPLAY;
using SINT::STICK_POS_DISPLAY;

// Fixture shared by the picture and marker tests. The tests work on raw pointers, so m_held keeps
// a reference to each object made through New until TearDown; objects that come from Read or Clone
// are not added by those calls, and the test itself has to keep their reference.
class ExtraDisplayTest : public DATABANK_TEST {
 protected:
  // The base class sets up first because the tests lean on its m_database and m_failures, and the
  // descriptors are initialised before the first object is made from one.
  void SetUp() override {
    DATABANK_TEST::SetUp();
    // gtest builds a new fixture for each test, so the function-local static makes this
    // registration run once per process instead of once per test.
    static const bool ready = [] {
      SINT::MODULE_SCRIPT_TYPES::Get();
      InitAllClassDescriptors();
      return true;
    }();
    (void)ready;
    m_material = New(M3D::MATERIAL::GetClassDescriptor());
  }
  // The two mouse settings go through free functions and not through the fixture, so they would
  // carry over into the next test. Resetting them here also covers a test that an ASSERT ended
  // halfway.
  void TearDown() override {
    SINT::SetMouseInputMode(false);
    SINT::SetMouseSteering(false);
    // The references are dropped while the base fixture is still up; its own teardown comes last.
    m_held.clear();
    m_material.Clear();
    DATABANK_TEST::TearDown();
  }

  // A failed creation is recorded but does not stop the test, and the reference is held and
  // returned all the same. Tests that go on to use the object therefore check the pointer first
  // where a null would crash them.
  COM_INSTANCE New(KCOM::COMMUNICATOR_DESCRIPTOR* descriptor) {
    COM_INSTANCE reference;
    EXPECT_TRUE(reference.CreateNewFromDescriptor(descriptor, VYN_STRING("")));
    m_held.push_back(reference);
    return reference;
  }
  // The temporary reference from New ends with this statement; the copy in m_held is what keeps
  // the returned pointer usable.
  BACKGRND_PICTURE_DISPLAY* NewPicture() {
    return BACKGRND_PICTURE_DISPLAY::From(New(BACKGRND_PICTURE_DISPLAY::GetClassDescriptor()));
  }
  // The count must be exactly 1 in one of the two lists. An element entered twice in the same list
  // gives 2 and reads as not listed, so a true result after a second Show also proves that no
  // duplicate was added.
  static bool Listed(const COM_INSTANCE& element) {
    DISPLAY_MANAGER* manager = DISPLAY_MANAGER::GetInstance();
    for (const std::vector<COM_INSTANCE>* list : {&manager->GetUnderInterfaces(), &manager->GetOverInterfaces()})
      if (std::count(list->begin(), list->end(), element) == 1) return true;
    return false;
  }
  // The alpha comes back as a whole number, so the fade tests expect the fraction cut off: 127.5
  // reads as 127 and 63.75 as 63.
  static int32_t Alpha(const BACKGRND_PICTURE_DISPLAY& display) { return display.GetBitmap()->GetColor().GetA(); }
  // Only the elapsed milliseconds matter to these picture tests, so the other three arguments are
  // null. The result tells whether the display is still running: false before Show and once
  // hidden, true while shown or fading.
  static bool Update(BACKGRND_PICTURE_DISPLAY& display, float dtMs) {
    return display.Update(dtMs, nullptr, nullptr, nullptr);
  }
  // The display read from its embedded form with one "BPD_CHK" chunk.
  static COM_INSTANCE Read(int32_t version, const std::vector<uint8_t>& data) {
    const std::vector<uint8_t> bytes =
        EMBEDDED_DATA(BACKGRND_PICTURE_DISPLAY::CLASS_ID).Chunk("BPD_CHK", version, data).Get();
    // The bytes above are const, so the stream gets a copy it may address through a plain pointer.
    std::vector<uint8_t> copy = bytes;
    KCORE::MEM_STREAM stream(copy.data(), static_cast<int32_t>(copy.size()));
    COM_INSTANCE display;
    // The id passed is that of the extra display base class, not of the picture display, so the
    // concrete class has to come from the data itself.
    display.ReadEmbedded(stream, SINT::EXTRA_DISPLAY_ABC::CLASS_ID);
    return display;
  }
  // The order is left, right, top, bottom, as in SetPictureAndRect, so a display that accepted it
  // has left 10 and bottom 40. The chained calls work on a temporary; std::move lets its content
  // pass into the returned value before that temporary ends.
  static BYTES Rect() { return std::move(BYTES().Float(10.0f).Float(20.0f).Float(30.0f).Float(40.0f)); }

  COM_INSTANCE m_material;
  std::vector<COM_INSTANCE> m_held;
};

// With no fade times set, Show and Hide take effect at once: the states go straight to shown and
// hidden, with no fading state and no Update needed in between.
TEST_F(ExtraDisplayTest, ADefaultPictureIsListedOnShowAndUnlistedOnHide) {
  BACKGRND_PICTURE_DISPLAY* picture = NewPicture();
  ASSERT_NE(picture, nullptr);
  ASSERT_NE(picture->GetBitmap(), nullptr);
  EXPECT_EQ(picture->GetBitmap()->GetPriority(), 1.0f);
  picture->SetPictureAndRect(m_material, 10.0f, 20.0f, 30.0f, 40.0f);
  // Kept to show that frames without a fade leave the bitmap's colour as it was, alpha included.
  const COLOR before = picture->GetBitmap()->GetColor();
  // Setting a picture does not start the display; until Show it neither runs nor appears in a
  // list.
  EXPECT_FALSE(Update(*picture, 100.0f));
  EXPECT_FALSE(Listed(picture->GetBitmapReference()));

  picture->Show();
  EXPECT_TRUE(Listed(picture->GetBitmapReference()));
  EXPECT_TRUE(picture->GetBitmap()->IsVisible());
  for (int frame = 0; frame < 3; ++frame) EXPECT_TRUE(Update(*picture, 100.0f)) << frame;
  EXPECT_EQ(picture->GetState(), BACKGRND_PICTURE_DISPLAY::STATE_SHOWN);
  EXPECT_EQ(picture->GetBitmap()->GetColor().value, before.value);
  // If this call added a second entry, the count in Listed would be 2 and the next check would
  // fail.
  picture->Show();  // listed once only
  EXPECT_TRUE(Listed(picture->GetBitmapReference()));

  picture->Hide();
  // Checked before any Update, so the unlisting must happen inside Hide itself when there is no
  // fade-out.
  EXPECT_FALSE(Listed(picture->GetBitmapReference()));
  EXPECT_FALSE(picture->GetBitmap()->IsVisible());
  EXPECT_EQ(picture->GetState(), BACKGRND_PICTURE_DISPLAY::STATE_HIDDEN);
  EXPECT_FALSE(Update(*picture, 100.0f));
  // Shown again after it was hidden.
  picture->Show();
  EXPECT_TRUE(Listed(picture->GetBitmapReference()));
  picture->Hide();
}

// Each change of direction converts the timer so that the alpha goes on without a jump. Fading in,
// alpha is 255 * T / 200; fading out, it is 255 * (1 - T / 400). Half faded in therefore maps to
// half faded out, although the two times differ.
TEST_F(ExtraDisplayTest, AFadeInCutShortFadesOutFromTheAlphaItReached) {
  BACKGRND_PICTURE_DISPLAY* picture = NewPicture();
  picture->SetPictureAndRect(m_material, 10.0f, 20.0f, 30.0f, 40.0f);
  picture->SetFadeTimes(200.0f, 400.0f);
  picture->Show();
  // T = 100 of 200 gives 255 * 0.5 = 127.5, read as 127.
  EXPECT_TRUE(Update(*picture, 100.0f));
  EXPECT_EQ(picture->GetFadeTimer(), 100.0f);
  EXPECT_EQ(Alpha(*picture), 127);
  // Hidden at T = 100 of 200: the fade-out starts at T = 200 of 400, alpha
  // 127.5.
  picture->Hide();
  EXPECT_EQ(picture->GetState(), BACKGRND_PICTURE_DISPLAY::STATE_FADING_OUT);
  EXPECT_EQ(picture->GetFadeTimer(), 200.0f);
  // A step of 0 ms recomputes the alpha without moving the timer, which shows that the switch
  // itself changed nothing visible.
  EXPECT_TRUE(Update(*picture, 0.0f));
  EXPECT_EQ(Alpha(*picture), 127);
  // T goes from 200 to 300 of 400, leaving a quarter: 255 * 0.25 = 63.75.
  EXPECT_TRUE(Update(*picture, 100.0f));
  EXPECT_EQ(Alpha(*picture), 63);
  EXPECT_TRUE(Listed(picture->GetBitmapReference()));
  // Shown again while fading out: the fade-in goes on from alpha 63.75.
  picture->Show();
  EXPECT_EQ(picture->GetState(), BACKGRND_PICTURE_DISPLAY::STATE_FADING_IN);
  // A quarter of the alpha is left, and a quarter of the 200 ms fade-in is 50.
  EXPECT_EQ(picture->GetFadeTimer(), 50.0f);
  // 50 + 150 is exactly 200, so the fade-in counts as finished when its time is reached, not only
  // when it is passed.
  EXPECT_TRUE(Update(*picture, 150.0f));
  EXPECT_EQ(Alpha(*picture), 255);
  EXPECT_EQ(picture->GetState(), BACKGRND_PICTURE_DISPLAY::STATE_SHOWN);
  // A full fade-out ends hidden and unlisted.
  picture->Hide();
  // From full alpha the fade-out has its whole length ahead, so the timer starts at 0.
  EXPECT_EQ(picture->GetFadeTimer(), 0.0f);
  EXPECT_TRUE(Update(*picture, 300.0f));
  EXPECT_EQ(Alpha(*picture), 63);
  // 300 + 100 reaches the 400 ms exactly. The same Update that ends the fade hides the picture,
  // unlists it and already returns false.
  EXPECT_FALSE(Update(*picture, 100.0f));
  EXPECT_EQ(picture->GetState(), BACKGRND_PICTURE_DISPLAY::STATE_HIDDEN);
  EXPECT_FALSE(Listed(picture->GetBitmapReference()));
}

// Version 1 holds the rectangle and a class id and object id. Version 2 puts a flag byte before
// the picture: 1 means an embedded object follows, other values mean the two ids. Version 3 adds a
// second pair of ids after the first. Data that ends early or embeds a foreign class is refused as
// a whole, rectangle included, while an id of the wrong class costs only the picture.
TEST_F(ExtraDisplayTest, TheChunkTakesOnlyMaterialsAsPictures) {
  // A second material class that must be accepted, next to a bitmap element that exists but is no
  // material and must be turned down.
  const COM_INSTANCE perVertex = New(M3D::COLOR_PER_VERTEX_MATERIAL::GetClassDescriptor());
  const COM_INSTANCE bitmap = New(M3D::IHM_ELEMENT_BITMAP::GetClassDescriptor());
  const int32_t materialId = m_material.GetHandle()->GetObjectId();
  // One chunk and what the display should hold after reading it. A null picture with rect set
  // means that the chunk was taken without a picture; rect false means that nothing of it was
  // taken.
  struct CASE {
    const char* what;
    int32_t version;
    std::vector<uint8_t> data;
    COM_HANDLE* picture;  // expected
    bool rect;            // the rectangle was set
  };
  // The refused rows still carry all four rectangle floats. "v1 cut short" lacks just the object
  // id and "v3 by id cut before the second id" just the last pair, yet the rectangle must stay at
  // 0, so the reader may not apply values before the whole chunk has been read.
  const CASE cases[] = {
      {"v1 material", 1, Rect().Int(M3D::MATERIAL::CLASS_ID).Int(materialId), m_material.GetHandle(), true},
      {"v1 per-vertex material", 1,
       Rect().Int(M3D::COLOR_PER_VERTEX_MATERIAL::CLASS_ID).Int(perVertex.GetHandle()->GetObjectId()),
       perVertex.GetHandle(), true},
      {"v1 other class", 1,
       Rect().Int(M3D::IHM_ELEMENT_BITMAP::CLASS_ID).Int(bitmap.GetHandle()->GetObjectId()), nullptr, true},
      {"v1 cut short", 1, Rect().Int(M3D::MATERIAL::CLASS_ID), nullptr, false},
      {"v2 by id", 2, Rect().Byte(0).Int(M3D::MATERIAL::CLASS_ID).Int(materialId), m_material.GetHandle(), true},
      {"v2 flag not 1 is by id", 2, Rect().Byte(2).Int(M3D::MATERIAL::CLASS_ID).Int(materialId),
       m_material.GetHandle(), true},
      {"v2 embedded no picture", 2, Rect().Byte(1).Int(0), nullptr, true},
      {"v2 embedded outside the family", 2,
       Rect().Byte(1).Raw(EMBEDDED_DATA(BACKGRND_PICTURE_DISPLAY::CLASS_ID).Get()), nullptr, false},
      {"v3 by id with a second id", 3,
       Rect().Byte(0).Int(M3D::MATERIAL::CLASS_ID).Int(materialId).Int(M3D::MATERIAL::CLASS_ID).Int(materialId),
       m_material.GetHandle(), true},
      {"v3 by id cut before the second id", 3, Rect().Byte(0).Int(M3D::MATERIAL::CLASS_ID).Int(materialId), nullptr,
       false},
  };
  for (const CASE& c : cases) {
    // The warning count runs on over all cases, so each case compares with the value from before
    // its own read.
    const int32_t warnings = m_failures.Warnings();
    COM_INSTANCE reference = Read(c.version, c.data);
    BACKGRND_PICTURE_DISPLAY* display = BACKGRND_PICTURE_DISPLAY::From(reference);
    // A refused chunk may leave no display at all or an untouched one. The first outcome is
    // checked and left here; the second goes through the checks below with a rectangle of 0.
    if (!c.rect && display == nullptr) {
      // The object whose chunk was refused is not handed out.
      EXPECT_GT(m_failures.Warnings(), warnings) << c.what;
      continue;
    }
    ASSERT_NE(display, nullptr) << c.what;
    EXPECT_EQ(display->GetPicture().GetHandle(), c.picture) << c.what;
    // Left and bottom are the first and last floats of the rectangle, so together they catch data
    // read from a shifted position.
    EXPECT_EQ(display->GetLeft(), c.rect ? 10.0f : 0.0f) << c.what;
    EXPECT_EQ(display->GetBottom(), c.rect ? 40.0f : 0.0f) << c.what;
    // Only an empty embedded picture is no fault.
    if (c.picture == nullptr && std::string(c.what) != "v2 embedded no picture") EXPECT_GT(m_failures.Warnings(), warnings) << c.what;
  }
  // An embedded material is made for the display.
  const std::vector<uint8_t> embedded = Rect().Byte(1).Raw(EMBEDDED_DATA(M3D::MATERIAL::CLASS_ID).Get());
  // The display must get a material of its own: the class is that of the fixture's material, but
  // the handle differs.
  COM_INSTANCE reference = Read(2, embedded);
  ASSERT_NE(BACKGRND_PICTURE_DISPLAY::From(reference), nullptr);
  const COM_INSTANCE made = BACKGRND_PICTURE_DISPLAY::From(reference)->GetPicture();
  ASSERT_FALSE(made.IsNull());
  EXPECT_EQ(made.GetHandle()->GetClassId(), M3D::MATERIAL::CLASS_ID);
  EXPECT_NE(made.GetHandle(), m_material.GetHandle());
  // Refused data is reported through warnings; none of the reads above may count as a failure.
  EXPECT_EQ(m_failures.Failures(), 0);
}

// A call with a null reference or an object of another class must change nothing, the rectangle
// included, so the picture is judged before any edge is stored.
TEST_F(ExtraDisplayTest, TheScriptMethodTakesAMaterialOnly) {
  COM_INSTANCE reference = New(BACKGRND_PICTURE_DISPLAY::GetClassDescriptor());
  BACKGRND_PICTURE_DISPLAY* display = BACKGRND_PICTURE_DISPLAY::From(reference);
  const COM_INSTANCE other = New(M3D::IHM_ELEMENT_BITMAP::GetClassDescriptor());
  // Builds the argument block by hand: 4 bytes for the reference word and then four floats of 4
  // bytes, 20 in all. memcpy places them without depending on the alignment of the byte array.
  auto call = [&](const COM_INSTANCE& picture, float left) {
    uint8_t block[20];
    const uint32_t word = picture.GetWord();
    const float edges[4] = {left, 2.0f, 3.0f, 4.0f};
    std::memcpy(block, &word, 4);
    std::memcpy(block + 4, edges, 16);
    reference.CallMethod(BACKGRND_PICTURE_DISPLAY::METHOD_SET_PICTURE_AND_RECT, block, nullptr);
  };
  call(other, 1.0f);
  call(COM_INSTANCE(), 1.0f);
  EXPECT_TRUE(display->GetPicture().IsNull());
  // Both refused calls passed 1 as the left edge, so a 0 here shows that neither stored its
  // rectangle.
  EXPECT_EQ(display->GetLeft(), 0.0f);
  call(m_material, 5.0f);
  EXPECT_EQ(display->GetPicture().GetHandle(), m_material.GetHandle());
  EXPECT_EQ(display->GetLeft(), 5.0f);
  EXPECT_EQ(display->GetBottom(), 4.0f);
  EXPECT_EQ(m_failures.Failures(), 0);
}

// The clone shares the material but gets a bitmap of its own; otherwise moving or fading one
// display would change the other.
TEST_F(ExtraDisplayTest, ACloneKeepsPictureRectAndTimesAndTheOwnerLoadsThePicture) {
  BACKGRND_PICTURE_DISPLAY* picture = NewPicture();
  picture->SetPictureAndRect(m_material, 10.0f, 20.0f, 30.0f, 40.0f);
  picture->SetFadeTimes(200.0f, 400.0f);
  // Moved before cloning, so the copy must take the current edges, not those first set: 10 and 20
  // become 11 and 21, 30 and 40 become 28 and 38.
  picture->Move(1.0f, -2.0f);
  COM_INSTANCE clone = picture->Clone();
  m_held.push_back(clone);
  BACKGRND_PICTURE_DISPLAY* copy = BACKGRND_PICTURE_DISPLAY::From(clone);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, picture);
  EXPECT_NE(copy->GetBitmap(), picture->GetBitmap());
  EXPECT_EQ(copy->GetPicture().GetHandle(), m_material.GetHandle());
  EXPECT_EQ(copy->GetLeft(), 11.0f);
  EXPECT_EQ(copy->GetRight(), 21.0f);
  EXPECT_EQ(copy->GetTop(), 28.0f);
  EXPECT_EQ(copy->GetBottom(), 38.0f);
  EXPECT_EQ(copy->GetFadeInTime(), 200.0f);
  EXPECT_EQ(copy->GetFadeOutTime(), 400.0f);
  EXPECT_EQ(copy->GetState(), BACKGRND_PICTURE_DISPLAY::STATE_HIDDEN);

  COM_INSTANCE owner = New(KCOM::GetCommunicatorContainerDescriptor());
  auto* container = dynamic_cast<KCOM::COMMUNICATOR_CONTAINER*>(owner.GetCommunicatorNoArgs());
  ASSERT_NE(container, nullptr);
  // Both displays name the same material, so the second call finds it already in the container and
  // the count stays at 1. The container lists it without owning it.
  picture->AttachDisplays(container);
  copy->AttachDisplays(container);
  ASSERT_EQ(container->GetChildCount(), 1);
  EXPECT_EQ(container->GetChild(0).GetHandle(), m_material.GetHandle());
  EXPECT_FALSE(container->IsChildOwned(0));
  // Without a picture nothing joins.
  NewPicture()->AttachDisplays(container);
  EXPECT_EQ(container->GetChildCount(), 1);
}

// Each flag is flipped from whatever value it starts with, so the test does not depend on the
// defaults. Reading flag 8 after changing flag 4 shows that the two do not overwrite each other.
TEST_F(ExtraDisplayTest, QuadFlagsReachTheBitmapsQuad) {
  BACKGRND_PICTURE_DISPLAY* picture = NewPicture();
  const bool four = picture->HasQuadFlag4();
  const bool eight = picture->HasQuadFlag8();
  picture->SetQuadFlag4(!four);
  EXPECT_EQ(picture->HasQuadFlag4(), !four);
  EXPECT_EQ(picture->HasQuadFlag8(), eight);
  picture->SetQuadFlag8(!eight);
  EXPECT_EQ(picture->HasQuadFlag8(), !eight);
}

// Takes the image of a live display, points its bitmap slot at an object of the database, stores
// that image and checks the display loaded from it. Two writers are used because the image has to
// be edited between being made and being stored.
TEST_F(ExtraDisplayTest, ThePictureDisplaysImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout =
      KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, BACKGRND_PICTURE_DISPLAY::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->GetImageSize(), BACKGRND_PICTURE_DISPLAY::IMAGE_SIZE);
  constexpr int32_t kDisplayId = 41;
  constexpr int32_t kBitmapId = 42;
  // The bitmap needs an entry and a handle in the database before the display is loaded, so that
  // the packed id in the image has something to resolve to.
  m_database->AddObject(M3D::IHM_ELEMENT_BITMAP::CLASS_ID, kBitmapId, std::vector<uint8_t>(16, 0));
  const COM_INSTANCE bitmap(m_database->CreateObjectHandle(M3D::IHM_ELEMENT_BITMAP::CLASS_ID, kBitmapId,
                                                           VYN_STRING(""),
                                                           M3D::IHM_ELEMENT_BITMAP::GetClassDescriptor()));
  // The live display's image, its bitmap slot naming the databank bitmap.
  std::vector<uint8_t> image;
  {
    DATABANK_WRITER imageWriter;
    BACKGRND_PICTURE_DISPLAY display(BACKGRND_PICTURE_DISPLAY::GetClassDescriptor(), nullptr);
    display.SetFadeTimes(250.0f, 500.0f);
    // The display lets go of its own references before its image is taken; the bitmap slot is then
    // filled by hand below.
    display.ReleaseReferences();
    const int32_t object = imageWriter.AddObject(BACKGRND_PICTURE_DISPLAY::CLASS_ID, kDisplayId, &display);
    ASSERT_GE(object, 0);
    image = imageWriter.Image(object);
    // Guards the reads and the write at fixed offsets that follow.
    ASSERT_GE(image.size(), BACKGRND_PICTURE_DISPLAY::IMAGE_SIZE);
    float value = 0.0f;
    std::memcpy(&value, &image[BACKGRND_PICTURE_DISPLAY::FADE_OUT_OFFSET], 4);
    EXPECT_EQ(value, 500.0f);
    std::memcpy(&value, &image[BACKGRND_PICTURE_DISPLAY::TIMER_OFFSET], 4);
    // A timer of -1 stands for no fade running, and it has to survive the load unchanged.
    EXPECT_EQ(value, -1.0f);
    const uint32_t packed = PACKED_COM_ID::Pack(M3D::IHM_ELEMENT_BITMAP::CLASS_ID, kBitmapId).GetValue();
    // A stored reference is a class id and object id packed into 4 bytes, written here over the
    // slot in the image.
    std::memcpy(&image[BACKGRND_PICTURE_DISPLAY::BITMAP_OFFSET], &packed, 4);
  }
  DATABANK_WRITER writer;
  ASSERT_GE(writer.AddImage(BACKGRND_PICTURE_DISPLAY::CLASS_ID, kDisplayId, image), 0);
  m_database->AddObject(BACKGRND_PICTURE_DISPLAY::CLASS_ID, kDisplayId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kDisplayId, BACKGRND_PICTURE_DISPLAY::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* display = dynamic_cast<BACKGRND_PICTURE_DISPLAY*>(handle->GetInstance());
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(display->GetFadeInTime(), 250.0f);
  EXPECT_EQ(display->GetFadeOutTime(), 500.0f);
  EXPECT_EQ(display->GetFadeTimer(), -1.0f);
  EXPECT_EQ(display->GetState(), BACKGRND_PICTURE_DISPLAY::STATE_HIDDEN);
  // The loaded display must share the handle made at the start, which proves that the slot was
  // resolved by id and not given a new bitmap.
  EXPECT_EQ(display->GetBitmapReference().GetHandle(), bitmap.GetHandle());
}

// ---------------------------------------------------------------- marker

TEST_F(ExtraDisplayTest, TheMarkerPlacesItsCursorInItsArea) {
  // The cursor is centred in the area and shifted by stick / 100 of half the area's size, with
  // positive y going up. A stick vector longer than 100 is shortened to 100, and a small one
  // counts as no movement.
  STICK_POS_DISPLAY* marker = STICK_POS_DISPLAY::From(New(STICK_POS_DISPLAY::GetClassDescriptor()));
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->GetAreaRight() - marker->GetAreaLeft(), 0.0f);
  marker->SetArea(50.0f, 55.0f, 6.5f, 9.5f);
  marker->SetCursorSize(1.5f, 2.0f);
  marker->SetStickPosition(0.0f, 0.0f);  // no cursor before the first Show
  EXPECT_EQ(marker->GetCursor(), nullptr);
  marker->Show();
  M3D::IHM_ELEMENT_BITMAP* cursor = marker->GetCursor();
  ASSERT_NE(cursor, nullptr);
  // The position set before Show was not kept for later: the new cursor sits at -1 until the next
  // SetStickPosition.
  EXPECT_EQ(cursor->GetLeft(), -1.0f);
  EXPECT_EQ(cursor->GetPriority(), 0.0f);
  EXPECT_TRUE(Listed(marker->GetCursorReference()));
  struct CASE {
    float x, y;
    float left, right, top, bottom;
  };
  // The area is 5 wide and 3 high with its centre at 52.5, 8, and the cursor is 1.5 by 2. At rest
  // the left edge is 52.5 - 0.75 = 51.75. With x = 100 the centre moves 2.5 to 55, so the right
  // edge is 55.75: the centre stays inside the area, not the whole cursor. With y = 300, cut to
  // 100, the centre rises 1.5 to 6.5 and the top is 5.5.
  const CASE cases[] = {
      {0.0f, 0.0f, 51.75f, 53.25f, 7.0f, 9.0f},
      {100.0f, 0.0f, 54.25f, 55.75f, 7.0f, 9.0f},
      {5.0f, -5.0f, 51.75f, 53.25f, 7.0f, 9.0f},     // inside the dead zone
      {0.0f, 300.0f, 51.75f, 53.25f, 5.5f, 7.5f},    // brought back onto the rim
  };
  for (const CASE& c : cases) {
    // The edges are checked without an Update in between, so SetStickPosition must place the
    // cursor at once.
    marker->SetStickPosition(c.x, c.y);
    EXPECT_FLOAT_EQ(cursor->GetLeft(), c.left) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(cursor->GetRight(), c.right) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(cursor->GetTop(), c.top) << c.x << "," << c.y;
    EXPECT_FLOAT_EQ(cursor->GetBottom(), c.bottom) << c.x << "," << c.y;
  }
  // Moving moves the area; a clone has the area and the cursor size.
  marker->Move(1.0f, 2.0f);
  COM_INSTANCE clone = marker->Clone();
  m_held.push_back(clone);
  STICK_POS_DISPLAY* copy = STICK_POS_DISPLAY::From(clone);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetAreaLeft(), 51.0f);
  EXPECT_EQ(copy->GetAreaBottom(), 11.5f);
  EXPECT_EQ(copy->GetCursorWidth(), 1.5f);
  EXPECT_EQ(copy->GetCursorHeight(), 2.0f);
  // The original has a cursor by now, but the clone has to make its own in its first Show.
  EXPECT_EQ(copy->GetCursor(), nullptr);
  // An area of no width places nothing.
  copy->Show();
  // With left equal to right the area has no width, so the new cursor must keep the -1 it was made
  // with.
  copy->SetArea(10.0f, 10.0f, 0.0f, 5.0f);
  copy->SetStickPosition(50.0f, 50.0f);
  EXPECT_EQ(copy->GetCursor()->GetLeft(), -1.0f);
  copy->Hide();
  marker->Hide();
  EXPECT_FALSE(Listed(marker->GetCursorReference()));
  EXPECT_FALSE(marker->Update(100.0f, nullptr, nullptr, nullptr));
}

// In this mode the marker keeps running while its cursor is listed and unlisted with the button.
// The held state lasts from one Update to the next and changes only with press and release events.
TEST_F(ExtraDisplayTest, InMouseInputModeTheCursorShowsWhileTheLeftButtonIsHeld) {
  STICK_POS_DISPLAY* marker = STICK_POS_DISPLAY::From(New(STICK_POS_DISPLAY::GetClassDescriptor()));
  SINT::MOUSE_STATE* mouse = SINT::MOUSE_STATE::From(New(SINT::MOUSE_STATE::GetClassDescriptor()));
  ASSERT_NE(mouse, nullptr);
  marker->Show();
  const COM_INSTANCE& cursor = marker->GetCursorReference();
  // Outside mouse input mode the cursor stays listed whatever the mouse does.
  mouse->OnRelease(0);
  EXPECT_TRUE(marker->Update(10.0f, nullptr, mouse, nullptr));
  EXPECT_TRUE(Listed(cursor));
  // Without this the release above would still be waiting when the mode is switched on, and the
  // first case would start with an extra event.
  mouse->ClearEvents();
  SINT::SetMouseInputMode(true);
  struct CASE {
    const char* what;
    std::vector<bool> presses;  // true left down, false left up
    bool steering;
    bool listed;
  };
  // The cases run in order on one marker and each builds on the held state left by the one before.
  // Within a frame the last event decides: down then up ends released, up then down ends held.
  // That hold lasts through the two cases without events, though steering takes the cursor off the
  // list meanwhile.
  const CASE cases[] = {
      {"down then up", {true, false}, false, false},
      {"up then down", {false, true}, false, true},
      {"held from before", {}, false, true},
      {"held while steering", {}, true, false},
      {"released", {false}, false, false},
      {"nothing: still released", {}, false, false},
  };
  for (const CASE& c : cases) {
    for (bool down : c.presses) {
      if (down) mouse->OnPress(0);
      else mouse->OnRelease(0);
    }
    SINT::SetMouseSteering(c.steering);
    // True in the cases without a listed cursor too: a hidden cursor does not end the marker,
    // which must go on to see the next press.
    EXPECT_TRUE(marker->Update(10.0f, nullptr, mouse, nullptr)) << c.what;
    EXPECT_EQ(Listed(cursor), c.listed) << c.what;
    // Events stay with the mouse object until cleared, so leaving them would feed this case's
    // presses into the next one.
    mouse->ClearEvents();
  }
  marker->Hide();
  EXPECT_FALSE(marker->IsHeld());
  EXPECT_FALSE(Listed(cursor));
}

}  // namespace EXTRA_DISPLAY_TESTS
}  // namespace VYN::TEST
