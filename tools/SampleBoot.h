#pragma once
// The sample's boot program, put together by the content pieces of
// make-sample: one script class (index 0, "SampleGame") whose static words
// hold what the pieces make, whose static constructor runs each piece's
// set-up in turn, and whose boot thread runs each piece's per-frame step
// once a frame, for ever: after each step it waits for the next frame (a
// sleep of no time, as a game's script waits a frame), so that the steps
// count frames and never the wall clock, and a run on a fixed step plays
// the same frames every time.
//
// The pieces write test-assembler lines (see TestKit's
// ByteCodeAssembler.h); the helpers below give the usual ones: a static
// word's address and value, an engine object made by class id, a call of an
// engine method on a static word's object or on a databank object, and the
// address or value of a databank object named by class and object id.
//
//   SAMPLE_BOOT boot;
//   const int32_t node = boot.AddStatic();
//   boot.Constructor() += boot.Create(node, kNodeClass);
//   boot.FrameStep() += boot.Call(boot.Slot(node), kNodeClass, 29, floats, 12);
//   assembler.Parse(boot.Program());

#include <cstdint>
#include <cstring>
#include <string>

#include "TestKit/Sources/ByteCodeAssembler.h"

namespace VYN::SAMPLE {

class SAMPLE_BOOT {
 public:
  // A new static word (zero until the code stores into it); its index.
  int32_t AddStatic() { return m_statics++; }
  int32_t GetStaticCount() const { return m_statics; }

  // Code run once by the static constructor, in the order added.
  std::string& Constructor() { return m_constructor; }
  // Code run by the boot thread at each step, in the order added.
  std::string& FrameStep() { return m_step; }
  // More of class 0's description after its boot thread: further methods
  // ("method <n> ..." with their code) and event lines ("event <key> <n>").
  // Method numbers from 1 up are free; AddMethod hands them out.
  std::string& ClassLines() { return m_classLines; }
  int32_t AddMethod() { return m_methods++; }
  // Further classes after class 0, each "class <index> <name>" with its
  // lines; AddClass hands out the indices from 1 up.
  std::string& MoreClasses() { return m_classes; }
  int32_t AddClass() { return m_classCount++; }

  // ---- helpers: each answers assembler lines ----
  // Pushes the address of static word `word`.
  static std::string Slot(int32_t word) { return "    59.47 i16 0\n    59.9 i32 " + std::to_string(4 * word) + "\n"; }
  // Pushes the value of static word `word`.
  static std::string Value(int32_t word) { return Slot(word) + "    59.10\n"; }
  // Pushes a word.
  static std::string Word(int32_t value) { return "    59.38 i32 " + std::to_string(value) + "\n"; }
  static std::string Float(float value) {
    int32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return Word(bits);
  }
  // Makes an engine object of the class; its reference goes into the word.
  static std::string Create(int32_t word, int32_t classId) {
    return Slot(word) + "    59.11\n    60.1 i32 " + std::to_string(classId) + " i32 0\n";
  }
  // Pushes the address, or the value, of the reference to a databank
  // object (looked up once, then kept by the code block).
  static std::string ObjectAddress(int32_t classId, int32_t objectId) { return Constant(39, classId, objectId); }
  static std::string ObjectValue(int32_t classId, int32_t objectId) { return Constant(40, classId, objectId); }
  // Loads the databank object at once (waiting for it) and sets the byte
  // of static word `word` when it is loaded, clears it otherwise. The
  // object is looked up once.
  static std::string LoadAtOnce(int32_t classId, int32_t objectId, int32_t word) {
    return ObjectAddress(classId, objectId) + "    59.7\n    59.11\n" + Word(0) + "    54.3\n" + Slot(word) +
           "    54.15\n";
  }
  // Jumps to the label (a line "  <label>:" of the same block) unless the
  // byte of static word `word` is set.
  static std::string JumpUnless(int32_t word, const std::string& label) {
    return Slot(word) + "    4.1 rel " + label + "\n";
  }
  // Calls an engine method: `reference` pushes the address of the
  // reference (Slot, ObjectAddress) or is "" for a class method;
  // `arguments` pushes `bytes` bytes of arguments, first word first;
  // `result` pushes the address the result goes to (Slot), "" for none.
  static std::string Call(const std::string& reference, int32_t classId, int32_t method,
                          const std::string& arguments, int32_t bytes, const std::string& result = "") {
    return (reference.empty() ? std::string("    59.11\n") : reference) +
           (result.empty() ? std::string("    59.11\n") : result) + arguments + "    60.0 i32 " +
           std::to_string(classId) + " i32 " + std::to_string(method) + " i32 " + std::to_string(bytes) + "\n";
  }
  // Pushes a text argument (12 bytes: buffer, length, capacity) whose
  // characters lie in the code itself: a whole string, its terminator in the
  // buffer, as the engine takes a script's text.
  static std::string Text(const std::string& text) { return VYN::TEST::TerminatedTextValueCode(text); }

  // The whole program.
  std::string Program() const {
    return "boot 0\n"
           "class 0 SampleGame\n"
           "  statics " + std::to_string(4 * (m_statics > 0 ? m_statics : 1)) + "\n"
           "  ctor\n" + m_constructor +
           "    4.7\n"
           "  dtor\n"
           "    4.7\n"
           "  method 0 entry\n"
           "  frame:\n" + m_step +
           "    59.11\n"
           "    59.12\n" + Word(0) +
           "    57.0\n"
           "    4.0 rel frame\n"
           "    4.7\n" +
           m_classLines + m_classes;
  }

 private:
  // Object constants live in the list of the boot thread's code block
  // (class 0, method 0), wherever they are used.
  static std::string Constant(int32_t instruction, int32_t classId, int32_t objectId) {
    return "    59." + std::to_string(instruction) + " i32 -1 i32 " + std::to_string(classId) + " i32 " +
           std::to_string(objectId) + " i16 0 i16 0\n";
  }

  int32_t m_statics = 0;
  int32_t m_methods = 1;
  int32_t m_classCount = 1;
  std::string m_constructor;
  std::string m_step;
  std::string m_classLines;
  std::string m_classes;
};

}  // namespace VYN::SAMPLE
