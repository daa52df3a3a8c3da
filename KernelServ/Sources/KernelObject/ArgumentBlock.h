#pragma once
// Reading the argument blocks of calls by method number and writing their
// results.
//
// An argument block is packed without alignment (bool 1 byte, int and float
// 4, a string 12: the three words of the caller's VYN_STRING, a reference to
// an object 4, a value passed by reference a 4-byte address). Values are
// therefore copied out with memcpy, never read in place. A null block reads
// as zeros and empty texts, so that a method called without arguments does
// not crash.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>

#include "KernelCom/Sources/ComBasis/ComTypes.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "KernelCore/Sources/Tools/VynTypes.h"

namespace VYN {
class COM_HANDLE;
class COM_INSTANCE;
}
namespace VYN::KCOM {
class CLASS_DESCRIPTOR;
}

namespace VYN::KSERV {

struct SCRIPT_METHOD_SIGNATURE;

// Appends method `number` to the class with a new method descriptor; a
// result class (a communicator class or the string type) is recorded as the
// result the caller releases.
void AddScriptMethod(KCOM::CLASS_DESCRIPTOR* descriptor, int32_t number, METHOD_CALLBACK callback,
                     KCOM::CLASS_DESCRIPTOR* resultClass = nullptr);

// Gives each method of the table the result size its letter declares
// (MethodSignature.h), where the method declares less: a value result wider
// than a word then has its storage checked for all of it (METHOD_DESCRIPTOR::
// GetResultSize). Call it after the class's methods are added.
void DeclareResultSizes(KCOM::CLASS_DESCRIPTOR* descriptor, const SCRIPT_METHOD_SIGNATURE* shapes, int32_t count);
template <int32_t N>
void DeclareResultSizes(KCOM::CLASS_DESCRIPTOR* descriptor, const SCRIPT_METHOD_SIGNATURE (&shapes)[N]) {
  DeclareResultSizes(descriptor, shapes, N);
}

// Appends an event method: the engine raises it by number and a script
// class deriving from the engine class gives it its body (method flag
// 0x800). referenceOffsets are the byte offsets of the object references in
// its argument block: the script machine holds each of them counted for as
// long as the thread the event starts (METHOD_DESCRIPTOR::
// AddReferenceArgument). The engine raises it with the size of the block
// it hands (CLASS_DESCRIPTOR::CallWithBlock).
void AddScriptEventMethod(KCOM::CLASS_DESCRIPTOR* descriptor, int32_t number, METHOD_CALLBACK callback,
                          std::initializer_list<int32_t> referenceOffsets);

// Appends a named property of the given type to the class. Its getter is
// called as (object, result, null) and its setter as (object, null, address
// of the new value), so a script method reading one argument from its block
// serves as a setter.
void AddScriptProperty(KCOM::CLASS_DESCRIPTOR* descriptor, const char* name, KCOM::CLASS_DESCRIPTOR* type,
                       METHOD_CALLBACK getter, METHOD_CALLBACK setter);

// A number of script memory passed by reference. Script memory is packed,
// so the number may lie at any address: it is read and written through
// copies, never in place. Only pointers to it exist, into script memory.
template <typename T>
class SCRIPT_VALUE {
 public:
  SCRIPT_VALUE() = delete;
  SCRIPT_VALUE(const SCRIPT_VALUE&) = delete;
  operator T() const {
    T value;
    std::memcpy(&value, m_bytes, sizeof(T));
    return value;
  }
  SCRIPT_VALUE& operator=(T value) {
    std::memcpy(m_bytes, &value, sizeof(T));
    return *this;
  }

 private:
  unsigned char m_bytes[sizeof(T)];
};

// What Pointer<T> answers: a number through SCRIPT_VALUE, any other type
// (a reference slot, which its own writers copy) as itself.
template <typename T>
using SCRIPT_REFERENCE = std::conditional_t<std::is_arithmetic_v<T>, SCRIPT_VALUE<T>, T>;

class ARGUMENT_READER {
 public:
  explicit ARGUMENT_READER(const void* arguments) : m_data(static_cast<const uint8_t*>(arguments)) {}

  int32_t Int() { return Next<int32_t>(); }
  // A count or size that makes room for that many of something: the int as
  // given from 0 to most; any other is warned naming the script, the class
  // and the method, and read as fallback (the method's "no change"), so
  // that no script asks the engine for more than it can give.
  int32_t Count(int32_t most, int32_t fallback = 0);
  float Float() { return Next<float>(); }
  bool Bool() { return Next<uint8_t>() != 0; }
  // A VECTOR or POINT3D passed by value: x, y, z and a fourth word that is
  // never read.
  VECTOR Vector() {
    const float x = Float();
    const float y = Float();
    const float z = Float();
    Float();
    return VECTOR(x, y, z);
  }
  // A QUATERNION passed by value: x, y, z, w.
  QUATERNION Quaternion() {
    const float x = Float();
    const float y = Float();
    const float z = Float();
    return QUATERNION(Float(), x, y, z);
  }
  // The 4-byte address of a value passed by reference, the first of count
  // values of T: null when absent, and null too, with a warning naming the
  // script and the method, when script memory does not hold all of them
  // there (the check a script's result storage passes). The methods skip a
  // null.
  template <typename T>
  SCRIPT_REFERENCE<T>* Pointer(int32_t count = 1) {
    return static_cast<SCRIPT_REFERENCE<T>*>(Reference(static_cast<int32_t>(sizeof(T)) * count));
  }
  // The address of a VECTOR or POINT3D passed by reference, for the x, y and
  // z that StoreVectorResult writes there (12 bytes).
  SCRIPT_VALUE<float>* VectorPointer() { return Pointer<float>(3); }
  // A reference to an object passed as an argument: the null reference for
  // a zero word, and for a word that is no live handle (an address of
  // script or engine memory, a freed handle) too, with a warning naming the
  // script, the class and the method; otherwise one more count on the
  // object. Nothing is read or written through a word that is no handle.
  COM_INSTANCE Object();
  // The same check of a reference word read elsewhere (a script's
  // attribute, an event's argument, a list a script filled).
  static COM_INSTANCE ObjectOfWord(uint32_t word);
  // A reference argument that must name an object of class classId (or of
  // a class deriving from it): the null reference for a zero word; the null
  // reference too, with one warning naming the script, the class and the
  // method, for a word that is no live handle or names an object of
  // another class. refused, when given, tells whether the word named
  // something that was not taken (the methods that then change nothing).
  COM_INSTANCE ObjectOfClass(int32_t classId, bool* refused = nullptr);
  static COM_INSTANCE ObjectOfClassOfWord(uint32_t word, int32_t classId, bool* refused = nullptr);
  // The same for an argument that may be of any of the classes (or of a
  // class deriving from one), the warning naming them all.
  COM_INSTANCE ObjectOfClasses(std::initializer_list<int32_t> classIds, bool* refused = nullptr);
  static COM_INSTANCE ObjectOfClassesOfWord(uint32_t word, std::initializer_list<int32_t> classIds,
                                            bool* refused = nullptr);
  // The handle a reference argument names by its 4-byte address, without
  // counting it: null for a zero word, and null (warned as Object) for a
  // word that is no live handle.
  COM_HANDLE* Handle();
  static COM_HANDLE* HandleOfWord(uint32_t word);
  // A copy of the caller's text: read only when script memory holds its
  // length at its buffer or its three words are sound by the script
  // machine's test (a live string of the machine or script memory, holding
  // its capacity, a terminator inside it) (SCRIPT_WORDS::IsReadableText);
  // otherwise the empty text, with a warning naming the script, the class
  // and the method, the three words passed over. A null block reads empty.
  VYN_STRING Text();
  // Whether the next argument's three words may be read as a text (false
  // for a null block).
  bool IsReadableText() const;
  // A copy of the text a 4-byte word addresses (a text passed by address):
  // the empty text for a zero word, and for a word that is no sound text of
  // script memory (the script machine's test) too, with a warning naming
  // the script, the class and the method. Nothing is read through such a
  // word.
  static VYN_STRING TextOfWord(uint32_t word);
  // The raw 4-byte word of a reference to an object: for passing on to a
  // script or storing as it is, never to be made an address (Object,
  // ObjectOfWord and Handle are the checked ways).
  uint32_t Word() { return Next<uint32_t>(); }
  // The next count raw 4-byte words into out (zeros for a null block), for
  // a method that takes its arguments as words.
  void Words(uint32_t* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i) out[i] = Word();
  }
  int32_t GetOffset() const { return m_offset; }

 private:
  // The address of the next word when script memory holds size bytes
  // there (Pointer).
  void* Reference(int32_t size);
  template <typename T>
  T Next() {
    T value{};
    if (m_data != nullptr) std::memcpy(&value, m_data + m_offset, sizeof(T));
    m_offset += static_cast<int32_t>(sizeof(T));
    return value;
  }

  const uint8_t* m_data;
  int32_t m_offset = 0;
};

// Results go into caller storage (null: the caller wants none).
template <typename T>
inline void StoreResult(void* result, T value) {
  if (result != nullptr) std::memcpy(result, &value, sizeof(T));
}
inline void StoreBoolResult(void* result, bool value) { StoreResult<uint8_t>(result, value ? 1 : 0); }
// A text result is constructed in the caller's storage; the caller destroys
// it.
inline void StoreTextResult(void* result, const VYN_STRING& text) {
  if (result != nullptr) new (result) VYN_STRING(text);
}
// A VECTOR or POINT3D result: x, y, z (12 bytes; a fourth word of the
// caller's storage is left as it is).
inline void StoreVectorResult(void* result, const VECTOR& v) {
  if (result == nullptr) return;
  const float f[3] = {v.x, v.y, v.z};
  std::memcpy(result, f, sizeof(f));
}
// A QUATERNION result: x, y, z, w.
inline void StoreQuaternionResult(void* result, const QUATERNION& q) {
  if (result == nullptr) return;
  const float f[4] = {q.x, q.y, q.z, q.w};
  std::memcpy(result, f, sizeof(f));
}
// A reference result is constructed in the caller's storage (one more count
// on the object); the caller releases it.
void StoreReferenceResult(void* result, const COM_INSTANCE& reference);
// A reference stored into a script's reference slot passed by reference
// (Pointer; null: nothing is stored), one more count on the object. The
// slot's former reference is released when it names an object; any other
// word there (a slot never written, a slot already deleted) is only
// overwritten. In script memory both counts are the scripts' (a former word
// of an object the scripts hold no count of is only overwritten: see
// SCRIPT_WORDS::GiveBackScriptCount). The slot may lie at any address.
void StoreReferenceOut(void* slot, const COM_INSTANCE& reference);

}  // namespace VYN::KSERV
