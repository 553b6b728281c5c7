// The desktop's text scaling: WebKit zooms the whole page by it, so the window's sizes, which are the page's,
// grow by the same factor.
#pragma once

#include "shell/shell.hpp"
#include "shell/toolkit_types.hpp"

namespace hml::shell {

// The zoom WebKit gives the page for a font resolution in dots per inch (96 is 100 %); never below 1, so the
// window keeps at least its configured sizes.
double page_zoom_for_dpi(double dpi);

// `length` page pixels at `zoom` in window pixels, rounded up so that the page never gets less.
int zoomed_length(int length, double zoom);

// Gives the window its opening and minimum size at the page's zoom, and keeps the minimum in step when the
// desktop's text scaling changes while it is open.
void size_for_page_zoom(GtkWidget* window, const WindowConfig& config);

}  // namespace hml::shell
