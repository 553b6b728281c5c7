#include "support/task_pool.hpp"

#include <utility>

namespace hml::support {

TaskPool::TaskPool(std::size_t keep_idle) : keep_idle_(keep_idle) {}

TaskPool::~TaskPool() { shutdown(); }

TaskPool::Threads TaskPool::take_ended() {
    Threads ended;
    ended.splice(ended.end(), ended_threads_);
    return ended;
}

void TaskPool::post(std::move_only_function<void()> task) {
    Threads ended;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;  // dropped like the queued ones
        queue_.push_back(std::move(task));
        if (queue_.size() > idle_) {
            auto self = threads_.emplace(threads_.end());
            try {
                *self = std::thread([this, self] { work(self); });
            } catch (...) {
                // No thread to spare now: the task waits for the next one that comes free.
                threads_.erase(self);
            }
        } else {
            wake_.notify_one();
        }
        ended = take_ended();
    }
    for (auto& t : ended) t.join();
}

void TaskPool::work(Threads::iterator self) {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!queue_.empty()) {
            auto task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            task();
            task = nullptr;  // what the task held goes before the lock is taken again
            lock.lock();
            continue;
        }
        if (idle_ >= keep_idle_) break;  // enough threads wait already
        ++idle_;
        wake_.wait(lock);
        --idle_;
    }
    ended_threads_.splice(ended_threads_.end(), threads_, self);
    ended_.notify_all();
}

void TaskPool::shutdown() {
    std::deque<std::move_only_function<void()>> dropped;
    Threads ended;
    {
        std::unique_lock lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
        wake_.notify_all();
        ended_.wait(lock, [this] { return threads_.empty(); });
        ended = take_ended();
    }
    for (auto& t : ended) t.join();
}

}  // namespace hml::support
