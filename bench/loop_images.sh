# Sourced by the benchmarks that time the worker on file-system images: a work folder that goes on
# exit (with any image still mounted), a median, and the making and mounting of one image.
# BENCH_TMP: where the images go (default /var/tmp).
[ "$(id -u)" = 0 ] || { echo "mounting the images needs root"; exit 1; }
work=$(mktemp -d "${BENCH_TMP:-/var/tmp}/folivra-bench.XXXXXX")
mnt=""
cleanup() {
  if [ -n "$mnt" ] && mountpoint -q "$mnt"; then umount "$mnt" || umount -l "$mnt"; fi
  rm -rf "$work"
}
trap cleanup EXIT

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# mount_image FS SIZE: a sparse image of SIZE (as truncate takes it) with file system FS (xfs with
# reflink, btrfs or ext4), mounted at $work/FS; sets image and mnt.
mount_image() {
  image="$work/$1.img"; mnt="$work/$1"
  truncate -s "$2" "$image"
  case $1 in
    xfs) mkfs.xfs -q -f -m reflink=1 "$image" ;;
    btrfs) mkfs.btrfs -q -f "$image" >/dev/null ;;
    # Inode tables and journal written now: left for later, a kernel thread writes them in the
    # background during the first minutes after mounting, and the timed runs would compete with it.
    ext4) mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$image" ;;
    *) echo "unknown file system $1"; exit 1 ;;
  esac
  mkdir -p "$mnt"; mount -o loop "$image" "$mnt"
}

unmount_image() { umount "$mnt"; mnt=""; rm -f "$image"; }
