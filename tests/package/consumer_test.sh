#!/usr/bin/env bash
# consumer_test.sh BUILD_DIR EXAMPLES_DIR WORK_DIR
set -euo pipefail
build=$1 examples=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
prefix=$work/prefix

"$CMAKE" --install "$build" --prefix "$prefix" >/dev/null

# The CMake package.
"$CMAKE" -S "$examples" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$CXX" >/dev/null
"$CMAKE" --build "$work/cmake-build" >/dev/null
LD_LIBRARY_PATH="$prefix/lib" "$work/cmake-build/basic_host" "$work/logs-cmake" >/dev/null
ls "$work/logs-cmake"/plain/*.log "$work/logs-cmake"/encrypted/*.log.enc >/dev/null
LD_LIBRARY_PATH="$prefix/lib" "$work/cmake-build/format_host" "$work/logs-cmake/front" >/dev/null
grep -q "order 4711 accepted for ACC-0042" "$work/logs-cmake/front"/orders*.log

# The static library, when the build made one: the host needs no libpellix.so then.
if [ -f "$prefix/lib/libpellix.a" ]; then
  "$CMAKE" -S "$examples" -B "$work/static-build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$CXX" -DPELLIX_EXAMPLES_STATIC=ON >/dev/null
  "$CMAKE" --build "$work/static-build" >/dev/null
  if ldd "$work/static-build/basic_host" | grep -q libpellix; then
    echo "package consumer: the static build links libpellix.so" >&2
    exit 1
  fi
  "$work/static-build/basic_host" "$work/logs-static" >/dev/null
  ls "$work/logs-static"/numbered/*.log >/dev/null
  static=", the static library"
fi

# The man page and the lnav formats come with the tools.
[ -f "$prefix/share/man/man1/pellix-cat.1" ] && [ -f "$prefix/share/pellix/lnav/formats/pellix/pellix_log.json" ] || {
  echo "package consumer: the man page or the lnav formats were not installed" >&2
  exit 1
}

# pkg-config.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046
"$CXX" -std=c++17 -o "$work/pc_host" "$examples/basic_host.cpp" $("$PKG_CONFIG" --cflags --libs pellix)
LD_LIBRARY_PATH="$prefix/lib" "$work/pc_host" "$work/logs-pc" >/dev/null
ls "$work/logs-pc"/plain/*.log >/dev/null
# shellcheck disable=SC2046
"$CXX" -std=c++20 -o "$work/pc_format_host" "$examples/format_host.cpp" $("$PKG_CONFIG" --cflags --libs pellix)
LD_LIBRARY_PATH="$prefix/lib" "$work/pc_format_host" "$work/logs-pc/front" >/dev/null
grep -q "ledger ACC-0042 out of balance" "$work/logs-pc/front"/orders*.log
echo "package consumer: CMake package${static:-} and pkg-config builds ran"
