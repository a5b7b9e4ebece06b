# SPDX-License-Identifier: MIT
# Sourced by the Windows build's scripts: fetches a Debian source package (the .dsc, its orig
# tarball and Debian's changes) into WORK/src through an apt configuration of WORK's own, which
# adds the deb-src type to the machine's Debian entry, so the machine's apt setup is untouched.
#
#   debian_source PACKAGE[=VERSION] WORK LOG    returns non-zero on failure; apt's output goes to LOG

debian_source() {
  local package=$1 work=$2 log=$3 sources apt_own
  mkdir -p "$work/apt/lists/partial" "$work/apt/archives/partial" "$work/src"
  # deb-src for the machine's own Debian entry (its address, suites and key), in a list of our own.
  sources="$work/apt/sources.list"
  python3 - /etc/apt/sources.list.d/*.sources >"$sources" <<'PY' || true
import sys
for path in sys.argv[1:]:
    try:
        text = open(path, encoding="utf-8").read()
    except OSError:
        continue
    for stanza in text.split("\n\n"):
        fields = {}
        for line in stanza.splitlines():
            if line.startswith("#") or ":" not in line or line[:1].isspace():
                continue
            name, value = line.split(":", 1)
            fields[name.strip().lower()] = value.strip()
        if "deb" not in fields.get("types", "").split() or fields.get("enabled", "yes") == "no":
            continue
        uris = fields.get("uris", "").split()
        if not any(u.rstrip("/").endswith("/debian") for u in uris):
            continue
        signed = fields.get("signed-by")
        opts = f" [signed-by={signed}]" if signed else ""
        for uri in uris:
            for suite in fields.get("suites", "").split():
                print(f"deb-src{opts} {uri} {suite} {fields.get('components', 'main')}")
PY
  if [ ! -s "$sources" ] && [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*debian\/\? .*\)$/deb-src \1/p' /etc/apt/sources.list | grep -v security >"$sources" || true
  fi
  if [ ! -s "$sources" ]; then
    echo "no Debian entry in the machine's apt sources to take deb-src from" >>"$log"
    return 1
  fi

  apt_own=(
    -o Dir::Etc::sourcelist="$sources"
    -o Dir::Etc::sourceparts=/dev/null
    -o Dir::State::Lists="$work/apt/lists"
    -o Dir::Cache::Archives="$work/apt/archives"
    -o APT::Get::List-Cleanup=0
  )
  apt-get "${apt_own[@]}" update >>"$log" 2>&1 || return 1
  (cd "$work/src" && apt-get "${apt_own[@]}" source --download-only "$package") >>"$log" 2>&1
}
