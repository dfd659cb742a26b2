// A large table that goes back to the system whole when let go.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <utility>

namespace keyed_archive::detail {

// An array of n value-initialised T. A large one is a mapping of its own,
// faulted in when made and given back whole when let go: the large tables of
// a big archive do not stay behind in the heap. A small one is on the heap,
// whose memory is reused at once (a mapping each would fault in fresh pages,
// and unmapping it interrupts every thread of the process).
template <class T>
class BigArray {
public:
    BigArray() = default;
    BigArray(const BigArray&) = delete;
    BigArray& operator=(const BigArray&) = delete;
    BigArray(BigArray&& o) noexcept { *this = std::move(o); }
    BigArray& operator=(BigArray&& o) noexcept
    {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        return *this;
    }
    ~BigArray() { reset(0); }

    void reset(size_t n)
    {
        if (data_) {
            for (size_t i = 0; i < size_; ++i)
                data_[i].~T();
            if (size_ * sizeof(T) < kMapped)
                ::operator delete(data_);
            else
                munmap(data_, size_ * sizeof(T));
            data_ = nullptr;
            size_ = 0;
        }
        if (n == 0)
            return;
        void* p;
        if (n * sizeof(T) < kMapped) {
            p = ::operator new(n * sizeof(T));
        } else {
            p = mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
        }
        data_ = static_cast<T*>(p);
        size_ = n;
        for (size_t i = 0; i < n; ++i)
            new (data_ + i) T();
    }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

private:
    static constexpr size_t kMapped = 4u << 20;
    T* data_ = nullptr;
    size_t size_ = 0;
};

} // namespace keyed_archive::detail
