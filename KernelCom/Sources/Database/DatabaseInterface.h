#pragma once
// The seam to the studio's authoring database (SQL over ODBC).
//
// The database service and the database manager only talk to this abstract
// interface. The authoring-database library installs a factory at start-up;
// until one is installed DATABASE_INTERFACE::Create answers null, so that
// connecting fails cleanly. Tests install a fake.
//
// INDEX_CURSOR is a position in a big file's catalogue: list = index of the
// class in the table's class order, position = index of the entry within the
// class; both -1 when it points nowhere.

#include <cstdint>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN {

class DATABASE_INTERFACE {
 public:
  using FACTORY = DATABASE_INTERFACE* (*)();

  // A new interface (status 0, error text "No Error"), or null when no
  // authoring database is available.
  static DATABASE_INTERFACE* Create();
  // Installs (or, with null, removes) the factory Create uses.
  static void SetFactory(FACTORY factory);
  static bool HasFactory();

  virtual ~DATABASE_INTERFACE() = default;

  // Deletes an interface (null does nothing).
  static void Destroy(DATABASE_INTERFACE* database) { delete database; }

  // ---- connection ----
  // Opens the data source of that name. False with the reason in the error
  // text.
  virtual bool Connect(const VYN_STRING& dataSource) = 0;
  virtual VYN_STRING GetErrorText() = 0;
  // True when the error text is "No Error".
  virtual bool IsNoError() = 0;
  // The version stored for a software name ("" when none).
  virtual VYN_STRING GetDatabaseVersion(const VYN_STRING& softwareName) = 0;
  virtual VYN_STRING GetDataSourceName() = 0;

  // ---- types and entities ----
  virtual bool HasType(int32_t typeId) = 0;
  virtual bool AddType(int32_t typeId, const VYN_STRING& typeName) = 0;
  // Selects the newest version of the entity of that type and name; its
  // answers follow until CloseEntity.
  virtual bool SelectEntityByName(int32_t typeId, const VYN_STRING& name) = 0;
  virtual int32_t GetRowEntityId() = 0;
  virtual VYN_STRING GetRowSourceFileName() = 0;
  virtual VYN_STRING GetRowTypeName() = 0;
  virtual void CloseEntity() = 0;
  // The new entity's id for (type, name, source file); 0 on failure.
  virtual int32_t CreateEntity(int32_t typeId, const VYN_STRING& name, const VYN_STRING& sourceFile) = 0;
};

class INDEX_CURSOR {
 public:
  INDEX_CURSOR() = default;
  INDEX_CURSOR(int32_t list, int32_t position) : _nList(list), _nPosition(position) {}

  void Set(int32_t list, int32_t position) {
    _nList = list;
    _nPosition = position;
  }
  // No position: list and position -1.
  void Invalidate() { Set(-1, -1); }
  // The first entry of the first list.
  void Reset() { Set(0, 0); }
  // The first entry of that list.
  void SetList(int32_t list) { Set(list, 0); }
  void NextList() { Set(_nList + 1, 0); }
  void Next() { ++_nPosition; }
  bool IsValid() const { return _nList != -1 && _nPosition != -1; }
  // The users pass the counts: the cursor never looks at the lists.
  bool IsLastList(int32_t listCount) const { return _nList + 1 == listCount; }
  bool IsLast(int32_t entryCount) const { return _nPosition + 1 == entryCount; }
  int32_t GetList() const { return _nList; }
  int32_t GetPosition() const { return _nPosition; }

 private:
  int32_t _nList = -1;
  int32_t _nPosition = -1;
};

}  // namespace VYN
