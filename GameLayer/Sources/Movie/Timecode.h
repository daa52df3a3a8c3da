#pragma once
// Movie time codes: milliseconds as the text " HH : MM : SS : mmm" and back.
// The time is truncated to whole milliseconds; a negative or NaN time counts
// as 0 and one beyond the unsigned 32-bit range as its largest value, so
// every float gives a well-formed text. Any thread.

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::SINT {

// " %02d : %02d : %02d : %03d" of hours, minutes, seconds, milliseconds.
VYN_STRING FormatTimecode(float timeMs);
// The same four numbers, each as "%02d" (the milliseconds too).
void SplitTimecode(float timeMs, VYN_STRING& hours, VYN_STRING& minutes, VYN_STRING& seconds,
                   VYN_STRING& milliseconds);
// h x 3600000 + m x 60000 + s x 1000 + ms, in floats in that order. Each
// text is read as a decimal number (leading blanks skipped, what follows the
// number ignored); a text that holds no finite number reads as 0, and a
// sum that overflows the float gives 0.
float ParseTimecode(const VYN_STRING& hours, const VYN_STRING& minutes, const VYN_STRING& seconds,
                    const VYN_STRING& milliseconds);

}  // namespace VYN::SINT
