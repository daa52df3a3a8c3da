#pragma once
// One user of the authoring tools as the connection loaded it: user id,
// trigram and the five rights (access, add user, delete, purge, update).

#include <cstdint>

#include "KernelCore/Sources/Tools/VynString.h"

namespace VYN::KCOM {

class USER_INFO {
 public:
  USER_INFO(int32_t userId, const VYN_STRING& trigramme, bool access, bool addUser, bool deleteRight, bool purge,
            bool update)
      : m_userId(userId),
        m_trigramme(trigramme),
        m_access(access),
        m_addUser(addUser),
        m_delete(deleteRight),
        m_purge(purge),
        m_update(update) {}

  int32_t GetUserId() const { return m_userId; }
  const VYN_STRING& GetTrigramme() const { return m_trigramme; }
  bool HasAccessRight() const { return m_access; }
  bool HasAddUserRight() const { return m_addUser; }
  bool HasDeleteRight() const { return m_delete; }
  bool HasPurgeRight() const { return m_purge; }
  bool HasUpdateRight() const { return m_update; }

 private:
  int32_t m_userId;
  VYN_STRING m_trigramme;
  bool m_access;
  bool m_addUser;
  bool m_delete;
  bool m_purge;
  bool m_update;
};

}  // namespace VYN::KCOM
