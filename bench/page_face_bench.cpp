// The page face over one page: the wall's scam face, the hidden trackers and the kit extraction
// (hot_facts with the page text) of an ordinary 48,000-byte page, and of a page of the same size
// built to stress the patterns (tags that never close, rush words cut short, thousands of
// attributes and links). Run by hand:
//   cmake --preset bench && cmake --build --preset bench && build/bench/bench/kiv_bench
//   --benchmark_filter=PageFace
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "core/moment/face/kit_extract.h"
#include "core/moment/face/kit_page.h"
#include "core/moment/face/wall.h"

namespace {
namespace fs = std::filesystem;

// The layout memory and the trusted hosts live under KIV_DATA: give it a folder of its own.
struct DataFolder {
    fs::path path = fs::temp_directory_path() / ("kiv-face-bench-" + std::to_string(::getpid()));
    DataFolder() {
        fs::create_directories(path);
        ::setenv("KIV_DATA", path.c_str(), 0);
    }
    ~DataFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

std::string to_size(std::string unit) {
    std::string page;
    while (page.size() < kiv::moment::page_face::PAGE_BYTES_MAX) page += unit;
    page.resize(kiv::moment::page_face::PAGE_BYTES_MAX);
    return page;
}

// A shop page: products with pictures, links and a search form.
std::string ordinary_page() {
    return "<html><head><title>Garden shop</title></head><body>" +
           to_size(
               "<div class=\"card product\"><img src=\"/i/p.jpg\" alt=\"Tomato seeds\">"
               "<a href=\"https://cdn.shop.example/p\">Tomato seeds</a> <p>Hand-packed "
               "seeds for the home garden, sown in spring.</p><form action=\"/cart\">"
               "<input type=\"number\" name=\"q\"></form></div>\n");
}

// What a pattern engine that backtracks would choke on: every family's first words with the
// rest missing, open tags and quotes that never end.
std::string adversarial_page() {
    return to_size(
        "<input type=\"passwor <img alt=\"product <form action=\"https://x.example/ "
        "congratulations                                        winne act fast          "
        "subscrib verify          accoun <meta http-equiv=\"refresh\" url=https://a.example "
        "<iframe src=\"https://b.example class=\"a b c d e f g h i j k l m n o p q r s t "
        "href=\"//t.example/?x=1 src='https://c.example 0x0123456789abcdef0123456789abcdef0 "
        "1AAAAAAAAAAAAAAAAAAAAAAAA <title>");
}

void run_face(benchmark::State& state, const std::string& page) {
    static DataFolder data;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kiv::moment::face("shop.example", page));
        benchmark::DoNotOptimize(kiv::moment::hidden_trackers("shop.example", page, 8));
        benchmark::DoNotOptimize(kiv::moment::page_face::hot_facts(
            {.host = "shop.example", .address = "https://shop.example/", .html = page}));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(page.size()));
}

void BM_PageFaceOrdinary(benchmark::State& state) { run_face(state, ordinary_page()); }
void BM_PageFaceAdversarial(benchmark::State& state) { run_face(state, adversarial_page()); }

BENCHMARK(BM_PageFaceOrdinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageFaceAdversarial)->Unit(benchmark::kMillisecond);

}  // namespace
