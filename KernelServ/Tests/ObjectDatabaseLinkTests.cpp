/*
 * Takes the database link through a whole life cycle on real files in a temporary directory. Two
 * big files are written, the link is installed and named, Create brings up the manager, the second
 * file is added, and the shutdown calls then close everything. Order matters: adding a database is
 * refused until Create has run. The link, the names and the managers are process-wide, so the test
 * ends by resetting them and deleting its files.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "KernelCom/Sources/Database/Database.h"
#include "KernelCom/Sources/Database/DatabaseManager.h"
#include "KernelCom/Sources/Database/DatabaseService.h"
#include "KernelCom/Sources/File/FilesManager.h"
#include "KernelServ/Sources/KernelObject/ObjectDatabaseLink.h"
#include "KernelServ/Sources/KernelObject/ServiceLinks.h"
#include "TestKit/Sources/BigFileWriter.h"

namespace VYN {
namespace {

using KSERV::DATABASE_MANAGER_LINK;
using KSERV::OBJECT_DATABASE_LINK;

TEST(ObjectDatabaseLink, TheShellDrivesTheRealManager) {
  // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/vyn-link-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string base = std::string(pattern) + "/bank";
  TEST::BIG_FILE_WRITER writer(base);
  writer.AddObject(7, 1, TEST::BYTE_VECTOR{1, 2, 3});
  ASSERT_TRUE(writer.Write());
  TEST::BIG_FILE_WRITER added(base + "1");
  added.AddObject(7, 2, TEST::BYTE_VECTOR{4});
  ASSERT_TRUE(added.Write());
  DATABASE_SERVICE::Reset();

  DATABASE_MANAGER_LINK::Install(&OBJECT_DATABASE_LINK::Instance());
  DATABASE_MANAGER_LINK& link = DATABASE_MANAGER_LINK::Get();
  EXPECT_EQ(&link, &OBJECT_DATABASE_LINK::Instance());
  link.SetDatabankName(VYN_STRING(base.c_str()));
  EXPECT_EQ(DATABASE::GetDatabankName(), base.c_str());
  EXPECT_EQ(link.GetDatabankName(), base.c_str());
  EXPECT_FALSE(link.Exists());
  EXPECT_FALSE(link.AddDatabase((base + "1.idx").c_str()));

  link.Create();
  ASSERT_TRUE(link.Exists());
  KCOM::DATABASE_MANAGER* manager = KCOM::DATABASE_MANAGER::GetInstance();
  link.Create();  // once only
  EXPECT_EQ(KCOM::DATABASE_MANAGER::GetInstance(), manager);
  ASSERT_NE(DATABASE::GetMainDatabase(), nullptr);
  EXPECT_TRUE(link.AddDatabase((base + "1.idx").c_str()));
  // A file already added is refused, so the count stays at two: the main database and the added
  // one.
  EXPECT_FALSE(link.AddDatabase((base + "1.idx").c_str()));
  EXPECT_EQ(DATABASE::GetFileDatabaseCount(), 2);
  link.Update();

  // The shutdown sequence of the application.
  link.PushReleaseFlag(false);
  EXPECT_FALSE(DATABASE::GetReleaseFlag());
  link.UnloadFileObjects();
  link.CloseDatabankDatabases();
  link.UnloadDynamicObjects();
  link.PopReleaseFlag();
  EXPECT_EQ(DATABASE::GetReleaseFlagDepth(), 0);
  // Closing the databank files leaves one database, which goes with Delete.
  EXPECT_EQ(DATABASE::GetFileDatabaseCount(), 1);
  link.Delete();
  EXPECT_FALSE(link.Exists());
  EXPECT_EQ(DATABASE::GetFileDatabaseCount(), 0);

  DATABASE_MANAGER_LINK::Install(nullptr);
  link.SetDatabankName(VYN_STRING());
  DATABASE::SetDatabankName(VYN_STRING());
  FILES_MANAGER::Release();
  DATABASE_SERVICE::Reset();
  // rmdir removes only an empty directory, so the four files go first.
  for (const char* suffix : {".idx", ".dat", "1.idx", "1.dat"}) std::remove((base + suffix).c_str());
  ::rmdir(pattern);
}

}  // namespace
}  // namespace VYN
