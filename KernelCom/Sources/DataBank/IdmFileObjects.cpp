// The load-and-unload pass over an index image: kept apart from the image
// itself because it reaches the object services.
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/DataBank/IdmFile.h"
#include "KernelCom/Sources/Database/BigFile.h"
#include "KernelCom/Sources/Services/ComService.h"

namespace VYN {

namespace {

// Positions of the class records 1 and 2 that the pass leaves alone.
constexpr int32_t SKIPPED_1[] = {103, 237, 239, 321, 322, 657, 768, 898};
constexpr int32_t SKIPPED_2[] = {103, 320, 321, 656, 778, 908};

template <size_t N>
bool IsSkipped(const int32_t (&positions)[N], int32_t position) {
  for (int32_t skipped : positions)
    if (skipped == position) return true;
  return false;
}

}  // namespace

void IDM_FILE::LoadAndUnloadObjects() {
  for (int32_t record = 1; record <= 2 && record < GetClassCount(); ++record) {
    const int32_t classId = GetClassId(record);
    for (int32_t position = 0; position < GetEntryCount(record); ++position) {
      if (record == 1 ? IsSkipped(SKIPPED_1, position) : IsSkipped(SKIPPED_2, position)) continue;
      const IDX_ID* entry = GetEntry(INDEX_CURSOR(record, position));
      COM_HANDLE* handle = COM_SERVICE::GetHandle(classId, entry->_nObjectId);
      if (!handle) continue;
      COM_INSTANCE reference(handle);
      SetErrorOnForceLoad(false);
      handle->GetCommunicator(0);
      handle->Unload();
      reference.Clear();
    }
  }
}

void BIG_FILE::LoadAndUnloadIdmObjects() { _idm.LoadAndUnloadObjects(); }

}  // namespace VYN
