#!/usr/bin/env bash
# The converter against the cost of copying the same bytes. Builds the
# Release converter, lays out a typical and a maximal packet, and on each
# alternates a conversion, the floor program (zelm_floor: every old file read
# once and the same bytes written, through one buffer, and flushed to the disk
# as the converter flushes its files), `cp -r` of the old packet directory,
# and its durable peer `cp -r` followed by `sync -f` of the copy, warm cache
# all four. Ends with one table: the median wall times, every ratio (to
# `cp -r`, to `cp -r` + `sync -f` and to the floor), the peak resident
# memory, the DOS calls of one conversion (zelm_count_calls) and its host
# system calls (strace -c -f). Checks on the way that the floor wrote the old
# files unchanged and that the packet files go through one DOS read per 2048
# bytes and one DOS write per full buffer. Beside the conversion it times
# `zelmview --json --with-tests` of the old packet, which must take at most
# twice as long as the conversion, and `zelmview --html`, which for the
# maximal packet must take at most twice as long too. On a disk (not a
# tmpfs) the conversion must take at most 1.3 times as long as `cp -r` +
# `sync -f`; on a tmpfs at most 1.2 times as long as the floor program for
# the maximal packet, 1.3 times for the typical one. Then zelmbatch
# converts 300 typical packets of one Zelm directory, timed beside the
# read-back of those packets alone (zelm_read_back): the read-back's share
# of the batch.
#
# Usage: bench/run.sh [--work DIR] [RUNS]
#   RUNS  runs of each program per packet (default 9)
#   DIR   where the packets are laid out and converted (default
#         build-release/bench; also ZELM_BENCH_WORK): a tmpfs such as
#         /dev/shm/zelm-bench measures the converter without a disk
# Needs time and strace.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${ZELM_BENCH_WORK:-}
runs=9
while [ $# -gt 0 ]; do
  case $1 in
    --work) work=$2; shift 2 ;;
    *) runs=$1; shift ;;
  esac
done
cd "$root"
cmake --preset release > /dev/null
cmake --build --preset release > /dev/null
build=$root/build-release
work=${work:-$build/bench}
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

# Microseconds of the wall clock, read by the shell itself: a `date` started
# for it would add its own start-up, near a millisecond, to every time.
now() { REPLY=${EPOCHREALTIME//[.,]/}; }
# Runs a command and adds its wall time in microseconds to a file.
timed() {
  local file=$1 start
  shift
  now; start=$REPLY
  "$@"
  now; echo $((REPLY - start)) >> "$file"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1e3 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# `cp -r` with the copy put on the disk: what a copy that survives a power cut costs.
copy_and_sync() { cp -r "$1" "$2" && sync -f "$2"; }
fstype() { findmnt -no FSTYPE -T "$1" 2> /dev/null | head -n 1 | grep . || stat -f -c %T "$1"; }
thousands() { sed -E ':a; s/([0-9])([0-9]{3})($|,)/\1,\2\3/; ta' <<< "$1"; }

echo "work directory $work ($(fstype "$work")), $runs runs of each, load:$(uptime | sed 's/.*load average://')"
table=()
status=0
for kind in typical maximal; do
  zelm=$work/$kind
  packet=$("$build/zelm_make_packet" "$kind" "$zelm")
  name=$(basename "$packet" .TST)
  cp "$build/zelmconv" "$build/zelm_count_calls" "$zelm/"
  cat "$zelm"/PACKETS.1/* > /dev/null
  echo "== $kind packet: $(ls "$zelm/PACKETS.1" | wc -l) files, $(du -sh "$zelm/PACKETS.1" | cut -f1)"

  rm -rf "$work/floor"
  "$build/zelm_floor" "$zelm/PACKETS.1" "$work/floor"
  if ! diff -r "$zelm/PACKETS.1" "$work/floor" > /dev/null; then
    echo "zelm_floor did not write the old files unchanged" >&2
    status=1
  fi

  : > "$work/convert.times"
  : > "$work/floor.times"
  : > "$work/copy.times"
  : > "$work/synced.times"
  : > "$work/view.times"
  : > "$work/html.times"
  cd "$zelm"
  for ((i = 0; i < runs; i++)); do
    rm -rf "$zelm/PACKETS"
    timed "$work/convert.times" ./zelmconv "PACKETS.1/$name" > /dev/null
    rm -rf "$work/floor"
    timed "$work/floor.times" "$build/zelm_floor" "$zelm/PACKETS.1" "$work/floor"
    rm -rf "$work/copy"
    timed "$work/copy.times" cp -r "$zelm/PACKETS.1" "$work/copy"
    rm -rf "$work/copy"
    timed "$work/synced.times" copy_and_sync "$zelm/PACKETS.1" "$work/copy"
    timed "$work/view.times" "$build/zelmview" --json --with-tests "PACKETS.1/$name.TST" > /dev/null
    timed "$work/html.times" "$build/zelmview" --html "PACKETS.1/$name.TST" > /dev/null
  done
  cd "$root"
  convert=$(median < "$work/convert.times")
  floor=$(median < "$work/floor.times")
  copy=$(median < "$work/copy.times")
  synced=$(median < "$work/synced.times")
  view=$(median < "$work/view.times")
  bytes=$(cd "$zelm" && "$build/zelmview" --json --with-tests "PACKETS.1/$name.TST" | wc -c)
  viewRatio=$(ratio "$view" "$convert")
  echo "zelmview --json --with-tests: $(ms "$view") ($bytes bytes of JSON), $viewRatio times the conversion"
  if awk -v r="$viewRatio" 'BEGIN { exit !(r > 2) }'; then
    echo "zelmview --json takes more than twice the conversion" >&2
    status=1
  fi
  html=$(median < "$work/html.times")
  htmlRatio=$(ratio "$html" "$convert")
  echo "zelmview --html: $(ms "$html"), $htmlRatio times the conversion"
  if [ "$kind" = maximal ] && awk -v r="$htmlRatio" 'BEGIN { exit !(r > 2) }'; then
    echo "zelmview --html of the maximal packet takes more than twice the conversion" >&2
    status=1
  fi

  rm -rf "$zelm/PACKETS"
  peak=$(cd "$zelm" && /usr/bin/time -v ./zelmconv "PACKETS.1/$name" 2>&1 > /dev/null | awk -F': ' '/Maximum resident/ { print $2 }')

  rm -rf "$zelm/PACKETS"
  (cd "$zelm" && ./zelm_count_calls "PACKETS.1/$name" 2> "$work/calls" > /dev/null)
  head -n 1 "$work/calls"
  dosCalls=$(head -n 1 "$work/calls" | sed -E 's/^dos calls: ([0-9]+),.*/\1/')
  rm -rf "$zelm/PACKETS"
  (cd "$zelm" && strace -c -f -o "$work/strace" ./zelmconv "PACKETS.1/$name" > /dev/null)
  hostCalls=$(awk '$NF == "total" { print $(NF - 2) }' "$work/strace")
  echo "system calls of one conversion: $(awk '$NF ~ /^(newfstatat|statx|stat|lstat|fstat|openat|open|fallocate|write|pread64|pwrite64|rename)$/ { printf "%s%s %s", sep, $NF, $4; sep = ", " }' "$work/strace")"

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
  syncedRatio=$(ratio "$convert" "$synced")
  floorRatio=$(ratio "$convert" "$floor")
  if [ "$(fstype "$work")" != tmpfs ]; then
    if awk -v r="$syncedRatio" 'BEGIN { exit !(r > 1.3) }'; then
      echo "the conversion takes more than 1.3 times \`cp -r\` + \`sync -f\`" >&2
      status=1
    fi
  else
    # In memory, where no disk hides the rest: near the floor program.
    bar=1.3
    [ "$kind" = maximal ] && bar=1.2
    if awk -v r="$floorRatio" -v bar="$bar" 'BEGIN { exit !(r > bar) }'; then
      echo "the conversion of the $kind packet takes more than $bar times the floor program" >&2
      status=1
    fi
  fi
  table+=("| $kind | $(ms "$convert") | $(ms "$floor") | $(ms "$copy") | $(ms "$synced") | $(ratio "$convert" "$copy") | $syncedRatio | $(ratio "$floor" "$synced") | $floorRatio | $(awk -v k="$peak" 'BEGIN { printf "%.1f MiB", k / 1024 }') | $(thousands "$dosCalls") | $(thousands "$hostCalls") |")
done

# The batch: 300 typical packets in one Zelm directory, converted by
# zelmbatch, which reads each packet back once it is written; beside it
# zelm_read_back, the read-back alone of the same 300 packets in one
# process: its share of the batch is what the read-back costs (its reads
# come from the page cache).
batchZelm=$work/batch
batchRuns=$((runs < 5 ? runs : 5))
for ((i = 1; i <= 300; i++)); do
  # (every packet but the first finds the MARKS.ZL that the first laid out)
  "$build/zelm_make_packet" --name "$(printf 'T%03d' "$i")" typical "$batchZelm" 2>&1 > /dev/null |
    { grep -v 'MARKS.ZL exists; kept as it is' || true; } >&2
done
echo "== the batch: $(ls "$batchZelm/PACKETS.1" | grep -c '\.TST$') typical packets, $(du -sh "$batchZelm/PACKETS.1" | cut -f1)"
: > "$work/batch.times"
: > "$work/readback.times"
for ((i = 0; i < batchRuns; i++)); do
  rm -rf "$batchZelm/PACKETS"
  timed "$work/batch.times" "$build/zelmbatch" "$batchZelm" > "$work/batch.out"
  timed "$work/readback.times" "$build/zelm_read_back" "$batchZelm" > "$work/readback.out"
done
if ! grep -qx 'Итого: пакетов 300, конвертировано 300, пропущено 0, не конвертировано 0.' "$work/batch.out" ||
   [ "$(cat "$work/readback.out")" != 300 ]; then
  echo "the batch did not convert and read back the 300 packets" >&2
  status=1
fi
batchTime=$(median < "$work/batch.times")
readBack=$(median < "$work/readback.times")
readBackShare=$(awk -v a="$readBack" -v b="$batchTime" 'BEGIN { printf "%.1f", 100 * a / b }')
echo "zelmbatch of 300 typical packets: $(ms "$batchTime"); the read-back alone: $(ms "$readBack"), $readBackShare% of the batch (medians of $batchRuns runs)"

echo
echo "median wall times of $runs alternating runs each, $(fstype "$work"):"
echo
echo "| packet | converter | floor | \`cp -r\` | \`cp -r\` + \`sync -f\` | converter / \`cp -r\` | converter / \`cp -r\` + \`sync -f\` | floor / \`cp -r\` + \`sync -f\` | converter / floor | peak memory | DOS calls | host system calls |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${table[@]}"
exit $status
