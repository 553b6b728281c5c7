// The desktop's light or dark preference, as its settings portal on the session bus tells it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace hml::shell {

enum class ColorScheme : std::uint32_t { no_preference = 0, prefer_dark = 1, prefer_light = 2 };

// Asks the portal on a thread of its own with a connection of its own, then follows the portal's changes.
// `on_scheme` is called on that thread, for the answer (however late, unless a change overtook it), for every
// change, and for the answer of a portal that starts anew; a missing or silent portal never calls it. Nothing here
// waits for the bus: a bus is never started, and the answer is taken whenever it comes.
class ColorSchemeWatch {
  public:
    // Changes heard while the answer is awaited are held back for up to `answer_wait` (the answer is newer).
    explicit ColorSchemeWatch(std::function<void(ColorScheme)> on_scheme,
                              std::chrono::milliseconds answer_wait = std::chrono::seconds(5));
    ColorSchemeWatch(const ColorSchemeWatch&) = delete;
    ColorSchemeWatch& operator=(const ColorSchemeWatch&) = delete;
    // Ends any wait on the bus at once and joins the thread; a thread still connecting to the bus, which cannot be
    // cut short, is left to end on its own and calls nothing back.
    ~ColorSchemeWatch();

    struct State;

  private:
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace hml::shell
