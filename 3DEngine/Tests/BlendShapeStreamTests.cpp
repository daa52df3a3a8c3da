// Streamed blend-shape animation: the range writer of its blocks with the
// fading tail, time-driven and slaved evaluation over partitions stored in
// the in-memory database, the wrappers, and the writer whose partitions
// load again.
#include <cmath>

#include "3DEngine/Tests/StreamAnimTestSupport.h"

namespace VYN::TEST {
namespace {

using M3D::BLEND_SHAPE_ANIM_BLOCK;
using M3D::BLEND_SHAPE_PC;
using M3D::STREAM_HANDLE_BLEND_SHAPE_ANIM;
using M3D::STREAMABLE_BLEND_SHAPE_ANIM;

// Rows of frames first .. last, each (f, 100 + f).
std::vector<float> Rows(int32_t first, int32_t last) {
  // Both bounds are included, so Rows(60, 120) gives 61 rows. The first weight is the frame number
  // itself, which tells a test at once which frame a written row came from.
  std::vector<float> values;
  for (int32_t f = first; f <= last; ++f) {
    values.push_back(float(f));
    values.push_back(100.0f + float(f));
  }
  return values;
}

// Copies the buffer from its start, whatever the stream's position. Callers use rows of two
// weights, so row r begins at index 2 * r.
std::vector<float> Floats(KCORE::MEM_STREAM& stream) {
  std::vector<float> out(static_cast<size_t>(stream.GetSize()) / 4);
  std::memcpy(out.data(), stream.GetBuffer(), out.size() * 4);
  return out;
}

// The block is built from data's pointer and size, so data must be declared before it: members are
// initialised in declaration order, and the other way round the pointer would come from a vector
// not yet built.
struct BLOCK_FIXTURE {
  BLOCK_FIXTURE(float start, float end, const std::vector<float>& values, int32_t n = 2)
      : data(BlendBlockData(n, 30.0f, values)), block(0, start, end, data.data(), int32_t(data.size())) {
    block.BindData(n);
  }
  std::vector<uint8_t> data;
  BLEND_SHAPE_ANIM_BLOCK block;
};

TEST(BlendShapeBlockTest, RangesAreWholeRowsOfTheirFrames) {
  struct CASE {
    const char* name;
    float a, b;
    bool boundary;
    int32_t rows;
    float firstFrame;
  };
  // With the boundary flag clear the whole block is written, frames 60 to 120, even when the range
  // starts at 2.5 s. With it set the range starts at 2.5 * 30 = 75 and leaves out its end row: 1.5
  // s * 30 = 45 rows, frames 75 to 119.
  const CASE cases[] = {
      {"boundary clear over [2, 4]", 2.0f, 4.0f, false, 61, 60.0f},
      {"boundary clear over [2.5, 4] starts at frame 60", 2.5f, 4.0f, false, 61, 60.0f},
      {"boundary set over [2.5, 4]", 2.5f, 4.0f, true, 45, 75.0f},
  };
  BLOCK_FIXTURE fixture(2.0f, 4.0f, Rows(60, 120));
  for (const CASE& c : cases) {
    KCORE::MEM_STREAM out(0);
    fixture.block.Write(out, c.a, c.b, c.b - c.a, c.boundary, true, false);
    const std::vector<float> values = Floats(out);
    ASSERT_EQ(values.size(), size_t(c.rows) * 2) << c.name;
    EXPECT_EQ(values[0], c.firstFrame) << c.name;
    // The carry data is the last row written. Rows are two floats wide, so its first weight is the
    // second to last value of the output.
    const float* last = static_cast<const float*>(fixture.block.GetCarryData());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last[0], values[values.size() - 2]) << c.name;
  }
  BLOCK_FIXTURE early(0.0f, 2.0f, Rows(0, 60));
  KCORE::MEM_STREAM out(0);
  early.block.Write(out, 0.5f, 2.0f, 1.5f, true, true, false);
  const std::vector<float> values = Floats(out);
  ASSERT_EQ(values.size(), 45u * 2) << "frames 15 to 59";
  EXPECT_EQ(values.front(), 15.0f);
  EXPECT_EQ(values[values.size() - 2], 59.0f);
}

TEST(BlendShapeBlockTest, WhereTheSourceEndsTheLastRowFadesThenZerosFollow) {
  BLOCK_FIXTURE fixture(0.0f, 2.0f, std::vector<float>(61 * 2, 22.0f));
  fixture.block.SetCarryValue(10.0f);
  KCORE::MEM_STREAM out(0);
  // The source ends at 1.5 s of a 2 s partition.
  fixture.block.Write(out, 0.0f, 1.5f, 2.0f, true, false, false);
  const std::vector<float> values = Floats(out);
  // 45 rows of data, then ceil(0.5) s = 30 rows of tail.
  ASSERT_EQ(values.size(), size_t(45 + 30) * 2);
  // The factors build on each other: 22 * 10/11 = 20, then 20 * 9/11 = 16.36, then 16.36 * 8/11 =
  // 11.9. The carry value of 10 sets how many rows fade.
  float expected = 22.0f;
  for (int32_t i = 0; i < 10; ++i) {
    expected *= float(10 - i) / 11.0f;
    EXPECT_NEAR(values[size_t(45 + i) * 2], expected, 1e-4f) << i;
  }
  // Rows 55 to 74 are exactly zero. The 75 rows exceed the 60 of a 2 s partition because the
  // missing half second is rounded up to a whole one.
  for (size_t i = (45 + 10) * 2; i < values.size(); ++i) EXPECT_EQ(values[i], 0.0f) << i;
  EXPECT_EQ(fixture.block.GetCarryValue(), 0.0f);

  BLOCK_FIXTURE still(0.0f, 2.0f, std::vector<float>(61 * 2, 5.0f));
  KCORE::MEM_STREAM silent(0);
  still.block.Write(silent, 0.0f, 1.5f, 2.0f, true, false, false);
  const std::vector<float> tail = Floats(silent);
  for (size_t i = 45 * 2; i < tail.size(); ++i) EXPECT_EQ(tail[i], 0.0f) << "a fade length of 0: zeros";
}

TEST(BlendShapeBlockTest, RangesNeverLeaveTheirBlock) {
  // Ten rows only, asked for sixty-one; rows of another width are refused.
  BLOCK_FIXTURE shortBlock(2.0f, 4.0f, Rows(60, 69));
  // Output rows 0 to 9 are frames 60 to 69; rows 10 to 60 are filled with zeros, so the range
  // keeps its full length of 61 rows.
  KCORE::MEM_STREAM out(0);
  shortBlock.block.Write(out, 2.0f, 4.0f, 2.0f, false, true, false);
  const std::vector<float> values = Floats(out);
  ASSERT_EQ(values.size(), 61u * 2);
  EXPECT_EQ(values[9 * 2], 69.0f);
  EXPECT_EQ(values[10 * 2], 0.0f);
  FAILURE_CAPTURE capture;
  // Twelve floats labelled as rows of three, then bound with a width of two. The widths disagree,
  // so the block offers no rows, yet it still reports the width asked for.
  std::vector<uint8_t> wide = BlendBlockData(3, 30.0f, Rows(0, 5));
  BLEND_SHAPE_ANIM_BLOCK block(0, 0.0f, 2.0f, wide.data(), int32_t(wide.size()));
  block.BindData(2);
  EXPECT_EQ(block.GetRowCount(), 0);
  EXPECT_EQ(block.GetWeightsPerFrame(), 2);
  // Rows wider than the block, or a rate that makes no sense: no rows, and
  // nothing written however long the range.
  std::vector<uint8_t> huge = BlendBlockData(0x3FFFFFFF, 30.0f, Rows(0, 3));
  std::vector<uint8_t> fast = BlendBlockData(2, 1e30f, Rows(0, 3));
  for (std::vector<uint8_t>* bytes : {&huge, &fast}) {
    BLEND_SHAPE_ANIM_BLOCK refused(0, 0.0f, 2.0f, bytes->data(), int32_t(bytes->size()));
    // No width is passed, so the refusal rests on the block's own figures: a row of 0x3FFFFFFF
    // floats needs nearly 4 GiB, and a rate of 1e30 gives row numbers no 32-bit integer can hold.
    refused.BindData();
    EXPECT_EQ(refused.GetRowCount(), 0);
    KCORE::MEM_STREAM nothing(0);
    refused.Write(nothing, 0.0f, 1e6f, 1e6f, true, false, false);
    EXPECT_EQ(nothing.GetSize(), 0);
  }
  EXPECT_EQ(capture.Warnings(), 3);
}

class BlendShapeStreamTest : public STREAMED_ANIM_TEST {
 protected:
  // 150 frames at 30 per second in partitions of 2 s, two weights per row;
  // every block holds the row at its end.
  COM_INSTANCE StoreRoot(int32_t objectId) {
    // Frames 60 and 120 are stored in both neighbouring partitions, so interpolating between 59
    // and 60 needs one block. Likewise the last partition ends with row 150, though the header
    // counts 150 frames, 0 to 149.
    const std::vector<std::vector<uint8_t>> payloads = {BlendBlockData(2, 30.0f, Rows(0, 60)),
                                                        BlendBlockData(2, 30.0f, Rows(60, 120)),
                                                        BlendBlockData(2, 30.0f, Rows(120, 150))};
    const PARTITION_AREA area = SizedArea(payloads, 2.0f);
    // Object 1 gets table 901. The object names its table by class and id, so both must be in the
    // database before the reference is resolved.
    const int32_t tableId = 900 + objectId;
    m_database->AddObject(M3D::STREAMABLE_BLEND_SHAPE_ANIM_OFFSET::CLASS_ID, tableId,
                          TableV3(area.offsets, area.sizes));
    OBJECT_DATA data;
    data.Chunk("PARTITIO", 1, area.bytes)
        .Chunk("PARTOFFS", 1, BYTES().Int(M3D::STREAMABLE_BLEND_SHAPE_ANIM_OFFSET::CLASS_ID).Int(tableId))
        .Chunk("STREAMAB", 1, StreamRecord(5.0f, 2.0f, 0))
        .Chunk("SBSA_H", 1, BYTES().Int(150).Int(2).Float(30.0f));
    m_database->AddObject(STREAMABLE_BLEND_SHAPE_ANIM::CLASS_ID, objectId, data.Get());
    COM_INSTANCE reference(STREAMABLE_BLEND_SHAPE_ANIM::CLASS_ID, objectId);
    reference.GetCommunicatorNoArgs();
    FILES_MANAGER::FlushReadTasks();
    return reference;
  }
};

TEST_F(BlendShapeStreamTest, TimeDrivenWeightsComeFromTheRowsOfTheirBlock) {
  COM_INSTANCE reference = StoreRoot(1);
  ASSERT_NE(BlendStream(reference), nullptr);
  std::unique_ptr<M3D::BLEND_SHAPE_ANIM_WRAPPER_ABC> wrapper = M3D::CreateBlendShapeAnimWrapper(reference);
  ASSERT_NE(wrapper, nullptr);
  ASSERT_NE(wrapper->GetStreamHandle(), nullptr);
  EXPECT_EQ(wrapper->GetNbFrames(), 150);
  EXPECT_FLOAT_EQ(wrapper->GetFrameRate(), 30.0f);
  float w[3] = {-1, -1, -1};
  ASSERT_TRUE(wrapper->Evaluate(0.0f, w, 3, true));
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_EQ(w[1], 100.0f);
  EXPECT_EQ(w[2], -1.0f) << "only the row's width is written";
  // A time-driven handle takes its time in frames and fetches the partition itself: 70.25 / 30 =
  // 2.34 s lies in partition 1, where rows 70 and 71 are interpolated.
  ASSERT_TRUE(wrapper->Evaluate(70.25f, w, 2, true));
  EXPECT_FLOAT_EQ(w[0], 70.25f);
  ASSERT_TRUE(wrapper->Evaluate(149.5f, w, 2, true));
  EXPECT_FLOAT_EQ(w[0], 149.5f) << "the row after the last frame is in the block";
  ASSERT_TRUE(wrapper->Evaluate(90.75f, w, 2, false));
  EXPECT_EQ(w[1], 190.0f);
  // Times outside the animation still succeed but overwrite the weights with zeros. The end is
  // already outside: 150 gives 0 although a row 150 is stored.
  for (float t : {150.0f, -0.5f}) {
    w[0] = w[1] = 7.0f;
    ASSERT_TRUE(wrapper->Evaluate(t, w, 2, true));
    EXPECT_EQ(w[0], 0.0f) << t;
    EXPECT_EQ(w[1], 0.0f) << t;
  }
  // The handle holds the block of its time, and only that one.
  ASSERT_TRUE(wrapper->Evaluate(130.0f, w, 2, false));
  STREAM_HANDLE_BLEND_SHAPE_ANIM* handle = wrapper->GetStreamHandle();
  // Frame 130 is at 4.33 s, in the third partition of 2 s. The count of 1 is the handle's own hold
  // on the block.
  EXPECT_EQ(handle->GetBlock()->GetPartitionIndex(), 2);
  EXPECT_EQ(handle->GetBlock()->GetRefCount(), 1);
  EXPECT_EQ(BlendStream(reference)->FindBlock(0), nullptr);
  wrapper.reset();
  EXPECT_EQ(BlendStream(reference)->FindBlock(2), nullptr) << "the handle gave its block back";
}

TEST_F(BlendShapeStreamTest, ASlavedHandleReadsAheadOfItsMasterAndNeedsAResidentBlock) {
  COM_INSTANCE reference = StoreRoot(1);
  STREAMABLE_BLEND_SHAPE_ANIM* animation = BlendStream(reference);
  STREAM_HANDLE_BLEND_SHAPE_ANIM handle;
  handle.SetAnimation(reference);
  handle.SetSlaved(true);
  // A slaved handle goes by this time, in seconds, and not by the 0.0 given to Evaluate, which
  // would otherwise select frame 0. It does not load a missing partition either.
  handle.SetTime(1.9f);
  float w[2] = {-1, -1};
  EXPECT_FALSE(handle.Evaluate(0.0f, w, 2, false)) << "partition 1 is not resident";
  EXPECT_EQ(w[0], -1.0f);
  ASSERT_TRUE(animation->LoadPartition(1, 0, false));
  ASSERT_TRUE(handle.Evaluate(0.0f, w, 2, false));
  EXPECT_EQ(w[0], 62.0f) << "1.9 + 0.175 s is frame 62";
  EXPECT_EQ(handle.GetBlock(), nullptr) << "a slaved handle keeps no block";
  ASSERT_TRUE(animation->LoadPartition(2, 0, false));
  // 4.95 + 0.175 = 5.125 s is past the end and is held at the total of 5 s, so the row is 5 * 30 =
  // 150.
  handle.SetTime(4.95f);
  ASSERT_TRUE(handle.Evaluate(0.0f, w, 2, true));
  EXPECT_EQ(w[0], 150.0f) << "the row at the total length, not beyond";

  // No animation, or no block: false.
  STREAM_HANDLE_BLEND_SHAPE_ANIM empty;
  EXPECT_FALSE(empty.Evaluate(3.0f, w, 2, false));
}

TEST_F(BlendShapeStreamTest, ALoadedTableWrittenAsPartitionsPlaysTheSameWeights) {
  COM_INSTANCE source(BLEND_SHAPE_PC::GetClassDescriptor()->CreateInstance());
  auto* table = dynamic_cast<BLEND_SHAPE_PC*>(source.GetHandle()->GetInstance());
  std::vector<float> values;
  for (int32_t f = 0; f < 90; ++f) {
    values.push_back(std::sin(f * 0.1f));
    values.push_back(float(f % 7));
    values.push_back(0.5f);
  }
  table->SetWeights(values.data(), int32_t(values.size()), 3);
  table->SetFrameRate(30.0f);

  COM_INSTANCE stream(STREAMABLE_BLEND_SHAPE_ANIM::GetClassDescriptor()->CreateInstance());
  STREAMABLE_BLEND_SHAPE_ANIM* written = BlendStream(stream);
  // Header and durations are set before the writer is created, since the writer takes its width of
  // 3 from them. 3 s in steps of 2 s makes the two partitions expected below.
  written->SetHeader(90, 3, 30.0f);
  written->SetTotalDuration(3.0f);
  written->SetPartitionDuration(2.0f);
  written->SetOffsetTable(DynamicTable({0, 16}, {0}));
  auto* writer = static_cast<M3D::STREAMABLE_BLEND_SHAPE_ANIM_WRITER*>(written->CreatePartitionWriter());
  EXPECT_EQ(writer->GetWeightsPerFrame(), 3);
  writer->SetSource(source);
  ASSERT_TRUE(writer->WritePartitions());
  ASSERT_EQ(writer->GetPartitionCount(), 2);
  ASSERT_TRUE(StoreWrittenStreamable(*m_database, *writer,
                                     {STREAMABLE_BLEND_SHAPE_ANIM::CLASS_ID, 5,
                                      M3D::STREAMABLE_BLEND_SHAPE_ANIM_OFFSET::CLASS_ID, 950, 3.0f, 2.0f, "SBSA_H",
                                      BYTES().Int(90).Int(3).Float(30.0f).Get()}));
  // Comes after the partitions are stored, because the writer pointer must not be used once this
  // call has deleted its object.
  written->DeleteWriter();
  COM_INSTANCE reference(STREAMABLE_BLEND_SHAPE_ANIM::CLASS_ID, 5);
  reference.GetCommunicatorNoArgs();
  FILES_MANAGER::FlushReadTasks();

  std::unique_ptr<M3D::BLEND_SHAPE_ANIM_WRAPPER_ABC> loaded = M3D::CreateBlendShapeAnimWrapper(source);
  std::unique_ptr<M3D::BLEND_SHAPE_ANIM_WRAPPER_ABC> streamed = M3D::CreateBlendShapeAnimWrapper(reference);
  ASSERT_NE(loaded, nullptr);
  ASSERT_NE(streamed, nullptr);
  EXPECT_EQ(loaded->GetStreamHandle(), nullptr);
  // Stops at 88.75, whose right neighbour, row 89, is the last one in the table. The quarter steps
  // also cross the partition border at frame 60.
  for (float t = 0.0f; t < 89.0f; t += 0.25f) {
    float a[3] = {}, b[3] = {};
    ASSERT_TRUE(loaded->Evaluate(t, a, 3, true)) << t;
    ASSERT_TRUE(streamed->Evaluate(t, b, 3, true)) << t;
    for (int32_t j = 0; j < 3; ++j) EXPECT_NEAR(a[j], b[j], 1e-5f) << t << " " << j;
  }
}

TEST_F(BlendShapeStreamTest, NeutralDataFadesTheLastRowThenWritesZeros) {
  COM_INSTANCE source(BLEND_SHAPE_PC::GetClassDescriptor()->CreateInstance());
  auto* table = dynamic_cast<BLEND_SHAPE_PC*>(source.GetHandle()->GetInstance());
  const float row[2] = {11.0f, 0.0f};
  table->SetWeights(row, 2, 2);
  table->SetFrameRate(30.0f);
  M3D::STREAMABLE_BLEND_SHAPE_ANIM_WRITER writer(4.0f, 2.0f, COM_INSTANCE(), COM_INSTANCE());
  writer.SetSource(source);
  writer.TakeSettingsFromSource();
  ASSERT_EQ(writer.GetWeightsPerFrame(), 2);
  // Without a last row: zeros only.
  KCORE::MEM_STREAM zeros(0);
  writer.WriteEmpty(zeros, 1.0f);
  std::vector<float> values = Floats(zeros);
  ASSERT_EQ(values.size(), 60u);
  for (float v : values) EXPECT_EQ(v, 0.0f);
  // With one: ten fading rows, then zeros.
  writer.KeepCarryData(row);
  writer.SetCarriedValue(10.0f);
  KCORE::MEM_STREAM faded(0);
  // Half a second is 15 rows here, not rounded up to a whole second as a block's tail is. Row 0 is
  // 11 * 10/11 = 10, and row 10, at index 20, is the first zero row.
  writer.WriteEmpty(faded, 0.5f);
  values = Floats(faded);
  ASSERT_EQ(values.size(), 30u);
  EXPECT_NEAR(values[0], 10.0f, 1e-4f);
  EXPECT_NEAR(values[2], 10.0f * 9.0f / 11.0f, 1e-4f);
  EXPECT_EQ(values[20], 0.0f);
  EXPECT_EQ(writer.GetCarriedValue(), 0.0f);
}

}  // namespace
}  // namespace VYN::TEST
