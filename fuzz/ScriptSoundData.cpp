// Fuzzes what a script sound reads: its "SND_CHK" v1 chunk, the movie
// playable's "MPA_CHK" v1 and v2 chunks, the saved state record, the stored
// image decoded through its registered layout (slots resolved to blocks of
// the input) and the movie sounds' block of a world's saved state (no script
// sound is known, so no record is restored). The first byte picks the form. Whatever the bytes, nothing is
// read outside them, a chunk or record cut short changes nothing, no sound
// data is bound (there is no database), and the object can be queried and
// written again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzImageSupport.h"
#include "FuzzClasses.h"
#include "GameLayer/Sources/Movie/MovieSounds.h"
#include "GameLayer/Sources/Sound/ScriptSound.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Stream/MemStream.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;
using SINT::SCRIPT_SOUND;

void QueryAndWrite(SCRIPT_SOUND& sound) {
  if (sound.IsPlaying() || sound.IsPaused() || sound.IsStreamed()) __builtin_trap();
  sound.GetTotalDuration();
  KCORE::MEM_STREAM out(64);
  out.SetWriteMode(true);
  sound.WriteChunk(out);
  sound.WriteState(out);
  sound.MOVIE_PLAYABLE_ABC::WriteChunk(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::SilenceWithClasses();
  if (size < 1 || size > (1u << 12)) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  // Packed ids are never bound here: nothing they hold is released.
  SetComInstanceReleaseDisabled(true);
  {
    SCRIPT_SOUND sound(SCRIPT_SOUND::GetClassDescriptor(), nullptr);
    KCORE::MEM_STREAM stream(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
    switch (data[0] % 5) {
      case 0:
        SCRIPT_SOUND::ReadChunk(&stream, static_cast<KCOM::COMMUNICATOR*>(&sound));
        if (bytes.size() < 20 && (sound.GetLevel() != SCRIPT_SOUND::DEFAULT_LEVEL || sound.GetLoopCount() != 1))
          __builtin_trap();
        break;
      case 1: {
        // Version 1 or 2 of the chunk by the next bit of the first byte.
        const bool second = (data[0] / 5) % 2 != 0;
        const size_t needed = second ? SCRIPT_SOUND::CHUNK_V2_SIZE : SCRIPT_SOUND::CHUNK_V1_SIZE;
        if (second) {
          SCRIPT_SOUND::ReadChunkV2(&stream, static_cast<KCOM::COMMUNICATOR*>(&sound));
        } else {
          SCRIPT_SOUND::ReadChunkV1(&stream, static_cast<KCOM::COMMUNICATOR*>(&sound));
        }
        if (bytes.size() < needed && !(sound.GetMovieIdentity() == COM_ID())) __builtin_trap();
        if (!second && bytes.size() >= needed && sound.GetMovieIdentity().GetClassId() != -1) __builtin_trap();
        break;
      }
      case 2:
        sound.ReadState(stream);
        if (bytes.size() < 33 && sound.GetLevel() != SCRIPT_SOUND::DEFAULT_LEVEL) __builtin_trap();
        break;
      case 3:
        VYN::FUZZ::DecodeStoredImage(sound, SCRIPT_SOUND::CLASS_ID, bytes);
        break;
      default:
        SINT::RestoreMovieSounds(stream);
        if (SINT::GetRunningSoundCount() != 0 || SINT::GetMappedSoundCount() != 0) __builtin_trap();
        break;
    }
    QueryAndWrite(sound);
  }
  SetComInstanceReleaseDisabled(false);
  return 0;
}
