#!/usr/bin/env bash
# Makes an empty authoring database for users on SQLite and prints its ODBC
# data source entry, for odbc.ini (~/.odbc.ini or the file ODBCINI names).
#   tools/authoring-db.sh FILE [DSN-NAME] [TRIGRAM]
# The schema is KernelCom/Sources/SqlDb/Schema/AuthoringSqlite.sql; the user
# TRIGRAM (default DEV) gets every right and /data/ becomes the default path.
# An existing FILE is left alone. Needs the sqlite3 program and the SQLite3
# ODBC driver (tools/deps.sh installs both).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
file="${1:?usage: tools/authoring-db.sh FILE [DSN-NAME] [TRIGRAM]}"
dsn="${2:-VynAuthoring}"
trigram="${3:-DEV}"
case "$dsn" in *[\;\{\}=]*) echo "The data source name may not hold ; { } or =" >&2; exit 2;; esac
case "$trigram" in *[!A-Za-z0-9]*|"") echo "The trigram holds letters and digits only" >&2; exit 2;; esac
if [ -e "$file" ]; then
  echo "$file exists already: left as it is" >&2
  exit 1
fi
mkdir -p "$(dirname "$file")"
file="$(cd "$(dirname "$file")" && pwd)/$(basename "$file")"
{
  cat "$root/KernelCom/Sources/SqlDb/Schema/AuthoringSqlite.sql"
  echo "INSERT INTO UserTable(Trigramme, rAccess, rAddUser, rDelete, rPurge, rUpdate) VALUES('${trigram^^}', 1, 1, 1, 1, 1);"
  echo "INSERT INTO PathTable(PathId, PathName, PathDefault) VALUES(1, '\\\\data\\', 1);"
  echo "INSERT INTO DatabaseVersionTable(Soft, VersionName) VALUES('Database', '1');"
} | sqlite3 "$file"
cat <<ENTRY
[$dsn]
Description=Authoring database
Driver=SQLite3
Database=$file
NoCreat=1
Timeout=2000
ENTRY
