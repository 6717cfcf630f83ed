#!/usr/bin/env bash
# The Debian package made by CPack from the build: its fields, its desktop
# entry, and its programs run from the extracted package. lintian's errors
# fail the test when lintian is installed.
#
#   package_test.sh BUILD
set -euo pipefail
build=$1
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null)
deb=$(find "$work/out" -maxdepth 1 -name 'velmora_*.deb' -print -quit)
[[ -n "$deb" ]] || fail "cpack made no package"

[[ "$(dpkg-deb -f "$deb" Package)" == velmora ]] || fail "package name"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libc6 libdlib-data libonnx1 libprotobuf tesseract-ocr-chi-sim qt6-translations-l10n xdg-utils; do
  grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
# No display here: the window is never opened for these.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$root/usr/bin/velmora" --version | grep -q "^velmora " ||
  fail "velmora --version"
"$root/usr/bin/velmora-keytool" --help | grep -q "velmora-keytool write" || fail "velmora-keytool --help"
keys=$("$root/usr/bin/velmora-engine" --print-keys --data-dir "$work/keys")
[[ $(wc -l <<<"$keys") == 2 ]] || fail "velmora-engine --print-keys: $keys"
desktop-file-validate "$root/usr/share/applications/velmora.desktop" || fail "desktop entry"
check_engine "$root/usr/bin" "$root/usr"
if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error "$deb" || fail "lintian reports errors"
fi
echo "package: all checks passed ($(du -k "$deb" | cut -f1) KB)"
