#pragma once
// The parameter stack of an old-style command call.
//
// A PARAMETER holds the values of one declared parameter (PARAMETER_DESC):
// element count values of the declared kernel type. Its data is either
// borrowed (ownership 0: the pointer is the caller's storage, which the
// command reads or writes in place and which is never freed here) or an
// owned copy (ownership 1: storage of element count x width bytes created
// at the first set, strings deep-copied, freed with the parameter). A new
// entry has no declaration, no data and ownership -1.
//
// Widths per element: bool, char 1; int, float, object type, color,
// com_instance 4; object id, point2d 8; angle3d 12; point3d, vector,
// color_float, scale3d, quaternion 16; vyn_string 12. A com_instance
// element holds a handle address without counting a reference.
//
// Typed access checks the declared type: asking a parameter for a type it
// was not declared with is reported and answers a default (or false).

#include <cstdint>

#include "KernelCore/Sources/Tools/VynTypes.h"

namespace VYN {

class COM_HANDLE;
class COM_INSTANCE;
class OBJECT_ID;
class PARAMETER_DESC;
class VYN_STRING;
struct ANGLE3D;
struct COLOR;
struct COLOR_FLOAT;
struct POINT2D;
struct POINT3D;
struct QUATERNION;
struct SCALE3D;
struct VECTOR;

class PARAMETER {
 public:
  static constexpr int32_t UNSET = -1;
  static constexpr int32_t BORROWED = 0;
  static constexpr int32_t OWNED = 1;
  // Element counts above this are refused.
  static constexpr uint32_t MAX_ELEMENTS = 1u << 20;

  PARAMETER() = default;
  // Declaration and ownership; then the other's data is set (shared when
  // borrowed, copied when owned).
  PARAMETER(const PARAMETER& other);
  PARAMETER& operator=(const PARAMETER& other);
  ~PARAMETER();

  // Bytes per element of a kernel value type; 0 for any other type id.
  static int32_t GetElementWidth(int32_t typeId);

  // Declaration, ownership and data in one: borrowed data points at source;
  // owned data is a typed copy of element count values at source (a null
  // source only creates the storage). Owned data of an earlier declaration
  // is freed first.
  void Init(const PARAMETER_DESC* declaration, int32_t ownership, const void* source);
  // Declaration and ownership only. Data is kept when neither changes.
  void InitDeclaration(const PARAMETER_DESC* declaration, int32_t ownership);
  // Borrowed: the data pointer becomes source. Otherwise a typed copy of
  // element count values (false, nothing changed, without a usable
  // declaration).
  bool SetData(const void* source);
  // Releases owned storage (strings destroyed first); forgets borrowed data.
  void FreeData();

  const PARAMETER_DESC* GetDeclaration() const { return m_declaration; }
  int32_t GetOwnership() const { return m_ownership; }
  // 0 without a declaration.
  int32_t GetTypeId() const;
  uint32_t GetElementCount() const;
  void* GetData() const { return m_data; }
  void* GetValueA() const { return m_data; }
  void* GetValueB() const { return m_data; }
  // The data address when the parameter is declared with typeId; else null.
  void* GetTypedData(int32_t typeId) const;

  // ---- the first element ----
  uint8_t GetBool() const;
  int32_t GetInt() const;
  float GetFloat() const;
  char GetChar() const;
  int32_t GetObjectType() const;
  OBJECT_ID GetObjectId() const;
  POINT3D GetPoint3D() const;
  VECTOR GetVector() const;
  POINT2D GetPoint2D() const;
  COLOR GetColor() const;
  COLOR_FLOAT GetColorFloat() const;
  ANGLE3D GetAngle3D() const;
  SCALE3D GetScale3D() const;
  QUATERNION GetQuaternion() const;
  VYN_STRING GetString() const;
  // A counted reference to the handle held by the first element.
  COM_INSTANCE GetComInstance() const;
  // The text held by a char parameter, up to its first zero or its element
  // count.
  VYN_STRING GetText() const;

  // Each writes the first element (creating owned storage when needed);
  // false when the declared type differs or borrowed data is missing.
  bool SetBool(bool value);
  bool SetInt(int32_t value);
  bool SetFloat(float value);
  bool SetChar(char value);
  bool SetObjectType(int32_t value);
  bool SetObjectId(const OBJECT_ID& value);
  bool SetPoint3D(const POINT3D& value);
  bool SetVector(const VECTOR& value);
  bool SetPoint2D(const POINT2D& value);
  bool SetColor(const COLOR& value);
  bool SetColorFloat(const COLOR_FLOAT& value);
  bool SetAngle3D(const ANGLE3D& value);
  bool SetScale3D(const SCALE3D& value);
  bool SetQuaternion(const QUATERNION& value);
  bool SetString(const VYN_STRING& value);
  // Stores the handle without counting a reference.
  bool SetComInstance(const COM_INSTANCE& value);
  // A char parameter: at most element count - 1 characters and a zero.
  bool SetText(const char* text);
  // Element count values of typeId at values (SetData after a type check).
  bool SetArray(int32_t typeId, const void* values);

  // An object-id parameter: the script-use name of the stored id. Reported
  // and null when typeId is not 0 and differs from the stored id's type, or
  // when the old database knows no name.
  const char* GetEntityName(int32_t typeId) const;

 private:
  // Owned storage of the declared type, created when missing.
  void* OwnedStorage();
  // The first element's address for a write of typeId, or null (reported).
  void* WritableFirst(int32_t typeId);
  // The first element's address for a read of typeId, or null (reported).
  const void* ReadableFirst(int32_t typeId) const;

  const PARAMETER_DESC* m_declaration = nullptr;
  void* m_data = nullptr;
  int32_t m_ownership = UNSET;
  // What the owned storage was created as (to free it whatever happens to
  // the declaration).
  bool m_ownsData = false;
  int32_t m_storageTypeId = 0;
  uint32_t m_storageCount = 0;
};

class PARAMETER_ARRAY {
 public:
  PARAMETER_ARRAY() = default;
  explicit PARAMETER_ARRAY(int32_t count) { Resize(count); }
  // Entries copied as PARAMETER copies do.
  PARAMETER_ARRAY(const PARAMETER_ARRAY& other);
  PARAMETER_ARRAY& operator=(const PARAMETER_ARRAY& other);
  ~PARAMETER_ARRAY() { Clear(); }

  // Destroys every entry, then creates n new ones (none for 0 or less).
  void Resize(int32_t n);
  void Clear();

  int32_t GetCount() const { return m_count; }
  // Entry i, or null outside the entries.
  PARAMETER* GetEntry(int32_t i);
  const PARAMETER* GetEntry(int32_t i) const;
  const PARAMETER_DESC* GetDeclaration(int32_t i) const;

  // PARAMETER::Init, InitDeclaration and SetData of entry i; false outside
  // the entries.
  bool SetEntry(int32_t i, const PARAMETER_DESC* declaration, int32_t ownership, const void* data);
  bool InitEntry(int32_t i, const PARAMETER_DESC* declaration, int32_t ownership);
  bool SetEntryData(int32_t i, const void* data);

  // Entries declared as inputs (direction 0) and outputs (direction 1).
  int32_t GetInputCount() const;
  int32_t GetOutputCount() const;
  // Input i is entry i; output i is entry count - outputs + i. Null outside.
  PARAMETER* GetInput(int32_t i);
  PARAMETER* GetOutput(int32_t i);

  // ---- typed access by index (see PARAMETER); defaults outside ----
  void* GetTypedData(int32_t i, int32_t typeId) const;
  uint8_t GetBool(int32_t i) const;
  int32_t GetInt(int32_t i) const;
  float GetFloat(int32_t i) const;
  char GetChar(int32_t i) const;
  int32_t GetObjectType(int32_t i) const;
  OBJECT_ID GetObjectId(int32_t i) const;
  POINT3D GetPoint3D(int32_t i) const;
  VECTOR GetVector(int32_t i) const;
  POINT2D GetPoint2D(int32_t i) const;
  COLOR GetColor(int32_t i) const;
  COLOR_FLOAT GetColorFloat(int32_t i) const;
  ANGLE3D GetAngle3D(int32_t i) const;
  SCALE3D GetScale3D(int32_t i) const;
  QUATERNION GetQuaternion(int32_t i) const;
  VYN_STRING GetString(int32_t i) const;
  COM_INSTANCE GetComInstance(int32_t i) const;
  VYN_STRING GetText(int32_t i) const;
  const char* GetEntityName(int32_t i, int32_t typeId) const;

  bool SetBool(int32_t i, bool value);
  bool SetInt(int32_t i, int32_t value);
  bool SetFloat(int32_t i, float value);
  bool SetChar(int32_t i, char value);
  bool SetObjectType(int32_t i, int32_t value);
  bool SetObjectId(int32_t i, const OBJECT_ID& value);
  bool SetPoint3D(int32_t i, const POINT3D& value);
  bool SetVector(int32_t i, const VECTOR& value);
  bool SetPoint2D(int32_t i, const POINT2D& value);
  bool SetColor(int32_t i, const COLOR& value);
  bool SetColorFloat(int32_t i, const COLOR_FLOAT& value);
  bool SetAngle3D(int32_t i, const ANGLE3D& value);
  bool SetScale3D(int32_t i, const SCALE3D& value);
  bool SetQuaternion(int32_t i, const QUATERNION& value);
  bool SetString(int32_t i, const VYN_STRING& value);
  bool SetComInstance(int32_t i, const COM_INSTANCE& value);
  bool SetText(int32_t i, const char* text);
  bool SetArray(int32_t i, int32_t typeId, const void* values);

 private:
  int32_t m_count = 0;
  PARAMETER* m_entries = nullptr;
};

}  // namespace VYN
