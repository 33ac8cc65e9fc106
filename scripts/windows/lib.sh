# Helpers for the recipes in recipes/, sourced by deps. A recipe sets `source_package` (a
# Debian source package, unpacked with its patches into SRC) or `host_package` (an installed
# Debian package it takes files from), `needs` (dependencies it builds on) and a function
# `build` that builds in BUILD and installs under DESTDIR=STAGE with the prefix PREFIX.

HOST=x86_64-w64-mingw32
export CC=$HOST-gcc-posix CXX=$HOST-g++-posix AR=$HOST-ar RANLIB=$HOST-ranlib NM=$HOST-nm
export RC=$HOST-windres WINDRES=$HOST-windres STRIP=$HOST-strip
export CFLAGS="-O2" CXXFLAGS="-O2" CPPFLAGS="-I$PREFIX/include" LDFLAGS="-L$PREFIX/lib"
export PKG_CONFIG_LIBDIR=$PREFIX/lib/pkgconfig:$PREFIX/share/pkgconfig PKG_CONFIG_PATH=
needs=()

# The newest downloaded .dsc of a source package.
source_dsc() {
  local dsc
  dsc=$(ls "$SOURCES/$1"_*.dsc 2>/dev/null | sort -V | tail -1)
  [ -n "$dsc" ] || { echo "deps: no source package $1 in $SOURCES" >&2; return 1; }
  echo "$dsc"
}

autotools_configure() {
  (cd "$BUILD" &&
    "$SRC/configure" --host=$HOST --prefix="$PREFIX" --libdir="$PREFIX/lib" \
      --enable-static --disable-shared "$@")
}

autotools_build() {
  autotools_configure "$@"
  make -C "$BUILD" -j"$JOBS"
  make -C "$BUILD" install DESTDIR="$STAGE"
}

cmake_build() {
  cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DKIV_WINDOWS_DEPS_PREFIX="$PREFIX" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$BUILD" -j "$JOBS"
  DESTDIR="$STAGE" cmake --install "$BUILD"
}

# write_pc NAME VERSION CFLAGS LIBS [REQUIRES] [LIBS_PRIVATE]: a pkg-config file in the stage.
write_pc() {
  mkdir -p "$STAGE$PREFIX/lib/pkgconfig"
  cat >"$STAGE$PREFIX/lib/pkgconfig/$1.pc" <<PC
prefix=$PREFIX
includedir=\${prefix}/include
libdir=\${prefix}/lib

Name: $1
Description: $1 for Windows, cross-built for Kiv
Version: $2
Requires: ${5:-}
Cflags: -I\${includedir} $3
Libs: -L\${libdir} $4
Libs.private: ${6:-}
PC
}
