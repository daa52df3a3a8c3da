#pragma once
// Writes a console geometry in its stream form of a given version (1 to 10),
// for tests and fuzz seeds of every reader that takes that form.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Tools/ImageLayout.h"

namespace VYN::KCORE {
class GEOMETRY_PS2;
class IO_STREAM;
}  // namespace VYN::KCORE

namespace VYN::TEST {

// Writes the console flag (versions 5 and later) and, when the flag is 1, the
// body as the version stores it. False, with nothing written, when the
// geometry's layout holds what the version cannot carry (paddings before
// version 7 or 8, quantisation before 8, restart codes before 9).
bool WriteConsoleGeometry(KCORE::IO_STREAM& out, const KCORE::GEOMETRY_PS2& geometry, int32_t version,
                          int32_t consoleFlag = 1, bool lod = false);

// The raw image of the geometry as a databank holds it: the 640-byte object
// written through its registered layout, followed by the packet table, the
// packet block and the collision corners; every slot holds the byte offset of
// what it points at within the returned bytes.
std::vector<uint8_t> WriteConsoleGeometryImage(const KCORE::GEOMETRY_PS2& geometry);

// Resolves slots of such an image as offsets into its bytes (0 is null).
class IMAGE_BYTES_CONTEXT : public KCORE::IMAGE_DECODE_CONTEXT {
 public:
  explicit IMAGE_BYTES_CONTEXT(const std::vector<uint8_t>& bytes) : m_bytes(bytes) {}
  void* ResolvePointer(uint32_t) override { return nullptr; }
  void* ResolveRawPatch(uint32_t) override { return nullptr; }
  const uint8_t* ResolveBlock(uint32_t stored, uint32_t size) override {
    if (stored == 0 || uint64_t(stored) + size > m_bytes.size()) return nullptr;
    return m_bytes.data() + stored;
  }

 private:
  const std::vector<uint8_t>& m_bytes;
};

}  // namespace VYN::TEST
