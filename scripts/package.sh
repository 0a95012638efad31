#!/usr/bin/env bash
# Builds the Debian packages and checks them as a Debian packager would.
#   scripts/package.sh [--install-check] [--reuse] [BUILD_DIR]     (BUILD_DIR: build-deb)
# --reuse packages a build already in BUILD_DIR as it is configured (such as
# ./test.sh's build/) instead of configuring it for packaging; it must be the
# packaged configuration: RelWithDebInfo, with the window, no sanitizer, no
# fuzzing, the same KORVEX_USB_IDS.
# Makes, in BUILD_DIR:
#   korvex-updater-cli_<version>_<arch>.deb          console front end, udev rule
#   korvex-updater_<version>_<arch>.deb              the window (needs the one above)
#   korvex-updater{,-cli}-dbgsym_<version>_<arch>.deb    their debugging symbols
# then runs lintian (fails on any error or warning), desktop-file-validate,
# checks that the console package pulls in no graphical toolkit and that the
# changelog has an entry for this version. --install-check also installs both
# packages with apt and purges them again (root).
# KORVEX_USB_IDS="vvvv:pppp ..." in the environment: the detector USB ids
# that the udev rule matches (none by default; README, "Packages").
set -euo pipefail
cd "$(dirname "$0")/.."

install_check=no
reuse=no
dir=build-deb
for arg in "$@"; do
  case "$arg" in
    --install-check) install_check=yes ;;
    --reuse) reuse=yes ;;
    -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "package.sh: unknown option $arg" >&2; exit 2 ;;
    *) dir="$arg" ;;
  esac
done

fail() { echo "package.sh: $*" >&2; exit 1; }

# What the build needs, then what packaging and its checks need.
. scripts/lib/apt-get.sh
scripts/install-deps.sh
tools=(help2man lintian desktop-file-utils dpkg-dev file binutils)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing the packages that packaging needs: ${missing[*]}"
  apt_get update -qq
  apt_install "${missing[@]}"
fi

usb_ids="$(echo "${KORVEX_USB_IDS:-}" | tr ' ,' ';;' | sed 's/;;*/;/g; s/^;//; s/;$//')"
if [ "$reuse" = yes ]; then
  # The tests a reused build may hold are not installed: the packages are the same.
  [ -f "$dir/CMakeCache.txt" ] || fail "--reuse: $dir is not a configured build"
  cached() { sed -n "s/^$1:[A-Z]*=//p" "$dir/CMakeCache.txt"; }
  # No build type given: the top CMakeLists.txt makes it RelWithDebInfo.
  build_type=$(cached CMAKE_BUILD_TYPE)
  [ -n "$build_type" ] || build_type=RelWithDebInfo
  [ "$build_type" = RelWithDebInfo ] || fail "--reuse: $dir is a $build_type build, packaging needs RelWithDebInfo"
  for setting in KORVEX_BUILD_GUI=ON KORVEX_SANITIZE= KORVEX_FUZZ=OFF \
                 "KORVEX_USB_IDS=$usb_ids"; do
    name=${setting%%=*}
    [ "$(cached "$name")" = "${setting#*=}" ] ||
      fail "--reuse: $dir has $name='$(cached "$name")', packaging needs '${setting#*=}'"
  done
else
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEX_BUILD_GUI=ON -DKORVEX_BUILD_TESTS=OFF \
        -DKORVEX_SANITIZE= -DKORVEX_FUZZ=OFF "-DKORVEX_USB_IDS=$usb_ids" >/dev/null
fi
cmake --build "$dir" --parallel "$(nproc)"
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB) >/dev/null || fail "cpack failed (run 'cpack -G DEB' in $dir to see why)"

shopt -s nullglob
debs=("$dir"/*.deb)
[ ${#debs[@]} -eq 4 ] || fail "expected four .deb files in $dir, found: ${debs[*]:-none}"
cli_deb=$(ls "$dir"/korvex-updater-cli_*.deb)
gui_deb=$(ls "$dir"/korvex-updater_*.deb)

echo "== packages"
for f in "${debs[@]}"; do
  printf '  %-52s %9s bytes  %s\n' "$(basename "$f")" "$(stat -c %s "$f")" \
         "installed $(dpkg-deb -f "$f" Installed-Size) KiB"
done

echo "== changelog"
changelog_version=$(dpkg-parsechangelog -l res/package/changelog -S Version)
for f in "${debs[@]}"; do
  [ "$(dpkg-deb -f "$f" Version)" = "$changelog_version" ] ||
    fail "$(basename "$f") is version $(dpkg-deb -f "$f" Version), the changelog's latest entry is $changelog_version: add an entry to res/package/changelog"
done
echo "  latest entry $changelog_version matches the packages"

echo "== console package without a graphical toolkit"
cli_depends=$(dpkg-deb -f "$cli_deb" Depends)
if echo "$cli_depends" | grep -Eq 'libgtk|libwx|libgdk|libX'; then
  fail "korvex-updater-cli depends on a graphical toolkit: $cli_depends"
fi
echo "  Depends: $cli_depends"
echo "  korvex-updater Depends: $(dpkg-deb -f "$gui_deb" Depends)"

echo "== desktop entry"
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$gui_deb" "$unpacked"
desktop-file-validate "$unpacked/usr/share/applications/korvex-updater.desktop"
echo "  desktop-file-validate: no complaint"

echo "== the README the port-refusal text points to"
# The path is read from the packaged program itself: its text and the package agree.
cli_unpacked=$unpacked/cli
dpkg-deb -x "$cli_deb" "$cli_unpacked"
readme=$(grep -aoE '/usr/share/doc/[a-z-]+/README\.md' "$cli_unpacked/usr/bin/korvex-updater-cli" | sort -u || true)
[ -n "$readme" ] || fail "korvex-updater-cli's refusal text names no README under /usr/share/doc"
for path in $readme; do
  [ -f "$cli_unpacked$path" ] || fail "korvex-updater-cli points to $path, which its package does not install"
  echo "  $path"
done

echo "== lintian"
status=0
report=$(lintian --fail-on error,warning --display-info "${debs[@]}" 2>&1) || status=$?
echo "$report" | grep -v "running with root privileges" | sed 's/^/  /' || true
[ "$status" -eq 0 ] || fail "lintian reports errors or warnings (above)"
echo "  no error, no warning"

if [ "$install_check" = yes ]; then
  echo "== install and purge with apt"
  apt_get install -y -qq "./$cli_deb" "./$gui_deb" >/dev/null
  for p in korvex-updater-cli korvex-updater; do
    dpkg-query -W -f='  ${Package} ${Version}: ${Status}\n' "$p"
  done
  korvex-updater-cli --version
  man -w korvex-updater-cli korvex-updater | sed 's/^/  /'
  apt_get purge -y -qq korvex-updater korvex-updater-cli >/dev/null
  for p in korvex-updater-cli korvex-updater; do
    if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q installed; then fail "$p is still installed"; fi
  done
  [ ! -e /usr/bin/korvex-updater-cli ] && [ ! -e /usr/bin/korvex-updater ] || fail "programs left after purge"
  echo "  installed and purged cleanly"
fi
