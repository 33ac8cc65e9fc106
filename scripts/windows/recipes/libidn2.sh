# libidn2, the library only, with the part of libunistring it needs compiled in from its own
# source (the whole libunistring takes minutes to configure and build for this target).
source_package=libidn2
build() {
  autotools_build --with-included-unistring --disable-nls --disable-doc --disable-gtk-doc \
    --disable-rpath --without-libiconv-prefix
}
