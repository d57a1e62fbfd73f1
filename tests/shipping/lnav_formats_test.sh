#!/usr/bin/env bash
# lnav_formats_test.sh WORK_DIR: lnav, headless, with the installed Pellix formats, over files
# the library wrote: each series is recognised, every record is one row (messages of several
# lines included), levels map to lnav's and times carry the day of the file's name (run
# through |pellix-dates, the files' modification times set ten days later); pellix-cat's JSON
# of an encrypted series reads as pellix_json; a syslog file is not taken for Pellix.
# Needs BUILD, CMAKE, HOST in the environment. Exit 77: lnav is not installed.
set -euo pipefail
work=$1
if ! command -v lnav >/dev/null; then
  echo "lnav_formats: SKIPPED: lnav is not installed (scripts/deps shipping installs it)"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work"
prefix=$work/prefix
"$CMAKE" --install "$BUILD" --prefix "$prefix" >/dev/null
# lnav keeps its own settings and crash reports under HOME: here, not the user's.
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME"
cat_tool=$prefix/bin/pellix-cat
lnav_run() { lnav -I "$prefix/share/pellix/lnav" -n "$@"; }
fail() { echo "lnav_formats: FAILED: $*" >&2; exit 1; }

"$HOST" "$work/numbered" numbered 45 40
"$HOST" "$work/plain" plain 20
"$HOST" "$work/encrypted" encrypted 25
numbered=("$work"/numbered/orders*.log)
plain=("$work"/plain/orders*.log)
[ ${#numbered[@]} -ge 2 ] || fail "expected the numbered series to roll over, got ${numbered[*]}"
touch -d '+10 days' "${numbered[@]}" "${plain[@]}"

# lnav's levels for Pellix's, in the host's order of levels (record k has level k % 9).
lnav_level=(info error warning debug critical notice fatal critical info)
expected_rows() {  # COUNT NUMBERED: "seq,level,first line" per record, in order
  for ((k = 1; k <= $1; ++k)); do
    printf '%s,%s,order %d\n' "$([ "$2" = 1 ] && echo "$k")" "${lnav_level[k % 9]}" "$k"
  done
}
# The day of the name and the time of the line, as pellix-cat reads them.
expected_times() { "$cat_tool" --json "$@" | sed -E 's/^\{"timestamp":"([^T]*)T([^+-]*).*/\1 \2/'; }

check_series() {  # NAME COUNT NUMBERED FILES...
  local name=$1 count=$2 numbered=$3; shift 3
  local rows times
  rows=$(lnav_run -c '|pellix-dates' \
    -c ";SELECT ifnull(seq, ''), log_level, substr(log_body, 1, instr(log_body || char(13), char(13)) - 1) FROM pellix_log ORDER BY log_line" \
    -c ':write-csv-to -' "$@" | tail -n +2)
  [ "$rows" = "$(expected_rows "$count" "$numbered")" ] ||
    fail "$name: rows differ:"$'\n'"$(diff <(expected_rows "$count" "$numbered") <(echo "$rows") | head)"
  times=$(lnav_run -c '|pellix-dates' -c ";SELECT log_time FROM pellix_log ORDER BY log_line" \
    -c ':write-csv-to -' "$@" | tail -n +2)
  [ "$times" = "$(expected_times "$@" | sort)" ] ||
    fail "$name: times differ:"$'\n'"$(diff <(expected_times "$@" | sort) <(echo "$times") | head)"
  # The lines of a message of several lines are its record's.
  lnav_run -c ";SELECT log_body FROM pellix_log WHERE log_body LIKE 'order 5%item b%'" \
    -c ':write-csv-to -' "$@" | grep -q 'item b' || fail "$name: record 5 lost its lines"
}
check_series numbered 45 1 "${numbered[@]}"
check_series plain 20 0 "${plain[@]}"

# Encrypted series: viewed through pellix-cat's JSON.
"$cat_tool" --json --storage orders "$work/encrypted" > "$work/orders.json"
rows=$(lnav_run -c ";SELECT seq, log_level FROM pellix_json ORDER BY log_line" -c ':write-csv-to -' \
  "$work/orders.json" | tail -n +2 | tr -d '"')
[ "$rows" = "$(expected_rows 25 1 | cut -d, -f1,2)" ] || fail "pellix_json: rows differ: $rows"
times=$(lnav_run -c ";SELECT log_time FROM pellix_json ORDER BY log_line" -c ':write-csv-to -' \
  "$work/orders.json" | tail -n +2)
[ "$times" = "$(expected_times --storage orders "$work/encrypted")" ] || fail "pellix_json: times differ"

# A syslog file is not taken for Pellix.
printf 'Dec 25 16:00:01 gateway app[12]: order 4711 accepted\nDec 25 16:00:02 gateway app[12]: order 4712 refused\n' \
  > "$work/syslog"
format=$(lnav_run -c ";SELECT format FROM lnav_file" -c ':write-csv-to -' "$work/syslog" | tail -n +2)
[ "$format" != pellix_log ] && [ "$format" != pellix_json ] || fail "a syslog file read as $format"
echo "lnav_formats: numbered (${#numbered[@]} files), plain and JSON series read right; syslog read as $format"
