#pragma once

// Hands the pages of freed heap memory back to the system. A listing of tens of thousands of packets that is let go
// (a page's previous list, a count taken and dropped) leaves megabytes of free blocks in the allocator's arenas,
// still resident; without this the process stays as large as its largest moment.
namespace HeapTrim {

// Returns every whole free page of every arena to the system (glibc's malloc_trim); nothing elsewhere. Takes a few
// milliseconds over tens of megabytes, and each arena's lock meanwhile: call it from a worker thread, after freeing.
void releaseFreePages();

} // namespace HeapTrim
