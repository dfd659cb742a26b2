#include "platform/openmp_threads.h"

#include <dlfcn.h>
#include <link.h>

#include <tesseract/baseapi.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

// OMP_THREAD_LIMIT=1 would keep every team to one thread, but libgomp reads it
// when it is loaded, before main. So besides setting it for anything started
// later, the same limit is applied to the running OpenMP library when the user
// has not chosen one: with no active parallel level allowed, every team has
// one thread. libgomp keeps that setting per thread, so each thread applies
// it before its first engine.
//
// A one-thread team still costs libgomp a team made and freed and a futex
// wake-up at its closing barrier, a system call, and Tesseract opens such a
// region for every time step of every LSTM layer: a tenth of the time of a
// reading went there. So the regions Tesseract opens (and only those) run
// straight on the calling thread wherever libgomp would give them one thread:
// the same code, in the same order, on the same thread, as the team of one
// would run it. The entry points below take the place of libgomp's for the
// whole program (the dynamic linker binds to the program's own first) and
// hand every other region to libgomp. Tesseract uses no OpenMP tasks, locks
// or loops scheduled by libgomp inside its regions; its parallel loops ask
// only omp_get_num_threads and omp_get_thread_num, which give 1 and 0 outside
// a team as in a team of one.

namespace {

using Body = void (*)(void*);
using Parallel = void (*)(Body, void*, unsigned, unsigned);
using ParallelSections = void (*)(Body, void*, unsigned, unsigned, unsigned);
using SectionsNext = unsigned (*)();
using SectionsEnd = void (*)();
using IntQuery = int (*)();

template <typename F>
F libgomp(const char* name, const char* version)
{
    return reinterpret_cast<F>(dlvsym(RTLD_NEXT, name, version));
}

// Where Tesseract's code lies in memory: a region is Tesseract's when the call
// that opens it comes from there.
struct CodeRange {
    std::uintptr_t begin = 0, end = 0;
};

CodeRange tesseract_code()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&tesseract::TessBaseAPI::Version), &info) || !info.dli_fbase)
        return {};
    CodeRange range{UINTPTR_MAX, 0};
    struct Search {
        const void* base;
        CodeRange* range;
    } search{info.dli_fbase, &range};
    dl_iterate_phdr([](dl_phdr_info* object, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        // The object whose first loaded segment is the base dladdr gave.
        std::uintptr_t lowest = UINTPTR_MAX;
        for (int i = 0; i < object->dlpi_phnum; ++i)
            if (object->dlpi_phdr[i].p_type == PT_LOAD)
                lowest = std::min<std::uintptr_t>(lowest, object->dlpi_addr + object->dlpi_phdr[i].p_vaddr);
        if (lowest != reinterpret_cast<std::uintptr_t>(s->base))
            return 0;
        for (int i = 0; i < object->dlpi_phnum; ++i) {
            const ElfW(Phdr)& seg = object->dlpi_phdr[i];
            if (seg.p_type != PT_LOAD || !(seg.p_flags & PF_X))
                continue;
            const std::uintptr_t begin = object->dlpi_addr + seg.p_vaddr;
            s->range->begin = std::min(s->range->begin, begin);
            s->range->end = std::max(s->range->end, begin + seg.p_memsz);
        }
        return 1;
    }, &search);
    return range.begin < range.end ? range : CodeRange{};
}

// Whether a region opened from `caller` runs on the calling thread: it is
// Tesseract's, and libgomp would give it one thread.
bool on_calling_thread(const void* caller)
{
    static const CodeRange tesseract = tesseract_code();
    static const IntQuery max_active_levels = libgomp<IntQuery>("omp_get_max_active_levels", "OMP_3.0");
    static const IntQuery thread_limit = libgomp<IntQuery>("omp_get_thread_limit", "OMP_3.0");
    const auto at = reinterpret_cast<std::uintptr_t>(caller);
    return at >= tesseract.begin && at < tesseract.end && max_active_levels && thread_limit
        && (max_active_levels() == 0 || thread_limit() == 1);
}

// The sections of the region of sections running on this thread, when one is.
struct Sections {
    unsigned next = 1, count = 0;
};
thread_local Sections* running_sections = nullptr;

} // namespace

void limit_openmp_threads()
{
    static const bool user_choice = [] {
        if (std::getenv("OMP_THREAD_LIMIT"))
            return true;
        setenv("OMP_THREAD_LIMIT", "1", 0);
        return false;
    }();
    thread_local bool applied = false;
    if (user_choice || applied)
        return;
    applied = true;
    using SetLevels = void (*)(int);
    static const auto set_levels = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (set_levels)
        set_levels(0);
}

extern "C" {

// #pragma omp parallel
__attribute__((visibility("default"))) void GOMP_parallel(Body body, void* data, unsigned threads, unsigned flags)
{
    if (on_calling_thread(__builtin_return_address(0))) {
        Sections* outer = running_sections; // a region's own constructs are not the outer region's
        running_sections = nullptr;
        body(data);
        running_sections = outer;
        return;
    }
    static const auto real = libgomp<Parallel>("GOMP_parallel", "GOMP_4.0");
    real(body, data, threads, flags);
}

// #pragma omp parallel sections: the body asks for its sections one by one,
// and runs them in order 1, 2, ... as a team of one does.
__attribute__((visibility("default"))) void GOMP_parallel_sections(Body body, void* data, unsigned threads,
                                                                   unsigned count, unsigned flags)
{
    if (on_calling_thread(__builtin_return_address(0))) {
        Sections sections{1, count};
        Sections* outer = running_sections;
        running_sections = &sections;
        body(data);
        running_sections = outer;
        return;
    }
    static const auto real = libgomp<ParallelSections>("GOMP_parallel_sections", "GOMP_4.0");
    real(body, data, threads, count, flags);
}

__attribute__((visibility("default"))) unsigned GOMP_sections_next()
{
    if (Sections* s = running_sections)
        return s->next <= s->count ? s->next++ : 0;
    static const auto real = libgomp<SectionsNext>("GOMP_sections_next", "GOMP_1.0");
    return real();
}

__attribute__((visibility("default"))) void GOMP_sections_end_nowait()
{
    if (running_sections)
        return;
    static const auto real = libgomp<SectionsEnd>("GOMP_sections_end_nowait", "GOMP_1.0");
    real();
}

} // extern "C"
