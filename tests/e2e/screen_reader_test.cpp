// The page as a screen reader reads it in the launcher's own window: the real program under the desktop's
// accessibility bus, its tree read over AT-SPI while keys are typed into it. WebKitGTK names, marks and announces
// things otherwise than chromium, where the page tests run.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/accessibility_bus.hpp"
#include "support/accessible_tree.hpp"
#include "support/child_process.hpp"
#include "support/http_server.hpp"
#include "support/launcher_run.hpp"
#include "support/session_bus.hpp"
#include "support/temp_dir.hpp"
#include "support/x_windows.hpp"

namespace hml::test {
namespace {

using namespace std::chrono_literals;

// The page's texts (web/strings.js).
constexpr const char* login_title = "Ник или почта";
constexpr const char* password_title = "Пароль";
constexpr const char* sign_in = "Войти";
constexpr const char* account_page = "Аккаунт";
constexpr const char* remove_skin = "Убрать";
constexpr const char* skin_removed = "Скин убран";
constexpr const char* online = "В сети: 2 из 40";
constexpr const char* settings_page = "Настройки";
// The settings page's buttons inside a row, each named by itself: [element id, name].
constexpr std::pair<const char*, const char*> row_buttons[] = {{"backend-reset", "Вернуть адрес по умолчанию"},
                                                               {"open-game", "Открыть папку игры"},
                                                               {"open-logs", "Открыть папку логов"}};

// A 64×64 skin as the backend hands it over: PNG in Base64.
std::string skin_png_base64() {
    std::unique_ptr<GdkPixbuf, void (*)(void*)> picture(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 64, 64),
                                                        g_object_unref);
    gdk_pixbuf_fill(picture.get(), 0x3c8c5aff);
    gchar* bytes = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(picture.get(), &bytes, &size, "png", nullptr, nullptr)) return "";
    std::unique_ptr<gchar, void (*)(void*)> png(bytes, g_free);
    std::unique_ptr<gchar, void (*)(void*)> text(g_base64_encode(reinterpret_cast<const guchar*>(png.get()), size),
                                                 g_free);
    return text.get();
}

// "HH:MM" of `at` in UTC, as the page writes a time in the launcher's zone (UTC here).
std::string clock_utc(std::time_t at) {
    std::tm t{};
    gmtime_r(&at, &t);
    char out[8];
    std::strftime(out, sizeof out, "%H:%M", &t);
    return out;
}

// Each read waits for everything the step after it uses: a loaded machine may show a view a piece at a time.
std::size_t letters(const AccessibleNode* node) { return node ? g_utf8_strlen(node->text.c_str(), -1) : 0; }

const AccessibleNode* with_id(const std::vector<AccessibleNode>& tree, const std::string& id) {
    for (const auto& node : tree) {
        if (node.id == id) return &node;
    }
    return nullptr;
}

const AccessibleNode* with_text(const std::vector<AccessibleNode>& tree, Role role, const std::string& text) {
    for (const auto& node : tree) {
        if (node.role == role && node.text == text) return &node;
    }
    return nullptr;
}

TEST(ScreenReader, ReadsFieldsServerStateAndMessagesInTheLaunchersWindow) {
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    auto bus = SessionBus::start();
    ASSERT_TRUE(bus) << bus.error();
    auto a11y = AccessibilityBus::start(**bus);
    ASSERT_TRUE(a11y) << a11y.error();
    const std::string session_entry = "DBUS_SESSION_BUS_ADDRESS=" + (*bus)->address();

    const std::time_t restart = std::time(nullptr) + 2 * 3600;
    const std::string skin = skin_png_base64();
    ASSERT_FALSE(skin.empty());
    auto removed = std::make_shared<std::atomic<bool>>(false);
    HttpServer backend;
    backend.reply("GET", "/v1/launcher/config", Reply::json(R"({"allowRegister":true,"googleClientId":null})"));
    backend.reply("GET", "/v1/launcher/update/linux-x86_64", Reply::json(R"({"error":"none","message":""})", 404));
    backend.reply("GET", "/v1/launcher/packs",
                  Reply::json(R"([{"id":"main","name":"Main","description":null,"game":null,"version":"1",)"
                              R"("mods":0,"size":0}])"));
    backend.reply("GET", "/v1/status",
                  Reply::json(R"([{"id":"main","online":true,"players":["ann","bob"],"count":2,"max":40,)"
                              R"("nextRestart":)" +
                              std::to_string(restart) + "}]"));
    backend.reply("POST", "/v1/launcher/login",
                  Reply::json(R"({"session":"tok-reader","expiresAt":4102444800,"name":"ann"})"));
    backend.route("GET", "/v1/launcher/me", [skin, removed](const SeenRequest& r) {
        if (r.header("authorization") != "Bearer tok-reader") {
            return Reply::json(R"({"error":"unauthorized","message":""})", 401);
        }
        const std::string worn = *removed ? "null" : R"({"png":")" + skin + R"(","slim":false})";
        return Reply::json(R"({"name":"ann","email":"ann@example.org","uuid":null,"skin":)" + worn + "}");
    });
    backend.route("DELETE", "/v1/launcher/me/skin", [removed](const SeenRequest&) {
        *removed = true;
        return Reply::text("", 204);
    });

    TempDir home;
    write_bytes(home / "launcher" / "settings.json",
                "{\"backendUrl\": \"" + backend.url() + "\", \"seenVersion\": \"0.2.3\"}");
    auto launcher =
        start_launcher_in(home, {.exe = {}, .env = {{"DBUS_SESSION_BUS_ADDRESS", (*bus)->address()}, {"TZ", "UTC"}}});
    ASSERT_TRUE(launcher) << launcher.error();
    auto window = wait_for_launcher_window(*launcher);
    ASSERT_TRUE(window) << "no window; stderr:\n" << launcher->stderr_text();
    auto reader = AccessibleReader::connect(**a11y);
    ASSERT_TRUE(reader) << reader.error();
    // Started early: the page's process learns of a listener only through the registry, a while later.
    auto listener = ChildProcess::start(
        {{HML_ATSPI_LISTENER, "object:children-changed"}, {{"AT_SPI_BUS_ADDRESS", (*a11y)->address()}}, false, {}});
    ASSERT_TRUE(listener) << listener.error();
    ASSERT_TRUE(wait_until([&] { return listener->stdout_text().starts_with("listening\n"); }, 60s))
        << listener->stderr_text();
    const pid_t pid = launcher->pid();

    // Untouched, nothing is refused yet; each field is named by its title alone.
    auto tree = (*reader)->read_until(
        pid,
        [](const auto& t) {
            return find_node(t, Role::entry) && find_node(t, Role::password) && find_node(t, Role::button, sign_in);
        },
        90s);
    const AccessibleNode* login = find_node(tree, Role::entry);
    const AccessibleNode* password = find_node(tree, Role::password);
    ASSERT_TRUE(login && password) << "no sign-in fields in the tree; stderr:\n" << launcher->stderr_text();
    EXPECT_FALSE(login->invalid);
    EXPECT_FALSE(password->invalid);

    ASSERT_TRUE((*reader)->focus(*login));
    ASSERT_TRUE(type_in_window(window->id, "badname"));
    tree = (*reader)->read_until(
        pid,
        [](const auto& t) { return letters(find_node(t, Role::entry)) == 7 && find_node(t, Role::button, sign_in); },
        30s);
    login = find_node(tree, Role::entry);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->text, "badname");
    EXPECT_EQ(login->name, login_title);

    // A submit the page refuses: only the empty password is marked.
    const AccessibleNode* submit = find_node(tree, Role::button, sign_in);
    ASSERT_TRUE(submit);
    ASSERT_TRUE((*reader)->press(*submit));
    tree = (*reader)->read_until(
        pid,
        [](const auto& t) {
            return find_node(t, Role::entry) && find_node(t, Role::password) && find_node(t, Role::password)->invalid;
        },
        30s);
    login = find_node(tree, Role::entry);
    password = find_node(tree, Role::password);
    ASSERT_TRUE(login && password);
    EXPECT_TRUE(password->invalid);
    EXPECT_FALSE(login->invalid);
    EXPECT_EQ(login->name, login_title);

    // The password's name does not tell its length; typing takes the mark away.
    ASSERT_TRUE((*reader)->focus(*password));
    ASSERT_TRUE(type_in_window(window->id, "secret1"));
    tree = (*reader)->read_until(
        pid,
        [](const auto& t) { return letters(find_node(t, Role::password)) == 7 && find_node(t, Role::button, sign_in); },
        30s);
    password = find_node(tree, Role::password);
    ASSERT_TRUE(password);
    EXPECT_EQ(letters(password), 7u) << password->text;
    EXPECT_EQ(password->name, password_title);
    EXPECT_FALSE(password->invalid);

    // Signed in: the server's state is read on the home page.
    submit = find_node(tree, Role::button, sign_in);
    ASSERT_TRUE(submit);
    ASSERT_TRUE((*reader)->press(*submit));
    const std::string restart_title = "Перезапуск в " + clock_utc(restart);
    tree = (*reader)->read_until(
        pid,
        [&](const auto& t) {
            return with_text(t, Role::paragraph, online) && with_text(t, Role::paragraph, restart_title) &&
                   find_node(t, Role::button, account_page);
        },
        60s);
    EXPECT_TRUE(with_text(tree, Role::paragraph, online)) << "no server state in the tree";
    EXPECT_TRUE(with_text(tree, Role::paragraph, restart_title)) << "no restart in the tree";

    // A message in the snackbar reaches the reader as an object added to the status region.
    const AccessibleNode* account = find_node(tree, Role::button, account_page);
    ASSERT_TRUE(account);
    ASSERT_TRUE((*reader)->press(*account));
    tree = (*reader)->read_until(
        pid,
        [](const auto& t) {
            return find_node(t, Role::button, remove_skin) && find_node(t, Role::button, settings_page);
        },
        30s);
    const AccessibleNode* remove = find_node(tree, Role::button, remove_skin);
    ASSERT_TRUE(remove);
    ASSERT_TRUE((*reader)->press(*remove));
    const std::string announced =
        std::string("object:children-changed:add\t") + role_word(Role::status) + "\t" + skin_removed + "\n";
    EXPECT_TRUE(wait_until([&] { return listener->stdout_text().find(announced) != std::string::npos; }, 30s))
        << "no event for the snackbar's message; heard:\n"
        << listener->stdout_text();
    EXPECT_TRUE(*removed);

    // The server address differs from the default, so its reset button shows.
    const AccessibleNode* settings = find_node(tree, Role::button, settings_page);
    ASSERT_TRUE(settings);
    ASSERT_TRUE((*reader)->press(*settings));
    tree = (*reader)->read_until(
        pid,
        [](const auto& t) {
            for (const auto& [id, name] : row_buttons) {
                if (!with_id(t, id)) return false;
            }
            return true;
        },
        30s);
    for (const auto& [id, name] : row_buttons) {
        const AccessibleNode* button = with_id(tree, id);
        ASSERT_TRUE(button) << id;
        EXPECT_EQ(button->role, Role::button) << id;
        EXPECT_EQ(button->name, name) << id;
    }

    listener->stop();
    reader->reset();
    EXPECT_EQ(launcher->stop(10s), 128 + SIGTERM);
    // Nothing of the session stays behind.
    const std::string a11y_entry = (*a11y)->runtime_entry();
    a11y->reset();
    bus->reset();
    EXPECT_EQ(processes_with_environment(a11y_entry), std::vector<pid_t>{});
    EXPECT_TRUE(wait_until([&] { return processes_with_environment(session_entry).empty(); }, 20s));
}

}  // namespace
}  // namespace hml::test
