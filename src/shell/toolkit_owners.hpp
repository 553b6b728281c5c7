// Move-only owners of the toolkit's references and allocations, so nothing is given back by hand.
#pragma once

#include <memory>

#include "shell/toolkit_types.hpp"

typedef struct _GBytes GBytes;
typedef struct _GUri GUri;
typedef struct _WebKitUserScript WebKitUserScript;

namespace hml::shell {

// One reference on a GObject of any class.
struct ObjectUnref {
    void operator()(void* object) const;
};
template <class T>
using Owned = std::unique_ptr<T, ObjectUnref>;

// A top-level window, destroyed with its children.
struct WidgetDestroy {
    void operator()(GtkWidget* widget) const;
};
using OwnedWindow = std::unique_ptr<GtkWidget, WidgetDestroy>;

struct LoopUnref {
    void operator()(GMainLoop* loop) const;
};
using OwnedLoop = std::unique_ptr<GMainLoop, LoopUnref>;

struct BytesUnref {
    void operator()(GBytes* bytes) const;
};
using OwnedBytes = std::unique_ptr<GBytes, BytesUnref>;

struct UriUnref {
    void operator()(GUri* uri) const;
};
using OwnedUri = std::unique_ptr<GUri, UriUnref>;

struct UserScriptUnref {
    void operator()(WebKitUserScript* script) const;
};
using OwnedUserScript = std::unique_ptr<WebKitUserScript, UserScriptUnref>;

// Text from g_malloc.
struct GFree {
    void operator()(char* text) const;
};
using OwnedText = std::unique_ptr<char, GFree>;

}  // namespace hml::shell
