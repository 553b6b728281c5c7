/*
 * Writes a shell script that records its process id, does the given work and then polls for a hold
 * file. The test steers it through files alone: the pid file tells which process to look up in
 * /proc, and deleting the hold file lets the script leave its loop.
 */
#include "support/lingering_opener.hpp"

#include <fstream>

#include "support/child_process.hpp"

namespace hml::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

LingeringOpener::LingeringOpener(const fs::path& bin, const std::string& work, const std::string& name) {
    // The hold file must exist before the script can run, or its loop would end at once.
    write_bytes(dir_ / "hold", "");
    const std::string pid_file = (dir_ / "pid").string();
    const std::string hold = (dir_ / "hold").string();
    fs::create_directories(bin);
    // The id is written to a ".new" file and moved into place, so a reader that sees the pid file
    // finds it complete. The loop's 6000 turns of 0.05 s make the 5 minutes.
    std::ofstream(bin / name) << "#!/bin/sh\nPATH=/usr/bin:/bin\necho $$ > '" << pid_file << ".new' && mv '" << pid_file
                              << ".new' '" << pid_file << "'\n"
                              << work << "\ni=0\nwhile [ -e '" << hold << "' ] && [ $i -lt 6000 ]; do\n"
                              << "    sleep 0.05\n    i=$((i + 1))\ndone\n";
    fs::permissions(bin / name, fs::perms::owner_all);
}

LingeringOpener::~LingeringOpener() {
    // Release comes first, or the wait below would run against a script still held.
    release();
    // Ended is enough: once its starter is gone it is init's to reap.
    if (fs::exists(dir_ / "pid")) (void)wait_until([&] { return !alive(); }, 10s, 20ms);
}

std::optional<pid_t> LingeringOpener::pid() const {
    if (!wait_until([&] { return fs::exists(dir_ / "pid"); }, 10s, 20ms)) return std::nullopt;
    return static_cast<pid_t>(std::stol(read_bytes(dir_ / "pid")));
}

bool LingeringOpener::alive() const {
    auto id = pid();
    if (!id) return false;
    // "<pid> (<name>) <state> ...": the name may hold spaces, the state follows its closing parenthesis.
    std::string stat = read_bytes("/proc/" + std::to_string(*id) + "/stat");
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

void LingeringOpener::release() {
    std::error_code ec;
    fs::remove(dir_ / "hold", ec);
}

bool LingeringOpener::gone(std::chrono::milliseconds limit) const {
    auto id = pid();
    if (!id) return false;
    // A zombie keeps its /proc entry until it is reaped, so this waits for more than alive()
    // turning false.
    const fs::path proc = "/proc/" + std::to_string(*id);
    return wait_until([&] { return !fs::exists(proc); }, limit, 20ms);
}

}  // namespace hml::test
