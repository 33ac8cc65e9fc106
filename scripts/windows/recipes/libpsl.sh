# libpsl with its built-in list, made from Debian's publicsuffix data. Its run-time IDN
# support does not cross-build and Kiv uses only the built-in list. The data file is
# installed too.
source_package=libpsl
host_package=publicsuffix
needs=(libidn2)
build() {
  local list=/usr/share/publicsuffix/public_suffix_list.dat
  (cd "$SRC" && ./autogen.sh)  # the source package ships no configure script
  autotools_configure --disable-runtime --enable-builtin --with-psl-file="$list" \
    --with-psl-testfile="$SRC/list/tests/tests.txt" --disable-man --disable-gtk-doc --disable-nls
  # The library, its header and its .pc; its command-line tool does not build for Windows.
  make -C "$BUILD/src" -j"$JOBS"
  make -C "$BUILD/src" install DESTDIR="$STAGE"
  make -C "$BUILD/include" install DESTDIR="$STAGE"
  make -C "$BUILD" install-pkgconfigDATA DESTDIR="$STAGE"
  mkdir -p "$STAGE$PREFIX/share/publicsuffix"
  cp "$list" "$STAGE$PREFIX/share/publicsuffix/"
}
