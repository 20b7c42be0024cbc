#pragma once
// TRIREC_SCAN_DISPATCH marks the hot scan loops for a run-time choice
// between an AVX2 build and the plain one. The choice needs x86, an ELF
// target with indirect functions (Linux and glibc) and a compiler that
// knows the attribute; everywhere else, and when the build defines
// TRIREC_NO_SCAN_DISPATCH, it expands to nothing and the plain loop runs.

#if !defined(TRIREC_NO_SCAN_DISPATCH) && defined(__has_cpp_attribute) && \
    (defined(__x86_64__) || defined(__i386__)) && defined(__ELF__) &&     \
    defined(__linux__)
#if __has_cpp_attribute(gnu::target_clones)
#define TRIREC_SCAN_DISPATCH_ON 1
#endif
#endif

#if defined(TRIREC_SCAN_DISPATCH_ON)
#define TRIREC_SCAN_DISPATCH [[gnu::target_clones("avx2", "default")]]
#else
#define TRIREC_SCAN_DISPATCH
#endif
