// GtkFileDialog arrived with GTK 4.10; Debian 12 has 4.8, so the save dialog is the file
// chooser that 4.10 deprecates. Newer GTKs build it without the deprecation warning.
#define GDK_VERSION_MIN_REQUIRED GDK_VERSION_4_8
#include "platform/gtk/page_bridge.hpp"

#include "bridge/page_message.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "window_policy.hpp"

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

namespace selmora::platform {
namespace {

// handler_name must match the detail of the "script-message-with-reply-received::selmora" signal
// connected in install_page_bridge and the name that ~Bridge unregisters.
constexpr const char* log_domain = "selmora";
constexpr const char* handler_name = "selmora";

struct Bridge;

// One save dialog in flight, with the page's promise that waits for it.
struct PendingSave {
    // Lets on_save_response clear Bridge::saving so that a later export can open a dialog.
    Bridge* bridge;
    // Holds its own reference, taken in ask_where_to_save, so the reply outlives the message
    // callback until the dialog answers.
    WebKitScriptMessageReply* reply;
    g_object_ptr<JSCContext> context;
    std::string csv;
    // Owns the chooser, so deleting the PendingSave drops the reference this code holds on the
    // dialog.
    g_object_ptr<GtkFileChooserNative> chooser;

    // Only releases the reply; resolving or rejecting it is left to whoever completes the save.
    ~PendingSave() { webkit_script_message_reply_unref(reply); }
};

// One per view, allocated in install_page_bridge and owned by the view's object data, so it is
// freed with the view.
struct Bridge {
    GtkApplication* application = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    const WindowPolicy* policy = nullptr;
    g_object_ptr<WebKitUserContentManager> manager;
    // Stays 0 when registration fails, and the destructor then skips the disconnect.
    gulong handler = 0;
    bridge::NotificationGate gate;
    // Non-null while a save dialog is open; ask_where_to_save refuses a second export until
    // on_save_response clears it.
    PendingSave* saving = nullptr;

    ~Bridge() {
        if (handler)
            g_signal_handler_disconnect(manager.get(), handler);
        webkit_user_content_manager_unregister_script_message_handler(manager.get(), handler_name, nullptr);
        if (saving) {
            // The window is going while its save dialog is open: nothing will answer any more.
            g_signal_handlers_disconnect_by_data(saving->chooser.get(), saving);
            gtk_native_dialog_hide(GTK_NATIVE_DIALOG(saving->chooser.get()));
            delete saving;
        }
    }
};

// Resolves the page's promise with a string built in the page's own JavaScript context; the
// wrapper drops this code's reference once the reply has the value.
void answer(WebKitScriptMessageReply* reply, JSCContext* context, const char* text) {
    g_object_ptr<JSCValue> value{jsc_value_new_string(context, text)};
    webkit_script_message_reply_return_value(reply, value.get());
}

void show_notification(Bridge& bridge, const bridge::Notification& note, WebKitScriptMessageReply* reply,
                       JSCContext* context) {
    using Verdict = bridge::NotificationGate::Verdict;
    // Focus is only an input to the gate, which decides among the three verdicts below.
    const bool focused = gtk_window_is_active(bridge.window);
    switch (bridge.gate.admit(note.kind, bridge::NotificationGate::Clock::now(), focused)) {
    case Verdict::window_focused:
        answer(reply, context, "not shown: the window has the focus");
        return;
    case Verdict::too_soon:
        // A refusal is logged with the notification's id and rejects the promise, so the page sees
        // it as an error and not as "not shown".
        g_log(log_domain, G_LOG_LEVEL_MESSAGE, "notification refused: one \"%s\" a minute at most",
              note.id.c_str());
        webkit_script_message_reply_return_error_message(reply,
                                                         "at most one notification of a kind a minute");
        return;
    case Verdict::show:
        break;
    }
    g_object_ptr<GNotification> notification{g_notification_new(note.title.c_str())};
    g_notification_set_body(notification.get(), note.body.c_str());
    // Clicking the notification activates the application's "show-view" action with the view name
    // as its string target; run_application registers that action and on_show_view hands it to
    // show_view.
    g_notification_set_default_action_and_target(notification.get(), "app.show-view", "s", note.view.c_str());
    // One id per kind: a newer notification of the kind replaces the one still on screen.
    g_application_send_notification(G_APPLICATION(bridge.application), note.id.c_str(), notification.get());
    g_log(log_domain, G_LOG_LEVEL_DEBUG, "notification \"%s\" sent", note.id.c_str());
    answer(reply, context, "shown");
}

// Writes the whole CSV in one call with no backup file and replaces any file already there;
// failure rejects the promise with the error text, success resolves with the file's base name,
// e.g. "saved report.csv".
void write_chosen_file(PendingSave& pending, GFile* file) {
    GError* error = nullptr;
    if (!g_file_replace_contents(file, pending.csv.data(), pending.csv.size(), nullptr, FALSE,
                                 G_FILE_CREATE_REPLACE_DESTINATION, nullptr, nullptr, &error)) {
        std::string message =
            std::string("Could not save the file: ") + (error ? error->message : "unknown error");
        g_log(log_domain, G_LOG_LEVEL_WARNING, "%s", message.c_str());
        webkit_script_message_reply_return_error_message(pending.reply, message.c_str());
        g_clear_error(&error);
        return;
    }
    char* name = g_file_get_basename(file);
    answer(pending.reply, pending.context.get(), (std::string("saved ") + (name ? name : "")).c_str());
    g_free(name);
}

void on_save_response(GtkNativeDialog* dialog, int response, gpointer data) {
    auto* pending = static_cast<PendingSave*>(data);
    // Cleared before the reply is answered, so the page may start its next export as soon as its
    // promise settles.
    if (pending->bridge)
        pending->bridge->saving = nullptr;
    // Disconnecting keeps any further response from this dialog away from a PendingSave that is
    // about to be freed.
    g_signal_handlers_disconnect_by_data(dialog, pending);
    if (response == GTK_RESPONSE_ACCEPT) {
        g_object_ptr<GFile> file{gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))};
        if (file) {
            write_chosen_file(*pending, file.get());
        } else {
            webkit_script_message_reply_return_error_message(pending->reply, "No file was chosen.");
        }
    } else {
        answer(pending->reply, pending->context.get(), "cancelled");
    }
    // The dialog is still emitting this signal: let go of it (and its last reference) afterwards.
    g_idle_add_once([](gpointer p) { delete static_cast<PendingSave*>(p); }, pending);
}

// Only one dialog is open at a time. The reply is answered later, by on_save_response, and not
// before this function returns.
void ask_where_to_save(Bridge& bridge, bridge::Export file, WebKitScriptMessageReply* reply,
                       JSCContext* context) {
    if (bridge.saving) {
        webkit_script_message_reply_return_error_message(reply,
                                                         "Another export is waiting for a place to save.");
        return;
    }
    // The portal's dialog where the desktop offers one, GTK's own otherwise.
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        "Export CSV", bridge.window, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), file.file_name.c_str());
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, "CSV files");
    gtk_file_filter_add_suffix(filter, "csv");
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    // The chooser keeps its own reference to the filter, so this one is released.
    g_object_unref(filter);

    // Both the reply and the context get extra references so they outlive this callback, and the
    // CSV text is moved in rather than copied.
    auto* pending = new PendingSave{&bridge, webkit_script_message_reply_ref(reply),
                                    g_object_ptr<JSCContext>{JSC_CONTEXT(g_object_ref(context))},
                                    std::move(file.csv), g_object_ptr<GtkFileChooserNative>{chooser}};
    bridge.saving = pending;
    g_signal_connect(chooser, "response", G_CALLBACK(on_save_response), pending);
    // Showing does not block; the "response" signal connected above completes the save.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Returns TRUE on every path, and each path either answers the reply or passes it to the save
// dialog.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
    auto& bridge = *static_cast<Bridge*>(data);
    JSCContext* context = jsc_value_get_context(value);
    try {
        // Only the application's own page may ask; the view never leaves the local origin, but
        // the check costs nothing.
        const char* uri = webkit_web_view_get_uri(bridge.view);
        if (!uri || !bridge.policy->is_app_address(uri)) {
            g_log(log_domain, G_LOG_LEVEL_MESSAGE, "page message refused: not from the application's page");
            webkit_script_message_reply_return_error_message(reply, "refused");
            return TRUE;
        }
        // A value that cannot become JSON yields an empty view, which read_page_message is left to
        // refuse.
        char* json = jsc_value_to_json(value, 0);
        auto message = bridge::read_page_message(json ? std::string_view(json) : std::string_view());
        g_free(json);
        // A Notification goes to the gate, an Export goes to the save dialog, and any other
        // alternative is a refusal that carries its own reason text.
        std::visit(
            [&](auto&& request) {
                using T = std::decay_t<decltype(request)>;
                if constexpr (std::is_same_v<T, bridge::Notification>) {
                    show_notification(bridge, request, reply, context);
                } else if constexpr (std::is_same_v<T, bridge::Export>) {
                    ask_where_to_save(bridge, std::move(request), reply, context);
                } else {
                    g_log(log_domain, G_LOG_LEVEL_MESSAGE, "page message refused: %s",
                          request.reason.c_str());
                    webkit_script_message_reply_return_error_message(reply, request.reason.c_str());
                }
            },
            std::move(message));
    } catch (const std::exception& e) {
        // An exception anywhere in the handling is logged in full, but the page only gets a
        // generic error message.
        g_log(log_domain, G_LOG_LEVEL_WARNING, "page message failed: %s", e.what());
        webkit_script_message_reply_return_error_message(reply, "The program could not do that.");
    }
    return TRUE;
}

} // namespace

// The bridge lives as long as the view and keeps the policy by address, so the policy must outlive
// the view.
void install_page_bridge(GtkApplication* application, GtkWindow* window, WebKitWebView* view,
                         const WindowPolicy& policy) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    auto* bridge = new Bridge;
    bridge->application = application;
    bridge->window = window;
    bridge->view = view;
    bridge->policy = &policy;
    // Its own reference keeps the manager reachable when ~Bridge runs during the view's teardown.
    bridge->manager.reset(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(manager)));
    g_object_set_data_full(G_OBJECT(view), "selmora-page-bridge", bridge,
                           [](gpointer p) { delete static_cast<Bridge*>(p); });
    // A null world means the default script world. On failure the bridge stays attached with
    // handler 0, and the page's messages go unanswered.
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name,
                                                                                nullptr)) {
        g_log(log_domain, G_LOG_LEVEL_WARNING, "the page's message channel could not be registered");
        return;
    }
    bridge->handler = g_signal_connect(manager, "script-message-with-reply-received::selmora",
                                       G_CALLBACK(on_message), bridge);
}

void show_view(GtkWindow* window, WebKitWebView* view, std::string_view target) {
    // view_for_click returns an empty name for any target it does not know, so only known tabs
    // reach the page.
    const std::string_view tab = bridge::view_for_click(target);
    if (tab.empty()) {
        g_log(log_domain, G_LOG_LEVEL_MESSAGE, "refused to show an unknown view");
        return;
    }
    gtk_window_present(window);
    // The dict supplies the function's "view" argument; g_variant_dict_end returns the finished
    // variant that the call takes over.
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "view", "s", std::string(tab).c_str());
    // A length of -1 means a NUL-terminated body; with no world, cancellable or callback, the call
    // is fire-and-forget and its result is ignored.
    webkit_web_view_call_async_javascript_function(
        view, "window.dispatchEvent(new CustomEvent('selmora:show-view', { detail: view }));", -1,
        g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
}

} // namespace selmora::platform
