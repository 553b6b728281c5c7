// The one main-thread FIFO that carries command answers and events to the page, in the order queued.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "shell/toolkit_types.hpp"

namespace hml::shell {

class Outbox : public std::enable_shared_from_this<Outbox> {
  public:
    enum class Kind : char { resolve = 'r', reject = 'j', event = 'e' };

    explicit Outbox(std::string deliver_name) : deliver_name_(std::move(deliver_name)) {}

    // Any thread. `json_text` is the value's JSON text; nothing is queued once the outbox is closed.
    // `page` is the page that made the call (see page()): an answer for a page that has gone is dropped.
    void push_answer(std::uint64_t page, std::uint64_t id, bool ok, std::string json_text);
    void push_event(std::string event, std::string json_text);

    // Main thread. The page shown now; next_page() when it has gone, since the next one numbers its calls anew.
    std::uint64_t page() const { return page_; }
    void next_page();

    // Main thread: where the batches go; nullptr holds them back (they are dropped on close).
    void attach(WebKitWebView* view);
    void close();

    // Set before the first event: sees each event as its batch goes to the page (main thread).
    void watch(std::function<void(std::string_view, std::string_view)> watcher) { watcher_ = std::move(watcher); }

  private:
    struct Item {
        Kind kind;
        std::uint64_t page;
        std::uint64_t id;
        std::string event;
        std::string json_text;
    };
    void push(Item item);
    void drain();

    const std::string deliver_name_;
    std::mutex mutex_;
    std::deque<Item> items_;
    bool drain_queued_ = false;
    bool closed_ = false;
    WebKitWebView* view_ = nullptr;  // main thread only
    std::uint64_t page_ = 0;         // main thread only
    std::function<void(std::string_view, std::string_view)> watcher_;
};

}  // namespace hml::shell
