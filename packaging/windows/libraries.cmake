# The libraries of the Windows build, from the prefix scripts/windows-build
# fills, under the target names the native build gets from pkg-config.
set(P ${ZOBRIT_WIN_PREFIX})
if(NOT P OR NOT EXISTS ${P}/lib/libSDL2.dll.a)
  message(FATAL_ERROR "ZOBRIT_WIN_PREFIX: the libraries' prefix (made by scripts/windows-build)")
endif()
function(zobrit_library name)
  add_library(${name} INTERFACE IMPORTED)
  set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${P}/include"
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()
set(MINGW_LIB /usr/x86_64-w64-mingw32/lib)
# SDL2main gives every program main() with its arguments in UTF-8.
zobrit_library(PkgConfig::SDL2 mingw32 ${P}/lib/libSDL2main.a ${P}/lib/libSDL2.dll.a)
set_property(TARGET PkgConfig::SDL2 APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES ${P}/include/SDL2)
set(SDL2_MIXER_INCLUDE_DIRS ${P}/include/SDL2)
zobrit_library(ZLIB::ZLIB ${MINGW_LIB}/libz.a)
set_property(TARGET ZLIB::ZLIB APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES /usr/x86_64-w64-mingw32/include)
zobrit_library(PkgConfig::PNG ${P}/lib/libpng.a ZLIB::ZLIB)
zobrit_library(PkgConfig::TURBOJPEG ${P}/lib/libturbojpeg.a)
zobrit_library(GIF::GIF ${P}/lib/libgif.a)
zobrit_library(PkgConfig::TINYXML2 ${P}/lib/libtinyxml2.a)
zobrit_library(PkgConfig::ZSTD ${P}/lib/libzstd.a)
zobrit_library(nlohmann_json::nlohmann_json)
