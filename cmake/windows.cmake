# The Windows build (cross-compiled with MinGW-w64, see cmake/mingw-w64.cmake):
# one self-contained exe each, with its manifest, icon and version.

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00)
# The C and C++ runtimes and winpthread inside the exe: nothing to ship
# beside it.
add_link_options(-static -static-libgcc -static-libstdc++)

# The libraries are static: each brings the libraries it needs itself, in
# link order (libtiff: its codecs).
foreach(dep IN ITEMS LIBTIFF LIBJPEG LIBDEFLATE)
    if(TARGET PkgConfig::${dep})
        set_property(TARGET PkgConfig::${dep} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${${dep}_STATIC_LDFLAGS})
    endif()
endforeach()

# Debian's SimpleIni is one header; on Windows it converts with the Win32
# API, not ICU. pkg-config there sees only the Windows libraries (and Qt's
# toolchain file sets its search path again), so the header gets a folder
# of its own and the target the app would take from pkg-config.
find_file(PAGEVANE_SIMPLEINI_HEADER SimpleIni.h PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(PAGEVANE_SIMPLEINI_HEADER)
    set(simpleini_dir ${CMAKE_BINARY_DIR}/windows-deps)
    file(COPY ${PAGEVANE_SIMPLEINI_HEADER} DESTINATION ${simpleini_dir}/include)
    add_library(PkgConfig::SIMPLEINI INTERFACE IMPORTED GLOBAL)
    target_include_directories(PkgConfig::SIMPLEINI INTERFACE ${simpleini_dir}/include)
endif()

# Manifest, icon and version resource for one program.
# The icon is made when configuring, from the app's PNG.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(PAGEVANE_ICON ${CMAKE_BINARY_DIR}/windows/pagevane.ico)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/windows)
execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/windows/png_to_ico.py
                        ${PROJECT_SOURCE_DIR}/app/res/pagevane.png ${PAGEVANE_ICON}
                COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/windows/png_to_ico.py ${PROJECT_SOURCE_DIR}/app/res/pagevane.png)

function(pagevane_windows_resources target description)
    if(target STREQUAL "pagevane")
        # A window program: no console comes up with it.
        set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE TRUE)
    endif()
    set(PAGEVANE_RC_NAME ${target})
    set(PAGEVANE_RC_DESCRIPTION "${description}")
    set(PAGEVANE_RC_ICON ${PAGEVANE_ICON})
    set(PAGEVANE_RC_MANIFEST ${CMAKE_BINARY_DIR}/windows/${target}.manifest)
    configure_file(${PROJECT_SOURCE_DIR}/windows/pagevane.manifest.in ${PAGEVANE_RC_MANIFEST} @ONLY)
    configure_file(${PROJECT_SOURCE_DIR}/windows/resources.rc.in ${CMAKE_BINARY_DIR}/windows/${target}.rc @ONLY)
    target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/windows/${target}.rc)
    set_property(SOURCE ${CMAKE_BINARY_DIR}/windows/${target}.rc APPEND PROPERTY
        OBJECT_DEPENDS ${PAGEVANE_RC_MANIFEST})
endfunction()
