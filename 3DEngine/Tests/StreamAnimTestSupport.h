/*
 * Turns lists of keys into stored streamed animations that a test can load and play. Keys are
 * gathered per track in BLOCK_TRACK, AnimBlockData makes one payload from the tracks, and
 * StoreAnimation lays the payloads out as partitions, adds the offset table and the animation to
 * the database and loads the result. DynamicClip takes the other way and builds a loaded clip in
 * memory, without the database. Both need the class descriptors that the fixture's SetUp
 * initialises, and TearDown lets go of the objects before the base fixture ends.
 */
#pragma once
// Shared by the streamed-animation tests: block data written as the
// writers write it, stored streamed objects (partitions, offset table,
// "STREAMAB" and header chunks) in the partition fixture's in-memory
// database, and the animation classes set up and torn down with it.

#include <vector>

#include "3DEngine/Sources/Behavior/AnimWrapper/AnimWrapper.h"
#include "3DEngine/Sources/Behavior/Datas/AnimPc.h"
#include "3DEngine/Sources/Behavior/Datas/BlendShapeAnim/BlendShapePc.h"
#include "3DEngine/Sources/Behavior/Datas/StreamableBlendShapeAnim/StreamableBlendShapeAnim.h"
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamAnimation.h"
#include "3DEngine/Sources/Behavior/Datas/StreamedAnimation/StreamableAnimWriter.h"
#include "3DEngine/Sources/Behavior/Datas/StreamableBlendShapeAnim/StreamableBlendShapeAnimWriter.h"
#include "3DEngine/Tests/AnimTestSupport.h"
#include "KernelCom/Tests/PartitionTestSupport.h"
#include "TestKit/Sources/StoredStreamable.h"

namespace VYN::TEST {

// A key of block data.
inline STREAM_KEY Key(float time, float x, float y, float z, float w = 0.0f) {
  // The key starts zeroed, so a position key, which gives no w, holds 0 there.
  STREAM_KEY key{};
  key.value[0] = x;
  key.value[1] = y;
  key.value[2] = z;
  key.value[3] = w;
  key.time = time;
  return key;
}
inline STREAM_KEY RotationKey(float time, const QUATERNION& q) { return Key(time, q.x, q.y, q.z, q.w); }

// Either list may be empty: the record is still written, with a count of 0, and the track keeps
// its place in the block.
struct BLOCK_TRACK {
  std::vector<STREAM_KEY> rotations;
  std::vector<STREAM_KEY> positions;
};

// Block data: the track count and the records, padded from the data's start.
inline std::vector<uint8_t> AnimBlockData(const std::vector<BLOCK_TRACK>& tracks) {
  KCORE::MEM_STREAM stream(0);
  stream.PutInt(static_cast<int32_t>(tracks.size()));
  // The records share one stream with the count, so their padding depends on what precedes them.
  // The reader pads from the address instead, so the two agree when the data lies on a 16-byte
  // boundary.
  for (const BLOCK_TRACK& track : tracks) STREAM_TRACK::Write(stream, track.rotations, track.positions);
  return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
}

// "SA_H" content.
inline BYTES AnimStreamHeader(int32_t frames, const std::vector<STREAM_TRACK_HEADER>& headers, float rate = 30.0f) {
  BYTES b;
  b.Int(frames).Int(static_cast<int32_t>(headers.size())).Float(rate);
  for (const STREAM_TRACK_HEADER& h : headers) {
    // The rotation goes out with w first here, while a rotation key in a block holds x, y, z, w.
    // Each track takes ten floats.
    b.Float(h.rotation.w).Float(h.rotation.x).Float(h.rotation.y).Float(h.rotation.z);
    b.Float(h.translation.x).Float(h.translation.y).Float(h.translation.z);
    b.Float(h.scale.x).Float(h.scale.y).Float(h.scale.z);
  }
  return b;
}

// Blend-shape block data: width, rate, rows.
inline std::vector<uint8_t> BlendBlockData(int32_t n, float rate, const std::vector<float>& values) {
  // The values follow with no count of their own, and nothing here checks that they make whole
  // rows of n.
  BYTES b;
  b.Int(n).Float(rate);
  for (float v : values) b.Float(v);
  return b.Get();
}

// Copies the bytes out, so the result outlives the stream.
inline std::vector<uint8_t> StreamBytes(KCORE::MEM_STREAM& stream) {
  return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
}

// Brings the streamed and the loaded animation classes up on top of the partition fixture. A class
// initialised in SetUp also belongs in Descriptors(), or TearDown would pass over its objects.
class STREAMED_ANIM_TEST : public PARTITION_TEST {
 protected:
  void SetUp() override {
    PARTITION_TEST::SetUp();
    M3D::STREAM_ANIMATION::GetClassDescriptor()->Init();
    M3D::STREAM_ANIMATION_OFFSET::GetClassDescriptor()->Init();
    M3D::STREAMABLE_BLEND_SHAPE_ANIM::GetClassDescriptor()->Init();
    M3D::STREAMABLE_BLEND_SHAPE_ANIM_OFFSET::GetClassDescriptor()->Init();
    M3D::ANIM_PC::GetClassDescriptor()->Init();
    M3D::BLEND_SHAPE_PC::GetClassDescriptor()->Init();
  }
  void TearDown() override {
    // Pending reads are finished first, so none completes into an object that is being taken down.
    FILES_MANAGER::FlushReadTasks();
    // Two passes, because objects of one class refer to objects of another, as an animation does
    // to its offset table: the links of all six classes are broken before the first handle is
    // dropped.
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor : Descriptors()) BreakLinks(descriptor);
    for (KCOM::COMMUNICATOR_DESCRIPTOR* descriptor : Descriptors()) DropHandles(descriptor);
    PARTITION_TEST::TearDown();
  }
  static std::vector<KCOM::COMMUNICATOR_DESCRIPTOR*> Descriptors() {
    return {M3D::STREAM_ANIMATION::GetClassDescriptor(), M3D::STREAMABLE_BLEND_SHAPE_ANIM::GetClassDescriptor(),
            M3D::STREAM_ANIMATION_OFFSET::GetClassDescriptor(),
            M3D::STREAMABLE_BLEND_SHAPE_ANIM_OFFSET::GetClassDescriptor(), M3D::ANIM_PC::GetClassDescriptor(),
            M3D::BLEND_SHAPE_PC::GetClassDescriptor()};
  }

  // A stored streamed animation over the payloads (partitions of length
  // seconds), read through the object model.
  COM_INSTANCE StoreAnimation(int32_t objectId, const std::vector<std::vector<uint8_t>>& payloads, float length,
                              float total, const BYTES& header) {
    const PARTITION_AREA area = SizedArea(payloads, length);
    // Object 1 gets table 901, object 2 table 902, so animations with different ids never share a
    // table.
    const int32_t tableId = 900 + objectId;
    m_database->AddObject(M3D::STREAM_ANIMATION_OFFSET::CLASS_ID, tableId, TableV3(area.offsets, area.sizes));
    OBJECT_DATA data;
    data.Chunk("PARTITIO", 1, area.bytes)
        .Chunk("PARTOFFS", 1, BYTES().Int(M3D::STREAM_ANIMATION_OFFSET::CLASS_ID).Int(tableId))
        .Chunk("STREAMAB", 1, StreamRecord(total, length, 0))
        .Chunk("SA_H", 1, header);
    m_database->AddObject(M3D::STREAM_ANIMATION::CLASS_ID, objectId, data.Get());
    COM_INSTANCE reference(M3D::STREAM_ANIMATION::CLASS_ID, objectId);
    // Asking for the communicator starts the load, and the flush completes the queued reads, so
    // the caller gets a reference that is ready to use.
    reference.GetCommunicatorNoArgs();
    FILES_MANAGER::FlushReadTasks();
    return reference;
  }

  // Gives null when the object is absent or of another class. The reference itself must have a
  // handle.
  static M3D::STREAM_ANIMATION* Animation(const COM_INSTANCE& reference) {
    return dynamic_cast<M3D::STREAM_ANIMATION*>(reference.GetHandle()->GetInstance());
  }
  static M3D::STREAMABLE_BLEND_SHAPE_ANIM* BlendStream(const COM_INSTANCE& reference) {
    return dynamic_cast<M3D::STREAMABLE_BLEND_SHAPE_ANIM*>(reference.GetHandle()->GetInstance());
  }

  // A dynamic clip loaded whole from its chunks.
  static COM_INSTANCE DynamicClip(uint32_t frames, const std::vector<TRACK_BODY>& tracks) {
    COM_INSTANCE reference(M3D::ANIM_PC::GetClassDescriptor()->CreateInstance());
    auto* clip = dynamic_cast<M3D::ANIM_PC*>(reference.GetHandle()->GetInstance());
    // The parameters go in before the tracks: they carry the track count, and the bodies follow
    // one another with no count of their own.
    ReadChunk(&M3D::ANIM_PC::ReadParametersV1, *clip,
              AnimParameters(frames, static_cast<uint32_t>(tracks.size())).Get());
    BYTES bodies;
    for (const TRACK_BODY& body : tracks) bodies.Raw(body.Bytes().Get());
    ReadChunk(&M3D::ANIM_PC::ReadTracksV1, *clip, bodies.Get());
    return reference;
  }
};

}  // namespace VYN::TEST
