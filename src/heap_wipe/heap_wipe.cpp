// Every heap block is overwritten with zeros as it is freed, for the whole process: Qt's own libraries, the C++ and
// C runtimes and Quarvel alike. Phrases, passwords and PINs pass through buffers that Quarvel never sees (the text
// layout of a label, a line edit's display text, an accessibility cache, the clipboard's data, a string grown and
// moved by realloc): once such a buffer is freed, nothing of it stays in memory for the next holder of that block, or
// for whoever reads the process's memory, to find.
//
// Linked into the executables only (the desktop app, quarvel-cli, the tests and the benchmarks), not into the core
// library: a definition of free() in a program takes the place of the C library's for every library the program
// loads. The blocks themselves still come from, and go back to, the C library's allocator, through the entry points
// it exports for that (__libc_free, __libc_malloc, __libc_realloc). glibc only; elsewhere, and in the sanitizer builds
// (whose runtime replaces the allocator, and fills freed blocks itself when told to), this file adds nothing.

#include <cstdlib> // defines __GLIBC__ with the C library's headers

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <malloc.h>

extern "C" {
void __libc_free(void* block);
void* __libc_malloc(size_t size);
void* __libc_realloc(void* block, size_t size);
}

namespace {

void wipeBlock(void* block) noexcept
{
    if (block != nullptr) {
        // The usable size covers the whole block, past what was asked for: a string's spare capacity held text too.
        explicit_bzero(block, malloc_usable_size(block));
    }
}

} // namespace

extern "C" {

void free(void* block) noexcept
{
    wipeBlock(block);
    __libc_free(block);
}

// The allocator's own realloc would leave the old block behind, unwiped, whenever it moves one; so a block that
// grows is always moved here, and the one left behind goes through free() above. A block that shrinks stays where it
// is: its tail, which the allocator takes back, is wiped first.
void* realloc(void* block, size_t size) noexcept
{
    if (block == nullptr) {
        return __libc_malloc(size);
    }
    if (size == 0) {
        free(block);
        return nullptr;
    }
    const size_t usable = malloc_usable_size(block);
    if (size <= usable) {
        explicit_bzero(static_cast<char*>(block) + size, usable - size);
        return __libc_realloc(block, size);
    }
    void* moved = __libc_malloc(size);
    if (moved == nullptr) {
        errno = ENOMEM;
        return nullptr; // the old block stays valid, as realloc promises
    }
    std::memcpy(moved, block, usable);
    free(block);
    return moved;
}

void* reallocarray(void* block, size_t count, size_t size) noexcept
{
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, bytes);
}

} // extern "C"

#endif
