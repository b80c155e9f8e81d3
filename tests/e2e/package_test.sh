#!/usr/bin/env bash
# The .deb that "make package" builds: its fields, its Depends as
# dpkg-shlibdeps read them, and its contents; lintian's findings are
# reported when lintian is installed.
# Usage: package_test.sh BUILD_DIR OUT_DIR
BUILD=$(cd "$1" && pwd)
OUT=$2
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
. "$(dirname "$0")/lib.sh"
STDERR_FILES=("$OUT/cpack.out")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cpack -G DEB -B "$WORK" --config "$BUILD/CPackConfig.cmake" >"$OUT/cpack.out" 2>&1 || fail "cpack failed"
DEB=$(ls "$WORK"/*.deb 2>/dev/null | head -n 1)
[ -n "$DEB" ] || fail "no .deb made"
cp "$DEB" "$OUT/"
[ "$(dpkg-deb -f "$DEB" Package)" = zobrit ] || fail "Package: $(dpkg-deb -f "$DEB" Package)"
[ "$(dpkg-deb -f "$DEB" Section)" = games ] || fail "Section: $(dpkg-deb -f "$DEB" Section)"
DEPENDS=$(dpkg-deb -f "$DEB" Depends)
for lib in libsdl2-2.0-0 libsdl2-mixer-2.0-0 libfltk1.3 libpng16-16 libturbojpeg0 libgif7 zlib1g; do
    case "$DEPENDS" in *"$lib"*) ;; *) fail "Depends lacks $lib: $DEPENDS" ;; esac
done
dpkg-deb -c "$DEB" | awk '{print $NF}' >"$OUT/contents.txt"
for f in ./usr/lib/zobrit/zobrit ./usr/lib/zobrit/assets.res ./usr/lib/zobrit/zobrit-launcher ./usr/bin/zobrit-pack \
         ./usr/bin/zobrit-mapc ./usr/share/applications/zobrit-launcher.desktop \
         ./usr/share/metainfo/org.zobrit.zobrit.metainfo.xml ./usr/share/man/man6/zobrit.6.gz; do
    grep -qx -- "$f" "$OUT/contents.txt" || fail "the package lacks $f"
done
dpkg-deb -c "$DEB" | grep -q -- "./usr/bin/zobrit -> ../lib/zobrit/zobrit" || fail "the package lacks the bin/zobrit link"
if command -v lintian >/dev/null; then
    lintian "$DEB" >"$OUT/lintian.txt" 2>&1
    echo "info: lintian: $(grep -c '^E:' "$OUT/lintian.txt") errors, $(grep -c '^W:' "$OUT/lintian.txt") warnings (in $OUT/lintian.txt)"
else
    echo "info: lintian is not installed; its findings are not reported"
fi
echo "package: passed ($(basename "$DEB"), Depends: $DEPENDS)"
