# OpenSSL: its own Configure with the mingw64 target; libraries and headers only.
source_package=openssl
build() {
  (cd "$BUILD" &&
    "$SRC/Configure" mingw64 no-shared no-tests no-module --prefix="$PREFIX" --libdir=lib \
      --openssldir="$PREFIX/ssl" &&
    make -j"$JOBS" build_libs &&
    make install_dev DESTDIR="$STAGE")
}
