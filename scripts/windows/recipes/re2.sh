# RE2: the source package leaves out three generated tables; make them again from Debian's
# unicode-data (Debian's patch points the generators there), then build with CMake.
source_package=re2
build() {
  (cd "$SRC/re2" &&
    perl make_perl_groups.pl >perl_groups.cc &&
    python3 make_unicode_casefold.py >unicode_casefold.cc &&
    python3 make_unicode_groups.py >unicode_groups.cc)
  cmake_build -DRE2_BUILD_TESTING=OFF
  # Its CMake build installs no .pc, which Kiv looks it up by.
  write_pc re2 "$(dpkg-parsechangelog -l "$SRC/debian/changelog" -S Version | sed 's/+.*//')" \
    "" -lre2
}
