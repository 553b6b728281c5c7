#include "shell/desktop_theme.hpp"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "shell/session_bus_address.hpp"

namespace hml::shell {

struct ColorSchemeWatch::State {
    std::mutex mutex;
    bool stopping = false;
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
constexpr int call_timeout_ms = 5000;

constexpr const char* change_rule =
    "type='signal',sender='org.freedesktop.portal.Desktop',interface='org.freedesktop.portal.Settings',"
    "member='SettingChanged',path='/org/freedesktop/portal/desktop',arg0='org.freedesktop.appearance',"
    "arg1='color-scheme'";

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

struct Answer {
    std::optional<ColorScheme> scheme;
    bool may_try_read = false;  // the portal answered with an error, so an older method may still know it
    std::string sender;
    dbus_uint32_t serial = 0;
};

Answer ask(DBusConnection* bus, const char* method) {
    Answer answer;
    DBusMessage* call = dbus_message_new_method_call(portal_name, portal_path, settings_interface, method);
    if (!call) return answer;
    dbus_message_append_args(call, DBUS_TYPE_STRING, &appearance, DBUS_TYPE_STRING, &color_scheme_key,
                             DBUS_TYPE_INVALID);
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, call_timeout_ms, &error);
    dbus_message_unref(call);
    if (!reply) {
        // A time-out is a silent portal, which the older method would not answer either.
        answer.may_try_read = dbus_error_is_set(&error) && !dbus_error_has_name(&error, DBUS_ERROR_NO_REPLY) &&
                              !dbus_error_has_name(&error, DBUS_ERROR_TIMEOUT) &&
                              !dbus_error_has_name(&error, DBUS_ERROR_DISCONNECTED) &&
                              dbus_connection_get_is_connected(bus);
        dbus_error_free(&error);
        return answer;
    }
    DBusMessageIter iter;
    if (dbus_message_iter_init(reply, &iter)) answer.scheme = scheme_in(&iter);
    if (const char* sender = dbus_message_get_sender(reply)) answer.sender = sender;
    answer.serial = dbus_message_get_serial(reply);
    dbus_message_unref(reply);
    return answer;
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

void close_bus(DBusConnection* bus) {
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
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

void follow(ColorSchemeWatch::State& state, DBusConnection* bus, const std::function<void(ColorScheme)>& on_scheme) {
    DBusError error;
    dbus_error_init(&error);
    if (!dbus_bus_register(bus, &error)) {
        dbus_error_free(&error);
        return;
    }
    // Before the first read, so no change is missed in between; no reply is waited for.
    dbus_bus_add_match(bus, change_rule, nullptr);

    Answer answer = ask(bus, "ReadOne");
    if (!answer.scheme && answer.may_try_read && !stopping(state)) answer = ask(bus, "Read");
    if (answer.scheme) on_scheme(*answer.scheme);

    while (!stopping(state)) {
        DBusMessage* message = dbus_connection_pop_message(bus);
        if (!message) {
            if (!dbus_connection_read_write(bus, -1)) break;
            continue;
        }
        const std::optional<ColorScheme> scheme = changed_scheme(message);
        // A change the portal sent before its answer to the read is older than that answer.
        const char* sender = dbus_message_get_sender(message);
        const bool older = sender && sender == answer.sender && dbus_message_get_serial(message) < answer.serial;
        dbus_message_unref(message);
        if (scheme && !older) on_scheme(*scheme);
    }
}

void watch(ColorSchemeWatch::State& state, const std::function<void(ColorScheme)>& on_scheme) {
    const std::optional<std::string> address = session_bus_address();
    if (!address) return;
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_connection_open_private(address->c_str(), &error);
    if (!bus) {
        dbus_error_free(&error);
        return;
    }
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    if (publish_wake_fd(state, bus)) follow(state, bus, on_scheme);
    {
        std::lock_guard lock(state.mutex);
        if (state.wake_fd >= 0) ::close(state.wake_fd);
        state.wake_fd = -1;
    }
    close_bus(bus);
}

}  // namespace

ColorSchemeWatch::ColorSchemeWatch(std::function<void(ColorScheme)> on_scheme) : state_(std::make_shared<State>()) {
    // The connection lives on another thread than any other libdbus user in the process.
    dbus_threads_init_default();
    try {
        thread_ = std::thread([state = state_, on_scheme = std::move(on_scheme)] { watch(*state, on_scheme); });
    } catch (const std::system_error&) {
        // No thread to spare: the window keeps GTK's own choice.
    }
}

ColorSchemeWatch::~ColorSchemeWatch() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        if (state_->wake_fd >= 0) ::shutdown(state_->wake_fd, SHUT_RDWR);
    }
    if (thread_.joinable()) thread_.join();
}

}  // namespace hml::shell
