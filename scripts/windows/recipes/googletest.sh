# GoogleTest and GoogleMock with their CMake package files.
source_package=googletest
build() {
  cmake_build -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}
