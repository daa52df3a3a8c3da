#pragma once
// The stored-image layout of a VECTOR element of a stored vector: the
// 16-byte slot of the 16-byte-aligned vector type, x, y and z at 0, 4 and
// 8, the fourth word unused (written as it lies in the writer's image).
// Classes that store a std::vector<VECTOR> name it as their field's element
// layout. Defined in ImageLayout.cpp; any thread (built on first use, as a
// function-local static).

namespace VYN::KCORE {

class IMAGE_LAYOUT;

const IMAGE_LAYOUT& VectorElementLayout();

}  // namespace VYN::KCORE
