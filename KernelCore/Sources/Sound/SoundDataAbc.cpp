/*
 * Predicts how many bytes a partition of a given duration takes once decoded, or in its stored
 * form when the platform plays ADPCM natively; unusable input gives 0.
 */
#include "KernelCore/Sources/Sound/SoundDataAbc.h"

#include <cmath>

namespace VYN::KCORE {

namespace {
// int(x) of a non-negative finite value, 0 outside the int range.
int32_t SoundTruncate(double x) {
  if (!(x >= 0.0) || x >= 2147483647.0) return 0;
  return static_cast<int32_t>(x);
}
}  // namespace

bool SOUND_DATA_ABC::IsFormatPlayable(int32_t rate, int32_t bits) { return rate > 0 && (bits == 8 || bits == 16); }

int32_t SOUND_DATA_ABC::ComputeDecodedSize(int32_t kind, bool stereo, int32_t rate, int32_t bits, float duration,
                                           bool nativeCompressed) {
  const int32_t c = stereo ? 2 : 1;
  const int32_t b = bits == 16 ? 2 : 1;
  const double d = static_cast<double>(duration);
  if (rate <= 0 || !(d > 0.0)) return 0;
  switch (kind) {
    case KIND_PCM:
    case KIND_OGG:
      // Rounding to float first absorbs small errors: 0.7 s at 44100 Hz in 8-bit mono comes to
      // 30869.9995, which becomes 30870 instead of being cut to 30869.
      return SoundTruncate(static_cast<double>(static_cast<float>(d * rate * c * b)));
    case KIND_ADPCM: {
      const int64_t s = SoundTruncate(static_cast<double>(static_cast<float>(d * rate)));
      if (nativeCompressed) {
        // For 44100 samples, 44100 + 5512 gives 49612 bytes in stereo and 24806 in mono.
        const int64_t n = s * 64 + 1;
        const int64_t stored = n / 64 + n / 512;
        const int64_t size = stereo ? stored : stored / 2;
        return size > INT32_MAX ? 0 : static_cast<int32_t>(size);
      }
      const int64_t size = s * c * b;
      return size > INT32_MAX ? 0 : static_cast<int32_t>(size);
    }
    default:
      return 0;
  }
}

}  // namespace VYN::KCORE
