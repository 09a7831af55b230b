#!/usr/bin/env bash
# The converter against the cost of copying the same bytes. Builds the
# Release converter, lays out a typical and a maximal packet, and on each
# alternates a conversion with `cp -r` of the old packet directory, warm
# cache both, printing the median wall times and their ratio, the peak
# resident memory, the DOS calls of one conversion (zelm_count_calls) and its
# host system calls (strace -c -f), and checks that the packet files go
# through one DOS read per 2048 bytes and one DOS write per full buffer.
# Beside the conversion it times `zelmview --json --with-tests` of the old
# packet, which must take at most twice as long as the conversion.
#
# Usage: bench/run.sh [RUNS]      (default 9 runs of each; needs time, strace)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-9}
cd "$root"
cmake --preset release > /dev/null
cmake --build --preset release > /dev/null
build=$root/build-release
work=$build/bench
rm -rf "$work"
mkdir -p "$work"

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ms() { awk -v ns="$1" 'BEGIN { printf "%.1f ms", ns / 1e6 }'; }

status=0
for kind in typical maximal; do
  zelm=$work/$kind
  packet=$("$build/zelm_make_packet" "$kind" "$zelm")
  name=$(basename "$packet" .TST)
  cp "$build/zelmconv" "$build/zelm_count_calls" "$zelm/"
  cat "$zelm"/PACKETS.1/* > /dev/null
  echo "== $kind packet: $(ls "$zelm/PACKETS.1" | wc -l) files, $(du -sh "$zelm/PACKETS.1" | cut -f1)"

  : > "$work/convert.times"
  : > "$work/copy.times"
  : > "$work/view.times"
  cd "$zelm"
  for ((i = 0; i < runs; i++)); do
    rm -rf "$zelm/PACKETS"
    start=$(now)
    ./zelmconv "PACKETS.1/$name" > /dev/null
    echo $(($(now) - start)) >> "$work/convert.times"
    rm -rf "$work/copy"
    start=$(now)
    cp -r "$zelm/PACKETS.1" "$work/copy"
    echo $(($(now) - start)) >> "$work/copy.times"
    start=$(now)
    "$build/zelmview" --json --with-tests "PACKETS.1/$name.TST" > /dev/null
    echo $(($(now) - start)) >> "$work/view.times"
  done
  cd "$root"
  convert=$(median < "$work/convert.times")
  copy=$(median < "$work/copy.times")
  echo "median wall, $runs runs each: converter $(ms "$convert"), cp -r $(ms "$copy"), ratio $(awk -v a="$convert" -v b="$copy" 'BEGIN { printf "%.2f", a / b }')"
  view=$(median < "$work/view.times")
  bytes=$(cd "$zelm" && "$build/zelmview" --json --with-tests "PACKETS.1/$name.TST" | wc -c)
  ratio=$(awk -v a="$view" -v b="$convert" 'BEGIN { printf "%.2f", a / b }')
  echo "zelmview --json --with-tests: $(ms "$view") ($bytes bytes of JSON), $ratio times the conversion"
  if awk -v r="$ratio" 'BEGIN { exit !(r > 2) }'; then
    echo "zelmview --json takes more than twice the conversion" >&2
    status=1
  fi

  rm -rf "$zelm/PACKETS"
  peak=$(cd "$zelm" && /usr/bin/time -v ./zelmconv "PACKETS.1/$name" 2>&1 > /dev/null | awk -F': ' '/Maximum resident/ { print $2 }')
  echo "peak resident memory: $peak KiB"

  rm -rf "$zelm/PACKETS"
  (cd "$zelm" && ./zelm_count_calls "PACKETS.1/$name" 2> "$work/calls" > /dev/null)
  head -n 1 "$work/calls"
  rm -rf "$zelm/PACKETS"
  (cd "$zelm" && strace -c -f -o "$work/strace" ./zelmconv "PACKETS.1/$name" > /dev/null)
  echo "host system calls: $(awk '$NF == "total" { print $(NF - 2) }' "$work/strace")"

  # The packet files: one read per 2048 bytes of the old, one write per full
  # buffer (and the last part) of the new.
  for which in "PACKETS.1\\$name.TST:reads:$zelm/PACKETS.1/$name.TST" \
               "PACKETS\\$name\\$name.TST:writes:$zelm/PACKETS/$name/$name.TST"; do
    IFS=: read -r dosName field hostFile <<< "$which"
    size=$(stat -c %s "$hostFile")
    want=$(((size + 2047) / 2048))
    got=$(grep -F "$dosName:" "$work/calls" | sed -E "s/.* $field ([0-9]+) .*/\\1/")
    if [ "$got" = "$want" ]; then
      echo "packet file $dosName: $size bytes, $got $field: one per 2048 bytes"
    else
      echo "packet file $dosName: $size bytes, $got $field, expected $want" >&2
      status=1
    fi
  done
done
exit $status
