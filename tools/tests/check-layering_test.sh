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
  "window/draw/vdraw.cpp|#include \"window/driver/image_driver.h\"|window/draw must not include window/driver"
  "platform/gdi/dc.cpp|#include \"platform/windows/paint.h\"|platform/gdi must not include platform/windows"
  "session/channel/vcomm.cpp|#include \"session/values/vdatatag.h\"|session/channel must not include session/values"
  "session/service/vsession.cpp|#include \"session/wire/vrepdef_int.h\"|session/service must not include an internal header of session/wire"
  "window/tests/font/vfont_test.cpp|#include \"window/color/vcolor_int.h\"|window/font must not include an internal header of window/color"
  "window/driver/image_target.cpp|#include \"window/draw/vdraw_int.h\"|window/driver must not include an internal header of window/draw"
  "session/wire/vblock.cpp|#include \"session/values/vdatatag_int.h\"|session/wire must not include an internal header of session/values"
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

if out=$("$script" "$tree" 2>&1); then
  fail "no planted violation was reported"
fi
for row in "${cases[@]}"; do
  IFS='|' read -r file line words <<<"$row"
  # A report is a line naming the rule, ending in ":", then the lines that
  # break it; the planted file must be among the lines under its rule.
  if ! awk -v words="$words" -v file="$file" '
      /:$/ { inside = index($0, words) > 0; next }
      inside && (index($0, file ":") == 1 || $0 == file) { found = 1 }
      END { exit found ? 0 : 1 }' <<<"$out"; then
    fail "$file: '$line' is not reported under '$words':"$'\n'"$out"
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "layering check: real tree passes, ${#cases[@]} planted violations reported"
