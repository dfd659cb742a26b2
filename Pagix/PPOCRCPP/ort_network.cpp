/*
 * Loads one ONNX model into a CPU session with the requested graph level and thread options. It
 * copies the name and shape of each input and output and keeps stable C-string arrays of the names
 * for run(). Each network gets its own Ort::Env. Any loading problem is thrown; TextDetector turns
 * it into a status.
 */
#include "ort_network.h"

#include "ort_api.h"

#include <QDebug>

#include <stdexcept>

namespace pagix {

std::unique_ptr<OrtNetwork> OrtNetwork::load(const QString& modelPath, const char* logId, const char* what,
                                             int graphLevel, const SessionSettings& settings)
{
    QString apiError;
    if (!ensure_ort_api(&apiError))
        throw std::runtime_error(apiError.toStdString());
    auto net = std::make_unique<OrtNetwork>();
    net->env = Ort::Env(ORT_LOGGING_LEVEL_ERROR, logId);
    net->sessionOptions = Ort::SessionOptions();
    net->sessionOptions.SetGraphOptimizationLevel(ort_graph_level(graphLevel));
    if (settings.intraOpThreads > 0)
        net->sessionOptions.SetIntraOpNumThreads(settings.intraOpThreads);
    if (!settings.allowSpinning)
        net->sessionOptions.AddConfigEntry("session.intra_op.allow_spinning", "0");
    // Kept in a named array so the UTF-8 path lives until the session has been created.
    const QByteArray path = modelPath.toUtf8();
    net->session = std::make_unique<Ort::Session>(net->env, path.constData(), net->sessionOptions);
    Ort::AllocatorWithDefaultOptions allocator;
    for (size_t i = 0; i < net->session->GetInputCount(); ++i) {
        // Copied into std::string because the allocated name is freed at the end of the statement.
        net->inputNames.emplace_back(net->session->GetInputNameAllocated(i, allocator).get());
        net->inputDims.push_back(net->session->GetInputTypeInfo(i).GetTensorTypeAndShapeInfo().GetShape());
        qDebug().noquote() << "输入名称:" + QString::fromStdString(net->inputNames.back());
    }
    for (size_t i = 0; i < net->session->GetOutputCount(); ++i) {
        net->outputNames.emplace_back(net->session->GetOutputNameAllocated(i, allocator).get());
        net->outputDims.push_back(net->session->GetOutputTypeInfo(i).GetTensorTypeAndShapeInfo().GetShape());
        qDebug().noquote() << "输出名称:" + QString::fromStdString(net->outputNames.back());
    }
    if (net->inputNames.empty() || net->outputNames.empty())
        throw std::runtime_error(std::string(what) + " network has no input or no output");
    // Pointers are taken only after both name vectors are complete, since growing a vector can
    // move its strings and invalidate earlier c_str() pointers.
    for (const auto& n : net->inputNames)
        net->inputNamePtrs.push_back(n.c_str());
    for (const auto& n : net->outputNames)
        net->outputNamePtrs.push_back(n.c_str());
    net->memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    return net;
}

std::vector<Ort::Value> OrtNetwork::run(Ort::Value& input) const
{
    // Feeds the single tensor to the first input name only and asks for every output, in the order
    // of outputNames.
    return session->Run(Ort::RunOptions{nullptr}, inputNamePtrs.data(), &input, 1, outputNamePtrs.data(),
                        outputNamePtrs.size());
}

} // namespace pagix
