# Cross-builds for 64-bit Windows with Debian's mingw-w64 (posix threads, for std::thread and
# std::mutex) against the static dependencies scripts/windows/deps builds. The dependency
# prefix comes from KIV_WINDOWS_DEPS_PREFIX, else from the environment's KIV_WINDOWS_DEPS.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KIV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KIV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KIV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KIV_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${KIV_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${KIV_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

if(NOT KIV_WINDOWS_DEPS_PREFIX)
  if(DEFINED ENV{KIV_WINDOWS_DEPS})
    set(KIV_WINDOWS_DEPS_PREFIX $ENV{KIV_WINDOWS_DEPS}/prefix)
  else()
    set(KIV_WINDOWS_DEPS_PREFIX /var/cache/kiv/windows-deps/prefix)
  endif()
endif()
set(KIV_WINDOWS_DEPS_PREFIX ${KIV_WINDOWS_DEPS_PREFIX} CACHE PATH "Cross-built dependencies")
# try_compile projects see only the cache entries named here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KIV_WINDOWS_DEPS_PREFIX)

# Look for libraries and headers only among the cross-built ones, never in the host's /usr.
set(CMAKE_FIND_ROOT_PATH ${KIV_WINDOWS_DEPS_PREFIX} /usr/${KIV_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# pkg-config reads only the prefix's .pc files and hands out the private libraries too, which a
# static link needs.
set(ENV{PKG_CONFIG_LIBDIR} ${KIV_WINDOWS_DEPS_PREFIX}/lib/pkgconfig:${KIV_WINDOWS_DEPS_PREFIX}/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static CACHE STRING "")
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(Boost_USE_STATIC_LIBS ON)

# The tests run under Wine on this machine (Debian keeps wine64 off PATH).
find_program(KIV_WINE64 wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KIV_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KIV_WINE64})
endif()
