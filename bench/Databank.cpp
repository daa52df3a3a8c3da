// Binding 100,000 small objects from databanks (one read of each whole
// block, the relocation chain, each object built from its image in one
// shared block) against reading the same 100,000 objects one by one through
// object reads (one read task, one chunk walk and one allocation each), in
// one run. A databank counts its objects in 16 bits, so the 100,000 come in
// four databanks of 25,000.
// Both read from the same in-memory part file, so the figures compare the
// loaders, not the disk. Unloading is not timed.
// Run: bench_Databank --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCom/Sources/DataBank/DataBankIdx.h"
#include "KernelCom/Sources/DataBank/DataBankRaw.h"
#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "TestKit/Sources/DatabankWriter.h"
#include "TestKit/Sources/FakeDatabase.h"

namespace {

using namespace VYN;

constexpr int32_t OBJECTS = 100000;
constexpr int32_t DATABANKS = 4;
constexpr int32_t PER_DATABANK = OBJECTS / DATABANKS;
// The objects are spread over this many classes, as a real databank's are:
// each class's handle table has 16 buckets, which one class of 100,000
// objects would turn into long chains for both loaders alike.
constexpr int32_t CLASSES = 64;
constexpr int32_t FIRST_CLASS = 5101;

int32_t ClassOf(int32_t id) { return FIRST_CLASS + (id / 16) % CLASSES; }

class QUIET : public KRN::I_OUTPUT {
 public:
  void Output(const char*, int32_t) override {}
};

// The same objects twice in one in-memory part file: once in databanks
// (each object pointing at the one before it), once as separate objects
// with their stored chunks; the catalogue entries of the latter.
struct BANK {
  BANK() {
    static QUIET quiet;
    RegisterOutput(&quiet);
    OS::SetLogOutputActive(true);
    DATABASE_SERVICE::SetDatabaseConnect(false);
    KCOM::DATA_BANK::GetClassDescriptor()->Init();
    KCOM::DATA_BANK_RAW::GetClassDescriptor()->Init();
    KCOM::DATA_BANK_IDX::GetClassDescriptor()->Init();
    for (int32_t i = 0; i < CLASSES; ++i)
      samples.push_back(std::make_unique<TEST::SAMPLE_IMAGE_CLASS>(FIRST_CLASS + i));
    // The sample objects record what they go through (built, released,
    // destroyed): the record has room for a run's events from the start, so
    // that the first timed run does not pay for its growth.
    TEST::SAMPLE_IMAGE_OBJECT::Events().reserve(3 * OBJECTS);
    database = std::make_unique<TEST::FAKE_DATABASE>();

    for (int32_t bank = 0; bank < DATABANKS; ++bank) {
      TEST::DATABANK_WRITER writer;
      for (int32_t i = 0; i < PER_DATABANK; ++i) {
        const int32_t id = bank * PER_DATABANK + i + 1;
        const int32_t object = writer.AddImage(ClassOf(id), id, TEST::SAMPLE_IMAGE_OBJECT::MakeImage(id));
        if (object > 0) writer.AddPointer(object, TEST::SAMPLE_IMAGE_OBJECT::LINK_OFFSET, object - 1);
      }
      writer.StoreIn(*database, bank + 1);
      databanks.emplace_back(COM_ID(TEST::DATABANK_WRITER::DATA_BANK_CLASS, bank + 1));
      if (databanks.back().IsNull()) std::abort();
    }

    // Ids above the databank's, so that the two sets never share handles.
    for (int32_t id = 1; id <= OBJECTS; ++id)
      records.push_back(
          database->AddObject(ClassOf(OBJECTS + id), OBJECTS + id, TEST::SAMPLE_IMAGE_OBJECT::MakeChunks(id)));
  }

  std::vector<std::unique_ptr<TEST::SAMPLE_IMAGE_CLASS>> samples;
  std::unique_ptr<TEST::FAKE_DATABASE> database;
  std::vector<COM_INSTANCE> databanks;
  std::vector<IDX_ID*> records;
};

BANK& Bank() {
  static BANK* bank = new BANK();
  return *bank;
}

void Finish(benchmark::State& state) {
  state.counters["objects_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * OBJECTS, benchmark::Counter::kIsRate);
}

// One binding of the four databanks, and their unloading.
void BindAll(BANK& bank) {
  for (COM_INSTANCE& databank : bank.databanks) {
    KCOM::COMMUNICATOR* loaded = databank.GetHandle()->GetCommunicator(0);
    if (loaded == nullptr || !databank.GetHandle()->IsLoaded()) std::abort();
    benchmark::DoNotOptimize(loaded);
  }
}
void UnloadAll(BANK& bank) {
  for (COM_INSTANCE& databank : bank.databanks) databank.GetHandle()->Unload();
  TEST::SAMPLE_IMAGE_OBJECT::Events().clear();
}

// Each side runs once before it is timed: the pools of handles and objects
// that the first round grows serve every later one, and the side measured
// second would otherwise find them grown by the first.
void BM_DatabankBinding(benchmark::State& state) {
  BANK& bank = Bank();
  BindAll(bank);
  UnloadAll(bank);
  for (auto _ : state) {
    BindAll(bank);
    state.PauseTiming();
    UnloadAll(bank);
    state.ResumeTiming();
  }
  Finish(state);
}
BENCHMARK(BM_DatabankBinding)->Unit(benchmark::kMillisecond)->Iterations(5);

// Each handle as the object services make it: looked up in its class's
// table, then created with its catalogue entry (the in-memory database's own
// catalogue search is left out: it is a linear list); then every object
// read.
void ReadOneByOne(BANK& bank, std::vector<COM_INSTANCE>& references) {
  for (int32_t i = 0; i < OBJECTS; ++i) {
    const int32_t id = OBJECTS + 1 + i;
    COM_HANDLE* handle = COM_SERVICE::FindHandle(ClassOf(id), id);
    if (handle == nullptr) {
      handle = bank.database->CreateObjectHandle(ClassOf(id), id, VYN_STRING());
      handle->SetIndexRecord(bank.records[static_cast<size_t>(i)]);
    }
    references.emplace_back(handle);
  }
  for (COM_INSTANCE& reference : references) reference.GetCommunicator(1);
  FILES_MANAGER::FlushReadTasks();
}
void ReleaseAll(std::vector<COM_INSTANCE>& references) {
  if (!references.back().GetHandle()->IsLoaded()) std::abort();
  references.clear();
  TEST::SAMPLE_IMAGE_OBJECT::Events().clear();
}

void BM_ObjectReadsOneByOne(benchmark::State& state) {
  BANK& bank = Bank();
  std::vector<COM_INSTANCE> references;
  references.reserve(OBJECTS);
  ReadOneByOne(bank, references);
  ReleaseAll(references);
  for (auto _ : state) {
    ReadOneByOne(bank, references);
    state.PauseTiming();
    ReleaseAll(references);
    state.ResumeTiming();
  }
  Finish(state);
}
BENCHMARK(BM_ObjectReadsOneByOne)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
