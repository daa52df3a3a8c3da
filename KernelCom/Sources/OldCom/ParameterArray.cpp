/*
 * Stores typed values described by a declaration, singly and in an array. A parameter either
 * points into the caller's memory (borrowed) or owns a block that is allocated when first needed.
 * The typed getters and setters pass through ReadableFirst and WritableFirst, which compare the
 * declared type before a value is touched. Type and count of an owned block are recorded when it
 * is made, so it can be freed correctly after the declaration has changed. The array forwards
 * indexed calls to its entries and answers null, false or a default outside its range.
 */
#include "KernelCom/Sources/OldCom/ParameterArray.h"

#include <cstring>
#include <new>

#include "KernelCom/Sources/ComBasis/ComInstance.h"
#include "KernelCom/Sources/ComBasis/ScriptWords.h"
#include "KernelCom/Sources/OldCom/CommandDesc.h"
#include "KernelCom/Sources/OldCom/KrnTypeIds.h"
#include "KernelCom/Sources/OldCom/ObjectId.h"
#include "KernelCom/Sources/OldCom/OldDatabaseLinks.h"
#include "KernelCore/Sources/Math/Angle3D.h"
#include "KernelCore/Sources/Math/Color.h"
#include "KernelCore/Sources/Math/ColorFloat.h"
#include "KernelCore/Sources/Math/Point2D.h"
#include "KernelCore/Sources/Math/Point3D.h"
#include "KernelCore/Sources/Math/Quaternion.h"
#include "KernelCore/Sources/Math/Scale3D.h"
#include "KernelCore/Sources/Math/Vector.h"
#include "KernelCore/Sources/Tools/Log.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

namespace {

// Storage of count elements of a kernel type, each made a valid value:
// zeros, identity quaternions, empty strings.
void* CreateStorage(int32_t typeId, uint32_t count) {
  // OwnedStorage has already refused a width of 0, a count of 0 and counts above MAX_ELEMENTS.
  // Three quaternions, for example, take 16 * 3 = 48 bytes.
  const size_t width = static_cast<size_t>(PARAMETER::GetElementWidth(typeId));
  const size_t bytes = width * count;
  char* storage = new char[bytes];
  std::memset(storage, 0, bytes);
  if (typeId == KRN::TYPE_QUATERNION) {
    const float one = 1.0f;
    // The fourth float of each element is w, at byte 12 of its 16; for three elements the ones
    // land at bytes 12, 28 and 44.
    for (uint32_t k = 0; k < count; ++k) std::memcpy(storage + k * width + 12, &one, sizeof(one));
  } else if (typeId == KRN::TYPE_STRING) {
    // Later assignments and destructor calls need real string objects, so each is constructed in
    // place. The steps of width bytes have to equal the size of VYN_STRING, because SetData and
    // DestroyStorage index the block as a string array.
    for (uint32_t k = 0; k < count; ++k) new (storage + k * width) VYN_STRING();
  }
  return storage;
}

// Type and count have to be the ones the block was created with: they decide whether string
// destructors run, and how many. The block is released as a char array because it was allocated as
// one.
void DestroyStorage(void* data, int32_t typeId, uint32_t count) {
  if (!data) return;
  if (typeId == KRN::TYPE_STRING) {
    auto* strings = static_cast<VYN_STRING*>(data);
    for (uint32_t k = 0; k < count; ++k) strings[k].~VYN_STRING();
  }
  delete[] static_cast<char*>(data);
}

// Copies the bytes instead of dereferencing, so the address needs no particular alignment. A null
// address, which is what a refused read yields, gives the fallback.
template <typename T>
T LoadValue(const void* address, T fallback) {
  if (!address) return fallback;
  T value;
  std::memcpy(static_cast<void*>(&value), address, sizeof(T));
  return value;
}

// A null address gives false, so a refusal by WritableFirst becomes the setter's own result. T may
// be an array: float[3] stores 12 bytes.
template <typename T>
bool StoreValue(void* address, const T& value) {
  if (!address) return false;
  std::memcpy(address, static_cast<const void*>(&value), sizeof(T));
  return true;
}

}  // namespace

// ------------------------------------------------------------- PARAMETER

int32_t PARAMETER::GetElementWidth(int32_t typeId) {
  // These are stored widths, used for allocation and copying. A COM instance is kept as a 4-byte
  // word, and points, vectors and scales take 16 bytes although their accessors move only x, y and
  // z. The answer 0 marks a type that cannot be owned.
  switch (typeId) {
    case KRN::TYPE_BOOL:
    case KRN::TYPE_CHAR:
      return 1;
    case KRN::TYPE_INT:
    case KRN::TYPE_FLOAT:
    case KRN::TYPE_OBJECT_TYPE:
    case KRN::TYPE_COLOR:
    case KRN::TYPE_COM_INSTANCE:
      return 4;
    case KRN::TYPE_OBJECT_ID:
    case KRN::TYPE_POINT2D:
      return 8;
    case KRN::TYPE_ANGLE3D:
    case KRN::TYPE_STRING:
      return 12;
    case KRN::TYPE_POINT3D:
    case KRN::TYPE_VECTOR:
    case KRN::TYPE_COLOR_FLOAT:
    case KRN::TYPE_SCALE3D:
    case KRN::TYPE_QUATERNION:
      return 16;
    default:
      return 0;
  }
}

PARAMETER::PARAMETER(const PARAMETER& other) : m_declaration(other.m_declaration), m_ownership(other.m_ownership) {
  // SetData gives an owning copy its own block with the same values, while a borrowed copy shares
  // the pointer. A source without data leaves the copy without data.
  if (other.m_data) SetData(other.m_data);
}

PARAMETER& PARAMETER::operator=(const PARAMETER& other) {
  if (&other == this) return *this;
  if (other.m_data) {
    Init(other.m_declaration, other.m_ownership, other.m_data);
  } else {
    // InitDeclaration returns early when nothing changes and then keeps the data, so FreeData has
    // to follow for this parameter to end up empty like the source.
    InitDeclaration(other.m_declaration, other.m_ownership);
    FreeData();
  }
  return *this;
}

PARAMETER::~PARAMETER() {
  if (m_ownsData) DestroyStorage(m_data, m_storageTypeId, m_storageCount);
}

int32_t PARAMETER::GetTypeId() const { return m_declaration ? m_declaration->GetTypeId() : 0; }

uint32_t PARAMETER::GetElementCount() const { return m_declaration ? m_declaration->GetElementCount() : 0; }

void PARAMETER::Init(const PARAMETER_DESC* declaration, int32_t ownership, const void* source) {
  // With declaration and ownership unchanged, the existing block still fits and is reused.
  if (declaration == m_declaration && ownership == m_ownership) {
    SetData(source);
    return;
  }
  // The old storage goes after the new data is in place: the source may
  // lie in it.
  void* oldData = m_ownsData ? m_data : nullptr;
  // Type and count are saved because SetData overwrites both members when it creates the new
  // block.
  const int32_t oldType = m_storageTypeId;
  const uint32_t oldCount = m_storageCount;
  // Clearing the pointer and the flag makes SetData allocate afresh instead of writing into the
  // old block.
  m_data = nullptr;
  m_ownsData = false;
  m_declaration = declaration;
  m_ownership = ownership;
  // An owning parameter gets a block of default values even when the source is null; a borrowed
  // one without a source stays without data.
  if (source || ownership != BORROWED) SetData(source);
  DestroyStorage(oldData, oldType, oldCount);
}

void PARAMETER::InitDeclaration(const PARAMETER_DESC* declaration, int32_t ownership) {
  // Repeating the same declaration keeps the current values. A different one drops them, and the
  // next write or SetData creates a block to match.
  if (declaration == m_declaration && ownership == m_ownership) return;
  if (m_ownsData) DestroyStorage(m_data, m_storageTypeId, m_storageCount);
  m_data = nullptr;
  m_ownsData = false;
  m_declaration = declaration;
  m_ownership = ownership;
}

// Returns the block, creating it on the first call. An existing block can be returned unchecked
// because Init and InitDeclaration drop it when the declaration changes. Null means that the type
// has no width, or that the count is zero or too large.
void* PARAMETER::OwnedStorage() {
  if (m_ownsData) return m_data;
  const int32_t typeId = GetTypeId();
  const uint32_t count = GetElementCount();
  if (GetElementWidth(typeId) == 0) {
    LogWarning("PARAMETER: type 0x%x is not a kernel value type", static_cast<unsigned>(typeId));
    return nullptr;
  }
  if (count == 0) return nullptr;
  // The limit is tested before the byte count is computed, so an unreasonable count never reaches
  // the allocation.
  if (count > MAX_ELEMENTS) {
    LogWarning("PARAMETER: %u elements of type 0x%x are too many", count, static_cast<unsigned>(typeId));
    return nullptr;
  }
  m_data = CreateStorage(typeId, count);
  m_ownsData = true;
  m_storageTypeId = typeId;
  m_storageCount = count;
  return m_data;
}

bool PARAMETER::SetData(const void* source) {
  if (m_ownership == BORROWED) {
    if (m_ownsData) DestroyStorage(m_data, m_storageTypeId, m_storageCount);
    m_ownsData = false;
    // Only the pointer is kept, so the source has to outlive its use here. The const is cast away
    // because the setters write through this pointer into the caller's memory.
    m_data = const_cast<void*>(source);
    return true;
  }
  void* storage = OwnedStorage();
  if (!storage) return false;
  // A null source keeps the present values, which are the defaults in a new block. This also lets
  // callers use SetData(nullptr) just to create the storage.
  if (!source || source == storage) return true;
  if (m_storageTypeId == KRN::TYPE_STRING) {
    auto* strings = static_cast<VYN_STRING*>(storage);
    const auto* from = static_cast<const VYN_STRING*>(source);
    // Strings are assigned one by one, since copying their bytes would bypass the string's
    // handling of its own text.
    for (uint32_t k = 0; k < m_storageCount; ++k) strings[k] = from[k];
  } else {
    // The source may overlap the block, hence memmove. It has to hold the whole array: three
    // vectors are read as 48 bytes.
    std::memmove(storage, source, static_cast<size_t>(GetElementWidth(m_storageTypeId)) * m_storageCount);
  }
  return true;
}

void PARAMETER::FreeData() {
  if (m_declaration && GetElementWidth(GetTypeId()) == 0)
    LogWarning("PARAMETER::FreeData: type 0x%x is not a kernel value type", static_cast<unsigned>(GetTypeId()));
  // Freeing relies on the recorded storage type, so it goes ahead after the warning too. The
  // declaration stays, and a later write creates a new block.
  if (m_ownsData) DestroyStorage(m_data, m_storageTypeId, m_storageCount);
  m_ownsData = false;
  m_data = nullptr;
}

void* PARAMETER::GetTypedData(int32_t typeId) const {
  // A mismatch gives null without a warning, unlike ReadableFirst. Nothing is allocated here, so
  // an owning parameter that has no block yet also gives null.
  return m_declaration && GetTypeId() == typeId ? m_data : nullptr;
}

// Common gate of the typed getters. Reading never creates storage: a parameter without data gives
// null, and the getter then answers its default.
const void* PARAMETER::ReadableFirst(int32_t typeId) const {
  if (GetTypeId() != typeId) {
    LogWarning("PARAMETER: read as type 0x%x, declared as 0x%x", static_cast<unsigned>(typeId),
               static_cast<unsigned>(GetTypeId()));
    return nullptr;
  }
  return GetElementCount() > 0 ? m_data : nullptr;
}

// Common gate of the typed setters, giving the address of the first element. A borrowed parameter
// is written in the caller's memory and needs data already; an owning one gets its block here,
// with the elements after the first at their defaults.
void* PARAMETER::WritableFirst(int32_t typeId) {
  if (GetTypeId() != typeId) {
    LogWarning("PARAMETER: written as type 0x%x, declared as 0x%x", static_cast<unsigned>(typeId),
               static_cast<unsigned>(GetTypeId()));
    return nullptr;
  }
  if (m_ownership == BORROWED) {
    if (!m_data || GetElementCount() == 0) {
      LogWarning("PARAMETER: borrowed parameter of type 0x%x has no data to write", static_cast<unsigned>(typeId));
      return nullptr;
    }
    return m_data;
  }
  return OwnedStorage();
}

uint8_t PARAMETER::GetBool() const { return LoadValue<uint8_t>(ReadableFirst(KRN::TYPE_BOOL), 0); }
int32_t PARAMETER::GetInt() const { return LoadValue<int32_t>(ReadableFirst(KRN::TYPE_INT), 0); }
float PARAMETER::GetFloat() const { return LoadValue<float>(ReadableFirst(KRN::TYPE_FLOAT), 0.0f); }
char PARAMETER::GetChar() const { return LoadValue<char>(ReadableFirst(KRN::TYPE_CHAR), 0); }
int32_t PARAMETER::GetObjectType() const { return LoadValue<int32_t>(ReadableFirst(KRN::TYPE_OBJECT_TYPE), 0); }
OBJECT_ID PARAMETER::GetObjectId() const { return LoadValue(ReadableFirst(KRN::TYPE_OBJECT_ID), OBJECT_ID()); }

POINT3D PARAMETER::GetPoint3D() const {
  const POINT3D zero(0.0f, 0.0f, 0.0f);
  const void* first = ReadableFirst(KRN::TYPE_POINT3D);
  if (!first) return zero;
  // Three floats are read from the 16-byte element and passed to the constructor, so the fourth
  // word is ignored. GetVector and GetScale3D work the same way.
  float xyz[3];
  std::memcpy(xyz, first, sizeof(xyz));
  return POINT3D(xyz[0], xyz[1], xyz[2]);
}

VECTOR PARAMETER::GetVector() const {
  const void* first = ReadableFirst(KRN::TYPE_VECTOR);
  if (!first) return VECTOR(0.0f, 0.0f, 0.0f);
  float xyz[3];
  std::memcpy(xyz, first, sizeof(xyz));
  return VECTOR(xyz[0], xyz[1], xyz[2]);
}

POINT2D PARAMETER::GetPoint2D() const {
  return LoadValue(ReadableFirst(KRN::TYPE_POINT2D), POINT2D(0.0f, 0.0f));
}
COLOR PARAMETER::GetColor() const { return LoadValue(ReadableFirst(KRN::TYPE_COLOR), COLOR(0u)); }
COLOR_FLOAT PARAMETER::GetColorFloat() const {
  return LoadValue(ReadableFirst(KRN::TYPE_COLOR_FLOAT), COLOR_FLOAT(0.0f, 0.0f, 0.0f, 0.0f));
}
ANGLE3D PARAMETER::GetAngle3D() const {
  return LoadValue(ReadableFirst(KRN::TYPE_ANGLE3D), ANGLE3D(0.0f, 0.0f, 0.0f));
}

SCALE3D PARAMETER::GetScale3D() const {
  const void* first = ReadableFirst(KRN::TYPE_SCALE3D);
  if (!first) return SCALE3D(0.0f, 0.0f, 0.0f);
  float xyz[3];
  std::memcpy(xyz, first, sizeof(xyz));
  return SCALE3D(xyz[0], xyz[1], xyz[2]);
}

QUATERNION PARAMETER::GetQuaternion() const {
  const void* first = ReadableFirst(KRN::TYPE_QUATERNION);
  QUATERNION q;
  // The copy takes sizeof(q) bytes, so the class has to fit the 16-byte element. Without data the
  // default-constructed quaternion is returned.
  if (first) std::memcpy(static_cast<void*>(&q), first, sizeof(q));
  return q;
}

VYN_STRING PARAMETER::GetString() const {
  const void* first = ReadableFirst(KRN::TYPE_STRING);
  // The string is copy-constructed from the stored object; LoadValue's byte copy would bypass its
  // copy constructor.
  return first ? VYN_STRING(*static_cast<const VYN_STRING*>(first)) : VYN_STRING();
}

COM_INSTANCE PARAMETER::GetComInstance() const {
  const void* first = ReadableFirst(KRN::TYPE_COM_INSTANCE);
  if (!first) return COM_INSTANCE();
  // The element is a 4-byte word, which SCRIPT_WORDS::Handle turns back into a handle. It is the
  // counterpart of SetComInstance.
  uint32_t word = 0;
  std::memcpy(&word, first, sizeof(word));
  return COM_INSTANCE(SCRIPT_WORDS::Handle(word));
}

VYN_STRING PARAMETER::GetText() const {
  const void* first = ReadableFirst(KRN::TYPE_CHAR);
  if (!first) return VYN_STRING();
  const auto* text = static_cast<const char*>(first);
  // The element count goes along as the length, because a char array filled through SetData need
  // not end in a zero.
  return VYN_STRING(text, static_cast<int32_t>(GetElementCount()));
}

bool PARAMETER::SetBool(bool value) { return StoreValue<uint8_t>(WritableFirst(KRN::TYPE_BOOL), value ? 1 : 0); }
bool PARAMETER::SetInt(int32_t value) { return StoreValue(WritableFirst(KRN::TYPE_INT), value); }
bool PARAMETER::SetFloat(float value) { return StoreValue(WritableFirst(KRN::TYPE_FLOAT), value); }
bool PARAMETER::SetChar(char value) { return StoreValue(WritableFirst(KRN::TYPE_CHAR), value); }
bool PARAMETER::SetObjectType(int32_t value) { return StoreValue(WritableFirst(KRN::TYPE_OBJECT_TYPE), value); }
bool PARAMETER::SetObjectId(const OBJECT_ID& value) { return StoreValue(WritableFirst(KRN::TYPE_OBJECT_ID), value); }

bool PARAMETER::SetPoint3D(const POINT3D& value) {
  // The array makes StoreValue write 12 bytes, so the fourth word of the element keeps what it
  // held. SetVector and SetScale3D do the same.
  const float xyz[3] = {value.x, value.y, value.z};
  return StoreValue(WritableFirst(KRN::TYPE_POINT3D), xyz);
}

bool PARAMETER::SetVector(const VECTOR& value) {
  const float xyz[3] = {value.x, value.y, value.z};
  return StoreValue(WritableFirst(KRN::TYPE_VECTOR), xyz);
}

bool PARAMETER::SetPoint2D(const POINT2D& value) { return StoreValue(WritableFirst(KRN::TYPE_POINT2D), value); }
bool PARAMETER::SetColor(const COLOR& value) { return StoreValue(WritableFirst(KRN::TYPE_COLOR), value); }
bool PARAMETER::SetColorFloat(const COLOR_FLOAT& value) {
  return StoreValue(WritableFirst(KRN::TYPE_COLOR_FLOAT), value);
}
bool PARAMETER::SetAngle3D(const ANGLE3D& value) { return StoreValue(WritableFirst(KRN::TYPE_ANGLE3D), value); }

bool PARAMETER::SetScale3D(const SCALE3D& value) {
  const float xyz[3] = {value.x, value.y, value.z};
  return StoreValue(WritableFirst(KRN::TYPE_SCALE3D), xyz);
}

bool PARAMETER::SetQuaternion(const QUATERNION& value) {
  // The order x, y, z, w puts w at byte 12, where CreateStorage writes the 1 of the identity.
  const float xyzw[4] = {value.x, value.y, value.z, value.w};
  return StoreValue(WritableFirst(KRN::TYPE_QUATERNION), xyzw);
}

bool PARAMETER::SetString(const VYN_STRING& value) {
  // The value is assigned to an existing string object. An owned block has one constructed
  // already; a borrowed pointer has to lead to one as well.
  void* first = WritableFirst(KRN::TYPE_STRING);
  if (!first) return false;
  *static_cast<VYN_STRING*>(first) = value;
  return true;
}

bool PARAMETER::SetComInstance(const COM_INSTANCE& value) {
  // The handle is stored as its raw 32-bit word, so no COM_INSTANCE object lives in the storage
  // and none is destroyed with it.
  const P32<COM_HANDLE> handle(value.GetHandle());
  return StoreValue(WritableFirst(KRN::TYPE_COM_INSTANCE), handle.Raw());
}

bool PARAMETER::SetText(const char* text) {
  void* first = WritableFirst(KRN::TYPE_CHAR);
  if (!first) return false;
  // One element is reserved for the closing zero: a count of 8 takes 7 letters, so "ABCDEFGHIJ" is
  // cut to "ABCDEFG" with the zero at index 7. A non-null address implies a count of at least 1,
  // so the subtraction cannot wrap.
  const size_t room = GetElementCount() - 1;
  const size_t n = text ? strnlen(text, room) : 0;
  auto* out = static_cast<char*>(first);
  // The text may lie inside this same parameter, so the copy has to allow overlap. A null text
  // skips it and leaves just the closing zero.
  if (n > 0) std::memmove(out, text, n);
  out[n] = 0;
  return true;
}

bool PARAMETER::SetArray(int32_t typeId, const void* values) {
  if (GetTypeId() != typeId) {
    LogWarning("PARAMETER::SetArray: values of type 0x%x for a parameter of type 0x%x",
               static_cast<unsigned>(typeId), static_cast<unsigned>(GetTypeId()));
    return false;
  }
  // The values have to cover the full declared count, as no length is passed. For a borrowed
  // parameter this replaces the pointer instead of copying.
  return SetData(values);
}

const char* PARAMETER::GetEntityName(int32_t typeId) const {
  const void* first = ReadableFirst(KRN::TYPE_OBJECT_ID);
  if (!first) return nullptr;
  const OBJECT_ID id = LoadValue(first, OBJECT_ID());
  // A type id of 0 accepts an object of any type; another value has to match the stored
  // identifier.
  if (typeId != 0 && typeId != id.GetTypeId()) {
    ReportFailure("PARAMETER::GetEntityName: object %d is of type 0x%x, not 0x%x", id.GetId(),
                  static_cast<unsigned>(id.GetTypeId()), static_cast<unsigned>(typeId));
    return nullptr;
  }
  // The name comes from the recordScriptUse link, not from entityName, which OBJECT_ID::GetName
  // uses. As long as that link is unset, this reports a failure and gives null.
  const char* name = KCOM::LookUpScriptUse(id.GetTypeId(), id.GetId());
  if (!name)
    ReportFailure("PARAMETER::GetEntityName: object 0x%x %d has no name", static_cast<unsigned>(id.GetTypeId()),
                  id.GetId());
  return name;
}

// ------------------------------------------------------- PARAMETER_ARRAY

PARAMETER_ARRAY::PARAMETER_ARRAY(const PARAMETER_ARRAY& other) { *this = other; }

PARAMETER_ARRAY& PARAMETER_ARRAY::operator=(const PARAMETER_ARRAY& other) {
  // Resize destroys the present entries, so assigning an array to itself would lose its values
  // without this test.
  if (&other == this) return *this;
  Resize(other.m_count);
  // Each entry follows its own ownership: owned values are duplicated, borrowed ones point to the
  // same memory in both arrays.
  for (int32_t i = 0; i < m_count; ++i) m_entries[i] = other.m_entries[i];
  return *this;
}

void PARAMETER_ARRAY::Resize(int32_t n) {
  // Nothing is carried over, even when the array grows, and pointers obtained from GetEntry become
  // invalid. A size of zero or less leaves the array empty.
  Clear();
  if (n <= 0) return;
  m_entries = new PARAMETER[static_cast<size_t>(n)];
  m_count = n;
}

void PARAMETER_ARRAY::Clear() {
  delete[] m_entries;
  m_entries = nullptr;
  m_count = 0;
}

PARAMETER* PARAMETER_ARRAY::GetEntry(int32_t i) { return i >= 0 && i < m_count ? &m_entries[i] : nullptr; }

const PARAMETER* PARAMETER_ARRAY::GetEntry(int32_t i) const {
  return i >= 0 && i < m_count ? &m_entries[i] : nullptr;
}

const PARAMETER_DESC* PARAMETER_ARRAY::GetDeclaration(int32_t i) const {
  const PARAMETER* entry = GetEntry(i);
  return entry ? entry->GetDeclaration() : nullptr;
}

bool PARAMETER_ARRAY::SetEntry(int32_t i, const PARAMETER_DESC* declaration, int32_t ownership, const void* data) {
  PARAMETER* entry = GetEntry(i);
  if (!entry) return false;
  // The result true means only that the index exists. Init returns nothing, so storage that could
  // not be created does not show here; SetEntryData does pass on the result of SetData.
  entry->Init(declaration, ownership, data);
  return true;
}

bool PARAMETER_ARRAY::InitEntry(int32_t i, const PARAMETER_DESC* declaration, int32_t ownership) {
  PARAMETER* entry = GetEntry(i);
  if (!entry) return false;
  entry->InitDeclaration(declaration, ownership);
  return true;
}

bool PARAMETER_ARRAY::SetEntryData(int32_t i, const void* data) {
  PARAMETER* entry = GetEntry(i);
  return entry && entry->SetData(data);
}

// Counted from the declarations on each call, so it follows later changes to the entries. An entry
// without a declaration counts neither as input nor as output.
int32_t PARAMETER_ARRAY::GetInputCount() const {
  int32_t n = 0;
  for (int32_t i = 0; i < m_count; ++i) {
    const PARAMETER_DESC* declaration = m_entries[i].GetDeclaration();
    if (declaration && declaration->IsInput()) ++n;
  }
  return n;
}

int32_t PARAMETER_ARRAY::GetOutputCount() const {
  int32_t n = 0;
  for (int32_t i = 0; i < m_count; ++i) {
    const PARAMETER_DESC* declaration = m_entries[i].GetDeclaration();
    if (declaration && declaration->IsOutput()) ++n;
  }
  return n;
}

// The index is used directly, so inputs have to occupy the front of the array.
PARAMETER* PARAMETER_ARRAY::GetInput(int32_t i) { return i >= 0 && i < GetInputCount() ? GetEntry(i) : nullptr; }

PARAMETER* PARAMETER_ARRAY::GetOutput(int32_t i) {
  const int32_t outputs = GetOutputCount();
  // Outputs have to fill the end of the array: with 5 entries of which 2 are outputs, output 0 is
  // entry 5 - 2 + 0 = 3 and output 1 is entry 4.
  return i >= 0 && i < outputs ? GetEntry(m_count - outputs + i) : nullptr;
}

void* PARAMETER_ARRAY::GetTypedData(int32_t i, int32_t typeId) const {
  const PARAMETER* entry = GetEntry(i);
  return entry ? entry->GetTypedData(typeId) : nullptr;
}

// Typed access by index: the entry's operation, or the default outside.
#define VYN_PARAMETER_GET(TYPE, NAME, FALLBACK)          \
  TYPE PARAMETER_ARRAY::NAME(int32_t i) const {          \
    const PARAMETER* entry = GetEntry(i);                \
    return entry ? entry->NAME() : FALLBACK;             \
  }
// False covers both an index outside the array and a write that the entry refused.
#define VYN_PARAMETER_SET(TYPE, NAME)                    \
  bool PARAMETER_ARRAY::NAME(int32_t i, TYPE value) {    \
    PARAMETER* entry = GetEntry(i);                      \
    return entry && entry->NAME(value);                  \
  }

// The name given is both the array's method and the PARAMETER method it calls, so the two classes
// have to use the same names. The fallbacks repeat what the PARAMETER getters return without data,
// so a caller cannot tell a bad index from an empty entry.
VYN_PARAMETER_GET(uint8_t, GetBool, 0)
VYN_PARAMETER_GET(int32_t, GetInt, 0)
VYN_PARAMETER_GET(float, GetFloat, 0.0f)
VYN_PARAMETER_GET(char, GetChar, 0)
VYN_PARAMETER_GET(int32_t, GetObjectType, 0)
VYN_PARAMETER_GET(OBJECT_ID, GetObjectId, OBJECT_ID())
VYN_PARAMETER_GET(POINT3D, GetPoint3D, POINT3D(0.0f, 0.0f, 0.0f))
VYN_PARAMETER_GET(VECTOR, GetVector, VECTOR(0.0f, 0.0f, 0.0f))
VYN_PARAMETER_GET(POINT2D, GetPoint2D, POINT2D(0.0f, 0.0f))
VYN_PARAMETER_GET(COLOR, GetColor, COLOR(0u))
VYN_PARAMETER_GET(COLOR_FLOAT, GetColorFloat, COLOR_FLOAT(0.0f, 0.0f, 0.0f, 0.0f))
VYN_PARAMETER_GET(ANGLE3D, GetAngle3D, ANGLE3D(0.0f, 0.0f, 0.0f))
VYN_PARAMETER_GET(SCALE3D, GetScale3D, SCALE3D(0.0f, 0.0f, 0.0f))
VYN_PARAMETER_GET(QUATERNION, GetQuaternion, QUATERNION())
VYN_PARAMETER_GET(VYN_STRING, GetString, VYN_STRING())
VYN_PARAMETER_GET(COM_INSTANCE, GetComInstance, COM_INSTANCE())
VYN_PARAMETER_GET(VYN_STRING, GetText, VYN_STRING())

VYN_PARAMETER_SET(bool, SetBool)
VYN_PARAMETER_SET(int32_t, SetInt)
VYN_PARAMETER_SET(float, SetFloat)
VYN_PARAMETER_SET(char, SetChar)
VYN_PARAMETER_SET(int32_t, SetObjectType)
VYN_PARAMETER_SET(const OBJECT_ID&, SetObjectId)
VYN_PARAMETER_SET(const POINT3D&, SetPoint3D)
VYN_PARAMETER_SET(const VECTOR&, SetVector)
VYN_PARAMETER_SET(const POINT2D&, SetPoint2D)
VYN_PARAMETER_SET(const COLOR&, SetColor)
VYN_PARAMETER_SET(const COLOR_FLOAT&, SetColorFloat)
VYN_PARAMETER_SET(const ANGLE3D&, SetAngle3D)
VYN_PARAMETER_SET(const SCALE3D&, SetScale3D)
VYN_PARAMETER_SET(const QUATERNION&, SetQuaternion)
VYN_PARAMETER_SET(const VYN_STRING&, SetString)
VYN_PARAMETER_SET(const COM_INSTANCE&, SetComInstance)
VYN_PARAMETER_SET(const char*, SetText)

#undef VYN_PARAMETER_GET
#undef VYN_PARAMETER_SET

const char* PARAMETER_ARRAY::GetEntityName(int32_t i, int32_t typeId) const {
  const PARAMETER* entry = GetEntry(i);
  // An index outside the array gives null without the failure report that the entry's own lookup
  // makes.
  return entry ? entry->GetEntityName(typeId) : nullptr;
}

bool PARAMETER_ARRAY::SetArray(int32_t i, int32_t typeId, const void* values) {
  PARAMETER* entry = GetEntry(i);
  return entry && entry->SetArray(typeId, values);
}

}  // namespace VYN
