#pragma once
// Method descriptors and result records.
//
// A method is known at run time by its number in its class's method table and
// by the METHOD_DESCRIPTOR of that entry: a flags word (the rights bits and
// the method flags) and, for results the caller must release after the call
// (a reference to an object, a string), a RETURN_TYPE_RECORD. Names, help
// texts and parameter lists are taken by the registration calls and dropped.
//
// Every method has a result size: the bytes its callback may write at the
// result address, so that a caller whose result storage comes from outside
// (a script's address) can check that storage first. It is the value size of
// the declared result type; a method that declares none writes at most one
// word (an int, a float, a bool or a handle word).
//
// A METHOD_DESCRIPTOR is shared by the class that registers it and by every
// class that inherits the method (and the system methods' descriptors by
// every root class); it goes back to its pool once, when the last method
// table that holds it lets it go. A shared descriptor is never changed by
// one of its classes: a class that changes a descriptor it shares first
// takes a copy of its own (CLASS_DESCRIPTOR::GetOwnMethodDescriptor).
//
// An engine method that scripts receive as an event (the engine raises it
// by number; a script class gives it its body, run as a new script thread
// with a copy of the argument block) declares where its argument block
// holds object references: the offsets of those 4-byte slots. The script
// machine's event start counts one reference for each declared slot of its
// copy and lets them go when the thread ends, so that the objects outlive
// the engine's call for as long as the thread may read them.

#include <cstddef>
#include <cstdint>

#include "KernelCom/Sources/ComBasis/AccessRightsInterface.h"
#include "KernelCom/Sources/ComBasis/ComTypes.h"

namespace VYN {

class RETURN_TYPE_RECORD {
 public:
  static constexpr uint32_t FLAG_SYSTEM_RESULT = 0x1;
  static constexpr uint32_t FLAG_BY_POINTER = 0x2;

  explicit RETURN_TYPE_RECORD(KCOM::CLASS_DESCRIPTOR* type) : m_type(type) {}

  KCOM::CLASS_DESCRIPTOR* GetType() const { return m_type; }
  uint32_t GetFlags() const { return m_flags; }
  void SetSystemResult(bool on) { SetFlag(FLAG_SYSTEM_RESULT, on); }
  bool IsSystemResult() const { return (m_flags & FLAG_SYSTEM_RESULT) != 0; }
  void SetByPointer(bool on) { SetFlag(FLAG_BY_POINTER, on); }
  bool IsByPointer() const { return (m_flags & FLAG_BY_POINTER) != 0; }
  int32_t GetIndirection() const { return m_indirection; }
  void SetIndirection(int32_t indirection) { m_indirection = indirection; }

  // Bytes the result takes where it is passed: 4 for a pointer, otherwise the
  // value size of the type (4 for a reference to an object, 12 for a string).
  int32_t GetStackSize() const;

  static const VYN_STRING& GetName();
  static const VYN_STRING& GetHelp();

  // Type and flags; the indirection is not compared.
  bool operator==(const RETURN_TYPE_RECORD& other) const {
    return m_type == other.m_type && m_flags == other.m_flags;
  }
  bool operator!=(const RETURN_TYPE_RECORD& other) const { return !(*this == other); }

 private:
  void SetFlag(uint32_t flag, bool on) { m_flags = on ? (m_flags | flag) : (m_flags & ~flag); }

  KCOM::CLASS_DESCRIPTOR* m_type;
  uint32_t m_flags = 0;
  int32_t m_indirection = 0;
};

class METHOD_DESCRIPTOR : public KCOM::ACCESS_RIGHTS_INTERFACE {
 public:
  static constexpr uint32_t FLAG_20 = 0x20;
  static constexpr uint32_t FLAG_40 = 0x40;
  static constexpr uint32_t FLAG_80 = 0x80;
  static constexpr uint32_t FLAG_STATIC = 0x100;
  static constexpr uint32_t FLAG_200 = 0x200;
  static constexpr uint32_t FLAG_400 = 0x400;
  static constexpr uint32_t FLAG_800 = 0x800;
  // Reference slots an event method may declare.
  static constexpr int32_t MAX_REFERENCE_ARGUMENTS = 6;

  // Descriptors live in one pool sized for every method of the program.
  static void* operator new(size_t size);
  static void operator delete(void* element);

  // The name and help text are not kept.
  explicit METHOD_DESCRIPTOR(const char* name = nullptr, const char* help = nullptr);
  METHOD_DESCRIPTOR(const METHOD_DESCRIPTOR&) = delete;
  METHOD_DESCRIPTOR& operator=(const METHOD_DESCRIPTOR&) = delete;

  // Keeps a result record only for results the caller must release: a
  // communicator class or the string type; the result size of any type.
  // Name and help are not kept.
  void SetReturnType(const char* name, const char* help, KCOM::CLASS_DESCRIPTOR* type);
  // The same, marking the record as the result of a system method.
  void SetSystemReturnType(const char* name, const char* help, KCOM::CLASS_DESCRIPTOR* type);
  RETURN_TYPE_RECORD* GetReturnType() const { return m_returnType; }
  // Takes ownership of the record (null removes the current one).
  void SetReturnTypeRecord(RETURN_TYPE_RECORD* record);
  // A result written as plain bytes with no type of its own (two ints, say).
  void SetResultSize(int32_t bytes) { m_resultSize = bytes; }
  // Bytes the callback may write at the result address: the record's stack
  // size, else the declared size, else DEFAULT_RESULT_SIZE.
  int32_t GetResultSize() const;
  static constexpr int32_t DEFAULT_RESULT_SIZE = 4;

  static const VYN_STRING& GetName();
  static const VYN_STRING& GetHelp();
  int32_t GetParameterCount() const { return 0; }
  const RETURN_TYPE_RECORD* GetParameter(int32_t) const { return nullptr; }

  uint32_t GetFlags() const { return m_rights; }
  void SetFlag20(bool on) { SetFlag(FLAG_20, on); }
  bool HasFlag20() const { return (m_rights & FLAG_20) != 0; }
  void SetFlag40(bool on) { SetFlag(FLAG_40, on); }
  bool HasFlag40() const { return (m_rights & FLAG_40) != 0; }
  void SetFlag80(bool on) { SetFlag(FLAG_80, on); }
  bool HasFlag80() const { return (m_rights & FLAG_80) != 0; }
  void SetStatic(bool on) { SetFlag(FLAG_STATIC, on); }
  bool IsStatic() const { return (m_rights & FLAG_STATIC) != 0; }
  void SetFlag200(bool on) { SetFlag(FLAG_200, on); }
  bool HasFlag200() const { return (m_rights & FLAG_200) != 0; }
  void SetFlag400(bool on) { SetFlag(FLAG_400, on); }
  bool HasFlag400() const { return (m_rights & FLAG_400) != 0; }
  void SetFlag800(bool on) { SetFlag(FLAG_800, on); }
  bool HasFlag800() const { return (m_rights & FLAG_800) != 0; }

  // Declares a reference slot at the byte offset of the argument block;
  // false (nothing declared) for a negative offset, a slot declared already
  // or more than MAX_REFERENCE_ARGUMENTS slots.
  bool AddReferenceArgument(int32_t offset);
  int32_t GetReferenceArgumentCount() const { return m_referenceCount; }
  // The offset of declared slot i (in declaration order); -1 out of range.
  int32_t GetReferenceArgumentOffset(int32_t i) const {
    return i >= 0 && i < m_referenceCount ? m_referenceOffsets[i] : -1;
  }

  // Equal when the flags words are equal and both have no result record or
  // equal ones.
  bool operator==(const METHOD_DESCRIPTOR& other) const;
  bool operator!=(const METHOD_DESCRIPTOR& other) const { return !(*this == other); }

  // A new descriptor with this one's flags, result and reference slots, held
  // by no table yet.
  METHOD_DESCRIPTOR* Duplicate() const;

  // Deletes the result record and gives the descriptor back to the pool.
  void Release();

  // Method tables that hold the descriptor. The descriptor is released when
  // the last holder lets it go.
  void AddHolder() { ++m_holders; }
  void DropHolder();
  int32_t GetHolderCount() const { return m_holders; }

  // Statistics of the descriptor pool.
  static int32_t GetLiveCount();

 private:
  ~METHOD_DESCRIPTOR();
  void SetFlag(uint32_t flag, bool on) { m_rights = on ? (m_rights | flag) : (m_rights & ~flag); }

  RETURN_TYPE_RECORD* m_returnType = nullptr;
  int32_t m_resultSize = -1;  // -1: nothing declared
  int32_t m_holders = 0;
  int32_t m_referenceCount = 0;
  int32_t m_referenceOffsets[MAX_REFERENCE_ARGUMENTS] = {};
};

}  // namespace VYN
