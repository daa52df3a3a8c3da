/*
 * Keeps a script class's method records in an array sized once per allocation, and counts the
 * references that methods and classes hold on byte code blocks. Both block setters pass the
 * replaced block to MethodBlocks::Drop, which may free it. AllocateMethods has to run before
 * GetMethod, which finds a record by number or claims a free one.
 */
#include "VM/Sources/Class/MethodVm.h"

#include "KernelCore/Sources/Tools/Log.h"
#include "VM/Sources/ByteCode/ByteCode.h"
#include "VM/Sources/ByteCode/MapFile.h"
#include "VM/Sources/Class/VmDescriptor.h"

namespace VYN::VM {

namespace MethodBlocks {
// One reference less on a block held by a method or a class; the block goes
// when nobody holds it and it is not permanent.
void Drop(BYTE_CODE* block) {
  if (!block) return;
  if (block->ReleaseReference() <= 0 && !block->IsPermanent()) {
    // Unlisted before it is freed, so the table is not left with a pointer to freed memory.
    BYTE_CODE_HTBL::RemoveBlock(block);
    BYTE_CODE::Free(block);
  }
}
}  // namespace MethodBlocks

// A copied block pointer would be a holder without a counted reference, so neither copying nor
// assignment carries the block over.
METHOD_VM::METHOD_VM(const METHOD_VM&) : m_flags(0) { ReportFailure("METHOD_VM records are not copied"); }

METHOD_VM& METHOD_VM::operator=(const METHOD_VM&) {
  ReportFailure("METHOD_VM records are not assigned");
  return *this;
}

void METHOD_VM::SetBlock(BYTE_CODE* block) {
  BYTE_CODE* previous = m_block;
  m_block = block;
  // Counted before the old block is dropped: setting the same block again takes a count of 1 to 2
  // and back to 1, never to 0.
  if (block) block->AddReference();
  MethodBlocks::Drop(previous);
}

VYN_STRING METHOD_VM::GetName() const {
  MAP_FILE& map = MAP_FILE::Instance();
  if (map.IsLoaded()) return map.GetMethodName(m_classIndex, m_number);
  VYN_STRING name;
  name.Format("Meth_%i", static_cast<int>(m_number));
  return name;
}

int32_t METHOD_VM::GetOffset(const void* address) const { return BYTE_CODE::Contains(m_block, address); }

CLASS_VM_INFO::~CLASS_VM_INFO() {
  FreeMethods();
  DestroyVmDescriptor();
  m_events.clear();
}

void CLASS_VM_INFO::AllocateMethods(int32_t count) {
  // Pointers handed out earlier by GetMethod dangle from here on, even when count is zero.
  FreeMethods();
  if (count <= 0) return;
  m_methods.reset(new METHOD_VM[static_cast<size_t>(count)]);
  m_methodCount = count;
}

void CLASS_VM_INFO::FreeMethods() {
  m_methods.reset();
  m_methodCount = 0;
}

METHOD_VM* CLASS_VM_INFO::GetMethod(int32_t number, bool create, int32_t classIndex) {
  if (m_methodCount == 0) return nullptr;
  for (int32_t i = 0; i < m_methodCount; ++i)
    if (m_methods[i].GetNumber() == number) return &m_methods[i];
  if (!create) return nullptr;
  // Number -1 marks a free record; the first one is claimed.
  for (int32_t i = 0; i < m_methodCount; ++i)
    if (m_methods[i].GetNumber() == -1) {
      m_methods[i].SetNumber(static_cast<int16_t>(number));
      m_methods[i].SetClassIndex(static_cast<int16_t>(classIndex));
      return &m_methods[i];
    }
  LogWarning("Script class %d: no free record for method %d", classIndex, number);
  return nullptr;
}

void CLASS_VM_INFO::SetClassBlock(BYTE_CODE* block) {
  BYTE_CODE* previous = m_classBlock;
  m_classBlock = block;
  if (block) block->AddReference();
  MethodBlocks::Drop(previous);
}

// The first match wins, and the block is returned without a reference added.
BYTE_CODE* CLASS_VM_INFO::FindEvent(int32_t key) const {
  for (const CLASS_EVENT& event : m_events)
    if (event.key == key) return event.block;
  return nullptr;
}

void CLASS_VM_INFO::CreateVmDescriptor(KCOM::CLASS_DESCRIPTOR* engineDescriptor, int32_t handlerCount,
                                       CLASS_VM* record) {
  // The old descriptor goes even when engineDescriptor is null, which leaves the class without
  // one.
  DestroyVmDescriptor();
  if (!engineDescriptor) return;
  m_descriptor = new VM_DESCRIPTOR(engineDescriptor, handlerCount);
  m_descriptor->SetClass(record);
}

void CLASS_VM_INFO::DestroyVmDescriptor() {
  delete m_descriptor;
  m_descriptor = nullptr;
}

int32_t CLASS_VM_INFO::GetSize() const {
  // Two events and a descriptor give 52 + 16 + 160 = 228, plus the name's size.
  return 52 + m_name.GetSize() + 8 * static_cast<int32_t>(m_events.size()) + (m_descriptor ? 160 : 0);
}

}  // namespace VYN::VM
