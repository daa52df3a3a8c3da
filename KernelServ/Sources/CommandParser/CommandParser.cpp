/*
 * Turns a line of text into a method call on a singleton or on a named communicator object. Parse
 * resolves class, instance and method in that order, then converts each argument to the type
 * listed for the method and pushes it on the record's argument stack; Call passes that stack on
 * and throws the result away. The table filled by DeclareMethod is shared by the whole process and
 * must hold a method before a line can call it with arguments. The record owns the strings and
 * object references behind its arguments, so it has to outlive the call.
 */
#include "KernelServ/Sources/CommandParser/CommandParser.h"

#include <cstring>
#include <new>

#include "KernelCom/Sources/BaseType/BaseTypes.h"
#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCom/Sources/ComBasis/CommunicatorDescriptor.h"
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"
#include "KernelCom/Sources/ComBasis/SingletonDescriptor.h"
#include "KernelCom/Sources/Services/ComService.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelServ/Sources/CommandParser/CommandValues.h"

namespace VYN {

namespace {

using KCOM::CLASS_DESCRIPTOR;

// A method that command lines may call.
struct DECLARED_METHOD {
  // Compared by address only and not owned, so ForgetMethods is how the entries of a class leave
  // the table.
  CLASS_DESCRIPTOR* descriptor;
  VYN_STRING name;
  int32_t method;
  std::vector<int32_t> parameters;
};

// The vector is built on first use and never destroyed, so constructors and destructors of static
// objects elsewhere can still reach it.
std::vector<DECLARED_METHOD>& Declarations() {
  static auto* declarations = new std::vector<DECLARED_METHOD>();
  return *declarations;
}

COMMAND_PARSER* s_instance = nullptr;

// The result of a method lookup: its number and its parameter types.
struct RESOLVED_METHOD {
  int32_t method = -1;
  std::vector<int32_t> parameters;
};

// A malformed command: the line, then a bare warning.
bool Fail(const char* line) {
  LogWarning("%s", line);
  LogBareWarning();
  return false;
}

// [start, end) copied into a name buffer; false when it does not fit.
bool CopyName(const char* start, const char* end, char (&name)[COMMAND_PARSER::NAME_SIZE]) {
  // An empty range is accepted, so callers that need a name test for it themselves. With the
  // terminator, 31 characters fit and 32 are refused.
  const ptrdiff_t length = end - start;
  if (length < 0 || length >= COMMAND_PARSER::NAME_SIZE) return false;
  std::memcpy(name, start, static_cast<size_t>(length));
  name[length] = '\0';
  return true;
}

bool ResolveMethod(CLASS_DESCRIPTOR* descriptor, const VYN_STRING& name, RESOLVED_METHOD& resolved) {
  // The class's own declarations first, then its ancestors' (bounded walk).
  int32_t depth = 0;
  // The nearest declaration wins, so a derived class can redeclare an inherited name with another
  // number or parameter list.
  for (CLASS_DESCRIPTOR* d = descriptor; d != nullptr && depth < 256; d = d->GetParent(), ++depth) {
    for (const DECLARED_METHOD& declared : Declarations()) {
      if (declared.descriptor == d && declared.name == name) {
        resolved.method = declared.method;
        resolved.parameters = declared.parameters;
        // The number is checked against the class named in the command, not the ancestor that
        // declared it. One out of range ends the lookup as a failure; no further ancestor is
        // tried.
        return declared.method >= 0 && declared.method < descriptor->GetMethodCount();
      }
    }
  }
  // Descriptors keep no method names: this finds a method only if a later
  // object model keeps them. Its parameter list is the descriptor's.
  const int32_t index = descriptor->FindMethodIndex(name);
  if (index < 0) return false;
  const METHOD_DESCRIPTOR* method = descriptor->GetMethodDescriptor(index);
  if (method != nullptr && method->GetParameterCount() != 0) return false;
  resolved.method = index;
  resolved.parameters.clear();
  return true;
}

bool IsCommunicatorType(int32_t classId, CLASS_DESCRIPTOR** descriptor) {
  if (classId <= 0) return false;
  CLASS_DESCRIPTOR* found = FindClassDescriptor(classId);
  if (found == nullptr || !found->IsCommunicatorClass()) return false;
  *descriptor = found;
  return true;
}

// An argument naming an object: "class:name".
bool ParseObjectArgument(const char* text, CLASS_DESCRIPTOR* parameterClass, PARSED_COMMAND& command) {
  const char* colon = std::strchr(text, ':');
  if (colon == nullptr) return false;
  char className[COMMAND_PARSER::NAME_SIZE];
  if (!CopyName(text, colon, className)) {
    LogBareWarning();
    return false;
  }
  KCOM::COMMUNICATOR_DESCRIPTOR* objectClass = KCOM::FindCommunicatorDescriptorByName(VYN_STRING(className));
  if (objectClass == nullptr || !objectClass->IsKindOf(parameterClass->GetClassId())) {
    LogBareWarning();
    return false;
  }
  COM_HANDLE* handle = COM_SERVICE::FindHandleByName(objectClass->GetClassId(), VYN_STRING(colon + 1));
  if (handle == nullptr) {
    LogBareWarning();
    return false;
  }
  auto* reference = new COM_INSTANCE(handle);
  // From here the record owns the reference, and Clear deletes it after the call or when a later
  // argument fails.
  command.objects.push_back(reference);
  command.arguments.PushComInstanceOfType(*reference, objectClass);
  return true;
}

bool ParseValueArgument(const char* text, int32_t classId, PARSED_COMMAND& command) {
  if (classId == KCOM::CLASS_ID_STRING_TYPE) {
    // The text is taken as it stands, with no quoting or escapes, so a string argument cannot hold
    // ',' or ')', which end it in Parse.
    auto* value = new VYN_STRING(text);
    command.texts.push_back(value);
    command.arguments.PushString(*value);
    return true;
  }
  if (!KSERV::HasCommandTextForm(classId)) {
    ReportFailure(nullptr);
    return false;
  }
  uint8_t value[16] = {};
  if (!KSERV::ParseCommandValue(classId, text, value)) {
    LogBareWarning();
    return false;
  }
  switch (classId) {
    case KCOM::CLASS_ID_BOOL_TYPE:
      command.arguments.PushBool(value[0] != 0);
      break;
    case KCOM::CLASS_ID_INT_TYPE: {
      int32_t number;
      std::memcpy(&number, value, 4);
      command.arguments.PushInt(number);
      break;
    }
    case KCOM::CLASS_ID_FLOAT_TYPE: {
      float number;
      std::memcpy(&number, value, 4);
      command.arguments.PushFloat(number);
      break;
    }
    default:
      command.arguments.Append(value, KSERV::GetCommandValueSize(classId));
      break;
  }
  return true;
}

}  // namespace

void PARSED_COMMAND::Clear() {
  descriptor = nullptr;
  methodIndex = -1;
  target.Clear();
  // The argument block is emptied before the objects and texts it was pushed from are deleted.
  // Emptying the vectors afterwards lets Clear run again, as the destructor does, without a double
  // delete.
  arguments.Clear();
  for (COM_INSTANCE* object : objects) delete object;
  objects.clear();
  for (VYN_STRING* text : texts) delete text;
  texts.clear();
}

bool COMMAND_PARSER::Parse(const char* line, PARSED_COMMAND& command) {
  command.Clear();
  if (line == nullptr) {
    LogBareWarning();
    return false;
  }
  // The count stops at the buffer size, so an overlong line is not scanned to its end; 2047
  // characters pass, 2048 do not.
  if (::strnlen(line, LINE_BUFFER_SIZE) >= static_cast<size_t>(LINE_BUFFER_SIZE)) {
    LogWarning("Command line of %d characters or more refused: %.64s...", LINE_BUFFER_SIZE, line);
    LogBareWarning();
    return false;
  }

  const char* p = line;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '\0' || *p == ';') return false;

  // Class.
  const char* colon = std::strchr(p, ':');
  if (colon == nullptr) return Fail(line);
  char className[NAME_SIZE];
  if (colon == p || !CopyName(p, colon, className)) return Fail(line);
  const VYN_STRING classText(className);
  CLASS_DESCRIPTOR* descriptor = KCOM::FindCommunicatorDescriptorByName(classText);
  if (descriptor == nullptr) descriptor = FindSingletonDescriptorByName(classText);
  if (descriptor == nullptr) return Fail(line);

  // Instance.
  const char* dot = std::strchr(colon + 1, '.');
  if (dot == nullptr) return Fail(line);
  char instanceName[NAME_SIZE];
  if (!CopyName(colon + 1, dot, instanceName)) return Fail(line);
  // For a singleton the instance name only has to fit the buffer; it is not looked up and may be
  // empty. The first '.' ends it, so no instance name can contain one.
  if (descriptor->IsCommunicatorClass()) {
    COM_HANDLE* handle = COM_SERVICE::FindHandleByName(descriptor->GetClassId(), VYN_STRING(instanceName));
    if (handle == nullptr) return Fail(line);
    command.target.SetHandle(handle);
  }

  // Method: from the '.' (or the last ':' before the '(') to the '('.
  const char* paren = std::strchr(dot + 1, '(');
  if (paren == nullptr) return Fail(line);
  const char* nameStart = dot + 1;
  // Anything up to the last ':' is skipped, so in a:b.c:d(1) the method name is d.
  for (const char* c = dot + 1; c < paren; ++c)
    if (*c == ':') nameStart = c + 1;
  char methodName[NAME_SIZE];
  // An empty name would select method 0 of a class whose methods carry no
  // names: the construction of an object that already exists.
  if (nameStart == paren || !CopyName(nameStart, paren, methodName)) return Fail(line);
  RESOLVED_METHOD resolved;
  if (!ResolveMethod(descriptor, VYN_STRING(methodName), resolved)) return Fail(line);

  // Arguments: every ',' counts one, and a ')' one unless it follows the '('
  // directly; the characters after the closing parenthesis count as well.
  int32_t count = 0;
  // (1,2) counts one comma and one parenthesis, giving 2; () gives 0, while ( ) with a space gives
  // 1 and is refused for a method without parameters.
  for (const char* c = paren + 1; *c != '\0'; ++c) {
    if (*c == ',') ++count;
    if (*c == ')' && c != paren + 1) ++count;
  }
  if (count != static_cast<int32_t>(resolved.parameters.size())) {
    LogBareWarning();
    command.Clear();
    return false;
  }

  const char* separator = paren;
  // For (5, 7) the first pass runs from '(' to ',' and yields 5; the second moves the separator to
  // that ',' and skips the space to yield 7.
  for (size_t i = 0; i < resolved.parameters.size(); ++i) {
    if (i > 0) separator = std::strchr(separator + 1, ',');
    const char* start = separator != nullptr ? separator + 1 : nullptr;
    const char* end = start != nullptr ? std::strpbrk(start, ",)") : nullptr;
    if (end == nullptr) {
      LogBareWarning();
      command.Clear();
      return false;
    }
    int32_t spaces = 0;
    while (start < end && *start == ' ') {
      ++start;
      ++spaces;
    }
    // Up to nine leading spaces are dropped and do not count towards the 255 characters allowed;
    // trailing spaces stay in the argument.
    if (spaces > MAX_LEADING_SPACES || end - start >= ARGUMENT_SIZE) {
      LogBareWarning();
      command.Clear();
      return false;
    }
    char argument[ARGUMENT_SIZE];
    std::memcpy(argument, start, static_cast<size_t>(end - start));
    argument[end - start] = '\0';

    const int32_t type = resolved.parameters[i];
    CLASS_DESCRIPTOR* objectClass = nullptr;
    const bool parsed = IsCommunicatorType(type, &objectClass) ? ParseObjectArgument(argument, objectClass, command)
                                                              : ParseValueArgument(argument, type, command);
    if (!parsed) {
      command.Clear();
      return false;
    }
  }

  // Set last, so a record whose parse failed keeps a null class and Call does no more than clear
  // it.
  command.descriptor = descriptor;
  command.methodIndex = resolved.method;
  return true;
}

void COMMAND_PARSER::Call(PARSED_COMMAND& command) {
  CLASS_DESCRIPTOR* descriptor = command.descriptor;
  if (descriptor == nullptr || command.methodIndex < 0) {
    command.Clear();
    return;
  }
  const METHOD_DESCRIPTOR* method = descriptor->GetMethodDescriptor(command.methodIndex);
  const RETURN_TYPE_RECORD* record = method != nullptr ? method->GetReturnType() : nullptr;
  // Room for any result a method writes; zeroed so that a method that writes
  // nothing leaves nothing to release.
  constexpr int32_t kScratch = 64;
  const int32_t size = record != nullptr ? record->GetStackSize() : 0;
  auto* result = new uint8_t[size > kScratch ? size : kScratch]();

  void* arguments = command.arguments.GetData();
  const int32_t argumentBytes = command.arguments.GetSize();
  if (descriptor->IsCommunicatorClass()) {
    command.target.CallWithBlock(command.methodIndex, arguments, argumentBytes, result);
  } else if (KCOM::SINGLETON_DESCRIPTOR* singleton = descriptor->AsSingleton()) {
    void* instance = singleton->GetInstance();
    descriptor->CallWithBlock(command.methodIndex, instance, result, arguments, argumentBytes);
  }

  // The result is discarded: a reference is released, a text destroyed.
  if (record != nullptr && record->GetIndirection() == 0 && !record->IsByPointer()) {
    CLASS_DESCRIPTOR* type = record->GetType();
    if (type != nullptr && type->IsCommunicatorClass()) {
      // Deleting a byte array runs no destructors, so the object built in it is destroyed by hand
      // first.
      std::launder(reinterpret_cast<COM_INSTANCE*>(result))->~COM_INSTANCE();
    } else if (type != nullptr && type->GetClassId() == KCOM::CLASS_ID_STRING_TYPE) {
      std::launder(reinterpret_cast<VYN_STRING*>(result))->~VYN_STRING();
    }
  }
  delete[] result;
  command.Clear();
}

// The result replaces the previous record and keeps its target and arguments alive until the next
// ParseLine or the parser's deletion; nothing is called.
bool COMMAND_PARSER::ParseLine(const char* line) { return Parse(line, m_parsed); }

bool COMMAND_PARSER::ExecuteLine(const char* line) {
  // Each line gets its own record, so that a command run by the called
  // method leaves this one intact.
  PARSED_COMMAND command;
  if (!Parse(line, command)) {
    LogBareWarning();
    return false;
  }
  Call(command);
  return true;
}

void COMMAND_PARSER::DeclareMethod(CLASS_DESCRIPTOR* descriptor, const char* name, int32_t method,
                                   std::initializer_list<int32_t> parameterClassIds) {
  if (descriptor == nullptr || name == nullptr || name[0] == '\0') return;
  const VYN_STRING text(name);
  // A repeat is overwritten in place, so class and name stay unique and ResolveMethod meets the
  // newest: after numbers 5 and then 7, a line calls 7. The number itself is not checked until
  // then.
  for (DECLARED_METHOD& declared : Declarations()) {
    if (declared.descriptor == descriptor && declared.name == text) {
      declared.method = method;
      declared.parameters.assign(parameterClassIds);
      return;
    }
  }
  Declarations().push_back(DECLARED_METHOD{descriptor, text, method, std::vector<int32_t>(parameterClassIds)});
}

void COMMAND_PARSER::ForgetMethods(CLASS_DESCRIPTOR* descriptor) {
  auto& declarations = Declarations();
  // Running backwards keeps the indices still to visit valid after an erase, and the test before
  // the decrement makes an empty table skip the loop.
  for (size_t i = declarations.size(); i-- > 0;)
    if (declarations[i].descriptor == descriptor) declarations.erase(declarations.begin() + static_cast<ptrdiff_t>(i));
}

COMMAND_PARSER* COMMAND_PARSER::Instance() { return s_instance; }

COMMAND_PARSER* COMMAND_PARSER::CreateInstance() {
  if (s_instance == nullptr) s_instance = new COMMAND_PARSER();
  return s_instance;
}

void COMMAND_PARSER::DeleteInstance() {
  delete s_instance;
  s_instance = nullptr;
}

}  // namespace VYN

VYN_COMPILATION_INFO("KernelServ");
