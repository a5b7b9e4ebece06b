# SPDX-License-Identifier: MIT
# Sourced by the checks of tests/windows/: bwbasic on a pseudo-terminal with echo, as a board's
# monitor is, and a COM name of wine's mapped to it (HKLM\Software\Wine\Ports). The caller's
# `pids` array gets socat's process; the caller removes the name at its end.
#
#   bwbasic_on_com COMn WORK     the pseudo-terminal is WORK/comn, socat's log WORK/socat.log
bwbasic_on_com() {
  local name=$1 work=$2
  local link="$work/${name,,}"
  rm -f "$link"
  (cd "$work" && exec socat pty,raw,echo=0,link="$link" EXEC:bwbasic,pty,setsid,ctty,echo=1,stderr) \
    >"$work/socat.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
  # Wine reads the port names as its server starts.
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  wine reg add 'HKLM\Software\Wine\Ports' /v "$name" /t REG_SZ /d "$link" /f >/dev/null 2>&1
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
