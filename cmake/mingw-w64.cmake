# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads,
# for std::thread). Used for Pagevane and for the dependencies that
# scripts/windows/build makes; PAGEVANE_WINDOWS_PREFIXES (a ;-list, or the
# environment variable of that name with :) names where those are installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PAGEVANE_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${PAGEVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PAGEVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PAGEVANE_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${PAGEVANE_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${PAGEVANE_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT PAGEVANE_WINDOWS_PREFIXES AND DEFINED ENV{PAGEVANE_WINDOWS_PREFIXES})
    string(REPLACE ":" ";" PAGEVANE_WINDOWS_PREFIXES "$ENV{PAGEVANE_WINDOWS_PREFIXES}")
endif()
# try_compile projects see the same prefixes.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PAGEVANE_WINDOWS_PREFIXES)
set(CMAKE_FIND_ROOT_PATH /usr/${PAGEVANE_MINGW_TRIPLE} ${PAGEVANE_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see only the Windows libraries.
set(_pagevane_pc "")
foreach(_prefix IN LISTS PAGEVANE_WINDOWS_PREFIXES)
    list(APPEND _pagevane_pc "${_prefix}/lib/pkgconfig" "${_prefix}/share/pkgconfig")
endforeach()
string(REPLACE ";" ":" _pagevane_pc "${_pagevane_pc}")
set(ENV{PKG_CONFIG_LIBDIR} "${_pagevane_pc}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_EXECUTABLE pkg-config CACHE FILEPATH "")

# Under Wine, so that try_run and the tests' launcher work.
set(CMAKE_CROSSCOMPILING_EMULATOR wine CACHE STRING "")
