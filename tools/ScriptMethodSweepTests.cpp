// Every method a script may call, of every class of the program that has
// one (the rows of fuzz/Support/ScriptClassRows.h), called through the
// script machine: a thread runs instruction 60.0 over the call block
// [reference][result][arguments] it holds at the top of its stack, as a
// script's call does, in the shapes a script or damaged byte code may give:
//
//   NO_ARGUMENTS   60.0 with n = 0: the method gets a null block;
//   ZEROS          a block of zeros of the method's shape (64 bytes for a
//                  class that publishes none), ending at the stack's top
//                  (the machine adds its read room of zeros);
//   RESULT_AT_END  the result slot ending exactly where script memory ends,
//   RESULT_AT_ODD  aligned, then at an odd address (the bytes after it are
//                  poisoned, those before it must keep their fill);
//   a value class's methods run on a value never made (its words 0), and
//   VALUE_COPIED   on a value made (60.1), copied byte by byte as scripts
//                  copy values, and both deleted (60.2);
//   OTHER_CLASS    the reference holds an object of each other class;
//   REFERENCE_ARGUMENTS  each reference argument of the method's shape
//                  (the first word of a class that publishes none) holds
//                  a probe object of a class no engine code means, and,
//                  when the method keeps it, an object of each class, each
//                  call that kept its object followed by frames of the
//                  engine, so that what the method kept and calls later
//                  (an event processor, a viewport list) runs; no method
//                  of the probe may run.
//
// and, apart (EveryMethodTakesOverlapsAndExtremeNumbers):
//
//   VALUE_IN_ENGINE_MEMORY  a value class's methods (2 and 3 among them)
//                  run on a value whose address is engine memory: each is
//                  refused, the memory unchanged;
//   RESULT_ON_REFERENCE  the result slot is the reference slot, which holds
//                  the object's only count;
//   OUT_ON_REFERENCE  each out slot names the reference slot holding the
//                  object's only count, each reference argument the object
//                  (every word of a block of a class that publishes none,
//                  once each way);
//   EXTREMES       each int of the block -1, INT_MIN, INT_MAX, 0x7FFFFFF0
//                  and each float NaN, infinities, 1e30 (every word of a
//                  block of a class that publishes none), with the
//                  program's singletons made.
//
// The sanitizers are the judges (the log is silent): no method reads or
// writes outside what it is handed, however the call is refused or runs. A
// call the machine refuses is a script error, which is a pass. Calls whose
// effect cannot run in a test are listed in kNotRunHere with the reason.
// Each class is a test of its own (the tests run in shards,
// cmake/TestShards.cmake).
//
// Besides: each method's declared result fits the machine's stand-in, each
// declared argument shape the read room near the stack's top, and each
// shape's result letter its declaration; each row's maker makes an object
// of its class. With --list-script-classes the program prints the class
// id of each row, "class <id>" a line, and ends: the started program's
// test holds those to the classes its scripts may call.
#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <utility>
#include <string>
#include <vector>

#include "3DEngine/Sources/Display/DisplayManager.h"
#include "GameLayer/Sources/Display/Display.h"
#include "GameLayer/Sources/ScriptManager/ScriptManager.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/Communicator.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "VM/Sources/ByteCode/ByteCode.h"
#include "VM/Sources/Interpreter/EngineCall.h"
#include "VM/Sources/Interpreter/Interpreter.h"
#include "fuzz/FuzzQuiet.h"
#include "fuzz/Support/ScriptClassRows.h"
#include "TestKit/Sources/MachineCall.h"

namespace VYN::TEST {
namespace {

enum SWEEP_ROW : uint32_t {
  NO_ARGUMENTS = 1u << 0,
  ZEROS = 1u << 1,
  RESULT_AT_END = 1u << 2,
  RESULT_AT_ODD = 1u << 3,
  VALUE_COPIED = 1u << 4,
  OTHER_CLASS = 1u << 5,
  EVERY_ROW = 0xFFFFFFFFu,
};

// Reference arguments (each 'r' of a method's shape) holding an object of
// each class, each call followed by frames of the engine, so that what the
// method kept and calls later runs.
constexpr uint32_t REFERENCE_ARGUMENTS = 1u << 16;
constexpr int32_t FRAMES_AFTER_REFERENCE_ARGUMENTS = 2;

const char* RowName(uint32_t row) {
  if (row == REFERENCE_ARGUMENTS) return "reference arguments holding each class, frames after";
  switch (row) {
    case NO_ARGUMENTS: return "no arguments";
    case ZEROS: return "zeros";
    case RESULT_AT_END: return "result at the end of script memory";
    case RESULT_AT_ODD: return "result at an odd address at the end of script memory";
    case VALUE_COPIED: return "value made, copied and both deleted";
    case OTHER_CLASS: return "reference holding another class";
    default: return "?";
  }
}

struct SKIPPED_CALL {
  int32_t classId;
  int32_t method;  // -1: every method
  uint32_t rows;
  const char* reason;
};

// Calls whose effect cannot run inside a test program. None at present:
// the program's exit (the kernel's quit method) only posts the quit
// message, which no message loop reads here, so the sweep calls it.
const SKIPPED_CALL kNotRunHere[] = {
    {0, 0, 0, nullptr},
};

const SKIPPED_CALL* Skipped(int32_t classId, int32_t method, uint32_t row) {
  for (const SKIPPED_CALL& call : kNotRunHere)
    if (call.reason != nullptr && call.classId == classId && (call.method == -1 || call.method == method) &&
        (call.rows & row) != 0)
      return &call;
  return nullptr;
}

// A block of engine memory (below 4 GB) that is script memory from its
// start up to `end`, filled with FILL, with poisoned bytes after `end`: a
// slot placed to end at `end` ends exactly where script memory does.
class SCRIPT_BLOCK {
 public:
  static constexpr uint8_t FILL = 0xA5;
  static constexpr size_t GUARD = 32;
  explicit SCRIPT_BLOCK(size_t size) : m_size(size) {
    m_base = new uint8_t[size + GUARD];
    std::memset(m_base, FILL, size);
    ASAN_POISON_MEMORY_REGION(m_base + size, GUARD);
    VM::SCRIPT_MEMORY::AddBlock(m_base, static_cast<int64_t>(size));
  }
  ~SCRIPT_BLOCK() {
    VM::SCRIPT_MEMORY::RemoveBlock(m_base);
    ASAN_UNPOISON_MEMORY_REGION(m_base + m_size, GUARD);
    delete[] m_base;
  }
  SCRIPT_BLOCK(const SCRIPT_BLOCK&) = delete;
  SCRIPT_BLOCK& operator=(const SCRIPT_BLOCK&) = delete;
  uint8_t* Begin() const { return m_base; }
  uint8_t* End() const { return m_base + m_size; }
  uint32_t Word(const uint8_t* at) const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(at)); }
  // Whether the bytes from the start up to `until` keep their fill.
  bool KeptFillUpTo(const uint8_t* until) const {
    return std::all_of(m_base, const_cast<uint8_t*>(until), [](uint8_t byte) { return byte == FILL; });
  }

 private:
  uint8_t* m_base;
  size_t m_size;
};

// 60.1 (make) or 60.2 (delete) of a value of the class at the slot.
void MakeOrDeleteValue(int32_t classId, uint8_t index, uint32_t slot) {
  std::vector<uint8_t> stack;
  PutWord(stack, slot);
  PutWord(stack, 0);
  std::vector<uint8_t> code;
  Instruction(code, 60, index, {classId, 0});
  Instruction(code, 4, 7, {});
  RunOnThread(code, stack);
}

// What the sweep knows of one method of a class: the row that declares its
// shape (or the class's first row), and the shape (letters of no known
// arguments for a class that publishes none).
struct METHOD_ENTRY {
  int32_t number;
  const FUZZ::SCRIPT_CLASS_ROW* row;
  const char* arguments;  // null: unknown
  char result;
};

constexpr size_t PLAIN_ARGUMENT_BYTES = 64;

// A class a script names, with the rows that stand for it.
struct SWEPT_CLASS {
  int32_t classId;
  std::string name;
  std::vector<const FUZZ::SCRIPT_CLASS_ROW*> rows;
};

const std::vector<SWEPT_CLASS>& SweptClasses() {
  static const std::vector<SWEPT_CLASS> classes = [] {
    FUZZ::PrepareScriptClasses();
    std::vector<SWEPT_CLASS> made;
    std::map<int32_t, size_t> places;
    for (const FUZZ::SCRIPT_CLASS_ROW& row : FUZZ::GetScriptClassRows()) {
      auto [place, added] = places.emplace(row.covers, made.size());
      if (added) {
        KCOM::CLASS_DESCRIPTOR* named = FindClassDescriptor(row.covers);
        std::string name = named != nullptr ? named->GetName().GetBuffer() : "";
        for (char& c : name)
          if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        made.push_back({row.covers, "C" + std::to_string(row.covers < 0 ? -row.covers : row.covers) +
                                        (row.covers < 0 ? "m_" : "_") + name,
                        {}});
      }
      made[place->second].rows.push_back(&row);
    }
    return made;
  }();
  return classes;
}

std::vector<METHOD_ENTRY> MethodsOf(const SWEPT_CLASS& swept, const KCOM::CLASS_DESCRIPTOR& named) {
  std::vector<METHOD_ENTRY> methods;
  for (int32_t n = 0; n < named.GetMethodCount(); ++n) {
    if (!VM::IsScriptCallable(named, n)) continue;
    METHOD_ENTRY entry{n, swept.rows.front(), nullptr, '-'};
    for (const FUZZ::SCRIPT_CLASS_ROW* row : swept.rows) {
      int32_t count = 0;
      const KSERV::SCRIPT_METHOD_SIGNATURE* shapes = row->signatures ? row->signatures(count) : nullptr;
      for (int32_t i = 0; i < count && entry.arguments == nullptr; ++i)
        if (shapes[i].number == n) entry = {n, row, shapes[i].arguments, shapes[i].result};
    }
    methods.push_back(entry);
  }
  return methods;
}

// One object of each class the rows make, made once per process: what an
// other-class reference holds.
const std::vector<COM_INSTANCE>& HeldObjects() {
  static std::vector<COM_INSTANCE>* held = [] {
    auto* objects = new std::vector<COM_INSTANCE>();
    std::map<int32_t, bool> seen;
    for (const SWEPT_CLASS& swept : SweptClasses()) {
      COM_INSTANCE object = FUZZ::MakeScriptClassObject(*swept.rows.front());
      if (object.IsNull() || !seen.emplace(object.GetHandle()->GetClassId(), true).second) continue;
      objects->push_back(object);
    }
    return objects;
  }();
  return *held;
}

// An object of the held ones whose class derives from the class (null when
// none does).
COM_INSTANCE DerivedObject(int32_t classId) {
  for (const COM_INSTANCE& object : HeldObjects()) {
    KCOM::COMMUNICATOR* communicator = object.GetCommunicator(0);
    KCOM::CLASS_DESCRIPTOR* made = communicator != nullptr ? communicator->GetDescriptor(true) : nullptr;
    if (made != nullptr && made->IsKindOf(classId)) return object;
  }
  return COM_INSTANCE();
}

// An object of a class no engine code means: each of its methods past the
// system ones notes that it ran. Engine code that calls one called a method
// by number on an object of another class than the one it meant.
class PROBE_OBJECT : public KCOM::COMMUNICATOR {
 public:
  static constexpr int32_t CLASS_ID = 6858;
  static constexpr int32_t METHOD_COUNT = 400;
  using COMMUNICATOR::COMMUNICATOR;

  static KCOM::COMMUNICATOR_DESCRIPTOR* Descriptor() {
    static KCOM::COMMUNICATOR_DESCRIPTOR* descriptor = [] {
      auto* d = new KCOM::COMMUNICATOR_DESCRIPTOR(VYN_STRING("PROBE_OBJECT"), CLASS_ID, nullptr,
                                                  static_cast<int32_t>(sizeof(PROBE_OBJECT)), &Init, VYN_STRING(""));
      d->Init();
      return d;
    }();
    return descriptor;
  }
  static COM_INSTANCE Create() {
    COM_INSTANCE reference;
    reference.CreateNewFromDescriptor(Descriptor(), VYN_STRING(""));
    return reference;
  }
  static std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
  }

 private:
  static int32_t Construct(void* self, void*, void* arguments) {
    new (self) PROBE_OBJECT(Descriptor(), static_cast<COM_HANDLE*>(arguments));
    return 0;
  }
  static int32_t Destruct(void* self, void*, void*) {
    static_cast<PROBE_OBJECT*>(static_cast<KCOM::COMMUNICATOR*>(self))->~PROBE_OBJECT();
    return 0;
  }
  template <int32_t N>
  static int32_t Noted(void*, void*, void*) {
    Calls().push_back("its method " + std::to_string(N) + " ran");
    return 0;
  }
  template <int32_t... N>
  static constexpr std::array<METHOD_CALLBACK, sizeof...(N)> NotedMethods(std::integer_sequence<int32_t, N...>) {
    return {&Noted<N>...};
  }
  static void Init(KCOM::CLASS_DESCRIPTOR* descriptor) {
    static constexpr std::array<METHOD_CALLBACK, METHOD_COUNT> noted =
        NotedMethods(std::make_integer_sequence<int32_t, METHOD_COUNT>());
    descriptor->SetConstructDestruct(&Construct, &Destruct);
    // One descriptor for every method past the base's: they declare nothing.
    METHOD_DESCRIPTOR* plain = new METHOD_DESCRIPTOR();
    for (int32_t n = descriptor->GetMethodCount(); n < METHOD_COUNT; ++n) descriptor->AddMethod(n, plain, noted[n]);
  }
};

class ScriptMethodSweep : public testing::TestWithParam<size_t> {
 protected:
  void SetUp() override {
    FUZZ::PrepareScriptClasses();
    VM::INTERPRETER::SetIgnoreSuspension(true);
    VM::INTERPRETER::SetDynamicTracking(true);
  }
  void TearDown() override {
    VM::INTERPRETER::SetDynamicTracking(false);
    VM::INTERPRETER::SetIgnoreSuspension(false);
    FUZZ::ReleaseScriptClassObjects();
  }

  // Whether the call is made; a skipped one is named once.
  bool Runs(int32_t classId, int32_t n, uint32_t row) {
    const SKIPPED_CALL* skipped = Skipped(classId, n, row);
    if (skipped == nullptr) return true;
    RecordProperty("skipped_" + std::to_string(n) + "_" + std::to_string(row), skipped->reason);
    std::printf("  not called: class %d method %d, %s: %s\n", classId, n, RowName(row), skipped->reason);
    return false;
  }

  // The call of method n with the result slot given (its block's fill
  // before the slot must stay).
  void Call(int32_t classId, const METHOD_ENTRY& method, uint32_t reference, const SCRIPT_BLOCK* resultBlock,
            uint8_t* result, const std::vector<uint8_t>& arguments, uint32_t row) {
    if (!Runs(classId, method.number, row)) return;
    if (result != nullptr) std::memset(result, 0, static_cast<size_t>(resultBlock->End() - result));
    if (!CallThroughMachine(classId, method.number, reference, result ? resultBlock->Word(result) : 0, arguments))
      ++m_refused;
    if (resultBlock != nullptr)
      EXPECT_TRUE(resultBlock->KeptFillUpTo(result))
          << "class " << classId << " method " << method.number << " (" << RowName(row)
          << ") wrote before its result slot";
    ++m_calls;
  }

  // Method n with every reference argument of its shape holding a probe
  // object (of a class no engine code means), on the object the reference
  // slot names. A method that keeps it (its count rose) is called again
  // with each held object in turn; each call that kept its object is
  // followed by frames of the engine (the script manager's steps: running
  // actions, movies, shots, timers, the display ...), where what it kept
  // is called. No method of the probe may run.
  void CallWithReferenceArguments(int32_t classId, const METHOD_ENTRY& method, uint32_t reference,
                                  const std::vector<uint8_t>& zeros, size_t resultSize) {
    // A class that publishes no shape gets the object in its first word.
    const char* letters = method.arguments != nullptr ? method.arguments : "r";
    if (std::strchr(letters, 'r') == nullptr || !Runs(classId, method.number, REFERENCE_ARGUMENTS)) return;
    auto callHolding = [&](const COM_INSTANCE& other) {
      std::vector<uint8_t> block = zeros;
      size_t at = 0;
      for (const char* letter = letters; *letter != '\0'; ++letter) {
        if (*letter == 'r' && at + 4 <= block.size()) {
          const uint32_t word = other.GetWord();
          std::memcpy(block.data() + at, &word, 4);
        }
        at += static_cast<size_t>(KSERV::SignatureLetterSize(*letter));
      }
      const uint32_t counted = other.GetHandle()->GetReferenceCount();
      SCRIPT_BLOCK room(resultSize + 16);
      Call(classId, method, reference, &room, room.Begin() + 8, block, REFERENCE_ARGUMENTS);
      const bool kept = other.GetHandle()->GetReferenceCount() > counted;
      if (kept)
        for (int32_t frame = 0; frame < FRAMES_AFTER_REFERENCE_ARGUMENTS; ++frame) SINT::SCRIPT_MANAGER::Update();
      return kept;
    };
    // The display and its manager, as the program has them (what a class's
    // run made goes with its objects).
    SINT::DISPLAY::Instance();
    DISPLAY_MANAGER::GetInstance();
    const COM_INSTANCE probe = PROBE_OBJECT::Create();
    PROBE_OBJECT::Calls().clear();
    if (callHolding(probe))
      for (const COM_INSTANCE& other : HeldObjects()) callHolding(other);
    for (const std::string& call : PROBE_OBJECT::Calls())
      ADD_FAILURE() << "class " << classId << " method " << method.number << " kept a probe object, then " << call;
    PROBE_OBJECT::Calls().clear();
  }

  int32_t m_calls = 0;
  int32_t m_refused = 0;
};

int32_t DeclaredResultSize(const KCOM::CLASS_DESCRIPTOR& named, int32_t n) {
  const METHOD_DESCRIPTOR* declared = named.GetMethodDescriptor(n);
  return std::max(declared ? declared->GetResultSize() : METHOD_DESCRIPTOR::DEFAULT_RESULT_SIZE, 1);
}

TEST_P(ScriptMethodSweep, EveryMethodTakesTheHostileShapes) {
  const SWEPT_CLASS& swept = SweptClasses()[GetParam()];
  KCOM::CLASS_DESCRIPTOR* named = FindClassDescriptor(swept.classId);
  ASSERT_NE(named, nullptr) << swept.name;
  const bool onObject = named->IsCommunicatorClass() && !named->IsSingletonClass();
  const bool onValue = !named->IsCommunicatorClass() && !named->IsSingletonClass();
  const size_t valueSize = static_cast<size_t>(std::max(named->GetInstanceSize(), 1));
  for (const METHOD_ENTRY& method : MethodsOf(swept, *named)) {
    const size_t shapeBytes = method.arguments != nullptr
                                  ? static_cast<size_t>(KSERV::ArgumentBlockSize(method.arguments))
                                  : PLAIN_ARGUMENT_BYTES;
    const std::vector<uint8_t> zeros(shapeBytes, 0);
    const size_t resultSize = static_cast<size_t>(DeclaredResultSize(*named, method.number));
    // The reference slot (a fresh object of the row for each method) or
    // the value, never made: its words 0.
    SCRIPT_BLOCK self(onValue ? valueSize : 4);
    std::memset(self.Begin(), 0, onValue ? valueSize : 4);
    COM_INSTANCE target = onObject ? FUZZ::MakeScriptClassObject(*method.row) : COM_INSTANCE();
    // The slot holds a count of its own, as a script's slot does: it goes
    // with the next object held (the method may have set another).
    auto hold = [&](const COM_INSTANCE& object) {
      if (!onObject) return;
      alignas(COM_INSTANCE) unsigned char count[sizeof(COM_INSTANCE)];
      std::memcpy(count, self.Begin(), 4);
      std::launder(reinterpret_cast<COM_INSTANCE*>(count))->~COM_INSTANCE();
      new (count) COM_INSTANCE(object);
      std::memcpy(self.Begin(), count, 4);
    };
    // A class that makes no object of its own (an abstract one) is called
    // on an object of a class derived from it, as a script's reference of
    // that class holds one.
    if (onObject && target.IsNull()) target = DerivedObject(swept.classId);
    hold(target);
    const uint32_t reference = self.Word(self.Begin());
    {
      SCRIPT_BLOCK room(resultSize + 16);
      Call(swept.classId, method, reference, &room, room.Begin() + 8, {}, NO_ARGUMENTS);
      Call(swept.classId, method, reference, &room, room.Begin() + 8, zeros, ZEROS);
    }
    {
      SCRIPT_BLOCK end(resultSize);
      Call(swept.classId, method, reference, &end, end.Begin(), zeros, RESULT_AT_END);
    }
    {
      SCRIPT_BLOCK odd(resultSize + 1);
      Call(swept.classId, method, reference, &odd, odd.Begin() + 1, zeros, RESULT_AT_ODD);
    }
    if (onValue && Runs(swept.classId, method.number, VALUE_COPIED)) {
      SCRIPT_BLOCK made(valueSize);
      SCRIPT_BLOCK copy(valueSize);
      std::memset(made.Begin(), 0, valueSize);
      MakeOrDeleteValue(swept.classId, 1, made.Word(made.Begin()));
      std::memcpy(copy.Begin(), made.Begin(), valueSize);
      SCRIPT_BLOCK room(resultSize + 16);
      Call(swept.classId, method, copy.Word(copy.Begin()), &room, room.Begin() + 8, zeros, VALUE_COPIED);
      MakeOrDeleteValue(swept.classId, 2, made.Word(made.Begin()));
      MakeOrDeleteValue(swept.classId, 2, copy.Word(copy.Begin()));
    }
    if (onObject && Runs(swept.classId, method.number, OTHER_CLASS)) {
      for (const COM_INSTANCE& other : HeldObjects()) {
        if (other.IsNull() || other.GetHandle()->GetClassId() == swept.classId) continue;
        hold(other);
        SCRIPT_BLOCK room(resultSize + 16);
        Call(swept.classId, method, reference, &room, room.Begin() + 8, zeros, OTHER_CLASS);
      }
    }
    if (!onValue) CallWithReferenceArguments(swept.classId, method, reference, zeros, resultSize);
    hold(COM_INSTANCE());
  }
  if (onObject && DerivedObject(swept.classId).IsNull() && FUZZ::MakeScriptClassObject(*swept.rows.front()).IsNull())
    std::printf("  class %d: no object of it or of a class derived from it; its methods are refused\n",
                swept.classId);
  RecordProperty("calls", m_calls);
  RecordProperty("refused", m_refused);
  std::printf("  class %d: %d calls, %d refused by the machine or the method\n", swept.classId, m_calls, m_refused);
}

// ---- slots that overlap, values in engine memory, extreme numbers ----

enum OVERLAP_ROW : uint32_t {
  VALUE_IN_ENGINE_MEMORY = 1u << 16,
  RESULT_ON_REFERENCE = 1u << 17,
  OUT_ON_REFERENCE = 1u << 18,
  EXTREMES = 1u << 19,
};

const char* OverlapRowName(uint32_t row) {
  switch (row) {
    case VALUE_IN_ENGINE_MEMORY: return "value in engine memory";
    case RESULT_ON_REFERENCE: return "result slot on the reference slot";
    case OUT_ON_REFERENCE: return "out slots and reference arguments naming the reference slot";
    case EXTREMES: return "extreme numbers";
    default: return "?";
  }
}

constexpr int32_t EXTREME_INTS[] = {-1, INT32_MIN, INT32_MAX, 0x7FFFFFF0};
const float EXTREME_FLOATS[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(), 1e30f};

// An argument block of the method's shape (PLAIN_ARGUMENT_BYTES of words
// for a class that publishes none): each int `number`, each float (and
// each component of a vector, point, angle or quaternion) `real`, each out
// slot `out`, each reference `reference`; the rest zeros. A block without
// a shape gets `plain` in every word.
std::vector<uint8_t> ShapedBlock(const char* shape, int32_t number, float real, uint32_t out, uint32_t reference,
                                 uint32_t plain) {
  std::vector<uint8_t> block;
  if (shape == nullptr) {
    for (size_t i = 0; i < PLAIN_ARGUMENT_BYTES / 4; ++i) PutWord(block, plain);
    return block;
  }
  for (const char* c = shape; *c != '\0'; ++c) {
    switch (*c) {
      case 'i': PutWord(block, static_cast<uint32_t>(number)); break;
      case 'f':
      case 'a':
      case 'v':
      case 'q':
      case 'p':
        for (int32_t k = 0; k < KSERV::SignatureLetterSize(*c) / 4; ++k) PutWord(block, std::bit_cast<uint32_t>(real));
        break;
      case 'o': PutWord(block, out); break;
      case 'r': PutWord(block, reference); break;
      default: block.insert(block.end(), static_cast<size_t>(KSERV::SignatureLetterSize(*c)), 0); break;
    }
  }
  return block;
}

// A call whose reference slot holds the only count of a new object of the
// row (the object lives on only through the slot), laid out by `place`:
// the slot at the start of a block of script memory of `bytes`. Afterwards
// a slot that still names an object lets go of its count (an out slot
// stored there counted its object; a result over it holds no object).
class ONLY_COUNT_SLOT {
 public:
  ONLY_COUNT_SLOT(const FUZZ::SCRIPT_CLASS_ROW& row, int32_t classId, size_t bytes)
      : m_block(std::max<size_t>(bytes, 4)) {
    std::memset(m_block.Begin(), 0, std::max<size_t>(bytes, 4));
    COM_INSTANCE object = FUZZ::MakeScriptClassObject(row);
    if (object.IsNull()) object = DerivedObject(classId);
    if (object.IsNull()) return;
    m_handle = object.GetHandle();
    new (m_count) COM_INSTANCE(object);
    std::memcpy(m_block.Begin(), m_count, 4);
  }
  ~ONLY_COUNT_SLOT() {
    const uint32_t word = Word();
    std::memset(m_block.Begin(), 0, 4);
    if (word == 0 || !COM_HANDLE::IsHandleAddress(reinterpret_cast<const void*>(static_cast<uintptr_t>(word)))) return;
    std::memcpy(m_count, &word, 4);
    std::launder(reinterpret_cast<COM_INSTANCE*>(m_count))->~COM_INSTANCE();
  }
  ONLY_COUNT_SLOT(const ONLY_COUNT_SLOT&) = delete;
  ONLY_COUNT_SLOT& operator=(const ONLY_COUNT_SLOT&) = delete;
  bool HasObject() const { return m_handle != nullptr; }
  const SCRIPT_BLOCK& Block() const { return m_block; }
  uint32_t SlotWord() const { return m_block.Word(m_block.Begin()); }
  uint32_t ObjectWord() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_handle)); }

 private:
  uint32_t Word() const {
    uint32_t word = 0;
    std::memcpy(&word, m_block.Begin(), 4);
    return word;
  }
  SCRIPT_BLOCK m_block;
  COM_HANDLE* m_handle = nullptr;
  alignas(COM_INSTANCE) unsigned char m_count[sizeof(COM_INSTANCE)] = {};
};

TEST_P(ScriptMethodSweep, EveryMethodTakesOverlapsAndExtremeNumbers) {
  const SWEPT_CLASS& swept = SweptClasses()[GetParam()];
  KCOM::CLASS_DESCRIPTOR* named = FindClassDescriptor(swept.classId);
  ASSERT_NE(named, nullptr) << swept.name;
  const bool onObject = named->IsCommunicatorClass() && !named->IsSingletonClass();
  const bool onValue = !named->IsCommunicatorClass() && !named->IsSingletonClass();
  const size_t valueSize = static_cast<size_t>(std::max(named->GetNativeDescriptor()->GetInstanceSize(), 1));
  // The program's singletons, made as a running program has them (what a
  // method reaches through one then runs).
  for (KCOM::CLASS_DESCRIPTOR* descriptor : std::vector<KCOM::CLASS_DESCRIPTOR*>(GetClassDescriptorList()))
    if (KCOM::SINGLETON_DESCRIPTOR* singleton = descriptor->AsSingleton()) singleton->GetInstance();
  std::string wrong;
  for (const METHOD_ENTRY& method : MethodsOf(swept, *named)) {
    const std::string at = "\n  method " + std::to_string(method.number) + ", ";
    const size_t resultSize = static_cast<size_t>(DeclaredResultSize(*named, method.number));
    const std::vector<uint8_t> zeros = ShapedBlock(method.arguments, 0, 0.0f, 0, 0, 0);
    if (onValue && named->GetNativeDescriptor()->GetInstanceSize() > 0 &&
        Runs(swept.classId, method.number, VALUE_IN_ENGINE_MEMORY)) {
      constexpr uint8_t ENGINE_FILL = 0x6B;
      std::vector<uint8_t> engine(valueSize + 16, ENGINE_FILL);
      SCRIPT_BLOCK room(resultSize + 16);
      if (CallThroughMachine(swept.classId, method.number, room.Word(engine.data()), room.Word(room.Begin() + 8),
                             zeros))
        wrong += at + OverlapRowName(VALUE_IN_ENGINE_MEMORY) + ": called";
      if (!std::all_of(engine.begin(), engine.end(), [](uint8_t b) { return b == ENGINE_FILL; }))
        wrong += at + OverlapRowName(VALUE_IN_ENGINE_MEMORY) + ": the engine's bytes changed";
      ++m_calls;
    }
    if (onObject && Runs(swept.classId, method.number, RESULT_ON_REFERENCE)) {
      ONLY_COUNT_SLOT slot(*method.row, swept.classId, resultSize);
      if (slot.HasObject()) {
        if (!CallThroughMachine(swept.classId, method.number, slot.SlotWord(), slot.SlotWord(), zeros)) ++m_refused;
        ++m_calls;
      }
    }
    if (onObject && Runs(swept.classId, method.number, OUT_ON_REFERENCE)) {
      for (const bool outSlots : {true, false}) {
        if (method.arguments != nullptr && !outSlots) break;
        ONLY_COUNT_SLOT slot(*method.row, swept.classId, 4);
        if (!slot.HasObject()) break;
        SCRIPT_BLOCK room(resultSize + 16);
        const std::vector<uint8_t> block =
            ShapedBlock(method.arguments, 0, 0.0f, slot.SlotWord(), slot.ObjectWord(),
                        outSlots ? slot.SlotWord() : slot.ObjectWord());
        if (!CallThroughMachine(swept.classId, method.number, slot.SlotWord(), room.Word(room.Begin() + 8), block))
          ++m_refused;
        ++m_calls;
      }
    }
    if (Runs(swept.classId, method.number, EXTREMES)) {
      SCRIPT_BLOCK self(onValue ? valueSize : 4);
      std::memset(self.Begin(), 0, onValue ? valueSize : 4);
      for (size_t k = 0; k < std::size(EXTREME_INTS); ++k) {
        for (const bool asFloats : {false, true}) {
          if (method.arguments != nullptr && asFloats) break;
          const uint32_t plain =
              asFloats ? std::bit_cast<uint32_t>(EXTREME_FLOATS[k]) : static_cast<uint32_t>(EXTREME_INTS[k]);
          const std::vector<uint8_t> block =
              ShapedBlock(method.arguments, EXTREME_INTS[k], EXTREME_FLOATS[k], 0, 0, plain);
          SCRIPT_BLOCK room(resultSize + 16);
          if (onObject) {
            ONLY_COUNT_SLOT slot(*method.row, swept.classId, 4);
            if (!slot.HasObject()) continue;
            if (!CallThroughMachine(swept.classId, method.number, slot.SlotWord(), room.Word(room.Begin() + 8),
                                    block))
              ++m_refused;
          } else if (!CallThroughMachine(swept.classId, method.number, self.Word(self.Begin()),
                                         room.Word(room.Begin() + 8), block)) {
            ++m_refused;
          }
          ++m_calls;
        }
      }
    }
  }
  EXPECT_TRUE(wrong.empty()) << "class " << swept.classId << ":" << wrong;
  RecordProperty("calls", m_calls);
  RecordProperty("refused", m_refused);
  std::printf("  class %d: %d calls (overlaps and extremes), %d refused by the machine or the method\n", swept.classId,
              m_calls, m_refused);
}

std::string ClassName(const testing::TestParamInfo<size_t>& info) { return SweptClasses()[info.param].name; }

std::vector<size_t> SweptClassPlaces() {
  std::vector<size_t> places(SweptClasses().size());
  for (size_t i = 0; i < places.size(); ++i) places[i] = i;
  return places;
}

INSTANTIATE_TEST_SUITE_P(EveryClass, ScriptMethodSweep, testing::ValuesIn(SweptClassPlaces()), ClassName);

// What the machine hands a method must hold what the method declares: its
// result fits the aligned stand-in of an unaligned slot, its argument shape
// the read room after a block at the stack's top, and a shape's result
// letter names the size and kind its declaration gives.
TEST(ScriptMethodDeclarations, FitTheRoomTheMachineGives) {
  FUZZ::PrepareScriptClasses();
  std::string wrong;
  for (const SWEPT_CLASS& swept : SweptClasses()) {
    const KCOM::CLASS_DESCRIPTOR* named = FindClassDescriptor(swept.classId);
    if (named == nullptr) continue;
    for (const METHOD_ENTRY& method : MethodsOf(swept, *named)) {
      const std::string at = "\n  class " + std::to_string(swept.classId) + " method " + std::to_string(method.number);
      const METHOD_DESCRIPTOR* declared = named->GetMethodDescriptor(method.number);
      const int32_t size = declared ? declared->GetResultSize() : METHOD_DESCRIPTOR::DEFAULT_RESULT_SIZE;
      if (size > VM::RESULT_STAND_IN_BYTES) wrong += at + ": a result of " + std::to_string(size) + " bytes";
      if (method.arguments == nullptr) continue;
      if (KSERV::ArgumentBlockSize(method.arguments) > VM::ARGUMENT_READ_ROOM)
        wrong += at + ": arguments of " + std::to_string(KSERV::ArgumentBlockSize(method.arguments)) + " bytes";
      const RETURN_TYPE_RECORD* returns = declared ? declared->GetReturnType() : nullptr;
      const KCOM::CLASS_DESCRIPTOR* type = returns ? returns->GetType() : nullptr;
      const bool text = type != nullptr && type->HasClassId(KCOM::CLASS_ID_STRING_TYPE);
      const bool reference = type != nullptr && type->IsCommunicatorClass();
      if (KSERV::SignatureLetterSize(method.result) > size)
        wrong += at + ": its shape's result '" + method.result + "' is wider than the " + std::to_string(size) +
                 " bytes declared";
      if ((method.result == 's') != text) wrong += at + ": its shape's result and its declaration differ on a text";
      if ((method.result == 'r') != reference)
        wrong += at + ": its shape's result and its declaration differ on a reference";
    }
  }
  EXPECT_TRUE(wrong.empty()) << "methods whose declaration does not hold:" << wrong;
}

// Each maker of the fixed rows makes an object of the class its row stands
// for (the object a script's reference of that class would hold).
TEST(ScriptMethodDeclarations, EachMakerMakesAnObjectOfItsClass) {
  FUZZ::PrepareScriptClasses();
  std::string wrong;
  for (const FUZZ::SCRIPT_CLASS_ROW& row : FUZZ::GetScriptClassRows()) {
    if (row.make == nullptr || !row.descriptor->IsCommunicatorClass() || row.descriptor->IsSingletonClass()) continue;
    const COM_INSTANCE object = FUZZ::MakeScriptClassObject(row);
    KCOM::COMMUNICATOR* communicator = object.IsNull() ? nullptr : object.GetCommunicator(0);
    KCOM::CLASS_DESCRIPTOR* made = communicator != nullptr ? communicator->GetDescriptor(true) : nullptr;
    if (made == nullptr || !made->IsKindOf(row.covers))
      wrong += "\n  class " + std::to_string(row.covers) +
               (made != nullptr ? ": an object of class " + std::to_string(made->GetClassId()) : ": no object");
  }
  FUZZ::ReleaseScriptClassObjects();
  EXPECT_TRUE(wrong.empty()) << "rows whose maker makes no object of their class:" << wrong;
}

}  // namespace
}  // namespace VYN::TEST

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--list-script-classes") != 0) continue;
    VYN::FUZZ::PrepareScriptClasses();
    for (const VYN::FUZZ::SCRIPT_CLASS_ROW& row : VYN::FUZZ::GetScriptClassRows()) std::printf("class %d\n", row.covers);
    return 0;
  }
  // Hundreds of thousands of calls, most refused with a warning: the log
  // drops them, and failure reports return instead of ending the run.
  VYN::FUZZ::Silence();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
