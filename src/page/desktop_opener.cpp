#include "page/desktop_opener.hpp"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "support/process.hpp"

namespace hml::page {
namespace {

struct Outcome {
    bool ok = false;
    bool timed_out = false;
    std::string failure;
};

Outcome run_one(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds limit) {
    support::SpawnOptions options{.argv = {program}};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.out = support::Stream::null();
    options.err = support::Stream::null();
    // Own process group, so a hung opener is killed with its helpers.
    options.new_process_group = true;
    auto child = support::spawn(options);
    if (!child) return {false, false, program + ": " + core::error_from_errno(child.error().value()).message};

    const support::WaitResult end = child->wait(support::deadline_after(limit));
    if (end.end == support::WaitEnd::timed_out) {
        ::kill(-child->pid(), SIGKILL);
        (void)child->kill(SIGKILL);
        (void)child->wait();
        return {false, true, program + " did not exit within " + std::to_string(limit.count()) + " ms"};
    }
    if (end.end != support::WaitEnd::exited) return {false, false, program + ": its exit status was lost"};
    if (end.status.success()) return {true, false, {}};
    if (end.status.signal != 0)
        return {false, false, program + " was ended by signal " + std::to_string(end.status.signal)};
    return {false, false, program + " exited with status " + std::to_string(end.status.code.value_or(0))};
}

bool text_mentions_wsl(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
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
        if (outcome.timed_out) break;  // it may still be opening the folder; a second opener would open it twice
    }
    return std::unexpected(core::error_new_owned("io", std::move(last)));
}

}  // namespace hml::page
