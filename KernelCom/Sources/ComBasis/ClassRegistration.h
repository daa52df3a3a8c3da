#pragma once
// What most communicator classes hand their class descriptor: construction
// in place and destruction, and chunk readers by version forwarding to the
// class's own ReadChunk(stream, version).

#include <cstdint>
#include <new>
#include <utility>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCore/Sources/Stream/IoStream.h"

namespace VYN {
class COM_HANDLE;
}

namespace VYN::KCOM::CLASS_REGISTRATION {

template <typename T, auto D>
int32_t Construct(void* self, void*, void* arguments) {
  new (self) T(D, static_cast<COM_HANDLE*>(arguments));
  return 0;
}

template <typename T>
int32_t Destruct(void* self, void*, void*) {
  static_cast<T*>(static_cast<COMMUNICATOR*>(self))->~T();
  return 0;
}

template <typename T, auto D>
void SetConstructDestruct(CLASS_DESCRIPTOR* descriptor) {
  descriptor->SetConstructDestruct(&Construct<T, D>, &Destruct<T>);
}

template <typename T, int32_t V>
void ReadChunk(KCORE::IO_STREAM* stream, void* instance) {
  if (stream == nullptr || instance == nullptr) return;
  if (auto* object = dynamic_cast<T*>(static_cast<COMMUNICATOR*>(instance))) object->ReadChunk(*stream, V);
}

// Chunk readers of the tag for the versions listed.
template <typename T, int32_t... V>
void AddChunkReaders(CLASS_DESCRIPTOR* descriptor, const char* tag, std::integer_sequence<int32_t, V...>) {
  (descriptor->AddChunkReader(tag, V, &ReadChunk<T, V>), ...);
}

}  // namespace VYN::KCOM::CLASS_REGISTRATION
