// Tesseract's OpenMP teams on the threads that recognise text.
#pragma once

// Tesseract's OpenMP teams (four threads per call in its LSTM) oversubscribe the
// cores when several threads recognise at once, and make a single call slower
// too: each thread that reads gets one-thread teams from here on, unless the
// user chose a limit (OMP_THREAD_LIMIT). Call before the thread's first engine.
void limit_openmp_threads();
