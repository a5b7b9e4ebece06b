#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a file under src/ includes a room it may not use: each room sees itself and the
# rooms below it, as the table says (the same table the build's include folders are made from).
set -euo pipefail
cd "$(dirname "$0")/.."
# room: the rooms it may include, itself aside.
sees() {
  case "$1" in
    platform) echo "" ;;
    surface) echo "platform" ;;
    engine) echo "surface platform" ;;
    graphics) echo "engine surface platform" ;;
    pipeline) echo "graphics engine surface platform" ;;
    serial) echo "pipeline graphics engine surface platform" ;;
    transfer) echo "serial pipeline graphics engine surface platform" ;;
    render) echo "graphics engine surface platform" ;;
    os) echo "platform" ;;
    io/serial) echo "platform" ;;
    io/net) echo "io/serial platform" ;;
    io) echo "io/net io/serial platform" ;;
    ui) echo "transfer serial pipeline graphics engine surface platform render os io io/net io/serial" ;;
    app) echo "ui transfer serial pipeline graphics engine surface platform render os io io/net io/serial" ;;
    *) echo "?" ;;
  esac
}
# The room of a path below src/ ("io/net/x.h" -> io/net, "io/x.h" -> io, "main.cpp" -> app).
room_of() {
  local rel=$1
  case "$rel" in
    */*) ;;
    *) echo app; return ;;
  esac
  local first=${rel%%/*} rest=${rel#*/}
  if [ "$first" = io ] && [ "${rest%%/*}" != "$rest" ]; then echo "io/${rest%%/*}"; else echo "$first"; fi
}
bad=0
while IFS= read -r f; do
  from=$(room_of "${f#src/}")
  allowed=" $from $(sees "$from") "
  if [ "$allowed" = " $from ? " ]; then
    echo "$f is in src/$from/, a folder the room table does not know"
    bad=1
    continue
  fi
  while IFS= read -r inc; do
    [ -e "src/$inc" ] || continue
    to=$(room_of "$inc")
    case "$allowed" in
      *" $to "*) ;;
      *) echo "$f includes $inc ($to/ is not a room $from/ may use)"; bad=1 ;;
    esac
  done < <(grep -oE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"' "$f" | sed -E 's/.*"([^"]+)"/\1/' | sort -u)
done < <(find src -name '*.cpp' -o -name '*.h' | sort)
[ "$bad" = 0 ] && echo "every include points at the same room or one it may use"
exit "$bad"
