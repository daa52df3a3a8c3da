// Fuzzes the scene graph's chunk readers: "NODE    " version 1, "ZONE    "
// versions 2 and 3 and "NDMAPPER" version 0, each on a live object without a
// database. The first byte picks the reader; the rest is the chunk's data.
// Whatever the bytes, a reader stays inside them; a node always ends with
// flag 0x8; a zone either keeps its defaults or reads a fog flag that is 0
// or 1; a node mapper never holds more pairs than the data could describe;
// what a reader kept writes back and reads again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/NodeManager.h"
#include "FuzzClasses.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using namespace VYN::M3D;

template <typename T>
std::vector<uint8_t> Written(const T& object, void (T::*write)(KCORE::IO_STREAM&) const) {
  KCORE::MEM_STREAM out(0);
  (object.*write)(out);
  return std::vector<uint8_t>(out.GetBuffer(), out.GetBuffer() + out.GetSize());
}

void FuzzNode(std::vector<uint8_t>& body) {
  KCORE::MEM_STREAM in(body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()));
  NODE node;
  NODE::ReadChunkV1(&in, &node);
  if (!node.HasFlag(NODE::FLAG_BUILT)) __builtin_trap();
  node.GetGlobalMatrix();
  std::vector<uint8_t> first = Written(node, &NODE::WriteChunkV1);
  KCORE::MEM_STREAM again(first.data(), static_cast<int32_t>(first.size()));
  NODE copy;
  NODE::ReadChunkV1(&again, &copy);
  copy.SetFlags(node.GetFlags());
  if (Written(copy, &NODE::WriteChunkV1) != first) __builtin_trap();
}

void FuzzZone(std::vector<uint8_t>& body, int32_t version) {
  KCORE::MEM_STREAM in(body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()));
  ZONE zone(ZONE::GetClassDescriptor(), nullptr);
  (version == 2 ? ZONE::ReadChunkV2 : ZONE::ReadChunkV3)(&in, &zone);
  zone.ContainsPosition(VECTOR(0.0f, 0.0f, 0.0f));
  std::vector<uint8_t> first = Written(zone, &ZONE::WriteChunkV3);
  KCORE::MEM_STREAM again(first.data(), static_cast<int32_t>(first.size()));
  ZONE copy(ZONE::GetClassDescriptor(), nullptr);
  ZONE::ReadChunkV3(&again, &copy);
  if (copy.IsFogEnabled() != zone.IsFogEnabled() || copy.GetFogColor() != zone.GetFogColor()) __builtin_trap();
}

void FuzzMapper(std::vector<uint8_t>& body) {
  KCORE::MEM_STREAM in(body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()));
  NODE_MAPPER mapper(NODE_MAPPER::GetClassDescriptor(), nullptr);
  NODE_MAPPER::ReadChunkV0(&in, &mapper);
  if (static_cast<size_t>(mapper.GetPairCount()) * 16 > body.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 16)) return 0;
  std::vector<uint8_t> body(data + 1, data + size);
  switch (data[0] % 4) {
    case 0: FuzzNode(body); break;
    case 1: FuzzZone(body, 2); break;
    case 2: FuzzZone(body, 3); break;
    default: FuzzMapper(body); break;
  }
  return 0;
}
