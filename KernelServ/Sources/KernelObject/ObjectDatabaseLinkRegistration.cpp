// Installs the object database's link when the program starts. Kept apart
// from the link itself: only the program, which links every object of the
// library, takes this file in; tests that use the link install it
// themselves.
#include "KernelServ/Sources/KernelObject/ObjectDatabaseLink.h"

namespace VYN::KSERV {
namespace {

const bool s_installed = [] {
  DATABASE_MANAGER_LINK::Install(&OBJECT_DATABASE_LINK::Instance());
  return true;
}();

}  // namespace
}  // namespace VYN::KSERV
