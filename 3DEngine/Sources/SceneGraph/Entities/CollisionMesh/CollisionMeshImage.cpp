// The stored image of a collision mesh (104 bytes): the entity part (24
// bytes), then five relocated array pointers (floor vertices at 24, 16 bytes
// each; wall vertices at 28 and edge normals at 32, (x, z) each; edges at
// 36, five int32 each; floor triangles at 40, three int32 each), the four
// counts (vertices 44, edges 48, floor triangles 52, floor vertices 56),
// the floor mode 60, the flat floor height 64, the cell size 68, the bounds
// 72 to 84, the relocated grid of width x height sector pointers at 88, the
// width 92, the height 96 and the loaded version 100. A sector (36 bytes):
// its rectangle, the edge and floor counts, the two relocated index lists
// at 24 and 28 and its flags.
//
// The counts decode before the arrays they size, each once the block its
// array's slot names holds that many elements. Every block is checked
// against the data the loader holds and, once the grid is read, every index
// against its array: an image that breaks one leaves the mesh empty,
// reported.
#include <cstring>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Entities/CollisionMesh/CollisionMesh.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN::M3D {

namespace {

// Constructed during static initialization, this ties the class id to its builder. The size given
// must cover the last field: the version word at 100 ends at 104.
const KCORE::REGISTERED_IMAGE_LAYOUT s_collisionMeshImage(KCORE::IMAGE_FAMILY_CLASS, COLLISION_MESH::CLASS_ID,
                                                          COLLISION_MESH::IMAGE_SIZE, "COLLISION_MESH",
                                                          &COLLISION_MESH::BuildImageLayout);

// Copies the bytes instead of casting the pointer, so the source needs no 4-byte alignment. The
// word is taken in the machine's own byte order.
uint32_t CmImageWord(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, 4);
  return value;
}

void CmPutWord(uint8_t* at, uint32_t value) { std::memcpy(at, &value, 4); }

// The void pointer has to be the COMMUNICATOR base of the mesh. Casting to that base first lets
// the compiler apply the offset between base and derived class, which a direct cast from void*
// would skip.
COLLISION_MESH& CollisionMeshOfLive(void* live) {
  return *static_cast<COLLISION_MESH*>(static_cast<KCOM::COMMUNICATOR*>(live));
}
const COLLISION_MESH& CollisionMeshOfLive(const void* live) {
  return *static_cast<const COLLISION_MESH*>(static_cast<const KCOM::COMMUNICATOR*>(live));
}

}  // namespace

// Describes the image as fields with decode and encode callbacks, writing the mesh's private
// members as its friend. The order of registration matters: the vertex count resets the mesh, the
// other counts size their arrays, the array fields fill them, and the grid comes last because it
// checks the whole.
struct COLLISION_MESH_IMAGE {
  enum : uint32_t {
    FLOOR_VERTICES = 24,
    VERTICES = 28,
    NORMALS = 32,
    EDGES = 36,
    TRIANGLES = 40,
    VERTEX_COUNT = 44,
    EDGE_COUNT = 48,
    TRIANGLE_COUNT = 52,
    FLOOR_VERTEX_COUNT = 56,
    FLOOR_MODE = 60,
    FLAT_HEIGHT = 64,
    CELL_SIZE = 68,
    MIN_X = 72,
    MIN_Z = 76,
    MAX_X = 80,
    MAX_Z = 84,
    GRID = 88,
    WIDTH = 92,
    HEIGHT = 96,
    VERSION = 100,
    SECTOR_SIZE = 36,
    SECTOR_EDGES = 24,
    SECTOR_FLOORS = 28,
  };

  // Set when a block of this image could not be read (one image is decoded
  // at a time, on the main thread).
  static inline bool s_broken = false;

  // Slot and Word both describe a 4-byte field; they differ only in the kind, a relocated pointer
  // here and a plain value in Word.
  static KCORE::IMAGE_FIELD Slot(uint32_t offset,
                                 void (*decode)(void*, const uint8_t*, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*),
                                 void (*encode)(const void*, uint8_t*, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*)) {
    return KCORE::IMAGE_FIELD{offset, 4, KCORE::IMAGE_FIELD_KIND::POINTER, decode, encode};
  }
  static KCORE::IMAGE_FIELD Word(uint32_t offset,
                                 void (*decode)(void*, const uint8_t*, uint32_t, KCORE::IMAGE_DECODE_CONTEXT*),
                                 void (*encode)(const void*, uint8_t*, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*)) {
    return KCORE::IMAGE_FIELD{offset, 4, KCORE::IMAGE_FIELD_KIND::VALUE, decode, encode};
  }

  // A count sizes its array once the block that the array's slot (at
  // slotOffset in the image) names holds that many elements of elementBytes;
  // the elements are filled by the array's field. A count the data does not
  // hold sizes nothing and breaks the image.
  template <typename VECTOR_T>
  static void Size(VECTOR_T& array, const uint8_t* source, uint32_t countOffset, uint32_t slotOffset,
                   uint32_t elementBytes, KCORE::IMAGE_DECODE_CONTEXT* context) {
    const auto n = int32_t(CmImageWord(source));
    array.clear();
    // The limit is tested before any multiplication or allocation, so a corrupt count cannot
    // request a huge array. The array was already cleared and stays empty.
    if (n < 0 || n > COLLISION_MESH::MAX_ENTRIES) {
      s_broken = true;
      return;
    }
    // The source points at the count word, so stepping back by countOffset reaches the image's
    // start. For wall vertices that is 44 - 44 + 28, the slot at 28, and 10 vertices require a
    // block of 80 bytes. A count of 0 returns without looking at the slot; a failed lookup has
    // already set s_broken inside Block.
    if (n == 0 || Block(source - countOffset + slotOffset, uint64_t(n) * elementBytes, context) == nullptr) return;
    array.resize(size_t(n));
  }

  // Turns a slot into a pointer to at least size bytes of the loader's data. Null has two
  // meanings: for size 0 it means nothing to read and the image stays valid, otherwise it also
  // sets s_broken.
  static const uint8_t* Block(const uint8_t* source, uint64_t size, KCORE::IMAGE_DECODE_CONTEXT* context) {
    const uint32_t slot = CmImageWord(source);
    if (size == 0) return nullptr;
    // The size is compared in 64 bits before it is narrowed, since a larger value would wrap to a
    // small block request. A zero slot with a non-zero size counts as broken.
    const uint8_t* block = slot != 0 && size <= 0xFFFFFFFFu && context != nullptr
                               ? context->ResolveBlock(slot, uint32_t(size))
                               : nullptr;
    if (block == nullptr) s_broken = true;
    return block;
  }

  // An empty array stores slot 0, which decoding accepts because its count is 0 as well. The end
  // offset is required by the call but not used here.
  static void Encode(KCORE::IMAGE_ENCODE_CONTEXT* context, const std::vector<uint8_t>& bytes, uint8_t* destination) {
    uint32_t first = 0, end = 0;
    if (!bytes.empty() && context != nullptr) context->EncodeBlock(bytes.data(), uint32_t(bytes.size()), first, end);
    CmPutWord(destination, first);
  }

  static void PutFloat(std::vector<uint8_t>& bytes, float value) {
    uint8_t at[4];
    std::memcpy(at, &value, 4);
    bytes.insert(bytes.end(), at, at + 4);
  }
  static void PutInt(std::vector<uint8_t>& bytes, int32_t value) {
    uint8_t at[4];
    std::memcpy(at, &value, 4);
    bytes.insert(bytes.end(), at, at + 4);
  }
  static float FloatAt(const uint8_t* at) {
    float value;
    std::memcpy(&value, at, 4);
    return value;
  }

  // ---- counts and values ----
  static void Build(KCORE::IMAGE_LAYOUT& layout) {
    using F = KCORE::IMAGE_FIELDS<COLLISION_MESH>;
    layout.AddField(F::VTable(0));
    // This must remain the first data field: it lowers the broken flag left by an earlier image
    // and clears the mesh. Any value or array decoded before it would be wiped by Clear.
    layout.AddField(Word(
        VERTEX_COUNT,
        [](void* live, const uint8_t* s, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
          s_broken = false;
          COLLISION_MESH& mesh = CollisionMeshOfLive(live);
          mesh.Clear();
          Size(mesh.m_vertices, s, VERTEX_COUNT, VERTICES, 8, context);
        },
        [](const void* live, uint8_t* d, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
          CmPutWord(d, uint32_t(CollisionMeshOfLive(live).GetVertexCount()));
        }));
    layout.AddField(Word(
        EDGE_COUNT,
        [](void* live, const uint8_t* s, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
          COLLISION_MESH& mesh = CollisionMeshOfLive(live);
          // One count sizes two arrays, keeping exactly one normal per edge. With 3 edges, the
          // edge block must hold 60 bytes and the normal block 24.
          Size(mesh.m_edges, s, EDGE_COUNT, EDGES, 20, context);
          Size(mesh.m_normals, s, EDGE_COUNT, NORMALS, 8, context);
        },
        [](const void* live, uint8_t* d, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
          CmPutWord(d, uint32_t(CollisionMeshOfLive(live).GetEdgeCount()));
        }));
    layout.AddField(Word(
        TRIANGLE_COUNT,
        [](void* live, const uint8_t* s, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
          Size(CollisionMeshOfLive(live).m_floorTriangles, s, TRIANGLE_COUNT, TRIANGLES, 12, context);
        },
        [](const void* live, uint8_t* d, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
          CmPutWord(d, uint32_t(CollisionMeshOfLive(live).GetFloorTriangleCount()));
        }));
    layout.AddField(Word(
        FLOOR_VERTEX_COUNT,
        [](void* live, const uint8_t* s, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
          Size(CollisionMeshOfLive(live).m_floorVertices, s, FLOOR_VERTEX_COUNT, FLOOR_VERTICES, 16, context);
        },
        [](const void* live, uint8_t* d, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT*) {
          CmPutWord(d, uint32_t(CollisionMeshOfLive(live).GetFloorVertexCount()));
        }));
    // These values are copied as they stand and judged only when the grid is decoded. They follow
    // the vertex count because Clear zeroes the bounds, and the width and height precede the grid
    // field, which multiplies them.
    layout.AddField(F::Value<&COLLISION_MESH::m_floorMode>(FLOOR_MODE));
    layout.AddField(F::Value<&COLLISION_MESH::m_flatFloorHeight>(FLAT_HEIGHT));
    layout.AddField(F::Value<&COLLISION_MESH::m_cellSize>(CELL_SIZE));
    layout.AddField(F::Value<&COLLISION_MESH::m_minX>(MIN_X));
    layout.AddField(F::Value<&COLLISION_MESH::m_minZ>(MIN_Z));
    layout.AddField(F::Value<&COLLISION_MESH::m_maxX>(MAX_X));
    layout.AddField(F::Value<&COLLISION_MESH::m_maxZ>(MAX_Z));
    layout.AddField(F::Value<&COLLISION_MESH::m_gridWidth>(WIDTH));
    layout.AddField(F::Value<&COLLISION_MESH::m_gridHeight>(HEIGHT));
    layout.AddField(F::Value<&COLLISION_MESH::m_loadedVersion>(VERSION));
    AddArrays(layout);
  }

  // ---- the arrays, then the grid (which checks the whole) ----
  static void AddArrays(KCORE::IMAGE_LAYOUT& layout) {
    layout.AddField(Slot(
        FLOOR_VERTICES,
        [](void* live, const uint8_t* s, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
          auto& array = CollisionMeshOfLive(live).m_floorVertices;
          // The array already has its final size from the count field, so that size tells how many
          // bytes to resolve. An array left empty asks for 0 bytes, gets null and skips the loop.
          const uint8_t* block = Block(s, uint64_t(array.size()) * 16, context);
          for (size_t i = 0; block != nullptr && i < array.size(); ++i)
            array[i] = VECTOR(FloatAt(block + i * 16), FloatAt(block + i * 16 + 4), FloatAt(block + i * 16 + 8));
        },
        [](const void* live, uint8_t* d, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
          std::vector<uint8_t> bytes;
          for (const VECTOR& v : CollisionMeshOfLive(live).GetFloorVertices()) {
            PutFloat(bytes, v.x);
            PutFloat(bytes, v.y);
            PutFloat(bytes, v.z);
            // The fourth float only fills the 16-byte stride; decoding steps over it.
            PutFloat(bytes, 0.0f);
          }
          Encode(context, bytes, d);
        }));
    layout.AddField(PointsSlot<&COLLISION_MESH::m_vertices>(VERTICES));
    layout.AddField(PointsSlot<&COLLISION_MESH::m_normals>(NORMALS));
    layout.AddField(Slot(
        EDGES,
        [](void* live, const uint8_t* s, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
          auto& array = CollisionMeshOfLive(live).m_edges;
          const uint8_t* block = Block(s, uint64_t(array.size()) * 20, context);
          // The five words follow the member order of CM_EDGE. Vertex indices are stored unchecked
          // at this point; IsConsistent tests them once the grid has been read.
          for (size_t i = 0; block != nullptr && i < array.size(); ++i) {
            const uint8_t* at = block + i * 20;
            array[i].endFlagA = int32_t(CmImageWord(at));
            array[i].endFlagB = int32_t(CmImageWord(at + 4));
            array[i].vertexA = int32_t(CmImageWord(at + 8));
            array[i].vertexB = int32_t(CmImageWord(at + 12));
            array[i].used = int32_t(CmImageWord(at + 16));
          }
        },
        [](const void* live, uint8_t* d, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
          std::vector<uint8_t> bytes;
          for (const CM_EDGE& e : CollisionMeshOfLive(live).GetEdges()) {
            PutInt(bytes, e.endFlagA);
            PutInt(bytes, e.endFlagB);
            PutInt(bytes, e.vertexA);
            PutInt(bytes, e.vertexB);
            // The used flag is written too, so an image taken in the middle of a series of moves
            // keeps which edges have been answered.
            PutInt(bytes, e.used);
          }
          Encode(context, bytes, d);
        }));
    layout.AddField(Slot(
        TRIANGLES,
        [](void* live, const uint8_t* s, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
          auto& array = CollisionMeshOfLive(live).m_floorTriangles;
          // Corners are packed without padding: corner 1 of triangle 2 is read at 2 * 12 + 4 = 28.
          const uint8_t* block = Block(s, uint64_t(array.size()) * 12, context);
          for (size_t i = 0; block != nullptr && i < array.size(); ++i)
            for (int c = 0; c < 3; ++c) array[i].corner[c] = int32_t(CmImageWord(block + i * 12 + size_t(c) * 4));
        },
        [](const void* live, uint8_t* d, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
          std::vector<uint8_t> bytes;
          for (const CM_TRIANGLE& t : CollisionMeshOfLive(live).GetFloorTriangles())
            for (int32_t corner : t.corner) PutInt(bytes, corner);
          Encode(context, bytes, d);
        }));
    // Added last because DecodeGrid validates every index against the arrays filled above and then
    // builds the query tables from them.
    layout.AddField(Slot(GRID, &DecodeGrid, &EncodeGrid));
  }

  // Serves wall vertices and normals alike, both stored as pairs of floats. Passing the member as
  // a template argument leaves the lambdas without captures, which is what lets them convert to
  // plain function pointers.
  template <auto MEMBER>
  static KCORE::IMAGE_FIELD PointsSlot(uint32_t offset) {
    return Slot(
        offset,
        [](void* live, const uint8_t* s, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
          auto& array = CollisionMeshOfLive(live).*MEMBER;
          const uint8_t* block = Block(s, uint64_t(array.size()) * 8, context);
          for (size_t i = 0; block != nullptr && i < array.size(); ++i)
            array[i].Set(FloatAt(block + i * 8), FloatAt(block + i * 8 + 4));
        },
        [](const void* live, uint8_t* d, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
          std::vector<uint8_t> bytes;
          for (const POINT2D& p : CollisionMeshOfLive(live).*MEMBER) {
            PutFloat(bytes, p.x);
            PutFloat(bytes, p.y);
          }
          Encode(context, bytes, d);
        });
  }

  // Fills one index list of a freshly created sector. A count of 0 makes Block return null without
  // breaking the image, so the list simply stays empty; a refused count or block also leaves it
  // empty but sets s_broken.
  static void ReadList(std::vector<int32_t>& list, const uint8_t* countAt, const uint8_t* slotAt,
                       KCORE::IMAGE_DECODE_CONTEXT* context) {
    const auto n = int32_t(CmImageWord(countAt));
    if (n < 0 || n > COLLISION_MESH::MAX_ENTRIES) {
      s_broken = true;
      return;
    }
    const uint8_t* block = Block(slotAt, uint64_t(n) * 4, context);
    if (block == nullptr) return;
    list.resize(size_t(n));
    for (size_t i = 0; i < list.size(); ++i) list[i] = int32_t(CmImageWord(block + i * 4));
  }

  static void DecodeGrid(void* live, const uint8_t* s, uint32_t, KCORE::IMAGE_DECODE_CONTEXT* context) {
    COLLISION_MESH& mesh = CollisionMeshOfLive(live);
    // Multiplied in 64 bits, since two 32-bit sides such as 65536 x 65536 would overflow an
    // int32_t before the limit could be tested.
    const int64_t cells = int64_t(mesh.m_gridWidth) * int64_t(mesh.m_gridHeight);
    // The signs need their own test: -2 x -3 gives 6 cells, which the product alone would accept.
    if (mesh.m_gridWidth < 0 || mesh.m_gridHeight < 0 || cells > COLLISION_MESH::MAX_CELLS) s_broken = true;
    const uint8_t* slots = !s_broken && cells > 0 ? Block(s, uint64_t(cells) * 4, context) : nullptr;
    if (slots != nullptr) {
      mesh.m_grid.assign(size_t(cells), nullptr);
      for (int64_t i = 0; i < cells && !s_broken; ++i) {
        const uint32_t slot = CmImageWord(slots + i * 4);
        // A zero slot is a valid cell without a sector; its grid entry stays null.
        if (slot == 0) continue;
        // The context cannot be null here, because Block returns null for a null context and the
        // loop would not be reached.
        const uint8_t* record = context->ResolveBlock(slot, SECTOR_SIZE);
        if (record == nullptr) {
          s_broken = true;
          break;
        }
        auto* sector = new CM_SECTOR;
        // The grid takes ownership before the lists are read, so that Clear frees the sector if
        // one of them turns out broken.
        mesh.m_grid[size_t(i)] = sector;
        sector->minX = FloatAt(record);
        sector->minZ = FloatAt(record + 4);
        sector->maxX = FloatAt(record + 8);
        sector->maxZ = FloatAt(record + 12);
        ReadList(sector->edges, record + 16, record + SECTOR_EDGES, context);
        ReadList(sector->floors, record + 20, record + SECTOR_FLOORS, context);
        sector->flags = int32_t(CmImageWord(record + 32));
      }
    } else if (cells > 0) {
      s_broken = true;
    }
    // IsConsistent runs only when every block was read. An image with 0 cells can still pass here,
    // with an empty grid.
    if (s_broken || !mesh.IsConsistent()) {
      LogWarning("COLLISION_MESH %d: its image names a block, a count or an index its data does not hold; it is "
                 "left empty",
                 mesh.LogId());
      mesh.Clear();
    } else {
      // The tables are derived by following the indices of the sectors, edges and triangles, so
      // they are built only after those have been checked.
      mesh.BuildQueryTables();
    }
    s_broken = false;
  }

  // Writes from the inside out: a sector's lists first, then its record, then the grid's slots,
  // since each level stores the slots obtained from the level below. Null sectors keep slot 0.
  static void EncodeGrid(const void* live, uint8_t* d, uint32_t, KCORE::IMAGE_ENCODE_CONTEXT* context) {
    const COLLISION_MESH& mesh = CollisionMeshOfLive(live);
    std::vector<uint32_t> slots(mesh.m_grid.size(), 0);
    for (size_t i = 0; i < mesh.m_grid.size() && context != nullptr; ++i) {
      const CM_SECTOR* sector = mesh.m_grid[i];
      if (sector == nullptr) continue;
      std::vector<uint8_t> record;
      PutFloat(record, sector->minX);
      PutFloat(record, sector->minZ);
      PutFloat(record, sector->maxX);
      PutFloat(record, sector->maxZ);
      PutInt(record, sector->GetEdgeCount());
      PutInt(record, sector->GetFloorCount());
      // Two placeholders at offsets 24 and 28, after 16 bytes of rectangle and 8 of counts. They
      // keep the record at 36 bytes, and the list slots are passed separately with their offsets
      // below.
      PutInt(record, 0);
      PutInt(record, 0);
      PutInt(record, sector->flags);
      // An empty list keeps slot 0, matching its count of 0 in the record.
      uint32_t lists[2] = {0, 0}, end = 0;
      if (!sector->edges.empty())
        context->EncodeBlock(sector->edges.data(), uint32_t(sector->edges.size() * 4), lists[0], end);
      if (!sector->floors.empty())
        context->EncodeBlock(sector->floors.data(), uint32_t(sector->floors.size() * 4), lists[1], end);
      const uint32_t offsets[2] = {SECTOR_EDGES, SECTOR_FLOORS};
      context->EncodeBlockWithSlots(record.data(), SECTOR_SIZE, offsets, lists, 2, slots[i], end);
    }
    uint32_t first = 0;
    if (!slots.empty() && context != nullptr) context->EncodeSlots(slots.data(), uint32_t(slots.size()), first);
    CmPutWord(d, first);
  }
};

void COLLISION_MESH::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) { COLLISION_MESH_IMAGE::Build(layout); }

}  // namespace VYN::M3D
