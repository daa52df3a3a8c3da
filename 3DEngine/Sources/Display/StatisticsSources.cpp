#include "3DEngine/Sources/Display/StatisticsSources.h"

#include "3DEngine/Sources/Display/DisplayStatistics.h"
#include "KernelCom/Sources/DataBank/DataBank.h"
#include "KernelCore/Sources/Display/RenderPipelineAbc.h"
#include "KernelCore/Sources/Display/RenderStatistics.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"

namespace VYN::M3D {

namespace {

class ENGINE_STATISTICS_SOURCES final : public STATISTICS_SOURCES {
 public:
  RENDERING GetRendering() override {
    RENDERING figures;
    if (KCORE::RENDER_PIPELINE_ABC* pipeline = KCORE::RENDER_PIPELINE_ABC::GetCurrent()) {
      const KCORE::RENDER_STATISTICS& counters = pipeline->GetStatistics();
      figures.drawnPolygons = static_cast<int32_t>(counters.polygonsDrawn);
      figures.skinnedPoints = static_cast<int32_t>(counters.skinnedPoints);
      figures.skinnedPointsOther = static_cast<int32_t>(counters.skinnedPointsSecond);
      figures.particles = static_cast<int32_t>(counters.particles);
    }
    figures.drawnPrimitives = static_cast<int32_t>(KCORE::RENDER_STATISTICS::GetDrawCalls());
    figures.shaderChanges = static_cast<int32_t>(KCORE::RENDER_STATISTICS::GetShaderChanges());
    return figures;
  }

  void ResetFrameCounters() override {
    if (KCORE::RENDER_PIPELINE_ABC* pipeline = KCORE::RENDER_PIPELINE_ABC::GetCurrent())
      pipeline->GetStatistics().Reset();
  }

  MEMORY GetMemory() override {
    MEMORY figures;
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
    figures.databankBytes = KCOM::DATA_BANK::GetLoadedSize();
    figures.databankCount = KCOM::DATA_BANK::GetLoadedCount();
    return figures;
  }

  std::vector<DATABANK> GetDatabanks() override {
    std::vector<DATABANK> banks;
    for (int32_t i = 0; i < KCOM::DATA_BANK::GetLoadedListCount(); ++i)
      banks.push_back({KCOM::DATA_BANK::GetLoadedName(i).GetBuffer(), KCOM::DATA_BANK::GetLoadedBufferSize(i)});
    return banks;
  }
};

ENGINE_STATISTICS_SOURCES s_statisticsSources;

}  // namespace

void InstallStatisticsSources() { STATISTICS_SOURCES::Install(&s_statisticsSources); }

}  // namespace VYN::M3D
