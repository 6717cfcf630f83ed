#!/usr/bin/env bash
# Brings the offline engine's face networks into models/, each from the npm
# registry with `npm pack` at a pinned version; nothing is downloaded at run
# time. Safe to run again: a network whose files are there is left alone.
#
#   models/faceplugin/  the 512-number face network every new embedding comes
#                       from: model/fr_feature.onnx of
#                       faceplugin-face-recognition-js (MIT), checked by its
#                       SHA-256
#   models/face-api/    the 128-number network of earlier versions (kept to
#                       search faces it registered) and the sample photographs
#                       the tests cut faces from: @vladmandic/face-api (MIT)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if ! command -v npm >/dev/null 2>&1; then
  if [[ $(id -u) -eq 0 ]]; then as_root=(); else as_root=(sudo); fi
  echo "Installing: nodejs npm"
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends nodejs npm
fi

# fetch PACKAGE VERSION TARGET FILE... : unpacks the listed files of the
# package (paths inside package/) into TARGET, replacing it whole.
fetch() {
  local package=$1 version=$2 target=$3
  shift 3
  local stamp="$target/.version"
  if [[ -f "$stamp" && "$(cat "$stamp")" == "$version" ]]; then
    return 1
  fi
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  echo "Fetching $package@$version with npm pack"
  (cd "$work" && npm pack --silent "$package@$version" >/dev/null)
  local files=()
  for file in "$@"; do files+=("package/$file"); done
  tar -xzf "$work"/*.tgz -C "$work" "${files[@]}"
  rm -rf "$target.partial"
  mkdir -p "$target.partial"
  (cd "$work/package" && cp --parents -r "$@" "$target.partial/")
  echo "$version" > "$target.partial/.version"
}

# install TARGET: puts the unpacked files in place.
install_fetched() {
  local target=$1
  rm -rf "$target"
  mv "$target.partial" "$target"
  rm -rf "$work"
  echo "Face network files are in $target"
}

target="$top/models/faceplugin"
if fetch faceplugin-face-recognition-js 0.0.1 "$target" model/fr_feature.onnx LICENSE package.json; then
  expected=87aacdfe57510db2af90c0251df680e8eec88f122ee94712121d09bcaaaf3581
  actual=$(sha256sum "$target.partial/model/fr_feature.onnx" | cut -d' ' -f1)
  if [[ "$actual" != "$expected" ]]; then
    echo "fetch-models: fr_feature.onnx has SHA-256 $actual, expected $expected; not installed" >&2
    rm -rf "$target.partial"
    exit 1
  fi
  install_fetched "$target"
fi

target="$top/models/face-api"
if fetch @vladmandic/face-api 1.7.15 "$target" \
    model/face_recognition_model.bin model/face_recognition_model-weights_manifest.json \
    demo/sample1.jpg demo/sample2.jpg demo/sample3.jpg demo/sample4.jpg demo/sample5.jpg demo/sample6.jpg \
    LICENSE; then
  install_fetched "$target"
fi
