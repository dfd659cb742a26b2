// The program runs the parallel regions Tesseract opens on the calling thread
// in libgomp's place; every other region (this test's, a speech or ONNX
// library's) must still be libgomp's own team. The regions are opened through
// libgomp's entry points as GCC's code for the pragmas calls them, so that the
// test sees libgomp whichever compiler builds it.
#include "platform/openmp_threads.h"

#include <gtest/gtest.h>

#include <atomic>

extern "C" {
void GOMP_parallel(void (*body)(void*), void* data, unsigned threads, unsigned flags);
void GOMP_parallel_sections(void (*body)(void*), void* data, unsigned threads, unsigned count, unsigned flags);
unsigned GOMP_sections_start(unsigned count);
unsigned GOMP_sections_next();
void GOMP_sections_end();
void GOMP_sections_end_nowait();
int omp_get_level();
int omp_get_num_threads();
}

namespace {

struct Seen {
    std::atomic<int> runs{0}, levels{0}, threads{0};
};

// A section: 1 in a team, 0 run as plain code.
void count_section(Seen& seen)
{
    ++seen.runs;
    seen.levels += omp_get_level();
}

} // namespace

TEST(OpenmpThreads, RegionsOutsideTesseractAreTeamsOfLibgomp)
{
    limit_openmp_threads();

    // #pragma omp parallel num_threads(2)
    Seen parallel;
    GOMP_parallel([](void* d) {
        auto* seen = static_cast<Seen*>(d);
        count_section(*seen);
        seen->threads = omp_get_num_threads();
    }, &parallel, 2, 0);
    EXPECT_EQ(parallel.levels, parallel.runs);
    EXPECT_GE(parallel.runs, 1);
    EXPECT_GE(parallel.threads, 1);

    // #pragma omp parallel sections num_threads(2), three sections
    Seen sections;
    GOMP_parallel_sections([](void* d) {
        for (unsigned s = GOMP_sections_next(); s != 0; s = GOMP_sections_next())
            count_section(*static_cast<Seen*>(d));
        GOMP_sections_end_nowait();
    }, &sections, 2, 3, 0);
    EXPECT_EQ(sections.runs, 3);
    EXPECT_EQ(sections.levels, 3);

    // #pragma omp sections, two of them, inside a region of its own
    Seen orphaned;
    GOMP_parallel([](void* d) {
        for (unsigned s = GOMP_sections_start(2); s != 0; s = GOMP_sections_next())
            count_section(*static_cast<Seen*>(d));
        GOMP_sections_end();
    }, &orphaned, 2, 0);
    EXPECT_EQ(orphaned.runs, 2);
    EXPECT_EQ(orphaned.levels, 2);
}
