// Loading the page again when WebKit's web process ends under it (out of memory, a crash).
#pragma once

#include "shell/app_impl.hpp"

namespace hml::shell {

// Main thread, once the view exists. The native side holds every state, so the page's own start reads it back.
void reload_page_when_its_process_ends(AppHandle::Impl& impl);

}  // namespace hml::shell
