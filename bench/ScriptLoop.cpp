// Ten million rounds of a counted script loop (load, multiply and add of
// group 59, store, a static call) assembled into real byte code and run by
// the interpreter, the same loop written with the int instructions of group
// 11 (multiply-assign, add-assign, post-increment on variables), and the
// same loop in Lua 5.4 embedded in the same process; all check the same
// 32-bit result. Then three loops each against its Lua twin: the integer
// loop alone (no call), a loop of static calls that count, and a million
// concatenations of two 24-character strings into a 48-character one. The
// byte-code folder the program is written to is removed once it is loaded.
// Run: taskset -c 2 bench_ScriptLoop --benchmark_repetitions=5 --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/Os.h"
#include "TestKit/Sources/ByteCodeAssembler.h"
#include "VM/Sources/Class/ClassVm.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "VM/Sources/Module/VmObject.h"
#include "VM/Sources/Scheduler/Scheduler.h"

namespace {

using namespace VYN;

constexpr int32_t ROUNDS = 10000000;
// Instructions run per round: 9 in the loop body, 8 in the called method,
// the loop's own step.
constexpr int32_t INSTRUCTIONS_PER_ROUND = 18;

// acc := acc x 1664525 + i, then Count() adds one to calls.
// The two halves of the concatenation, made by copy from literals of the
// method's block (18.2 pushes a literal's address, 17.58 copy-constructs):
// "abcdefghijklmnopqrstuvwx" at byte 0 and "ABCDEFGHIJKLMNOPQRSTUVWX" at 24
// (their bytes in hex).
#define CONCAT_SETUP                                                                 \
  "    59.47 i16 4\n    59.11\n    18.2 i16 4 i16 0 i32 -1 i16 24 i16 0 hex "    \
  "6162636465666768696A6B6C6D6E6F707172737475767778\n    17.58\n"                                            \
  "    59.47 i16 4\n    59.9 i32 24\n    59.11\n    18.2 i16 4 i16 0 i32 -1 i16 24 " \
  "i16 0 hex 4142434445464748494A4B4C4D4E4F505152535455565758\n    17.58\n"
constexpr int32_t CONCAT_ROUNDS = 1000000;

const char* const PROGRAM = R"(
boot 0
class 0 Bench
  statics 8
  method 0 entry
    59.58 i32 10000000
  top:
    59.47 i16 0
    59.10
    59.51 i32 1664525
    59.53
    59.49
    59.47 i16 0
    59.46
    59.11
    4.5 i16 0 i16 1
    59.59 rel top i32 1
    4.7
  method 1
    59.47 i16 0
    59.9 i32 4
    59.10
    59.9 i32 1
    59.47 i16 0
    59.9 i32 4
    59.46
    4.6 i16 4
class 1 TypedBench
  statics 20
  method 0
    59.38 i32 1664525
    59.47 i16 1
    59.9 i32 12
    59.46
    59.58 i32 10000000
  typed:
    59.53
    59.47 i16 1
    59.9 i32 8
    59.46
    59.47 i16 1
    59.11
    59.47 i16 1
    59.9 i32 12
    11.12
    59.47 i16 1
    59.11
    59.47 i16 1
    59.9 i32 8
    11.9
    59.11
    4.5 i16 1 i16 1
    59.59 rel typed i32 1
    4.7
  method 1
    59.47 i16 1
    59.9 i32 4
    59.47 i16 1
    59.9 i32 16
    11.52
    4.6 i16 4
class 2 IntLoop
  statics 20
  method 0
    59.38 i32 1664525
    59.47 i16 2
    59.9 i32 12
    59.46
    59.58 i32 10000000
  int:
    59.53
    59.47 i16 2
    59.9 i32 8
    59.46
    59.47 i16 2
    59.11
    59.47 i16 2
    59.9 i32 12
    11.12
    59.47 i16 2
    59.11
    59.47 i16 2
    59.9 i32 8
    11.9
    59.59 rel int i32 1
    4.7
class 3 CallLoop
  statics 20
  method 0
    59.58 i32 10000000
  calls:
    59.11
    4.5 i16 3 i16 1
    59.59 rel calls i32 1
    4.7
  method 1
    59.47 i16 3
    59.9 i32 4
    59.47 i16 3
    59.9 i32 16
    11.52
    4.6 i16 4
class 4 Concat
  statics 36
  method 0
)" CONCAT_SETUP R"(
    59.58 i32 1000000
  concat:
    59.47 i16 4
    59.47 i16 4
    59.9 i32 12
    59.47 i16 4
    59.9 i32 24
    17.29
    59.59 rel concat i32 1
    4.7
)";
// Instructions run per round of the typed loop: 16 in the body, 6 in the
// called method, the loop's own step.
constexpr int32_t TYPED_INSTRUCTIONS_PER_ROUND = 23;

uint32_t Expected() {
  uint32_t acc = 0;
  for (uint32_t i = 0; i < static_cast<uint32_t>(ROUNDS); ++i) acc = acc * 1664525u + i;
  return acc;
}

bool LoadProgram() {
  static const bool loaded = [] {
    const std::string folder = "/tmp/vyn-bench-script-" + std::to_string(::getpid());
    ::mkdir(folder.c_str(), 0755);
    TEST::BYTE_CODE_ASSEMBLER assembler;
    bool ok = assembler.Parse(PROGRAM) && assembler.WriteFiles(folder);
    VM::CLASS_VM::SetByteCodeFolder(folder.c_str());
    ok = ok && VM::VM_OBJECT::Boot();
    if (ok) VM::VM_OBJECT::RunStaticConstructors();
    for (int32_t i = 0; ok && i < 5; ++i) ok = VM::CLASS_VM::Load(i);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return ok;
  }();
  return loaded;
}

uint32_t StaticWord(int32_t classIndex, int32_t word) {
  uint32_t value;
  std::memcpy(&value, VM::CLASS_VM::GetClass(classIndex)->GetStatics()->m_staticData + 4 * word, 4);
  return value;
}

// Runs method 0 of the class: acc in static word 0, calls in word 1.
void RunLoop(benchmark::State& state, int32_t classIndex, int32_t instructionsPerRound, bool checkAcc = true,
             bool checkCalls = true) {
  if (!LoadProgram()) {
    state.SkipWithError("the program did not load");
    return;
  }
  const uint32_t expected = Expected();
  for (auto _ : state) {
    std::memset(VM::CLASS_VM::GetClass(classIndex)->GetStatics()->m_staticData, 0, 8);
    VM::INTERPRETER* thread = VM::SCHEDULER::StartMethodThread(classIndex, 0);
    VM::SCHEDULER::RunThread(thread, 0);
    if (thread->GetState() != VM::INTERPRETER::END || (checkAcc && StaticWord(classIndex, 0) != expected) ||
        (checkCalls && StaticWord(classIndex, 1) != static_cast<uint32_t>(ROUNDS))) {
      state.SkipWithError("wrong result");
      return;
    }
    VM::SCHEDULER::KillAllThreads();
  }
  state.counters["instr/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * ROUNDS *
                                                     instructionsPerRound,
                                                 benchmark::Counter::kIsRate);
  state.counters["rounds/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * ROUNDS, benchmark::Counter::kIsRate);
}
void BM_ScriptLoop(benchmark::State& state) { RunLoop(state, 0, INSTRUCTIONS_PER_ROUND); }
void BM_ScriptLoopIntInstructions(benchmark::State& state) { RunLoop(state, 1, TYPED_INSTRUCTIONS_PER_ROUND); }
double Smallest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }
double Largest(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

// Per round: 14 in the body and the loop's step.
void BM_IntLoop(benchmark::State& state) { RunLoop(state, 2, 15, true, false); }
// Per round: the null result and the call, 6 in the method, the step.
void BM_CallLoop(benchmark::State& state) { RunLoop(state, 3, 9, false, true); }

// A million concatenations into the string at byte 12 (a local string of
// the thread, released when the next one replaces it).
void BM_ConcatLoop(benchmark::State& state) {
  if (!LoadProgram()) {
    state.SkipWithError("the program did not load");
    return;
  }
  for (auto _ : state) {
    VM::INTERPRETER* thread = VM::SCHEDULER::StartMethodThread(4, 0);
    VM::SCHEDULER::RunThread(thread, 0);
    const auto* text =
        reinterpret_cast<const VYN_STRING*>(VM::CLASS_VM::GetClass(4)->GetStatics()->m_staticData + 12);
    if (thread->GetState() != VM::INTERPRETER::END ||
        std::strcmp(text->GetBuffer(), "abcdefghijklmnopqrstuvwxABCDEFGHIJKLMNOPQRSTUVWX") != 0) {
      state.SkipWithError("wrong result");
      return;
    }
    VM::SCHEDULER::KillAllThreads();
  }
  state.counters["rounds/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * CONCAT_ROUNDS, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ScriptLoop)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Smallest)->ComputeStatistics("max", Largest);
BENCHMARK(BM_ScriptLoopIntInstructions)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", Smallest)
    ->ComputeStatistics("max", Largest);

const char* const LUA_PROGRAM = R"(
local acc, calls = 0, 0
local function count() calls = calls + 1 end
for i = 0, 10000000 - 1 do
  acc = (acc * 1664525 + i) & 0xFFFFFFFF
  count()
end
return acc, calls
)";

const char* const LUA_INT_PROGRAM = R"(
local acc = 0
for i = 0, 10000000 - 1 do
  acc = (acc * 1664525 + i) & 0xFFFFFFFF
end
return acc, 10000000
)";

const char* const LUA_CALL_PROGRAM = R"(
local calls = 0
local function count() calls = calls + 1 end
for i = 0, 10000000 - 1 do
  count()
end
return 0, calls
)";

const char* const LUA_CONCAT_PROGRAM = R"(
local left, right = "abcdefghijklmnopqrstuvwx", "ABCDEFGHIJKLMNOPQRSTUVWX"
local text
for i = 1, 1000000 do
  text = left .. right
end
return text
)";

// Runs the Lua program: its two results must be the loop's acc (when
// checkAcc) and ROUNDS.
void RunLua(benchmark::State& state, const char* program, bool checkAcc) {
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  if (luaL_loadstring(lua, program) != LUA_OK) {
    state.SkipWithError("the Lua program did not load");
    lua_close(lua);
    return;
  }
  const int chunk = luaL_ref(lua, LUA_REGISTRYINDEX);
  const uint32_t expected = Expected();
  for (auto _ : state) {
    lua_rawgeti(lua, LUA_REGISTRYINDEX, chunk);
    if (lua_pcall(lua, 0, 2, 0) != LUA_OK) {
      state.SkipWithError("the Lua program failed");
      break;
    }
    const uint32_t acc = static_cast<uint32_t>(lua_tointeger(lua, -2));
    const lua_Integer calls = lua_tointeger(lua, -1);
    lua_pop(lua, 2);
    if ((checkAcc && acc != expected) || calls != ROUNDS) {
      state.SkipWithError("wrong result");
      break;
    }
  }
  state.counters["rounds/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * ROUNDS, benchmark::Counter::kIsRate);
  lua_close(lua);
}
void BM_LuaIntLoop(benchmark::State& state) { RunLua(state, LUA_INT_PROGRAM, true); }
void BM_LuaCallLoop(benchmark::State& state) { RunLua(state, LUA_CALL_PROGRAM, false); }

void BM_LuaConcatLoop(benchmark::State& state) {
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  if (luaL_loadstring(lua, LUA_CONCAT_PROGRAM) != LUA_OK) {
    state.SkipWithError("the Lua program did not load");
    lua_close(lua);
    return;
  }
  const int chunk = luaL_ref(lua, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(lua, LUA_REGISTRYINDEX, chunk);
    if (lua_pcall(lua, 0, 1, 0) != LUA_OK) {
      state.SkipWithError("the Lua program failed");
      break;
    }
    const char* text = lua_tostring(lua, -1);
    const bool right = text && std::strcmp(text, "abcdefghijklmnopqrstuvwxABCDEFGHIJKLMNOPQRSTUVWX") == 0;
    lua_pop(lua, 1);
    if (!right) {
      state.SkipWithError("wrong result");
      break;
    }
  }
  state.counters["rounds/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * CONCAT_ROUNDS, benchmark::Counter::kIsRate);
  lua_close(lua);
}

void BM_LuaLoop(benchmark::State& state) {
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  if (luaL_loadstring(lua, LUA_PROGRAM) != LUA_OK) {
    state.SkipWithError("the Lua program did not load");
    lua_close(lua);
    return;
  }
  const int chunk = luaL_ref(lua, LUA_REGISTRYINDEX);
  const uint32_t expected = Expected();
  for (auto _ : state) {
    lua_rawgeti(lua, LUA_REGISTRYINDEX, chunk);
    if (lua_pcall(lua, 0, 2, 0) != LUA_OK) {
      state.SkipWithError("the Lua program failed");
      break;
    }
    const uint32_t acc = static_cast<uint32_t>(lua_tointeger(lua, -2));
    const lua_Integer calls = lua_tointeger(lua, -1);
    lua_pop(lua, 2);
    if (acc != expected || calls != ROUNDS) {
      state.SkipWithError("wrong result");
      break;
    }
  }
  state.counters["rounds/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * ROUNDS, benchmark::Counter::kIsRate);
  lua_close(lua);
}
BENCHMARK(BM_LuaLoop)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Smallest)->ComputeStatistics("max", Largest);
BENCHMARK(BM_IntLoop)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Smallest)->ComputeStatistics("max", Largest);
BENCHMARK(BM_LuaIntLoop)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Smallest)->ComputeStatistics("max", Largest);
BENCHMARK(BM_CallLoop)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Smallest)->ComputeStatistics("max", Largest);
BENCHMARK(BM_LuaCallLoop)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Smallest)->ComputeStatistics("max", Largest);
BENCHMARK(BM_ConcatLoop)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Smallest)->ComputeStatistics("max", Largest);
BENCHMARK(BM_LuaConcatLoop)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Smallest)->ComputeStatistics("max", Largest);

}  // namespace

int main(int argc, char** argv) {
  OS::SetLogOutputActive(true);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
