#pragma once
// KSERV::LOCALIZATION_CONTAINER (class id 1016): a container that holds one
// LOCALIZATION_TABLE per language, in the order the languages were added.
// Containers are read from the databank (chunks "LOCALIZ", versions 1 and
// 2, reader only) or created at run time and filled through the script
// methods. The class registers no stored-image layout: a container found in
// a databank image is reported by the databank like any class without one.
//
// Text lookups consult the override file "override.txt" first (see
// LocalizationOverrides.h) and fall back from "UK" to "ENG" when the
// container has no "UK" table.
//
// "LOCALIZ" chunks are outside data: every count and length is checked
// against the bytes left and the stated limits (codes and keys 255 bytes,
// texts 4095); a chunk that breaks them is logged and its reading stops,
// keeping what was read before. A language with an unknown code has its
// entries read and dropped.
//
// Script methods (after the 16 inherited ones):
//   16 AddAllLanguages                  17 AddTextToAllLanguages (key)
//   18 text (code, key) narrowed         19 SetText (code, key, text widened)
//   20, 23 AddObjectToAllLanguages (key)
//   21, 24 GetObject (code, key)         22, 25 SetObject (code, key, object)
// Method 24 declares KSERV::SOUND_DATA as its result class; method 21 the
// communicator class until the texture class exists. Main thread only.

#include <cstdint>
#include <vector>

#include "KernelCom/Sources/ComBasis/CommunicatorContainer.h"

namespace VYN {

class COM_ID;
class LOCALIZATION_TABLE;
class VYN_STRING;
class VYN_STRING_UNICODE;

namespace KCOM {
class COMMUNICATOR_CONTAINER_DESCRIPTOR;
}

namespace KSERV {

class LOCALIZATION_CONTAINER : public KCOM::COMMUNICATOR_CONTAINER {
 public:
  static constexpr int32_t CLASS_ID = 1016;
  static constexpr int32_t MAX_KEY_BYTES = 255;
  static constexpr int32_t MAX_TEXT_BYTES = 4095;

  enum METHOD : int32_t {
    METHOD_ADD_ALL_LANGUAGES = 16,
    METHOD_ADD_TEXT_TO_ALL,
    METHOD_GET_TEXT,
    METHOD_SET_TEXT,
    METHOD_ADD_TEXTURE_TO_ALL,
    METHOD_GET_TEXTURE,
    METHOD_SET_TEXTURE,
    METHOD_ADD_SOUND_TO_ALL,
    METHOD_GET_SOUND,
    METHOD_SET_SOUND,
  };

  static KCOM::COMMUNICATOR_CONTAINER_DESCRIPTOR* GetDescriptor();

  LOCALIZATION_CONTAINER(KCOM::CLASS_DESCRIPTOR* descriptor, COM_HANDLE* handle);
  // Deletes the tables, last first.
  ~LOCALIZATION_CONTAINER() override;

  void InstanciateReferences(int32_t value) override;
  // The tables' references only (the child list is left alone).
  void ReleaseReferences() override;

  // ---- tables ----
  // The first table of the code, or null.
  LOCALIZATION_TABLE* FindTable(const VYN_STRING& code) const;
  int32_t GetTableCount() const { return static_cast<int32_t>(m_tables.size()); }
  LOCALIZATION_TABLE* GetTable(int32_t i) const { return m_tables[static_cast<size_t>(i)]; }
  // A new empty table when the code is a language code; the table or null.
  LOCALIZATION_TABLE* AddLanguage(const VYN_STRING& code);
  void AddAllLanguages();
  void RemoveLanguage(const VYN_STRING& code);
  void RemoveTable(int32_t i);
  void RemoveAllTables();
  void CopyFrom(const LOCALIZATION_CONTAINER& other);
  void CreateUKFromENG();

  // ---- texts ----
  bool HasTextInAllLanguages(const VYN_STRING& key) const;
  void AddTextToAllLanguages(const VYN_STRING& key);
  void RemoveTextFromAllLanguages(const VYN_STRING& key);
  void SetText(const VYN_STRING& code, const VYN_STRING& key, const VYN_STRING_UNICODE& text);
  // The override, else the table's text; without a table of the code, "UK"
  // with an empty out falls back to "ENG", anything else leaves out alone.
  void GetText(const VYN_STRING& code, const VYN_STRING& key, VYN_STRING_UNICODE& out) const;

  // ---- objects ----
  bool HasObjectInAllLanguages(const VYN_STRING& key) const;
  void AddObjectToAllLanguages(const VYN_STRING& key);
  void RemoveObjectFromAllLanguages(const VYN_STRING& key);
  void GetObject(const VYN_STRING& code, const VYN_STRING& key, COM_INSTANCE& out) const;
  void SetObject(const VYN_STRING& code, const VYN_STRING& key, const COM_INSTANCE& object);
  void GetObjectId(const VYN_STRING& code, const VYN_STRING& key, COM_ID& out) const;
  // Every non-empty object becomes an owned child.
  void AddObjectsAsChildren();
  // Every key, tables and entries in order, each once.
  void CollectTextKeys(std::vector<VYN_STRING>& out) const;
  void CollectObjectKeys(std::vector<VYN_STRING>& out) const;

  // ---- stored form ----
  // The "LOCALIZ" body; false (logged) when the data breaks the format.
  bool ReadLocalizationChunk(KCORE::IO_STREAM& stream, int32_t version);
  static void ReadChunkV1(KCORE::IO_STREAM* stream, void* instance);
  static void ReadChunkV2(KCORE::IO_STREAM* stream, void* instance);
  // Method 6: the class token of an instance restored from raw bytes.
  static int32_t RestoreVTable(void* self, void* result, void* arguments);

 private:
  std::vector<LOCALIZATION_TABLE*> m_tables;
};

}  // namespace KSERV
}  // namespace VYN
