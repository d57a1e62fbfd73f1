#!/usr/bin/env bash
# shipping_test.sh WORK_DIR: the operators' path end to end, with the real components. A private
# PostgreSQL (on 127.0.0.1 only, with a port and a password of its own, data in WORK_DIR, run as
# an unprivileged user) and a private rsyslogd (its own configuration made of examples/shipping/,
# work directory in WORK_DIR) ship two storages while hosts write them through many roll-overs:
# a numbered series through imfile, and an encrypted one through pellix-cat --follow --json
# --cursor and a spool file. In the middle rsyslogd is restarted, and so is pellix-cat, while
# the hosts keep writing. Then the database's export is checked with pellix-cat --verify: every
# record arrived exactly once.
# Needs BUILD, CMAKE, HOST, EXAMPLES in the environment. Exit 77: the packages are missing.
set -euo pipefail
work=$1
records=${PELLIX_SHIPPING_RECORDS:-400}

pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
missing=()
command -v rsyslogd >/dev/null || missing+=(rsyslog)
[ -f /usr/lib/x86_64-linux-gnu/rsyslog/ompgsql.so ] || ls /usr/lib/*/rsyslog/ompgsql.so >/dev/null 2>&1 ||
  missing+=(rsyslog-pgsql)
[ -n "$pgbin" ] && [ -x "$pgbin/postgres" ] || missing+=(postgresql)
command -v psql >/dev/null || missing+=(postgresql-client)
if [ ${#missing[@]} -gt 0 ]; then
  echo "shipping: SKIPPED: not installed: ${missing[*]} (scripts/deps shipping installs them)"
  exit 77
fi

fail() { echo "shipping: FAILED: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work"
prefix=$work/prefix
"$CMAKE" --install "$BUILD" --prefix "$prefix" >/dev/null
cat_tool=$prefix/bin/pellix-cat

# --- PostgreSQL, as an unprivileged user: it refuses to run as root.
pg=$work/pg
mkdir -p "$pg"
as_pg=()
if [ "$(id -u)" -eq 0 ]; then
  id postgres >/dev/null 2>&1 || fail "running as root, and there is no postgres user to run PostgreSQL"
  # setpriv execs the server itself, so this script is its parent and stops and reaps it.
  as_pg=(setpriv --reuid=postgres --regid=postgres --init-groups)
  chown -R postgres "$pg"
  # A build tree under a folder only root may enter (a checkout in a mktemp folder): the server
  # gets past its permissions with this one capability instead of their being opened up.
  if ! "${as_pg[@]}" touch "$pg/.reachable" 2>/dev/null; then
    as_pg+=(--inh-caps +dac_override --ambient-caps +dac_override)
    "${as_pg[@]}" touch "$pg/.reachable" || fail "the postgres user cannot reach $pg"
  fi
fi
pids=()
postgres_pid=
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -n "$postgres_pid" ]; then
    kill -INT "$postgres_pid" 2>/dev/null || true  # fast shutdown
    wait "$postgres_pid" 2>/dev/null || true
  fi
}
trap cleanup EXIT
# Loopback only, a port of its own, and a password made for this run (rsyslog's ompgsql takes
# no socket folder as long as a build tree's).
password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
( umask 077; printf '%s\n' "$password" > "$pg/password" )
[ -z "${as_pg[*]}" ] || chown postgres "$pg/password"
"${as_pg[@]}" "$pgbin/initdb" -D "$pg/data" -U pellix -A scram-sha-256 --pwfile="$pg/password" \
  --no-sync >"$pg/initdb.log" 2>&1 || fail "initdb: $(tail -n 5 "$pg/initdb.log")"
export PGPASSWORD=$password
sql() { psql -X -q -h 127.0.0.1 -p "$port" -U pellix -v ON_ERROR_STOP=1 "$@"; }
for _ in $(seq 1 20); do
  port=$((20000 + RANDOM % 30000))
  "${as_pg[@]}" "$pgbin/postgres" -D "$pg/data" -c listen_addresses=127.0.0.1 -c port="$port" \
    -c unix_socket_directories='' -c fsync=off >"$pg/server.log" 2>&1 &
  postgres_pid=$!
  for _ in $(seq 1 120); do
    kill -0 "$postgres_pid" 2>/dev/null || break
    # Ready, and ours: the data directory it reports is this one.
    [ "$(sql -d postgres -Atc 'SHOW data_directory' 2>/dev/null)" = "$pg/data" ] && break 2
    sleep 0.25
  done
  kill -INT "$postgres_pid" 2>/dev/null || true
  wait "$postgres_pid" 2>/dev/null || true
  postgres_pid=
  grep -q 'could not bind' "$pg/server.log" || fail "PostgreSQL did not start: $(tail -n 5 "$pg/server.log")"
done
[ -n "$postgres_pid" ] || fail "PostgreSQL found no free port on 127.0.0.1"
sql -d postgres -c "CREATE DATABASE logs" >/dev/null
sql -d logs -f "$EXAMPLES/pellix.sql" >/dev/null

# --- rsyslogd: its own configuration, the examples with this test's paths.
logs=$work/logs spool=$work/spool rs=$work/rsyslog
mkdir -p "$logs/numbered" "$logs/encrypted" "$spool" "$rs/work"
for example in rsyslog-pellix-lines rsyslog-pellix-json; do
  sed -e "s#/var/log/gateway#$logs/numbered#; s#/var/spool/pellix#$spool#" \
      -e "s#server=\"/run/postgresql\"#server=\"127.0.0.1\" serverport=\"$port\"#" \
      -e "s#user=\"rsyslog\"#user=\"pellix\" pass=\"$password\"#" \
    "$EXAMPLES/$example.conf" > "$rs/$example.conf"
  chmod 600 "$rs/$example.conf"
done
cat > "$rs/rsyslog.conf" <<CONF
global(workDirectory="$rs/work" parser.escapeControlCharactersOnReceive="off")
module(load="imfile")
module(load="mmjsonparse")
module(load="ompgsql")
include(file="$rs/rsyslog-pellix-lines.conf")
include(file="$rs/rsyslog-pellix-json.conf")
CONF
start_rsyslogd() {
  rsyslogd -n -f "$rs/rsyslog.conf" -i "$rs/rsyslogd.pid" >>"$rs/rsyslogd.log" 2>&1 &
  rsyslogd_pid=$!
  pids+=("$rsyslogd_pid")
}
stop() { kill -TERM "$1"; wait "$1" 2>/dev/null || true; }
start_follower() {
  "$cat_tool" --follow --json --cursor "$work/orders.cursor" --storage orders "$logs/encrypted" \
    >>"$spool/orders.json" 2>>"$work/pellix-cat.log" &
  follower_pid=$!
  pids+=("$follower_pid")
}
rows() { sql -d logs -Atc "SELECT (SELECT count(*) FROM pellix_lines) || ' ' || (SELECT count(*) FROM pellix_records)"; }

start_rsyslogd
start_follower
# Two hosts write for about 10 seconds each, flushing every 3 seconds (above the example's
# readTimeout) and rolling over at every flush; meanwhile rsyslogd and pellix-cat are each
# stopped and started again.
pause=$((10000 / records))
"$HOST" "$logs/numbered" numbered "$records" "$pause" 3 & numbered_host=$!
"$HOST" "$logs/encrypted" encrypted "$records" "$pause" 3 & encrypted_host=$!
pids+=("$numbered_host" "$encrypted_host")
sleep 3.5
stop "$rsyslogd_pid"
sleep 1
start_rsyslogd
sleep 1
stop "$follower_pid"
sleep 0.5
start_follower
wait "$numbered_host" || fail "the numbered host failed"
wait "$encrypted_host" || fail "the encrypted host failed"
rolled=$(ls "$logs/numbered" | grep -cE '^orders[0-9]{14}\.log$' || true)

# Until every record is in the store, or 60 seconds.
for _ in $(seq 1 120); do
  [ "$(rows)" = "$records $records" ] && break
  sleep 0.5
done
# A moment more, so that a record stored twice would show.
sleep 2
stop "$follower_pid"
stop "$rsyslogd_pid"
echo "shipping: $(rows | sed 's/ / line records, /') JSON records stored of $records each; $rolled roll-overs of the numbered series"

# The export of each table, checked by pellix-cat --verify.
status=0
for day in $(sql -d logs -Atc "SELECT DISTINCT substring(file from '([0-9]{8})([0-9]{6})?\.log\$') FROM pellix_lines"); do
  mkdir -p "$work/export"
  sql -d logs -Atc "SELECT line FROM pellix_lines WHERE substring(file from '([0-9]{8})([0-9]{6})?\.log\$') = '$day' ORDER BY id" |
    sed 's/$/\r/' > "$work/export/orders$day.log"
  "$cat_tool" --verify "$work/export/orders$day.log" || status=1
done
sql -d logs -Atc "SELECT json FROM pellix_records ORDER BY id" > "$work/export/orders.json"
"$cat_tool" --verify --json-input "$work/export/orders.json" || status=1
# And by SQL over (storage, day, number).
sql -d logs -Atc "SELECT storage, day, count(*), count(DISTINCT seq), min(seq), max(seq) FROM pellix_records GROUP BY 1, 2"
[ "$(rows)" = "$records $records" ] || status=1
[ "$rolled" -ge 2 ] || fail "the numbered series rolled over $rolled times; the test wants several"
[ "$status" -eq 0 ] || fail "the store does not hold every record exactly once (see above; logs in $work)"
echo "shipping: every record arrived exactly once"
