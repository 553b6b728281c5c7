/*
 * The deleters' bodies, kept apart from their header because they need the full GTK and WebKit
 * headers; unique_ptr calls them for non-null pointers only.
 */
#include "shell/toolkit_owners.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace hml::shell {

void ObjectUnref::operator()(void* object) const { g_object_unref(object); }
// GTK holds its own reference on a top-level window until it is destroyed.
void WidgetDestroy::operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
void LoopUnref::operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
void BytesUnref::operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
void UriUnref::operator()(GUri* uri) const { g_uri_unref(uri); }
void UserScriptUnref::operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
void GFree::operator()(char* text) const { g_free(text); }

}  // namespace hml::shell
