// A private D-Bus session bus for one test, and a stand-in for the desktop's settings portal on it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

typedef struct DBusConnection DBusConnection;
typedef struct DBusMessage DBusMessage;

namespace hml::test {

// Its own dbus-daemon, with no services it could start on its own (a desktop's real portal never joins it),
// listening in a temporary folder; stopped, and the folder removed, with the object.
class SessionBus {
  public:
    static std::expected<std::unique_ptr<SessionBus>, std::string> start();
    ~SessionBus();
    const std::string& address() const { return address_; }

  private:
    SessionBus() = default;
    TempDir dir_;
    std::optional<ChildProcess> daemon_;
    std::string address_;
};

// What the settings portal answers when asked for the appearance's colour scheme.
struct PortalAnswers {
    std::optional<std::uint32_t> color_scheme;  // nothing: the portal owns its name and never answers anything
    bool knows_read_one = true;                 // false: an older portal, which has only Read
    // A change the portal tells of just before its answer to the first read (one the answer has overtaken).
    std::optional<std::uint32_t> change_before_answer = std::nullopt;
    // How long each answer is held back (the value is the one when the question came); changes still go out.
    std::chrono::milliseconds answer_delay{0};
};

// The settings portal (org.freedesktop.portal.Desktop), served on `bus` by a thread of its own.
class FakeSettingsPortal {
  public:
    static std::expected<std::unique_ptr<FakeSettingsPortal>, std::string> start(const SessionBus& bus,
                                                                                 PortalAnswers answers);
    ~FakeSettingsPortal();

    // Answers `scheme` from now on and tells the bus it changed (SettingChanged).
    void change(std::uint32_t scheme);
    // The methods asked for so far, in order ("ReadOne", "Read").
    std::vector<std::string> calls() const;
    // How many answers, and how many changes, have gone out so far.
    std::size_t answers_sent() const;
    std::size_t changes_sent() const;

  private:
    FakeSettingsPortal() = default;
    void serve();
    void announce(std::uint32_t scheme);  // sends SettingChanged for the colour scheme

    DBusConnection* connection_ = nullptr;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    PortalAnswers answers_;
    std::vector<std::uint32_t> changes_;
    std::vector<std::string> calls_;
    std::size_t answers_sent_ = 0;
    std::size_t changes_sent_ = 0;
    struct HeldAnswer {
        std::chrono::steady_clock::time_point due;
        DBusMessage* reply;
    };
    std::vector<HeldAnswer> held_;  // serving thread only
    std::thread thread_;
};

}  // namespace hml::test
