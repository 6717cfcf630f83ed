#!/usr/bin/env bash
# `cmake --install` into a temporary prefix: every file is where the program
# and the desktop expect it, and the installed engine and key tool work from
# there, the engine with the weights of that prefix.
#
#   install_tree_test.sh BUILD
set -euo pipefail
build=$1
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/velmora bin/velmora-engine bin/velmora-keytool \
            share/velmora/models/face-api/model/face_recognition_model.bin \
            share/velmora/models/face-api/model/face_recognition_model-weights_manifest.json \
            share/applications/velmora.desktop share/icons/hicolor/scalable/apps/velmora.svg \
            share/metainfo/velmora.metainfo.xml share/doc/velmora/copyright; do
  [[ -f "$prefix/$file" ]] || fail "not installed: $file"
done
if [[ -n "$(find "$prefix" -path '*/tests/*' -o -name '*_tests' -o -name '*.a')" ]]; then
  fail "test programs or libraries were installed"
fi

"$prefix/bin/velmora-keytool" --help | grep -q "velmora-keytool write" || fail "velmora-keytool --help"
[[ "$("$prefix/bin/velmora-keytool" path)" == "$prefix/bin/config.ini" ]] ||
  fail "the key tool does not use the config.ini beside the installed program"
[[ "$("$prefix/bin/velmora" --config-path)" == "$prefix/bin/config.ini" ]] ||
  fail "velmora --config-path: $("$prefix/bin/velmora" --config-path)"
printf 'k\ns\n' | "$prefix/bin/velmora-keytool" write 2>/dev/null
grep -q '^APIKey=' "$prefix/bin/config.ini" || fail "the key tool wrote no keys beside the program"
check_engine "$prefix/bin" "$prefix"
echo "install tree: all checks passed"
