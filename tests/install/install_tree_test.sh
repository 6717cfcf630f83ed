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
            share/velmora/models/faceplugin/fr_feature.onnx \
            share/applications/velmora.desktop share/icons/hicolor/scalable/apps/velmora.svg \
            share/metainfo/velmora.metainfo.xml share/doc/velmora/copyright; do
  [[ -f "$prefix/$file" ]] || fail "not installed: $file"
done
if [[ -n "$(find "$prefix" -path '*/tests/*' -o -name '*_tests' -o -name '*.a')" ]]; then
  fail "test programs or libraries were installed"
fi

# The installed program's first start: it writes config.ini for the engine,
# starts the engine, and stops it when it is told to end.
port=$(free_port)
VELMORA_ENGINE_PORT=$port VELMORA_ENGINE_DATA="$work/program-data" HOME="$work" QT_QPA_PLATFORM=offscreen \
  "$prefix/bin/velmora" >"$work/velmora.out" 2>&1 &
program_pid=$!
for _ in $(seq 1 300); do
  curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/" && break
  kill -0 "$program_pid" 2>/dev/null || fail "velmora ended: $(cat "$work/velmora.out")"
  sleep 0.1
done
grep -q "^Host=http://127.0.0.1:$port" "$prefix/bin/config.ini" || fail "the first start wrote no config.ini for the engine"
curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/" || fail "velmora did not start its engine"
kill -TERM "$program_pid"
wait "$program_pid" || fail "velmora did not end cleanly on SIGTERM"
! curl -s -o /dev/null --max-time 1 "http://127.0.0.1:$port/" || fail "the engine velmora started outlived it"

"$prefix/bin/velmora-keytool" --help | grep -q "velmora-keytool write" || fail "velmora-keytool --help"
[[ "$("$prefix/bin/velmora-keytool" path)" == "$prefix/bin/config.ini" ]] ||
  fail "the key tool does not use the config.ini beside the installed program"
[[ "$("$prefix/bin/velmora" --config-path)" == "$prefix/bin/config.ini" ]] ||
  fail "velmora --config-path: $("$prefix/bin/velmora" --config-path)"
printf 'k\ns\n' | "$prefix/bin/velmora-keytool" write 2>/dev/null
grep -q '^APIKey=' "$prefix/bin/config.ini" || fail "the key tool wrote no keys beside the program"
check_engine "$prefix/bin" "$prefix"
echo "install tree: all checks passed"
