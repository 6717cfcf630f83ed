#!/usr/bin/env bash
# Builds the Debian package of Velmora with CPack and checks it with lintian.
#
#   scripts/package.sh [OUTPUT-FOLDER]
#
# The package lands in OUTPUT-FOLDER (default: the build folder,
# $VELMORA_BUILD_DIR or build/), named velmora_<version>_<arch>.deb; its path
# is the last line printed. lintian's errors fail the script; its warnings
# are printed.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${VELMORA_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh"
# Only what the package holds is built (the tests and benchmarks are not).
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target velmora_package_contents >/dev/null
output=${1:-$build}
mkdir -p "$output"
output=$(cd "$output" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work" >/dev/null)
deb=$(find "$work" -maxdepth 1 -name 'velmora_*.deb' -print -quit)
[[ -n "$deb" ]] || { echo "package.sh: cpack made no package" >&2; exit 1; }
mv "$deb" "$output/"
deb="$output/$(basename "$deb")"
if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error "$deb"
fi
echo "$deb"
