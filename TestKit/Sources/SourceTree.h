#pragma once
// The project's source tree, for tests that read files of it (the authoring
// schema, the project's scripts, the sources themselves). The tree is the
// one the test program was configured from.

#include <string>

namespace VYN::TEST {

// The path of a file or folder of the source tree, given relative to its
// root with '/' ("" gives the root itself).
std::string SourceTreePath(const std::string& relative);

}  // namespace VYN::TEST
