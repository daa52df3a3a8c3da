// Reads triangle trees and animation keys from arbitrary bytes as the
// engine does. The first byte picks the reader: the tree's three stream forms
// or the key forms. A tree that loads is then walked by rays and vertical
// probes, and copied through a stored image and back; whatever the bytes,
// nothing may read outside what was loaded.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/AabbTree.h"
#include "FuzzQuiet.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCore/Sources/Math/Ray.h"
#include "KernelCore/Sources/Math/VerticalRay.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelServ/Sources/AnimTools/AnimKeys.h"

namespace {

using namespace VYN;

// A flat image: blocks appended to one buffer, slots are offsets + 1.
class FLAT_IMAGE final : public KCORE::IMAGE_ENCODE_CONTEXT, public KCORE::IMAGE_DECODE_CONTEXT {
 public:
  // Pointers and raw patches have no place in this image: they encode as 0, and the matching
  // resolvers give null.
  uint32_t EncodePointer(const void*) override { return 0; }
  uint32_t EncodeRawPatch(const void*) override { return 0; }
  // The slot is one past the block's offset, which leaves 0 free to mean no block. In an empty
  // buffer a block of 100 bytes gets first 1 and end 101, and the next block starts at 101.
  void EncodeBlock(const void* bytes, uint32_t size, uint32_t& first, uint32_t& end) override {
    first = static_cast<uint32_t>(m_bytes.size()) + 1;
    const auto* b = static_cast<const uint8_t*>(bytes);
    m_bytes.insert(m_bytes.end(), b, b + size);
    end = first + size;
  }
  void EncodeBlockWithSlots(const void* bytes, uint32_t size, const uint32_t* offsets, const uint32_t* slots,
                            uint32_t count, uint32_t& first, uint32_t& end) override {
    EncodeBlock(bytes, size, first, end);
    // Slots are written into the copy, not the caller's block; first - 1 turns the slot back into
    // a buffer offset.
    for (uint32_t i = 0; i < count; ++i)
      if (offsets[i] <= size - 4) std::memcpy(m_bytes.data() + (first - 1) + offsets[i], &slots[i], 4);
  }
  void* ResolvePointer(uint32_t) override { return nullptr; }
  void* ResolveRawPatch(uint32_t) override { return nullptr; }
  // Zero is refused first because stored - 1 would wrap, and the start is checked before it is
  // subtracted from the buffer size. With 100 bytes held, slot 91 resolves for 10 bytes but not
  // for 11. The pointer lasts only until another block is appended.
  const uint8_t* ResolveBlock(uint32_t stored, uint32_t size) override {
    if (stored == 0 || stored - 1 > m_bytes.size() || size > m_bytes.size() - (stored - 1)) return nullptr;
    return m_bytes.data() + (stored - 1);
  }

 private:
  std::vector<uint8_t> m_bytes;
};

void Walk(M3D::AABB_TREE& tree) {
  const RAY rays[] = {RAY(VECTOR(0, 100, 0), VECTOR(0, -1, 0)), RAY(VECTOR(-100, 0.5f, 0.5f), VECTOR(1, 0, 0)),
                      RAY(VECTOR(3, -50, 7), VECTOR(0, 1, 0))};
  for (const RAY& ray : rays) {
    RAY_CAST_PARAMETERS query(ray);
    const bool hit = tree.CastRay(query);
    // A reported hit must have brought bestDistance below NO_HIT; the negated comparison also
    // traps on a NaN.
    if (hit && !(query.bestDistance < RAY_CAST_PARAMETERS::NO_HIT)) __builtin_trap();
    // The query is not reset, so this cast starts from whatever the first one left in it.
    tree.CastGivenRay(query, RAY(VECTOR(0, 0, -100), VECTOR(0, 0, 1)));
  }
  for (const VECTOR& p : {VECTOR(0, 0, 0), VECTOR(0.5f, 10, 0.5f), VECTOR(-3, -3, 2)}) {
    VERTICAL_RAY probe(p);
    uint8_t above = 0, below = 0;
    tree.CastVerticalRay(probe, above, below);
  }
  tree.RestoreCellTables();
  // Through an image and back: the same tree again.
  FLAT_IMAGE image;
  uint8_t slot[M3D::AABB_TREE_ABC::IMAGE_SIZE];
  // The slot takes the tree's fixed-size record while its blocks go into image, which is declared
  // before back and so outlives it.
  tree.EncodeImage(slot, &image);
  M3D::AABB_TREE back;
  if (!back.DecodeImage(slot, &image) || back.GetVertexCount() != tree.GetVertexCount()) __builtin_trap();
}

void ReadKeys(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  KCORE::MEM_STREAM in(bytes.data(), static_cast<int32_t>(bytes.size()));
  while (!in.IsEndOfStream() && in.GetPos() < in.GetSize()) {
    const int32_t before = in.GetPos();
    KSERV::KEY_3 key;
    key.Read(in);
    VECTOR_KEY vectorKey;
    vectorKey.Read(in);
    QUATERNION_KEY rotation;
    rotation.ReadPacked(in);
    KCORE::MEM_STREAM out(64);
    key.Write(out);
    vectorKey.Write(out);
    rotation.WritePacked(out);
    QUATERNION rate;
    QUATERNION_KEY::ComputeRate(rate, rotation, QUATERNION_KEY(QUATERNION(), vectorKey.GetTime()));
    // A round that consumed nothing would repeat forever, so it ends the loop.
    if (in.GetPos() == before) break;
  }
  // The same bytes are read again from their start, this time through the standard stream reader,
  // until a key fails.
  std::istringstream stdIn(std::string(data, data + size));
  KSERV::KEY_3 key;
  while (key.ReadStd(stdIn)) {
    std::ostringstream stdOut;
    key.WriteStd(stdOut);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  // The upper limit also keeps the sizes cast to int32_t in range.
  if (size < 1 || size > (1u << 20)) return 0;
  const uint8_t form = data[0] % 4;
  if (form == 3) {
    ReadKeys(data + 1, size - 1);
    return 0;
  }
  std::vector<uint8_t> bytes(data + 1, data + size);
  KCORE::MEM_STREAM in(bytes.data(), static_cast<int32_t>(bytes.size()));
  M3D::AABB_TREE tree;
  const bool read = form == 0 ? tree.ReadShortIndices(in) : form == 1 ? tree.ReadIntIndices(in) : tree.Read(in);
  // A failed read must leave the tree empty, with neither vertices nor a root box.
  if (!read && (tree.GetVertexCount() != 0 || tree.GetRootBox() != nullptr)) __builtin_trap();
  if (read) Walk(tree);
  return 0;
}
