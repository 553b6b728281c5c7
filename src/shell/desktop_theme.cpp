#include "shell/desktop_theme.hpp"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "shell/session_bus_address.hpp"

namespace hml::shell {

struct ColorSchemeWatch::State {
    std::mutex mutex;
    bool stopping = false;
    // Inside libdbus's connect, which nothing can cut short (a bus whose queue is full, a host that never answers).
    bool connecting = false;
    // A duplicate of the connection's socket: shutting it down ends whatever libdbus waits for on it, and the
    // number stays ours until the thread is done, even after libdbus has closed its own.
    int wake_fd = -1;
};

namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";
constexpr const char* appearance = "org.freedesktop.appearance";
constexpr const char* color_scheme_key = "color-scheme";

constexpr const char* change_rule =
    "type='signal',sender='org.freedesktop.portal.Desktop',interface='org.freedesktop.portal.Settings',"
    "member='SettingChanged',path='/org/freedesktop/portal/desktop',arg0='org.freedesktop.appearance',"
    "arg1='color-scheme'";
constexpr const char* owner_rule =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.freedesktop.portal.Desktop'";

using Clock = std::chrono::steady_clock;

struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

struct ConnectionClose {
    void operator()(DBusConnection* bus) const {
        dbus_connection_close(bus);
        dbus_connection_unref(bus);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionClose>;

ColorScheme scheme_from(std::uint32_t value) {
    switch (value) {
        case 1:
            return ColorScheme::prefer_dark;
        case 2:
            return ColorScheme::prefer_light;
        default:
            return ColorScheme::no_preference;
    }
}

// The number inside `iter`'s variant; ReadOne gives v(u), the older Read one variant more.
std::optional<ColorScheme> scheme_in(DBusMessageIter* iter) {
    DBusMessageIter inner = *iter;
    for (int depth = 0; depth < 3 && dbus_message_iter_get_arg_type(&inner) == DBUS_TYPE_VARIANT; ++depth) {
        DBusMessageIter next;
        dbus_message_iter_recurse(&inner, &next);
        inner = next;
    }
    if (dbus_message_iter_get_arg_type(&inner) != DBUS_TYPE_UINT32) return std::nullopt;
    dbus_uint32_t value = 0;
    dbus_message_iter_get_basic(&inner, &value);
    return scheme_from(value);
}

std::optional<ColorScheme> changed_scheme(DBusMessage* message) {
    if (!dbus_message_is_signal(message, settings_interface, "SettingChanged")) return std::nullopt;
    DBusMessageIter iter;
    if (!dbus_message_iter_init(message, &iter)) return std::nullopt;
    for (const char* expected : {appearance, color_scheme_key}) {
        if (dbus_message_iter_get_arg_type(&iter) != DBUS_TYPE_STRING) return std::nullopt;
        const char* text = nullptr;
        dbus_message_iter_get_basic(&iter, &text);
        if (std::strcmp(text, expected) != 0 || !dbus_message_iter_next(&iter)) return std::nullopt;
    }
    return scheme_in(&iter);
}

// Gives the stopping side a way to end any wait on `bus`; false when it is already stopping, or when nothing could
// wake a wait on this connection (it is not used then, so the window's closing never waits on it).
bool publish_wake_fd(ColorSchemeWatch::State& state, DBusConnection* bus) {
    int fd = -1;
    const int wake = dbus_connection_get_socket(bus, &fd) ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    std::lock_guard lock(state.mutex);
    if (state.stopping || wake < 0) {
        if (wake >= 0) ::close(wake);
        return false;
    }
    state.wake_fd = wake;
    return true;
}

bool stopping(ColorSchemeWatch::State& state) {
    std::lock_guard lock(state.mutex);
    return state.stopping;
}

// The read of the current value in flight, and what was heard meanwhile.
struct Read {
    const char* method = nullptr;  // none in flight
    dbus_uint32_t serial = 0;
    Clock::time_point deadline;
    // A change heard while the answer is awaited in time: the portal sent it before its answer, so the answer is
    // the newer one.
    std::optional<ColorScheme> held;
    bool late = false;       // the wait is over: changes are taken as they come
    bool overtaken = false;  // a change was taken while the answer was late: the answer is older than what shows
};

// Sends the question without waiting for its answer, which the loop below takes whenever it comes.
bool send_read(DBusConnection* bus, const char* method, std::chrono::milliseconds answer_wait, Read& read) {
    const Message call(dbus_message_new_method_call(portal_name, portal_path, settings_interface, method));
    if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &appearance, DBUS_TYPE_STRING,
                                           &color_scheme_key, DBUS_TYPE_INVALID)) {
        return false;
    }
    dbus_uint32_t serial = 0;
    if (!dbus_connection_send(bus, call.get(), &serial)) return false;
    read.method = method;
    read.serial = serial;
    read.deadline = Clock::now() + answer_wait;
    return true;
}

// A time-out, a lost bus or a portal that went away: the older method would not answer either.
bool may_try_read(DBusConnection* bus, DBusMessage* error) {
    const char* name = dbus_message_get_error_name(error);
    if (!name || !dbus_connection_get_is_connected(bus)) return false;
    for (const char* final : {DBUS_ERROR_NO_REPLY, DBUS_ERROR_TIMEOUT, DBUS_ERROR_DISCONNECTED}) {
        if (std::strcmp(name, final) == 0) return false;
    }
    return true;
}

// The portal's name has a new owner (a restart, or a first start after ours).
bool portal_has_new_owner(DBusMessage* message) {
    if (!dbus_message_is_signal(message, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) return false;
    const char* name = nullptr;
    const char* old_owner = nullptr;
    const char* new_owner = nullptr;
    return dbus_message_get_args(message, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner,
                                 DBUS_TYPE_STRING, &new_owner, DBUS_TYPE_INVALID) &&
           std::strcmp(name, portal_name) == 0 && new_owner[0] != '\0';
}

class Follower {
  public:
    Follower(DBusConnection* bus, std::chrono::milliseconds answer_wait,
             const std::function<void(ColorScheme)>& on_scheme)
        : bus_(bus), answer_wait_(answer_wait), on_scheme_(on_scheme) {}

    void ask() {
        take_held();
        read_ = {};
        send_read(bus_, "ReadOne", answer_wait_, read_);
    }

    // Milliseconds until the answer's wait ends, -1 when nothing is awaited in time.
    int wait_ms() {
        if (!read_.method || read_.late) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(read_.deadline - Clock::now()).count();
        if (left > 0) return static_cast<int>(left);
        // No answer in time: what was held shows now, and the answer is still taken if nothing overtakes it.
        read_.late = true;
        read_.overtaken = take_held();
        return -1;
    }

    void handle(DBusMessage* message) {
        if (read_.method && dbus_message_get_reply_serial(message) == read_.serial) return answered(message);
        if (portal_has_new_owner(message)) return ask();
        const std::optional<ColorScheme> scheme = changed_scheme(message);
        if (!scheme) return;
        if (read_.method && !read_.late) {
            read_.held = scheme;
            return;
        }
        if (read_.method) read_.overtaken = true;
        on_scheme_(*scheme);
    }

  private:
    bool take_held() {
        const std::optional<ColorScheme> held = std::exchange(read_.held, std::nullopt);
        if (held) on_scheme_(*held);
        return held.has_value();
    }

    void answered(DBusMessage* message) {
        if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_ERROR) {
            // An older portal has only Read.
            if (std::strcmp(read_.method, "ReadOne") == 0 && may_try_read(bus_, message) &&
                send_read(bus_, "Read", answer_wait_, read_)) {
                return;
            }
            take_held();
            read_ = {};
            return;
        }
        std::optional<ColorScheme> scheme;
        DBusMessageIter iter;
        if (dbus_message_iter_init(message, &iter)) scheme = scheme_in(&iter);
        if (read_.overtaken) scheme.reset();
        if (scheme) {
            read_.held.reset();
            on_scheme_(*scheme);
        }
        take_held();
        read_ = {};
    }

    DBusConnection* bus_;
    const std::chrono::milliseconds answer_wait_;
    const std::function<void(ColorScheme)>& on_scheme_;
    Read read_;
};

void follow(ColorSchemeWatch::State& state, DBusConnection* bus, std::chrono::milliseconds answer_wait,
            const std::function<void(ColorScheme)>& on_scheme) {
    DBusError error;
    dbus_error_init(&error);
    if (!dbus_bus_register(bus, &error)) {
        dbus_error_free(&error);
        return;
    }
    // Before the first read, so no change is missed in between; no reply is waited for.
    dbus_bus_add_match(bus, change_rule, nullptr);
    dbus_bus_add_match(bus, owner_rule, nullptr);

    Follower follower(bus, answer_wait, on_scheme);
    follower.ask();
    while (!stopping(state)) {
        const int wait = follower.wait_ms();
        if (const Message message{dbus_connection_pop_message(bus)}) {
            follower.handle(message.get());
        } else if (!dbus_connection_read_write(bus, wait)) {
            break;
        }
    }
}

void watch(ColorSchemeWatch::State& state, std::chrono::milliseconds answer_wait,
           const std::function<void(ColorScheme)>& on_scheme) {
    const std::optional<std::string> address = session_bus_address();
    if (!address) return;
    {
        std::lock_guard lock(state.mutex);
        if (state.stopping) return;
        state.connecting = true;
    }
    DBusError error;
    dbus_error_init(&error);
    const Connection bus(dbus_connection_open_private(address->c_str(), &error));
    {
        std::lock_guard lock(state.mutex);
        state.connecting = false;
    }
    if (!bus) {
        dbus_error_free(&error);
        return;
    }
    dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);
    if (publish_wake_fd(state, bus.get())) follow(state, bus.get(), answer_wait, on_scheme);
    {
        std::lock_guard lock(state.mutex);
        if (state.wake_fd >= 0) ::close(state.wake_fd);
        state.wake_fd = -1;
    }
}

}  // namespace

ColorSchemeWatch::ColorSchemeWatch(std::function<void(ColorScheme)> on_scheme, std::chrono::milliseconds answer_wait)
    : state_(std::make_shared<State>()) {
    // The connection lives on another thread than any other libdbus user in the process.
    dbus_threads_init_default();
    try {
        thread_ = std::thread(
            [state = state_, answer_wait, on_scheme = std::move(on_scheme)] { watch(*state, answer_wait, on_scheme); });
    } catch (const std::system_error&) {
        // No thread to spare: the window keeps GTK's own choice.
    }
}

ColorSchemeWatch::~ColorSchemeWatch() {
    bool connecting = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        if (state_->wake_fd >= 0) ::shutdown(state_->wake_fd, SHUT_RDWR);
        connecting = state_->connecting;
    }
    if (!thread_.joinable()) return;
    // A connect still under way may last minutes: the thread is left to end by itself once it returns, and touches
    // nothing but what it owns (the state, the callback, its connection), calling nobody back.
    if (connecting) {
        thread_.detach();
    } else {
        thread_.join();
    }
}

}  // namespace hml::shell
