# spdlog compiled, against the fmt built here (as Debian's is).
source_package=spdlog
needs=(fmt)
build() {
  cmake_build -DSPDLOG_FMT_EXTERNAL=ON -DSPDLOG_BUILD_SHARED=OFF -DSPDLOG_BUILD_EXAMPLE=OFF \
    -DSPDLOG_BUILD_TESTS=OFF -DSPDLOG_BUILD_BENCH=OFF
}
