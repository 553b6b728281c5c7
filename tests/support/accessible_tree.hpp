// A program's accessibility tree as a screen reader reads it over AT-SPI (libatspi), and the events it is sent.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _AtspiAccessible AtspiAccessible;

namespace hml::test {

class AccessibilityBus;

// The roles the tests look for; every other one reads as `other`.
enum class Role { entry, password, paragraph, button, status, other };

// One object of the tree: what a reader says of it, and the object itself to act on.
struct AccessibleNode {
    Role role = Role::other;
    std::string name;
    std::string description;
    std::string text;  // what its text interface holds (an entry's value, a paragraph's words)
    std::string id;    // the page element's id, where it has one
    bool invalid = false;
    std::shared_ptr<AtspiAccessible> object;
};

// libatspi's role number as one of the roles above.
Role role_from_atspi(int atspi_role);
// "entry", "password", ...: a role as one word, for the lines of the event listener.
const char* role_word(Role role);

// The test process's own connection to `bus` (libatspi keeps one per process: one reader at a time). libatspi
// handles events while a read waits for its answer, and with its cache turned off its bookkeeping of an event asks
// the program a question in the middle of that, which locks the connection up; so the reads keep libatspi's cache
// (the program's events keep it current), and the events a test waits for are heard by a process of their own
// (hml_atspi_listener).
class AccessibleReader {
  public:
    static std::expected<std::unique_ptr<AccessibleReader>, std::string> connect(const AccessibilityBus& bus);
    ~AccessibleReader();

    // The tree of the program with process `pid`, depth first, or an error while it has none (yet).
    std::expected<std::vector<AccessibleNode>, std::string> tree_of(pid_t pid);
    // Reads the tree until `done` holds for it or `timeout` passes; the last tree read.
    std::vector<AccessibleNode> read_until(pid_t pid,
                                           const std::function<bool(const std::vector<AccessibleNode>&)>& done,
                                           std::chrono::milliseconds timeout);

    bool press(const AccessibleNode& node);  // the object's first action (a button's press)
    bool focus(const AccessibleNode& node);

  private:
    struct Kept;
    AccessibleReader() = default;
    std::unique_ptr<Kept> kept_;
};

// The first node of `tree` with `role` (and `name`, when one is given).
const AccessibleNode* find_node(const std::vector<AccessibleNode>& tree, Role role,
                                const std::optional<std::string>& name = std::nullopt);

}  // namespace hml::test
