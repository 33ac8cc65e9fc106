# yaml-cpp, the library only.
source_package=yaml-cpp
build() {
  cmake_build -DYAML_CPP_BUILD_TESTS=OFF -DYAML_CPP_BUILD_TOOLS=OFF -DYAML_BUILD_SHARED_LIBS=OFF
}
