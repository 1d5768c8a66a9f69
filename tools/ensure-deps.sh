#!/usr/bin/env bash
# Installs, with apt-get, whatever the build needs and this machine lacks.
# Usage: tools/ensure-deps.sh [bench] [fuzz]
set -euo pipefail

need_pkgs=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_file() { [ -e "$1" ]; }

have_cmd cmake || need_pkgs+=(cmake)
have_cmd ninja || need_pkgs+=(ninja-build)
have_cmd g++ || need_pkgs+=(g++)
have_cmd make || need_pkgs+=(make)
# GoogleTest ships as source plus prebuilt libraries in libgtest-dev.
have_file /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ||
  have_file /usr/lib/cmake/GTest/GTestConfig.cmake ||
  have_file /usr/lib/x86_64-linux-gnu/libgtest.a || need_pkgs+=(libgtest-dev)
# The service names the socket tests look up ("http", "domain").
have_file /etc/services || need_pkgs+=(netbase)
# The platform writes and reads pictures as PNG.
have_file /usr/include/png.h || need_pkgs+=(libpng-dev)
# Glyphs are rendered with FreeType, from the TrueType fonts of these two
# packages (the platform's fonts and the golden text pictures assume them).
have_file /usr/include/freetype2/ft2build.h || need_pkgs+=(libfreetype-dev)
have_file /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf || need_pkgs+=(fonts-dejavu-core)
have_file /usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf || need_pkgs+=(fonts-liberation)
# A compiler cache shared by every build of this tree on the machine, in
# whatever folder it is cloned (./test.sh sets it up).
have_cmd ccache || need_pkgs+=(ccache)
# The linker the build uses where it is found (twice as fast on the test
# programs as the default one).
have_cmd ld.lld || need_pkgs+=(lld)
# The PostScript tests read every document they write back through the
# outside reader (its output goldens assume Debian 12's package).
have_cmd gs || need_pkgs+=(ghostscript)
# The platform shows its screen on an X display through libX11 and the
# shared-memory extension (libXext); its tests run their own X server and
# drive it as a person would, and x11-apps brings xwd for screenshots.
have_file /usr/include/X11/Xlib.h || need_pkgs+=(libx11-dev)
have_file /usr/include/X11/extensions/XShm.h || need_pkgs+=(libxext-dev)
have_cmd Xvfb || need_pkgs+=(xvfb)
have_cmd xdotool || need_pkgs+=(xdotool)
have_cmd xwd || need_pkgs+=(x11-apps)

for extra in "$@"; do
  case "$extra" in
    bench)
      have_file /usr/lib/x86_64-linux-gnu/cmake/benchmark/benchmarkConfig.cmake ||
        have_file /usr/lib/cmake/benchmark/benchmarkConfig.cmake || need_pkgs+=(libbenchmark-dev)
      have_cmd pkg-config || need_pkgs+=(pkg-config)
      # The resource benchmarks measure the same work beside SQLite and LMDB.
      have_file /usr/include/sqlite3.h || need_pkgs+=(libsqlite3-dev)
      have_file /usr/include/lmdb.h || need_pkgs+=(liblmdb-dev)
      # The raster benchmarks run beside pixman.
      have_file /usr/include/pixman-1/pixman.h || need_pkgs+=(libpixman-1-dev)
      # The shape and text benchmarks run beside cairo.
      have_file /usr/include/cairo/cairo.h || need_pkgs+=(libcairo2-dev)
      # The browser's topic benchmark lays out and draws the same text with Pango on cairo.
      have_file /usr/include/pango-1.0/pango/pangocairo.h || need_pkgs+=(libpango1.0-dev)
      # The colour-model benchmarks run beside libimagequant's remapping.
      have_file /usr/include/libimagequant.h || need_pkgs+=(libimagequant-dev)
      # The dialog layout benchmark runs beside Qt 6's grid layout (offscreen).
      have_file /usr/lib/x86_64-linux-gnu/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake || need_pkgs+=(qt6-base-dev)
      have_file /usr/lib/x86_64-linux-gnu/qt6/plugins/platforms/libqoffscreen.so || need_pkgs+=(qt6-qpa-plugins)
      # The server's cold start is measured beside Qt 6's help viewer
      # starting to its window under Xvfb; it keeps its collection in SQLite.
      have_file /usr/lib/qt6/bin/assistant || need_pkgs+=(assistant-qt6)
      have_file /usr/lib/x86_64-linux-gnu/qt6/plugins/sqldrivers/libqsqlite.so || need_pkgs+=(libqt6sql6-sqlite)
      ;;
    fuzz)
      have_cmd clang++ || need_pkgs+=(clang)
      compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
        need_pkgs+=(libclang-rt-14-dev)
      ;;
  esac
done

if [ ${#need_pkgs[@]} -gt 0 ]; then
  echo "installing: ${need_pkgs[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need_pkgs[@]}"
fi
