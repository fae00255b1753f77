#!/usr/bin/env bash
# Qt 6 qtbase, static, from Debian's qt6-base source package: only Core, Gui,
# Widgets, the Windows platform plugin and Test. moc, rcc and uic come from
# Debian's host Qt (qt6-base-dev-tools), which must be the same version.
# Tablet events are off: Debian's source leaves out the Wintab header that
# the Windows platform plugin's tablet support needs. Dynamic OpenGL goes
# off with OpenGL: Qt 6.4 leaves it on, and its Windows plugin then fails.
# DirectWrite 3 goes off with Direct2D: Qt 6.4 leaves its DirectWrite font
# database out of QtGui without Direct2D, yet the Windows plugin names it.
source "$(dirname "$0")/common.sh"
prefix=$1 work=$2

src=$(unpack_source qt6-base "$work/src")
write_toolchain "$work/toolchain.cmake" ""
cmake -G Ninja -S "$src" -B "$work/build" \
    -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=OFF \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DQT_GENERATE_SBOM=OFF \
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF \
    -DFEATURE_opengl=OFF -DFEATURE_printsupport=OFF -DFEATURE_xml=OFF \
    -DFEATURE_icu=OFF -DFEATURE_concurrent=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_direct2d=OFF -DFEATURE_openssl=OFF \
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF \
    -DFEATURE_tabletevent=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_directwrite3=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF \
    -DFEATURE_sql_sqlite=OFF \
    -DFEATURE_testlib=ON -DFEATURE_widgets=ON
cmake --build "$work/build" -j "$jobs"
cmake --install "$work/build" --strip
