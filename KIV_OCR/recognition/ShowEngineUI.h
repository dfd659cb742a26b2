// One row of an engine pop-up: its name, the engine and its symbol image.
#pragma once

#include "recognition/enumIdentification_engine.h"

#include <QString>

#include <optional>

struct ShowEngineUI {
    QString name;
    enumIdentification_engine type;
    std::optional<QString> iamge; // symbol image name, as the pop-up shows it (name spelt as stored)
};
