// Engine methods called by number with argument blocks made from the input,
// as the script machine calls them: through its engine call
// (VM::CallEngineMethod), from a reference slot, a result slot and an
// argument block that lie in script memory. Each call takes from the input:
// one byte for the class (a row of ScriptClassRows.h), one for the method (an entry
// of the class's declared shapes, or, from 0xF9 up, one of the system
// methods 0 to 6 with no arguments), then the argument block of the
// declared size: value bytes as they come (zeros past the end of the
// input); a reference slot as one byte that picks an object of the table of
// live objects (or none, or a word that is no object; from 0xF0 up, an
// address of script or engine memory: PlaceWord); a text as one byte of
// length and that many characters made into a live string (with the top
// bit set: three words from twelve bytes, a buffer in script or engine
// memory, a huge length among them: TextWords, which the method must
// refuse as a text); an out address as one byte that places it at the
// start of a scratch block of script memory, in the block's last word (a
// value wider than a word does not fit there), in engine memory outside
// every script block, or nowhere (null), or from 0xF0 up at a place of
// PlaceWord. A class that publishes no shapes takes any method of its
// table by number and, after the method byte, a count of words (up to 16)
// and the words, each a kind byte and its bytes: raw, zero, a live object,
// a place of PlaceWord, a text of raw words or a live text. A class byte of
// 0xFF puts the live object that the next byte picks, of whatever class,
// in the next call's reference slot; 0xFE puts that slot (or a value
// type's value) a byte into its block; 0xFD picks row 0xFD and on with the
// next byte. Calls repeat until the input ends; then every object made for
// the input goes (objects are made when the input first uses them), and so
// does every singleton instance it made (the display, its manager, the game
// settings ...), what the game layer keeps for frames to come (no frame is
// drawn), the elements every basic loading screen shows and the script
// memory (cleared, the counts its words held given
// back as at the machine's stop): a finding replays from its own input.
// VYN_FUZZ_TRACE_CALLS names each call on standard error.
//
// What must hold whatever the bytes: nothing is read or written outside the
// blocks handed over (the engine memory outside the script blocks, static
// and on the engine heap, keeps its bytes), no system method whose callback
// takes the object itself is called, no failure report ends the run (they
// go to the log), and a reference or text result is a value that can be
// released.
//
// Every class whose methods a script may call has a row: the rows, their
// objects and the live objects are fuzz/Support/ScriptClassRows.h's, which
// the method sweep (tools/ScriptMethodSweepTests.cpp) shares and the
// started program's tests hold to the program's classes. Seeds name rows of
// the fixed table only: the numbers of the others move as classes are
// added.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <new>
#include <sanitizer/asan_interface.h>
#include <vector>

#include "FuzzClasses.h"
#include "FuzzFlatSupport.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "KernelServ/Sources/KernelObject/MethodSignature.h"
#include "Support/ScriptClassRows.h"
#include "TestKit/Sources/ScriptMemoryBlock.h"
#include "VM/Sources/Interpreter/EngineCall.h"
#include "VM/Sources/Interpreter/Interpreter.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using namespace VYN;


class INPUT {
 public:
  INPUT(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Empty() const { return m_position >= m_size; }
  uint8_t Byte() { return m_position < m_size ? m_data[m_position++] : 0; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_position = 0;
};

// Script-visible scratch memory lies with the program's static data, below
// 4 GB like every address a script passes. Out values go to its start or
// its last word.
alignas(16) uint8_t g_scratch[64];
// Engine memory no script block holds: an out value placed here must be
// refused, so its bytes never change.
alignas(16) uint8_t g_outside[64];
// The result goes at the end of this block, in as many bytes as its method
// declares, so that a method writing more than it declares writes past the
// block.
alignas(16) uint8_t g_result[64];
// The argument block ends where this one does: a method reading more than
// its shape declares reads past it.
alignas(16) uint8_t g_arguments[256];
// The reference slot of the call, at its start or a byte in.
alignas(4) uint8_t g_self[8];
// The value a value type's method works on, in script memory, at its
// start or a byte in.
alignas(16) uint8_t g_value[20];
// A script variable of its own: a method that takes a word naming it for
// an object and counts the object writes past its end, into the guard the
// address sanitizer keeps after static data.
alignas(16) uint8_t g_variable[8];
// An engine heap block that no script block holds, its bytes a fill with a
// NUL at ENGINE_BLOCK_NUL: a word naming it (a reference, a text's buffer,
// an out value) must be refused, so its bytes never change. A guard is
// asked for beyond its size and poisoned, so that no read past its end
// goes unseen in the room the heap rounds its size up to.
uint8_t* g_engineBlock = nullptr;
constexpr size_t ENGINE_BLOCK_SIZE = 48;
constexpr size_t ENGINE_BLOCK_GUARD = 16;
constexpr size_t ENGINE_BLOCK_NUL = 16;
constexpr uint8_t OUTSIDE_FILL = 0xA5;
// Method bytes from here on pick system methods 0 to 6.
constexpr uint8_t FIRST_SYSTEM_PICK = 0xF9;
// Reference and out-value bytes from here on pick a place of PlaceWord.
constexpr uint8_t FIRST_PLACE_PICK = 0xF0;
// Class bytes that change the next call instead: its reference slot holds
// an object of the live table picked by the next byte (of any class), or
// lies a byte into its block.
constexpr uint8_t OTHER_OBJECT_PICK = 0xFF;
constexpr uint8_t MISALIGNED_SELF_PICK = 0xFE;
// A class byte that picks row 0xFD on with the next byte.
constexpr uint8_t FURTHER_CLASS_PICK = 0xFD;
// A class without a table of shapes gets up to this many argument words.
constexpr uint8_t MAX_PLAIN_WORDS = 16;

void Append(std::vector<uint8_t>& block, const void* bytes, size_t size) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  block.insert(block.end(), p, p + size);
}

// A word that names memory no method may take for an object or a text:
// the script variable (at its start or a byte in), the scratch block's
// last word or two bytes in, the engine heap block and the static engine
// memory, each at its start or in its last word.
uint32_t PlaceWord(uint8_t pick) {
  uint8_t* const places[] = {g_variable,    g_variable + 1,
                             g_scratch + sizeof(g_scratch) - 4, g_scratch + 2,
                             g_engineBlock, g_engineBlock + ENGINE_BLOCK_SIZE - 4,
                             g_outside,     g_outside + sizeof(g_outside) - 4};
  return P32<uint8_t>(places[pick % (sizeof(places) / sizeof(places[0]))]).Raw();
}

// The three words of a text no script made, from twelve bytes of the
// input: raw words, or a buffer at a place of PlaceWord (engine memory
// among them) with a raw, small or huge length and capacity.
void TextWords(INPUT& input, uint8_t* words) {
  uint8_t bytes[12];
  for (uint8_t& byte : bytes) byte = input.Byte();
  std::memcpy(words, bytes, sizeof(bytes));
  uint32_t buffer, length, capacity;
  std::memcpy(&buffer, bytes, 4);
  std::memcpy(&length, bytes + 4, 4);
  std::memcpy(&capacity, bytes + 8, 4);
  if (bytes[0] % 2 == 0) buffer = PlaceWord(bytes[1] / 2);
  switch (bytes[2] % 4) {
    case 1:  // huge, the capacity one more
      length = 0x7FFFFFF0u;
      capacity = 0x7FFFFFF1u;
      break;
    case 2:  // past the NUL of the engine block, inside its size
      length = ENGINE_BLOCK_NUL + 1 + bytes[3] % (ENGINE_BLOCK_SIZE - ENGINE_BLOCK_NUL - 1);
      capacity = ENGINE_BLOCK_SIZE;
      break;
    case 3:  // huge length, raw capacity
      length = 0x7FFFFFF0u;
      break;
    default: break;
  }
  std::memcpy(words, &buffer, 4);
  std::memcpy(words + 4, &length, 4);
  std::memcpy(words + 8, &capacity, 4);
}

// The method of a class without shapes that the pick names: any of its
// table by number, its result letter from its declared result type.
KSERV::SCRIPT_METHOD_SIGNATURE PlainShape(const KCOM::CLASS_DESCRIPTOR& descriptor, uint8_t pick) {
  KSERV::SCRIPT_METHOD_SIGNATURE plain{descriptor.GetMethodCount() > 0 ? pick % descriptor.GetMethodCount() : 0, "",
                                       '-'};
  const METHOD_DESCRIPTOR* method = descriptor.GetMethodDescriptor(plain.number);
  const RETURN_TYPE_RECORD* returns = method != nullptr ? method->GetReturnType() : nullptr;
  const KCOM::CLASS_DESCRIPTOR* type = returns != nullptr ? returns->GetType() : nullptr;
  if (type != nullptr && type->IsCommunicatorClass()) plain.result = 'r';
  if (type != nullptr && type->HasClassId(KCOM::CLASS_ID_STRING_TYPE)) plain.result = 's';
  return plain;
}

// The word of a live object's reference.
uint32_t LiveWord(size_t index) { return P32<COM_HANDLE>(FUZZ::GetLiveObject(index).GetHandle()).Raw(); }

// The argument block of one call, made from the input: by the letters of a
// declared shape, or as words for a class without shapes. The live texts
// it holds stay made while it lives.
class ARGUMENT_BLOCK {
 public:
  explicit ARGUMENT_BLOCK(INPUT& input) : m_input(input) {}

  void AddShaped(const char* letters) {
    for (const char* letter = letters; *letter != '\0'; ++letter) {
      switch (*letter) {
        case 'r': AddReference(m_input.Byte()); break;
        case 'o': AddOutAddress(m_input.Byte()); break;
        case 's': {
          // With the top bit set, twelve bytes of raw text words, which the
          // method must refuse as a text.
          const uint8_t length = m_input.Byte();
          if ((length & 0x80) != 0) {
            AddRawText();
          } else {
            AddLiveText(length);
          }
          break;
        }
        default:
          for (int32_t i = 0; i < KSERV::SignatureLetterSize(*letter); ++i) m_bytes.push_back(m_input.Byte());
          break;
      }
    }
  }

  // A count of words (up to MAX_PLAIN_WORDS), each as a script may push
  // it: raw, zero, a live object, a place of PlaceWord, a text of raw
  // words or a live text (a text's three words count as three).
  void AddWords() {
    const size_t words = m_input.Byte() % (MAX_PLAIN_WORDS + 1);
    while (m_bytes.size() < words * 4) {
      switch (m_input.Byte() % 6) {
        case 0:
          for (int i = 0; i < 4; ++i) m_bytes.push_back(m_input.Byte());
          break;
        case 1: AddWord(0); break;
        case 2: AddWord(LiveWord(m_input.Byte() % FUZZ::GetLiveObjectCount())); break;
        case 3: AddWord(PlaceWord(m_input.Byte())); break;
        case 4: AddRawText(); break;
        default: AddLiveText(m_input.Byte() % 64); break;
      }
    }
    m_bytes.resize(words * 4);
  }

  const std::vector<uint8_t>& GetBytes() const { return m_bytes; }
  size_t GetSize() const { return m_bytes.size(); }

 private:
  void AddWord(uint32_t word) { Append(m_bytes, &word, 4); }

  // An object of the live table, none, or a word that is no object (the
  // scratch block); from FIRST_PLACE_PICK up, a place of PlaceWord.
  void AddReference(uint8_t pick) {
    const size_t live = FUZZ::GetLiveObjectCount();
    const size_t choices = live + 2;
    if (pick >= FIRST_PLACE_PICK) {
      AddWord(PlaceWord(pick - FIRST_PLACE_PICK));
    } else if (pick % choices < live) {
      AddWord(LiveWord(pick % choices));
    } else {
      AddWord(pick % choices == live ? P32<uint8_t>(g_scratch).Raw() : 0);
    }
  }

  // The scratch block's start or last word, the static engine memory or
  // none; from FIRST_PLACE_PICK up, a place of PlaceWord.
  void AddOutAddress(uint8_t pick) {
    uint8_t* const places[] = {g_scratch, g_scratch + sizeof(g_scratch) - 4, g_outside, nullptr};
    AddWord(pick >= FIRST_PLACE_PICK ? PlaceWord(pick - FIRST_PLACE_PICK) : P32<uint8_t>(places[pick % 4]).Raw());
  }

  void AddLiveText(uint8_t length) {
    char characters[256];
    for (uint32_t i = 0; i < length; ++i) characters[i] = static_cast<char>(m_input.Byte());
    m_texts.emplace_back(characters, length);
    Append(m_bytes, &m_texts.back(), sizeof(VYN_STRING));
  }

  void AddRawText() {
    uint8_t words[12];
    TextWords(m_input, words);
    Append(m_bytes, words, sizeof(words));
  }

  INPUT& m_input;
  std::vector<uint8_t> m_bytes;
  std::deque<VYN_STRING> m_texts;
};

// Ends the run when a call (of method n of the class) changed engine
// memory outside the script blocks, naming the byte.
void KeptEngineMemory(int32_t classId, int32_t n) {
  auto changed = [&](const char* what, size_t offset) {
    std::fprintf(stderr, "class %d method %d changed the %s at byte %zu\n", classId, n, what, offset);
    __builtin_trap();
  };
  for (size_t i = 0; i < sizeof(g_outside); ++i)
    if (g_outside[i] != OUTSIDE_FILL) changed("static engine memory", i);
  for (size_t i = 0; i < ENGINE_BLOCK_SIZE; ++i)
    if (g_engineBlock[i] != (i == ENGINE_BLOCK_NUL ? 0 : OUTSIDE_FILL)) changed("engine heap block", i);
}
}  // namespace

// With VYN_FUZZ_TRACE_CALLS set, each call is named on standard error
// before it is made (to read what an input does).
const bool s_traceCalls = std::getenv("VYN_FUZZ_TRACE_CALLS") != nullptr;

// With VYN_FUZZ_LIST_CLASSES set, the target prints the class id of each
// class its rows call, "class <id>" a line, and ends.
//
// An input here reaches tens of thousands of coverage features, for which
// libFuzzer's entropic schedule (its rare-feature bookkeeping per feature
// and run) costs about twice what the input itself does: the target runs
// without it unless the command line says otherwise (-entropic=1).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> arguments;
  arguments.assign(*argv, *argv + *argc);
  static char noEntropic[] = "-entropic=0";
  if (std::none_of(arguments.begin(), arguments.end(),
                   [](const char* argument) { return std::strncmp(argument, "-entropic=", 10) == 0; })) {
    arguments.insert(arguments.begin() + 1, noEntropic);
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size()) - 1;
    *argv = arguments.data();
  }
  if (std::getenv("VYN_FUZZ_LIST_CLASSES") == nullptr) return 0;
  FUZZ::SilenceWithClasses();
  for (const FUZZ::SCRIPT_CLASS_ROW& row : FUZZ::GetScriptClassRows()) std::printf("class %d\n", row.covers);
  std::fflush(stdout);
  std::_Exit(0);
}

namespace {

// The calls of one input, and the release of what they made.
void RunCalls(const uint8_t* data, size_t size) {
  static const TEST::SCRIPT_MEMORY_BLOCK scratch(g_scratch);
  static const TEST::SCRIPT_MEMORY_BLOCK results(g_result);
  static const TEST::SCRIPT_MEMORY_BLOCK argumentBlock(g_arguments);
  static const TEST::SCRIPT_MEMORY_BLOCK selfSlot(g_self);
  static const TEST::SCRIPT_MEMORY_BLOCK value(g_value);
  static const TEST::SCRIPT_MEMORY_BLOCK variable(g_variable);
  if (g_engineBlock == nullptr) {
    g_engineBlock = static_cast<uint8_t*>(g_engineNew(ENGINE_BLOCK_SIZE + ENGINE_BLOCK_GUARD, __FILE__, __LINE__));
    ASAN_POISON_MEMORY_REGION(g_engineBlock + ENGINE_BLOCK_SIZE, ENGINE_BLOCK_GUARD);
  }
  std::memset(g_outside, OUTSIDE_FILL, sizeof(g_outside));
  std::memset(g_engineBlock, OUTSIDE_FILL, ENGINE_BLOCK_SIZE);
  g_engineBlock[ENGINE_BLOCK_NUL] = 0;
  INPUT input(data, size);
  {
    // The object of a row, and each live object, is made when an input
    // first calls or names it: an input pays for what it uses.
    const std::vector<FUZZ::SCRIPT_CLASS_ROW>& rows = FUZZ::GetScriptClassRows();
    std::vector<COM_INSTANCE> targets(rows.size());
    std::vector<bool> made(rows.size(), false);

    const COM_INSTANCE* otherObject = nullptr;
    bool misalignedSelf = false;
    while (!input.Empty()) {
      const uint8_t classPick = input.Byte();
      if (classPick == OTHER_OBJECT_PICK) {
        otherObject = &FUZZ::GetLiveObject(input.Byte() % FUZZ::GetLiveObjectCount());
        continue;
      }
      if (classPick == MISALIGNED_SELF_PICK) {
        misalignedSelf = true;
        continue;
      }
      const size_t classIndex =
          (classPick == FURTHER_CLASS_PICK ? FURTHER_CLASS_PICK + input.Byte() : classPick) % rows.size();
      const FUZZ::SCRIPT_CLASS_ROW& row = rows[classIndex];
      KCOM::CLASS_DESCRIPTOR* const descriptor = row.descriptor;
      if (!made[classIndex]) {
        targets[classIndex] = FUZZ::MakeScriptClassObject(row);
        made[classIndex] = true;
      }
      int32_t count = 0;
      const KSERV::SCRIPT_METHOD_SIGNATURE* shapes = row.signatures ? row.signatures(count) : nullptr;
      if (row.signatures != nullptr && (shapes == nullptr || count <= 0)) continue;
      const uint8_t pick = input.Byte();
      const KSERV::SCRIPT_METHOD_SIGNATURE system{pick - FIRST_SYSTEM_PICK, "", '-'};
      const KSERV::SCRIPT_METHOD_SIGNATURE plain = PlainShape(*descriptor, pick);
      const KSERV::SCRIPT_METHOD_SIGNATURE& shape =
          shapes == nullptr ? plain
          : pick >= FIRST_SYSTEM_PICK && system.number < KCOM::SYSTEM_METHOD_COUNT
              ? system
              : shapes[pick % static_cast<uint32_t>(count)];

      ARGUMENT_BLOCK arguments(input);
      if (shapes != nullptr) {
        arguments.AddShaped(shape.arguments);
        if (arguments.GetSize() != static_cast<size_t>(KSERV::ArgumentBlockSize(shape.arguments))) __builtin_trap();
      } else {
        arguments.AddWords();
      }
      const std::vector<uint8_t>& block = arguments.GetBytes();
      if (block.size() > sizeof(g_arguments)) __builtin_trap();
      // A block without shape lies at the start of the argument storage
      // (zeros after it), one with a shape ends where the storage does.
      std::memset(g_arguments, 0, sizeof(g_arguments));
      uint8_t* argumentStart = block.empty()       ? nullptr
                               : shapes == nullptr ? g_arguments
                                                   : g_arguments + sizeof(g_arguments) - block.size();
      if (argumentStart != nullptr) std::memcpy(argumentStart, block.data(), block.size());

      // A reference or text result is constructed over an empty one.
      const METHOD_DESCRIPTOR* method = descriptor->GetMethodDescriptor(shape.number);
      const int32_t declared = method != nullptr ? method->GetResultSize() : METHOD_DESCRIPTOR::DEFAULT_RESULT_SIZE;
      if (declared > static_cast<int32_t>(sizeof(g_result))) __builtin_trap();
      uint8_t* result = g_result + sizeof(g_result) - declared;
      std::memset(g_result, 0, sizeof(g_result));
      if (shape.result == 'r') new (result) COM_INSTANCE();
      // The reference slot holds one count of its object (the row's, or
      // the other one asked for), a count of the scripts' as a script's
      // slot holds it: a method that re-points the slot gives it back, and
      // the machine moves the count of the new object into it. A value
      // type works on the value storage.
      const bool valueType = !descriptor->IsCommunicatorClass() && !descriptor->IsSingletonClass();
      uint8_t* self = (valueType ? g_value : g_self) + (misalignedSelf ? 1 : 0);
      const COM_INSTANCE& held = otherObject != nullptr ? *otherObject : targets[classIndex];
      if (valueType) {
        std::memset(g_value, 0, sizeof(g_value));
      } else {
        SCRIPT_WORDS::TakeScriptCount(held.GetHandle());
        const uint32_t word = P32<COM_HANDLE>(held.GetHandle()).Raw();
        std::memcpy(self, &word, 4);
      }
      if (s_traceCalls) {
        std::fprintf(stderr, "row %zu: class %d method %d, %zu argument bytes, on %s of class %d\n", classIndex,
                     descriptor->GetClassId(), shape.number, block.size(), valueType ? "a value" : "an object",
                     held.IsNull() ? 0 : held.GetHandle()->GetClassId());
      }
      {
        VM::INTERPRETER thread(16);
        VM::CallEngineMethod(thread, descriptor, shape.number, self, result, argumentStart);
      }
      // The slot's count (the method may have re-pointed it) goes back as
      // a script's slot gives it back; so does a text value a method of
      // the text type made.
      if (!valueType) {
        uint32_t word = 0;
        std::memcpy(&word, self, 4);
        std::memset(self, 0, 4);
        SCRIPT_WORDS::GiveBackScriptCount(SCRIPT_WORDS::LiveHandle(word));
      }
      if (valueType && descriptor->HasClassId(KCOM::CLASS_ID_STRING_TYPE))
        VM::INTERPRETER::DestroyString(reinterpret_cast<VYN_STRING*>(self));
      otherObject = nullptr;
      misalignedSelf = false;
      // A reference result's count is the scripts' (the machine moved it
      // into the slot as one): it goes back as a script gives it back.
      if (shape.result == 'r') {
        uint32_t word = 0;
        std::memcpy(&word, result, 4);
        std::memset(result, 0, 4);
        SCRIPT_WORDS::GiveBackScriptCount(SCRIPT_WORDS::LiveHandle(word));
      }
      // A text result the method left unmade still holds the machine's mark.
      if (shape.result == 's') VM::INTERPRETER::DestroyString(reinterpret_cast<VYN_STRING*>(result));
      KeptEngineMemory(descriptor->GetClassId(), shape.number);
    }
    for (COM_INSTANCE& target : targets) FUZZ::LetGoAsAScript(target);
    targets.clear();
  }
  // The run's script memory goes, as at the machine's stop: the counts its
  // words held (a reference a method wrote into the scratch block) go back,
  // and once the objects are let go, so do the records of those a script
  // was handed (no word a script holds is left to name them; no sweep runs
  // here), and the saved bytes' records kept for the run.
  std::memset(g_scratch, 0, sizeof(g_scratch));
  std::memset(g_result, 0, sizeof(g_result));
  std::memset(g_arguments, 0, sizeof(g_arguments));
  std::memset(g_self, 0, sizeof(g_self));
  std::memset(g_value, 0, sizeof(g_value));
  std::memset(g_variable, 0, sizeof(g_variable));
  SCRIPT_WORDS::GiveBackEveryScriptCount();
  FUZZ::ReleaseScriptClassObjects();
  ReturnRetiredComHandles();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FUZZ::SilenceWithClasses();
  FUZZ::PrepareScriptClasses();
  // Every declared shape's result fits in what its method declares: the
  // script machine checks a script's result storage for that size.
  static const bool resultsDeclared = [] {
    for (const FUZZ::SCRIPT_CLASS_ROW& row : FUZZ::GetScriptClassRows()) {
      int32_t count = 0;
      const KSERV::SCRIPT_METHOD_SIGNATURE* shapes = row.signatures ? row.signatures(count) : nullptr;
      for (int32_t i = 0; i < count; ++i) {
        const METHOD_DESCRIPTOR* method = row.descriptor->GetMethodDescriptor(shapes[i].number);
        const int32_t declared = method != nullptr ? method->GetResultSize() : METHOD_DESCRIPTOR::DEFAULT_RESULT_SIZE;
        if (declared < KSERV::SignatureLetterSize(shapes[i].result)) {
          std::fprintf(stderr, "class %d method %d declares a result of %d bytes, its shape one of %d\n",
                       row.descriptor->GetClassId(), shapes[i].number, declared,
                       KSERV::SignatureLetterSize(shapes[i].result));
          __builtin_trap();
        }
      }
    }
    return true;
  }();
  (void)resultsDeclared;
  if (size < 2 || size > (1u << 12)) return 0;

  // From its third run on, an input leaves the engine no fuller than it
  // found it when VYN_FUZZ_FLAT is set (FuzzFlatSupport.h).
  FUZZ::RunInputFlat(data, size, RunCalls);
  return 0;
}
