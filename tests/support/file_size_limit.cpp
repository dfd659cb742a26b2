/*
 * Lowers only the soft file-size limit and ignores SIGXFSZ for the object's lifetime; the
 * destructor puts back both the old limit and the old handler.
 */
#include "file_size_limit.h"

#include <csignal>

namespace kivtest {

FileSizeLimit::FileSizeLimit(rlim_t bytes)
{
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lower = old_;
    lower.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &lower) == 0;
}

FileSizeLimit::~FileSizeLimit()
{
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
}

} // namespace kivtest
