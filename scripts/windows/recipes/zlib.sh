# zlib: Debian ships it built for mingw-w64; take its static library and headers.
host_package=libz-mingw-w64-dev
build() {
  local from=/usr/x86_64-w64-mingw32
  mkdir -p "$STAGE$PREFIX/include" "$STAGE$PREFIX/lib"
  cp "$from/include/zlib.h" "$from/include/zconf.h" "$STAGE$PREFIX/include/"
  cp "$from/lib/libz.a" "$STAGE$PREFIX/lib/"
  write_pc zlib "$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$from/include/zlib.h")" "" -lz
}
