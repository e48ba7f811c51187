#!/usr/bin/env bash
# Makes the Debian package of a build the way a user does (cpack -G DEB with the build's own
# settings, no options), in a folder of its own, and checks it:
#   - lintian reports no error and no warning about it;
#   - its control file names a maintainer "Name <address>" and its changelog parses, every
#     entry with that maintainer;
#   - it holds what the user runs and nothing else: the two programs (and no other program, such
#     as a build-time tool), and otherwise only files under the folders listed below.
#
# Usage: packaging/linux/check-package.sh BUILD_DIR [CPACK]
# Exit code 77 (skipped) when cpack, dpkg-deb, dpkg-parsechangelog or lintian is missing.
set -euo pipefail
build=$(cd "$1" && pwd)
cpack=${2:-cpack}
for tool in "$cpack" dpkg-deb dpkg-parsechangelog lintian; do
  command -v "$tool" >/dev/null || { echo "check-package: SKIP: $tool is missing" >&2; exit 77; }
done
fail() { echo "check-package: FAIL: $*" >&2; failed=1; }
failed=0

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; echo "check-package: FAIL: cpack failed" >&2; exit 1; }
deb=$(ls "$work"/*.deb 2>/dev/null | head -n1 || true)
[ -n "$deb" ] || { cat "$work/cpack.log" >&2; echo "check-package: FAIL: cpack made no .deb" >&2; exit 1; }
package=$(dpkg-deb -f "$deb" Package)
echo "check-package: $(basename "$deb")"

# --- lintian: no error, no warning ------------------------------------------------------------
# (It exits non-zero on such findings, and on anything that keeps it from checking the package.)
lintian_status=0
lintian --no-cfg --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
sed 's/^/check-package:   lintian: /' "$work/lintian.log"
((lintian_status == 0)) || fail "lintian reports errors or warnings, or did not run through (above)"

# --- maintainer and changelog -----------------------------------------------------------------
maintainer=$(dpkg-deb -f "$deb" Maintainer)
contact='^[^<>@]*[^<>@ ] <[^<>@ ]+@[^<>@ .]+([.][^<>@ .]+)+>$'
[[ $maintainer =~ $contact ]] ||
  fail "the maintainer \"$maintainer\" is not \"Name <address>\""
dpkg-deb -x "$deb" "$work/root"
changelog=$work/root/usr/share/doc/$package/changelog.gz
if [ ! -f "$changelog" ]; then
  fail "no changelog in usr/share/doc/$package"
else
  # Every entry parses (dpkg-parsechangelog warns about a trailer line it cannot read) and names
  # the package's maintainer.
  gzip -dc "$changelog" >"$work/changelog"
  entries=$(grep -c '^[a-z0-9].* (.*) .*; urgency=' "$work/changelog" || true)
  dpkg-parsechangelog -l "$work/changelog" --all -S Maintainer >"$work/maintainers" 2>"$work/parse.log" ||
    fail "dpkg-parsechangelog cannot read the changelog"
  if [ -s "$work/parse.log" ]; then
    sed 's/^/check-package:   /' "$work/parse.log"
    fail "dpkg-parsechangelog complains about the changelog (above)"
  fi
  [ "$entries" -gt 0 ] || fail "the changelog has no entries"
  named=$(grep -cxF "$maintainer" "$work/maintainers" || true)
  [ "$named" -eq "$entries" ] || fail "$named of $entries changelog entries name the maintainer \"$maintainer\""
fi

# --- contents: the programs and their data, nothing else --------------------------------------
programs=(usr/bin/Hollick usr/bin/Tamsley)
places=(usr/bin/ usr/share/applications/ usr/share/icons/hicolor/ usr/share/mime/packages/
        usr/share/man/man1/ "usr/share/doc/$package/")
executables=$(cd "$work/root" && find . -type f -perm -u+x | sed 's|^\./||' | LC_ALL=C sort)
expected=$(printf '%s\n' "${programs[@]}" | LC_ALL=C sort)
[ "$executables" = "$expected" ] ||
  fail "the package's programs are not exactly ${programs[*]}: $(echo $executables)"
while read -r file; do
  ok=0
  for place in "${places[@]}"; do [[ $file == "$place"* ]] && ok=1; done
  ((ok)) || fail "$file is no part of what the user runs"
done < <(cd "$work/root" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)

((failed == 0)) || exit 1
echo "check-package: lintian reports no error or warning; maintainer \"$maintainer\"; contents as intended"
