# libcurl on OpenSSL (Kiv hands curl OpenSSL trust stores through CURLOPT_SSL_CTX_FUNCTION,
# which Schannel lacks). No CA bundle: on Windows the system's root store is the trust.
source_package=curl
needs=(openssl zlib)
build() {
  # A static OpenSSL needs these at link time, and configure's probes link.
  export LIBS="-lws2_32 -lcrypt32 -lbcrypt"
  autotools_build --with-openssl="$PREFIX" --with-zlib="$PREFIX" --without-ca-bundle \
    --without-ca-path --without-libpsl --without-libidn2 --without-nghttp2 --without-brotli \
    --without-zstd --without-libssh2 --without-librtmp --disable-ldap --disable-ldaps \
    --disable-rtsp --disable-dict --disable-telnet --disable-tftp --disable-pop3 --disable-imap \
    --disable-smtp --disable-gopher --disable-mqtt --disable-manual --disable-docs
}
