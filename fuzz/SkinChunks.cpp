// Fuzzes the skin chunks ("SKININFO" 1, "SKINCLUS" 1 to 3), the blend-shape
// mesh's "BSHAPE" (versions 2 to 5, on a mesh of no geometry), the skeleton's
// chunk ("SKELETON" 1, which carries nothing) and the stored images of a
// skin and of a skeleton decoded through their registered layouts, with
// slots resolved to blocks of the input itself (items, their static clusters
// and vertex lists are read from the data). The first byte picks the form.
// Whatever the bytes, nothing is read outside them, a refused chunk leaves
// the skin as it was, no skin holds more items or clusters than the bytes
// could describe, and every item can be queried and copied.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "3DEngine/Sources/Behavior/Skeleton.h"
#include "3DEngine/Sources/Behavior/Skinning/Skin.h"
#include "3DEngine/Sources/SceneGraph/Entities/BlendShape/BlendShape.h"
#include "KernelCore/Sources/Display/BlendShapeDatas.h"
#include "FuzzImageSupport.h"
#include "FuzzClasses.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/RayCastParameters.h"
#include "KernelCore/Sources/Display/StaticClusterDatas.h"
#include "KernelCore/Sources/Math/StaticCluster.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using namespace VYN::M3D;
using VYN::FUZZ::DecodeStoredImage;
using VYN::FUZZ::ReadChunkBody;

void QuerySkin(SKIN& skin, size_t inputSize) {
  // Every item takes at least 20 bytes of a chunk, or an image of its own
  // place in a stored image (owned objects are never stored twice).
  if (size_t(skin.GetItemCount()) > inputSize) __builtin_trap();
  size_t clusters = 0;
  for (int32_t i = 0; i < skin.GetItemCount(); ++i) {
    SKIN_CLUSTER* item = skin.GetItem(i);
    if (item == nullptr) __builtin_trap();
    for (KCORE::STATIC_CLUSTER* cluster : item->clusters) {
      if (cluster == nullptr) continue;
      ++clusters;
      const KCORE::STATIC_CLUSTER_DATAS* data = cluster->GetData();
      const int32_t lists = data != nullptr ? data->GetGeometryCount() : 0;
      for (int32_t g = 0; g < lists; ++g) {
        const int32_t* first = data->GetFirstList(g);
        const int32_t* last = data->GetSecondList(g);
        if (data->GetCount(g) > 0 && (first == nullptr || last == nullptr)) __builtin_trap();
        // Every entry is read: the sanitizers see one outside its list.
        volatile uint32_t sum = 0;
        for (int32_t k = 0; k < data->GetCount(g); ++k) sum = sum + uint32_t(first[k]) + uint32_t(last[k]);
      }
    }
    SKIN_CLUSTER copy(*item);
    (void)copy;
  }
  if (clusters > inputSize) __builtin_trap();
  skin.HasBlendShapeItem();
  RAY_CAST_PARAMETERS query;
  skin.RayTest(query, query.ray);
  skin.RemapClusterVertices();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 16)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  // Packed ids are never bound here: nothing they hold is released.
  SetComInstanceReleaseDisabled(true);
  const int form = data[0] % 11;
  if (form >= 7) {
    BLEND_SHAPE shape(BLEND_SHAPE::GetClassDescriptor(), nullptr);
    const int32_t version = form - 5;
    const bool read = ReadChunkBody(bytes, [&](KCORE::IO_STREAM& s) { return shape.ReadBlendShape(s, version); });
    if (read != (shape.GetBlendData() != nullptr)) __builtin_trap();
    if (shape.GetWeights().size() != size_t(shape.GetTargetCount())) __builtin_trap();
    // Every target takes a count word per geometry at least.
    if (size_t(shape.GetTargetCount()) > bytes.size()) __builtin_trap();
    shape.BlendAllGeometries();
    shape.ResetFrame();
    SetComInstanceReleaseDisabled(false);
    return 0;
  }
  if (form >= 5) {
    SKELETON skeleton(SKELETON::GetClassDescriptor(), nullptr);
    if (form == 5) {
      ReadChunkBody(bytes, [&](KCORE::IO_STREAM& s) {
        SKELETON::ReadChunkV1(&s, &skeleton);
        return true;
      });
    } else {
      DecodeStoredImage(skeleton, SKELETON::CLASS_ID, bytes);
      // The stored skin id is not bound here (no database): dropped.
      skeleton.SetSkinReference(COM_INSTANCE());
    }
    skeleton.GetBoundingBox().IsEmpty();
    skeleton.FindBlendShape(0);
    skeleton.GetSpecialBoneIndex(1);
    SetComInstanceReleaseDisabled(false);
    return 0;
  }
  SKIN skin(SKIN::GetDescriptor(), nullptr);
  switch (form) {
    case 0:
      ReadChunkBody(bytes, [&](KCORE::IO_STREAM& s) { return skin.ReadInfo(s, 1); });
      break;
    case 1:
    case 2:
    case 3: {
      const bool read = ReadChunkBody(bytes, [&](KCORE::IO_STREAM& s) { return skin.ReadClusters(s, form); });
      if (!read && skin.GetItemCount() != 0) __builtin_trap();
      break;
    }
    default:
      DecodeStoredImage(skin, SKIN::CLASS_ID, bytes);
      // Stored mesh ids are not bound here (no database): dropped.
      for (int32_t i = 0; i < skin.GetItemCount(); ++i) skin.GetItem(i)->mesh = COM_INSTANCE();
      break;
  }
  QuerySkin(skin, bytes.size());
  SetComInstanceReleaseDisabled(false);
  return 0;
}
