#pragma once
// The declared shape of a method called by number: its arguments in script
// order and its result, one letter each, as the argument block packs them
// (ArgumentBlock.h):
//
//   'b' bool, 1 byte            'i' int, 4      'f' float, 4
//   'r' reference to an object, 4 (the handle's 4-byte address)
//   'o' address of an out value, 4
//   's' text, 12 (the caller's VYN_STRING words)
//   'a' ANGLE3D, 12 (x, y, z)   'v' VECTOR or POINT3D, 16 (x, y, z, unused)
//   'q' QUATERNION, 16 (x, y, z, w)   'p' POINT2D, 8 (x, y)
//
// A result is one of those letters, or '-' for none. Classes publish their
// tables so that tools and the method fuzz harness build blocks of the
// declared size; the methods themselves read their blocks with
// ARGUMENT_READER.

#include <cstdint>

namespace VYN::KSERV {

struct SCRIPT_METHOD_SIGNATURE {
  int32_t number;
  const char* arguments;
  char result;
};

// Bytes a value of the letter takes in an argument block or a result slot
// (0 for '-' and unknown letters).
constexpr int32_t SignatureLetterSize(char letter) {
  switch (letter) {
    case 'b': return 1;
    case 'i':
    case 'f':
    case 'r':
    case 'o': return 4;
    case 'p': return 8;
    case 's':
    case 'a': return 12;
    case 'v':
    case 'q': return 16;
    default: return 0;
  }
}

// The size of the argument block the letters declare.
constexpr int32_t ArgumentBlockSize(const char* arguments) {
  int32_t size = 0;
  for (const char* c = arguments; c != nullptr && *c != '\0'; ++c) size += SignatureLetterSize(*c);
  return size;
}

}  // namespace VYN::KSERV
