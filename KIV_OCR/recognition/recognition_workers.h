// The threads that recognise the sampled frames of frame runs: a fixed set for
// the whole process, so that each keeps its text engines (Tesseract makes one
// per thread, at some cost) from run to run. Work items run in the order they
// were submitted, several at once; they must not wait for each other.
#pragma once

#include <functional>

namespace recognition_workers {

// The number of threads: the environment variable KIV_RECOGNITION_THREADS when
// set (1..64), otherwise the number of processors the process may use (at
// most 16). The threads run at a lower priority than the decoding.
int count();

// Queues one work item. An exception escaping it is logged.
void submit(std::function<void()> work);

} // namespace recognition_workers
