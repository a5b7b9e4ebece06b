#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Quorvel (installing what it needs) and starts it. Unless told otherwise it also starts a
# demo peer: the bwbasic BASIC interpreter on a private pseudo-terminal.
#   ./run.sh             Quorvel and the demo peer
#   ./run.sh --no-demo   Quorvel alone
#   ./run.sh ttyUSB0     Quorvel alone, reminding you what to type at CONNECT for that port
#                        (any port name: /dev/ttyUSB0, serial0, ttyACM0:115200, ...)
#   ./run.sh --demo-net  the demo peer served as a network port by ser2net on localhost
# QUORVEL_BIN, when set, is started instead of the program built here (nothing is built).
set -euo pipefail
cd "$(dirname "$0")"

demo=1
net=0
port=""
for arg in "$@"; do
  case "$arg" in
    --no-demo) demo=0 ;;
    --demo-net) net=1 ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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
    tools/setup.sh bwbasic socat ser2net
  elif [ "$demo" = 1 ]; then
    tools/setup.sh bwbasic socat
  else
    tools/setup.sh
  fi
fi

if [ "$demo" = 0 ]; then
  if [ -n "$port" ]; then
    # CONNECT takes <port>:<baud>; a name given with its speed is already that.
    case "$port" in
      *:*) echo "At CONNECT type:  $port" ;;
      *) echo "At CONNECT type:  $port:9600   (or the speed your board uses)" ;;
    esac
  fi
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
Demo peer: the bwbasic interpreter is waiting on a pseudo-terminal.
In Quorvel, right-click, choose CONNECT and type:

    $peer:9600

Then type BASIC (PRINT 1+1), or right-click > "load from text file" and pick one of
$(pwd)/examples/*.bas, then type RUN. The peer stops when Quorvel closes.
MSG
"$bin"
