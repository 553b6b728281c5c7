// Starting a program under test: its own environment, its output captured, waited for with a time-out.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace hml::test {

struct ChildOptions {
    std::vector<std::string> argv;  // argv[0] is the program's path
    // Changes on top of this process's environment: a value sets the variable, nullopt removes it.
    std::map<std::string, std::optional<std::string>> env;
    bool clear_env = false;     // start from an empty environment instead
    std::filesystem::path cwd;  // empty: this process's working directory
};

class ChildProcess {
  public:
    static std::expected<ChildProcess, std::string> start(const ChildOptions& options);

    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    ~ChildProcess();  // a child still running is killed and reaped

    pid_t pid() const;
    bool running();
    // The exit status (128 + signal number when a signal ended it), or nothing when `timeout` passed first.
    std::optional<int> wait_for(std::chrono::milliseconds timeout);
    // SIGTERM, then SIGKILL after `grace`; returns the status as wait_for does.
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(5));
    void send_signal(int sig);

    // What the child wrote so far (complete once it has ended).
    std::string stdout_text() const;
    std::string stderr_text() const;

    struct State;

  private:
    explicit ChildProcess(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Polls `done` every `step` until it holds or `timeout` passes; returns its last answer.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds step = std::chrono::milliseconds(100));

// The processes whose working folder is `folder` or below it: what a test's children left running there.
std::vector<pid_t> processes_working_in(const std::filesystem::path& folder);

// The processes whose environment holds `entry` ("NAME=value"): what a program started with it left running.
std::vector<pid_t> processes_with_environment(const std::string& entry);

// Runs a program to its end (with a time-out) and returns its standard output, or an error text.
std::expected<std::string, std::string> run_capture(const std::vector<std::string>& argv,
                                                    std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A screenshot of the whole X screen named by $DISPLAY (ImageMagick's `import -window root`).
std::expected<void, std::string> take_screenshot(const std::filesystem::path& png);

}  // namespace hml::test
