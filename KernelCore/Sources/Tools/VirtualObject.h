#pragma once
// The root of the engine's class trees (resources, bounding volumes, geometry,
// shaders and every communicator). It carries only a virtual destructor, and
// lets the engine read and set an object's dynamic class.
//
// A class token is the object's table of virtual operations. SetVTable stamps
// a token into an object without running a constructor and without touching
// its data, so that an object whose bytes were restored regains the behaviour
// of the class the token came from. The usual way: create one prototype of the
// class on first need, keep its token (and, for a class with a second
// polymorphic base, the token of that base part), destroy the prototype, and
// stamp the tokens into the restored objects. The object must already have the
// layout of that class.

namespace VYN {

class VIRTUAL_OBJECT {
 public:
  using CLASS_TOKEN = const void*;

  VIRTUAL_OBJECT() = default;
  VIRTUAL_OBJECT(const VIRTUAL_OBJECT&) = default;
  VIRTUAL_OBJECT& operator=(const VIRTUAL_OBJECT&) = default;
  virtual ~VIRTUAL_OBJECT();

  // The token of the object's dynamic class (of this base part).
  CLASS_TOKEN GetVTable() const;
  // Gives the object the dynamic class of the token; a null token is refused
  // with a failure report.
  void SetVTable(CLASS_TOKEN token);
};

}  // namespace VYN
