// Linked into every executable of the sanitizer build (not into the shared
// libraries: only an executable runs pre-initialisation entries).
// When a process ends, LeakSanitizer reads every writable segment of every
// loaded module, looking for pointers into the heap. Most of their
// zero-filled pages were never touched: those of the sanitizer run-time alone
// (its stack depot's tables) are some 10 MB, and reading them page by page
// cost an empty test process 2,600 page faults, half of all it took, where
// faults are dear (a virtual machine). Asking the system once, before the
// process starts, to allocate those pages leaves the scan the same pages to
// read, the same roots and the same leaks to find, without a fault per page;
// allocated for writing, a page the run-time writes later is not copied from
// a shared zero page then either. A small test process takes a tenth less
// time; it holds some 10 MB more memory.

#include <link.h>
#include <sys/mman.h>

#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and nothing changes.
#endif

namespace {

// The zero-filled part of each writable segment: past the bytes the file
// holds, to the end of its last page.
// Not instrumented: it may run before the sanitizer run-time has started.
__attribute__((no_sanitize("address", "undefined"))) int AllocateZeroPages(dl_phdr_info* info,
                                                                          size_t, void*) {
  constexpr uintptr_t kPage = 4096;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_W) == 0) continue;
    const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
    const uintptr_t begin = (start + segment.p_filesz + kPage - 1) & ~(kPage - 1);
    const uintptr_t end = (start + segment.p_memsz + kPage - 1) & ~(kPage - 1);
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
  }
  return 0;
}

__attribute__((no_sanitize("address", "undefined"))) void AllocateZeroPagesOfEveryModule(
    int, char**, char**) {
  ::dl_iterate_phdr(&AllocateZeroPages, nullptr);
}

}  // namespace

// Before any constructor: the modules are loaded, and none of their data has
// been written yet.
__attribute__((section(".preinit_array"), used)) static void (*const gAllocateZeroPages)(
    int, char**, char**) = AllocateZeroPagesOfEveryModule;
