/*
 * Keeps an owning list of big files in which position stands for age. Additions go to the end, and
 * the two Find lookups walk from the end, so a newer big file hides an older one holding the same
 * object. The Has queries need only a yes or no, so they walk from the front. A removal shifts
 * later entries down, so a position answered earlier holds only until the next removal.
 */
#include "KernelCom/Sources/Database/BigFileHandler.h"

#include "KernelCom/Sources/Database/BigFile.h"

namespace VYN {

BIG_FILE_HANDLER::~BIG_FILE_HANDLER() { DeleteAll(); }

int32_t BIG_FILE_HANDLER::AddBigFile(const VYN_STRING& name) {
  m_bigFiles.push_back(new BIG_FILE(name));
  return GetBigFileCount() - 1;
}

BIG_FILE* BIG_FILE_HANDLER::GetBigFile(int32_t i) const {
  return i >= 0 && i < GetBigFileCount() ? m_bigFiles[static_cast<size_t>(i)] : nullptr;
}

int32_t BIG_FILE_HANDLER::FindEntry(int32_t classId, int32_t objectId, INDEX_CURSOR* result) const {
  for (int32_t i = GetBigFileCount() - 1; i >= 0; --i)
    if (m_bigFiles[static_cast<size_t>(i)]->Find(result, classId, objectId)) return i;
  return -1;
}

int32_t BIG_FILE_HANDLER::FindByName(INDEX_CURSOR* result, int32_t classId, const char* name) const {
  for (int32_t i = GetBigFileCount() - 1; i >= 0; --i)
    if (m_bigFiles[static_cast<size_t>(i)]->FindByName(result, classId, name)) return i;
  return -1;
}

bool BIG_FILE_HANDLER::HasEntry(int32_t classId, int32_t objectId) const {
  for (const BIG_FILE* bigFile : m_bigFiles)
    if (bigFile->HasEntry(classId, objectId)) return true;
  return false;
}

bool BIG_FILE_HANDLER::HasDebugName(int32_t classId, const char* name) const {
  for (const BIG_FILE* bigFile : m_bigFiles)
    if (bigFile->HasDebugName(classId, name)) return true;
  return false;
}

void BIG_FILE_HANDLER::RemoveWhere(const VYN_STRING& name, bool named) {
  for (int32_t i = GetBigFileCount() - 1; i >= 0; --i) {
    BIG_FILE* bigFile = m_bigFiles[static_cast<size_t>(i)];
    // With named true the files of that name pass this test and go; with named false the others
    // do. Walking downwards keeps i right after an erase: removing position 2 of three leaves 0
    // and 1 where they were.
    if ((bigFile->GetName() == name) != named) continue;
    m_bigFiles.erase(m_bigFiles.begin() + i);
    delete bigFile;
  }
}

void BIG_FILE_HANDLER::RemoveBigFilesNotNamed(const VYN_STRING& name) { RemoveWhere(name, false); }

void BIG_FILE_HANDLER::RemoveBigFilesNamed(const VYN_STRING& name) { RemoveWhere(name, true); }

void BIG_FILE_HANDLER::DeleteAll() {
  while (!m_bigFiles.empty()) {
    BIG_FILE* bigFile = m_bigFiles.back();
    m_bigFiles.pop_back();
    delete bigFile;
  }
}

}  // namespace VYN
