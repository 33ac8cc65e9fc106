#include "support/alloc_count.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> counted{0};

// Over-aligned blocks are cut from a larger malloc block whose start is kept just before them,
// since not every C library has aligned_alloc (Windows' has none).
void* take_aligned(std::size_t size, std::size_t alignment) noexcept {
    void* block = std::malloc(size + alignment + sizeof(void*));
    if (block == nullptr) return nullptr;
    const auto first = reinterpret_cast<std::uintptr_t>(block) + sizeof(void*);
    void* aligned = reinterpret_cast<void*>((first + alignment - 1) / alignment * alignment);
    static_cast<void**>(aligned)[-1] = block;
    return aligned;
}

void give_back_aligned(void* p) noexcept {
    if (p != nullptr) std::free(static_cast<void**>(p)[-1]);
}

void* take(std::size_t size, std::size_t alignment) noexcept {
    counted.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    // 0 from the plain forms; the aligned forms' blocks go back through give_back_aligned.
    if (alignment == 0) return std::malloc(size);
    return take_aligned(size, alignment < alignof(void*) ? alignof(void*) : alignment);
}

void* take_or_throw(std::size_t size, std::size_t alignment) {
    if (void* p = take(size, alignment)) return p;
    throw std::bad_alloc();
}

}  // namespace

// Every form is replaced, so each allocation is counted once and freed by the matching call.
// The replaced operators pair malloc with free; GCC 12 cannot see that once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) { return take_or_throw(size, 0); }
void* operator new[](std::size_t size) { return take_or_throw(size, 0); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return take(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return take(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
    return take_or_throw(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return take_or_throw(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return take(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return take(size, static_cast<std::size_t>(a));
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { give_back_aligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { give_back_aligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { give_back_aligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { give_back_aligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    give_back_aligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    give_back_aligned(p);
}

namespace kiv::test {

std::uint64_t allocations() { return counted.load(std::memory_order_relaxed); }

}  // namespace kiv::test
