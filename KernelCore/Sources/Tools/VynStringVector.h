#pragma once
// Growable array of engine strings, in insertion order. Its storage comes
// from the engine heap like every other allocation.

#include <vector>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

using VynStringVector = std::vector<VYN_STRING>;

}  // namespace VYN
