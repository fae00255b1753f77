# Shared by the Windows dependency recipes: sourced, never run.
# Each recipe is called as `recipe.sh PREFIX WORKDIR` and installs into PREFIX.
# This file and the recipe together make the recipe's cache key, so a change
# here rebuilds every dependency.
set -euo pipefail

triple=x86_64-w64-mingw32
jobs=${PAGEVANE_JOBS:-$(nproc)}

# Debian's source package, unpacked with its patches; prints the folder.
unpack_source() {
    local package=$1 dir=$2
    mkdir -p "$dir"
    (cd "$dir" && apt-get source -qq "$package" > /dev/null 2>&1 || apt-get source "$package" >&2)
    find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# A toolchain file of the dependencies' own, so that changes to Pagevane's
# toolchain file do not rebuild them.
write_toolchain() {
    local file=$1 prefixes=$2
    cat > "$file" <<TOOLCHAIN
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/${triple} ${prefixes})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TOOLCHAIN
}
