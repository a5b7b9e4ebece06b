#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Quorvel (installing what it needs) and starts it. Unless told otherwise it also starts a
# demo peer, the bwbasic BASIC interpreter on a private pseudo-terminal, and Quorvel connected
# to it.
usage() {
  cat <<'TEXT'
Usage: ./run.sh [--no-demo | --demo-net | PORT]
Builds Quorvel (installing only what the program needs) and starts it.
  ./run.sh             Quorvel connected to a demo peer: the bwbasic BASIC interpreter on a
                       private pseudo-terminal (type PRINT 1+1 and Enter)
  ./run.sh --demo-net  the demo peer served as a network port by ser2net on localhost
  ./run.sh --no-demo   Quorvel alone, offline
  ./run.sh ttyUSB0     Quorvel connected to that port, as `quorvel ttyUSB0` (115200 bit/s unless
                       the name carries a speed: ttyUSB0:9600, /dev/serial0:115200, ...)
QUORVEL_BIN, when set, is started instead of the program built here (nothing is built).
TEXT
}
set -euo pipefail
cd "$(dirname "$0")"

demo=1
net=0
port=""
for arg in "$@"; do
  case "$arg" in
    --no-demo) demo=0 ;;
    --demo-net) net=1 ;;
    -h|--help) usage; exit 0 ;;
    -*|"") echo "run.sh: unknown option '$arg' (try --help)" >&2; exit 2 ;;
    *)
      if [ -n "$port" ]; then echo "run.sh: one port at a time ('$port', '$arg')" >&2; exit 2; fi
      demo=0; port="$arg" ;;
  esac
done

bin="${QUORVEL_BIN:-build/quorvel}"
if [ -z "${QUORVEL_BIN:-}" ]; then
  export QUORVEL_BUILD_TARGET=quorvel
  if [ "$demo" = 1 ] && [ "$net" = 1 ]; then
    tools/setup.sh --program bwbasic socat ser2net
  elif [ "$demo" = 1 ]; then
    tools/setup.sh --program bwbasic socat
  else
    tools/setup.sh --program
  fi
fi

if [ "$demo" = 0 ]; then
  # The port as the program takes it on its command line, with the program's own default speed.
  [ -n "$port" ] && exec "$bin" "$port"
  exec "$bin"
fi

# A private folder only this user can enter, so nobody else can plant or open the peer's link.
base="${XDG_RUNTIME_DIR:-}"
if [ -n "$base" ] && [ -d "$base" ] && [ -w "$base" ]; then
  dir=$(mktemp -d "$base/quorvel-demo.XXXXXX")
else
  dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvel-demo.XXXXXX")
fi
chmod 700 "$dir"
peer="$dir/basic"

cleanup() {
  [ -n "${ser2net_pid:-}" ] && kill "$ser2net_pid" 2>/dev/null || true
  [ -n "${socat_pid:-}" ] && kill "$socat_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT INT TERM

# The interpreter sees a terminal (echo on), Quorvel sees a raw serial line at $peer. The
# terminal's line editing is the usual one except that Backspace (BS, which Quorvel sends) erases:
# Ctrl+U clears the line, Ctrl+C interrupts a running program.
(cd "$dir" && exec socat "pty,raw,echo=0,mode=600,link=$peer" "EXEC:bwbasic,pty,setsid,ctty,echo=1,stderr,erase=8") \
  >"$dir/socat.log" 2>&1 &
socat_pid=$!
for _ in $(seq 50); do [ -e "$peer" ] && break; sleep 0.1; done
if [ ! -e "$peer" ]; then
  echo "run.sh: the demo peer did not start:" >&2
  cat "$dir/socat.log" >&2
  exit 1
fi

if [ "$net" = 1 ]; then
  # ser2net shares the peer's line as an RFC 2217 port on this machine only.
  tcp_port=7416
  while (exec 3<>"/dev/tcp/127.0.0.1/$tcp_port") 2>/dev/null; do tcp_port=$((tcp_port + 1)); done
  cat >"$dir/ser2net.yaml" <<YAML
connection: &demo
  accepter: telnet(rfc2217),tcp,127.0.0.1,$tcp_port
  enable: on
  options:
    kickolduser: true
  connector: serialdev,$peer,9600n81,local
YAML
  # Debian puts it in /usr/sbin, which a user's PATH often lacks.
  ser2net=$(command -v ser2net || echo /usr/sbin/ser2net)
  "$ser2net" -n -c "$dir/ser2net.yaml" -P "$dir/ser2net.pid" >"$dir/ser2net.log" 2>&1 &
  ser2net_pid=$!
  # Waited for without connecting: a connection would take the peer's greeting.
  if command -v ss >/dev/null; then
    for _ in $(seq 50); do ss -ltn | grep -q "127.0.0.1:$tcp_port " && break; sleep 0.1; done
  else
    sleep 1
  fi
  peer="rfc2217://127.0.0.1:$tcp_port"
  echo "ser2net serves the peer's line as a network port (RFC 2217) on 127.0.0.1:$tcp_port."
fi

cat <<MSG
Demo peer: the bwbasic interpreter on a pseudo-terminal. Quorvel starts connected to it, with
the text CONNECT would take:

    $peer:9600

Type BASIC (PRINT 1+1 and Enter), or right-click > "load from text file" and pick one of
$(pwd)/examples/*.bas, then type RUN. The peer stops when Quorvel closes.
MSG
"$bin" "$peer:9600"
