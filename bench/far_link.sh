# Sourced by the benchmarks that run launcher-cli against nginx behind
# tests/tools' latency_proxy: the programs, the servers' helpers, a link of
# 50 Mbit/s, and a certificate authority of the benchmark's own that
# launcher-cli trusts inside a mount namespace, where a bundle holding the
# system's authorities and it stands in for the system's (needs root).
# The caller sets BUILD (the build folder) and WORK (its scratch folder).
CLI=$BUILD/bin/launcher-cli
PUBLISH=$BUILD/bin/publish
PROXY=$BUILD/bin/latency_proxy
source "$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/operator/lib.sh"
mkdir -p "$WORK"
trap 'stop_servers; kill $(jobs -p) 2>/dev/null || true' EXIT
RATE=$((50 * 1000 * 1000 / 8))

# A certificate authority and a certificate for 127.0.0.1, and a bundle holding the system's and ours.
if [ ! -f "$WORK/bundle.pem" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=bench CA" -keyout "$WORK/ca.key" -out "$WORK/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$WORK/server.key" -out "$WORK/server.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\n' >"$WORK/san"
  openssl x509 -req -in "$WORK/server.csr" -CA "$WORK/ca.pem" -CAkey "$WORK/ca.key" -CAcreateserial -days 30 \
    -extfile "$WORK/san" -out "$WORK/server.pem" 2>/dev/null
  cat /etc/ssl/certs/ca-certificates.crt "$WORK/ca.pem" >"$WORK/bundle.pem"
fi

# launcher-cli with ARGS, trusting the benchmark's authority.
bench_cli() {
  unshare -m sh -c 'mount --bind "$1" /etc/ssl/certs/ca-certificates.crt && shift && exec "$@"' _ \
    "$WORK/bundle.pem" "$CLI" "$@"
}
