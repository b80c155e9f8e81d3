#!/usr/bin/env bash
# The .deb that "make package" builds: its fields, its Depends as
# dpkg-shlibdeps read them, its contents and licence, lintian at every level
# and Debian's hardening in every program.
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
# Laid out as Debian lays out games: the games in /usr/games, their data in
# /usr/share/games, the tools in /usr/bin, a manual page for every command.
for f in ./usr/games/zobrit ./usr/games/zobrit-launcher ./usr/share/games/zobrit/assets.res ./usr/bin/zobrit-pack \
         ./usr/bin/zobrit-mapc ./usr/bin/zobrit-try ./usr/share/applications/zobrit-launcher.desktop \
         ./usr/share/metainfo/org.zobrit.zobrit.metainfo.xml ./usr/share/doc/zobrit/copyright \
         ./usr/share/doc/zobrit/MODDING.txt.gz \
         ./usr/share/man/man6/zobrit.6.gz ./usr/share/man/man6/zobrit-launcher.6.gz \
         ./usr/share/man/man1/zobrit-pack.1.gz ./usr/share/man/man1/zobrit-mapc.1.gz ./usr/share/man/man1/zobrit-try.1.gz; do
    grep -qx -- "$f" "$OUT/contents.txt" || fail "the package lacks $f"
done
grep -q "^License: Zlib" <(dpkg-deb --fsys-tarfile "$DEB" | tar -xO ./usr/share/doc/zobrit/copyright) ||
    fail "the copyright file names no Zlib licence"
# Lintian, every tag shown: nothing but what packaging/lintian-overrides
# writes down (the root warning is lintian's own, about how it is run).
lintian -EvIL +pedantic "$DEB" 2>&1 | grep -v "^running with root privileges" >"$OUT/lintian.txt" || true
[ ! -s "$OUT/lintian.txt" ] || fail "lintian: $(head -n 5 "$OUT/lintian.txt" | tr '\n' ';')"
# Debian's hardening in every program.
dpkg-deb -x "$DEB" "$WORK/root"
for program in usr/games/zobrit usr/games/zobrit-launcher usr/bin/zobrit-pack usr/bin/zobrit-mapc; do
    report=$(hardening-check "$WORK/root/$program" 2>&1)
    for feature in "Position Independent Executable" "Stack protected" "Fortify Source functions" \
                   "Read-only relocations" "Immediate binding"; do
        grep -q "$feature: yes" <<<"$report" || fail "$program: $(grep "$feature" <<<"$report")"
    done
done
echo "package: passed ($(basename "$DEB"), Depends: $DEPENDS)"
