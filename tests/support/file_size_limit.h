// Writes of more than `bytes` bytes to any one file fail (EFBIG, "File too
// large") while a FileSizeLimit lives, as a full disk makes them fail, for
// root too; the signal such a write raises is ignored meanwhile.
#pragma once

#include <sys/resource.h>

namespace kivtest {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*old_handler_)(int) = nullptr;
    bool ok_ = false;
};

} // namespace kivtest
