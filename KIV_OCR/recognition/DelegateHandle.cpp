/*
 * Guards a raw delegate pointer with one mutex. enter() records the calling thread, and leave()
 * removes one record and wakes close(). close() nulls the pointer, then waits until only its own
 * thread's records remain.
 */
#include "recognition/DelegateHandle.h"

#include <algorithm>

zokSleepDelegate* DelegateHandle::enter()
{
    std::lock_guard lock(m_);
    if (!target_)
        return nullptr;
    in_flight_.push_back(std::this_thread::get_id());
    return target_;
}

void DelegateHandle::leave()
{
    std::lock_guard lock(m_);
    // Only one matching record is removed, so nested enters on one thread each need their own
    // leave().
    const auto it = std::find(in_flight_.begin(), in_flight_.end(), std::this_thread::get_id());
    if (it != in_flight_.end())
        in_flight_.erase(it);
    cv_.notify_all();
}

void DelegateHandle::close()
{
    std::unique_lock lock(m_);
    target_ = nullptr;
    const auto self = std::this_thread::get_id();
    cv_.wait(lock, [&] {
        return std::all_of(in_flight_.begin(), in_flight_.end(), [&](std::thread::id t) { return t == self; });
    });
}

zokSleepDelegate* DelegateHandle::target() const
{
    std::lock_guard lock(m_);
    return target_;
}
