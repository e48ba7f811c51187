#!/usr/bin/env bash
# Benchmark: `Tamsley slim` and `Tamsley scan` on a large PNG and a large JPEG whose XMP packet
# (16 KiB of ancestors and history) lies before the image data. Printed per file: the wall time of
# the slim set against a durable replace of the same file (a copy without cloning, flushed and
# renamed over it, the folder flushed; median of per-round ratios; times read from bash's own
# clock), the slim's peak resident memory (/usr/bin/time, in a run not timed), and the bytes the
# scan reads (the sum of its read and pread calls, strace).
# Goals: peak memory at most 32 MiB; the scan reads less than 4 MiB; the slim takes at most 1.05
# times the durable replace on ext4, at most 0.05 times where the file system shares extents (XFS).
# With BENCH_COLD=1 (root), every timed run starts with the file out of the system's cache, as a
# file of an archive is: printed per file, the scan and the slim, each against a durable replace
# of the same file as cold. A loop-mounted image then reads its file with direct I/O, so that the
# pages the worker asks for reach the disk as a disk's reads do (side by side), not one at a time
# through the host's cache of the image.
# Usage: bench/slim_png_jpeg.sh [build-dir] [image-megabytes] [rounds] [file systems...]
#   Without file systems it runs in a temporary folder; with them (xfs, btrfs, ext4: needs root),
#   in a loop-mounted image of each (BENCH_TMP: where the images go, default /var/tmp).
#   TODAY_WORKER: a second worker binary (for example one built from an earlier commit), timed in
#   the same rounds on a fresh copy of the same file, the two taking turns at going first; printed
#   on a line of its own, with the median of the per-round ratio of this build's time to its time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
megabytes=${2:-200}
rounds=${3:-3}
shift $(( $# < 3 ? $# : 3 ))
systems=("$@")
command -v python3 >/dev/null || { echo "python3 missing"; exit 1; }
command -v strace >/dev/null || { echo "strace missing (apt-get install strace)"; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (apt-get install time)"; exit 1; }
if [ ${#systems[@]} -gt 0 ]; then
  source "$root/bench/loop_images.sh"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fi

# Times are read from the shell's own clock: a `date` process per reading would add its start to
# every time (several milliseconds each on a busy machine, a tenth of a slim that shares its data).
export LC_NUMERIC=C  # EPOCHREALTIME with a decimal point, as bc reads it
cold=${BENCH_COLD:-0}
other=${TODAY_WORKER:-}
[ -z "$other" ] || [ -x "$other" ] || { echo "TODAY_WORKER: $other is not a program"; exit 1; }
image=""

# The file's pages out of the cache (it must be flushed), and the image's it lies in, if any.
drop_cache() {
  dd if="$1" iflag=nocache count=0 status=none
  if [ -n "$image" ]; then dd if="$image" iflag=nocache count=0 status=none; fi
}

# Seconds the command takes, from the shell's clock; its output is thrown away.
timed() {
  local t0 t1
  t0=$EPOCHREALTIME
  "$@" >/dev/null
  t1=$EPOCHREALTIME
  echo "$t1 - $t0" | bc
}

durable_replace() {
  local t0 t1
  t0=$EPOCHREALTIME
  cp --reflink=never "$1" "$1.copy"
  sync "$1.copy"
  mv "$1.copy" "$1"
  sync "${1%/*}"
  t1=$EPOCHREALTIME
  echo "$t1 - $t0" | bc
}

# Bytes the scan of $1 reads: every read and pread of the process, whatever the descriptor. Reads
# the worker makes together through io_uring are not seen by strace: the ring is refused to it
# here (io_uring_setup fails), so that it makes the same reads one by one, where they are counted.
scan_reads() {
  strace -f -qq -e trace=read,pread64,preadv,preadv2,io_uring_setup -e inject=io_uring_setup:error=ENOSYS -o "$work/strace.txt" "$build/worker/Tamsley" scan "$1" >/dev/null
  awk -F'= ' '/= [0-9]+$/ { sum += $NF } END { print sum + 0 }' "$work/strace.txt"
}

# Seconds a slim of a fresh, flushed copy of the pristine file by worker $1 takes (the file is in
# the cache, as one just saved is).
warm_slim() {
  local t0 t1
  cp --reflink=never "$pristine" "$file"; sync "$file"
  t0=$EPOCHREALTIME
  "$1" slim "$file" >/dev/null
  t1=$EPOCHREALTIME
  echo "$t1 - $t0" | bc
}

# Seconds a slim of a fresh copy of the pristine file by worker $1 takes, the file out of the
# cache.
cold_slim() {
  cp --reflink=never "$pristine" "$file"; sync "$file"; drop_cache "$file"
  timed "$1" slim "$file"
}

# Times a slim by this build and, with TODAY_WORKER, by the other worker, with $1 (warm_slim or
# cold_slim), the two taking turns at going first by round $2: sets seconds and other_seconds.
slim_both() {
  if [ -n "$other" ] && (( $2 % 2 == 0 )); then
    other_seconds=$($1 "$other"); seconds=$($1 "$build/worker/Tamsley")
  else
    seconds=$($1 "$build/worker/Tamsley")
    [ -z "$other" ] || other_seconds=$($1 "$other")
  fi
}

# With TODAY_WORKER: keeps the round's figures of the other worker against the copy's time $1.
keep_other() {
  [ -n "$other" ] || return 0
  other_times+=("$other_seconds"); other_ratios+=("$(echo "$other_seconds / $1" | bc -l)")
  versus+=("$(echo "$seconds / $other_seconds" | bc -l)")
}

# With TODAY_WORKER: the other worker's line, after this build's for LABEL KIND ($1 $2), $3 naming
# the mode (", cold" or nothing).
print_other() {
  [ -z "$other" ] || printf '%-6s %-4s other worker%s: slim %6.3f s (ratio %.3f); this build / other worker, per round: %.3f\n' \
    "$1" "$2" "$3" "$(printf '%s\n' "${other_times[@]}" | median)" "$(printf '%s\n' "${other_ratios[@]}" | median)" \
    "$(printf '%s\n' "${versus[@]}" | median)"
}

# The image of KIND to slim in DIR: sets pristine (kept), file (the copy slimmed) and size.
make_pristine() {
  pristine=$1/pristine.$2
  file=$1/bench.$2
  python3 "$root/bench/make_image.py" "$2" "$pristine" --image-bytes $((megabytes << 20)) --xmp-bytes 16384
  size=$(stat -c %s "$pristine")
}

# Cold: the scan, the slim and the durable replace of the same file, each started with the file
# out of the cache.
run_cold() {
  dir=$1; label=$2
  for kind in png jpeg; do
    make_pristine "$dir" "$kind"
    scans=(); slims=(); copies=(); scan_ratios=(); slim_ratios=(); other_times=(); other_ratios=(); versus=()
    for round in $(seq "$rounds"); do
      cp --reflink=never "$pristine" "$file"; sync "$file"; drop_cache "$file"
      copy=$(durable_replace "$file")
      sync "$file"; drop_cache "$file"
      scan=$(timed "$build/worker/Tamsley" scan "$file")
      slim_both cold_slim "$round"
      scans+=("$scan"); slims+=("$seconds"); copies+=("$copy")
      scan_ratios+=("$(echo "$scan / $copy" | bc -l)"); slim_ratios+=("$(echo "$seconds / $copy" | bc -l)")
      keep_other "$copy"
    done
    printf '%-6s %-4s %4d MiB, cold: scan %6.3f s (ratio %.3f), slim %6.3f s (ratio %.3f), durable replace %6.3f s\n' \
      "$label" "$kind" $((size / 1048576)) "$(printf '%s\n' "${scans[@]}" | median)" \
      "$(printf '%s\n' "${scan_ratios[@]}" | median)" "$(printf '%s\n' "${slims[@]}" | median)" \
      "$(printf '%s\n' "${slim_ratios[@]}" | median)" "$(printf '%s\n' "${copies[@]}" | median)"
    print_other "$label" "$kind" ", cold"
    rm -f "$file" "$pristine"
  done
}

run() {
  dir=$1; label=$2
  for kind in png jpeg; do
    make_pristine "$dir" "$kind"
    sync "$pristine"
    reads=$(scan_reads "$pristine")
    ratios=(); times=(); copies=(); peaks=(); other_times=(); other_ratios=(); versus=()
    for round in $(seq "$rounds"); do
      cp --reflink=never "$pristine" "$file"; sync "$file"
      copy=$(durable_replace "$file")
      # The slim alone is timed; its peak memory is taken in a run of its own below, so that
      # neither /usr/bin/time nor a pipe to read its figure is in the time.
      slim_both warm_slim "$round"
      after=$(stat -c %s "$file")
      times+=("$seconds"); copies+=("$copy"); ratios+=("$(echo "$seconds / $copy" | bc -l)")
      keep_other "$copy"
    done
    cp --reflink=never "$pristine" "$file"; sync "$file"
    /usr/bin/time -f "%M" -o "$work/peak.txt" "$build/worker/Tamsley" slim "$file" >/dev/null
    peaks+=("$(tail -n 1 "$work/peak.txt")")
    printf '%-6s %-4s %4d MiB, %6d bytes saved: slim %6.3f s (durable replace %6.3f s, ratio %.3f), peak %4d MiB resident; scan reads %d KiB\n' \
      "$label" "$kind" $((size / 1048576)) $((size - after)) "$(printf '%s\n' "${times[@]}" | median)" \
      "$(printf '%s\n' "${copies[@]}" | median)" "$(printf '%s\n' "${ratios[@]}" | median)" \
      $(( $(printf '%s\n' "${peaks[@]}" | sort -n | tail -n 1) / 1024 )) $((reads / 1024))
    print_other "$label" "$kind" ""
    rm -f "$file" "$pristine"
  done
}

[ "$cold" = 1 ] && [ "$(id -u)" != 0 ] && { echo "dropping files from the cache needs root"; exit 1; }
runner=run
[ "$cold" = 1 ] && runner=run_cold
if [ ${#systems[@]} -eq 0 ]; then
  $runner "$work" "$(df --output=fstype "$work" | tail -n 1)"
else
  for fs in "${systems[@]}"; do
    mount_image "$fs" $(( megabytes * 4 + 1024 ))M
    if [ "$cold" = 1 ]; then losetup --direct-io=on "$(findmnt -n -o SOURCE --target "$mnt")"; fi
    $runner "$mnt" "$fs"
    unmount_image
    image=""
  done
fi
