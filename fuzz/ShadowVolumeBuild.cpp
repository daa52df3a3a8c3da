// Builds stencil shadow volumes and shells from connectivity read from
// arbitrary bytes, for a fixed caster of two geometries (a closed box split
// between them, one of whose geometries may cast no shadow). The first byte
// picks the light, the builds' modes and how many geometries the caster
// hands over; the rest is a connectivity record in its version-4 stream
// form. Whatever the record names, the builds stay inside the caster's
// arrays and the volume's fixed buffers: a record that names a geometry,
// vertex or face the caster lacks is refused whole.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzQuiet.h"
#include "KernelCore/Sources/Display/ConnectInfo.h"
#include "KernelCore/Sources/Display/ShadowVolume.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/ShadowCasterFixture.h"

namespace {

using namespace VYN;
using namespace VYN::KCORE;

TEST::SHADOW_CASTER& Caster() {
  static std::unique_ptr<TEST::SHADOW_CASTER> caster = [] {
    const std::vector<VECTOR> low = {VECTOR(-1, -1, -1), VECTOR(1, -1, -1), VECTOR(-1, 1, -1), VECTOR(1, 1, -1)};
    const std::vector<VECTOR> high = {VECTOR(-1, -1, 1), VECTOR(1, -1, 1), VECTOR(-1, 1, 1), VECTOR(1, 1, 1)};
    return TEST::MakeShadowCaster({low, high}, {}, {true, false});
  }();
  return *caster;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  if (size < 1 || size > (1u << 16)) return 0;
  const uint8_t selector = data[0];
  std::vector<uint8_t> bytes(data + 1, data + size);
  bytes.push_back(0);
  MEM_STREAM stream(bytes.data(), int32_t(size - 1));
  CONNECT_INFO connectivity;
  connectivity.SetVersion(4);
  if (!connectivity.Read(stream)) return 0;
  if (connectivity.HasSplits()) connectivity.SetBaseLevel(selector & 3);

  TEST::SHADOW_CASTER& caster = Caster();
  static const VECTOR lights[4] = {VECTOR(10, 0, 0), VECTOR(3, 4, 5), VECTOR(0, 0, 0), VECTOR(-0.5f, 0.2f, 40)};
  const bool dynamic = (selector & 0x10) != 0;
  SHADOW_VOLUME volume(dynamic);
  volume.SetShellMode((selector & 0x20) != 0);
  volume.SetCameraDistance((selector & 0x40) != 0 ? 10.0f : 500.0f);
  volume.SetColor(COLOR_FLOAT(1.0f, 0.2f, 0.3f, 0.4f));
  for (int frame = 0; frame < 2; ++frame) {
    volume.SetGeometries((selector & 0x80) != 0 ? 1 : 2, caster.GetGeometries());
    volume.SetConnectivity(&connectivity);
    volume.SetLightPosition(lights[(selector >> 2) & 3]);
    volume.BuildZPass();
    volume.BuildShell();
    volume.BuildZFail();
    volume.BuildShellFromCapNormals();
    for (int32_t i = 0; i < volume.GetIndexCount(); ++i)
      if (volume.GetIndices()[i] >= volume.GetVertexCount()) __builtin_trap();
  }
  return 0;
}
