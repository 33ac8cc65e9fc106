# ldns on OpenSSL, the library only.
source_package=ldns
needs=(openssl)
build() {
  # Its public headers name socket types but include the socket header only where it is
  # <sys/socket.h>: give them winsock's.
  sed -i 's|@include_sys_socket_h@|#include <winsock2.h>\n#include <ws2tcpip.h>|' \
    "$SRC/ldns/net.h.in"
  # Winsock and the Vista API (inet_pton); a static libcrypto needs the system libraries after
  # it in configure's probes.
  export CPPFLAGS="$CPPFLAGS -D_WIN32_WINNT=0x0A00" LIBS="-lcrypto -lws2_32 -lcrypt32 -lbcrypt"
  autotools_build --with-ssl="$PREFIX" --without-drill --without-examples --without-pyldns \
    --without-p5-dns-ldns --disable-dane-ta-usage --disable-gost \
    ac_cv_header_windows_h=yes  # it never asks, and only then takes the winsock road
  # Its own .pc leaves out the libraries a static link needs.
  write_pc ldns "$(sed -n 's/^Version: //p' "$STAGE$PREFIX/lib/pkgconfig/ldns.pc")" "" -lldns libcrypto \
    "-lws2_32 -liphlpapi"
}
