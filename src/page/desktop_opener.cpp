#include "page/desktop_opener.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "support/ascii_case.hpp"
#include "support/process.hpp"

namespace hml::page {
namespace {

struct Outcome {
    bool ok = false;
    std::string failure;
};

// Reaps an opener that outlived our wait once it ends, on a thread of its own, so it leaves no zombie and nothing
// waits for it. The exit status is of no interest by then. Without a thread to spare the zombie stays until this
// process exits (init reaps it then), which is still better than a frozen window or a closed browser.
void reap_when_it_ends(support::Child child) {
    try {
        std::thread([child = std::move(child)]() mutable { (void)child.wait(); }).detach();
    } catch (const std::system_error&) {
    }
}

Outcome run_one(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds limit) {
    support::SpawnOptions options{.argv = {program}};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.out = support::Stream::null();
    options.err = support::Stream::null();
    // What the opener starts belongs to the player, not to us: a session of its own spares it a terminal's
    // hang-up or Ctrl-C aimed at the launcher, and it is never killed, also not when its owner goes.
    options.new_session = true;
    options.kill_on_drop = false;
    auto child = support::spawn(options);
    if (!child) return {false, program + ": " + core::error_from_errno(child.error().value()).message};

    const support::WaitResult end = child->wait(support::deadline_after(limit));
    if (end.end == support::WaitEnd::timed_out) {
        // Still running: it runs the program itself in the foreground, as xdg-open does on a desktop it does not
        // know. A second opener would open the target twice.
        reap_when_it_ends(std::move(*child));
        return {true, {}};
    }
    if (end.end != support::WaitEnd::exited) return {false, program + ": its exit status was lost"};
    if (end.status.success()) return {true, {}};
    if (end.status.signal != 0) return {false, program + " was ended by signal " + std::to_string(end.status.signal)};
    return {false, program + " exited with status " + std::to_string(end.status.code.value_or(0))};
}

bool text_mentions_wsl(std::string_view kernel_text) {
    const std::string text = support::ascii_lower(kernel_text);
    return text.find("microsoft") != std::string::npos || text.find("wsl") != std::string::npos;
}

}  // namespace

std::vector<OpenerCandidate> opener_candidates(bool wsl) {
    std::vector<OpenerCandidate> list;
    if (wsl) list.push_back({"wslview", {}});
    list.push_back({"xdg-open", {}});
    list.push_back({"gio", {"open"}});
    list.push_back({"gnome-open", {}});
    list.push_back({"kde-open", {"--"}});
    return list;
}

bool running_under_wsl() {
    std::error_code ec;
    if (std::filesystem::exists("/proc/sys/fs/binfmt_misc/WSLInterop", ec)) return true;
    std::ifstream in("/proc/sys/kernel/osrelease");
    std::string release{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return text_mentions_wsl(release);
}

core::Result<void> open_with_desktop(const std::string& target, const std::vector<OpenerCandidate>& candidates,
                                     std::chrono::milliseconds limit) {
    std::string last = "no opener program to try";
    for (const auto& candidate : candidates) {
        auto args = candidate.leading;
        args.push_back(target);
        Outcome outcome = run_one(candidate.program, args, limit);
        if (outcome.ok) return {};
        last = std::move(outcome.failure);
    }
    return std::unexpected(core::error_new_owned(core::errors::io, std::move(last)));
}

}  // namespace hml::page
