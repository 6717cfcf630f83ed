#!/usr/bin/env bash
# Installs the Node packages of the cross-check tools, which the engine's
# network tests run to compare the engine's own networks with other
# implementations: tools/faceapi-check (face-api, for the 128-number
# network) and tools/onnx-check (ONNX Runtime, for the 512-number network).
# Runs `npm ci` for a tool only when its node_modules is missing or older
# than its lock file; otherwise it does nothing, so it is safe to call
# before every test run.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if ! command -v npm >/dev/null 2>&1; then
  echo "prepare-checks: npm is not installed (scripts/install-deps.sh brings it)" >&2
  exit 1
fi

# prepare TOOL [npm option...]
prepare() {
  local tool="$top/tools/$1"
  shift
  local installed="$tool/node_modules/.package-lock.json"
  if [[ -f "$installed" && ! "$tool/package-lock.json" -nt "$installed" ]]; then
    return
  fi
  echo "Installing the Node packages of tools/$(basename "$tool")"
  (cd "$tool" && npm ci --no-audit --no-fund --loglevel=error "$@" >/dev/null)
  touch "$installed"
}

prepare faceapi-check
# onnxruntime-node's install script only fetches GPU libraries from outside
# the npm registry; the CPU runtime the check uses is in the package itself.
prepare onnx-check --ignore-scripts
