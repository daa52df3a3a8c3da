#include "GameLayer/Sources/Area/Area.h"

#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::SINT {

void AREA_SAVE_RECORD::Write(KCORE::IO_STREAM& stream) const {}

bool AREA_SAVE_RECORD::Read(KCORE::IO_STREAM& stream) { return false; }

void AREA::ReadAreaChunk(KCORE::IO_STREAM& stream, int32_t version) {}

AREA_SAVE_RECORD AREA::MakeSaveRecord() { return AREA_SAVE_RECORD(); }

void AREA::BuildImageLayout(KCORE::IMAGE_LAYOUT& layout) { SCRIPT_ENTITY_CONTAINER::BuildImageLayout(layout); }

}  // namespace VYN::SINT
