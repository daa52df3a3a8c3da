#pragma once
// A script's call of an engine method by class and method number (group 60,
// instruction 0), from the point where the instruction has released its
// call block, and the record of the call in progress.
//
// A method whose callback does not take what a script can hand it is never
// called: the system methods 0, 1, 4, 5 and 6 of every class take the
// object itself (raw instance memory, an instance to destroy, the object of
// a per-frame pass, an instance whose virtual table is restored), while a
// script holds only a reference slot, a value or the live singleton. A
// method without a callback is refused as well. Either is a script error
// naming the class and the method. Main thread only.

#include <cstdint>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCOM {
class CLASS_DESCRIPTOR;
}

namespace VYN::VM {

class INTERPRETER;

// The engine call a script thread is making, from just before its method is
// called until it returns. Calls nest (an engine method may run script
// threads that call others): the innermost is the current one.
class ENGINE_CALL {
 public:
  ENGINE_CALL(const INTERPRETER& thread, int32_t classId, int32_t method);
  ~ENGINE_CALL();
  ENGINE_CALL(const ENGINE_CALL&) = delete;
  ENGINE_CALL& operator=(const ENGINE_CALL&) = delete;

  // "Script <thread>, engine class <id>, method <n>" for the current call;
  // "An engine method called by the engine" when no script is calling one.
  static VYN_STRING Describe();

 private:
  const INTERPRETER& m_thread;
  int32_t m_classId;
  int32_t m_method;
  const ENGINE_CALL* m_outer;
  inline static const ENGINE_CALL* s_current = nullptr;
};

// The room the machine gives a method besides the script's own slots: a
// result slot that is not aligned is worked on through an aligned stand-in
// of RESULT_STAND_IN_BYTES (a method's declared result must fit), and an
// argument block that ends near the stack's top is handed over with
// ARGUMENT_READ_ROOM bytes of zeros after it (what a method may read past
// the bytes the script pushed).
inline constexpr int32_t RESULT_STAND_IN_BYTES = 256;
inline constexpr int32_t ARGUMENT_READ_ROOM = 1024;

// Whether a script may call method n of the class: the method exists, has a
// callback, and is none of the system methods whose callback takes the
// object itself.
bool IsScriptCallable(const KCOM::CLASS_DESCRIPTOR& descriptor, int32_t n);

// Calls method n of the class for the thread: reference is the address of
// the reference slot (not used for a singleton class; the value itself for
// a value type), result the result storage (null for none), arguments the
// argument block (null for none). The method must be one the script may
// call, the reference must name an object (a value must lie in script
// memory, a text value be sound) and the result storage must hold the whole
// result in script memory of the method that runs: the method n of the
// class of the object the reference holds, which may be another than the
// call names. Otherwise the thread breaks with a script error and nothing
// is called. The slots need not be aligned, and may overlap: the object is
// taken from the reference slot before any slot is written and held until
// the call returns (a result over the reference slot then holds the
// result; a result over a value a text call reads or writes is a script
// error). Every method of a value class runs only on a value in script
// memory. A reference or text result is then the thread's to release; a
// reference result is made in the machine's own storage and then assigned
// over whatever the slot came to hold while the call ran (a script event the
// method raised may bind it), and a method that writes none leaves null. A
// slot that held a reference before the call lets go of it as an assignment
// does (a text result's slot frees its text the same way); the object lives
// until the call returns.
void CallEngineMethod(INTERPRETER& t, KCOM::CLASS_DESCRIPTOR* descriptor, int32_t n, uint8_t* reference,
                      uint8_t* result, uint8_t* arguments);

}  // namespace VYN::VM
