// Reads the render pipeline's stored data from arbitrary bytes. The first
// byte picks the reader: the console geometry in its stream form of every
// version (after which every accessor, offset conversion and query is asked
// about vertices inside and outside it), connectivity records, static cluster
// data, per-vertex lighting and blend-shape data (the last three convert
// console references through a fixed console geometry) and the raw image of
// a console geometry or of a device geometry.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzQuiet.h"
#include "KernelCore/Sources/Display/BlendShapeDatas.h"
#include "KernelCore/Sources/Display/ConnectInfo.h"
#include "KernelCore/Sources/Display/GeometryDx.h"
#include "KernelCore/Sources/Display/GeometryPs2.h"
#include "KernelCore/Sources/Display/StaticClusterDatas.h"
#include "KernelCore/Sources/Display/VerticesPseudoDynamicLitFormats.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/ConsoleGeometryWriter.h"

namespace {

using namespace VYN;
using namespace VYN::KCORE;

void AskGeometry(GEOMETRY_PS2& g) {
  const uint32_t count = g.GetVertexCount();
  VECTOR v;
  COLOR c;
  float uv[2];
  VECTOR t[3];
  for (uint32_t i = 0; i < count + 2 && i < 4096; ++i) {
    g.GetPosition(v, i);
    g.GetNormal(v, i);
    g.GetColour(c, i);
    g.GetColour2(c, i);
    g.GetUV(uv, 0, i);
    g.GetUV(uv, 1, i);
    g.GetWeight1(i);
    g.GetWeight2(i);
    g.GetWeight3(i);
    g.GetRestart(i);
    g.GetListTriangle(i, t);
  }
  for (int32_t e = -1; e < g.GetCollisionCornerCount() + 1 && e < 4096; ++e) g.GetCollisionTriangle(e, t);
  // The walk over every packet finds what the one-packet call finds, and
  // each of its elements decodes.
  for (int32_t a = 0; a < GEOMETRY_PS2::ATTRIBUTE_COUNT; ++a) {
    const GEOMETRY_PS2::ATTRIBUTE_RUNS runs(g, a);
    for (uint32_t p = 0; p <= g.GetPacketCount() && p < 4096; ++p) {
      const GEOMETRY_PS2::ATTRIBUTE_RUN walked = runs[p], run = g.GetAttributeRun(a, p);
      if (walked.count != run.count || (run.count > 0 && (walked.data != run.data || walked.first != run.first)))
        __builtin_trap();
      for (uint32_t i = 0; i < walked.count && i < 4096; ++i) {
        switch (a) {
          case GEOMETRY_PS2::ATTR_POSITION: v = g.DecodePosition(walked.At(i), walked.quantised); break;
          case GEOMETRY_PS2::ATTR_NORMAL: v = GEOMETRY_PS2::DecodeNormal(walked.At(i), walked.quantised); break;
          case GEOMETRY_PS2::ATTR_UV0:
          case GEOMETRY_PS2::ATTR_UV1: g.DecodeUV(uv, walked.At(i), walked.quantised); break;
          case GEOMETRY_PS2::ATTR_COLOUR:
          case GEOMETRY_PS2::ATTR_COLOUR2: c = GEOMETRY_PS2::DecodeColour(walked.At(i)); break;
          default: c = COLOR(uint32_t(*walked.At(i))); break;  // weights and restart codes: their first byte
        }
      }
    }
  }
  // A packet's runs taken together are its runs taken one by one.
  const GEOMETRY_PS2::PACKET_RUNS packets(g, 0xFFFFFFFFu);
  for (uint32_t p = 0; p <= g.GetPacketCount() && p < 4096; ++p) {
    const GEOMETRY_PS2::PACKET_RUNS::PACKET packet = packets[p];
    for (int32_t a = 0; a < GEOMETRY_PS2::ATTRIBUTE_COUNT; ++a) {
      const GEOMETRY_PS2::ATTRIBUTE_RUN together = packets.Run(packet, a), run = g.GetAttributeRun(a, p);
      if (together.count != run.count || (run.count > 0 && (together.data != run.data || together.first != run.first)))
        __builtin_trap();
      if (((g.GetAttributeMask() >> a) & 1u) != 0 && packet.count > run.count) __builtin_trap();
    }
  }
  for (int32_t offset : {-4, 0, 4, 12, 100, 4096, 1 << 20}) {
    g.PositionOffsetToVertex(offset);
    g.NormalOffsetToVertex(offset);
    g.ColourOffsetToVertex(offset);
  }
  if (count > 0) {
    g.SetPosition(count - 1, VECTOR(1, 2, 3));
    g.SetColour(0, COLOR(0xFFFFFFFFu));
    g.SetNormal(count / 2, VECTOR(0, 1, 0));
    g.SyncRepeatedPositions();
    g.SyncRepeatedColours();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  if (size < 1 || size > (1u << 18)) return 0;
  const uint8_t selector = data[0];
  std::vector<uint8_t> bytes(data + 1, data + size);
  bytes.push_back(0);
  MEM_STREAM stream(bytes.data(), int32_t(size - 1));
  static GEOMETRY_PS2* console = [] {
    auto* g = new GEOMETRY_PS2();
    g->SetPrimitiveAndFormat(3, 4);
    g->BeginVertices(100, 0, 1, true);
    for (int32_t i = 0; i < 100; ++i) g->AddPosition(VECTOR(float(i), 0, 0));
    return g;
  }();
  GEOMETRY_PS2* consoles[1] = {console};
  switch ((selector >> 4) % 7) {
    case 0: {
      GEOMETRY_PS2 geometry;
      geometry.SetVersion(1 + selector % 11);
      geometry.Read(stream);
      AskGeometry(geometry);
      break;
    }
    case 1: {
      CONNECT_INFO info;
      info.SetVersion(selector % 5);
      info.Read(stream);
      info.SelectLevel(1, 1, 10, 1);
      info.SelectLevel(1, 1, -10, 1);
      info.SetBaseLevel(info.GetSplitCount() / 2);
      info.UndoAllSplits();
      break;
    }
    case 2: {
      STATIC_CLUSTER_DATAS data;
      data.SetVersion(2 + selector % 2);
      if (data.Read(stream)) data.ConvertOffsets(consoles, 1);
      break;
    }
    case 3: {
      VERTICES_PSEUDO_DYNAMIC_LIT_ABC* lit = VERTICES_PSEUDO_DYNAMIC_LIT_FACTORY::Create(1 + selector % 4);
      if (lit->Read(stream, console)) lit->Apply(*console, 0x102030, 0xFFFFFF);
      delete lit;
      break;
    }
    case 4: {
      BLEND_SHAPE_DATAS data;
      data.SetRecordFormat(2 + selector % 2);
      data.SetGeometries(1, consoles);
      data.Read(stream);
      break;
    }
    case 5: {  // the raw image, its slots as offsets into the same bytes
      bytes.pop_back();
      VYN::TEST::IMAGE_BYTES_CONTEXT context(bytes);
      GEOMETRY_PS2 geometry;
      if (geometry.RestoreFromImage(bytes.data(), uint32_t(bytes.size()), context)) AskGeometry(geometry);
      break;
    }
    case 6: {  // the device geometry's image, its slots as offsets likewise
      bytes.pop_back();
      VYN::TEST::IMAGE_BYTES_CONTEXT context(bytes);
      GEOMETRY_DX geometry;
      if (geometry.RestoreFromImage(bytes.data(), uint32_t(bytes.size()), context)) {
        TRIANGLE triangle;
        for (int32_t i = 0; i < geometry.GetIndexCount() + 2 && i < 4096; ++i) {
          geometry.GetListTriangle(i, triangle);
          geometry.GetStripTriangle(i, triangle);
        }
      }
      break;
    }
  }
  return 0;
}
