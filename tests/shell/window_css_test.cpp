// The window's background style sheet under a comma-decimal locale (GTK sets the player's locale at start): the
// numbers keep a '.' and GTK reads the rule.
#include "shell/window_css.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "support/scoped_locale.hpp"

namespace hml::shell {
namespace {

void count_error(GtkCssProvider*, GtkCssSection*, GError*, gpointer errors) { ++*static_cast<int*>(errors); }

TEST(WindowCss, ABackgroundUnderACommaLocaleKeepsItsDecimalPointAndParses) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    hml::test::ScopedLocale russian("ru_RU.UTF-8");
    if (!russian.active()) GTEST_SKIP() << "ru_RU.UTF-8 is not generated on this machine";
    char probe[8];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5");  // the locale really writes a comma

    struct Case {
        std::uint8_t rgba[4];
        const char* css;
    };
    for (const Case& c : {Case{{25, 17, 19, 255}, "window { background-color: rgba(25,17,19,1.000); }"},
                          Case{{0, 0, 0, 128}, "window { background-color: rgba(0,0,0,0.502); }"},
                          Case{{255, 255, 255, 0}, "window { background-color: rgba(255,255,255,0.000); }"}}) {
        const std::string css = window_background_css(c.rgba);
        EXPECT_EQ(css, c.css);

        GtkCssProvider* provider = gtk_css_provider_new();
        int errors = 0;
        g_signal_connect(provider, "parsing-error", G_CALLBACK(count_error), &errors);
        GError* error = nullptr;
        EXPECT_TRUE(gtk_css_provider_load_from_data(provider, css.c_str(), -1, &error)) << css;
        EXPECT_EQ(errors, 0) << css;
        if (error) g_error_free(error);
        g_object_unref(provider);
    }
}

}  // namespace
}  // namespace hml::shell
