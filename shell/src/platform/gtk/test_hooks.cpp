#include "platform/gtk/test_hooks.hpp"

#include <cstdio>
#include <cstdlib>

namespace selmora::platform {
namespace {

constexpr const char* page_ran_probe = R"((() => {
  const check = () => {
    const root = document.getElementById('root');
    if (!root || root.childElementCount === 0) return false;
    window.webkit.messageHandlers.selmoraTest.postMessage('page-ran');
    return true;
  };
  const observer = new MutationObserver(() => { if (check()) observer.disconnect(); });
  observer.observe(document, { childList: true, subtree: true });
})();)";

void report(const char* what, const char* detail = nullptr) {
    if (detail) {
        std::printf("selmora-test: %s %s\n", what, detail);
    } else {
        std::printf("selmora-test: %s %lld\n", what, static_cast<long long>(g_get_monotonic_time()));
    }
    std::fflush(stdout);
}

void on_message(WebKitUserContentManager*, JSCValue*, gpointer) {
    static bool reported = false;
    if (!reported)
        report("page-ran");
    reported = true;
}

void on_script_done(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        report("result", error ? error->message : "error");
        g_clear_error(&error);
        return;
    }
    char* text = jsc_value_to_string(value);
    report("result", text);
    g_free(text);
    g_object_unref(value);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    static bool finished = false;
    if (event != WEBKIT_LOAD_FINISHED || finished)
        return;
    finished = true;
    report("load-finished");
    if (const char* script = std::getenv("SELMORA_TEST_SCRIPT")) {
        webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, on_script_done,
                                            nullptr);
    }
}

} // namespace

void install_test_hooks(WebKitWebView* view) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    webkit_user_content_manager_register_script_message_handler(manager, "selmoraTest", nullptr);
    g_signal_connect(manager, "script-message-received::selmoraTest", G_CALLBACK(on_message), nullptr);
    WebKitUserScript* probe =
        webkit_user_script_new(page_ran_probe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, probe);
    webkit_user_script_unref(probe);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

} // namespace selmora::platform
