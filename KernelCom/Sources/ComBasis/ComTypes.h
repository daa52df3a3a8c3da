#pragma once
// Shapes shared by the object model: the method callback that every method of
// every class has, the chunk reader and writer callbacks, and forward
// declarations of the descriptor records.

#include <cstdint>

namespace VYN {

namespace KCORE {
class IO_STREAM;
}

namespace KCOM {
class CLASS_DESCRIPTOR;
class SINGLETON_DESCRIPTOR;
class CHUNK;
class MODULE_ABC;
}  // namespace KCOM

class METHOD_DESCRIPTOR;
class RETURN_TYPE_RECORD;
class ATTRIBUTE_DESCRIPTOR;
class ENUM_DESCRIPTOR;
class EXEC_STACK;
class GLOBAL_VARIABLE;
class VYN_STRING;

// Every method, attribute accessor and per-frame callback: (self, result,
// arguments) -> 32-bit value. Self is the instance, the address of a
// reference or the address of a value, depending on the class and method;
// result points to caller storage or is null; arguments points to a packed
// argument block or is null.
using METHOD_CALLBACK = int32_t (*)(void* self, void* result, void* arguments);

// Chunk reader and writer: (stream over the chunk's data or null, instance).
using CHUNK_CALLBACK = void (*)(KCORE::IO_STREAM* stream, void* instance);

}  // namespace VYN
