// Sector remover banks: the derived box array (count 0 against -1, rebuilt
// only after a change, its own size answered), boxes found by value, the
// element list with checked indexes, copies, the debug drawing, "RBA_CHK"
// and "SRBE_CHK" with their refusals, and the stored images through a
// databank.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "3DEngine/Sources/Display/Viewport.h"
#include "3DEngine/Sources/SceneGraph/Entities/PrimitiveSet/PrimitiveSet.h"
#include "GameLayer/Sources/CameraBank/SectorRemoverBank.h"
#include "GameLayer/Sources/CameraBank/SectorRemoverBankElm.h"
#include "GameLayer/Sources/Primitive/ScriptPrimitiveSet.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/ClassDescriptorsOnce.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/ObjectData.h"
#include "VM/Tests/VmTestSupport.h"

namespace VYN::TEST {
namespace {

using SINT::SECTOR_REMOVER_BANK;
using SINT::SECTOR_REMOVER_BANK_ELM;

// Both fixtures call this in SetUp, ahead of the first object created from one of the bank's class
// descriptors.
void InitSectorRemoverTests() {
  InitAllClassDescriptorsOnce();
}

// Gives each test a fresh, empty bank. m_bankRef is the handle the bank was created through and
// m_bank is a raw pointer taken from it, so a test must not reassign m_bankRef while it still uses
// m_bank.
class SectorRemoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitSectorRemoverTests();
    ASSERT_TRUE(m_bankRef.CreateNewFromDescriptor(SECTOR_REMOVER_BANK::GetClassDescriptor(), VYN_STRING("")));
    m_bank = SECTOR_REMOVER_BANK::From(m_bankRef);
    ASSERT_NE(m_bank, nullptr);
  }
  // Takes the whole minimum corner and then the whole maximum, whereas SetBox wants a minimum and
  // maximum pair per axis: AddBox(1, 2, 3, 4, 5, 6) becomes SetBox(1, 4, 2, 5, 3, 6). The returned
  // handle lets a test look the element up by identity later.
  COM_INSTANCE AddBox(float minX, float minY, float minZ, float maxX, float maxY, float maxZ) {
    COM_INSTANCE element;
    m_bank->CreateElement(element);
    if (SECTOR_REMOVER_BANK_ELM* e = SECTOR_REMOVER_BANK_ELM::From(element)) e->SetBox(minX, maxX, minY, maxY, minZ, maxZ);
    m_bank->AddElement(element);
    return element;
  }
  // Besides answering the count, checks on each call that the pointer is null exactly when the
  // count is negative. An array of no box therefore has to come back as a non-null pointer with
  // count 0.
  int32_t BoxCount() const {
    const KCORE::AABB* boxes = nullptr;
    // A start value that no test expects, so a GetBoxes that left the count untouched would show
    // up as 99.
    int32_t count = 99;
    m_bank->GetBoxes(boxes, count);
    EXPECT_EQ(boxes == nullptr, count < 0);
    return count;
  }

  COM_INSTANCE m_bankRef;
  SECTOR_REMOVER_BANK* m_bank = nullptr;
};

TEST_F(SectorRemoverTest, AnEmptyBankUpdatedHasNoBoxesWhileANeverUpdatedOneHasNone) {
  EXPECT_EQ(BoxCount(), -1);
  EXPECT_TRUE(m_bank->GetElementCount() == 0);
  // Never changed: nothing to rebuild, still no array.
  m_bank->UpdateBoxes();
  EXPECT_EQ(BoxCount(), -1);
  // A change, then an update: an array of no box.
  AddBox(0, 0, 0, 1, 1, 1);
  // The list is as empty as at the start, but the bank has been changed since, so the update
  // builds an array instead of skipping the work.
  m_bank->ClearElements();
  m_bank->UpdateBoxes();
  EXPECT_EQ(BoxCount(), 0);
}

TEST_F(SectorRemoverTest, TheArrayFollowsTheListOnlyAtUpdatesAndAnswersItsOwnSize) {
  AddBox(1, 2, 3, 4, 5, 6);
  m_bank->UpdateBoxes();
  const KCORE::AABB* boxes = nullptr;
  int32_t count = 0;
  m_bank->GetBoxes(boxes, count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(boxes[0].GetMinimum().x, 1.0f);
  EXPECT_EQ(boxes[0].GetMaximum().z, 6.0f);
  // One more element: the array keeps its one box (its own size, not the
  // list's) until the next update.
  AddBox(10, 10, 10, 20, 20, 20);
  EXPECT_TRUE(m_bank->AreBoxesDirty());
  EXPECT_EQ(BoxCount(), 1);
  m_bank->UpdateBoxes();
  EXPECT_EQ(BoxCount(), 2);
  // Without a change the array is left as it is, even when an element's
  // box changed.
  SECTOR_REMOVER_BANK_ELM::From(*m_bank->GetElementRef(0))->SetBox(-1, 1, -1, 1, -1, 1);
  m_bank->UpdateBoxes();
  m_bank->GetBoxes(boxes, count);
  EXPECT_EQ(boxes[0].GetMinimum().x, 1.0f);
  // Removing goes through the bank and does count as a change. The box from 10 to 20 moves up to
  // index 0, which is why the next update yields a minimum x of 10.
  m_bank->RemoveElementAt(0);
  m_bank->UpdateBoxes();
  m_bank->GetBoxes(boxes, count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(boxes[0].GetMinimum().x, 10.0f);
  // Indexes out of range change nothing.
  VM_LOG_CAPTURE log;
  // One element is left, so index 1 equals the count and is the first invalid one. It and -1 are
  // each refused with one warning, which makes the two expected below.
  m_bank->RemoveElementAt(1);
  m_bank->RemoveElementAt(-1);
  EXPECT_EQ(m_bank->GetElementCount(), 1);
  EXPECT_EQ(log.Warnings(), 2);
  EXPECT_EQ(m_bank->GetElementRef(1), nullptr);
  EXPECT_EQ(m_bank->GetElement(-1), nullptr);
}

TEST_F(SectorRemoverTest, BoxesAreFoundByValueWithinAThousandth) {
  AddBox(0, 0, 0, 10, 5, 5);
  AddBox(100, 0, 0, 110, 5, 5);
  const COM_INSTANCE twin = AddBox(100, 0, 0, 110, 5, 5);
  struct CASE {
    const char* what;
    // Minimum x, y, z followed by maximum x, y, z.
    float box[6];
    int32_t index;
  };
  const CASE cases[] = {
      {"the second", {100, 0, 0, 110, 5, 5}, 1},
      {"half a thousandth higher", {100, 0.0005f, 0, 110, 5.0005f, 5}, 1},
      {"two thousandths higher", {100, 0.002f, 0, 110, 5.002f, 5}, -1},
      {"the first", {0, 0, 0, 10, 5, 5}, 0},
      {"another size", {0, 0, 0, 12, 5, 5}, -1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    COM_INSTANCE probe;
    m_bank->CreateElement(probe);
    // Reorders the six numbers into SetBox's pairs per axis, hence the indexes 0, 3, 1, 4, 2, 5.
    // The probe is never added to the bank, so a hit can only come from comparing values.
    SECTOR_REMOVER_BANK_ELM::From(probe)->SetBox(c.box[0], c.box[3], c.box[1], c.box[4], c.box[2], c.box[5]);
    EXPECT_EQ(m_bank->IndexOfSameBox(probe), c.index);
  }
  // IndexOf and Contains go by the element itself, not by its box: the twin is found at 2 although
  // the equal box at 1 comes first. After the removal it is gone, even though that equal box
  // remains.
  EXPECT_EQ(m_bank->IndexOf(twin), 2);
  EXPECT_TRUE(m_bank->Contains(twin));
  m_bank->RemoveElement(twin);
  EXPECT_FALSE(m_bank->Contains(twin));
  EXPECT_EQ(m_bank->IndexOfSameBox(COM_INSTANCE()), -1);
}

TEST_F(SectorRemoverTest, ACopyHasItsOwnElementsWithTheSameBoxesAndIsUpdated) {
  m_bank->SetName(VYN_STRING("cellar"));
  const COM_INSTANCE source = AddBox(1, 2, 3, 4, 5, 6);
  SECTOR_REMOVER_BANK_ELM::From(source)->SetInfo(VYN_STRING("stairs"));
  COM_INSTANCE copyRef;
  ASSERT_TRUE(copyRef.CreateNewFromDescriptor(SECTOR_REMOVER_BANK::GetClassDescriptor(), VYN_STRING("")));
  SECTOR_REMOVER_BANK* copy = SECTOR_REMOVER_BANK::From(copyRef);
  copy->CopyFrom(m_bank);
  EXPECT_STREQ(copy->GetName().GetBuffer(), "cellar");
  ASSERT_EQ(copy->GetElementCount(), 1);
  // The source element is not in the copy's list, so the copy made a new element and carried the
  // info and box over to it.
  EXPECT_FALSE(copy->Contains(source));
  auto* element = dynamic_cast<SECTOR_REMOVER_BANK_ELM*>(copy->GetElement(0));
  ASSERT_NE(element, nullptr);
  EXPECT_STREQ(element->GetInfo().GetBuffer(), "stairs");
  EXPECT_EQ(element->GetBox().GetMaximum().y, 5.0f);
  const KCORE::AABB* boxes = nullptr;
  int32_t count = 0;
  // No UpdateBoxes is called on the copy here. A bank that was never updated would answer -1, so
  // CopyFrom has to leave the array already built.
  copy->GetBoxes(boxes, count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(boxes[0].GetMinimum().z, 3.0f);
}

TEST_F(SectorRemoverTest, TheBankDrawsEachBoxInOrangeIntoAViewport) {
  AddBox(0, 0, 0, 1, 1, 1);
  AddBox(5, 5, 5, 6, 6, 6);
  // An element never given a box draws nothing.
  COM_INSTANCE empty;
  m_bank->CreateElement(empty);
  m_bank->AddElement(empty);
  COM_INSTANCE viewportRef;
  ASSERT_TRUE(viewportRef.CreateNewFromDescriptor(M3D::VIEWPORT::GetClassDescriptor(), VYN_STRING("")));
  auto* viewport = dynamic_cast<M3D::VIEWPORT*>(viewportRef.GetCommunicator(0));
  ASSERT_NE(viewport, nullptr);
  auto* set = SINT::SCRIPT_PRIMITIVE_SET::From(m_bank->GetDebugPrimitives());
  ASSERT_NE(set, nullptr);
  m_bank->ShowDebug(viewportRef);
  ASSERT_EQ(viewport->GetCameraHandles().size(), 1u);
  const M3D::PRIMITIVE_SET* lines = set->GetPrimitiveSet();
  // Twelve edges for each of the two boxes; the element without a box adds none.
  ASSERT_EQ(lines->GetLines().size(), 24u);
  for (COLOR c : lines->GetLineColors()) EXPECT_EQ(c.value, 0xFFFF7800u);
  // Both boxes are unit cubes, so every edge is 1 long. A line drawn across a face would measure
  // about 1.41.
  for (const auto& line : lines->GetLines()) EXPECT_NEAR((line.b - line.a).GetLength(), 1.0f, 1e-5f);
  // Showing again must not append a second set of lines, so the total stays at 24. It does count
  // as another show: the first HideDebug below leaves the camera handle in place and only the
  // second removes it.
  m_bank->ShowDebug(viewportRef);
  EXPECT_EQ(lines->GetLines().size(), 24u);
  m_bank->HideDebug(viewportRef);
  EXPECT_EQ(viewport->GetCameraHandles().size(), 1u);
  m_bank->HideDebug(viewportRef);
  EXPECT_TRUE(viewport->GetCameraHandles().empty());
  // No viewport: nothing.
  m_bank->ShowDebug(COM_INSTANCE());
  EXPECT_TRUE(viewport->GetCameraHandles().empty());
}

TEST_F(SectorRemoverTest, TheChunksBuildTheElementsAndRefuseWhatDoesNotFit) {
  // Writes the floats 1, 2, 3 and so on as the body of an element chunk. Six make a complete box;
  // five leave it one float short.
  auto boxChunk = [](int32_t floats) {
    BYTES body;
    for (int32_t i = 0; i < floats; ++i) body.Float(static_cast<float>(i + 1));
    return OBJECT_DATA().Chunk("SRBE_CHK", 1, body).Get();
  };
  // An element record is its length in bytes followed by that many bytes.
  auto record = [](const std::vector<uint8_t>& bytes) {
    return BYTES().Int(static_cast<int32_t>(bytes.size())).Raw(bytes).Get();
  };
  struct CASE {
    const char* what;
    std::vector<uint8_t> body;
    int32_t elements;
    int32_t warnings;
  };
  // A count that cannot be right is refused before any record is read: 100 records claimed with
  // one present gives no element, not one. A fault found later keeps what came before: the record
  // claiming 9999 bytes with only 4 left ends the reading after one good element. A box cut short
  // still leaves its element in the list, with a warning.
  const CASE cases[] = {
      {"two boxes", BYTES().Int(2).Raw(record(boxChunk(6))).Raw(record(boxChunk(6))), 2, 0},
      {"none", BYTES().Int(0), 0, 0},
      {"more records than bytes", BYTES().Int(100).Raw(record(boxChunk(6))), 0, 1},
      {"a negative count", BYTES().Int(-5), 0, 1},
      {"a record past the end", BYTES().Int(2).Raw(record(boxChunk(6))).Int(9999).Int(0), 1, 1},
      {"a box cut short", BYTES().Int(1).Raw(record(boxChunk(5))), 1, 1},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts an element in the list before each read, on top of what the previous case left. The
    // expected counts thus also show that reading replaces the list, even when the chunk is
    // refused.
    AddBox(0, 0, 0, 1, 1, 1);
    const std::vector<uint8_t> data = OBJECT_DATA().Chunk("RBA_CHK", 1, c.body);
    VM_LOG_CAPTURE log;
    m_bankRef.GetHandle()->ReadChunksReportMissing(data.data(), static_cast<int32_t>(data.size()));
    EXPECT_EQ(m_bank->GetElementCount(), c.elements);
    EXPECT_EQ(log.Warnings(), c.warnings);
  }
  // A stored box (1, 2, 3, 4, 5, 6): minimum (1, 2, 3), maximum (4, 5, 6).
  const std::vector<uint8_t> data = OBJECT_DATA().Chunk("RBA_CHK", 1, cases[0].body);
  m_bankRef.GetHandle()->ReadChunksReportMissing(data.data(), static_cast<int32_t>(data.size()));
  // Takes the second element, so its values also show that reading went on at the right place
  // after the first record.
  auto* element = dynamic_cast<SECTOR_REMOVER_BANK_ELM*>(m_bank->GetElement(1));
  ASSERT_NE(element, nullptr);
  const KCORE::AABB& box = element->GetBox();
  EXPECT_EQ(box.GetMinimum().x, 1.0f);
  EXPECT_EQ(box.GetMinimum().y, 2.0f);
  EXPECT_EQ(box.GetMinimum().z, 3.0f);
  EXPECT_EQ(box.GetMaximum().x, 4.0f);
  EXPECT_EQ(box.GetMaximum().y, 5.0f);
  EXPECT_EQ(box.GetMaximum().z, 6.0f);
  m_bank->UpdateBoxes();
  EXPECT_EQ(BoxCount(), 2);
}

// ---------------------------------------------------------------- stored images

class SectorRemoverImage : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    InitSectorRemoverTests();
  }
  // Undoes the set-up in reverse: loaded objects and the handles of both classes go first, while
  // the base fixture is still up, and the base is torn down last.
  void TearDown() override {
    UnloadEverything();
    DropHandles(SECTOR_REMOVER_BANK::GetClassDescriptor());
    DropHandles(SECTOR_REMOVER_BANK_ELM::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }
};

TEST_F(SectorRemoverImage, BankAndElementRoundTripThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* bankLayout =
      KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SECTOR_REMOVER_BANK::CLASS_ID);
  const KCORE::IMAGE_LAYOUT* elmLayout =
      KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SECTOR_REMOVER_BANK_ELM::CLASS_ID);
  ASSERT_NE(bankLayout, nullptr);
  ASSERT_NE(elmLayout, nullptr);
  // Pins the sizes of the stored images. A field added to or removed from either layout shows up
  // here before any data is compared.
  EXPECT_EQ(bankLayout->GetImageSize(), 68u);
  EXPECT_EQ(elmLayout->GetImageSize(), 128u);
  constexpr int32_t kBankId = 71, kElmId = 72;
  DATABANK_WRITER writer;
  {
    SECTOR_REMOVER_BANK_ELM elm(SECTOR_REMOVER_BANK_ELM::GetClassDescriptor(), nullptr);
    elm.SetName(VYN_STRING("door"));
    elm.SetBox(1, 4, 2, 5, 3, 6);
    const int32_t object = writer.AddObject(SECTOR_REMOVER_BANK_ELM::CLASS_ID, kElmId, &elm);
    ASSERT_GE(object, 0);
    float value = 0.0f;
    // Reads the maximum's z straight from the written bytes: the maximum starts 32 bytes into the
    // box and z lies 8 bytes further, after x and y. SetBox above gave z the range 3 to 6, hence
    // 6.
    std::memcpy(&value, &writer.Image(object)[SECTOR_REMOVER_BANK_ELM::BOX_OFFSET + 32 + 8], 4);
    EXPECT_EQ(value, 6.0f);

    SECTOR_REMOVER_BANK bank(SECTOR_REMOVER_BANK::GetClassDescriptor(), nullptr);
    bank.SetInfo(VYN_STRING("level 2"));
    // The bank does not refer to the local elm but to a handle carrying the same class and id.
    // That id is what ties the stored bank to the stored element when both are loaded.
    bank.AddElement(COM_INSTANCE(m_database->CreateObjectHandle(SECTOR_REMOVER_BANK_ELM::CLASS_ID, kElmId,
                                                                EmptyVynString(),
                                                                SECTOR_REMOVER_BANK_ELM::GetClassDescriptor())));
    // The bank is written with its array built, which gives the -1 after loading its meaning: the
    // array does not come back with the image.
    bank.UpdateBoxes();
    ASSERT_GE(writer.AddObject(SECTOR_REMOVER_BANK::CLASS_ID, kBankId, &bank), 0);
    // Lets go of the element's handle before the local bank ends and before the databank is
    // loaded.
    bank.ClearElements();
  }
  m_database->AddObject(SECTOR_REMOVER_BANK_ELM::CLASS_ID, kElmId, std::vector<uint8_t>(16, 0));
  m_database->AddObject(SECTOR_REMOVER_BANK::CLASS_ID, kBankId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE databank = Store(writer);
  ASSERT_NE(databank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);

  COM_HANDLE* handle = FindHandle(kBankId, SECTOR_REMOVER_BANK::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* bank = dynamic_cast<SECTOR_REMOVER_BANK*>(handle->GetInstance());
  ASSERT_NE(bank, nullptr);
  EXPECT_STREQ(bank->GetInfo().GetBuffer(), "level 2");
  // A bank created through its descriptor has a debug primitive set, as the drawing test relies
  // on; one loaded from an image comes without.
  EXPECT_TRUE(bank->GetDebugPrimitives().IsNull());
  ASSERT_EQ(bank->GetElementCount(), 1);
  auto* elm = dynamic_cast<SECTOR_REMOVER_BANK_ELM*>(bank->GetElement(0));
  ASSERT_NE(elm, nullptr);
  EXPECT_STREQ(elm->GetName().GetBuffer(), "door");
  EXPECT_EQ(elm->GetBox().GetMinimum().y, 2.0f);
  EXPECT_EQ(elm->GetBox().GetMaximum().z, 6.0f);
  // Halfway between the minimum 1 and the maximum 4.
  EXPECT_FLOAT_EQ(elm->GetBox().GetCenter().x, 2.5f);
  // The array is built again from the loaded element.
  const KCORE::AABB* boxes = nullptr;
  int32_t count = 0;
  bank->GetBoxes(boxes, count);
  EXPECT_EQ(count, -1);
  // An update does nothing on a bank that was never changed, so a loaded bank has to count as
  // changed for this call to build the array.
  bank->UpdateBoxes();
  bank->GetBoxes(boxes, count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(boxes[0].GetMaximum().x, 4.0f);
}

}  // namespace
}  // namespace VYN::TEST
