// Fuzzes the authoring database interface with outside texts on an SQLite
// file made once per process (TestKit's data source and writer): a name, a
// name pattern and a folder path from the input go through ValidateNamedId,
// the lookups by name, the pattern listing with its count, the name
// listings, the tag lookup and the folder listing. Then:
// - a name ValidateNamedId refuses creates nothing;
// - a pattern listing hands out as many rows as its count says;
// - every table holds the rows it held before (lookups write nothing).
// Input: the three texts separated by newlines; bytes after a zero are cut
// by the engine's strings like any other text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzQuiet.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/SqlDb/SqlDatabaseInterface.h"
#include "KernelCore/Sources/Memory/EngineHeap.h"
#include "TestKit/Sources/AuthoringDbWriter.h"
#include "TestKit/Sources/OdbcTestSource.h"

void* (*volatile g_engineNew)(size_t, const char*, int) = &::operator new;

namespace {

using VYN::KCOM::SQL_DATABASE_INTERFACE;
using VYN::TEST::AUTHORING_DB_WRITER;
using VYN::TEST::ODBC_TEST_SOURCE;

constexpr int32_t k_lookupType = 40;

void LookupCheck(bool condition) {
  if (!condition) __builtin_trap();
}

struct LOOKUP_WORLD {
  AUTHORING_DB_WRITER writer;
  SQL_DATABASE_INTERFACE* db = nullptr;
};

// The database: users, the default path, a second folder, the type and a
// few entities with versions; then the interface connected as ABC.
LOOKUP_WORLD* World() {
  static LOOKUP_WORLD* world = [] {
    auto* w = new LOOKUP_WORLD();
    std::string reason;
    if (!ODBC_TEST_SOURCE::Prepare(&reason) || !w->writer.Open(ODBC_TEST_SOURCE::GetDataSource(), &reason) ||
        !w->writer.CreateSchema(&reason)) {
      std::fprintf(stderr, "AuthoringLookups: no database: %s\n", reason.c_str());
      std::abort();
    }
    w->writer.AddUser("ABC", 1, 1, 1, 1, 1);
    w->writer.AddPath(3, "\\\\server\\data\\", 1);
    w->writer.AddPath(7, "\\\\server\\old\\", 0);
    w->writer.AddType(k_lookupType, "Mesh", 0);
    VYN::DATABASE_SERVICE::SetUserLogin(VYN::VYN_STRING("abc"));
    w->db = new SQL_DATABASE_INTERFACE();
    LookupCheck(w->db->Connect(VYN::VYN_STRING(ODBC_TEST_SOURCE::GetDataSource().c_str())));
    const char* names[] = {"Door", "desk", "Lamp_1", "_x", "Wall"};
    for (const char* name : names) {
      const int32_t id = w->db->CreateEntity(k_lookupType, VYN::VYN_STRING(name), VYN::VYN_STRING("scenes/a.mb"));
      LookupCheck(id > 0);
      w->db->CreateVersion(k_lookupType, id, 0, 0);  // PC
    }
    w->db->CreateTag(VYN::VYN_STRING("Beta"));
    return w;
  }();
  return world;
}

std::vector<std::string> Counts(AUTHORING_DB_WRITER& writer) {
  std::vector<std::string> counts;
  for (const char* table : {"EntityIdTable", "DataHistoryTable", "TypeTable", "FileTable", "TagTable", "UserTable",
                            "PathTable", "TagHistoryTable"})
    for (const std::string& cell : writer.Query(std::string("SELECT COUNT(*) FROM ") + table)) counts.push_back(cell);
  return counts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VYN::FUZZ::Silence();
  LOOKUP_WORLD* world = World();
  SQL_DATABASE_INTERFACE& db = *world->db;
  std::string texts[3];
  size_t part = 0;
  for (size_t i = 0; i < size && part < 3; ++i) {
    if (data[i] == '\n') {
      ++part;
      continue;
    }
    if (texts[part].size() < 512) texts[part] += static_cast<char>(data[i]);
  }
  const VYN::VYN_STRING name(texts[0].c_str());
  const VYN::VYN_STRING pattern(texts[1].c_str());
  const VYN::VYN_STRING folder(texts[2].c_str());
  const std::vector<std::string> before = Counts(world->writer);

  if (!db.ValidateNamedId(name)) LookupCheck(db.CreateEntity(k_lookupType, name, VYN::VYN_STRING("f.mb")) == 0);
  if (db.SelectEntityByName(k_lookupType, name)) {
    LookupCheck(db.GetRowEntityId() == db.GetEntityId(k_lookupType, name));
    db.CloseEntity();
  }
  LookupCheck(db.GetRowEntityId() == 0);
  db.ParseLiveEntityByName(k_lookupType, name);
  db.ParseDeletedEntityByName(k_lookupType, name);
  db.CloseCustomEntities();
  if (db.OpenTag(name)) {
    db.GetNextTag(nullptr, nullptr, nullptr);
    db.CloseTags();
  }

  for (const bool published : {false, true}) {
    const int32_t count = db.ParseEntitiesLike(k_lookupType, pattern, published);
    LookupCheck(count >= 0 && count <= 5);
    int32_t rows = 0;
    if (count > 0)
      for (const char* n = db.GetFirstCustomEntity(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); *n;
           n = db.GetNextCustomEntity(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr))
        ++rows;
    LookupCheck(rows == count);
    db.CloseCustomEntities();
  }
  const int32_t ofFile = db.ParseEntitiesOfFile(pattern);
  LookupCheck(ofFile >= 0 && ofFile <= 5);
  db.CloseCustomEntities();

  for (int32_t platform = 0; platform < 3; ++platform) {
    int32_t rows = 0;
    if (db.RetrieveByFolder(platform, folder))
      for (bool more = db.MoveFirstEntity(); more; more = db.MoveNextEntity()) ++rows;
    LookupCheck(rows <= 10);
    db.CloseEntityList();
  }
  db.AddRequestByName(k_lookupType, name);
  if (db.RetrieveLatest(false)) {
    LookupCheck(db.MoveFirstEntity());
    db.CloseEntityList();
  }
  db.ClearRequests();
  LookupCheck(Counts(world->writer) == before);
  return 0;
}
