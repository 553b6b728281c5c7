/*
 * Starts a private dbus-daemon and plays the settings portal on it from a single serving thread.
 * SessionBus::start yields the address that FakeSettingsPortal::start connects to; the portal
 * takes its name on the bus before its thread begins. After that only serve and announce use the
 * connection, until the destructor has joined the thread. The test's side talks to serve through
 * fields guarded by mutex_: change queues a value, serve sends it, and the counters tell when it
 * has gone.
 */
#include "support/session_bus.hpp"

#include <dbus/dbus.h>

#include <chrono>
#include <cstring>
#include <utility>

namespace hml::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_interface = "org.freedesktop.portal.Settings";

// With unix:dir the daemon picks the socket's name in the folder itself, which is why start has to
// read the address from its output. The policy lets any client own any name and send to any other.
std::string bus_config(const std::filesystem::path& dir) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir=" +
           dir.string() +
           "</listen><auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
}

// Appends `scheme` to `message` as a variant, wrapped in `wraps` more variants.
void append_scheme(DBusMessage* message, std::uint32_t scheme, int wraps) {
    // A container's signature describes what is inside it: "v" for the outer levels, "u" for the
    // innermost. With wraps = 1, levels[0] opens with "v" and levels[1] with "u", the number goes
    // into levels[1], then levels[1] closes into levels[0] and that into top. The three levels
    // allow wraps up to 2.
    DBusMessageIter top;
    dbus_message_iter_init_append(message, &top);
    DBusMessageIter levels[3];
    DBusMessageIter* outer = &top;
    for (int i = 0; i <= wraps; ++i) {
        const char* signature = i == wraps ? "u" : "v";
        dbus_message_iter_open_container(outer, DBUS_TYPE_VARIANT, signature, &levels[i]);
        outer = &levels[i];
    }
    dbus_message_iter_append_basic(outer, DBUS_TYPE_UINT32, &scheme);
    for (int i = wraps; i >= 0; --i) dbus_message_iter_close_container(i == 0 ? &top : &levels[i - 1], &levels[i]);
}

bool asks_for_color_scheme(DBusMessage* call) {
    const char* group = nullptr;
    const char* key = nullptr;
    // False also when the arguments are not two strings. Both strings belong to the message and
    // must not be freed.
    return dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &group, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID) &&
           std::strcmp(group, "org.freedesktop.appearance") == 0 && std::strcmp(key, "color-scheme") == 0;
}

}  // namespace

std::expected<std::unique_ptr<SessionBus>, std::string> SessionBus::start() {
    std::unique_ptr<SessionBus> bus(new SessionBus);
    const auto config = bus->dir_ / "bus.conf";
    write_bytes(config, bus_config(bus->dir_.path()));
    ChildOptions options;
    // Without forking, the daemon stays the very process that daemon_ holds, so stopping that one
    // ends it.
    options.argv = {"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--print-address", "--nofork"};
    auto daemon = ChildProcess::start(options);
    if (!daemon) return std::unexpected(daemon.error());
    bus->daemon_.emplace(std::move(*daemon));
    // Waits for a whole line, since the address may arrive in pieces, and gives up early if the
    // daemon exits.
    wait_until([&] { return bus->daemon_->stdout_text().find('\n') != std::string::npos || !bus->daemon_->running(); },
               10s, 20ms);
    const std::string printed = bus->daemon_->stdout_text();
    if (printed.find('\n') == std::string::npos) {
        return std::unexpected("dbus-daemon gave no address: " + bus->daemon_->stderr_text());
    }
    bus->address_ = printed.substr(0, printed.find('\n'));
    return bus;
}

SessionBus::~SessionBus() {
    // Runs before the members are destroyed, so the daemon is stopped while its folder still
    // exists.
    if (daemon_) daemon_->stop(5s);
}

std::expected<std::unique_ptr<FakeSettingsPortal>, std::string> FakeSettingsPortal::start(const SessionBus& bus,
                                                                                          PortalAnswers answers) {
    dbus_threads_init_default();
    std::unique_ptr<FakeSettingsPortal> portal(new FakeSettingsPortal);
    portal->answers_ = answers;
    DBusError error;
    dbus_error_init(&error);
    // A private connection is shared with no other user of libdbus in this process, and its owner
    // must close it before dropping the last reference.
    portal->connection_ = dbus_connection_open_private(bus.address().c_str(), &error);
    // Keeps the loss of the bus from ending the whole test process.
    if (portal->connection_) dbus_connection_set_exit_on_disconnect(portal->connection_, FALSE);
    // A connection opened by address has to register with the bus before it can ask for a name.
    // Without queueing, a name that has an owner is refused at once; that sets no error, hence the
    // fallback text below.
    if (portal->connection_ && dbus_bus_register(portal->connection_, &error) &&
        dbus_bus_request_name(portal->connection_, portal_name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) ==
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        // Served from its own thread only from here on.
        portal->thread_ = std::thread([p = portal.get()] { p->serve(); });
        return portal;
    }
    // Copied before the error, which owns the message, is freed.
    std::string why = dbus_error_is_set(&error) ? error.message : "the portal's name is taken";
    dbus_error_free(&error);
    if (portal->connection_) {
        dbus_connection_close(portal->connection_);
        dbus_connection_unref(portal->connection_);
        // The destructor still runs on this half-built portal and must not close the connection
        // again.
        portal->connection_ = nullptr;
    }
    return std::unexpected(why);
}

FakeSettingsPortal::~FakeSettingsPortal() {
    // The order matters: held_ and the connection belong to the serving thread until it is joined.
    // Answers still held then are dropped unsent.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (const HeldAnswer& held : held_) dbus_message_unref(held.reply);
    if (connection_) {
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }
}

// Leaves the connection alone: the new answer and the queued signal are set under one lock, and
// serve sends the signal on its next pass.
void FakeSettingsPortal::change(std::uint32_t scheme) {
    std::lock_guard lock(mutex_);
    answers_.color_scheme = scheme;
    changes_.push_back(scheme);
}

std::vector<std::string> FakeSettingsPortal::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

// Counts error replies too.
std::size_t FakeSettingsPortal::answers_sent() const {
    std::lock_guard lock(mutex_);
    return answers_sent_;
}

// Counts only what change queued, not the signal sent ahead of a first answer.
std::size_t FakeSettingsPortal::changes_sent() const {
    std::lock_guard lock(mutex_);
    return changes_sent_;
}

void FakeSettingsPortal::announce(std::uint32_t scheme) {
    DBusMessage* signal = dbus_message_new_signal(portal_path, settings_interface, "SettingChanged");
    const char* group = "org.freedesktop.appearance";
    const char* key = "color-scheme";
    dbus_message_append_args(signal, DBUS_TYPE_STRING, &group, DBUS_TYPE_STRING, &key, DBUS_TYPE_INVALID);
    append_scheme(signal, scheme, 0);
    // The connection keeps its own reference to a queued message, so ours can be dropped right
    // after.
    dbus_connection_send(connection_, signal, nullptr);
    dbus_message_unref(signal);
}

void FakeSettingsPortal::serve() {
    // Waits at most 20 ms, so stop_, new changes and due answers are looked at often. The pop loop
    // below empties the queue on each pass; a call left there would be dispatched here and, as no
    // handler is registered, answered by libdbus as an unknown method.
    while (!stop_ && dbus_connection_read_write_dispatch(connection_, 20)) {
        std::vector<std::uint32_t> changes;
        {
            std::lock_guard lock(mutex_);
            // Taken in one swap so that the sending is done without the lock.
            changes.swap(changes_);
        }
        for (std::uint32_t scheme : changes) announce(scheme);
        if (!changes.empty()) {
            // Flushed before the count goes up, so a test that sees the new count knows the
            // signals were written out.
            dbus_connection_flush(connection_);
            std::lock_guard lock(mutex_);
            changes_sent_ += changes.size();
        }
        const auto now = std::chrono::steady_clock::now();
        // The predicate also does the sending: an answer that is due goes out, loses our reference
        // and is then erased.
        std::erase_if(held_, [&](const HeldAnswer& held) {
            if (held.due > now) return false;
            dbus_connection_send(connection_, held.reply, nullptr);
            dbus_message_unref(held.reply);
            std::lock_guard lock(mutex_);
            ++answers_sent_;
            return true;
        });
        while (DBusMessage* call = dbus_connection_pop_message(connection_)) {
            // Signals from the bus, such as the one about the acquired name, end here and are not
            // recorded as calls.
            if (dbus_message_get_type(call) != DBUS_MESSAGE_TYPE_METHOD_CALL) {
                dbus_message_unref(call);
                continue;
            }
            const std::string member = dbus_message_get_member(call) ? dbus_message_get_member(call) : "";
            std::optional<std::uint32_t> scheme;
            bool knows_read_one = true;
            std::chrono::milliseconds delay{0};
            {
                // One consistent copy for this call: a later change does not alter its answer,
                // even one held back. The call is recorded even if it gets no answer.
                std::lock_guard lock(mutex_);
                calls_.push_back(member);
                scheme = answers_.color_scheme;
                knows_read_one = answers_.knows_read_one;
                delay = answers_.answer_delay;
            }
            DBusMessage* reply = nullptr;
            const bool settings = dbus_message_has_interface(call, settings_interface);
            if (!scheme) {
                // A silent portal: the call stays unanswered.
            } else if (settings && ((member == "ReadOne" && knows_read_one) || member == "Read") &&
                       asks_for_color_scheme(call)) {
                std::optional<std::uint32_t> overtaken;
                {
                    std::lock_guard lock(mutex_);
                    // Emptied as it is read, so only the first read is preceded by this signal.
                    overtaken = std::exchange(answers_.change_before_answer, std::nullopt);
                }
                // Sent even when the answer is delayed. With change_before_answer 1 and
                // color_scheme 2, the client hears 1 first and then gets 2 as its answer.
                if (overtaken) announce(*overtaken);
                reply = dbus_message_new_method_return(call);
                // Read puts the value in one more variant than ReadOne does.
                append_scheme(reply, *scheme, member == "Read" ? 1 : 0);
            } else {
                // Reached by ReadOne on an older portal, by a read of another setting and by any
                // other method.
                reply = dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "no such method");
            }
            if (reply && delay > 0ms) {
                // The reply's reference passes to held_, and is dropped when the answer is sent or
                // by the destructor.
                held_.push_back({std::chrono::steady_clock::now() + delay, reply});
            } else if (reply) {
                dbus_connection_send(connection_, reply, nullptr);
                dbus_message_unref(reply);
                std::lock_guard lock(mutex_);
                ++answers_sent_;
            }
            dbus_message_unref(call);
        }
    }
}

}  // namespace hml::test
