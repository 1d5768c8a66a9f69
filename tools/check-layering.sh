#!/usr/bin/env bash
# Checks the include layering of the tree and fails on any include that goes
# against it:
#   - each library uses only the folders that come before it in `order`;
#   - inside resource/, the storage formats (chunk/, btree/) never include
#     each other nor objects/ or prefs/, and objects/ never includes prefs/;
#   - inside session/, values/ never includes wire/, and channel/ (bytes
#     between processes) includes neither values/ nor wire/; none of the
#     three includes service/ or protocol/, and service/ never includes
#     protocol/; none of them includes help/;
#   - inside runtime/, every file belongs to one group of `runtime_groups`,
#     and no group includes a header of a later one;
#   - a library's internal headers (*_int.h) are included only from its own
#     folder (its sources and tests) and from the fuzz targets.
# Usage: tools/check-layering.sh [tree root]   (default: this script's tree)
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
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
# Every include of an internal header, told apart by the folder that
# includes it and the library it belongs to.
outside=()
for top in */; do
  top=${top%/}
  case $top in build | fuzz) continue ;; esac
  outside+=("$top")
done
declare -A internal=()
internal_re='[<"]([^/">]+)/[^">]*_int\.h'
while IFS= read -r line; do
  text=${line#*:}
  text=${text#*:}
  [[ $text =~ $internal_re ]] || continue
  top=${line%%/*}
  internal[$top/${BASH_REMATCH[1]}]+=$line$'\n'
done < <(printf '%s\n' "${includes_in[@]}")
for folder in "${order[@]}"; do
  [ -d "$folder" ] || continue
  for top in "${outside[@]}"; do
    [ "$top" = "$folder" ] && continue
    hits=${internal[$top/$folder]-}
    report "$top must not include an internal header of $folder" "${hits%$'\n'}"
  done
done

# ---- resource/ -------------------------------------------------------------
for format in chunk btree; do
  for other in chunk btree objects prefs; do
    [ "$other" = "$format" ] && continue
    report "resource/$format must not include resource/$other" \
      "$(includes_of "resource/$format" "resource/${other}/")"
  done
done
report "resource/objects must not include resource/prefs" "$(includes_of resource/objects resource/prefs/)"

# ---- session/ --------------------------------------------------------------
report "session/values must not include session/wire" "$(includes_of session/values session/wire/)"
for part in values wire; do
  report "session/channel must not include session/$part" "$(includes_of session/channel "session/$part/")"
done
# Sessions and services build on the values, the wire and the channels;
# the protocol (engines, components, "vkel.pro.1") on sessions and services.
for lower in values wire channel service; do
  report "session/$lower must not include session/protocol" "$(includes_of "session/$lower" session/protocol/)"
done
for lower in values wire channel; do
  report "session/$lower must not include session/service" "$(includes_of "session/$lower" session/service/)"
done
# The help protocol stands on all of them.
for lower in values wire channel service protocol; do
  report "session/$lower must not include session/help" "$(includes_of "session/$lower" session/help/)"
done

# ---- runtime/ --------------------------------------------------------------
# The groups of runtime/, lowest first, and the files (by stem: x.h, x.cpp
# and x_testing.h) each holds. A file may include headers of its own group
# and of earlier groups only.
runtime_groups=(base containers strings files loop geometry objects)
declare -A runtime_members=(
  [base]="vport vbyte vguard vdebug vex vexclasses vmem vpool vmodule vmain winmain vsys vkey vtime vfixed"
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
# Each sub-folder may use only the sub-folders listed before it
# ("folder: first second ...").
sub_orders=(
  "window: color font raster draw app driver"
)
for entry in "${sub_orders[@]}"; do
  folder=${entry%%:*}
  read -r -a subs <<<"${entry#*:}"
  for ((i = 0; i < ${#subs[@]}; i++)); do
    for ((j = i + 1; j < ${#subs[@]}; j++)); do
      report "$folder/${subs[$i]} must not include $folder/${subs[$j]}" \
        "$(includes_of "$folder/${subs[$i]}" "$folder/${subs[$j]}/")"
    done
  done
done
exit $status
