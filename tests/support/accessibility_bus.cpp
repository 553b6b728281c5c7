#include "support/accessibility_bus.hpp"

#include <dbus/dbus.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <utility>
#include <vector>

namespace hml::test {
namespace {

using namespace std::chrono_literals;

// Where Debian's at-spi2-core installs it (12 and 13 alike).
constexpr const char* bus_launcher = "/usr/libexec/at-spi-bus-launcher";

struct ConnectionClose {
    void operator()(DBusConnection* c) const {
        dbus_connection_close(c);
        dbus_connection_unref(c);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionClose>;

struct MessageUnref {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

class DBusErrorText {
  public:
    DBusErrorText() { dbus_error_init(&error_); }
    DBusErrorText(const DBusErrorText&) = delete;
    DBusErrorText& operator=(const DBusErrorText&) = delete;
    ~DBusErrorText() { dbus_error_free(&error_); }
    DBusError* get() { return &error_; }
    std::string text() const { return dbus_error_is_set(&error_) ? error_.message : "no answer"; }

  private:
    DBusError error_;
};

// org.a11y.Bus.GetAddress on the session bus; nothing while no launcher owns the name yet.
std::expected<std::string, std::string> ask_address(DBusConnection* session) {
    Message call(dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    DBusErrorText error;
    Message reply(dbus_connection_send_with_reply_and_block(session, call.get(), 10000, error.get()));
    const char* address = nullptr;
    if (!reply || !dbus_message_get_args(reply.get(), error.get(), DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID)) {
        return std::unexpected(error.text());
    }
    return std::string(address);
}

}  // namespace

std::expected<std::unique_ptr<AccessibilityBus>, std::string> AccessibilityBus::start(const SessionBus& bus) {
    std::unique_ptr<AccessibilityBus> a11y(new AccessibilityBus);
    ::chmod(a11y->dir_.path().c_str(), 0700);
    // No display: the launcher would publish the bus on the X server's root window, where it outlives the test.
    auto launcher = ChildProcess::start({{bus_launcher},
                                         {{"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                          {"XDG_RUNTIME_DIR", a11y->dir_.path().string()},
                                          {"DISPLAY", std::nullopt},
                                          {"WAYLAND_DISPLAY", std::nullopt}},
                                         false,
                                         a11y->dir_.path()});
    if (!launcher) return std::unexpected(launcher.error());
    a11y->launcher_.emplace(std::move(*launcher));

    DBusErrorText error;
    Connection session(dbus_connection_open_private(bus.address().c_str(), error.get()));
    if (!session) return std::unexpected("the session bus: " + error.text());
    dbus_connection_set_exit_on_disconnect(session.get(), FALSE);
    if (!dbus_bus_register(session.get(), error.get())) return std::unexpected("the session bus: " + error.text());
    std::string last;
    wait_until(
        [&] {
            auto address = ask_address(session.get());
            if (address)
                a11y->address_ = std::move(*address);
            else
                last = address.error();
            return address.has_value() || !a11y->launcher_->running();
        },
        60s, 100ms);
    if (a11y->address_.empty()) {
        return std::unexpected("no accessibility bus (" + last + "): " + a11y->launcher_->stderr_text());
    }
    return a11y;
}

AccessibilityBus::~AccessibilityBus() {
    if (!stopped_) stop();
}

void AccessibilityBus::stop() {
    stopped_ = true;
    if (!launcher_) return;
    // The launcher ends its bus daemon; the registry that daemon started stays for the session's life, so it and
    // whatever else still runs from this bus are ended here. The launcher's output is complete only once they
    // have all gone: they share its pipes.
    launcher_->send_signal(SIGTERM);
    wait_until([&] { return !launcher_->running(); }, 10s, 50ms);
    const std::string entry = runtime_entry();
    for (int sig : {SIGTERM, SIGKILL}) {
        for (pid_t pid : processes_with_environment(entry)) ::kill(pid, sig);
        if (wait_until([&] { return processes_with_environment(entry).empty(); }, 10s, 50ms)) break;
    }
    launcher_->stop(5s);
}

}  // namespace hml::test
