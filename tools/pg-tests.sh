#!/usr/bin/env bash
# Runs the ODBC tests again on PostgreSQL: starts a server of its own in a
# temporary folder (initdb and pg_ctl as a user other than root: nobody
# through runuser when run as root), listening on 127.0.0.1 at a free port,
# writes an odbc-postgresql data source entry, runs each test program given
# with the ODBC tests selected, stops the server and removes the folder.
#   tools/pg-tests.sh TEST-PROGRAM...
# A server that cannot start ends the run with exit code 77 (skipped) and
# the reason; a test that fails on the server fails the run.
set -uo pipefail
skip() { echo "SKIPPED: $*"; exit 77; }

usage() {
  cat <<'TEXT'
Usage: bash tools/pg-tests.sh TEST-PROGRAM...

Runs the ODBC tests of each test program again on PostgreSQL: starts a server
of its own in a temporary folder (as nobody when run as root), listening on
127.0.0.1 at a free port, writes an odbc-postgresql data source entry, runs
each program with its ODBC tests selected, then stops the server and removes
the folder. The test OdbcOnPostgreSQL calls it.

Options:
  -h, --help         print this text and exit with status 0

Exit status:
  0   every test passed on the server
  1   a test failed on the server
  2   the command line is wrong (an unknown option, no TEST-PROGRAM, one
      that cannot be run)
  77  skipped: no server could start (the reason is printed)
TEXT
}

# --help, -h and unknown options first.
. "$(dirname "$0")/command-line.sh"
command_line "tools/pg-tests.sh TEST-PROGRAM..." "$@"
(($#)) || refuse "a TEST-PROGRAM is wanted"
for program in "$@"; do need_program TEST-PROGRAM "$program"; done

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bindir" ] && [ -x "$bindir/initdb" ] && [ -x "$bindir/pg_ctl" ] ||
  skip "the PostgreSQL server programs (initdb, pg_ctl; package postgresql) are not installed"
driver=$(ls /usr/lib/*/odbc/psqlodbcw.so /usr/lib/odbc/psqlodbcw.so 2>/dev/null | head -n 1)
[ -n "$driver" ] || skip "the PostgreSQL ODBC driver (psqlodbcw.so; package odbc-postgresql) is not installed"

work=$(mktemp -d /tmp/vyn-pg-XXXXXX) || skip "no temporary folder"
runas=()
if [ "$(id -u)" -eq 0 ]; then
  command -v runuser >/dev/null || { rm -rf "$work"; skip "runuser is missing: the server cannot run as nobody"; }
  chown nobody "$work" && chmod 700 "$work" || { rm -rf "$work"; skip "the folder cannot be handed to nobody"; }
  runas=(runuser -u nobody --)
fi
started=0
cleanup() {
  if ((started)); then "${runas[@]}" "$bindir/pg_ctl" -D "$work/data" -m immediate -w stop >/dev/null 2>&1; fi
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  local port
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 20000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return 0; fi
  done
  return 1
}
port=$(free_port) || skip "no free port on 127.0.0.1"

if ! "${runas[@]}" "$bindir/initdb" -D "$work/data" -U vyn --auth=trust -E UTF8 --locale=C >"$work/initdb.log" 2>&1; then
  reason=$(tail -n 3 "$work/initdb.log" | tr '\n' ' ')
  skip "initdb failed: $reason"
fi
if ! "${runas[@]}" "$bindir/pg_ctl" -D "$work/data" -l "$work/server.log" -w -t 60 \
    -o "-c listen_addresses=127.0.0.1 -p $port -k $work -c fsync=off -c synchronous_commit=off" start >/dev/null 2>&1; then
  reason=$(tail -n 3 "$work/server.log" 2>/dev/null | tr '\n' ' ')
  skip "the server did not start: $reason"
fi
started=1
if ! "${runas[@]}" "$bindir/createdb" -h 127.0.0.1 -p "$port" -U vyn vyntest >"$work/createdb.log" 2>&1; then
  skip "the test database could not be made: $(tr '\n' ' ' <"$work/createdb.log")"
fi

cat >"$work/dsn.ini" <<ENTRY
[VynTestPg]
Driver=$driver
Servername=127.0.0.1
Port=$port
Database=vyntest
Username=vyn
Password=
ENTRY
chmod 644 "$work/dsn.ini"
chmod 711 "$work"

echo "$("$bindir/pg_ctl" --version) on 127.0.0.1:$port"
status=0
for program in "$@"; do
  VYN_TEST_ODBC_DSN=VynTestPg VYN_TEST_ODBC_DSN_FILE="$work/dsn.ini" \
    "$program" --gtest_filter='Odbc*:DatabaseWrappers*:DbErrorTables*:AuthoringDb*:SqlDb*' --gtest_brief=1 || status=1
done
exit $status
