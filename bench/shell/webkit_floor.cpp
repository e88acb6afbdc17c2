// The floor for start-up and memory: the least a GTK 4 + WebKitGTK 6.0 program does to
// show a page in a 1200×800 window. A one-line data: page, no custom scheme, no policy.
// Prints "selmora-test: load-finished <µs>" and "selmora-test: page-ran <µs>" (monotonic
// clock), as the instrumented selmora does.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstring>

namespace {

void stamp(const char* what) {
    std::printf("selmora-test: %s %lld\n", what, static_cast<long long>(g_get_monotonic_time()));
    std::fflush(stdout);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_FINISHED)
        stamp("load-finished");
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
    const char* title = webkit_web_view_get_title(view);
    if (title && std::strcmp(title, "ran") == 0)
        stamp("page-ran");
}

void on_activate(GtkApplication* app, gpointer) {
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), "WebKit floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GtkWidget* view = webkit_web_view_new();
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
    gtk_window_set_child(GTK_WINDOW(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "data:text/html,<script>document.title='ran'</script>");
    gtk_window_present(GTK_WINDOW(window));
}

gboolean on_terminate(gpointer app) {
    g_application_quit(G_APPLICATION(app));
    return G_SOURCE_REMOVE;
}

} // namespace

int main() {
    GtkApplication* app = gtk_application_new("org.example.WebKitFloor", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
    g_unix_signal_add(SIGTERM, on_terminate, app);
    int status = g_application_run(G_APPLICATION(app), 0, nullptr);
    g_object_unref(app);
    return status;
}
