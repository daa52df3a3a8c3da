/*
 * Builds, shares, copies and frees the descriptors that tell a caller how large a method's result
 * is and whether it must be released. Declaring a return type stores its value size and, for
 * objects and strings, a record that then takes precedence when the size is asked for. Each
 * descriptor owns its record, while holder counting decides when the descriptor itself goes back
 * to the pool.
 */
#include "KernelCom/Sources/ComBasis/MethodDescriptor.h"

#include <algorithm>

#include "KernelCom/Sources/ComBasis/ClassDescriptor.h"
#include "KernelCom/Sources/ComBasis/ClassIdTable.h"
#include "KernelCore/Sources/Memory/MemPoolHeader.h"
#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

namespace {

constexpr int32_t METHOD_POOL_FIRST_COUNT = 2212;
constexpr int32_t METHOD_POOL_GROW_COUNT = 64;

int32_t s_liveMethodDescriptors = 0;

MEM_POOL_HEADER* GetMethodDescriptorPool() {
  static MEM_POOL_HEADER* pool = new MEM_POOL_HEADER(
      sizeof(METHOD_DESCRIPTOR), __FILE__, __LINE__, METHOD_POOL_FIRST_COUNT, METHOD_POOL_GROW_COUNT);
  return pool;
}

const VYN_STRING& SharedEmptyText() {
  static const VYN_STRING text;
  return text;
}

// Only results that hold something the caller must release get a record.
bool NeedsResultRecord(KCOM::CLASS_DESCRIPTOR* type) {
  return type != nullptr &&
         (type->IsCommunicatorClass() || type->GetClassId() == KCOM::CLASS_ID_STRING_TYPE);
}

}  // namespace

int32_t RETURN_TYPE_RECORD::GetStackSize() const {
  // Either form of pointer passing overrides the type's own size: a 12-byte string takes 4 bytes
  // when the indirection is 1.
  if (m_indirection != 0 || IsByPointer()) return 4;
  return m_type != nullptr ? m_type->GetValueSize() : 0;
}

const VYN_STRING& RETURN_TYPE_RECORD::GetName() { return SharedEmptyText(); }
const VYN_STRING& RETURN_TYPE_RECORD::GetHelp() { return SharedEmptyText(); }

void* METHOD_DESCRIPTOR::operator new(size_t size) {
  (void)size;
  // Every block has the size of METHOD_DESCRIPTOR, so the requested size is ignored; a derived
  // class with more fields would not fit.
  return GetMethodDescriptorPool()->Allocate();
}

void METHOD_DESCRIPTOR::operator delete(void* element) {
  if (element != nullptr) GetMethodDescriptorPool()->Free(element);
}

METHOD_DESCRIPTOR::METHOD_DESCRIPTOR(const char*, const char*) : ACCESS_RIGHTS_INTERFACE(1) {
  ++s_liveMethodDescriptors;
}

METHOD_DESCRIPTOR::~METHOD_DESCRIPTOR() {
  delete m_returnType;
  --s_liveMethodDescriptors;
}

void METHOD_DESCRIPTOR::SetReturnType(const char*, const char*, KCOM::CLASS_DESCRIPTOR* type) {
  if (type != nullptr) m_resultSize = type->GetValueSize();
  if (NeedsResultRecord(type)) SetReturnTypeRecord(new RETURN_TYPE_RECORD(type));
}

void METHOD_DESCRIPTOR::SetSystemReturnType(const char*, const char*, KCOM::CLASS_DESCRIPTOR* type) {
  if (type != nullptr) m_resultSize = type->GetValueSize();
  if (!NeedsResultRecord(type)) return;
  auto* record = new RETURN_TYPE_RECORD(type);
  record->SetSystemResult(true);
  SetReturnTypeRecord(record);
}

void METHOD_DESCRIPTOR::SetReturnTypeRecord(RETURN_TYPE_RECORD* record) {
  // Setting the record already held must do nothing, or the delete below would leave m_returnType
  // pointing at freed memory.
  if (record == m_returnType) return;
  delete m_returnType;
  m_returnType = record;
}

int32_t METHOD_DESCRIPTOR::GetResultSize() const {
  if (m_returnType != nullptr) return m_returnType->GetStackSize();
  // A declared size of 0 is kept as 0; only the initial -1 turns into the default of 4.
  return m_resultSize >= 0 ? m_resultSize : DEFAULT_RESULT_SIZE;
}

const VYN_STRING& METHOD_DESCRIPTOR::GetName() { return SharedEmptyText(); }
const VYN_STRING& METHOD_DESCRIPTOR::GetHelp() { return SharedEmptyText(); }

bool METHOD_DESCRIPTOR::operator==(const METHOD_DESCRIPTOR& other) const {
  if (m_rights != other.m_rights) return false;
  // With at least one record missing, the pointers are equal only when both are null, so nothing
  // is read through null.
  if (m_returnType == nullptr || other.m_returnType == nullptr)
    return m_returnType == other.m_returnType;
  return *m_returnType == *other.m_returnType;
}

bool METHOD_DESCRIPTOR::AddReferenceArgument(int32_t offset) {
  if (offset < 0 || m_referenceCount >= MAX_REFERENCE_ARGUMENTS) return false;
  for (int32_t i = 0; i < m_referenceCount; ++i)
    if (m_referenceOffsets[i] == offset) return false;
  m_referenceOffsets[m_referenceCount++] = offset;
  return true;
}

METHOD_DESCRIPTOR* METHOD_DESCRIPTOR::Duplicate() const {
  auto* copy = new METHOD_DESCRIPTOR();
  copy->m_rights = m_rights;
  // The copy gets its own record, because each destructor deletes the one it holds; sharing it
  // would free it twice.
  if (m_returnType != nullptr) copy->m_returnType = new RETURN_TYPE_RECORD(*m_returnType);
  copy->m_resultSize = m_resultSize;
  copy->m_referenceCount = m_referenceCount;
  std::copy(m_referenceOffsets, m_referenceOffsets + MAX_REFERENCE_ARGUMENTS, copy->m_referenceOffsets);
  return copy;
}

// Ends the descriptor whatever its holder count. The destructor is private, so outside code must
// come through here or DropHolder.
void METHOD_DESCRIPTOR::Release() { delete this; }

void METHOD_DESCRIPTOR::DropHolder() {
  // A fresh descriptor has no holders, so dropping one without adding it first also releases it.
  // The object may be gone after this call, so the caller must not touch it again.
  if (--m_holders <= 0) Release();
}

int32_t METHOD_DESCRIPTOR::GetLiveCount() { return s_liveMethodDescriptors; }

}  // namespace VYN
