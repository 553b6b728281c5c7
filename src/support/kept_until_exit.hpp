// An owner for what must stay until the process is gone: what it is handed is never destroyed, not even by the
// destructors that run at exit. It lives in static storage, so what it keeps stays reachable to the leak checker.
#pragma once

#include <mutex>
#include <vector>

namespace hml::support {

template <class T>
class KeptUntilExit {
  public:
    constexpr KeptUntilExit() : items_() {}
    KeptUntilExit(const KeptUntilExit&) = delete;
    KeptUntilExit& operator=(const KeptUntilExit&) = delete;
    ~KeptUntilExit() {}  // the items are left alone on purpose

    void keep(T item) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
    }

  private:
    std::mutex mutex_;
    union {
        std::vector<T> items_;
    };
};

}  // namespace hml::support
