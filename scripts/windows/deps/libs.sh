#!/usr/bin/env bash
# libtiff and the codecs it reads with, static, from Debian's source packages
# (fetched by scripts/windows/build into PAGEVANE_SOURCES): zlib,
# libjpeg-turbo (the libjpeg 6.2 interface, as Debian's), libdeflate, liblzma,
# libzstd, libwebp. JBIG and LERC, which Debian's libtiff also reads, are not
# built.
source "$(dirname "$0")/common.sh"
prefix=$1 work=$2
sources=${PAGEVANE_SOURCES:?the folder of the downloaded source packages}

cc=$triple-gcc-posix
ar=$triple-gcc-ar-posix
ranlib=$triple-gcc-ranlib-posix
export CFLAGS="-O2"

# The package's .dsc, unpacked with Debian's patches; prints the folder.
unpack() {
    local dsc
    dsc=$(ls "$sources"/"$1"_*.dsc | sort -V | tail -n 1)
    dpkg-source --no-check -x "$dsc" "$work/$1" > /dev/null
    echo "$work/$1"
}

cmake_build() {
    local src=$1; shift
    cmake -G Ninja -S "$src" -B "$src/_build" \
        -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
        -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_PREFIX_PATH="$prefix" \
        -DBUILD_SHARED_LIBS=OFF "$@" > "$src/_configure.log"
    cmake --build "$src/_build" -j "$jobs"
    cmake --install "$src/_build" > /dev/null
}

# zlib's own build files for Windows are not in Debian's source; it is a
# handful of C files.
build_zlib() {
    local src f
    src=$(unpack zlib)
    mkdir -p "$src/_build" "$prefix/lib/pkgconfig" "$prefix/include"
    for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback \
             inffast inflate inftrees trees uncompr zutil; do
        $cc $CFLAGS -c "$src/$f.c" -o "$src/_build/$f.o"
    done
    $ar rcs "$prefix/lib/libz.a" "$src"/_build/*.o
    cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
    local version
    version=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$src/zlib.h")
    cat > "$prefix/lib/pkgconfig/zlib.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include
Name: zlib
Description: zlib compression library
Version: $version
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
PC
}

build_libjpeg() {
    cmake_build "$(unpack libjpeg-turbo)" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
        -DWITH_TURBOJPEG=OFF -DWITH_JPEG8=OFF -DWITH_JPEG7=OFF
}

# libdeflate 1.14 has only a Makefile; for MinGW it names the static library
# libdeflatestatic.lib.
build_libdeflate() {
    local src
    src=$(unpack libdeflate)
    make -C "$src" -j "$jobs" CC="$cc" AR="$ar" libdeflatestatic.lib
    mkdir -p "$prefix/lib/pkgconfig" "$prefix/include"
    cp "$src/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
    cp "$src/libdeflate.h" "$prefix/include/"
    sed -e "s|@PREFIX@|$prefix|" -e "s|@LIBDIR@|$prefix/lib|" -e "s|@INCDIR@|$prefix/include|" \
        -e "s|@VERSION@|$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[^"]*"\(.*\)"/\1/p' "$src/libdeflate.h")|" \
        "$src/libdeflate.pc.in" > "$prefix/lib/pkgconfig/libdeflate.pc"
}

build_liblzma() {
    local src
    src=$(unpack xz-utils)
    (cd "$src" && ./configure -q --host=$triple CC="$cc" AR="$ar" RANLIB="$ranlib" \
        --prefix="$prefix" --disable-shared --enable-static --disable-xz --disable-xzdec \
        --disable-lzmadec --disable-lzmainfo --disable-lzma-links --disable-scripts \
        --disable-doc --disable-nls && make -j "$jobs" -C src/liblzma && make -C src/liblzma install) > "$src/_build.log"
}

build_libzstd() {
    local src
    src=$(unpack libzstd)
    cmake_build "$src/build/cmake" -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
        -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF
}

build_libwebp() {
    cmake_build "$(unpack libwebp)" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
        -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF \
        -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_LIBWEBPMUX=OFF \
        -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
}

# LZMA_API_STATIC: liblzma's header would otherwise ask for its DLL.
build_libtiff() {
    CFLAGS="$CFLAGS -DLZMA_API_STATIC" cmake_build "$(unpack tiff)" \
        -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF -Dcxx=OFF \
        -Dzlib=ON -Djpeg=ON -Dold-jpeg=ON -Dlibdeflate=ON -Dlzma=ON -Dzstd=ON -Dwebp=ON \
        -Djbig=OFF -Dlerc=OFF -Djpeg12=OFF
}

write_toolchain "$work/toolchain.cmake" "$prefix"
build_zlib
build_libjpeg
build_libdeflate
build_liblzma
build_libzstd
build_libwebp
build_libtiff
# Static libraries only: nothing beside the exe to ship.
rm -rf "$prefix/bin" "$prefix/share/man" "$prefix/share/doc"
