// How the detector's and recogniser's ONNX Runtime sessions are set up.
#pragma once

namespace pagix {

struct SessionSettings {
    // Threads ONNX Runtime may use inside one network run; 0 leaves the choice to
    // ONNX Runtime (one per physical core).
    int intraOpThreads = 0;
    // Graph optimisation: false runs the networks as stored (ORT_DISABLE_ALL).
    bool optimizeGraph = false;
};

} // namespace pagix
