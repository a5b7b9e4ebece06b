#!/usr/bin/env bash
# Fails when a file under src/ includes a folder of a higher layer than its own
# (platform < engine < graphics < pipeline < serial, transfer < ui < the program).
set -euo pipefail
cd "$(dirname "$0")/.."
rank() {
  case "$1" in
    platform) echo 0 ;; engine) echo 1 ;; graphics) echo 2 ;; pipeline) echo 3 ;;
    serial|transfer) echo 4 ;; ui) echo 5 ;; *) echo 6 ;;
  esac
}
bad=0
while IFS= read -r f; do
  rel=${f#src/}
  from=${rel%%/*}
  [ "$from" = "$rel" ] && from=app
  rf=$(rank "$from")
  while IFS= read -r to; do
    [ -d "src/$to" ] || continue
    rt=$(rank "$to")
    if [ "$rt" -gt "$rf" ]; then
      echo "$f includes $to/ (a higher layer than $from/)"
      bad=1
    fi
  done < <(grep -oE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]+/' "$f" | sed -E 's/.*"//; s#/$##' | sort -u)
done < <(find src -name '*.cpp' -o -name '*.h' | sort)
[ "$bad" = 0 ] && echo "every include points at the same or a lower layer"
exit "$bad"
