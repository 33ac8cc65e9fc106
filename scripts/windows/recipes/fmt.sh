# fmt, the library only.
source_package=fmtlib
build() {
  cmake_build -DFMT_TEST=OFF -DFMT_DOC=OFF
}
