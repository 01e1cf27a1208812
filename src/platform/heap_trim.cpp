#include "platform/heap_trim.h"

#include <cstdlib> // defines __GLIBC__ with the C library's headers

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARVEL_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUARVEL_OWN_ALLOCATOR 1
#endif

#if defined(__GLIBC__) && !defined(QUARVEL_OWN_ALLOCATOR)
#include <malloc.h>
#endif

namespace HeapTrim {

void releaseFreePages()
{
    // Under the sanitizers the heap is the sanitizer's, and glibc's allocator is never set up: trimming it would set it
    // up for the first time from several threads at once, which glibc does not allow.
#if defined(__GLIBC__) && !defined(QUARVEL_OWN_ALLOCATOR)
    malloc_trim(0);
#endif
}

} // namespace HeapTrim
