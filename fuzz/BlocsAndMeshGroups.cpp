// Fuzzes the block catalogue, the bloc and the mesh group: the "BLOC_CAT"
// chunk (version 2), the bloc stream form, the "MSHGROUP" chunk (versions 0
// to 5, with the collision side's stand-ins and without them) and the
// stored images of mesh groups and catalogues (decoded through their
// registered layouts with slots resolved to blocks of the input itself). The
// first byte picks the reader (and the version); the rest is its data.
// Whatever the bytes, a reader stays inside them and takes all or nothing; a
// catalogue it took keeps cell sizes above 0, grid sizes and extents of 0 or
// more, and lays out a window anywhere without leaving its grid; a bloc never lists more
// objects than the data could name; a mesh group never holds more sub-meshes
// or shared geometries than the data could describe, and its display,
// visibility, draws and release run on whatever it kept.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Blocs/Bloc.h"
#include "3DEngine/Sources/SceneGraph/Blocs/BlocCatalog.h"
#include "3DEngine/Sources/SceneGraph/Entities/MeshGroup/MeshGroup.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "FuzzImageSupport.h"
#include "FuzzClasses.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "TestKit/Sources/MeshGroupParts.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using namespace VYN::M3D;
using VYN::FUZZ::DecodeStoredImage;
using VYN::FUZZ::ReadChunkBody;

void FuzzCatalogChunk(std::vector<uint8_t>& body) {
  BLOC_CAT catalog(BLOC_CAT::GetClassDescriptor(), nullptr);
  const bool taken = ReadChunkBody(body, [&](KCORE::IO_STREAM& in) { return catalog.ReadBody(in); });
  if (!taken) {
    if (catalog.GetGridSize() != BLOC_CAT::CELL{}) __builtin_trap();
    return;
  }
  const VECTOR& cell = catalog.GetCellSize();
  const BLOC_CAT::CELL& grid = catalog.GetGridSize();
  const BLOC_CAT::EXTENTS& e = catalog.GetExtents();
  if (!(cell.x > 0 && cell.y > 0 && cell.z > 0) || grid.x < 0 || grid.y < 0 || grid.z < 0) __builtin_trap();
  if (e.ahead < 0 || e.behind < 0 || e.sideways < 0 || e.below < 0 || e.above < 0) __builtin_trap();
  if (catalog.GetListedNodes().size() * 8 > body.size()) __builtin_trap();
  // The window over the grid, centred anywhere.
  catalog.Initialise(COM_INSTANCE());
  catalog.SetCenter(catalog.CellOfPosition(VECTOR(1.0e9f, -3.0f, 17.0f)));
  catalog.RecomputeWindow();
  for (int32_t s = 0; s < 64 && s < catalog.GetWindowCellCount(); ++s) catalog.GridIndexOfSlot(s);
}

void FuzzBloc(std::vector<uint8_t>& body) {
  KCORE::MEM_STREAM in(body.empty() ? nullptr : body.data(), static_cast<int32_t>(body.size()));
  BLOC bloc;
  if (!bloc.Read(in)) {
    if (bloc.GetObjectCount() != 0) __builtin_trap();
    return;
  }
  if (static_cast<size_t>(bloc.GetObjectCount()) * 8 + BLOC::HEADER_SIZE > body.size()) __builtin_trap();
  bloc.GetObject(bloc.GetObjectCount());
  KCORE::MEM_STREAM out(0);
  bloc.Write(out);
}

// Each sub-mesh and each shared geometry takes at least the given bytes.
void ExerciseGroup(MESH_GROUP& group, size_t bytes, size_t perSubMesh, size_t perShared) {
  if (static_cast<size_t>(group.GetSubMeshCount()) * perSubMesh > bytes) __builtin_trap();
  if (static_cast<size_t>(group.GetSharedCount()) * perShared > bytes) __builtin_trap();
  group.IsVisible(nullptr);
  group.Display(nullptr);
  NODE node;
  group.DrawPrimitive(node, group.GetSubMeshCount() - 1);
  group.GetCameraDistance(0, &node);
  group.ReleaseDisplayData();
  group.ReleaseReferences();
}

void FuzzGroupChunk(std::vector<uint8_t>& body, int32_t version, bool standIns) {
  std::unique_ptr<VYN::TEST::INSTALLED_MESH_GROUP_PARTS> installed;
  if (standIns) installed = std::make_unique<VYN::TEST::INSTALLED_MESH_GROUP_PARTS>();
  MESH_GROUP group(MESH_GROUP::GetClassDescriptor(), nullptr);
  const bool taken = ReadChunkBody(body, [&](KCORE::IO_STREAM& in) { return group.ReadBody(in, version); });
  if (!taken && group.GetSubMeshCount() != 0) __builtin_trap();
  ExerciseGroup(group, body.size(), 49, 28);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 16)) return 0;
  std::vector<uint8_t> body(data + 1, data + size);
  // Stored ids are never bound here: nothing they hold is released.
  const uint8_t pick = data[0] % 16;
  if (pick < 12) {
    FuzzGroupChunk(body, pick % 6, pick < 6);
    return 0;
  }
  switch (pick) {
    case 12: FuzzCatalogChunk(body); break;
    case 13: FuzzBloc(body); break;
    case 14: {
      SetComInstanceReleaseDisabled(true);
      VYN::TEST::INSTALLED_MESH_GROUP_PARTS standIns;
      MESH_GROUP group(MESH_GROUP::GetClassDescriptor(), nullptr);
      DecodeStoredImage(group, MESH_GROUP::CLASS_ID, body);
      // Records are 144 bytes; shared geometries 4-byte slots (which may
      // name one image several times).
      ExerciseGroup(group, body.size(), 144, 4);
      SetComInstanceReleaseDisabled(false);
      break;
    }
    default: {
      SetComInstanceReleaseDisabled(true);
      BLOC_CAT catalog(BLOC_CAT::GetClassDescriptor(), nullptr);
      DecodeStoredImage(catalog, BLOC_CAT::CLASS_ID, body);
      if (catalog.GetListedNodes().size() * 4 > body.size()) __builtin_trap();
      SetComInstanceReleaseDisabled(false);
      break;
    }
  }
  return 0;
}
