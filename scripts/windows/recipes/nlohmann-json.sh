# nlohmann/json headers with their CMake package files.
source_package=nlohmann-json3
build() {
  cmake_build -DJSON_BuildTests=OFF -DJSON_Install=ON
}
