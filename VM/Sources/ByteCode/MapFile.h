#pragma once
// The byte-code map: names of script classes (by class index) and of their
// methods (by method number), read from "Bytecode.map" beside the byte code
// and written, with its text form "Bytecode_map.txt", by the compiler side.
// Without a loaded map, or for a class index beyond it, the names fall back
// to "CLASS_%i" and "Meth_%i".
//
// Reading is bounded by the file's length: a truncated or corrupt map is
// refused with a warning and the map is left as it was. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCORE {
class IO_STREAM;
}

namespace VYN::VM {

class MAP_FILE {
 public:
  struct METHOD_ENTRY {
    int32_t number;
    VYN_STRING name;
  };
  struct CLASS_ENTRY {
    VYN_STRING name;
    std::vector<METHOD_ENTRY> methods;
  };

  static MAP_FILE& Instance();
  static VYN_STRING GetMapPath();
  static VYN_STRING GetTextPath();
  static void SetEnabled(bool on);
  static bool IsEnabled();

  bool IsLoaded() const { return m_loaded; }
  // See the header; false (with the warning "Cant read bytecode map file
  // %s") when the file cannot be opened or does not read.
  bool Load(const char* path);
  // The map's content from a stream (the same checks), replacing the map
  // only when it reads whole.
  bool Read(KCORE::IO_STREAM& stream);
  void Clear();

  int32_t GetClassCount() const { return static_cast<int32_t>(m_classes.size()); }
  // "CLASS_%i" for an index outside the map.
  VYN_STRING GetClassName(int32_t classIndex) const;
  // The first method of that number; the empty text when the class has
  // none; "Meth_%i" for a class index outside the map.
  VYN_STRING GetMethodName(int32_t classIndex, int32_t number) const;
  int32_t FindClass(const VYN_STRING& name) const;
  int32_t AddClass(const VYN_STRING& name);
  void AddMethod(int32_t classPosition, int32_t number, const VYN_STRING& name);
  void ReserveClasses(int32_t n);
  void ReserveMethods(int32_t classPosition, int32_t n);

  // Binary and text forms; false when the file cannot be written.
  bool Write(const char* path) const;
  bool WriteText(const char* path) const;
  void Write(KCORE::IO_STREAM& stream) const;
  // Sum of the lengths of all names.
  int32_t GetNamesSize() const;

 private:
  std::vector<CLASS_ENTRY> m_classes;
  bool m_loaded = false;
};

}  // namespace VYN::VM
