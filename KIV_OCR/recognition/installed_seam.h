// One replaceable implementation of an interface, with a default that serves
// until something is installed: the windows install theirs at start-up, tests
// install recorders. Reading and installing may happen on any thread.
#pragma once

#include <memory>
#include <mutex>

template <class Interface, class Default>
class InstalledSeam {
public:
    // The installed implementation, or the default when none is (never null).
    std::shared_ptr<Interface> get() const
    {
        std::lock_guard lock(mutex_);
        return installed_ ? installed_ : default_;
    }

    // Installs `implementation`; null restores the default.
    void install(std::shared_ptr<Interface> implementation)
    {
        std::lock_guard lock(mutex_);
        installed_ = std::move(implementation);
    }

private:
    mutable std::mutex mutex_;
    const std::shared_ptr<Interface> default_ = std::make_shared<Default>();
    std::shared_ptr<Interface> installed_;
};
