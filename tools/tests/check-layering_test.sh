#!/usr/bin/env bash
# Proves that tools/check-layering.sh passes on the real tree and fails on
# each kind of violation: a scratch copy of the library folders gets one bad
# include (or one new file) per case, all at once, and the script must fail
# and report each under its rule: the offending file listed in the block
# that names the rule.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
script=$here/tools/check-layering.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if ! out=$("$script" "$here" 2>&1); then
  fail "the real tree does not pass:"$'\n'"$out"
fi

# file | line planted at its end | words the report must hold
cases=(
  "platform/file.cpp|#include \"runtime/vex.h\"|platform must not include runtime"
  "runtime/vstr.cpp|#include \"resource/vresource.h\"|runtime must not include resource"
  "resource/chunk/vvarint.cpp|#include \"resource/btree/vbtree_int.h\"|resource/chunk must not include resource/btree"
  "resource/btree/vbtree_int.h|#include \"resource/chunk/chunk_int.h\"|resource/btree must not include resource/chunk"
  "resource/chunk/vndx_int.h|#include \"resource/objects/vobject.h\"|resource/chunk must not include resource/objects"
  "resource/btree/vresscrap.cpp|#include \"resource/prefs/vpref.h\"|resource/btree must not include resource/prefs"
  "resource/objects/vundo.cpp|#include \"resource/prefs/vnum.h\"|resource/objects must not include resource/prefs"
  "runtime/vex.h|#include \"runtime/vdict.h\"|runtime group base must not include a later group"
  "runtime/vstr.h|#include \"runtime/vfspath.h\"|runtime group strings must not include a later group"
  "runtime/vregion.cpp|#include \"runtime/vclass.h\"|runtime group geometry must not include a later group"
  "runtime/vnewthing.cpp|// a file no group names|belongs to no runtime group"
  "session/values/vdatatag.cpp|#include \"session/wire/vblock.h\"|session/values must not include session/wire"
  "session/wire/vblock.cpp|#include \"session/service/vsession.h\"|session/wire must not include session/service"
  "session/service/vsession.cpp|#include \"session/protocol/vkelprodef.h\"|session/service must not include session/protocol"
  "session/channel/vcomm.cpp|#include \"session/protocol/vcomponent.h\"|session/channel must not include session/protocol"
  "session/protocol/vbegetter.cpp|#include \"session/help/vhelpprocess.h\"|session/protocol must not include session/help"
  "examples/demo/uses_internal.cpp|#include \"resource/chunk/chunk_int.h\"|examples must not include an internal header of resource"
  "window/raster/vpixmap.cpp|#include \"window/draw/vdraw.h\"|window/raster must not include window/draw"
  "window/draw/vdraw.cpp|#include \"window/driver/vdrawmsw.h\"|window/draw must not include window/driver"
  "platform/gdi/dc.cpp|#include \"platform/windows/paint.h\"|platform/gdi must not include platform/windows"
  "session/channel/vcomm.cpp|#include \"session/values/vdatatag.h\"|session/channel must not include session/values"
  "session/service/vsession.cpp|#include \"session/wire/vrepdef_int.h\"|session/service must not include an internal header of session/wire"
  "window/tests/font/vfont_test.cpp|#include \"window/color/vcolor_int.h\"|window/font must not include an internal header of window/color"
  "window/driver/vdrawmswtarget.cpp|#include \"window/draw/vdraw_int.h\"|window/driver must not include an internal header of window/draw"
  "session/wire/vblock.cpp|#include \"session/values/vdatatag_int.h\"|session/wire must not include an internal header of session/values"
  "view/list/vlist.cpp|#include \"window/draw/vdraw.h\"|view/list must not include window"
  "view/list/vlistsort.cpp|#include \"text/vtext.h\"|view/list must not include text"
  "view/list/vliststr.h|#include \"dialog/item/vdialogitem.h\"|view/list must not include dialog"
)

tree=$scratch/tree
mkdir -p "$tree"
for folder in platform runtime resource session window; do
  cp -r "$here/$folder" "$tree/$folder"
done

for row in "${cases[@]}"; do
  IFS='|' read -r file line words <<<"$row"
  mkdir -p "$(dirname "$tree/$file")"
  echo "$line" >>"$tree/$file"
done

# Objects of a build folder: a function defined in one source and called
# from another, "caller source|callee source|words the report must hold"
# (an empty third field: the call is allowed and must not be reported).
object_cases=(
  "session/service/planted_low.cpp|session/protocol/planted_high.cpp|session/service must not call what only session/protocol defines"
  "runtime/planted_low.cpp|window/draw/planted_high.cpp|runtime must not call what only window/draw defines"
  "window/driver/planted_high.cpp|window/draw/planted_low.cpp|"
)
build=$scratch/build
mkdir -p "$build"
commands=()
n=0
for row in "${object_cases[@]}"; do
  IFS='|' read -r caller callee words <<<"$row"
  n=$((n + 1))
  for source in "$caller" "$callee"; do
    top=${source%%/*}
    object=$top/CMakeFiles/nembra_$top.dir/${source#*/}.o
    mkdir -p "$(dirname "$tree/$source")" "$(dirname "$build/$object")"
    if [ "$source" = "$caller" ]; then
      echo "void plantedCallee$n(); void plantedCaller$n() { plantedCallee$n(); }" >"$tree/$source"
    else
      echo "void plantedCallee$n() {}" >"$tree/$source"
    fi
    c++ -c -o "$build/$object" "$tree/$source"
    commands+=("{ \"command\": \"c++ -o $object -c $tree/$source\" }")
  done
done
(IFS=,; echo "[${commands[*]}]") >"$build/compile_commands.json"

if out=$("$script" "$tree" "$build" 2>&1); then
  fail "no planted violation was reported"
fi
# reported <file> <words>: whether the report lists <file> under the rule
# that holds <words>. A report is a line naming the rule, ending in ":",
# then the lines that break it.
reported() {
  awk -v words="$2" -v file="$1" '
      /:$/ { inside = index($0, words) > 0; next }
      inside && (index($0, file ":") == 1 || $0 == file) { found = 1 }
      END { exit found ? 0 : 1 }' <<<"$out"
}
for row in "${cases[@]}"; do
  IFS='|' read -r file line words <<<"$row"
  reported "$file" "$words" || fail "$file: '$line' is not reported under '$words':"$'\n'"$out"
done
for row in "${object_cases[@]}"; do
  IFS='|' read -r caller callee words <<<"$row"
  if [ -n "$words" ]; then
    reported "$caller" "$words" || fail "$caller calling $callee is not reported under '$words':"$'\n'"$out"
  elif grep -q "^$caller:" <<<"$out"; then
    fail "$caller calling $callee is reported:"$'\n'"$out"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "layering check: real tree passes, ${#cases[@]} planted includes and ${#object_cases[@]} planted calls judged"
