#pragma once
// One write of the save storage's queue (SaveMonoFile.h): a whole file
// replaced in one step (slot -1), bytes written in place at a slot of the
// data file, or a file removed (a re-save's journal once its save is safe).

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelServ/Sources/SaveGame/SaveMonoFile.h"

namespace VYN {

struct SAVE_WRITE_JOB {
  static constexpr int32_t DATA_GROW_STEP = 1024;

  SAVE_WRITE_JOB() { data.SetGrowStep(DATA_GROW_STEP); }

  int32_t slot = -1;
  // The slot size of the user's index when the job was queued: a job runs
  // after its user may no longer be the current one.
  int32_t slotSize = SAVE_MONO_FILE::SLOT_SIZE;
  KCORE::MEM_STREAM data{0};
  VYN_STRING path;
  // The user whose save storage queued it.
  VYN_STRING user;
  // An index job: the entries its image holds.
  bool isIndex = false;
  std::vector<SAVE_INDEX_ENTRY> indexEntries;
  // An index that names no save: the marks its image holds (set when its
  // write starts, MarkOwnLeftovers).
  std::vector<SAVE_INDEX_ENTRY> indexMarks;
  // A save's data job: when its index job follows it, a failure cancels
  // that job; the entry it placed then gives way to the one it replaced.
  bool pairedWithIndex = false;
  bool isSave = false;
  SAVE_INDEX_ENTRY placed;
  bool hadPrevious = false;
  SAVE_INDEX_ENTRY previous;
  // The save a data or index job writes, for the messages.
  VYN_STRING saveName;
  // The saves of a deferred set that a whole data file or an index written
  // at its flush holds, for the messages.
  std::vector<VYN_STRING> setSaves;
  // The saves a deferred set deleted, which an index written at its flush
  // no longer names, for the messages.
  std::vector<VYN_STRING> setDeletes;
  // The journal of a save written over its own slots: when it fails, the
  // save's data and index jobs behind it are not written.
  bool guardsSave = false;
  // The save's data or index job behind such a journal: when it fails, the
  // journal stays (its removal is not run) and is completed later.
  bool guarded = false;
  // The path is removed (a missing file is no failure); data is unused.
  bool removes = false;
  // An index that names no save, written by a delete: once it is on disk
  // the data file's slots are cleared, so that the bytes the user's deleted
  // saves leave there are not taken for another user's saves; unless the
  // index carries a mark of them (MarkOwnLeftovers), which shows them as
  // the user's own across a stop or a failed write.
  bool clearsData = false;
  // The index of a delete of the save named (saveName).
  bool deletesSave = false;
  // The zeros that clear a data file whose index names no save.
  bool clearing = false;
  // An index that names no save, written before the first save that an
  // index will name: it marks that save's slots (indexMarks), so that the
  // save's bytes are known as the user's own once written, across a stop
  // or a failed write of its index. When it fails, the save's data and
  // index jobs behind it are not written.
  bool marksSave = false;
};

}  // namespace VYN
