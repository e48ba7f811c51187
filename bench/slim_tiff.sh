#!/usr/bin/env bash
# Benchmark: `Tamsley slim` on a large TIFF whose XMP (with a long history) lies before its image
# data, so that the whole image moves back, on the same file with the XMP after the image data,
# and on a layered one (half of it Photoshop's layer data, after the XMP), slimmed plain and with
# --deep (which reads the layer data). The figures printed are the wall time and the peak resident
# memory of the runs, next to the file's size.
# Each is set against a durable replace of the same file (a copy without cloning, flushed and
# renamed over it, the folder flushed), as medians of per-round ratios. Goal: at most 1, and far
# less where the file system shares extents. Every file is freshly written (never a clone).
# Usage: bench/slim_tiff.sh [build-dir] [image-megabytes] [history-entries] [rounds] [file systems...]
#   Without file systems it runs in a temporary folder; with them (xfs, btrfs, ext4: needs root),
#   in a loop-mounted image of each (BENCH_TMP: where the images go, default /var/tmp).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
megabytes=${2:-256}
history=${3:-2000}
rounds=${4:-3}
shift $(( $# < 4 ? $# : 4 ))
systems=("$@")
command -v python3 >/dev/null || { echo "python3 missing"; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time missing (apt-get install time)"; exit 1; }
if [ ${#systems[@]} -gt 0 ]; then
  source "$root/bench/loop_images.sh"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

# A little-endian greyscale TIFF, one strip per row of 64 KiB, a description and the packet stored
# apart; xmp_first puts the packet before the strips. layered gives half of the size to Photoshop's
# layer data (tag 37724, one layer of raw pixels) between the packet and the strips.
make_tiff() {
  python3 - "$1" "$megabytes" "$history" "$2" "${3:-0}" <<'EOF'
import struct, sys
path, megabytes, history, xmp_first = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "1"
layered = sys.argv[5] == "1"
width = 65536
rows = megabytes * 16 // (2 if layered else 1)
layer_data = b""
if layered:
    # The layer and mask section's layer info as a "Layr" block: one layer of one channel.
    layer_width, layer_rows = 4096, megabytes * 128
    pixels = layer_width * layer_rows
    name = b"\x07Layer 1"
    record = struct.pack(">iiiiH", 0, 0, layer_rows, layer_width, 1) + struct.pack(">hI", 0, 2 + pixels) + \
        b"8BIMnorm" + bytes([255, 0, 8, 0]) + struct.pack(">I", 8 + len(name)) + struct.pack(">II", 0, 0) + name
    info = struct.pack(">h", 1) + record + struct.pack(">H", 0)
    body_size = len(info) + pixels
    layer_data = b"Adobe Photoshop Document Data Block\0" + b"8BIMLayr" + struct.pack(">I", body_size) + info
events = "".join('<rdf:li stEvt:action="saved" stEvt:instanceID="xmp.iid:%032d" stEvt:when="2020-01-01T00:00:00Z" '
                 'stEvt:softwareAgent="Adobe Photoshop" stEvt:changed="/"/>' % i for i in range(history))
packet = ('<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
          '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description rdf:about="" '
          'xmlns:xmp="http://ns.adobe.com/xap/1.0/" xmlns:xmpMM="http://ns.adobe.com/xap/1.0/mm/" '
          'xmlns:stEvt="http://ns.adobe.com/xap/1.0/sType/ResourceEvent#"><xmp:CreatorTool>bench</xmp:CreatorTool>'
          '<xmpMM:History><rdf:Seq>' + events + '</rdf:Seq></xmpMM:History></rdf:Description></rdf:RDF>'
          '</x:xmpmeta><?xpacket end="w"?>').encode()
entries = 12 if layered else 11
ifd_size = 2 + 12 * entries + 4
at = 8 + ifd_size
layout = {}
def place(name, size):
    global at
    at += at % 2
    layout[name] = at
    at += size
place("description", 16)
if xmp_first: place("xmp", len(packet))
if layered: place("layers", len(layer_data) + pixels)
place("offsets", 4 * rows)
place("counts", 4 * rows)
strips = at + at % 2
at = strips + width * rows
if not xmp_first: place("xmp", len(packet))
def entry(tag, typ, count, value):
    return struct.pack("<HHI", tag, typ, count) + value
short = lambda v: struct.pack("<HH", v, 0)
long_ = lambda v: struct.pack("<I", v)
ifd = struct.pack("<H", entries) + b"".join([
    entry(256, 4, 1, long_(width)), entry(257, 4, 1, long_(rows)), entry(258, 3, 1, short(8)),
    entry(259, 3, 1, short(1)), entry(262, 3, 1, short(1)), entry(270, 2, 16, long_(layout["description"])),
    entry(273, 4, rows, long_(layout["offsets"])), entry(277, 3, 1, short(1)), entry(278, 4, 1, long_(1)),
    entry(279, 4, rows, long_(layout["counts"])), entry(700, 1, len(packet), long_(layout["xmp"]))] +
    ([entry(37724, 7, len(layer_data) + pixels, long_(layout["layers"]))] if layered else [])) + long_(0)
with open(path, "wb") as f:
    def write_at(offset, data):
        f.seek(offset)
        f.write(data)
    write_at(0, b"II*\0" + long_(8) + ifd)
    write_at(layout["description"], b"bench image\0\0\0\0\0")
    write_at(layout["xmp"], packet)
    if layered:
        write_at(layout["layers"], layer_data)
        chunk = bytes(range(256)) * (1 << 12)
        for _ in range(pixels // len(chunk)):
            f.write(chunk)
    write_at(layout["offsets"], b"".join(long_(strips + width * r) for r in range(rows)))
    write_at(layout["counts"], long_(width) * rows)
    row = bytes(range(256)) * (width // 256)
    f.seek(strips)
    for r in range(rows):
        f.write(row)
    f.truncate(max(at, f.tell()))
EOF
}

# Seconds for a durable replace of $1 by a copy of it made without cloning: copy, flush the copy,
# rename it over the file, flush the folder.
durable_replace() {
  local t0 t1
  t0=$(date +%s.%N)
  cp --reflink=never "$1" "$1.copy"
  sync "$1.copy"
  mv "$1.copy" "$1"
  sync "$(dirname "$1")"
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# run DIR LABEL: both files, in DIR.
run() {
  dir=$1; label=$2
  # XMP before the strips, after them; layered with the XMP first, plain and with --deep.
  for variant in "1 0" "0 0" "1 1" "1 1 --deep"; do
    read -r xmp_first layered deep <<<"$variant"
    pristine=$dir/pristine.tif
    file=$dir/bench.tif
    make_tiff "$pristine" "$xmp_first" "$layered"
    size=$(stat -c %s "$pristine")
    where=$([ "$xmp_first" = 1 ] && echo "before the image data" || echo "after the image data")
    [ "$layered" = 0 ] || where="before layers, ${deep:-plain}"
    ratios=(); times=(); copies=()
    for round in $(seq "$rounds"); do
      # Both start from a freshly written, flushed copy of the bloated file.
      cp --reflink=never "$pristine" "$file"; sync "$file"
      copy=$(durable_replace "$file")
      cp --reflink=never "$pristine" "$file"; sync "$file"
      t0=$(date +%s.%N)
      kilobytes=$( { /usr/bin/time -f "%M" "$build/worker/Tamsley" slim $deep "$file" >/dev/null; } 2>&1 | tail -n 1)
      t1=$(date +%s.%N)
      seconds=$(echo "$t1 - $t0" | bc)
      after=$(stat -c %s "$file")
      times+=("$seconds"); copies+=("$copy"); ratios+=("$(echo "$seconds / $copy" | bc -l)")
    done
    printf '%-6s XMP %-22s %6d MiB file, %7d bytes saved: %6.3f s (durable replace %6.3f s, ratio %.2f), peak %6d MiB resident\n' \
      "$label" "$where" $((size / 1048576)) $((size - after)) "$(printf '%s\n' "${times[@]}" | median)" \
      "$(printf '%s\n' "${copies[@]}" | median)" "$(printf '%s\n' "${ratios[@]}" | median)" $((kilobytes / 1024))
    rm -f "$file" "$pristine"
  done
}

if [ ${#systems[@]} -eq 0 ]; then
  run "$work" "$(df --output=fstype "$work" | tail -n 1)"
else
  for fs in "${systems[@]}"; do
    mount_image "$fs" $(( megabytes * 4 + 1024 ))M
    run "$mnt" "$fs"
    unmount_image
  done
fi
