// Any bytes given to the project reader: every class of a project (the saved
// tasks, their jobs with frames and items), each job a scope of its own read
// on worker threads, the load's limits and checksums. A clear failure or a
// best-effort project, never a crash, a hang or unbounded memory. What is
// read is written again and read back, so the writer meets whatever a
// crafted file can make the reader build.
#include "platform/keyed_archive.h"
#include "projects/project_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The reader's log lines would drown the fuzzer's own.
    if (!std::freopen("/dev/null", "w", stdout))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const ProjectLoad load = load_project_data(bytes);
    if (!load.root)
        std::abort();
    if (load.outcome != ProjectLoad::Outcome::loaded)
        return 0;
    for (const Save_Run_task_obj_ptr& entry : load.root->Save_Run_task_list)
        if (!entry || !entry->out_subORC)
            std::abort();
    const ProjectLoad again = load_project_data(keyed_archive::archived_data(load.root->encode()));
    if (again.outcome != ProjectLoad::Outcome::loaded || again.damaged
        || again.root->Save_Run_task_list.size() != load.root->Save_Run_task_list.size())
        std::abort();
    return 0;
}
