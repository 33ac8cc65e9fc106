# cpp-httplib as its header from the source package (Debian's binary package is a compiled
# library for Linux), with a pkg-config file setting the options Debian's sets, less brotli.
source_package=cpp-httplib
needs=(openssl zlib)
build() {
  mkdir -p "$STAGE$PREFIX/include"
  cp "$SRC/httplib.h" "$STAGE$PREFIX/include/"
  write_pc cpp-httplib "$(sed -n 's/^#define CPPHTTPLIB_VERSION "\(.*\)"/\1/p' "$SRC/httplib.h")" \
    "-DCPPHTTPLIB_OPENSSL_SUPPORT -DCPPHTTPLIB_ZLIB_SUPPORT" "-lws2_32 -lcrypt32" "openssl zlib"
}
