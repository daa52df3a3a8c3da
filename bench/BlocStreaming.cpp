// A block catalogue streaming its blocs while its tracked node crosses the
// grid diagonally (each step: the catalogue's update, then the read tasks
// flushed: every bloc entering the window read from its partition, each of
// its nodes read and attached, the blocs leaving it released and their
// partitions dropped), against a plain pread() loop over the same byte
// ranges (each entering bloc's partition, then its nodes' objects) into
// buffers of their own, in one run. The big file stays in the page cache:
// the figures compare the engine's streaming against bare reads, not the
// disk. Nodes per second are reported for both; the summary gives the ratio.
// Run: bench_BlocStreaming --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "3DEngine/Sources/SceneGraph/Blocs/BlocCatalog.h"
#include "3DEngine/Sources/SceneGraph/Entities/Zone/Zone.h"
#include "3DEngine/Sources/SceneGraph/Node/Node.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/Database/BigFile.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/DatabaseManager.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/Streaming/OffsetPartition.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "TestKit/Sources/BigFileWriter.h"
#include "TestKit/Sources/ObjectData.h"
#include "TestKit/Sources/PartitionDataWriter.h"

namespace {

using namespace VYN;
using M3D::BLOC_CAT;
using M3D::NODE;

constexpr int32_t GRID = 16;           // 16 x 1 x 16 cells of 10 units
constexpr int32_t NODES_PER_BLOC = 8;  // objects of each bloc
constexpr float CELL = 10.0f;
constexpr int32_t CATALOG_ID = 800;
constexpr int32_t PARTITIONS_ID = 900;
constexpr int32_t TABLE_ID = 901;

int32_t NodeId(int32_t cell, int32_t i) { return 10000 + cell * NODES_PER_BLOC + i; }

std::vector<uint8_t> StoredNode(float x, float z) {
  TEST::BYTES b;
  b.Int(0);
  const float local[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1};
  for (int i = 15; i >= 0; --i) b.Float(local[i]);
  for (int i = 15; i >= 0; --i) b.Float(i % 5 == 0 ? 1.0f : 0.0f);
  b.Int(-1).Int(-1).Int(-1).Int(-1);
  return TEST::OBJECT_DATA().Chunk("NODE    ", 1, b);
}

struct RANGE {
  int32_t offset;
  int32_t size;
};

// The steps of the walk: the tracked node's positions.
std::vector<VECTOR> Walk() {
  std::vector<VECTOR> path;
  for (float t = 5.0f; t < GRID * CELL; t += 4.0f) path.emplace_back(t, 5.0f, t);
  return path;
}

// The bank, written once and removed at exit; the database manager over it.
struct SCENE_BANK {
  std::string base;
  std::unique_ptr<KCOM::DATABASE_MANAGER> manager;
  // Per cell: the partition's range, then its nodes' ranges.
  std::map<int32_t, std::vector<RANGE>> ranges;
  // The cells in the order the walk brings them into the window.
  std::vector<int32_t> entering;
};

SCENE_BANK& Bank() {
  static SCENE_BANK bank = [] {
    SCENE_BANK made;
    made.base = "/tmp/vyn-bench-blocs-" + std::to_string(::getpid());
    TEST::BIG_FILE_WRITER writer(made.base);
    TEST::PAYLOADS payloads;
    for (int32_t cell = 0; cell < GRID * GRID; ++cell) {
      const int32_t x = cell % GRID, z = cell / GRID;
      TEST::BYTES bloc;
      bloc.Int(cell);
      for (float v : {x * CELL, (x + 1) * CELL, 0.0f, CELL, z * CELL, (z + 1) * CELL}) bloc.Float(v);
      bloc.Int(NODES_PER_BLOC);
      for (int32_t i = 0; i < NODES_PER_BLOC; ++i) {
        bloc.Int(NODE::CLASS_ID).Int(NodeId(cell, i));
        writer.AddObject(NODE::CLASS_ID, NodeId(cell, i), StoredNode((x + 0.1f * i) * CELL, (z + 0.5f) * CELL));
      }
      payloads.push_back(bloc.Get());
    }
    writer.AddObject(KCOM::CLASS_ID_COMMUNICATOR_PARTITION, PARTITIONS_ID,
                     TEST::PartitionedObjectData(payloads, KCOM::CLASS_ID_OFFSET_PARTITION, TABLE_ID));
    writer.AddObject(KCOM::CLASS_ID_OFFSET_PARTITION, TABLE_ID, TEST::OffsetTableData(payloads));
    TEST::BYTES catalog;
    for (float v : {0.0f, GRID * CELL, 0.0f, CELL, 0.0f, GRID * CELL}) catalog.Float(v);
    for (int32_t v : {0, 0, 0, 2, 0, 2, 1}) catalog.Int(v);
    for (int32_t i = 0; i < 3; ++i) catalog.Float(CELL);
    for (int32_t v : {GRID, 1, GRID, 1, 1, 1, 0, 0}) catalog.Int(v);
    catalog.Int(-1).Int(-1).Int(KCOM::CLASS_ID_COMMUNICATOR_PARTITION).Int(PARTITIONS_ID).Int(0);
    writer.AddObject(BLOC_CAT::CLASS_ID, CATALOG_ID, TEST::OBJECT_DATA().Chunk("BLOC_CAT", 2, catalog));
    if (!writer.Write()) std::abort();
    std::atexit([] {
      ::unlink((Bank().base + ".idx").c_str());
      ::unlink((Bank().base + ".dat").c_str());
    });

    // The byte ranges the engine reads, from the catalogue of the bank.
    DATABASE_SERVICE::SetDatabaseConnect(false);
    BIG_FILE lookup(VYN_STRING(made.base.c_str()));
    if (!lookup.Reload()) std::abort();
    const auto range = [&lookup](int32_t classId, int32_t objectId) {
      INDEX_CURSOR cursor;
      if (!lookup.Find(&cursor, classId, objectId)) std::abort();
      return RANGE{lookup.GetEntryOffset(&cursor), lookup.GetEntrySize(&cursor)};
    };
    const RANGE area = range(KCOM::CLASS_ID_COMMUNICATOR_PARTITION, PARTITIONS_ID);
    int32_t at = area.offset + 16;  // the first chunk's data
    for (int32_t cell = 0; cell < GRID * GRID; ++cell) {
      const int32_t length = 12 + static_cast<int32_t>(payloads[static_cast<size_t>(cell)].size());
      std::vector<RANGE>& cellRanges = made.ranges[cell];
      cellRanges.push_back(RANGE{at, length});
      at += length;
      for (int32_t i = 0; i < NODES_PER_BLOC; ++i) cellRanges.push_back(range(NODE::CLASS_ID, NodeId(cell, i)));
    }
    std::set<int32_t> seen;
    for (const VECTOR& p : Walk()) {
      const int32_t cx = static_cast<int32_t>(p.x / CELL), cz = static_cast<int32_t>(p.z / CELL);
      for (int32_t z = cz - 1; z <= cz + 1; ++z)
        for (int32_t x = cx - 1; x <= cx + 1; ++x)
          if (x >= 0 && x < GRID && z >= 0 && z < GRID && seen.insert(x + z * GRID).second)
            made.entering.push_back(x + z * GRID);
    }

    InitAllClassDescriptors();
    DATABASE_SERVICE::SetDatabankEnabled(true);
    DATABASE::SetDatabankName(VYN_STRING(made.base.c_str()));
    made.manager = std::make_unique<KCOM::DATABASE_MANAGER>();
    return made;
  }();
  return bank;
}

void Report(benchmark::State& state, int64_t nodesPerCrossing) {
  state.counters["nodes_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * nodesPerCrossing), benchmark::Counter::kIsRate);
}

void BM_CatalogStreaming(benchmark::State& state) {
  SCENE_BANK& bank = Bank();
  COM_INSTANCE reference(BLOC_CAT::CLASS_ID, CATALOG_ID);
  auto* catalog = dynamic_cast<BLOC_CAT*>(reference.GetCommunicator(0));
  if (catalog == nullptr) std::abort();
  COM_INSTANCE scene(NODE::GetClassDescriptor()->CreateInstance());
  NODE::From(scene)->SetEntityReference(COM_INSTANCE(M3D::SCENE_GRAPH::GetClassDescriptor()->CreateInstance()));
  auto* graph = dynamic_cast<M3D::SCENE_GRAPH*>(NODE::From(scene)->GetEntity());
  COM_INSTANCE player(NODE::GetClassDescriptor()->CreateInstance());
  if (graph == nullptr || !catalog->AttachToSceneNode(scene)) std::abort();
  const std::vector<VECTOR> walk = Walk();
  int32_t atTheEnd = 0;
  for (auto _ : state) {
    catalog->SetTrackedNode(player);
    for (const VECTOR& p : walk) {
      NODE::From(player)->SetLocalPosition(p);
      graph->UpdateBlocCatalogs();
      FILES_MANAGER::FlushReadTasks();
    }
    atTheEnd = NODE::From(scene)->GetChildCount();
    // Back to an empty scene: every bloc released, its nodes unloaded.
    catalog->Initialise(COM_INSTANCE());
  }
  // The last window (2 x 2 cells in the far corner) holds its nodes.
  if (atTheEnd != 4 * NODES_PER_BLOC) {
    std::fprintf(stderr, "%d nodes attached at the end of the walk\n", atTheEnd);
    std::abort();
  }
  Report(state, static_cast<int64_t>(bank.entering.size()) * NODES_PER_BLOC);
}
BENCHMARK(BM_CatalogStreaming)->Unit(benchmark::kMillisecond);

// The baseline: pread() of every entering bloc's partition and nodes.
void BM_PlainPreadLoop(benchmark::State& state) {
  SCENE_BANK& bank = Bank();
  const int fd = ::open((bank.base + ".dat").c_str(), O_RDONLY);
  if (fd < 0) std::abort();
  uint64_t checksum = 0;
  for (auto _ : state) {
    for (int32_t cell : bank.entering) {
      for (const RANGE& range : bank.ranges[cell]) {
        auto* buffer = new uint8_t[static_cast<size_t>(range.size)];
        if (::pread(fd, buffer, static_cast<size_t>(range.size), range.offset) != range.size) std::abort();
        checksum += buffer[range.size - 1];
        delete[] buffer;
      }
    }
  }
  ::close(fd);
  benchmark::DoNotOptimize(checksum);
  Report(state, static_cast<int64_t>(bank.entering.size()) * NODES_PER_BLOC);
}
BENCHMARK(BM_PlainPreadLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
