#pragma once
// The fixture of the authoring record-set tests: a fresh authoring database
// made by the TestKit writer through the test's data source (SQLite by
// default, PostgreSQL in the server run) and an open connection.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/SqlDb/Entity.h"
#include "KernelCom/Sources/SqlDb/SqlDatabase.h"
#include "KernelCore/Sources/Tools/VynString.h"
#include "TestKit/Sources/AuthoringDbWriter.h"
#include "TestKit/Sources/OdbcTestSource.h"

namespace VYN::KCOM {

// A database with the user ABC (id 1, the login), ZED (id 2), the default
// path 3, a second path 7, the type 40 ("Mesh") and the file "scenes/hall.mb".
class AUTHORING_DB_FIXTURE : public ::testing::Test {
 public:
  static constexpr int32_t MESH = 40;

 protected:
  void SetUp() override {
    VYN_USE_ODBC_TEST_SOURCE();
    std::string reason;
    ASSERT_TRUE(m_writer.Open(TEST::ODBC_TEST_SOURCE::GetDataSource(), &reason)) << reason;
    ASSERT_TRUE(m_writer.CreateSchema(&reason)) << reason;
    ASSERT_TRUE(m_writer.AddUser("ABC", 1, 1, 1, 1, 1)) << m_writer.GetLastFailure();
    ASSERT_TRUE(m_writer.AddUser("ZED", 1));
    ASSERT_TRUE(m_writer.AddPath(3, "\\\\server\\data\\", 1));
    ASSERT_TRUE(m_writer.AddPath(7, "\\\\server\\old\\", 0));
    ASSERT_TRUE(m_writer.AddType(MESH, "Mesh", 0));
    m_fileId = m_writer.AddFile("scenes/hall.mb");
    ASSERT_NE(m_fileId, 0);
    DATABASE_SERVICE::SetUserLogin(VYN_STRING("abc"));
    m_sql = SQL_DATABASE::Instance();
    ASSERT_TRUE(m_sql->Connect(VYN_STRING(TEST::ODBC_TEST_SOURCE::GetDataSource().c_str()))) << m_sql->GetErrorText();
  }
  void TearDown() override {
    SQL_DATABASE::Release();
    DATABASE_SERVICE::SetUserLogin(VYN_STRING(""));
  }
  // An entity row and its first version row, as creation writes them.
  void AddEntity(int32_t entityId, const char* name, int32_t typeId = MESH) {
    ENTITY entity(m_sql);
    ASSERT_TRUE(entity.Insert(typeId, entityId, m_sql->GetCurrentUserId(), VYN_STRING(name))) << entity.GetErrorText();
    DATA_HISTORY data(m_sql);
    ASSERT_TRUE(data.InsertFirst(0, typeId, entityId, VYN_STRING(name), m_fileId)) << data.GetErrorText();
  }
  std::vector<std::string> Rows(const std::string& sql) { return m_writer.Query(sql); }

  TEST::AUTHORING_DB_WRITER m_writer;
  SQL_DATABASE* m_sql = nullptr;
  int32_t m_fileId = 0;
};

}  // namespace VYN::KCOM
