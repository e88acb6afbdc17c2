/*
 * Runs the desktop application. A single Shell on run_application's stack holds the description,
 * the content protocol, the window policy, and the WebKit context and network session, and every
 * signal handler reaches it through its user data. Requests for the custom scheme go through
 * on_scheme_request to the protocol. Each view gets a ViewState whose handlers send navigations,
 * new-window requests, permission requests and crashes through the policy. Activation opens the
 * main window once; destroying that window quits the application, and SIGTERM or SIGINT destroy
 * it. In the test build, the main view can also be handed to one WebDriver session.
 */
#include "platform/gtk/shell_application.hpp"

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/page_bridge.hpp"
#include "window_policy.hpp"
#ifdef SELMORA_TEST_HOOKS
#include "platform/gtk/test_hooks.hpp"
#endif

#include <glib-unix.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace selmora::platform {
namespace {

constexpr const char* log_domain = "selmora";

// Lives on run_application's stack for the whole main loop; handlers keep &shell, so it must not
// be moved or copied after they are connected.
struct Shell {
    const ApplicationDescription& description;
    const content::ContentProtocol& protocol;
    WindowPolicy policy;
    g_object_ptr<GtkApplication> application;
    g_object_ptr<WebKitWebContext> context;
    g_object_ptr<WebKitNetworkSession> session;
    // Set by open_window for the main window and cleared when that window is destroyed; null
    // before the first activation and after the end.
    GtkWindow* main_window = nullptr;
    WebKitWebView* main_view = nullptr;
    // Test build: a WebDriver session drives the views (see start_automation).
    bool automation = false;
    // Makes sure the main view is handed to automation only once, however often a view is asked
    // for.
    bool main_view_handed_to_automation = false;
};

// Per-view state, freed with the view.
struct ViewState {
    // Owned by the view's object data and freed with it; each of the view's handlers gets this
    // pointer.
    Shell* shell;
    bool main;
    // Allows one automatic reload per view; a second crash leaves the view as it is.
    bool reloaded_after_crash = false;
};

// Declared ahead because open_elsewhere opens windows and open_window connects the handlers that
// call open_elsewhere.
GtkWindow* open_window(Shell& shell, const std::string& uri, bool main);

void finish_with_answer(WebKitURISchemeRequest* request, content::ContentResponse answer) {
    // The body moves into a heap string that the GBytes owns and deletes when its last reference
    // goes, so the stream can still read it after this function returns.
    auto* body = new std::string(std::move(answer.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    g_object_ptr<GInputStream> stream{g_memory_input_stream_new_from_bytes(bytes)};
    g_object_ptr<WebKitURISchemeResponse> response{
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes)))};
    // The stream holds its own reference to the bytes, so this one is released right away.
    g_bytes_unref(bytes);
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
    // WebKit ignores set_content_type once a header map is set, so the type goes in both.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
    if (!answer.content_security_policy.empty()) {
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    answer.content_security_policy.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    try {
        std::string uri = webkit_uri_scheme_request_get_uri(request);
        auto parts = split_uri(uri);
        // Two checks: the policy must accept the address as the application's, and split_uri must
        // parse it; either failure becomes a request error.
        if (!shell.policy.is_app_address(uri) || !parts) {
            throw std::runtime_error("not on the local origin: " + content::printable(uri));
        }
        // An address with an empty path is answered as "/".
        finish_with_answer(request, shell.protocol.answer(parts->path.empty() ? "/" : parts->path));
    } catch (const std::exception& e) {
        g_log(log_domain, G_LOG_LEVEL_WARNING, "content request failed: %s", e.what());
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, e.what());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    }
}

// Gives an empty string when there is no request or URI, so building a std::string from the result
// never sees null.
const char* navigation_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

void open_elsewhere(Shell& shell, const std::string& uri) {
    // app_window opens a document window, system_browser passes the address to the desktop's
    // default handler, and refuse only logs.
    switch (shell.policy.new_window(uri)) {
    case NewWindowDecision::app_window:
        open_window(shell, uri, false);
        break;
    case NewWindowDecision::system_browser: {
#ifdef SELMORA_TEST_HOOKS
        // In the test build, a hook may take the hand-off, and then no browser is started.
        if (test_hand_off_to_browser(uri))
            break;
#endif
        GError* error = nullptr;
        if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
            g_log(log_domain, G_LOG_LEVEL_WARNING, "cannot open %s in the browser: %s", uri.c_str(),
                  error ? error->message : "unknown error");
            g_clear_error(&error);
        }
        break;
    }
    case NewWindowDecision::refuse:
        g_log(log_domain, G_LOG_LEVEL_MESSAGE, "refused to open a window for %s",
              content::printable(uri).c_str());
        break;
    }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    auto& state = *static_cast<ViewState*>(data);
    try {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            std::string uri = navigation_uri(action);
            // Applies only in document windows and only while a main window exists; otherwise the
            // start page is handled by the ordinary navigation policy below.
            if (!state.main && state.shell->main_window && state.shell->policy.is_start_page(uri)) {
                // A document window's link back to the application: the application is
                // already open in the main window, so show that one.
                webkit_policy_decision_ignore(decision);
                gtk_window_present(state.shell->main_window);
                return TRUE;
            }
            if (state.shell->policy.navigation(uri) == NavigationDecision::allow) {
                webkit_policy_decision_use(decision);
            } else {
                g_log(log_domain, G_LOG_LEVEL_MESSAGE, "navigation refused: %s",
                      content::printable(uri).c_str());
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        // The request is ignored before open_elsewhere runs, so WebKit itself never creates a
        // window; the policy decides where the address goes.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            auto* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            std::string uri = navigation_uri(action);
            webkit_policy_decision_ignore(decision);
            open_elsewhere(*state.shell, uri);
            return TRUE;
        }
    } catch (const std::exception& e) {
        g_log(log_domain, G_LOG_LEVEL_WARNING, "policy decision failed: %s", e.what());
        // If deciding throws, the navigation is refused rather than left to WebKit.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE; // responses: WebKit's own handling
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    auto& state = *static_cast<ViewState*>(data);
    try {
        // The address may open a document window or the browser, but the caller never gets a view
        // back.
        open_elsewhere(*state.shell, navigation_uri(action));
    } catch (const std::exception& e) {
        g_log(log_domain, G_LOG_LEVEL_WARNING, "opening a window failed: %s", e.what());
    }
    return nullptr; // never a related view: new windows get no opener
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    // Every permission request is denied, and returning TRUE stops any other handler from
    // answering it.
    webkit_permission_request_deny(request);
    return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto& state = *static_cast<ViewState*>(data);
    g_log(log_domain, G_LOG_LEVEL_WARNING, "the web process ended (reason %d)", static_cast<int>(reason));
    if (!state.reloaded_after_crash) {
        state.reloaded_after_crash = true;
        // Reloads once after the web process ends and keeps the flag set, so a page that keeps
        // crashing is not reloaded in a loop.
        webkit_web_view_reload(view);
    }
}

void on_view_close(WebKitWebView* view, gpointer) {
    // A page's window.close() destroys the whole window; for the main window this leads on to
    // on_main_window_destroyed and the application quitting.
    if (GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(view)))
        gtk_window_destroy(GTK_WINDOW(root));
}

void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer window) {
    const char* title = webkit_web_view_get_title(view);
    // Only document windows follow the page title, and an empty title keeps the one already shown.
    if (title && *title)
        gtk_window_set_title(GTK_WINDOW(window), title);
}

// Zoom keys and, outside development builds, the inspectors' keys never reach the view.
gboolean on_key_pressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer data) {
    const auto& shell = *static_cast<Shell*>(data);
    // Only Ctrl chords are filtered; every other key passes to the view.
    if (!(state & GDK_CONTROL_MASK))
        return FALSE;
    // Lowering the keyval lets Ctrl+Shift+I, which arrives as upper-case I, match GDK_KEY_i.
    // Returning TRUE in the capture phase keeps the key from ever reaching the view.
    switch (gdk_keyval_to_lower(keyval)) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_0:
    case GDK_KEY_KP_Add:
    case GDK_KEY_KP_Subtract:
    case GDK_KEY_KP_0:
    case GDK_KEY_KP_Insert:
        return TRUE;
    case GDK_KEY_i:
    case GDK_KEY_d:
        return (state & GDK_SHIFT_MASK) && !shell.description.developer_extras;
    default:
        return FALSE;
    }
}

gboolean on_scroll(GtkEventControllerScroll* controller, double, double, gpointer) {
    auto state = gtk_event_controller_get_current_event_state(GTK_EVENT_CONTROLLER(controller));
    return (state & GDK_CONTROL_MASK) ? TRUE : FALSE; // Ctrl+wheel would zoom
}

void on_main_window_destroyed(GtkWidget*, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    // The pointers are cleared before quitting, so on_activate, on_show_view and
    // on_terminate_signal see no window from here on.
    shell.main_window = nullptr;
    shell.main_view = nullptr;
    g_application_quit(G_APPLICATION(shell.application.get()));
}

GtkWindow* open_window(Shell& shell, const std::string& uri, bool main) {
    const auto& options = shell.description.window;
    GtkWindow* window = GTK_WINDOW(gtk_application_window_new(shell.application.get()));
    gtk_window_set_title(window, options.title.c_str());
    gtk_window_set_default_size(window, options.width, options.height);
    gtk_window_set_resizable(window, options.resizable);
    gtk_window_set_decorated(window, options.decorated);
    gtk_window_set_icon_name(window, shell.description.identifier.c_str());

    g_object_ptr<WebKitSettings> settings{webkit_settings_new()};
    webkit_settings_set_enable_developer_extras(settings.get(), shell.description.developer_extras);
    // Scripts cannot open windows on their own; windows that follow a user's action still go
    // through on_create and the policy.
    webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);

    // Under automation every view belongs to the automation session's own network session;
    // WebKit hands a session only views created as controlled by it.
    WebKitNetworkSession* session =
        shell.automation ? webkit_web_context_get_network_session_for_automation(shell.context.get())
                         : shell.session.get();
    // The automation flag must be given at construction, because WebKit hands an automation
    // session only views created as controlled by it.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.context.get(),
                                              "network-session", session, "settings", settings.get(),
                                              "is-controlled-by-automation", shell.automation, nullptr));
    if (!view)
        throw std::runtime_error("the web view could not be created");
    // The minimum applies to the inner size; a window manager enforces it.
    gtk_widget_set_size_request(GTK_WIDGET(view), options.min_width, options.min_height);
    gtk_window_set_child(window, GTK_WIDGET(view));

    auto* state = new ViewState{&shell, main};
    g_object_set_data_full(G_OBJECT(view), "selmora-view-state", state,
                           [](gpointer p) { delete static_cast<ViewState*>(p); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), state);
    g_signal_connect(view, "create", G_CALLBACK(on_create), state);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), state);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), state);
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), nullptr);
    if (!main)
        g_signal_connect(view, "notify::title", G_CALLBACK(on_title_changed), window);

    GtkEventController* keys = gtk_event_controller_key_new();
    // The capture phase lets the window see keys and scrolls before the web view does, so the
    // filters above can stop them.
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    g_signal_connect(keys, "key-pressed", G_CALLBACK(on_key_pressed), &shell);
    gtk_widget_add_controller(GTK_WIDGET(window), keys);
    GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_BOTH_AXES);
    gtk_event_controller_set_propagation_phase(scroll, GTK_PHASE_CAPTURE);
    g_signal_connect(scroll, "scroll", G_CALLBACK(on_scroll), nullptr);
    gtk_widget_add_controller(GTK_WIDGET(window), scroll);

    // Only the main window quits the application when destroyed and gets the page bridge and, in
    // the test build, the test hooks.
    if (main) {
        shell.main_window = window;
        shell.main_view = view;
        g_signal_connect(window, "destroy", G_CALLBACK(on_main_window_destroyed), &shell);
        install_page_bridge(shell.application.get(), window, view, shell.policy);
#ifdef SELMORA_TEST_HOOKS
        install_test_hooks(view);
#endif
    }
    // The load starts only after every handler is connected, so even the first navigation goes
    // through decide-policy.
    webkit_web_view_load_uri(view, uri.c_str());
    gtk_window_present(window);
    return window;
}

void on_activate(GtkApplication*, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    // A second activation only brings the existing main window forward.
    if (shell.main_window) {
        gtk_window_present(shell.main_window);
        return;
    }
    try {
        open_window(shell, shell.description.start_uri(), true);
    } catch (const std::exception& e) {
        g_log(log_domain, G_LOG_LEVEL_WARNING, "%s", e.what());
        // The exception is not let out of the C callback: its text is stored on the application,
        // the loop is stopped, and run_application throws it afterwards.
        g_object_set_data_full(G_OBJECT(shell.application.get()), "selmora-failure", g_strdup(e.what()),
                               g_free);
        g_application_quit(G_APPLICATION(shell.application.get()));
    }
}

// A clicked notification names the tab to show.
void on_show_view(GSimpleAction*, GVariant* target, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    // Ignored unless both the main window and its view still exist and the target is a string.
    if (shell.main_window && shell.main_view && target && g_variant_is_of_type(target, G_VARIANT_TYPE_STRING))
        show_view(shell.main_window, shell.main_view, g_variant_get_string(target, nullptr));
}

gboolean on_terminate_signal(gpointer data) {
    // A session ending asks politely: close the window so the web view's data is written out.
    auto& shell = *static_cast<Shell*>(data);
    if (shell.main_window) {
        // Destroying the main window fires on_main_window_destroyed, which quits the application;
        // with no window, the application quits directly.
        gtk_window_destroy(shell.main_window);
    } else {
        g_application_quit(G_APPLICATION(shell.application.get()));
    }
    // The source stays installed, so a repeated signal is handled the same way; run_application
    // removes it after the loop.
    return G_SOURCE_CONTINUE;
}

// The web process runs sandboxed in its own network namespace and reaches a local X
// server only through the socket file /tmp/.X11-unix/X<n> bound into its sandbox. A server
// started without that file (Xvfb -nolisten unix) answers only on an abstract socket, which
// the sandbox cannot see: the web process dies at once and WebKit ends this process with a
// breakpoint trap. Refuse such a display up front with a message instead.
void check_display_reachable_from_sandbox() {
    GdkDisplay* display = gdk_display_get_default();
    // The check applies only to an X11 display and is skipped when the sandbox is disabled through
    // the environment.
    if (!display || std::strcmp(G_OBJECT_TYPE_NAME(display), "GdkX11Display") != 0)
        return;
    if (g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"))
        return;
    const char* name = gdk_display_get_name(display);
    if (!name || name[0] != ':')
        return; // a remote display: not a socket file either way
    std::string number;
    // Reads the digits after the colon and stops at a screen suffix, e.g. ":99.0" gives "99" and
    // the socket /tmp/.X11-unix/X99.
    for (const char* c = name + 1; g_ascii_isdigit(*c); ++c)
        number += *c;
    if (number.empty())
        return;
    std::string socket = "/tmp/.X11-unix/X" + number;
    if (!g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) {
        throw std::runtime_error(std::string("the display ") + name + " has no socket file " + socket +
                                 "; the web view's sandbox can reach an X server only through it");
    }
}

// Builds <base>/<identifier> and creates it with mode 0700 if it is missing; an existing folder is
// accepted.
std::string data_folder(const char* base, const std::string& identifier) {
    gchar* path = g_build_filename(base, identifier.c_str(), nullptr);
    std::string result = path;
    g_free(path);
    if (g_mkdir_with_parents(result.c_str(), 0700) != 0) {
        throw std::runtime_error("cannot create the folder " + result + ": " + std::strerror(errno));
    }
    return result;
}

#ifdef SELMORA_TEST_HOOKS
// A WebDriver session asks for a browsing context: it gets the main window's own view,
// once. The window is otherwise exactly the program's: same origin, policies and handlers.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    try {
        // A session that arrives before activation gets the main window opened for it.
        if (!shell.main_window)
            open_window(shell, shell.description.start_uri(), true);
        // Refuses every request after the first, and also refuses when no main view could be made.
        if (shell.main_view_handed_to_automation || !shell.main_view) {
            g_log(log_domain, G_LOG_LEVEL_MESSAGE, "automation asked for another window; refused");
            return nullptr;
        }
        shell.main_view_handed_to_automation = true;
        return shell.main_view;
    } catch (const std::exception& e) {
        g_log(log_domain, G_LOG_LEVEL_WARNING, "automation could not get a window: %s", e.what());
        return nullptr;
    }
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto& shell = *static_cast<Shell*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell.description.identifier.c_str());
    unsigned version[3] = {0, 0, 0};
    // A version such as "1.4" gives 1, 4, 0, and any field that sscanf cannot read stays 0.
    std::sscanf(shell.description.version.c_str(), "%u.%u.%u", &version[0], &version[1], &version[2]);
    webkit_application_info_set_version(info, static_cast<guint64>(version[0]),
                                        static_cast<guint64>(version[1]), static_cast<guint64>(version[2]));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), &shell);
}
#endif

// In a build without test hooks, asking for automation is an error here as well, and
// run_application lets it propagate.
void start_automation(Shell& shell) {
#ifdef SELMORA_TEST_HOOKS
    webkit_web_context_set_automation_allowed(shell.context.get(), TRUE);
    g_signal_connect(shell.context.get(), "automation-started", G_CALLBACK(on_automation_started), &shell);
#else
    (void)shell;
    throw std::runtime_error("this build refuses automation");
#endif
}

} // namespace

void log_to_glib(content::LogLevel level, std::string_view message) {
    // The debug level maps to G_LOG_LEVEL_DEBUG and every other level maps to G_LOG_LEVEL_WARNING.
    GLogLevelFlags flags = level == content::LogLevel::debug ? G_LOG_LEVEL_DEBUG : G_LOG_LEVEL_WARNING;
    // "%.*s" prints exactly the view's length, because a string_view need not end in a NUL.
    g_log(log_domain, flags, "%.*s", static_cast<int>(message.size()), message.data());
}

int run_application(const ApplicationDescription& description, const content::ContentProtocol& protocol,
                    const LaunchOptions& options) {
    // GTK is set up first, since the display check and every window need a display.
    if (!gtk_init_check())
        throw std::runtime_error("cannot open the display");
    check_display_reachable_from_sandbox();

    // The window policy is built from the same description the views and scheme handler use.
    Shell shell{description, protocol, WindowPolicy(description), {}, {}, {}};
    shell.automation = options.automation;
    // The network session keeps its stored data and cache in per-identifier folders under the
    // user's data and cache directories.
    std::string data_dir = data_folder(g_get_user_data_dir(), description.identifier);
    std::string cache_dir = data_folder(g_get_user_cache_dir(), description.identifier);
    shell.session.reset(webkit_network_session_new(data_dir.c_str(), cache_dir.c_str()));
    shell.context.reset(webkit_web_context_new());
    if (!shell.session || !shell.context)
        throw std::runtime_error("the web view's context could not be created");

    // The scheme is registered on the context before any view exists; &shell stays valid because
    // the shell outlives the run.
    webkit_web_context_register_uri_scheme(shell.context.get(), description.scheme.c_str(), on_scheme_request,
                                           &shell, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.context.get());
    // Marking the scheme secure and CORS-enabled treats the application's own origin like a secure
    // web origin.
    webkit_security_manager_register_uri_scheme_as_secure(security, description.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, description.scheme.c_str());
    // Automation is switched on before the application starts, so a session can attach from the
    // first window onwards.
    if (shell.automation)
        start_automation(shell);

    // Desktop notifications name their sender by this.
    g_set_application_name(description.product_name.c_str());
    // NON_UNIQUE makes each launch run its own instance instead of passing control to one already
    // running.
    shell.application.reset(gtk_application_new(description.identifier.c_str(), G_APPLICATION_NON_UNIQUE));
    g_signal_connect(shell.application.get(), "activate", G_CALLBACK(on_activate), &shell);
    // Registered as "app.show-view" with a string parameter, matching the default action the page
    // bridge sets on notifications.
    g_object_ptr<GSimpleAction> show{g_simple_action_new("show-view", G_VARIANT_TYPE_STRING)};
    g_signal_connect(show.get(), "activate", G_CALLBACK(on_show_view), &shell);
    g_action_map_add_action(G_ACTION_MAP(shell.application.get()), G_ACTION(show.get()));
    guint term = g_unix_signal_add(SIGTERM, on_terminate_signal, &shell);
    guint interrupt = g_unix_signal_add(SIGINT, on_terminate_signal, &shell);
    // No arguments are passed on: the program reads no command line of its own.
    int status = g_application_run(G_APPLICATION(shell.application.get()), 0, nullptr);
    // The signal sources point at the shell, so they are removed before it goes out of scope.
    g_source_remove(term);
    g_source_remove(interrupt);
    // A failure that on_activate stored on the application is turned back into an exception here,
    // after the loop has ended.
    if (auto* failure = static_cast<const char*>(
            g_object_get_data(G_OBJECT(shell.application.get()), "selmora-failure"))) {
        throw std::runtime_error(failure);
    }
    return status;
}

} // namespace selmora::platform
