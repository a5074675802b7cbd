#include "base/largeblock.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <new>

#ifdef Q_OS_LINUX
#include <stdlib.h>
#include <sys/mman.h>
#endif

namespace LargeBlock {

void *allocate(std::size_t bytes)
{
#ifdef Q_OS_LINUX
    if (bytes >= HugePageSize) {
        // posix_memalign, not aligned_alloc: the size need not be a multiple of the alignment.
        void *block = nullptr;
        if (posix_memalign(&block, HugePageSize, bytes) != 0)
            throw std::bad_alloc();
        madvise(block, bytes, MADV_HUGEPAGE);
        return block;
    }
#endif
    void *block = std::malloc(std::max<std::size_t>(bytes, 1));
    if (!block)
        throw std::bad_alloc();
    return block;
}

void release(void *block) noexcept
{
    std::free(block);
}

} // namespace LargeBlock
