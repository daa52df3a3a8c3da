// The stored images of speech data (class 1015) and speech elements (1014):
// written by the databank writer from live objects and bound again, and
// hand-made images whose pointers, texts or counts break the data.
#include <cstring>
#include <string>
#include <vector>

#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/SpeechRecognition/SpeechData.h"
#include "KernelServ/Sources/SpeechRecognition/SpeechEngine.h"

namespace VYN::TEST {
namespace {

using KSERV::SPEECH_DATA;
using KSERV::SPEECH_ELEMENT;

constexpr int32_t SPEECH_ID = 80;
constexpr int32_t EMPTY_SPEECH_ID = 81;
constexpr int32_t ELEMENT_ID = 82;

class SpeechDataImageTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    SPEECH_DATA::GetDescriptor()->Init();
    SPEECH_ELEMENT::GetDescriptor()->Init();
  }
  // The databank is unloaded before the handles go. Elements are dropped ahead of speech data
  // because an element holds a reference to its data.
  void TearDown() override {
    UnloadEverything();
    DropClassHandles(SPEECH_ELEMENT::GetDescriptor());
    DropClassHandles(SPEECH_DATA::GetDescriptor());
    DATABANK_TEST::TearDown();
  }

  static SPEECH_DATA* Speech(int32_t objectId) {
    COM_HANDLE* handle = FindHandle(objectId, SPEECH_DATA::CLASS_ID);
    return handle != nullptr ? dynamic_cast<SPEECH_DATA*>(handle->GetInstance()) : nullptr;
  }
  // Words are numbered from 1 up to and including the count, unlike sections, which start at 0.
  static std::vector<std::string> Words(const SPEECH_DATA& data) {
    std::vector<std::string> words;
    for (int32_t n = 1; n <= data.GetWordCount(); ++n) words.emplace_back(data.GetWord(n));
    return words;
  }
  static std::vector<std::string> Sections(const SPEECH_DATA& data) {
    std::vector<std::string> sections;
    for (int32_t i = 0; i < data.GetSectionCount(); ++i) sections.emplace_back(data.GetSectionName(i));
    return sections;
  }
  // Stores the databank that the writer lays out (bound when referenced).
  COM_INSTANCE Bind(const DATABANK_WRITER& writer, const std::vector<int32_t>& speechIds) {
    // The database entry of an object is 16 zero bytes, so contents that a test reads back can
    // have come from the bank's image alone.
    for (int32_t id : speechIds) m_database->AddObject(SPEECH_DATA::CLASS_ID, id, std::vector<uint8_t>(16, 0));
    return Store(writer);
  }
};

TEST_F(SpeechDataImageTest, LayoutsAreRegisteredWithTheirSizes) {
  const KCORE::IMAGE_LAYOUT* data = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SPEECH_DATA::CLASS_ID);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->GetImageSize(), 44u);
  const KCORE::IMAGE_LAYOUT* element = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, SPEECH_ELEMENT::CLASS_ID);
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->GetImageSize(), 32u);
}

// The writer takes images of live objects, the bank is then bound, and the objects found through
// their handles must equal the originals. The empty word in the list checks that an empty text
// keeps its place, and the zero inside the block that its length is stored and not searched for.
TEST_F(SpeechDataImageTest, SpeechDataAndAnElementRoundTripThroughADatabank) {
  const std::vector<uint8_t> block = {1, 2, 0, 4, 0xFF};
  const std::vector<std::string> sections = {"Menu", "Game"};
  const std::vector<std::string> words = {"yes", "no", "", "a longer word"};
  DATABANK_WRITER writer;
  {
    // The live objects end with this scope, before the bank is bound, so the later checks cannot
    // be reading them.
    SPEECH_DATA live(SPEECH_DATA::GetDescriptor(), nullptr);
    live.SetContents(block, sections, words);
    const int32_t object = writer.AddObject(SPEECH_DATA::CLASS_ID, SPEECH_ID, &live);
    ASSERT_GE(object, 0);
    int32_t count = 0;
    // A list is stored as a 4-byte pointer followed by its count, so the count lies 4 bytes after
    // the list's offset.
    std::memcpy(&count, &writer.Image(object)[SPEECH_DATA::WORDS_OFFSET + 4], 4);
    EXPECT_EQ(count, 4);

    SPEECH_DATA empty(SPEECH_DATA::GetDescriptor(), nullptr);
    ASSERT_GE(writer.AddObject(SPEECH_DATA::CLASS_ID, EMPTY_SPEECH_ID, &empty), 0);

    SPEECH_ELEMENT element(SPEECH_ELEMENT::GetDescriptor(), nullptr);
    // The element refers to its data through a handle with class and id. The handle is not joined
    // to the live object, which was built without one.
    element.SetData(COM_INSTANCE(m_database->CreateObjectHandle(SPEECH_DATA::CLASS_ID, SPEECH_ID,
                                                                EmptyVynString(), SPEECH_DATA::GetDescriptor())));
    ASSERT_GE(writer.AddObject(SPEECH_ELEMENT::CLASS_ID, ELEMENT_ID, &element), 0);
    // The reference is given up before the bank is bound, so that the temporary element does not
    // keep hold of the handle.
    element.SetData(COM_INSTANCE());
  }
  // Bind adds entries for speech data and no other class, so the element's own entry has to be
  // added here.
  m_database->AddObject(SPEECH_ELEMENT::CLASS_ID, ELEMENT_ID, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Bind(writer, {SPEECH_ID, EMPTY_SPEECH_ID});
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  EXPECT_FALSE(Logged("DATA_BANK :")) << "an intact image gives no warning";

  SPEECH_DATA* data = Speech(SPEECH_ID);
  ASSERT_NE(data, nullptr);
  ASSERT_EQ(data->GetDataBlockSize(), int32_t(block.size()));
  EXPECT_EQ(std::vector<uint8_t>(data->GetDataBlock(), data->GetDataBlock() + block.size()), block);
  EXPECT_EQ(Sections(*data), sections);
  EXPECT_EQ(Words(*data), words);

  SPEECH_DATA* empty = Speech(EMPTY_SPEECH_ID);
  ASSERT_NE(empty, nullptr);
  // An empty block comes back as a null pointer, so callers must look at the size before they
  // read.
  EXPECT_EQ(empty->GetDataBlock(), nullptr);
  EXPECT_EQ(empty->GetSectionCount(), 0);
  EXPECT_EQ(empty->GetWordCount(), 0);

  COM_HANDLE* handle = FindHandle(ELEMENT_ID, SPEECH_ELEMENT::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* element = dynamic_cast<SPEECH_ELEMENT*>(handle->GetInstance());
  ASSERT_NE(element, nullptr);
  // The addresses are compared, not the contents: the element must lead to the one loaded object
  // and hand out that object's block without copying it.
  EXPECT_EQ(element->GetData(), data);
  EXPECT_EQ(element->GetDataBlock(), data->GetDataBlock());
}

// A hand-made image: sections {"Menu"}, words {"yes", "no"}, no block. The
// pointer blocks and texts follow the 44 bytes of fields.
constexpr uint32_t WORD_POINTERS = 48;
// Two 4-byte pointers at 48 end at 56. "yes" with its terminator fills 56 to 59, "no" takes 60 to
// 62 and one byte of padding, the single section pointer stands at 64, and "Menu" with its
// terminator runs from 68 to 72, inside the 76 bytes of the image.
constexpr uint32_t YES_TEXT = 56;
constexpr uint32_t NO_TEXT = 60;
constexpr uint32_t SECTION_POINTERS = 64;
constexpr uint32_t MENU_TEXT = 68;
// A slot that the relocation chain leaves alone keeps its stored value: an
// address below the data.
constexpr uint32_t UNRELOCATED = 1;
constexpr uint32_t LOW_ADDRESS = 0x10;

// One case of the damaged image: how it departs from the intact one, the words that must then be
// read, and the log text that must appear.
struct DAMAGE {
  const char* name;
  uint32_t wordsTarget;   // where the words' pointer block lies (UNRELOCATED: LOW_ADDRESS)
  uint32_t noTarget;      // where the second word's pointer leads (0: nowhere)
  // This count is written as it stands, even where the pointer block has room for two words.
  int32_t wordCount;
  std::vector<std::string> words;
  const char* warning;    // null: none
};

class SpeechDataDamagedImageTest : public SpeechDataImageTest, public ::testing::WithParamInterface<DAMAGE> {};

// Builds the image by hand, damages the words as the case says and binds it. A single bad text
// empties the whole word list, so even the intact "yes" is gone, while the sections and the object
// itself survive.
TEST_P(SpeechDataDamagedImageTest, BrokenWordsReadEmptyWithAWarning) {
  const DAMAGE& damage = GetParam();
  std::vector<uint8_t> image(76, 0);
  auto put = [&image](uint32_t at, int32_t value) { std::memcpy(&image[at], &value, 4); };
  // The count follows the 4-byte pointer of its list; the pointers themselves are entered further
  // down through the writer.
  put(SPEECH_DATA::SECTIONS_OFFSET + 4, 1);
  put(SPEECH_DATA::WORDS_OFFSET + 4, damage.wordCount);
  std::memcpy(&image[YES_TEXT], "yes", 4);
  std::memcpy(&image[NO_TEXT], "no", 3);
  std::memcpy(&image[MENU_TEXT], "Menu", 5);
  // The low address is stored raw, and the matching AddPointer below is left out. The loader then
  // meets a value that is not null but lies in no image.
  if (damage.wordsTarget == UNRELOCATED) put(SPEECH_DATA::WORDS_OFFSET, LOW_ADDRESS);
  if (damage.noTarget == UNRELOCATED) put(WORD_POINTERS + 4, LOW_ADDRESS);
  DATABANK_WRITER writer;
  const int32_t object = writer.AddImage(SPEECH_DATA::CLASS_ID, SPEECH_ID, image);
  writer.AddPointer(object, SPEECH_DATA::SECTIONS_OFFSET, object, SECTION_POINTERS);
  if (damage.wordsTarget != UNRELOCATED)
    writer.AddPointer(object, SPEECH_DATA::WORDS_OFFSET, object, damage.wordsTarget);
  writer.AddPointer(object, WORD_POINTERS, object, YES_TEXT);
  // With a target of 0 the slot is neither written nor relocated and stays null, which is reported
  // as missing and not as outside.
  if (damage.noTarget != UNRELOCATED && damage.noTarget != 0)
    writer.AddPointer(object, WORD_POINTERS + 4, object, damage.noTarget, true);
  writer.AddPointer(object, SECTION_POINTERS, object, MENU_TEXT);
  COM_INSTANCE bank = Bind(writer, {SPEECH_ID});
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);

  EXPECT_EQ(m_failures.Failures(), 0);
  SPEECH_DATA* data = Speech(SPEECH_ID);
  ASSERT_NE(data, nullptr) << "a damaged field leaves the object bound";
  EXPECT_EQ(Words(*data), damage.words);
  EXPECT_EQ(Sections(*data), std::vector<std::string>{"Menu"}) << "the other fields still read";
  // When the list was dropped, word 2 lies outside it and is built from its number, so a caller
  // still gets a text and not null.
  EXPECT_STREQ(data->GetWord(2), damage.words.size() == 2 ? "no" : "word #2");
  if (damage.warning != nullptr) {
    EXPECT_TRUE(Logged(damage.warning)) << damage.name;
  } else {
    EXPECT_FALSE(Logged("IMAGE_LAYOUT")) << damage.name;
    EXPECT_FALSE(Logged("DATA_BANK :")) << damage.name;
  }
}

// The large count asks for 0x10000000 pointers of 4 bytes, or 0x40000000 bytes. That still fits in
// 32 bits, so it must be caught by comparison with the image's extent.
INSTANTIATE_TEST_SUITE_P(
    Images, SpeechDataDamagedImageTest,
    ::testing::Values(
        DAMAGE{"intact", WORD_POINTERS, NO_TEXT, 2, {"yes", "no"}, nullptr},
        DAMAGE{"block outside", UNRELOCATED, NO_TEXT, 2, {}, "lies outside its images"},
        DAMAGE{"text outside", WORD_POINTERS, UNRELOCATED, 2, {}, "does not end inside its images"},
        DAMAGE{"text missing", WORD_POINTERS, 0, 2, {}, "is missing"},
        DAMAGE{"negative count", WORD_POINTERS, NO_TEXT, -1, {}, "makes no sense"},
        DAMAGE{"count beyond the data", WORD_POINTERS, NO_TEXT, 0x10000000, {}, "lies outside its images"}),
    [](const ::testing::TestParamInfo<DAMAGE>& info) {
      // Test names may not hold spaces, so "block outside" becomes "block_outside".
      std::string name = info.param.name;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

}  // namespace
}  // namespace VYN::TEST
