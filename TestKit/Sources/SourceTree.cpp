/*
 * Joins the compile-time source directory and a relative path with one slash, without checking
 * existence.
 */
#include "TestKit/Sources/SourceTree.h"

#ifndef VYN_SOURCE_DIR
#error "VYN_SOURCE_DIR names the source tree"
#endif

namespace VYN::TEST {

std::string SourceTreePath(const std::string& relative) {
  return relative.empty() ? std::string(VYN_SOURCE_DIR) : std::string(VYN_SOURCE_DIR) + "/" + relative;
}

}  // namespace VYN::TEST
