/*
 * Checks speech data, speech elements and the module that drives a recognition engine, from stored
 * bytes up to the calls an engine receives. Chunk bodies built by hand are read into objects,
 * written back and compared, and text files take the other way in, through the word list parser.
 * An element then turns a section name into an index and passes it to the engine through the
 * module. The module is a singleton shared by the tests, so a test that gives it a local engine
 * takes it away again before returning, and the fixture deletes the module afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCom/Sources/ComBasis/ModuleAbc.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/SpeechRecognition/SpeechData.h"
#include "KernelServ/Sources/SpeechRecognition/SpeechEngine.h"
#include "KernelServ/Tests/ServTestSupport.h"
#include "TestKit/Sources/ObjectData.h"

namespace VYN::KSERV {
namespace {

// A recognition engine that notes what it is told.
class NOTING_ENGINE : public KCORE::SPEECH_ENGINE_ABC {
 public:
  void Update() override { ++updates; }
  void ActivateSection(int32_t id, int32_t section) override { sections.push_back({id, section}); }
  void Command(int32_t a, int32_t b) override { commands.push_back({a, b}); }
  // Besides counting, this keeps the element in the inherited member, because GetElement is later
  // asked for it.
  void SetElement(KCORE::SPEECH_ELEMENT_ABC* element) override {
    ++setElements;
    m_element = element;
  }
  int updates = 0;
  int setElements = 0;
  std::vector<std::pair<int32_t, int32_t>> sections;
  std::vector<std::pair<int32_t, int32_t>> commands;
};

// Lays out a chunk body: block length and bytes, then the section count with a length and
// characters per name, then the words likewise. Texts have no terminator. The body of {9}, {"A"},
// {"w"} is 5 + 9 + 9 = 23 bytes.
std::vector<uint8_t> SpeechChunkBody(const std::vector<uint8_t>& block, const std::vector<std::string>& sections,
                                     const std::vector<std::string>& words) {
  TEST::BYTES body;
  body.Int(int32_t(block.size())).Raw(block);
  for (const auto* texts : {&sections, &words}) {
    body.Int(int32_t(texts->size()));
    for (const std::string& text : *texts)
      body.Int(int32_t(text.size())).Raw(std::vector<uint8_t>(text.begin(), text.end()));
  }
  return body.Get();
}

class Speech : public ::testing::Test {
 protected:
  void SetUp() override { TEST::InitClassesOnce(); }
  // Deleting the singleton gives the next test a module with no element or engine left over.
  void TearDown() override { SPEECH_ENGINE::DeleteInstance(); }

  static COM_INSTANCE NewData() { return COM_INSTANCE(SPEECH_DATA::GetDescriptor()->CreateInstance()); }
  static SPEECH_DATA* Data(const COM_INSTANCE& r) { return static_cast<SPEECH_DATA*>(r.GetCommunicator(0)); }
  static COM_INSTANCE NewElement() { return COM_INSTANCE(SPEECH_ELEMENT::GetDescriptor()->CreateInstance()); }
  static SPEECH_ELEMENT* Element(const COM_INSTANCE& r) {
    return dynamic_cast<SPEECH_ELEMENT*>(r.GetCommunicator(0));
  }

  // Reads the chunk body into a new object through the object model.
  COM_INSTANCE Read(const std::vector<uint8_t>& body) {
    COM_INSTANCE data = NewData();
    const std::vector<uint8_t> chunk = TEST::OBJECT_DATA().Chunk("SPEECH_D", 1, body);
    EXPECT_TRUE(data.GetHandle()->ReadChunksReportMissing(chunk.data(), int32_t(chunk.size())));
    return data;
  }
  static std::vector<uint8_t> Written(const COM_INSTANCE& data) {
    KCORE::MEM_STREAM stream(0);
    Data(data)->WriteSpeechChunk(stream);
    return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
  }
};

// Equal bytes prove that reading loses nothing and that writing keeps the same order. The empty
// body is just three zero counts, 12 bytes.
TEST_F(Speech, SpeechChunksRoundTripByteForByte) {
  const std::vector<std::vector<uint8_t>> bodies = {
      SpeechChunkBody({}, {}, {}),
      SpeechChunkBody({1, 2, 3, 0, 5}, {"Menu", "Yes/No"}, {"open", "close", "inventory"}),
  };
  for (const std::vector<uint8_t>& body : bodies) {
    COM_INSTANCE data = Read(body);
    EXPECT_EQ(Written(data), body);
  }
  COM_INSTANCE data = Read(bodies[1]);
  EXPECT_EQ(Data(data)->GetDataBlockSize(), 5);
  EXPECT_STREQ(Data(data)->GetSectionName(1), "Yes/No");
  // A section index out of range gives null on either side, so callers must check it; a word
  // number out of range gives a built text instead.
  EXPECT_EQ(Data(data)->GetSectionName(2), nullptr);
  EXPECT_EQ(Data(data)->GetSectionName(-1), nullptr);
  EXPECT_STREQ(Data(data)->GetWord(1), "open");
  EXPECT_STREQ(Data(data)->GetWord(3), "inventory");
}

TEST_F(Speech, WordsOutsideTheListAreBuiltFromTheirNumber) {
  COM_INSTANCE data = Read(SpeechChunkBody({}, {}, {"only"}));
  for (int32_t n : {0, -5, 2, 1000000}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(std::string(Data(data)->GetWord(n)), "word #" + std::to_string(n));
  }
}

// The object is first filled with good contents. Each broken body must then return false and log
// one warning, and at the end the object must still write the good bytes, so a read may not store
// parts before the whole body has proved sound.
TEST_F(Speech, ChunksWhoseCountsOrLengthsPassTheirBytesAreRefusedAndChangeNothing) {
  TEST::LOG_CAPTURE log;
  COM_INSTANCE data = NewData();
  const std::vector<uint8_t> good = SpeechChunkBody({9}, {"A"}, {"w"});
  KCORE::MEM_STREAM stream(const_cast<uint8_t*>(good.data()), int32_t(good.size()));
  ASSERT_TRUE(Data(data)->ReadSpeechChunk(stream));
  // The bodies fail at successive places in the layout. The count 0x40000000 is chosen for its
  // size: times a 4-byte length it is 2 to the 32nd, which wraps to 0 in 32 bits, so a check by
  // such a product would let it pass.
  std::vector<std::vector<uint8_t>> bad = {
      TEST::BYTES().Int(-1).Get(),                                  // negative block size
      TEST::BYTES().Int(100).Int(0).Int(0).Get(),                   // block beyond the data
      TEST::BYTES().Int(0).Int(0x40000000).Get(),                   // a count no bytes can hold
      TEST::BYTES().Int(0).Int(1).Int(50).Get(),                    // a name longer than the data
      TEST::BYTES().Int(0).Int(0).Int(2).Int(1).Byte('a').Get(),    // a word missing
      TEST::BYTES().Int(0).Int(0).Get(),                            // no word count
  };
  for (const std::vector<uint8_t>& bytes : bad) {
    KCORE::MEM_STREAM broken(const_cast<uint8_t*>(bytes.data()), int32_t(bytes.size()));
    EXPECT_FALSE(Data(data)->ReadSpeechChunk(broken));
  }
  EXPECT_EQ(log.Warnings(), int(bad.size()));
  EXPECT_EQ(Written(data), good);
}

// In the first text "notab" has no tab and "3" has nothing after its tab, so neither gives a word.
// Spaces before a section's bracket are skipped. Later calls use the same vectors and must replace
// their contents, not add to them.
TEST_F(Speech, WordListsOfEitherEncodingGiveSectionsAndWords) {
  const std::string text = "[Menu]\r\n1\topen\r\n2\tclose door\n  [Yes]\nnotab\n3\t\n4\tlast";
  std::vector<std::string> sections, words;
  SPEECH_DATA::ParseWordList(reinterpret_cast<const uint8_t*>(text.data()), text.size(), sections, words);
  EXPECT_EQ(sections, (std::vector<std::string>{"Menu", "Yes"}));
  EXPECT_EQ(words, (std::vector<std::string>{"open", "close door"}));  // the unterminated last line gives none
  // FF FE is the byte order mark of little-endian UTF-16 and switches the parser to two bytes per
  // character.
  std::vector<uint8_t> wide = {0xFF, 0xFE};
  for (char c : std::string("[S]\na\tb\r\n")) {
    wide.push_back(uint8_t(c));
    wide.push_back(0x01);  // the high byte is dropped
  }
  wide.push_back('x');  // an odd last byte
  SPEECH_DATA::ParseWordList(wide.data(), wide.size(), sections, words);
  EXPECT_EQ(sections, (std::vector<std::string>{"S"}));
  EXPECT_EQ(words, (std::vector<std::string>{"b"}));
  // A section name ends at the end of the data even without its bracket or a line break, unlike a
  // word, which needs its line ended.
  const std::string open = "[Unclosed";
  SPEECH_DATA::ParseWordList(reinterpret_cast<const uint8_t*>(open.data()), open.size(), sections, words);
  EXPECT_EQ(sections, (std::vector<std::string>{"Unclosed"}));
}

// The failing loads come first, on an object that is still empty, so the word count of 0 shows
// that they stored nothing. That includes the case where the block file was good and the list
// empty.
TEST_F(Speech, LoadFromFilesAndItsResultCodes) {
  TEST::TEMP_DIR dir;
  const std::string block = dir.Write("grammar.bin", std::string("\x01\x02\x03", 3));
  const std::string list = dir.Write("words.txt", "[Main]\n1\thello\n");
  const std::string empty = dir.Write("empty.txt", "");
  COM_INSTANCE data = NewData();
  EXPECT_EQ(Data(data)->LoadFromFiles((dir.Path() + "/none.bin").c_str(), list.c_str()), SPEECH_DATA::LOAD_CANNOT_OPEN);
  EXPECT_EQ(Data(data)->LoadFromFiles(empty.c_str(), list.c_str()), SPEECH_DATA::LOAD_EMPTY);
  EXPECT_EQ(Data(data)->LoadFromFiles(block.c_str(), empty.c_str()), SPEECH_DATA::LOAD_EMPTY);
  EXPECT_EQ(Data(data)->GetWordCount(), 0);
  // A named pipe or a link to an endless device does not open, at once.
  const std::string pipe = dir.Path() + "/pipe.bin";
  // Opening a pipe that has no writer would block, and reading the device would not end. Both must
  // be turned down before any read, or this test hangs instead of failing.
  const std::string endless = dir.Path() + "/endless.bin";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", endless.c_str()), 0);
  EXPECT_EQ(Data(data)->LoadFromFiles(pipe.c_str(), list.c_str()), SPEECH_DATA::LOAD_CANNOT_OPEN);
  EXPECT_EQ(Data(data)->LoadFromFiles(block.c_str(), endless.c_str()), SPEECH_DATA::LOAD_CANNOT_OPEN);
  EXPECT_EQ(Data(data)->LoadFromFiles(block.c_str(), list.c_str()), 0);
  EXPECT_EQ(Data(data)->GetDataBlockSize(), 3);
  EXPECT_STREQ(Data(data)->GetSectionName(0), "Main");
  EXPECT_STREQ(Data(data)->GetWord(1), "hello");
}

// The calls go through the method numbers with argument blocks, as a caller without the C++ type
// makes them. "cHOICES" must match "Choices", the section at index 1, so the engine gets {42, 1}.
// An unknown name returns false, logs a message and does not reach the engine.
TEST_F(Speech, ElementsFindSectionsWithoutRegardToCaseAndAnswerWords) {
  TEST::LOG_CAPTURE log;
  NOTING_ENGINE engine;
  SPEECH_ENGINE::Instance()->SetEngine(&engine);
  COM_INSTANCE data = Read(SpeechChunkBody({7}, {"Menu", "Choices"}, {"first", "second"}));
  COM_INSTANCE element = NewElement();
  EXEC_STACK bind;
  bind.PushComInstance(data);
  element.CallMethod(SPEECH_ELEMENT::METHOD_SET_DATA, bind.GetData(), nullptr);
  EXPECT_EQ(Element(element)->GetDataBlock()[0], 7);

  EXEC_STACK word;
  word.PushInt(1);
  // The call constructs its result string in this raw storage, which must therefore have the
  // string's size and alignment. Nothing destroys it automatically, hence the explicit destructor
  // call after the check.
  alignas(VYN_STRING) unsigned char storage[sizeof(VYN_STRING)];
  element.CallMethod(SPEECH_ELEMENT::METHOD_GET_WORD, word.GetData(), storage);
  auto* text = std::launder(reinterpret_cast<VYN_STRING*>(storage));
  EXPECT_STREQ(text->GetBuffer(), "first");
  text->~VYN_STRING();

  EXEC_STACK activate;
  const VYN_STRING name("cHOICES");  // the block holds a view of the caller's text
  activate.PushInt(42).PushString(name);
  element.CallMethod(SPEECH_ELEMENT::METHOD_ACTIVATE_SECTION, activate.GetData(), nullptr);
  EXPECT_EQ(engine.sections, (std::vector<std::pair<int32_t, int32_t>>{{42, 1}}));
  EXPECT_FALSE(Element(element)->ActivateSection(43, "Nowhere"));
  EXPECT_EQ(engine.sections.size(), 1u);
  EXPECT_TRUE(log.Contains("no section named \"Nowhere\""));
  // The engine is a local variable and the module outlives it, so the pointer must be cleared
  // here.
  SPEECH_ENGINE::Instance()->SetEngine(nullptr);
}

TEST_F(Speech, TheModuleSetsAnElementOnlyWhenItChangesAndKeepsItWithoutEngine) {
  SPEECH_ENGINE* module = SPEECH_ENGINE::Instance();
  COM_INSTANCE element = NewElement();
  // The module's descriptor takes the argument block last, after the result, whereas CallMethod on
  // an instance takes the arguments before the result.
  EXEC_STACK set;
  set.PushComInstance(element);
  // Without an engine the element is still kept.
  SPEECH_ENGINE::GetDescriptor()->CallMethod(SPEECH_ENGINE::METHOD_SET_ELEMENT, module, nullptr, set.GetData());
  EXPECT_EQ(module->GetElement(), element);
  // An update without an engine must be harmless. It also does not count later: the engine sees
  // one update, from the second call.
  UpdateModules();

  NOTING_ENGINE engine;
  module->SetEngine(&engine);
  for (int i = 0; i < 2; ++i)
    SPEECH_ENGINE::GetDescriptor()->CallMethod(SPEECH_ENGINE::METHOD_SET_ELEMENT, module, nullptr, set.GetData());
  // The module already kept this element when the engine came, and the method is called twice
  // more, yet the engine may hear of it just once.
  EXPECT_EQ(engine.setElements, 1);
  EXPECT_EQ(engine.GetElement(), static_cast<KCORE::SPEECH_ELEMENT_ABC*>(Element(element)));
  EXEC_STACK command;
  command.PushInt(3).PushInt(4);
  SPEECH_ENGINE::GetDescriptor()->CallMethod(SPEECH_ENGINE::METHOD_COMMAND, module, nullptr, command.GetData());
  EXPECT_EQ(engine.commands, (std::vector<std::pair<int32_t, int32_t>>{{3, 4}}));
  UpdateModules();
  EXPECT_EQ(engine.updates, 1);
  module->SetEngine(nullptr);
}

}  // namespace
}  // namespace VYN::KSERV
