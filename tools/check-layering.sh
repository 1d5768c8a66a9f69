#!/usr/bin/env bash
# Fails when a folder includes a header of a folder above it: each library
# may use only the folders that come before it in this order.
set -euo pipefail
cd "$(dirname "$0")/.."
order=(platform runtime resource session window text helpdoc dialog view server)
status=0
for ((i = 0; i < ${#order[@]}; i++)); do
  folder=${order[$i]}
  [ -d "$folder" ] || continue
  for ((j = i + 1; j < ${#order[@]}; j++)); do
    higher=${order[$j]}
    hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]${higher}/" "$folder" \
             --include='*.h' --include='*.cpp' || true)
    if [ -n "$hits" ]; then
      echo "$folder must not include $higher:"
      echo "$hits"
      status=1
    fi
  done
done
# Sub-folders of one library are layered the same way: each may use only
# the sub-folders listed before it ("folder: first second ...").
sub_orders=(
  "window: color font"
)
for entry in "${sub_orders[@]}"; do
  folder=${entry%%:*}
  read -r -a subs <<<"${entry#*:}"
  for ((i = 0; i < ${#subs[@]}; i++)); do
    sub="$folder/${subs[$i]}"
    [ -d "$sub" ] || continue
    for ((j = i + 1; j < ${#subs[@]}; j++)); do
      higher="$folder/${subs[$j]}"
      hits=$(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]${higher}/" "$sub" \
               --include='*.h' --include='*.cpp' || true)
      if [ -n "$hits" ]; then
        echo "$sub must not include $higher:"
        echo "$hits"
        status=1
      fi
    done
  done
done
exit $status
