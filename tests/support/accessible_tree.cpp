/*
 * Reads a program's accessibility tree through libatspi and copies it into plain nodes that a test
 * can search and act on. connect() points libatspi at the given bus through an environment
 * variable and takes the desktop object; tree_of() looks among the desktop's children for the
 * application with the wanted process id and walks down from it. read_until() repeats that until a
 * condition holds, letting pending events in before each read. Nodes keep a reference to the live
 * object, which press() and focus() call into, while find_node() searches only the copied values.
 */
#include "support/accessible_tree.hpp"

#include <atspi/atspi.h>

#include <utility>

#include "support/accessibility_bus.hpp"
#include "support/child_process.hpp"
#include "support/scoped_env.hpp"

namespace hml::test {
namespace {

using namespace std::chrono_literals;

// A GError filled by a call, freed with the object.
class CallError {
  public:
    CallError() = default;
    CallError(const CallError&) = delete;
    CallError& operator=(const CallError&) = delete;
    ~CallError() { clear(); }
    // Clears the previous error first, since GLib expects an empty error slot; one CallError can
    // therefore serve several calls, and a check sees only the latest call's outcome.
    GError** out() {
        clear();
        return &error_;
    }
    explicit operator bool() const { return error_ != nullptr; }
    std::string text() const { return error_ ? error_->message : ""; }

  private:
    void clear() {
        if (error_) g_error_free(error_);
        error_ = nullptr;
    }
    GError* error_ = nullptr;
};

struct GFree {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFree>;

std::string taken(gchar* text) { return text ? std::string(GText(text).get()) : std::string(); }

// Takes over the reference a libatspi getter returned, without adding one; null gives an empty
// pointer.
template <class T>
std::shared_ptr<T> owned(T* object) {
    return object ? std::shared_ptr<T>(object, [](T* o) { g_object_unref(o); }) : nullptr;
}

}  // namespace

Role role_from_atspi(int atspi_role) {
    switch (atspi_role) {
        case ATSPI_ROLE_ENTRY:
            return Role::entry;
        case ATSPI_ROLE_PASSWORD_TEXT:
            return Role::password;
        case ATSPI_ROLE_PARAGRAPH:
            return Role::paragraph;
        case ATSPI_ROLE_PUSH_BUTTON:
            return Role::button;
        case ATSPI_ROLE_STATUS_BAR:
            return Role::status;
        default:
            return Role::other;
    }
}

const char* role_word(Role role) {
    switch (role) {
        case Role::entry:
            return "entry";
        case Role::password:
            return "password";
        case Role::paragraph:
            return "paragraph";
        case Role::button:
            return "button";
        case Role::status:
            return "status";
        case Role::other:
            break;
    }
    return "other";
}

namespace {

// An object without a text interface, a failed count and a count of zero all read as empty text.
std::string text_of(AtspiAccessible* object) {
    auto text = owned(atspi_accessible_get_text_iface(object));
    if (!text) return "";
    CallError error;
    const gint count = atspi_text_get_character_count(text.get(), error.out());
    if (error || count <= 0) return "";
    return taken(atspi_text_get_text(text.get(), 0, count, error.out()));
}

std::string id_of(AtspiAccessible* object) {
    CallError error;
    GHashTable* attributes = atspi_accessible_get_attributes(object, error.out());
    if (!attributes) return "";
    const auto* id = static_cast<const gchar*>(g_hash_table_lookup(attributes, "id"));
    // The looked-up string belongs to the table, so it is copied before the table is released.
    std::string out = id ? id : "";
    g_hash_table_unref(attributes);
    return out;
}

// A page holds some hundred objects; the bounds only stop a tree that never ends.
void walk(const std::shared_ptr<AtspiAccessible>& object, int depth, std::vector<AccessibleNode>& out) {
    // The root has depth 0, so at most 65 levels are read; the size is checked before the push, so
    // the list can reach 5001 nodes and no more.
    if (depth > 64 || out.size() > 5000) return;
    CallError error;
    AccessibleNode node;
    node.role = role_from_atspi(atspi_accessible_get_role(object.get(), error.out()));
    if (error) return;  // gone while the tree was read
    node.name = taken(atspi_accessible_get_name(object.get(), error.out()));
    node.description = taken(atspi_accessible_get_description(object.get(), error.out()));
    if (auto states = owned(atspi_accessible_get_state_set(object.get()))) {
        node.invalid = atspi_state_set_contains(states.get(), ATSPI_STATE_INVALID_ENTRY);
    }
    node.text = text_of(object.get());
    node.id = id_of(object.get());
    node.object = object;
    out.push_back(std::move(node));
    // out() drops any error left by the name and description reads, so only a failed count or
    // child read ends the loop. Children read before that stay in the list, and a null child
    // without an error is passed over.
    const gint count = atspi_accessible_get_child_count(object.get(), error.out());
    for (gint i = 0; !error && i < count; ++i) {
        if (auto child = owned(atspi_accessible_get_child_at_index(object.get(), i, error.out()))) {
            walk(child, depth + 1, out);
        }
    }
}

}  // namespace

struct AccessibleReader::Kept {
    explicit Kept(const std::string& address) : bus("AT_SPI_BUS_ADDRESS", address) {}
    ScopedEnv bus;  // libatspi finds the bus by it
    std::shared_ptr<AtspiAccessible> desktop;
};

namespace {

// Hands what waits on the connection to libatspi.
void take_in() {
    // FALSE keeps an iteration from blocking; the loop ends once nothing is ready.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

}  // namespace

std::expected<std::unique_ptr<AccessibleReader>, std::string> AccessibleReader::connect(const AccessibilityBus& bus) {
    std::unique_ptr<AccessibleReader> reader(new AccessibleReader);
    // The variable must be set before atspi_init(), because libatspi looks the bus up when it
    // connects.
    reader->kept_ = std::make_unique<Kept>(bus.address());
    if (atspi_init() != 0) return std::unexpected("libatspi was already connected in this process");
    // The defaults (0.8 s for an answer) fail on a loaded machine, where a web process may take seconds.
    atspi_set_timeout(30000, 60000);
    reader->kept_->desktop = owned(atspi_get_desktop(0));
    if (!reader->kept_->desktop) return std::unexpected("no desktop on the accessibility bus");
    return reader;
}

AccessibleReader::~AccessibleReader() {
    if (!kept_) return;
    // The desktop reference is given back while libatspi is still connected, before atspi_exit()
    // ends that.
    kept_->desktop.reset();
    atspi_exit();
}

std::expected<std::vector<AccessibleNode>, std::string> AccessibleReader::tree_of(pid_t pid) {
    CallError error;
    AtspiAccessible* desktop = kept_->desktop.get();
    const gint apps = atspi_accessible_get_child_count(desktop, error.out());
    if (error) return std::unexpected(error.text());
    for (gint i = 0; i < apps; ++i) {
        auto app = owned(atspi_accessible_get_child_at_index(desktop, i, error.out()));
        if (!app) continue;
        // An application whose process id cannot be read is skipped, so one that is just ending
        // does not fail the search.
        if (static_cast<pid_t>(atspi_accessible_get_process_id(app.get(), error.out())) != pid || error) continue;
        std::vector<AccessibleNode> tree;
        walk(app, 0, tree);
        return tree;
    }
    return std::unexpected("no application of process " + std::to_string(pid) + " among " + std::to_string(apps));
}

std::vector<AccessibleNode> AccessibleReader::read_until(
    pid_t pid, const std::function<bool(const std::vector<AccessibleNode>&)>& done, std::chrono::milliseconds timeout) {
    std::vector<AccessibleNode> tree;
    wait_until(
        [&] {
            // Events handled here bring libatspi's cache up to date before the tree is read.
            take_in();
            auto read = tree_of(pid);
            // A failed read empties the result and `done` is not asked, so after a time-out the
            // list can be empty even if an earlier read found nodes.
            tree = read ? std::move(*read) : std::vector<AccessibleNode>{};
            return read && done(tree);
        },
        timeout, 250ms);
    return tree;
}

bool AccessibleReader::press(const AccessibleNode& node) {
    auto action = owned(atspi_accessible_get_action_iface(node.object.get()));
    CallError error;
    return action && atspi_action_do_action(action.get(), 0, error.out()) && !error;
}

bool AccessibleReader::focus(const AccessibleNode& node) {
    auto component = owned(atspi_accessible_get_component_iface(node.object.get()));
    CallError error;
    return component && atspi_component_grab_focus(component.get(), error.out()) && !error;
}

// The pointer refers into `tree`, so it holds only while that vector lives unchanged; null means
// no match.
const AccessibleNode* find_node(const std::vector<AccessibleNode>& tree, Role role,
                                const std::optional<std::string>& name) {
    for (const auto& node : tree) {
        if (node.role == role && (!name || node.name == *name)) return &node;
    }
    return nullptr;
}

}  // namespace hml::test
