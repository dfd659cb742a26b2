// How the detector's and recogniser's ONNX Runtime sessions are set up.
#pragma once

namespace pagix {

struct SessionSettings {
    // Threads ONNX Runtime may use inside one network run; 0 leaves the choice to
    // ONNX Runtime (one per physical core).
    int intraOpThreads = 0;
    // Whether idle intra-op threads spin waiting for work (ONNX Runtime's default).
    bool allowSpinning = true;
    // ONNX Runtime graph optimisation per network: 0 none (the network as
    // stored), 1 basic, 2 extended, 3 all. The detector stays at 0: its boxes
    // come from map values of exactly 1.0, and any fused or reordered arithmetic
    // moves box edges. The recogniser's best classes are the same at every level
    // on our test images, and level 3 runs it about a third faster.
    int detGraphOptimization = 0;
    int recGraphOptimization = 3;
};

} // namespace pagix
