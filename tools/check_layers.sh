#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks every file under src/ against the room table docs/rooms.txt (the table the build's
# include folders and links are made from), also the files no build compiles:
#   rooms     a file includes only its own room and the rooms below it
#   relative  a quoted include names a file of src/ by its room ("serial/port_spec.h"), never by a
#             path from the including file ("../serial/port_spec.h"), which the build would find
#   qt        Qt headers only in the rooms the table gives Qt, and only of the module it gives
#   system    outside the adapter rooms, <...> names only the C++ standard library (or Qt, or a
#             file of src/), and no code names errno, its codes, signals, open flags or Win32
#             codes: POSIX and Win32 stay in io/ and os/
#   map       the room table of docs/ARCHITECTURE.md says what docs/rooms.txt says
# Usage: tools/check_layers.sh [rooms|relative|qt|system|map]... (all when none is named).
# QUORVEL_SOURCE_ROOT checks another tree laid out as the repository is.
set -euo pipefail
cd "${QUORVEL_SOURCE_ROOT:-$(dirname "$0")/..}"

# Known system headers outside the adapters, on their way behind interfaces: file, header. Nothing
# joins this list; an entry that no longer matches an include fails until it is taken out.
exceptions=(
  "serial/tx_unsent.cpp cerrno"
)

# The C++ standard library, less <cerrno> and <csignal>: their error and signal numbers are the
# system's. Compiler intrinsics (*intrin.h) are no system's either.
standard=" algorithm any array atomic barrier bit bitset cassert cctype cfenv cfloat charconv chrono
  cinttypes climits clocale cmath codecvt compare complex concepts condition_variable coroutine
  csetjmp cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception
  execution filesystem format forward_list fstream functional future initializer_list iomanip ios
  iosfwd iostream istream iterator latch limits list locale map memory memory_resource mutex new
  numbers numeric optional ostream queue random ranges ratio regex scoped_allocator semaphore set
  shared_mutex source_location span sstream stack stdexcept stop_token streambuf string string_view
  syncstream system_error thread tuple type_traits typeindex typeinfo unordered_map unordered_set
  utility valarray variant vector version "
standard=$(echo $standard)
standard=" $standard "

# The names the system's headers give (errno and its codes, signals, open flags, Win32 and winsock
# codes): they reach a file through the standard headers too, so the check looks for the names,
# and lets a file name them only where an exception lets it include their header.
errno_codes="2BIG ACCES ADDRINUSE ADDRNOTAVAIL AFNOSUPPORT AGAIN ALREADY BADF BADMSG BUSY CANCELED
  CHILD CONNABORTED CONNREFUSED CONNRESET DEADLK DESTADDRREQ DOM DQUOT EXIST FAULT FBIG HOSTDOWN
  HOSTUNREACH IDRM ILSEQ INPROGRESS INTR INVAL IO ISCONN ISDIR LOOP MFILE MLINK MSGSIZE MULTIHOP
  NAMETOOLONG NETDOWN NETRESET NETUNREACH NFILE NOBUFS NODATA NODEV NOENT NOEXEC NOLCK NOLINK NOMEM
  NOMSG NOPROTOOPT NOSPC NOSR NOSTR NOSYS NOTCONN NOTDIR NOTEMPTY NOTRECOVERABLE NOTSOCK NOTSUP
  NOTTY NXIO OPNOTSUPP OVERFLOW OWNERDEAD PERM PIPE PROTO PROTONOSUPPORT PROTOTYPE RANGE ROFS
  SHUTDOWN SPIPE SRCH STALE TIME TIMEDOUT TXTBSY WOULDBLOCK XDEV"
errno_codes=$(echo $errno_codes)
system_names="\\b(errno|E(${errno_codes// /|})|SIG[A-Z]{2,}|O_[A-Z]+|ERROR_[A-Z_]+|WSAE[A-Z]+)\\b"
header_of_name() {
  case "$1" in
    errno | E*) echo cerrno ;;
    SIG*) echo signal.h ;;
    O_*) echo fcntl.h ;;
    *) echo windows.h ;;
  esac
}

declare -A uses qt system sees
rooms=()
while read -r room use q sys rest; do
  case "$room" in '' | \#*) continue ;; esac
  if [ -z "$sys" ] || [ -n "$rest" ]; then
    echo "docs/rooms.txt: the line of $room needs four fields: room, uses, qt, system"
    exit 2
  fi
  [ "$use" = - ] && use=""
  seen=" $room "
  for u in ${use//,/ }; do
    if [ -z "${sees[$u]+x}" ]; then
      echo "docs/rooms.txt: $room uses $u, which is no room above it in the table"
      exit 2
    fi
    for s in ${sees[$u]}; do case "$seen" in *" $s "*) ;; *) seen="$seen$s " ;; esac; done
  done
  rooms+=("$room")
  uses[$room]=${use//,/ }
  qt[$room]=$q
  system[$room]=$sys
  sees[$room]=$seen
done <docs/rooms.txt

# The room of a file below src/ by its folder ("io/net/x.h" -> io/net, "main.cpp" -> app), or
# nothing for a folder the table does not know.
room_of() {
  local dir
  case "$1" in */*) dir=${1%/*} ;; *) dir=app ;; esac
  [ -n "${uses[$dir]+x}" ] && echo "$dir"
  return 0
}

# The includes of a file, one a line: the bracket (" or <) and the name.
includes_of() {
  sed -nE 's@^[[:space:]]*#[[:space:]]*include[[:space:]]*(["<])([^">]+)[">].*@\1 \2@p' "$1" | sort -u
}

is_qt_header() {
  case "$1" in Q* | qt*/* | q*.h) return 0 ;; *) return 1 ;; esac
}

# The Qt modules a room may include: Widgets brings Gui, Gui brings Core.
qt_modules() {
  case "${qt[$1]#*:}" in
    Widgets) echo "Core Gui Widgets" ;;
    Gui) echo "Core Gui" ;;
    *) echo "${qt[$1]#*:}" ;;
  esac
}

# The module of a Qt header: named in it ("QtWidgets/QWidget"), else found among Qt's headers
# (QUORVEL_QT_HEADERS, or where Debian puts them); nothing when it cannot be told.
qt_headers=${QUORVEL_QT_HEADERS:-$(ls -d /usr/include/*/qt6 /usr/include/qt6 2>/dev/null | head -1 || true)}
declare -A module_of
qt_module_of() {
  local name=${1#qt6/} d m=""
  if [ -z "${module_of[$name]+x}" ]; then
    case "$name" in
      Qt*/*) m=${name%%/*} ;;
      *) if [ -n "$qt_headers" ]; then
        for d in "$qt_headers"/Qt*; do [ -e "$d/$name" ] && m=${d##*/} && break; done
      fi ;;
    esac
    module_of[$name]=${m#Qt}
  fi
  echo "${module_of[$name]}"
}

excepted() {
  local entry
  for entry in "${exceptions[@]}"; do [ "$entry" = "$1 $2" ] && return 0; done
  return 1
}

bad=0
fail() {
  echo "$1"
  bad=1
}

check_file() {
  local f=$1 rel=${1#src/} from
  from=$(room_of "$rel")
  if [ -z "$from" ]; then
    fail "$f is in src/${rel%/*}/, a folder docs/rooms.txt does not know"
    return
  fi
  local bracket name to
  while read -r bracket name; do
    [ -n "$name" ] || continue
    if [ -e "src/$name" ] && [ -n "$(room_of "$name")" ] && [[ "$name" != *..* ]]; then
      to=$(room_of "$name")
      if [ "$want_rooms" = 1 ]; then
        case "${sees[$from]}" in
          *" $to "*) ;;
          *) fail "$f includes $name ($to/ is not a room $from/ may use)" ;;
        esac
      fi
      continue
    fi
    if [ "$bracket" = '"' ]; then
      [ "$want_relative" = 1 ] &&
        fail "$f includes \"$name\": name a file of src/ by its room (as \"serial/port_spec.h\"), not by a path from $f"
      continue
    fi
    if is_qt_header "$name"; then
      [ "$want_qt" = 1 ] || continue
      if [ "${qt[$from]}" = - ]; then
        fail "$f includes <$name>: $from/ is no Qt room (docs/rooms.txt)"
        continue
      fi
      local module
      module=$(qt_module_of "$name")
      case " $(qt_modules "$from") " in
        *" $module "*) ;;
        *) [ -n "$module" ] && fail "$f includes <$name>: Qt $module is not given to $from/ (docs/rooms.txt: ${qt[$from]})" ;;
      esac
      continue
    fi
    [ "$want_system" = 1 ] || continue
    [ "${system[$from]}" = yes ] && continue
    case "$standard" in *" $name "*) continue ;; esac
    case "$name" in *intrin.h) continue ;; esac
    # The script runner is written over Lua, a library of no system.
    case "$from:$name" in script:lua.hpp) continue ;; esac
    excepted "$rel" "$name" && { used_exceptions+=" $rel:$name "; continue; }
    fail "$f includes <$name>: system headers belong to the adapters of io/ and os/, behind an interface in platform/"
  done < <(includes_of "$f")
  if [ "$want_system" = 1 ] && [ "${system[$from]}" != yes ]; then
    local used header
    while read -r used; do
      [ -n "$used" ] || continue
      header=$(header_of_name "$used")
      excepted "$rel" "$header" && continue
      fail "$f names $used: the system's codes and names belong to the adapters of io/ and os/, behind an interface in platform/"
    done < <(sed -E 's@//.*$@@; s@"([^"\\]|\\.)*"@""@g' "$f" | grep -oE "$system_names" | sort -u)
  fi
}

# The map's room table: room, may use, Qt, system headers, as docs/rooms.txt has them.
check_map() {
  local want got="" room
  want=$(for room in "${rooms[@]}"; do
    local u=${uses[$room]}
    [ -z "$u" ] && u=nothing
    echo "$room | ${u// /, } | ${qt[$room]} | ${system[$room]}"
  done)
  got=$(awk -F'|' '/^## Rooms/ { on = 1; next } /^## / { on = 0 } on && /^\| `/ {
      room = $2; gsub(/[` ]/, "", room); sub(/\/$/, "", room); if (room == "main.cpp") room = "app"
      u = $4; q = $5; s = $6; gsub(/^ +| +$/, "", u); gsub(/[` ]/, "", q); gsub(/[` ]/, "", s)
      print room " | " u " | " q " | " s }' docs/ARCHITECTURE.md)
  if [ "$want" != "$got" ]; then
    fail "docs/ARCHITECTURE.md's room table differs from docs/rooms.txt (room | may use | Qt | system headers):"
    diff <(echo "$want") <(echo "$got") | sed -n 's/^[<>]/  &/p' | sed 's/^  </  rooms.txt:/; s/^  >/  the map:  /'
  fi
}

want_rooms=0 want_relative=0 want_qt=0 want_system=0 want_map=0
[ $# -gt 0 ] || set -- rooms relative qt system map
for mode in "$@"; do
  case "$mode" in
    rooms | relative | qt | system | map) declare "want_$mode=1" ;;
    *)
      echo "usage: $0 [rooms|relative|qt|system|map]..."
      exit 2
      ;;
  esac
done

used_exceptions=""
if [ $((want_rooms + want_relative + want_qt + want_system)) -gt 0 ]; then
  while IFS= read -r f; do check_file "$f"; done < <(find src -name '*.cpp' -o -name '*.h' | sort)
fi
if [ "$want_system" = 1 ]; then
  for entry in "${exceptions[@]}"; do
    read -r file header <<<"$entry"
    case "$used_exceptions" in
      *" $file:$header "*) ;;
      *) fail "tools/check_layers.sh: src/$file no longer includes <$header>: take it off the exceptions" ;;
    esac
  done
fi
[ "$want_map" = 1 ] && check_map
[ "$bad" = 0 ] && echo "every file keeps to the room table: $*"
exit "$bad"
