# Boost is used as headers only, the same on every system: link Debian's installed ones.
host_package=libboost-dev
build() {
  mkdir -p "$STAGE$PREFIX/include"
  ln -s /usr/include/boost "$STAGE$PREFIX/include/boost"
}
