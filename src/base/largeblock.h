#pragma once

#include <cstddef>

// Memory for the program's large arrays: the rows of a big result, the items and text of a
// big report. Filling them touches tens of megabytes of fresh memory, and in 4 KiB pages
// that is thousands of page faults, which on a virtual machine cost more than the work
// itself. Blocks of a huge page or more are therefore aligned to one and offered to the
// kernel for huge pages (Linux, where it grants them on request); elsewhere, and for
// small blocks, this is plain malloc.
namespace LargeBlock {

constexpr std::size_t HugePageSize = 2 * 1024 * 1024;

// Throws std::bad_alloc when there is no memory. Release with release() (or std::free).
void *allocate(std::size_t bytes);
void release(void *block) noexcept;

} // namespace LargeBlock
