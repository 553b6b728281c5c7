/*
 * Collects answers and events from different threads under a mutex and hands them to the page in
 * batches on the main thread. A push queues an item and posts a drain unless one is pending; the
 * drain swaps out the whole queue and evaluates one script for it. Without a view the items wait
 * until attach posts a new drain.
 */
#include "shell/outbox.hpp"

#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "shell/main_thread.hpp"

namespace hml::shell {

void Outbox::push_answer(std::uint64_t page, std::uint64_t id, bool ok, std::string json_text) {
    push({ok ? Kind::resolve : Kind::reject, page, id, {}, std::move(json_text)});
}

void Outbox::push_event(std::string event, std::string json_text) {
    push({Kind::event, 0, 0, std::move(event), std::move(json_text)});
}

void Outbox::next_page() { ++page_; }

void Outbox::push(Item item) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    items_.push_back(std::move(item));
    // One pending drain serves all items queued before it runs: three quick pushes post one task.
    // The task holds a shared pointer, so the outbox must be owned by one.
    if (drain_queued_) return;
    drain_queued_ = true;
    post_to_main([self = shared_from_this()] { self->drain(); });
}

void Outbox::attach(WebKitWebView* view) {
    view_ = view;
    std::lock_guard lock(mutex_);
    if (!items_.empty() && !drain_queued_) {
        drain_queued_ = true;
        post_to_main([self = shared_from_this()] { self->drain(); });
    }
}

void Outbox::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    items_.clear();
    view_ = nullptr;
}

void Outbox::drain() {
    std::deque<Item> batch;
    {
        std::lock_guard lock(mutex_);
        // Cleared under the same lock that takes the batch, so a later push posts its own drain
        // and no item is stranded.
        drain_queued_ = false;
        if (closed_ || !view_) return;
        batch.swap(items_);
    }
    if (batch.empty()) return;
    // The batch travels as a JSON string that the bridge parses, so no value is ever spliced into code.
    nlohmann::json list = nlohmann::json::array();
    // The lock is released by now, so a watcher may push again without deadlock.
    for (const Item& item : batch) {
        std::string kind(1, static_cast<char>(item.kind));
        if (item.kind == Kind::event) {
            if (watcher_) watcher_(item.event, item.json_text);
            list.push_back({kind, item.event, item.json_text});
        } else if (item.page == page_) {
            // An answer for a page that has gone is dropped: its id may be one of the new page's own calls.
            list.push_back({kind, item.id, item.json_text});
        }
    }
    if (list.empty()) return;
    const auto replace = nlohmann::json::error_handler_t::replace;
    std::string text = list.dump(-1, ' ', false, replace);
    // Dumping twice turns the array into a string literal: [["r",7,"null"]] is sent as
    // "[[\"r\",7,\"null\"]]". If the page has no such function, the batch is lost.
    std::string script = "(function(){var d=window[" + nlohmann::json(deliver_name_).dump() + "];if(d)d(" +
                         nlohmann::json(text).dump(-1, ' ', false, replace) + ");})();";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

}  // namespace hml::shell
