#pragma once
// What most communicator classes hand their class descriptor: construction
// in place and destruction, chunk readers by version forwarding to the
// class's own ReadChunk(stream, version), and script-method callbacks
// forwarding to its CallMethod(number, arguments, result).

#include <cstdint>
#include <new>
#include <utility>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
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

// Script method N, called on the object a reference names (loaded when
// needed); nothing for a null reference or an object of another class.
template <typename T, int32_t N>
int32_t Method(void* self, void* result, void* arguments) {
  auto* reference = static_cast<COM_INSTANCE*>(self);
  if (reference == nullptr || reference->IsNull()) return 0;
  if (auto* object = dynamic_cast<T*>(reference->GetCommunicator(0))) object->CallMethod(N, arguments, result);
  return 0;
}

}  // namespace VYN::KCOM::CLASS_REGISTRATION
