#pragma once
// Writes a console geometry in its stream form of a given version (1 to 10),
// for tests and fuzz seeds of every reader that takes that form.

#include <cstdint>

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

}  // namespace VYN::TEST
