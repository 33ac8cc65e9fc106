// KIV_TARGET_CLONES("avx2", "default") before a function builds it once per named processor
// feature and picks the best build when the program loads. That needs GCC or Clang on x86 and
// an ELF loader (the pick is an ifunc); elsewhere, e.g. a Windows build, the plain build alone
// is made and the function stays correct, only slower. So it is in a ThreadSanitizer build:
// the pick runs while the program loads, before the sanitizer's runtime is up, and its
// instrumented code crashes there.
#pragma once

#if defined(__ELF__) && (defined(__x86_64__) || defined(__i386__)) && defined(__has_attribute) && \
    !defined(__SANITIZE_THREAD__)
#if __has_attribute(target_clones)
#define KIV_TARGET_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#endif
#endif

#ifndef KIV_TARGET_CLONES
#define KIV_TARGET_CLONES(...)
#endif
