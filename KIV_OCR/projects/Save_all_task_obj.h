// The root record of a project file: a version and the saved tasks in order.
#pragma once

#include "projects/Save_Run_task_obj.h"

#include <QList>

class Save_all_task_obj {
public:
    static constexpr const char* kClassName = "KIV_OCR.Save_all_task_obj";

    explicit Save_all_task_obj(float version = 1.0f, QList<Save_Run_task_obj_ptr> list = {})
        : version(version), Save_Run_task_list(std::move(list))
    {
    }

    KeyedArchiver encode() const;
    // The version when it is a number (else 0) and the list when it is an
    // array of saved tasks (else empty).
    static std::shared_ptr<Save_all_task_obj> decode(const KeyedUnarchiver& coder);

    float version;
    QList<Save_Run_task_obj_ptr> Save_Run_task_list;
};

using Save_all_task_obj_ptr = std::shared_ptr<Save_all_task_obj>;
