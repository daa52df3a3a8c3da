/*
 * Stores localized texts and objects in two separate vectors of entries, each looked up by key
 * with a linear scan. The text methods go through FindText and the object methods through
 * FindObject, so the same key may exist once as a text and once as an object. An object entry
 * carries both a reference and an id; GetObjectAt prefers the reference and resolves the id only
 * when the reference is null. ReleaseReferences can therefore drop the references and a later read
 * still finds the objects by their ids.
 */
#include "KernelServ/Sources/Localization/LocalizationTable.h"

#include "KernelCom/Sources/ComBasis/ComHandle.h"
#include "KernelCore/Sources/Tools/CompilationInfo.h"
#include "KernelCore/Sources/Tools/Log.h"

namespace VYN {

namespace {

VYN_STRING TrimmedKey(const VYN_STRING& key) {
  VYN_STRING copy(key);
  copy.TrimLeft();
  copy.TrimRight();
  return copy;
}

}  // namespace

// The comparison uses the key as passed, without trimming it; the first match wins and -1 means no
// entry. Indexes are good only until the next removal, which shifts later entries down by one.
int32_t LOCALIZATION_TABLE::FindText(const VYN_STRING& key) const {
  for (size_t i = 0; i < m_texts.size(); ++i)
    if (m_texts[i].key == key) return static_cast<int32_t>(i);
  return -1;
}

int32_t LOCALIZATION_TABLE::FindObject(const VYN_STRING& key) const {
  for (size_t i = 0; i < m_objects.size(); ++i)
    if (m_objects[i].key == key) return static_cast<int32_t>(i);
  return -1;
}

bool LOCALIZATION_TABLE::HasText(const VYN_STRING& key) const { return FindText(key) >= 0; }

// A missing key is logged and empties out, so the caller never keeps an earlier text.
void LOCALIZATION_TABLE::GetText(const VYN_STRING& key, VYN_STRING_UNICODE& out) const {
  const int32_t i = FindText(key);
  if (i < 0) {
    LogBareWarning();
    out.Clear();
    return;
  }
  out = m_texts[static_cast<size_t>(i)].text;
}

void LOCALIZATION_TABLE::SetText(const VYN_STRING& key, const VYN_STRING_UNICODE& text) {
  const int32_t i = FindText(key);
  if (i < 0) {
    LogBareWarning();
    return;
  }
  m_texts[static_cast<size_t>(i)].text = text;
}

// An existing key keeps its text; replacing it is left to SetText, which in turn never creates an
// entry.
void LOCALIZATION_TABLE::AddText(const VYN_STRING& key, const VYN_STRING_UNICODE& text) {
  if (HasText(key)) {
    LogBareWarning();
    return;
  }
  m_texts.push_back(LOCALIZED_TEXT{TrimmedKey(key), text});
}

void LOCALIZATION_TABLE::RemoveText(const VYN_STRING& key) {
  const int32_t i = FindText(key);
  if (i >= 0) m_texts.erase(m_texts.begin() + i);
}

bool LOCALIZATION_TABLE::HasObject(const VYN_STRING& key) const { return FindObject(key) >= 0; }

// A null reference, or a handle with either id part zero, yields a default COM_ID, so a
// half-filled id such as class 1016 with object 0 is never stored from here.
COM_ID LOCALIZATION_TABLE::IdentityOf(const COM_INSTANCE& object) {
  const COM_HANDLE* handle = object.IsNull() ? nullptr : object.GetHandle();
  if (handle == nullptr || handle->GetClassId() == 0 || handle->GetObjectId() == 0) return COM_ID();
  return handle->GetComId();
}

void LOCALIZATION_TABLE::GetObjectAt(int32_t i, COM_INSTANCE& out) const {
  const LOCALIZED_OBJECT& entry = m_objects[static_cast<size_t>(i)];
  if (!entry.object.IsNull()) {
    out = entry.object;
  } else if (entry.id.GetClassId() != 0 && entry.id.GetObjectId() != 0) {
    out.SetFromComID(entry.id);
  } else {
    out.Clear();
  }
}

void LOCALIZATION_TABLE::GetObject(const VYN_STRING& key, COM_INSTANCE& out) const {
  const int32_t i = FindObject(key);
  if (i < 0) {
    out.Clear();
    return;
  }
  GetObjectAt(i, out);
}

// Reference and id change together; otherwise GetObjectAt could resolve the previous object once
// the references are released.
void LOCALIZATION_TABLE::SetObject(const VYN_STRING& key, const COM_INSTANCE& object) {
  const int32_t i = FindObject(key);
  if (i < 0) return;
  LOCALIZED_OBJECT& entry = m_objects[static_cast<size_t>(i)];
  entry.object = object;
  entry.id = IdentityOf(object);
}

// Unlike GetObject, a missing key leaves out as the caller set it.
void LOCALIZATION_TABLE::GetObjectId(const VYN_STRING& key, COM_ID& out) const {
  const int32_t i = FindObject(key);
  if (i >= 0) out = m_objects[static_cast<size_t>(i)].id;
}

void LOCALIZATION_TABLE::AddObject(const VYN_STRING& key, const COM_INSTANCE& object) {
  if (HasObject(key)) return;
  m_objects.push_back(LOCALIZED_OBJECT{TrimmedKey(key), object, IdentityOf(object)});
}

// Stores only the id, with a null reference, and keeps the key untrimmed until
// InstanciateReferences runs.
void LOCALIZATION_TABLE::AddObjectById(const VYN_STRING& key, int32_t classId, int32_t objectId) {
  if (HasObject(key)) return;
  m_objects.push_back(LOCALIZED_OBJECT{key, COM_INSTANCE(), COM_ID(classId, objectId)});
}

void LOCALIZATION_TABLE::RemoveObject(const VYN_STRING& key) {
  const int32_t i = FindObject(key);
  if (i >= 0) m_objects.erase(m_objects.begin() + i);
}

void LOCALIZATION_TABLE::InstanciateReferences() {
  for (LOCALIZED_OBJECT& entry : m_objects) {
    // Only a packed id becomes a reference: the chunk reader leaves counted
    // references, which stay as they are.
    if (!entry.object.IsNull() && !COM_HANDLE::IsHandleAddress(entry.object.GetHandle()))
      entry.object.InstanciateFromPackedID();
    entry.key.TrimLeft();
    entry.key.TrimRight();
  }
  for (LOCALIZED_TEXT& entry : m_texts) {
    entry.key.TrimLeft();
    entry.key.TrimRight();
  }
}

void LOCALIZATION_TABLE::ReleaseReferences() {
  // The ids and keys stay, so the entries remain usable.
  for (LOCALIZED_OBJECT& entry : m_objects) entry.object.Clear();
}

void LOCALIZATION_TABLE::LoadAllObjects(int32_t flag) {
  for (int32_t i = 0; i < GetObjectCount(); ++i) {
    // The reference is a local one: entries holding only an id still hold only an id afterwards.
    COM_INSTANCE object;
    GetObjectAt(i, object);
    if (!object.IsNull()) object.GetCommunicator(flag);
  }
}

}  // namespace VYN

VYN_COMPILATION_INFO("KernelServ");
