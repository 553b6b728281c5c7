// The webview application shell: one GTK window showing a page served from an embedded table,
// a bridge object in the page, custom URI schemes, commands, events, exit and restart.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "shell/assets.hpp"

namespace asio {
class thread_pool;
}

namespace hml::shell {

struct WindowConfig {
    std::string label = "main";
    std::string title;
    std::string url_path = "/index.html";  // key of the embedded page shown first
    int width = 800, height = 600;
    int min_width = 0, min_height = 0;
    std::uint8_t background[4] = {255, 255, 255, 255};  // RGBA
    bool resizable = true;
    bool decorations = true;
    bool zoom_hotkeys = false;
    bool drag_drop_native = false;  // false: dropped files reach the page as ordinary drop events
};

struct PackageInfo {
    std::string name;
    std::string version;
    std::string authors;
    std::string description;
    std::string package_name;
};

// Everything the shell needs before it opens its window; built once, read-only afterwards.
struct Context {
    std::string product_name;
    std::string identifier;
    PackageInfo package;
    WindowConfig window;
    std::string csp;  // sent with HTML files, extended only by a script directive for the bridge
    const Assets* assets = nullptr;
    std::span<const std::uint8_t> icon_rgba;  // width*height*4 bytes, row by row from the top left
    int icon_width = 0, icon_height = 0;
};

// The scheme under which the page's own origin is served: "<app_scheme>://localhost/".
inline constexpr std::string_view app_scheme = "hmapp";
std::string app_origin();  // "hmapp://localhost"

class AppHandle;

// Settles one page call exactly once, from any thread. The answer travels through the main-thread
// queue that also carries events, so the page sees both in the order they were queued.
class Responder {
  public:
    Responder() = default;
    Responder(Responder&&) noexcept;
    Responder& operator=(Responder&&) noexcept;
    Responder(const Responder&) = delete;
    Responder& operator=(const Responder&) = delete;
    ~Responder();  // an unanswered call is rejected with a plain text, so no promise hangs

    void resolve(std::string json_text);  // the result's JSON text ("null" for no value)
    void reject(nlohmann::json value);    // an Error object, or a plain JSON string from the shell
    bool answered() const;

    struct Channel;
    explicit Responder(std::shared_ptr<Channel> channel, std::uint64_t id);

  private:
    std::shared_ptr<Channel> channel_;
    std::uint64_t id_ = 0;
};

struct Invocation;
struct SchemeRequest;

using SetupHook = std::function<std::expected<void, std::string>(AppHandle&)>;
// Returns false for an unknown command; the shell then rejects it with a plain text naming it.
using InvokeHandler = std::function<bool(Invocation&)>;
// Called on the main thread; must return at once and answer through the request's responder later.
using SchemeHandler = std::function<void(SchemeRequest)>;
// Sees each event on the main thread as it is handed to the page: its name and its payload's JSON text.
using EventWatcher = std::function<void(std::string_view event, std::string_view json_text)>;

// Copyable handle of the running application; every method may be called from any thread.
class AppHandle {
  public:
    struct Impl;
    AppHandle() = default;
    explicit AppHandle(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

    // The payload keeps its keys in the order they were put in, so the page reads them in that order.
    void emit(std::string_view event, nlohmann::ordered_json payload) const;
    void show_window() const;
    void hide_window() const;
    void focus_window() const;
    void exit(int code) const;  // ends the event loop; the process ends with `code`
    void restart() const;       // starts the same executable with the same arguments, then exits 0

    // The asynchronous runtime: command tasks, and a separate pool for blocking work.
    asio::thread_pool& blocking() const;
    void spawn(std::move_only_function<void()> task) const;

    // Managed state: one value per type, set by the setup hook, read by commands and schemes.
    template <class T>
    void manage(std::shared_ptr<T> value) const {
        put_state(typeid(T), std::static_pointer_cast<void>(std::move(value)));
    }
    template <class T>
    std::shared_ptr<T> state() const {
        return std::static_pointer_cast<T>(get_state(typeid(T)));
    }

    const Context& context() const;
    explicit operator bool() const { return impl_ != nullptr; }

  private:
    void put_state(std::type_index type, std::shared_ptr<void> value) const;
    std::shared_ptr<void> get_state(std::type_index type) const;
    std::shared_ptr<Impl> impl_;
};

struct Invocation {
    std::string command;
    nlohmann::json args;  // the page's argument object (anything else counts as an object without keys)
    AppHandle app;
    Responder responder;
};

struct SchemeResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// Answers one scheme request exactly once, from any thread (marshalled to the main thread).
class SchemeResponder {
  public:
    struct Pending;
    SchemeResponder() = default;
    explicit SchemeResponder(std::shared_ptr<Pending> pending) : pending_(std::move(pending)) {}
    SchemeResponder(SchemeResponder&&) noexcept = default;
    SchemeResponder& operator=(SchemeResponder&&) noexcept;  // an unanswered request replaced gets a 404
    ~SchemeResponder();                                      // an unanswered request gets a 404 with an empty body

    void respond(SchemeResponse response);

  private:
    std::shared_ptr<Pending> pending_;
};

struct SchemeRequest {
    std::string uri;     // the whole request URI
    std::string path;    // the URI's path, "/" when it has none (still percent-encoded)
    std::string method;  // "GET" for page loads
    AppHandle app;
    SchemeResponder responder;
};

class Builder {
  public:
    Builder();  // defaults: no schemes, a setup hook that succeeds, every command unknown
    Builder& register_uri_scheme_async(std::string name, SchemeHandler handler);
    Builder& setup(SetupHook hook);
    Builder& invoke_handler(InvokeHandler handler);
    Builder& watch_events(EventWatcher watcher);  // the whole-program test records what the page was sent

    // Builds the application and runs its event loop on this thread. Creates the window, then calls the
    // setup hook, then serves the page. Returns an error only when the application cannot be built or
    // started; otherwise it ends the process itself when the loop ends (exit code, restart, window closed).
    // A failed setup hook ends the process with "Failed to setup app: error encountered during setup hook: "
    // and the hook's text on standard error and exit status 101.
    std::expected<void, std::string> run(Context context);

    // For tests: like run(), but returns the exit code instead of ending the process.
    std::expected<int, std::string> run_returning(Context context);

  private:
    std::vector<std::pair<std::string, SchemeHandler>> schemes_;
    SetupHook setup_;
    InvokeHandler invoke_;
    EventWatcher watch_;
};

}  // namespace hml::shell
