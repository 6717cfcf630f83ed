# Shared by the install and package tests: a scratch folder, a free port,
# failing with a message, and starting an engine from a tree and asking it
# for a token with its own keys.
work=$(mktemp -d)
engine_pid=
cleanup() {
  if [[ -n "$engine_pid" ]]; then kill "$engine_pid" 2>/dev/null || true; wait "$engine_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# check_engine BIN PREFIX: the engine in BIN answers a token request made with
# its own keys, and took its face network from PREFIX.
check_engine() {
  local bin=$1 prefix=$2 port data log
  port=$(free_port)
  data="$work/engine-data"
  log="$work/engine.out"
  OMP_THREAD_LIMIT=1 "$bin/velmora-engine" --port "$port" --data-dir "$data" >"$log" 2>&1 &
  engine_pid=$!
  for _ in $(seq 1 300); do
    grep -q "listening" "$log" && break
    kill -0 "$engine_pid" 2>/dev/null || fail "the engine ended: $(cat "$log")"
    sleep 0.1
  done
  grep -q "face network $prefix/share/velmora/models/faceplugin/fr_feature.onnx" "$log" ||
    fail "the engine did not take the installed face network: $(cat "$log")"
  { read -r api; read -r secret; } < <("$bin/velmora-engine" --print-keys --data-dir "$data")
  reply=$(curl -s --max-time 10 "http://127.0.0.1:$port/oauth/2.0/token?grant_type=client_credentials&client_id=$api&client_secret=$secret")
  grep -q '"access_token":"' <<<"$reply" || fail "the engine refused its own keys: $reply"
  kill "$engine_pid"
  wait "$engine_pid" 2>/dev/null || true
  engine_pid=
}
