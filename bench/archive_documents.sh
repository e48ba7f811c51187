# Sourced by the window benchmarks. make_archive_document BUILD FILE writes the archive's document
# (a small PSD with a bloated history, made by the fixture tool); archive FILE FOLDER COUNT HOW puts
# COUNT of it in folders of 20 under FOLDER, as hard links (HOW=link) or copies (HOW=copy), in one
# process for all (a process per document would take minutes for 100,000).
make_archive_document() {
  "$1/tests/fixtures/make_fixture" "$2" --ancestors 300 --history 40 --layers 3 --image-bytes 20000 > /dev/null
}
archive() {
  python3 - "$@" <<'PY'
import os, shutil, sys
one, folder, count, how = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
for i in range(count):
    sub = os.path.join(folder, "f%d" % (i // 20))
    os.makedirs(sub, exist_ok=True)
    target = os.path.join(sub, "d%d.psd" % i)
    if how == "link":
        # A file takes some 65,000 links at most: a copy of its own for every 50,000.
        source = one if i < 50000 else "%s.%d" % (one, i // 50000)
        if not os.path.exists(source):
            shutil.copyfile(one, source)
        os.link(source, target)
    else:
        shutil.copyfile(one, target)
PY
}
# The value of the last line "NAME VALUE" in FILE (the window's timing probe writes them), 0 when none.
figure() { awk -v n="$1" '$1 == n { v = $2 } END { print v + 0 }' "$2"; }
