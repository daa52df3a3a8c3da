#include "KernelCore/Sources/Display/ShaderAbc.h"

namespace VYN::KCORE {

SHADER_ABC::~SHADER_ABC() = default;

}  // namespace VYN::KCORE
