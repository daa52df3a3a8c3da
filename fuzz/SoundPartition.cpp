// Feeds outside bytes to sound data as a databank delivers them: a "HEADER"
// chunk (version 1 or 2) read by the sound data's chunk reader, then one
// partition whose block skips its writer's padding and whose Ogg Vorbis or
// ADPCM data goes through the stepping decoders. Whatever the bytes: no read
// outside the input, no unbounded loop, output never beyond what the input
// can describe.
//
// Input: byte 0 the header version (odd 1, even 2); the header fields; one
// byte of stream offset (padding); one byte of duration in tenths of a
// second; the partition's bytes.
#include <cstddef>
#include <cstdint>

#include "FuzzQuiet.h"
#include "KernelCom/Sources/ComBasis/CommunicatorContainerDescriptor.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelCore/Sources/Sound/SoundBlock.h"
#include "KernelCore/Sources/Sound/SoundDecoder.h"
#include "KernelCore/Sources/Stream/MemStream.h"
#include "KernelServ/Sources/Sound/SoundData.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;

// Steps at most this many times (each step consumes input or ends).
constexpr int32_t MAX_STEPS = 4096;
// Claimed decoded sizes above this are not allocated up front.
constexpr int32_t MAX_DECODED = 1 << 20;
volatile uint32_t g_sink = 0;

void Decode(KCORE::SOUND_DECODER_ABC& decoder, KCORE::SOUND_BLOCK& block) {
  decoder.SetSource(block.GetData(), block.GetDataSize());
  if (!decoder.Start()) {
    decoder.Finish();
    return;
  }
  for (int32_t i = 0; i < MAX_STEPS && !decoder.DecodeBuffer(); ++i) {
  }
  decoder.Finish();
  block.SetDecoded(decoder.GetOutputData(), decoder.GetOutputSize());
  const uint8_t* pcm = block.GetDecoded();
  uint32_t sum = 0;
  for (int32_t i = 0; i < block.GetDecodedLength(); i += 97) sum += pcm[i];
  g_sink = g_sink + sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ::Silence();
  if (size < 1) return 0;
  const int32_t version = (data[0] & 1) != 0 ? 1 : 2;
  KCORE::MEM_STREAM stream(const_cast<uint8_t*>(data + 1), static_cast<int32_t>(size - 1));
  KSERV::SOUND_DATA sound(KSERV::SOUND_DATA::GetClassDescriptor(), nullptr);
  if (version == 1) {
    KSERV::SOUND_DATA::ReadHeaderV1(&stream, &sound);
  } else {
    KSERV::SOUND_DATA::ReadHeaderV2(&stream, &sound);
  }
  const int32_t used = 1 + stream.GetPos();
  if (static_cast<size_t>(used) + 2 > size) return 0;
  const int32_t offset = data[used];
  const float duration = static_cast<float>(data[used + 1]) / 10.0f;
  const uint8_t* partition = data + used + 2;
  const int32_t partitionSize = static_cast<int32_t>(size) - used - 2;

  int32_t kind = 0, dataSize = 0, rate = 0, bits = 0;
  bool stereo = false;
  sound.GetHeader(kind, dataSize, stereo, rate, bits);
  int32_t decoded = sound.ComputeDecodedSize(duration);
  if (decoded > MAX_DECODED) decoded = MAX_DECODED;
  KCORE::SOUND_BLOCK block(0, 0.0f, duration, partition, partitionSize, decoded, offset);
  if (kind == KCORE::SOUND_DATA_ABC::KIND_OGG) {
    KCORE::SOUND_DECODER_OGG decoder(decoded);
    Decode(decoder, block);
  } else if (kind == KCORE::SOUND_DATA_ABC::KIND_ADPCM) {
    KCORE::SOUND_DECODER_ADPCM decoder(decoded);
    decoder.SetFormat(stereo ? 2 : 1, rate);
    Decode(decoder, block);
  }
  return 0;
}
