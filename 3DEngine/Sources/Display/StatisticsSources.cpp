/*
 * Answers the on-screen statistics by copying counters from the render pipeline, engine heap,
 * databanks, script machine and sound manager into plain records at the moment of each call. The
 * one static source object holds no figures of its own, so two calls can return different values.
 * A missing render pipeline or sound service leaves the related figures at their defaults or the
 * list empty. InstallStatisticsSources hands the object's address to STATISTICS_SOURCES, through
 * which the overrides are then reached.
 */
#include "3DEngine/Sources/Display/StatisticsSources.h"

#include "3DEngine/Sources/Display/DisplayStatistics.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCore/Sources/Display/RenderPipelineAbc.h"
#include "KernelCore/Sources/Display/RenderStatistics.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Sound/SoundBuffer.h"
#include "KernelCore/Sources/Sound/SoundDataAbc.h"
#include "KernelCore/Sources/Sound/SoundManagerAbc.h"
#include "KernelServ/Sources/Sound/SoundData.h"
#include "KernelServ/Sources/Sound/SoundService.h"
#include "VM/Sources/ByteCode/ByteCode.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "VM/Sources/Module/VmObject.h"
#include "VM/Sources/Scheduler/Scheduler.h"

namespace VYN::M3D {

namespace {

// The sound manager when the sound service is up (never made here).
KCORE::SOUND_MANAGER_ABC* SoundManager() {
  // GetInstancePointer is used because it may return null; both buffer listings then return an
  // empty list.
  SOUND_SERVICE* service = SOUND_SERVICE::GetInstancePointer();
  return service != nullptr ? service->GetSoundManager() : nullptr;
}

// One buffer's line: its sound data's name, id, rate and channels, the
// buffer's volume.
STATISTICS_SOURCES::SOUND_BUFFER DescribeBuffer(KCORE::SOUND_DATA_ABC* data, int32_t volume) {
  STATISTICS_SOURCES::SOUND_BUFFER line;
  line.volume = volume;
  // A buffer without sound data still gets a line, carrying its volume alone.
  if (data == nullptr) return line;
  const char* name = data->GetName();
  // The name falls back to an empty string because building a string from a null pointer is
  // undefined.
  line.name = name != nullptr ? name : "";
  line.objectId = data->GetId();
  int32_t kind = 0, size = 0, bits = 0;
  // GetHeader fills five values at once; kind, size and bits are received only to satisfy the call
  // and are dropped.
  data->GetHeader(kind, size, line.stereo, line.frequency, bits);
  // A flow reads the partitions of the master it shares.
  const auto* streamable = dynamic_cast<const KSERV::SOUND_DATA*>(data);
  // The cast gives null for sound data of another class, which is then reported as not sharing.
  line.sharesMasterPartitions = streamable != nullptr && !streamable->GetMasterHandle().IsNull();
  return line;
}

class ENGINE_STATISTICS_SOURCES final : public STATISTICS_SOURCES {
 public:
  RENDERING GetRendering() override {
    RENDERING figures;
    // Without a current pipeline these four figures keep the record's defaults.
    if (KCORE::RENDER_PIPELINE_ABC* pipeline = KCORE::RENDER_PIPELINE_ABC::GetCurrent()) {
      const KCORE::RENDER_STATISTICS& counters = pipeline->GetStatistics();
      figures.drawnPolygons = static_cast<int32_t>(counters.polygonsDrawn);
      figures.skinnedPoints = static_cast<int32_t>(counters.skinnedPoints);
      figures.skinnedPointsOther = static_cast<int32_t>(counters.skinnedPointsSecond);
      figures.particles = static_cast<int32_t>(counters.particles);
    }
    // Draw calls and shader changes come from static counters, so they are read even when there is
    // no pipeline.
    figures.drawnPrimitives = static_cast<int32_t>(KCORE::RENDER_STATISTICS::GetDrawCalls());
    figures.shaderChanges = static_cast<int32_t>(KCORE::RENDER_STATISTICS::GetShaderChanges());
    return figures;
  }

  void ResetFrameCounters() override {
    // Resets the current pipeline's own record and does nothing without a pipeline.
    if (KCORE::RENDER_PIPELINE_ABC* pipeline = KCORE::RENDER_PIPELINE_ABC::GetCurrent())
      pipeline->GetStatistics().Reset();
  }

  MEMORY GetMemory() override {
    MEMORY figures;
    // The record is zeroed first, so a field the heap call does not write reads as 0.
    ENGINE_HEAP_STATISTICS heap{};
    EngineHeapGetStatistics(&heap);
    figures.totalHeaders = heap.totalSize;
    figures.largestBlock = heap.largestFree;
    figures.sumFree = heap.freeBytes;
    figures.sumAllocated = heap.usedBytes;
    figures.blocks = heap.blockCount;
    figures.averageMaxUsed = heap.peakSpan;
    figures.averageUsed = heap.currentSpan;
    figures.allocatorAndBuffers = heap.totalBlockBytes;
    figures.wasted = heap.overhead;
    // The databank and virtual machine figures come from static calls and do not depend on the
    // heap record above.
    figures.databankBytes = KCOM::DATA_BANK::GetLoadedSize();
    figures.databankCount = KCOM::DATA_BANK::GetLoadedCount();
    figures.byteCodeBytes = VM::BYTE_CODE::GetTotalSize();
    figures.vmStructureBytes = VM::CLASS_VM::GetStructureSize();
    figures.vmDefaultStack = VM::INTERPRETER::GetDefaultStackSize();
    figures.vmMaxStack = VM::INTERPRETER::GetMaxStackUse();
    figures.vmThreads = VM::SCHEDULER::GetThreadCount();
    return figures;
  }

  SCRIPT_MACHINE GetScriptMachine() override {
    // All the figures are taken from this single record, so they belong to the same reading.
    const VM::VM_MEMORY_STATS vm = VM::VM_OBJECT::GetMemoryStats();
    SCRIPT_MACHINE figures;
    figures.classes = vm.classes;
    figures.loadedClasses = vm.loadedClasses;
    figures.classBytes = vm.classBytes;
    figures.methods = vm.methods;
    figures.methodBytes = vm.methodBytes;
    // Block headers and the byte code itself are separate byte counts, kept apart in the next two
    // figures.
    figures.byteCodeStructs = vm.blocks;
    figures.byteCodeStructBytes = vm.blockHeaderBytes;
    figures.instructionBytes = vm.byteCodeBytes;
    figures.mapNameBytes = vm.mapNameBytes;
    figures.staticBytes = vm.staticBytes;
    figures.threads = vm.threads;
    figures.threadStackBytes = vm.stackBytes;
    figures.classesWithStatics = vm.classesWithStatics;
    figures.dynamicAllocator = vm.dynamicBytes;
    return figures;
  }

  std::vector<SOUND_BUFFER> GetStreamBuffers() override {
    std::vector<SOUND_BUFFER> lines;
    if (KCORE::SOUND_MANAGER_ABC* manager = SoundManager())
      for (int32_t i = 0; i < manager->GetStreamedCount(); ++i)
        if (KCORE::SOUND_BUFFER_ABC* buffer = manager->GetStreamedEntry(i).buffer)
          lines.push_back(DescribeBuffer(buffer->GetSoundData(), buffer->GetVolume()));
    return lines;
  }

  std::vector<SOUND_BUFFER> GetEffectBuffers() override {
    std::vector<SOUND_BUFFER> lines;
    // Same walk as for the streams, over the static entries, whose buffers have their own type.
    if (KCORE::SOUND_MANAGER_ABC* manager = SoundManager())
      for (int32_t i = 0; i < manager->GetStaticCount(); ++i)
        if (KCORE::SOUND_BUFFER_FX_ABC* buffer = manager->GetStaticEntry(i).buffer)
          lines.push_back(DescribeBuffer(buffer->GetSoundData(), buffer->GetVolume()));
    return lines;
  }

  std::vector<DATABANK> GetDatabanks() override {
    std::vector<DATABANK> banks;
    // Name and size are fetched by the same index, so the loaded list must not change during the
    // loop.
    for (int32_t i = 0; i < KCOM::DATA_BANK::GetLoadedListCount(); ++i)
      banks.push_back({KCOM::DATA_BANK::GetLoadedName(i).GetBuffer(), KCOM::DATA_BANK::GetLoadedBufferSize(i)});
    return banks;
  }
};

// Install receives a pointer to this object, so it has static storage and outlives the call.
ENGINE_STATISTICS_SOURCES s_statisticsSources;

}  // namespace

void InstallStatisticsSources() { STATISTICS_SOURCES::Install(&s_statisticsSources); }

}  // namespace VYN::M3D
