// Fuzzes the camera ("CAMERA__" v1), filter ("FILTER  " v0), filter layer
// ("FLAYER  " v0 and v1) and filter scratch ("FSCRATCH" v0 and v1) chunk
// bodies, and the stored images of cameras, filters, layers and scratches
// decoded through their registered layouts, with slots resolved to blocks of
// the input itself. The first byte picks the form. Whatever the bytes,
// nothing is read outside them, a refused chunk leaves its object as it
// was, a filter never lists more references than the bytes could hold, and
// every object can be queried and written again (an image's references stay
// packed ids: its objects are encoded again instead).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "3DEngine/Sources/Display/Filter.h"
#include "3DEngine/Sources/SceneGraph/Entities/Camera/Camera.h"
#include "FuzzImageSupport.h"
#include "FuzzClasses.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Math/BoundingVolume.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using namespace VYN::M3D;
using VYN::FUZZ::DecodeStoredImage;
using VYN::FUZZ::ReadChunkBody;

template <typename WRITE>
void WriteAgain(WRITE write) {
  KCORE::MEM_STREAM out(256);
  out.SetWriteMode(true);
  write(out);
}

void QueryCamera(CAMERA& camera) {
  camera.GetBoundingVolume()->GetCenter();
  camera.SetAspectRatio(camera.GetAspectRatio() + 1.0f);
  camera.GetCorner(2);
  WriteAgain([&](KCORE::IO_STREAM& s) { camera.WriteBody(s); });
}

// A reference takes eight bytes in a chunk, four in an image (whose two
// vectors may share one block of the input).
void CheckFilter(FILTER& filter, size_t inputSize, size_t referenceBytes) {
  if (filter.GetLayers().size() * referenceBytes > inputSize) __builtin_trap();
  if (filter.GetScratches().size() * referenceBytes > inputSize) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 16)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  // Packed ids are never bound here: nothing they hold is released.
  SetComInstanceReleaseDisabled(true);
  const int form = data[0] % 10;
  switch (form) {
    case 0: {
      CAMERA camera(CAMERA::GetClassDescriptor(), nullptr);
      const bool read = ReadChunkBody(bytes, [&](KCORE::IO_STREAM& s) { return camera.ReadBody(s); });
      if (!read && camera.GetFarDistance() != 15000.0f) __builtin_trap();
      QueryCamera(camera);
      break;
    }
    case 1: {
      FILTER filter(FILTER::GetClassDescriptor(), nullptr);
      const bool read = ReadChunkBody(bytes, [&](KCORE::IO_STREAM& s) { return filter.ReadBody(s); });
      if (!read && (!filter.GetLayers().empty() || !filter.GetScratches().empty())) __builtin_trap();
      CheckFilter(filter, bytes.size(), 8);
      WriteAgain([&](KCORE::IO_STREAM& s) { filter.WriteBody(s); });
      break;
    }
    case 2:
    case 3: {
      FILTER_LAYER layer(FILTER_LAYER::GetClassDescriptor(), nullptr);
      const bool read = ReadChunkBody(bytes, [&](KCORE::IO_STREAM& s) { return layer.ReadBody(s, form - 2); });
      if (!read && (layer.GetPeriodFrames() != 1 || !layer.IsEnabled())) __builtin_trap();
      WriteAgain([&](KCORE::IO_STREAM& s) { layer.WriteBody(s, form - 2); });
      break;
    }
    case 4:
    case 5: {
      FILTER_SCRATCH scratch(FILTER_SCRATCH::GetClassDescriptor(), nullptr);
      const bool read = ReadChunkBody(bytes, [&](KCORE::IO_STREAM& s) { return scratch.ReadBody(s, form - 4); });
      if (!read && (scratch.GetDurationFrames() != 5 || scratch.GetHalfWidth() != 0.1f)) __builtin_trap();
      WriteAgain([&](KCORE::IO_STREAM& s) { scratch.WriteBody(s, form - 4); });
      break;
    }
    case 6: {
      CAMERA camera(CAMERA::GetClassDescriptor(), nullptr);
      DecodeStoredImage(camera, CAMERA::CLASS_ID, bytes);
      QueryCamera(camera);
      break;
    }
    case 7: {
      FILTER filter(FILTER::GetClassDescriptor(), nullptr);
      DecodeStoredImage(filter, FILTER::CLASS_ID, bytes);
      CheckFilter(filter, bytes.size(), 4);
      break;
    }
    case 8: {
      FILTER_LAYER layer(FILTER_LAYER::GetClassDescriptor(), nullptr);
      DecodeStoredImage(layer, FILTER_LAYER::CLASS_ID, bytes);
      layer.SetAlpha(layer.GetAlpha());
      break;
    }
    default: {
      FILTER_SCRATCH scratch(FILTER_SCRATCH::GetClassDescriptor(), nullptr);
      DecodeStoredImage(scratch, FILTER_SCRATCH::CLASS_ID, bytes);
      scratch.SetPeriodFrames(scratch.GetPeriodFrames());
      break;
    }
  }
  SetComInstanceReleaseDisabled(false);
  return 0;
}
