#pragma once
// What every material kind's class descriptor is given: construction in
// place and destruction, chunk readers by version, script methods by number
// and named properties, each forwarding to the kind's own members.

#include <cstdint>
#include <new>
#include <utility>

#include "KernelCom/Sources/ComBasis/ClassRegistration.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCore/Sources/Stream/IoStream.h"
#include "KernelServ/Sources/KernelObject/ArgumentBlock.h"
#include "KernelServ/Sources/Texture/TextureNew.h"

namespace VYN::M3D::MATERIAL_CLASS {

using KCOM::CLASS_REGISTRATION::Construct;
using KCOM::CLASS_REGISTRATION::Destruct;
using KCOM::CLASS_REGISTRATION::SetConstructDestruct;

using KCOM::CLASS_REGISTRATION::Method;
using KCOM::CLASS_REGISTRATION::AddChunkReaders;
using KCOM::CLASS_REGISTRATION::ReadChunk;

// Script methods 18 onwards; those the predicate names answer a texture
// resource the caller releases.
template <typename T, int32_t... N>
void AddMethods(KCOM::CLASS_DESCRIPTOR* descriptor, std::integer_sequence<int32_t, N...>,
                bool (*returnsTexture)(int32_t) = nullptr) {
  (KSERV::AddScriptMethod(descriptor, 18 + N, &Method<T, 18 + N>,
                          returnsTexture != nullptr && returnsTexture(18 + N) ? KSERV::TEXTURE_NEW::GetDescriptor()
                                                                              : nullptr),
   ...);
}

// A named property whose setter is script method SET and whose getter is
// the method after it.
template <typename T, int32_t SET>
void AddProperty(KCOM::CLASS_DESCRIPTOR* descriptor, const char* name, KCOM::CLASS_DESCRIPTOR* type) {
  KSERV::AddScriptProperty(descriptor, name, type, &Method<T, SET + 1>, &Method<T, SET>);
}

}  // namespace VYN::M3D::MATERIAL_CLASS
