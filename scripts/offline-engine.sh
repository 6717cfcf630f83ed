#!/usr/bin/env bash
# Runs the offline engine of BUILD in the foreground, with the data folder and
# port Velmora itself would use, for working with the engine without the
# window (Velmora starts and stops its engine by itself). Ctrl+C stops it.
#
#   scripts/offline-engine.sh [BUILD]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-${VELMORA_BUILD_DIR:-$top/build}}
port=${VELMORA_ENGINE_PORT:-8711}
data=${VELMORA_ENGINE_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/velmora/engine}
OMP_THREAD_LIMIT=${OMP_THREAD_LIMIT:-1} exec "$build/tools/engine/velmora-engine" --port "$port" --data-dir "$data"
