# libpng, the static library only, on the zlib built before it.
source_package=libpng1.6
needs=(zlib)
build() {
  cmake_build -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DPNG_TOOLS=OFF -DZLIB_ROOT="$PREFIX"
}
