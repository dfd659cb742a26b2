// The program runs the parallel regions Tesseract opens on the calling thread
// in libgomp's place; every other region (this test's, a speech or ONNX
// library's) must still be libgomp's own team.
#include "platform/openmp_threads.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>

TEST(OpenmpThreads, RegionsOutsideTesseractAreTeamsOfLibgomp)
{
    limit_openmp_threads();
    std::atomic<int> level{-1}, threads{0};
#pragma omp parallel num_threads(2)
    {
        level = omp_get_level(); // 1 in a team, 0 run as plain code
        threads = omp_get_num_threads();
    }
    EXPECT_EQ(level, 1);
    EXPECT_GE(threads, 1);

    std::atomic<int> sections{0}, levels{0};
#pragma omp parallel sections num_threads(2)
    {
#pragma omp section
        {
            ++sections;
            levels += omp_get_level();
        }
#pragma omp section
        {
            ++sections;
            levels += omp_get_level();
        }
#pragma omp section
        {
            ++sections;
            levels += omp_get_level();
        }
    }
    EXPECT_EQ(sections, 3);
    EXPECT_EQ(levels, 3);

    // Sections outside a combined region, in a region of its own.
    std::atomic<int> orphaned{0};
#pragma omp parallel num_threads(2)
    {
#pragma omp sections
        {
#pragma omp section
            ++orphaned;
#pragma omp section
            ++orphaned;
        }
    }
    EXPECT_EQ(orphaned, 2);
}
