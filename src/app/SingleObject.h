#pragma once
#include <atomic>
#include <memory>
#include <mutex>

// Creation of the program's single objects: created on first use, never
// destroyed. The pointer is stored before the extra steps run, so an extra step
// that reaches the same accessor again takes the fast path instead of waiting on
// the (non-recursive) mutex its own thread holds. A constructor that throws
// leaves the pointer null, so a later call tries again.
template <typename T>
class SingleObject
{
public:
    template <typename Extra>
    static T* instance(Extra extra)
    {
        T* existing = pointer().load(std::memory_order_acquire);
        if (existing)
            return existing;
        std::lock_guard<std::mutex> lock(mutex());
        existing = pointer().load(std::memory_order_acquire);
        if (!existing) {
            std::unique_ptr<T> created(new T());
            existing = created.release();
            pointer().store(existing, std::memory_order_release);
            extra(existing);
        }
        return existing;
    }

    static T* instance()
    {
        return instance([](T*) {});
    }

    // Whether the object has been created (tests and start-up order checks).
    static bool exists() { return pointer().load(std::memory_order_acquire) != nullptr; }

private:
    static std::atomic<T*>& pointer()
    {
        static std::atomic<T*> object{nullptr};
        return object;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
};
