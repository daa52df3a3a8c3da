#pragma once
// Run-time class records of the application framework: every framework object
// (window, dialog) can tell its class by name, test its ancestry and, when its
// class allows it, be created from the record alone (dynamic creation).

#include <cstdint>

namespace VYN::PLATFORM {

class OBJECT;

struct RUNTIME_CLASS {
  const char* className;             // the class's name, e.g. "FRAME_WINDOW"
  int32_t objectSize;                // sizeof the class
  OBJECT* (*createObject)();         // null when the class cannot be created dynamically
  const RUNTIME_CLASS* baseClass;    // null for the root

  // A new object of the class (through the engine's operator new), or null
  // when the class does not support dynamic creation.
  OBJECT* CreateObject() const;
  // True when this class is the given one or derives from it.
  bool IsDerivedFrom(const RUNTIME_CLASS* other) const;
};

// Root of the framework's objects.
class OBJECT {
 public:
  virtual ~OBJECT() = default;

  static const RUNTIME_CLASS s_runtimeClass;  // "OBJECT"
  virtual const RUNTIME_CLASS* GetRuntimeClass() const;
  bool IsKindOf(const RUNTIME_CLASS* runtimeClass) const;
};

}  // namespace VYN::PLATFORM
