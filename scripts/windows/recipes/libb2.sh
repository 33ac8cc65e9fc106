# libb2: its configure script is not shipped; make it with autoreconf. No -march=native and
# no OpenMP, so the library runs on any x86-64.
source_package=libb2
build() {
  (cd "$SRC" && autoreconf -fi)
  autotools_build --disable-native --disable-openmp --enable-fat=no
}
