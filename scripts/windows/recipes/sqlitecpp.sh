# SQLiteCpp on the SQLite built here, with its CMake package files.
source_package=sqlitecpp
needs=(sqlite3)
build() {
  cmake_build -DSQLITECPP_INTERNAL_SQLITE=OFF -DSQLITECPP_RUN_CPPLINT=OFF \
    -DSQLITECPP_RUN_CPPCHECK=OFF -DSQLITECPP_BUILD_TESTS=OFF -DSQLITECPP_BUILD_EXAMPLES=OFF
}
