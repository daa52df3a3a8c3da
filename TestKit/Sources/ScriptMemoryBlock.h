#pragma once
// Engine memory that a test hands to engine methods as a script's own: the
// block is script memory (VM::SCRIPT_MEMORY) while the object lives, so that
// values passed by reference into it are taken, as a running script's are.
// The block must lie below 4 GB (engine heap or static data) and outlive
// the object. Main thread only.

#include <cstddef>

#include "VM/Sources/Interpreter/Interpreter.h"

namespace VYN::TEST {

class SCRIPT_MEMORY_BLOCK {
 public:
  SCRIPT_MEMORY_BLOCK(const void* base, size_t size) : m_base(base) {
    VM::SCRIPT_MEMORY::AddBlock(base, static_cast<int64_t>(size));
  }
  template <typename T>
  explicit SCRIPT_MEMORY_BLOCK(T& values) : SCRIPT_MEMORY_BLOCK(&values, sizeof(T)) {}
  ~SCRIPT_MEMORY_BLOCK() { VM::SCRIPT_MEMORY::RemoveBlock(m_base); }
  SCRIPT_MEMORY_BLOCK(const SCRIPT_MEMORY_BLOCK&) = delete;
  SCRIPT_MEMORY_BLOCK& operator=(const SCRIPT_MEMORY_BLOCK&) = delete;

 private:
  const void* m_base;
};

}  // namespace VYN::TEST
