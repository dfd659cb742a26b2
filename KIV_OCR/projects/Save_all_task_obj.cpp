/*
 * Writes a project's root record, a version and its list of task entries, and reads it back. Each
 * entry encodes itself into its own nested object, and on reading the entries are decoded side by
 * side while keeping their archive order.
 */
#include "projects/Save_all_task_obj.h"

#include "platform/keyed_archive.h"

KeyedArchiver Save_all_task_obj::encode() const
{
    KeyedArchiver coder(kClassName);
    // The version is written as a float, and reading accepts any number of double width.
    coder.encode_float("version", version);
    QList<KeyedArchiver> entries;
    entries.reserve(Save_Run_task_list.size());
    for (const Save_Run_task_obj_ptr& e : Save_Run_task_list)
        entries.append(e->encode());
    coder.encode_objects("Save_Run_task_list", entries);
    return coder;
}

Save_all_task_obj_ptr Save_all_task_obj::decode(const KeyedUnarchiver& coder)
{
    // A missing version, or one that is not a number, gives 0. The root is still made, so a
    // project with no readable list opens as empty.
    auto root = std::make_shared<Save_all_task_obj>(float(coder.decode_double("version").value_or(0)));
    if (const auto list = coder.decode_objects("Save_Run_task_list", Save_Run_task_obj::kClassName)) {
        // Each task's job is a scope of its own in the archive: the tasks
        // are read side by side.
        QList<Save_Run_task_obj_ptr> entries(list->size());
        // Each index is written by exactly one call, which is why the list is sized in advance.
        // The finished list keeps the archive's order.
        coder.for_each_in_parallel(list->size(), [&](qsizetype i) { entries[i] = Save_Run_task_obj::decode(list->at(i)); });
        root->Save_Run_task_list = std::move(entries);
    }
    return root;
}
