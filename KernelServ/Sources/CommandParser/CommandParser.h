#pragma once
// The command parser: one line of text,
//   class ':' instance '.' method '(' arguments separated by ',' ')'
// becomes a call by method number on a singleton class or on a named object
// of a communicator class, with the arguments converted to the parameter
// types of the method. Results are discarded: command lines set things.
//
// Class descriptors keep no method names and no parameter lists, so the
// methods a command line may call are declared here by name, with their
// number and parameter types (DeclareMethod). A name the class does not
// declare is looked up in the class descriptor as well.
//
// Limits: a command line holds fewer than LINE_BUFFER_SIZE characters, a
// class, instance or method name fewer than NAME_SIZE, one argument fewer
// than ARGUMENT_SIZE; longer ones are refused with a warning, never cut.
//
// Every line that does not parse logs one bare warning ("[WARNING] : ")
// from ExecuteLine; a malformed command also logs the line first. Lines that
// are empty or begin with ';' call nothing.
//
// The parser keeps no state between the parse and the call of a line, so a
// method called by a command line may run command lines itself. Main thread
// only.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/ExecStack.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

namespace KCOM {
class CLASS_DESCRIPTOR;
}

// One parsed command: what ParseLine answers and ExecuteLine calls.
class PARSED_COMMAND {
 public:
  PARSED_COMMAND() = default;
  PARSED_COMMAND(const PARSED_COMMAND&) = delete;
  PARSED_COMMAND& operator=(const PARSED_COMMAND&) = delete;
  ~PARSED_COMMAND() { Clear(); }

  // Class null, method -1, target released, arguments dropped.
  void Clear();

  KCOM::CLASS_DESCRIPTOR* descriptor = nullptr;
  COM_INSTANCE target;        // the named object of a communicator class
  int32_t methodIndex = -1;
  std::vector<VYN_STRING*> texts;         // string arguments, alive until the call returns
  std::vector<COM_INSTANCE*> objects;     // object arguments, likewise
  EXEC_STACK arguments;
};

class COMMAND_PARSER {
 public:
  static constexpr int32_t LINE_BUFFER_SIZE = 2048;
  static constexpr int32_t NAME_SIZE = 32;
  static constexpr int32_t ARGUMENT_SIZE = 256;
  static constexpr int32_t MAX_LEADING_SPACES = 9;

  COMMAND_PARSER() = default;
  COMMAND_PARSER(const COMMAND_PARSER&) = delete;
  COMMAND_PARSER& operator=(const COMMAND_PARSER&) = delete;

  // Parses and executes one command line; true when the method was called.
  bool ExecuteLine(const char* line);
  // The parse half, into the parser's own record (GetParsed).
  bool ParseLine(const char* line);
  const PARSED_COMMAND& GetParsed() const { return m_parsed; }
  // The parse into a given record (cleared first).
  static bool Parse(const char* line, PARSED_COMMAND& command);
  // Calls a parsed command and discards its result; the record is cleared.
  static void Call(PARSED_COMMAND& command);

  // ---- commandable methods ----
  // Declares method number `method` of the class under a name, with the
  // class ids of its parameters (value types or communicator classes). A
  // declaration of the same class and name replaces the earlier one. The
  // declarations of a class are inherited by the classes derived from it.
  static void DeclareMethod(KCOM::CLASS_DESCRIPTOR* descriptor, const char* name, int32_t method,
                            std::initializer_list<int32_t> parameterClassIds);
  // Forgets every declaration of the class.
  static void ForgetMethods(KCOM::CLASS_DESCRIPTOR* descriptor);

  // ---- the process-wide parser (created by the kernel) ----
  static COMMAND_PARSER* Instance();
  // Creates the process-wide parser when there is none; answers it.
  static COMMAND_PARSER* CreateInstance();
  static void DeleteInstance();

 private:
  PARSED_COMMAND m_parsed;
};

}  // namespace VYN
