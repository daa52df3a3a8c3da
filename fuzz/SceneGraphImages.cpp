// Fuzzes the stored images of nodes, zones, scene graphs and node mappers:
// the bytes are decoded through the class's registered layout as the
// databank does, with slots resolved to blocks of the input itself when they
// lie inside it (so that the node mapper's vectors are read from the data).
// The first byte picks the class. Whatever the bytes, nothing is read
// outside them, a vector never holds more elements than the bytes hold, and
// the decoded object can be restored and written again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "3DEngine/Sources/SceneGraph/Node/NodeManager.h"
#include "FuzzQuiet.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using namespace VYN::M3D;

// Stored slots are offsets into the input.
class INPUT_CONTEXT final : public KCORE::IMAGE_DECODE_CONTEXT, public KCORE::IMAGE_ENCODE_CONTEXT {
 public:
  explicit INPUT_CONTEXT(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
  void* ResolvePointer(uint32_t) override { return nullptr; }
  void* ResolveRawPatch(uint32_t) override { return nullptr; }
  const uint8_t* ResolveBlock(uint32_t stored, uint32_t size) override {
    if (stored > m_bytes.size() || size > m_bytes.size() - stored) return nullptr;
    return m_bytes.data() + stored;
  }
  uint32_t EncodePointer(const void*) override { return 0; }
  uint32_t EncodeRawPatch(const void*) override { return 0; }

 private:
  const std::vector<uint8_t>& m_bytes;
};

template <typename T>
void Decode(T& object, int32_t classId, const std::vector<uint8_t>& bytes) {
  const KCORE::IMAGE_LAYOUT* layout = KCORE::IMAGE_LAYOUT::Find(KCORE::IMAGE_FAMILY_CLASS, classId);
  if (layout == nullptr) __builtin_trap();
  INPUT_CONTEXT context(bytes);
  if (!layout->Decode(&object, bytes.data(), static_cast<uint32_t>(bytes.size()), &context)) return;
  std::vector<uint8_t> image(layout->GetImageSize(), 0);
  layout->Encode(&object, image.data(), static_cast<uint32_t>(image.size()), &context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  static const bool ready = [] {
    VYN::InitAllClassDescriptors();
    return true;
  }();
  (void)ready;
  if (size < 1 || size > (1u << 16)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  // Packed ids are never bound here: nothing they hold is released.
  SetComInstanceReleaseDisabled(true);
  switch (data[0] % 4) {
    case 0: {
      NODE node;
      Decode(node, NODE::CLASS_ID, bytes);
      node.GetBoneIndex();
      break;
    }
    case 1: {
      ZONE zone(ZONE::GetClassDescriptor(), nullptr);
      Decode(zone, ZONE::CLASS_ID, bytes);
      zone.RestoreAfterLoad();
      zone.ContainsPosition(VECTOR(1.0f, 2.0f, 3.0f));
      break;
    }
    case 2: {
      SCENE_GRAPH scene(SCENE_GRAPH::GetClassDescriptor(), nullptr);
      Decode(scene, SCENE_GRAPH::CLASS_ID, bytes);
      scene.RestoreAfterLoad();
      break;
    }
    default: {
      NODE_MAPPER mapper(NODE_MAPPER::GetClassDescriptor(), nullptr);
      Decode(mapper, NODE_MAPPER::CLASS_ID, bytes);
      if (static_cast<size_t>(mapper.GetPairCount()) * 4 > bytes.size()) __builtin_trap();
      break;
    }
  }
  SetComInstanceReleaseDisabled(false);
  return 0;
}
