// runtime_posix_glibc.cpp -- keeps the oldest glibc the runtime starts on as
// low as the build machine allows. A symbol that a newer glibc added or gave
// a new version would make the runtime refuse to start on any older one; the
// link wraps each of them (-Wl,--wrap=NAME) to something every x86-64 glibc
// since 2.34 has. 2.34 itself stays: the start-up code and the thread and
// dl functions come with that version from the build machine's C library.
#include <dlfcn.h>
#include <link.h>
#include <sys/random.h>

#include <cstdint>
#include <cstring>

namespace {

// What _dl_find_object looks for: the loaded object holding pc.
struct FindRequest {
    uintptr_t pc;
    struct dl_find_object *result;
    bool found;
};

int VisitObject(struct dl_phdr_info *info, size_t, void *data) {
    FindRequest *request = static_cast<FindRequest *>(data);
    uintptr_t start = UINTPTR_MAX;
    uintptr_t end = 0;
    bool holdsPc = false;
    void *ehFrame = nullptr;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        const uintptr_t first = info->dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD) {
            const uintptr_t last = first + segment.p_memsz;
            if (request->pc >= first && request->pc < last) holdsPc = true;
            if (first < start) start = first;
            if (last > end) end = last;
        } else if (segment.p_type == PT_GNU_EH_FRAME) {
            ehFrame = reinterpret_cast<void *>(first);
        }
    }
    if (!holdsPc) return 0;
    std::memset(request->result, 0, sizeof *request->result);
    request->result->dlfo_map_start = reinterpret_cast<void *>(start);
    request->result->dlfo_map_end = reinterpret_cast<void *>(end);
    request->result->dlfo_eh_frame = ehFrame;
    request->found = true;
    return 1;
}

}  // namespace

extern "C" {

// glibc 2.35 gave hypot a new version; the old one is still there.
__asm__(".symver bootnest_hypot_compat, hypot@GLIBC_2.2.5");
double bootnest_hypot_compat(double x, double y);

double __wrap_hypot(double x, double y) { return bootnest_hypot_compat(x, y); }

// The static C++ library's random_device calls arc4random (glibc 2.36); the
// kernel's generator gives the same.
uint32_t __wrap_arc4random() {
    uint32_t value = 0;
    while (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    }
    return value;
}

// The static unwinder finds a frame's unwind table with _dl_find_object
// (glibc 2.35); walking the loaded objects finds the same table.
int __wrap__dl_find_object(void *pc, struct dl_find_object *result) {
    FindRequest request{reinterpret_cast<uintptr_t>(pc), result, false};
    dl_iterate_phdr(VisitObject, &request);
    return request.found ? 0 : -1;
}

}  // extern "C"
