/*
 * Memory resource that maps large requests as anonymous memory aligned to 2 MiB and hinted for
 * huge pages, and sends small or over-aligned ones to the default new/delete resource.
 * Deallocation picks its path from the same bytes and alignment and unmaps the rounded size, so
 * each call must repeat the arguments of its allocation.
 */
#include "platform/LargePageMemory.h"

#include <sys/mman.h>

#include <new>

namespace {

constexpr size_t kHugePage = size_t(2) << 20;

class LargePageResource final : public std::pmr::memory_resource {
    void* do_allocate(size_t bytes, size_t align) override {
        if (bytes < kHugePage || align > kHugePage) return std::pmr::new_delete_resource()->allocate(bytes, align);
        // Over-map by one huge page so the usable range can start on a huge-page boundary.
        const size_t length = Rounded(bytes) + kHugePage;
        void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        const uintptr_t base = reinterpret_cast<uintptr_t>(mapped);
        // Rounds up to a 2 MiB boundary: a base at 3 MiB gives 4 MiB, so 1 MiB of head and the
        // remaining 1 MiB of the extra page are unmapped.
        const uintptr_t aligned = (base + kHugePage - 1) & ~(kHugePage - 1);
        if (aligned > base) munmap(mapped, aligned - base);
        const size_t tail = (base + length) - (aligned + Rounded(bytes));
        if (tail) munmap(reinterpret_cast<void*>(aligned + Rounded(bytes)), tail);
        madvise(reinterpret_cast<void*>(aligned), Rounded(bytes), MADV_HUGEPAGE);
        return reinterpret_cast<void*>(aligned);
    }

    void do_deallocate(void* p, size_t bytes, size_t align) override {
        if (bytes < kHugePage || align > kHugePage) {
            std::pmr::new_delete_resource()->deallocate(p, bytes, align);
            return;
        }
        munmap(p, Rounded(bytes));
    }

    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    static size_t Rounded(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }
};

}  // namespace

std::pmr::memory_resource* LargePageMemoryResource() {
    static LargePageResource resource;
    return &resource;
}
