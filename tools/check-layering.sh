#!/usr/bin/env bash
# Checks the include layering of the tree and fails on any include that goes
# against it:
#   - each library uses only the folders that come before it in `order`;
#   - inside a library, each sub-folder uses only the sub-folders before it
#     in its entry of `sub_orders` (platform/, resource/, session/, window/);
#   - a sub-folder named in `kept_apart` includes none of the libraries
#     listed there for it (view/list/ nothing of window/, text/, dialog/);
#   - inside runtime/, every file belongs to one group of `runtime_groups`,
#     and no group includes a header of a later one;
#   - an internal header (*_int.h) is included only from its own sub-folder
#     and that sub-folder's tests (from its whole library when it lies at the
#     library's top), from the fuzz targets, and through the crossings
#     `internal_crossings` lists by name.
#   - given a build folder, the same order holds between the objects of the
#     built libraries: a symbol an object leaves undefined may be defined
#     only in its own sub-folder, one before it in `sub_orders`, its
#     library's top or unordered sub-folders, or a library before it (a
#     lower folder calling a function defined only in a higher one fails).
# Usage: tools/check-layering.sh [tree root [build folder]]
#   (default: this script's tree, includes only)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
build=${2:-}
if [ -n "$build" ]; then build=$(cd "$build" && pwd); fi
cd "$root"

order=(platform runtime resource session window text helpdoc dialog view server)
status=0

include_re='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]'

# report <message> <hits>: prints a violation when there are hits.
report() {
  if [ -n "$2" ]; then
    echo "$1:"
    echo "$2"
    status=1
  fi
}

# report_pairs <hits> <before> <between> <after>: reports lines of the form
# "from|to|text", the texts of each pair together under the rule
# "<before>from<between>to<after>".
report_pairs() {
  local -A grouped=()
  local hit rest key
  while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    rest=${hit#*|}
    grouped["${hit%%|*}|${rest%%|*}"]+=${rest#*|}$'\n'
  done <<<"$1"
  for key in "${!grouped[@]}"; do
    report "$2${key%%|*}$3${key#*|}$4" "${grouped[$key]%$'\n'}"
  done
}

# Every include line of the tree's sources ("path:line:text"), read once and
# kept by top folder: the rules below only filter these lists.
declare -A includes_in=()
for top in */; do
  top=${top%/}
  [ "$top" = build ] && continue
  includes_in[$top]=$(grep -rnE "$include_re" "$top" --include='*.h' --include='*.cpp' || true)
done

# includes_of <path> <header prefix>: the lines of <path> (a file or a folder,
# searched recursively) that include a header under <header prefix>.
includes_of() {
  [ -e "$1" ] || return 0
  local from=${1//./\\.}
  if [ -d "$1" ]; then from=${from%/}/[^:]*; fi
  grep -E "^$from:[0-9]+:${include_re#^}$2" <<<"${includes_in[${1%%/*}]-}" || true
}

# ---- libraries -------------------------------------------------------------
# One search per library for the headers of every later one; its lines are
# then told apart by the folder they include.
header_top_re='[<"]([^/">]+)/'
for ((i = 0; i < ${#order[@]}; i++)); do
  folder=${order[$i]}
  [ -d "$folder" ] || continue
  later=$(IFS='|'; echo "${order[*]:i+1}")
  [ -n "$later" ] || continue
  declare -A by_folder=()
  while IFS= read -r line; do
    text=${line#*:}
    text=${text#*:}
    if [[ $text =~ $header_top_re ]]; then by_folder[${BASH_REMATCH[1]}]+=$line$'\n'; fi
  done < <(includes_of "$folder" "($later)/")
  for ((j = i + 1; j < ${#order[@]}; j++)); do
    higher=${order[$j]}
    hits=${by_folder[$higher]-}
    report "$folder must not include $higher" "${hits%$'\n'}"
  done
  unset by_folder
done

# ---- internal headers ----------------------------------------------------
# An internal header (*_int.h) belongs to the sub-folder it lies in: it is
# included from that sub-folder and its tests (top/sub/ and top/tests/sub/)
# only, or from anywhere in its library when it lies at the library's top
# (top/x_int.h). The fuzz targets may include any of them. Other crossings
# are allowed by name, "<folder>: <internal header>": the folder is a
# library's sub-folder (its tests included) or the folder a file lies in.
internal_crossings=(
  # The windows draw their frames and paint through the graphics calls'
  # objects, surfaces and fonts.
  "platform/windows: platform/gdi/blit_int.h"
  "platform/windows: platform/gdi/font_int.h"
  "platform/windows: platform/gdi/objects_int.h"
  "platform/windows: platform/gdi/raster_int.h"
  "platform/windows: platform/gdi/region_int.h"
  # The presenter reads the screen's pixels, is told of their damage, and
  # finds the task window among the windows.
  "platform/present: platform/gdi/objects_int.h"
  "platform/present: platform/windows/state_int.h"
  # The control socket lists the top-level windows and finds their close
  # boxes.
  "platform/control: platform/windows/state_int.h"
  # The print dialog finds the virtual printers and makes their DCs.
  "platform/commdlg: platform/gdi/printer_int.h"
  # The tool that makes the raster font's glyph tables uses its character set.
  "tools/mksysfont: platform/gdi/charset_int.h"
  # The table level tells a chunk-format value object by its class.
  "resource: resource/chunk/vreschunk_int.h"
  # The resource tests' shared fixture makes chunk stores over files.
  "resource/tests/support: resource/chunk/chunk_int.h"
  # The wire encodes and decodes the values' datatag scraps.
  "session/wire: session/values/vdatatagscrap_int.h"
  # The engines and the protocol build on what sessions and services share.
  "session/protocol: session/service/vservice_int.h"
  # The driver's tests paint through the engine and look at its state (the
  # driver's own sources may not).
  "window/tests/driver: window/draw/vdraw_int.h"
  # The window-target tests open targets with the driver's table and look
  # at the private data and shut-down they give back.
  "window/nativedraw: window/driver/vdrawmsw_int.h"
  # The PostScript tables forward to the engine's default operations and
  # path tables and keep its state as any target does.
  "window/print: window/draw/vdraw_int.h"
  # Dialog items read their class defaults, keep their titles, look up
  # commands in their spaces and send help as windows do, through the one
  # copy the window class keeps.
  "dialog/item: window/app/vappshared_int.h"
  # Menus and menu items build their class data (key bindings, key map,
  # class defaults) the same way.
  "dialog/menu: window/app/vappshared_int.h"
  # List views build their command space, key bindings and key map the
  # same way.
  "view/listview: window/app/vappshared_int.h"
  # The text view tests lower the text's length limit to reach it; the
  # edit commands step over hidden characters through the text's own test.
  "view/textview: text/vtext_int.h"
  # Text views build their command space and key map as list views do.
  "view/textview: window/app/vappshared_int.h"
  # The edit tests (a test-only sub-folder of the text view) look at the
  # view's module state, its clipboard requests and input method.
  "view/textedit: view/textview/vtextview_int.h"
  "view/textedit: view/textview/vtextviewtrack_int.h"
  # The edit tests lower the text's length limit too, to make a command
  # raise half-way through its lines.
  "view/textedit: text/vtext_int.h"
)

# unit_of <path>: sets `unit` to the part of the tree a file or header
# belongs to: top/sub for a library's sub-folder (its tests included), else
# the top folder.
unit_of() {
  local top=${1%%/*} rest=${1#*/}
  unit=$top
  [[ " ${order[*]} " == *" $top "* ]] || return 0
  rest=${rest#tests/}
  if [[ $rest == */* ]]; then unit=$top/${rest%%/*}; fi
}

declare -A crossing_ok=()
for entry in "${internal_crossings[@]}"; do
  crossing_ok["${entry%%:*}|${entry#*: }"]=1
done

declare -A internal_hits=()
internal_re='[<"]([^">]*_int\.h)[">]'
while IFS= read -r line; do
  file=${line%%:*}
  [[ $file == fuzz/* ]] && continue
  text=${line#*:}
  text=${text#*:}
  [[ $text =~ $internal_re ]] || continue
  header=${BASH_REMATCH[1]}
  unit_of "$header"
  scope=$unit
  unit_of "$file"
  # In scope: the header's own sub-folder, or anywhere in its library for a
  # header at the library's top.
  [ "$unit" = "$scope" ] && continue
  [[ $scope != */* && $unit == "$scope"/* ]] && continue
  [ -n "${crossing_ok["$unit|$header"]-}" ] && continue
  [ -n "${crossing_ok["${file%/*}|$header"]-}" ] && continue
  internal_hits["$unit|$scope"]+=$line$'\n'
done < <(printf '%s\n' "${includes_in[@]}" | grep -E '_int\.h[">]' || true)
for key in "${!internal_hits[@]}"; do
  hits=${internal_hits[$key]}
  report "${key%%|*} must not include an internal header of ${key#*|}" "${hits%$'\n'}"
done

# ---- runtime/ --------------------------------------------------------------
# The groups of runtime/, lowest first, and the files (by stem: x.h, x.cpp
# and x_testing.h) each holds. A file may include headers of its own group
# and of earlier groups only.
runtime_groups=(base containers strings files loop geometry objects)
declare -A runtime_members=(
  [base]="vport vbyte vguard vdebug vex vexnote vexclasses vmem vpool vmodule vmain winmain vsys vkey vtime vfixed"
  [containers]="vprime varray vdict vheap vring"
  [strings]="vscribe vstr vcharset vcharset_tables vformat vname"
  [files]="vfspath vfs vfsfile"
  [loop]="vevent vtimer"
  [geometry]="vrect vmatrix vregion"
  [objects]="vclass vscrap vscrap_int vscrapcomp vscrapnative"
)
declare -A runtime_rank=()
for ((i = 0; i < ${#runtime_groups[@]}; i++)); do
  for stem in ${runtime_members[${runtime_groups[$i]}]}; do
    runtime_rank[$stem]=$i
  done
done

if [ -d runtime ]; then
  declare -A file_rank=()
  for file in runtime/*.h runtime/*.cpp; do
    [ -e "$file" ] || continue
    stem=${file#runtime/}
    stem=${stem%.*}
    stem=${stem%_testing}  # a module's test hooks belong to its group
    if [ -z "${runtime_rank[$stem]+set}" ]; then
      report "$file belongs to no runtime group (add it to runtime_members in tools/check-layering.sh)" "$file"
    else
      file_rank[$file]=${runtime_rank[$stem]}
    fi
  done
  declare -A hits=()
  header_re='[<"]runtime/([^">/]+)\.h[">]'
  while IFS= read -r line; do
    file=${line%%:*}
    [ -n "${file_rank[$file]+set}" ] || continue
    [[ $line =~ $header_re ]] || continue
    header=${BASH_REMATCH[1]}
    other=${runtime_rank[${header%_testing}]-}
    rank=${file_rank[$file]}
    if [ -n "$other" ] && [ "$other" -gt "$rank" ]; then
      hits[$rank]+="$line (${runtime_groups[$other]})"$'\n'
    fi
  done < <(grep -HnE "${include_re}runtime/" runtime/*.h runtime/*.cpp 2>/dev/null || true)
  for rank in "${!hits[@]}"; do
    report "runtime group ${runtime_groups[$rank]} must not include a later group" "${hits[$rank]%$'\n'}"
  done
fi


# ---- sub-folders of one library ---------------------------------------------
# Each sub-folder may use only the sub-folders listed before it; sub-folders
# joined by a comma stand side by side and never include each other
# ("folder: first second,third fourth ...").
sub_orders=(
  "platform: gdi windows present,commdlg,control"
  # The two storage formats, then the objects stored in them, then the
  # preferences.
  "resource: chunk,btree objects prefs"
  # Bytes between processes, the typed values and their encoding, then
  # sessions and services, the protocol, and the help protocol on them all.
  "session: channel values wire service protocol help"
  "window: color font raster draw app gdi native driver look print"
  "dialog: layout item menu menubar control container button"
  "view: list textview listview color"
  # The server's resources and placement, its windows, the clients that own
  # them, its dialogs, then the service that answers clients.
  "server: resource browser client dialogs service"
)
for entry in "${sub_orders[@]}"; do
  folder=${entry%%:*}
  # "from|to|line" for each include of one ordered sub-folder by another
  # that does not come before it.
  hits=$(awk -v folder="$folder" -v ranks="${entry#*:}" '
    BEGIN {
      n = split(ranks, r, " ")
      for (i = 1; i <= n; i++) { m = split(r[i], s, ","); for (j = 1; j <= m; j++) rank[s[j]] = i }
    }
    {
      split($0, from, "/")
      if (!(from[2] in rank)) next
      if (!match($0, "[<\"]" folder "/[^/\">]+/")) next
      to = substr($0, RSTART + length(folder) + 2, RLENGTH - length(folder) - 3)
      if (to in rank && to != from[2] && rank[to] >= rank[from[2]]) print from[2] "|" to "|" $0
    }' <<<"${includes_in[$folder]-}")
  report_pairs "$hits" "$folder/" " must not include $folder/" ""
done

# ---- sub-folders kept off libraries their library may use -----------------
# "<sub-folder>: <library> ...": the sub-folder (not its tests) includes no
# header of those libraries, though the library order would let it.
kept_apart=(
  # The list models need only the runtime and the resource layer.
  "view/list: window text dialog"
)
for entry in "${kept_apart[@]}"; do
  folder=${entry%%:*}
  for library in ${entry#*:}; do
    hits=$(includes_of "$folder/" "$library/")
    report "$folder must not include $library" "$hits"
  done
done

# ---- objects of the built libraries ----------------------------------------
# Calls between units the object check lets pass, "<unit>: <function>".
# A lower unit that needs a higher one takes a registration instead; the
# one exception is the program's main, which the runtime's WinMain calls
# by name and every program defines (the help server's comes from its
# library).
symbol_crossings=("runtime: helpsrvMain")
if [ -n "$build" ]; then
  commands=$build/compile_commands.json
  if [ ! -f "$commands" ]; then
    report "no compile_commands.json in the build folder" "$build"
    exit $status
  fi
  # Each library object with its source (top/sub/file.cpp) and library
  # index, from the compile commands, so objects of removed sources left in
  # the build folder are not read.
  object_table=
  for ((i = 0; i < ${#order[@]}; i++)); do
    top=${order[$i]}
    while IFS= read -r object; do
      [ -f "$build/$object" ] || continue
      source=${object#*/nembra_"$top".dir/}
      object_table+="$build/$object $top/${source%.o} $i"$'\n'
    done < <(grep -oE " -o $top/CMakeFiles/nembra_$top\.dir/[^ ]+\.o" "$commands" | sed 's/^ -o //' | sort -u)
  done
  # The rank of every ordered sub-folder ("top/sub rank").
  sub_ranks=
  for entry in "${sub_orders[@]}"; do
    read -r -a ranks <<<"${entry#*:}"
    for ((i = 0; i < ${#ranks[@]}; i++)); do
      IFS=, read -r -a subs <<<"${ranks[$i]}"
      for sub in "${subs[@]}"; do sub_ranks+="${entry%%:*}/$sub $i"$'\n'; done
    done
  done
  allowed=$(printf '%s\n' "${symbol_crossings[@]}")
  hits=$(cut -d' ' -f1 <<<"${object_table%$'\n'}" | xargs -r nm -A -C | awk \
    -v table="$object_table" -v ranks="$sub_ranks" -v allowed="$allowed" '
    BEGIN {
      n = split(ranks, lines, "\n")
      for (i = 1; i <= n; i++) if (split(lines[i], f, " ") == 2) rank[f[1]] = f[2]
      n = split(table, lines, "\n")
      for (i = 1; i <= n; i++) {
        if (split(lines[i], f, " ") != 3) continue
        source[f[1]] = f[2]; library[f[1]] = f[3]
        parts = split(f[2], p, "/")
        unit[f[1]] = parts > 2 ? p[1] "/" p[2] : p[1]
        level[f[1]] = (unit[f[1]] in rank) ? rank[unit[f[1]]] : -1
      }
      n = split(allowed, lines, "\n")
      for (i = 1; i <= n; i++) if (split(lines[i], f, ": ") == 2) allow[f[1] "|" f[2]] = 1
    }
    {
      colon = index($0, ":"); object = substr($0, 1, colon - 1); rest = substr($0, colon + 1)
      if (rest ~ /^ +U /) {
        sub(/^ +U /, "", rest)
        uses++; user[uses] = object; used[uses] = rest
      } else if (match(rest, /^[0-9a-f]+ [A-Za-z] /)) {
        kind = substr(rest, RLENGTH - 1, 1)
        # Global definitions only (upper case but U, or u): a local one
        # serves no other object.
        if ((kind ~ /[A-Z]/ && kind != "U") || kind == "u")
          definers[substr(rest, RLENGTH + 1)] = definers[substr(rest, RLENGTH + 1)] SUBSEP object
      }
    }
    # Whether a symbol of object `d` may serve object `a`.
    function below(a, d) {
      if (library[d] != library[a]) return library[d] < library[a]
      if (unit[d] == unit[a] || level[a] < 0 || level[d] < 0) return 1
      return level[d] < level[a]
    }
    END {
      for (k = 1; k <= uses; k++) {
        a = user[k]; symbol = used[k]
        if (!(symbol in definers)) continue
        name = symbol; sub(/\(.*/, "", name)
        if ((unit[a] "|" name) in allow) continue
        count = split(substr(definers[symbol], 2), ds, SUBSEP)
        served = 0; higher = ""
        for (j = 1; j <= count; j++) if (below(a, ds[j])) served = 1; else higher = ds[j]
        if (!served)
          print unit[a] "|" unit[higher] "|" source[a] ": " symbol " (defined in " source[higher] ")"
      }
    }' | sort -u)
  report_pairs "$hits" "" " must not call what only " " defines"
fi
exit $status
