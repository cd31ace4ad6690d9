/*
 * Replaces global operator new and delete so each allocation increments an atomic counter, which
 * allocationCount reads; memory comes from malloc and goes back through free.
 */
#include "alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long long> gAllocations{0};
}

void *operator new(std::size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request asks malloc for one byte, so new still returns a usable pointer.
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace testsupport {

long long allocationCount() { return gAllocations.load(std::memory_order_relaxed); }

} // namespace testsupport
