// The pad configuration: the remap's matching rules (conditions, signs, the
// first binding winning), bindings read and removed by index (past the end
// refused), script methods 16 to 18 by number, "PAD_CFG" appending with its
// count bounded by the chunk, and the stored image through a databank.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "GameLayer/Sources/Pad/PadConfig.h"
#include "KernelCom/Sources/Chunk/Chunk.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Tests/DatabankTestSupport.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "TestKit/Sources/DatabankWriter.h"

namespace VYN::TEST {
namespace {

using SINT::PAD_BINDING;
using SINT::PAD_CONFIG;
using EVENT = std::tuple<int32_t, int32_t, int32_t>;

// The bare 9 in the index, script and chunk tests is the same type as kButtons. The remap cases
// also use 5, 8 and 12 as further types.
constexpr int32_t kAxisX = 3, kAxisY = 4, kButtons = 9;

class PadConfigTest : public DATABANK_TEST {
 protected:
  void SetUp() override {
    DATABANK_TEST::SetUp();
    PAD_CONFIG::GetClassDescriptor()->Init();
  }
  // The fixture's own reference goes first, then what the databank loaded, then the class's
  // handles, and the base fixture last, so no configuration outlives the class or the databank it
  // came from.
  void TearDown() override {
    m_config = COM_INSTANCE();
    UnloadEverything();
    DropClassHandles(PAD_CONFIG::GetClassDescriptor());
    DATABANK_TEST::TearDown();
  }

  // The object belongs to m_config. The reference returned here is good only while m_config still
  // holds that object, so a second call would end the first configuration.
  PAD_CONFIG& New() {
    EXPECT_TRUE(m_config.CreateNewFromDescriptor(PAD_CONFIG::GetClassDescriptor(), VYN_STRING("")));
    return *PAD_CONFIG::From(m_config);
  }
  // Remap writes its answer through the three references. The event is taken by value and the
  // names are bound to that copy, so the caller's event stays as it was and the changed copy is
  // returned.
  static EVENT Remapped(const PAD_CONFIG& config, EVENT event) {
    auto& [type, number, value] = event;
    config.Remap(type, number, value);
    return event;
  }
  // Lays the words out as the chunk stores them: a count first, then four words for each binding,
  // 4 bytes a word in the machine's own byte order.
  static std::vector<uint8_t> Chunk(const std::vector<int32_t>& words) {
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
  }
  // The bytes are a by-value copy that lives until the read is over. An empty vector is passed as
  // null with size 0.
  static void Read(PAD_CONFIG& config, std::vector<uint8_t> bytes) {
    KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
    PAD_CONFIG::ReadChunk(&stream, static_cast<KCOM::COMMUNICATOR*>(&config));
  }

  COM_INSTANCE m_config;
};

TEST_F(PadConfigTest, RemapMatchesSourceConditionAndValueAndTheFirstBindingWins) {
  // A binding lists source type, source number, condition, target type, target number and sign.
  // Condition 1 takes values above 0, -1 those below 0, and 0 takes any. For {3, 0, -1, 4, 0, 1}
  // an X of -700 passes the condition, and sign 1 makes it 700 on Y. INT32_MIN has no positive
  // counterpart in 32 bits, so the expected result stops at INT32_MAX.
  const struct {
    const char* name;
    std::vector<PAD_BINDING> bindings;
    EVENT in, out;
  } cases[] = {
      {"empty", {}, {kButtons, 4, 0x80}, {kButtons, 4, 0x80}},
      {"left push becomes an up-positive Y", {{kAxisX, 0, -1, kAxisY, 0, 1}}, {kAxisX, 0, -700}, {kAxisY, 0, 700}},
      {"right push is left alone", {{kAxisX, 0, -1, kAxisY, 0, 1}}, {kAxisX, 0, 700}, {kAxisX, 0, 700}},
      {"condition 1 refuses the centre", {{kAxisX, 0, 1, kAxisY, 2, 0}}, {kAxisX, 0, 0}, {kAxisX, 0, 0}},
      {"a later condition 0 takes the centre", {{kAxisX, 0, 1, kAxisY, 2, 0}, {kAxisX, 0, 0, 5, 1, 0}}, {kAxisX, 0, 0}, {5, 1, 0}},
      {"sign below 0 negates a positive value", {{kAxisX, 1, 1, kAxisY, 1, -1}}, {kAxisX, 1, 250}, {kAxisY, 1, -250}},
      {"sign 0 keeps it", {{kAxisX, 1, 1, kAxisY, 1, 0}}, {kAxisX, 1, 250}, {kAxisY, 1, 250}},
      {"condition 0 never changes the value", {{kAxisX, 0, 0, kAxisY, 0, -1}}, {kAxisX, 0, 300}, {kAxisY, 0, 300}},
      {"number must match", {{kButtons, 1, 0, kButtons, 7, 0}}, {kButtons, 2, 1}, {kButtons, 2, 1}},
      {"two bindings of one source: the first", {{kButtons, 1, 0, kButtons, 7, 0}, {kButtons, 1, 0, kButtons, 8, 0}},
       {kButtons, 1, 1}, {kButtons, 7, 1}},
      {"opposite halves of one axis", {{kAxisX, 0, 1, 8, 0, 0}, {kAxisX, 0, -1, 12, 0, 1}}, {kAxisX, 0, -40}, {12, 0, 40}},
      {"the most negative value gets the largest", {{kAxisX, 0, -1, kAxisY, 0, 1}}, {kAxisX, 0, INT32_MIN}, {kAxisY, 0, INT32_MAX}},
  };
  PAD_CONFIG& config = New();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One configuration serves all the cases and AddBinding appends. A binding left from an
    // earlier case would come first and win.
    config.ClearBindings();
    for (const PAD_BINDING& b : c.bindings)
      config.AddBinding(b.sourceType, b.sourceNumber, b.condition, b.targetType, b.targetNumber, b.sign);
    EXPECT_EQ(Remapped(config, c.in), c.out);
  }
}

TEST_F(PadConfigTest, BindingsByIndexBelowOneErasesTheFirstAndPastTheEndIsRefused) {
  PAD_CONFIG& config = New();
  // The four-argument form leaves condition and sign at 0, as the expected bindings below show.
  // Each removal starts again from these three.
  const auto fill = [&config] {
    config.ClearBindings();
    config.AddBinding(9, 0, 9, 3);
    config.AddBinding(9, 1, 9, 2);
    config.AddBinding(9, 2, 9, 0);
  };
  for (int32_t index : {0, -3}) {
    SCOPED_TRACE(index);
    fill();
    config.RemoveBinding(index);
    ASSERT_EQ(config.GetBindingCount(), 2);
    EXPECT_EQ(config.GetBinding(0), (PAD_BINDING{9, 1, 0, 9, 2, 0}));
  }
  fill();
  // Index 2 is the last of three, so this removal is accepted and leaves indexes 0 and 1.
  config.RemoveBinding(2);
  EXPECT_EQ(config.GetBindingCount(), 2);
  EXPECT_EQ(config.GetBinding(1), (PAD_BINDING{9, 1, 0, 9, 2, 0}));
  EXPECT_EQ(m_failures.Warnings(), 0);

  // Only two bindings are left, so the same index is now one past the end. The list stays as it is
  // and a warning is counted.
  config.RemoveBinding(2);
  EXPECT_EQ(config.GetBindingCount(), 2);
  // A refused read answers with a default binding and warns. Together with the refused removal,
  // the two reads make three warnings. A negative index is refused here, although RemoveBinding
  // takes it as the first.
  EXPECT_EQ(config.GetBinding(2), PAD_BINDING{});
  EXPECT_EQ(config.GetBinding(-1), PAD_BINDING{});
  EXPECT_EQ(m_failures.Warnings(), 3);
  EXPECT_EQ(m_failures.Failures(), 0);
}

TEST_F(PadConfigTest, ScriptMethodsAddAndClearBindings) {
  New();
  KCOM::CLASS_DESCRIPTOR* descriptor = PAD_CONFIG::GetClassDescriptor();
  // The argument block is a plain run of ints: source type and number, then target type and
  // number. The six-int form follows the order of AddBinding, with the condition third and the
  // sign last.
  const int32_t four[4] = {9, 5, 9, 7};
  const int32_t six[6] = {kAxisX, 0, -1, kAxisY, 0, 1};
  descriptor->CallMethod(PAD_CONFIG::METHOD_ADD_BINDING, &m_config, nullptr, const_cast<int32_t*>(four));
  descriptor->CallMethod(PAD_CONFIG::METHOD_ADD_BINDING_FULL, &m_config, nullptr, const_cast<int32_t*>(six));
  PAD_CONFIG& config = *PAD_CONFIG::From(m_config);
  ASSERT_EQ(config.GetBindingCount(), 2);
  EXPECT_EQ(config.GetBinding(0), (PAD_BINDING{9, 5, 0, 9, 7, 0}));
  EXPECT_EQ(config.GetBinding(1), (PAD_BINDING{kAxisX, 0, -1, kAxisY, 0, 1}));
  descriptor->CallMethod(PAD_CONFIG::METHOD_CLEAR_BINDINGS, &m_config, nullptr, nullptr);
  EXPECT_EQ(config.GetBindingCount(), 0);
  // The next test calls ReadChunk directly, so only this check would notice that the class no
  // longer registers its chunk reader.
  EXPECT_NE(descriptor->FindChunkReader(KCOM::CHUNK("PAD_CFG", 1)), nullptr);
}

TEST_F(PadConfigTest, TheChunkAppendsWithConditionZeroAndItsCountIsBoundedByItsBytes) {
  PAD_CONFIG& config = New();
  config.AddBinding(kAxisX, 0, -1, kAxisY, 0, 1);
  // A count of 2, then (9, 0, 9, 3) and (9, 1, 9, 2). The binding already there keeps index 0, so
  // the new ones land at 1 and 2 and the total is 3.
  Read(config, Chunk({2, 9, 0, 9, 3, 9, 1, 9, 2}));
  ASSERT_EQ(config.GetBindingCount(), 3);
  EXPECT_EQ(config.GetBinding(0), (PAD_BINDING{kAxisX, 0, -1, kAxisY, 0, 1}));
  EXPECT_EQ(config.GetBinding(2), (PAD_BINDING{9, 1, 0, 9, 2, 0}));
  EXPECT_EQ(m_failures.Warnings(), 0);

  // A binding takes 16 bytes. The first row has 16 bytes after its count, which is one binding.
  // The third has 24, which is one binding and two words left over. Each row warns exactly once.
  const struct {
    std::vector<int32_t> words;
    int32_t read;
  } damaged[] = {
      {{0x7FFFFFFF, 9, 4, 9, 5}, 1},  // a count far past the bytes: what they hold
      {{-2, 9, 4, 9, 5}, 0},          // a negative count: none
      {{3, 9, 4, 9, 5, 9, 6}, 1},     // a binding cut short is not read
  };
  for (const auto& c : damaged) {
    config.ClearBindings();
    // Warnings add up across reads, so the count is reset to let each row be checked for its own.
    m_failures.Clear();
    Read(config, Chunk(c.words));
    EXPECT_EQ(config.GetBindingCount(), c.read);
    EXPECT_EQ(m_failures.Warnings(), 1);
  }
  config.ClearBindings();
  m_failures.Clear();
  // Two bytes cannot hold even the 4-byte count, so nothing is added and one warning is given.
  Read(config, {1, 0});
  EXPECT_EQ(config.GetBindingCount(), 0);
  EXPECT_EQ(m_failures.Warnings(), 1);

  // The stream the tools write reads back as it was.
  config.ClearBindings();
  // Condition and sign are 0 because the reader sets them so; other values would not come back
  // through this chunk.
  config.AddBinding(kButtons, 3, kButtons, 8);
  KCORE::MEM_STREAM out(64);
  out.SetWriteMode(true);
  config.WriteChunk(out);
  const std::vector<uint8_t> written(out.GetBuffer(), out.GetBuffer() + out.GetSize());
  config.ClearBindings();
  Read(config, written);
  ASSERT_EQ(config.GetBindingCount(), 1);
  EXPECT_EQ(config.GetBinding(0), (PAD_BINDING{kButtons, 3, 0, kButtons, 8, 0}));
}

TEST_F(PadConfigTest, TheStoredImageRoundTripsThroughADatabank) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, PAD_CONFIG::CLASS_ID);
  ASSERT_NE(layout, nullptr);
  // The layout found by class id must describe the same size as the class's own constant, since
  // the writer and the loader below rely on the stored form.
  EXPECT_EQ(layout->GetImageSize(), PAD_CONFIG::IMAGE_SIZE);
  constexpr int32_t kConfigId = 31;
  DATABANK_WRITER writer;
  {
    // This configuration ends with the block, before the bank is stored, so the writer has to take
    // everything it needs during AddObject.
    PAD_CONFIG config(PAD_CONFIG::GetClassDescriptor(), nullptr);
    config.AddBinding(kAxisX, 0, -1, kAxisY, 0, 1);
    config.AddBinding(kButtons, 2, kButtons, 0);
    config.AddBinding(12, 0, 1, 8, 0, -1);
    const int32_t object = writer.AddObject(PAD_CONFIG::CLASS_ID, kConfigId, &config);
    ASSERT_GE(object, 0);
    // The image must have room for the fixed part and for all three bindings behind it.
    ASSERT_GE(writer.Image(object).size(), PAD_CONFIG::IMAGE_SIZE + 3 * PAD_CONFIG::BINDING_IMAGE_SIZE);
  }
  // The database gets an entry under the same class and id that the writer used and FindHandle
  // asks for below.
  m_database->AddObject(PAD_CONFIG::CLASS_ID, kConfigId, std::vector<uint8_t>(16, 0));
  COM_INSTANCE bank = Store(writer);
  ASSERT_NE(bank.GetCommunicatorNoArgs(), nullptr);
  EXPECT_EQ(m_failures.Failures(), 0);
  COM_HANDLE* handle = FindHandle(kConfigId, PAD_CONFIG::CLASS_ID);
  ASSERT_NE(handle, nullptr);
  auto* config = dynamic_cast<PAD_CONFIG*>(handle->GetInstance());
  ASSERT_NE(config, nullptr);
  // The whole list is compared, as order decides which binding wins. Unlike the chunk, the image
  // also brings back conditions and signs other than 0.
  EXPECT_EQ(config->GetBindings(),
            (std::vector<PAD_BINDING>{{kAxisX, 0, -1, kAxisY, 0, 1}, {kButtons, 2, 0, kButtons, 0, 0}, {12, 0, 1, 8, 0, -1}}));
  // The loaded bindings must work as well as compare equal: X at -700 meets the first one and
  // leaves as Y at 700.
  int32_t type = kAxisX, number = 0, value = -700;
  config->Remap(type, number, value);
  EXPECT_EQ(EVENT(type, number, value), EVENT(kAxisY, 0, 700));
}

}  // namespace
}  // namespace VYN::TEST
