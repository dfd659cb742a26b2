// One loaded ONNX network of the pipeline: its session with the options the
// pipeline uses, the names and shapes of its inputs and outputs, and the CPU
// memory description for its tensors. Included by the library's sources only.
#pragma once

#include "session_settings.h"

#include <onnxruntime_cxx_api.h>

#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace pagix {

struct OrtNetwork {
    Ort::Env env{nullptr};
    Ort::SessionOptions sessionOptions{nullptr};
    std::unique_ptr<Ort::Session> session;
    Ort::MemoryInfo memory{nullptr};
    std::vector<std::string> inputNames, outputNames;
    std::vector<const char*> inputNamePtrs, outputNamePtrs;
    std::vector<std::vector<int64_t>> inputDims, outputDims; // -1 where a dimension is open

    // Loads the network at `modelPath` with the given graph optimisation level
    // (0 none ... 3 all) and the shared thread settings; `logId` names it in
    // ONNX Runtime's log and `what` in errors. Throws std::runtime_error or
    // Ort::Exception when it cannot be loaded or has no input or output.
    static std::unique_ptr<OrtNetwork> load(const QString& modelPath, const char* logId, const char* what,
                                            int graphLevel, const SessionSettings& settings);

    // One run with one input tensor.
    std::vector<Ort::Value> run(Ort::Value& input) const;
};

} // namespace pagix
