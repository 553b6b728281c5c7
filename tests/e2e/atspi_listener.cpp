// A screen reader's ears for the whole-program tests: listens on the accessibility bus (AT_SPI_BUS_ADDRESS) to the
// event types given as arguments and writes one line per event, "<type>\t<source role>\t<child's text or name>",
// until it is ended. "listening" comes first, once every type is registered.
#include <atspi/atspi.h>

#include <cstdio>
#include <memory>
#include <string>

#include "support/accessible_tree.hpp"

namespace {

template <class T>
using Owned = std::unique_ptr<T, void (*)(gpointer)>;

std::string words_of(AtspiAccessible* object) {
    GError* error = nullptr;
    std::string out;
    if (Owned<AtspiText> text{atspi_accessible_get_text_iface(object), g_object_unref}) {
        const gint count = atspi_text_get_character_count(text.get(), &error);
        if (!error && count > 0) {
            Owned<gchar> words{atspi_text_get_text(text.get(), 0, count, &error), g_free};
            if (words) out = words.get();
        }
        g_clear_error(&error);
    }
    if (out.empty()) {
        Owned<gchar> name{atspi_accessible_get_name(object, &error), g_free};
        if (name) out = name.get();
        g_clear_error(&error);
    }
    return out;
}

// The child is read at once: a message's element may be gone again a moment later.
void print_event(AtspiEvent* event, void*) {
    GError* error = nullptr;
    hml::test::Role source = hml::test::Role::other;
    if (event->source) source = hml::test::role_from_atspi(atspi_accessible_get_role(event->source, &error));
    g_clear_error(&error);
    std::string child;
    if (G_VALUE_HOLDS(&event->any_data, ATSPI_TYPE_ACCESSIBLE)) {
        if (auto* object = static_cast<AtspiAccessible*>(g_value_get_object(&event->any_data)))
            child = words_of(object);
    }
    std::printf("%s\t%s\t%s\n", event->type ? event->type : "", hml::test::role_word(source), child.c_str());
    std::fflush(stdout);
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

}  // namespace

int main(int argc, char** argv) {
    if (atspi_init() != 0) return 1;
    // The defaults (0.8 s for an answer) fail on a loaded machine.
    atspi_set_timeout(30000, 60000);
    {
        Owned<AtspiEventListener> listener{atspi_event_listener_new(print_event, nullptr, nullptr), g_object_unref};
        for (int i = 1; i < argc; ++i) {
            GError* error = nullptr;
            if (!atspi_event_listener_register(listener.get(), argv[i], &error)) {
                std::fprintf(stderr, "cannot listen to %s: %s\n", argv[i], error ? error->message : "");
                g_clear_error(&error);
                return 1;
            }
        }
        std::printf("listening\n");
        std::fflush(stdout);
        atspi_event_main();
    }
    return atspi_exit();
}
