#pragma once
// Heap counting for the memory figures: replaces operator new and delete to keep the bytes in
// use and their peak while `heapCounting` is on (it costs the timed runs nothing when off).
// Include in exactly one source file of a program.

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace korvane::bench {

inline std::atomic<long long> heapNow{0}, heapPeak{0};
inline bool heapCounting = true;

inline void* CountedAlloc(std::size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    if (!heapCounting) return p;
    long long now = heapNow += static_cast<long long>(malloc_usable_size(p));
    long long peak = heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}

inline void CountedFree(void* p) noexcept {
    if (!p) return;
    if (heapCounting) heapNow -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}

}  // namespace korvane::bench

// The counting operator new pairs malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) { return korvane::bench::CountedAlloc(n); }
void* operator new[](std::size_t n) { return korvane::bench::CountedAlloc(n); }
void operator delete(void* p) noexcept { korvane::bench::CountedFree(p); }
void operator delete[](void* p) noexcept { korvane::bench::CountedFree(p); }
void operator delete(void* p, std::size_t) noexcept { korvane::bench::CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { korvane::bench::CountedFree(p); }
