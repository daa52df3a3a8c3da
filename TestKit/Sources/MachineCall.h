#pragma once
// Engine calls made as a script makes them, for tests and tools: a new
// thread of the script machine runs instruction 60.0 over the call block
// [reference][result][arguments] it holds at the top of its stack (the
// block ends where the stack does), then ends. The reference and result
// are script words: the address of a reference slot or value in script
// memory (or 0), the address of the result storage (or 0). The thread's
// references and texts go with it. Main thread only.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace VYN::TEST {

// The word's four bytes appended.
void PutWord(std::vector<uint8_t>& bytes, uint32_t word);

// The instruction group.index with int32 operands appended to the code.
void Instruction(std::vector<uint8_t>& code, uint8_t group, uint8_t index, std::initializer_list<int32_t> operands);

// Runs the code on a new thread whose stack holds `stack` and ends right
// after it. Whether the thread ended without a script error.
bool RunOnThread(const std::vector<uint8_t>& code, const std::vector<uint8_t>& stack);

// 60.0 of method n of the class over [reference][result][arguments].
// Whether the thread ended without a script error.
bool CallThroughMachine(int32_t classId, int32_t n, uint32_t reference, uint32_t result,
                        const std::vector<uint8_t>& arguments);

}  // namespace VYN::TEST
