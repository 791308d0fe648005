#!/usr/bin/env bash
# The Debian package as apt would see it: built with CPack from the build
# folder, it holds the program folder, the launcher, the tool and its manual
# page, the desktop files and icons, all under /usr, and depends on the Qt 6
# runtime the program links, and recommends Qt's Wayland platform.
#   package_test.sh BUILD_DIR OUT_DIR
set -uo pipefail
build=$1 out=$2

for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "package: $tool is not installed; skipped"; exit 77; }
done
rm -rf "$out"
mkdir -p "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log"; exit 1; }
deb=$(ls "$out"/verdalune_*.deb 2>/dev/null | head -1)
[ -n "$deb" ] || { echo "package: no verdalune_*.deb made"; exit 1; }

status=0
listing=$(dpkg-deb -c "$deb")
contents=$(awk '{print $6}' <<<"$listing")
for path in ./usr/bin/verdalune ./usr/bin/verdalune-dict ./usr/lib/verdalune/VerdaluneApp \
  ./usr/lib/verdalune/aroma.dll ./usr/share/applications/com.hollowmere.Verdalune.desktop \
  ./usr/share/metainfo/com.hollowmere.Verdalune.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/com.hollowmere.Verdalune.svg \
  ./usr/share/icons/hicolor/256x256/apps/com.hollowmere.Verdalune.png \
  ./usr/share/man/man1/verdalune-dict.1.gz ./usr/share/doc/verdalune/copyright; do
  grep -qxF "$path" <<<"$contents" || { echo "package: $path is missing"; status=1; }
done
grep -q ' ./usr/bin/verdalune -> ../lib/verdalune/VerdaluneApp$' <<<"$listing" ||
  { echo "package: the launcher does not lead to the program folder"; status=1; }
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6webenginewidgets6 libqt6webenginecore6-bin libqt6widgets6; do
  grep -q "\b$package\b" <<<"$depends" || { echo "package: does not depend on $package: $depends"; status=1; }
done
recommends=$(dpkg-deb -f "$deb" Recommends)
grep -q '\bqt6-wayland\b' <<<"$recommends" ||
  { echo "package: does not recommend qt6-wayland: $recommends"; status=1; }
dpkg-deb --ctrl-tarfile "$deb" >/dev/null || status=1
dpkg-deb -x "$deb" "$out/root"
grep -qx "Exec=/usr/bin/verdalune" "$out/root/usr/share/applications/com.hollowmere.Verdalune.desktop" ||
  { echo "package: the desktop entry does not start /usr/bin/verdalune"; status=1; }
[ $status -eq 0 ] && echo "package: $(basename "$deb") holds the program, the tool and the desktop files; Depends: $depends"
exit $status
