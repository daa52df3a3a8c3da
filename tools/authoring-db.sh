#!/usr/bin/env bash
# Makes an empty authoring database for users on SQLite and prints its ODBC
# data source entry, for odbc.ini (~/.odbc.ini or the file ODBCINI names).
#   tools/authoring-db.sh FILE [DSN-NAME] [TRIGRAM]
# The schema is KernelCom/Sources/SqlDb/Schema/AuthoringSqlite.sql; the user
# TRIGRAM (default DEV) gets every right and /data/ becomes the default path.
# An existing FILE is left alone. Needs the sqlite3 program and the SQLite3
# ODBC driver (tools/deps.sh installs both).
set -euo pipefail

usage() {
  cat <<'TEXT'
Usage: bash tools/authoring-db.sh FILE [DSN-NAME] [TRIGRAM]

Makes an empty authoring database for users on SQLite in FILE (its folder is
made when missing) and prints its ODBC data source entry, named DSN-NAME
(default VynAuthoring), for odbc.ini (~/.odbc.ini or the file ODBCINI names).
The user TRIGRAM (letters and digits, default DEV) gets every right. An
existing FILE is left alone. Needs sqlite3 and the SQLite3 ODBC driver
(bash tools/deps.sh test installs both).

Options:
  -h, --help         print this text and exit with status 0

Exit status:
  0  the database is made and its entry printed
  1  FILE exists already, or the database could not be made
  2  the command line is wrong (an unknown option, no FILE, an empty or blank
     one, - or one holding a line end, more than three arguments, a DSN-NAME
     that is empty, blank or -, or holds ; { } = [ ] or a line end, a TRIGRAM
     that is empty, blank or of other characters)
TEXT
}

# --help, -h and unknown options first.
. "$(dirname "$0")/command-line.sh"
command_line "tools/authoring-db.sh FILE [DSN-NAME] [TRIGRAM]" "$@"
(($# >= 1 && $# <= 3)) || refuse "FILE is wanted, with at most a DSN-NAME and a TRIGRAM after it"
need_text FILE "$1"
(($# < 2)) || need_text DSN-NAME "$2"
(($# < 3)) || need_text TRIGRAM "$3"
root="$(cd "$(dirname "$0")/.." && pwd)"
file=$1
dsn="${2:-VynAuthoring}"
trigram="${3:-DEV}"
# A name alone on the line, or one that would end the entry's line or its
# section's name early, is refused.
[ "$file" != - ] || refuse "FILE is -, not a file name"
case "$file" in *$'\n'*) refuse "FILE may not hold a line end" ;; esac
[ "$dsn" != - ] || refuse "DSN-NAME is -, not a name"
case "$dsn" in *[\;\{\}=\[\]]* | *$'\n'*) refuse "the data source name may not hold ; { } = [ ] or a line end" ;; esac
case "$trigram" in *[!A-Za-z0-9]*|"") refuse "the trigram holds letters and digits only" ;; esac
if [ -e "$file" ]; then
  echo "$file exists already: left as it is" >&2
  exit 1
fi
mkdir -p -- "$(dirname -- "$file")"
file="$(cd -- "$(dirname -- "$file")" && pwd)/$(basename -- "$file")"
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
