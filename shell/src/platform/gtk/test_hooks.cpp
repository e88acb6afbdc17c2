/*
 * Test-build instrumentation for the web view. Two document-start scripts go into the top frame:
 * one posts 'page-ran' through the selmoraTest message handler once #root has children, the other
 * exposes selmoraWatch. Each event becomes one "selmora-test:" line on stdout, flushed at once so
 * a watching process sees it without buffering delay. The first finished load reports itself, runs
 * the optional one-shot script and, if asked, opens standard input as a command channel. Commands
 * pass from the stdin watch into a queue, go out one at a time through evaluate_next and come back
 * through on_command_done, which starts the next; the Commands record holds that shared state.
 */
#include "platform/gtk/test_hooks.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

namespace selmora::platform {
namespace {

// Posts 'page-ran' from the first DOM mutation after which #root has at least one child element,
// then disconnects. It is injected at document start, before #root exists, so it waits on
// mutations rather than checking once.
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

// Runs before the page's own scripts; user scripts stand outside the page's content policy.
constexpr const char* watch_probe = R"((() => {
  const seen = { errors: [], console: [], violations: [] };
  const text = (value) => {
    if (value instanceof Error) return `${value.name}: ${value.message}`;
    try { return typeof value === 'string' ? value : JSON.stringify(value); } catch { return String(value); }
  };
  addEventListener('error', (event) => {
    if (event instanceof ErrorEvent) seen.errors.push(`${event.message} (${event.filename}:${event.lineno})`);
  }, true);
  addEventListener('unhandledrejection', (event) => seen.errors.push(`unhandled rejection: ${text(event.reason)}`));
  addEventListener('securitypolicyviolation', (event) => seen.violations.push({
    directive: event.effectiveDirective || event.violatedDirective,
    blocked: event.blockedURI,
    disposition: event.disposition,
  }), true);
  const error = console.error.bind(console);
  console.error = (...args) => { seen.console.push(args.map(text).join(' ')); error(...args); };
  Object.defineProperty(globalThis, 'selmoraWatch', {
    value: Object.freeze({
      take() {
        const taken = { errors: [...seen.errors], console: [...seen.console], violations: [...seen.violations] };
        seen.errors.length = seen.console.length = seen.violations.length = 0;
        return taken;
      },
    }),
  });
})();)";

// With a detail the line carries that text; without one it carries g_get_monotonic_time() in
// microseconds, so load and page-ran lines can be compared as timings.
void report(const char* what, const char* detail = nullptr) {
    if (detail) {
        std::printf("selmora-test: %s %s\n", what, detail);
    } else {
        std::printf("selmora-test: %s %lld\n", what, static_cast<long long>(g_get_monotonic_time()));
    }
    // Flushing after every line keeps stdout usable when it is a pipe, where it would otherwise be
    // block-buffered.
    std::fflush(stdout);
}

// The message body is ignored: any message on selmoraTest counts as the page having run.
void on_message(WebKitUserContentManager*, JSCValue*, gpointer) {
    // Function-local static, so only the first message in the whole process is reported, even
    // after later loads or in other views.
    static bool reported = false;
    if (!reported)
        report("page-ran");
    reported = true;
}

// Finishes the one-shot $SELMORA_TEST_SCRIPT evaluation. A failure is reported as "result
// <message>", or "result error" when no GError was set.
void on_script_done(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (!value) {
        report("result", error ? error->message : "error");
        g_clear_error(&error);
        return;
    }
    // The value is freed after printing and unreferenced, since both are owned here.
    char* text = jsc_value_to_string(value);
    report("result", text);
    g_free(text);
    g_object_unref(value);
}

// The command channel: one script per line of standard input, evaluated one at a time in order.
struct Commands {
    // Referenced in start_commands so it outlives every pending evaluation that points back at
    // this record.
    WebKitWebView* view;
    GIOChannel* input;
    // Scripts read from stdin but not yet started, oldest first.
    std::deque<std::string> waiting;
    // True while one evaluation is in flight; evaluate_next starts nothing while it is set.
    bool evaluating = false;
};

void evaluate_next(Commands* commands);

// Turns the result or error into a single line of text, prints it as one answer, then clears the
// busy flag and pulls the next queued script, so answers come out in the same order as the input
// lines.
void on_command_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* commands = static_cast<Commands*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::string text;
    if (value) {
        char* raw = jsc_value_to_string(value);
        text = raw ? raw : "";
        g_free(raw);
        g_object_unref(value);
    } else {
        text = std::string("error: ") + (error ? error->message : "unknown");
        g_clear_error(&error);
    }
    // One answer must stay one stdout line, so CR and LF become spaces; "a\nb" prints as "answer a
    // b".
    for (char& c : text) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    report("answer", text.c_str());
    commands->evaluating = false;
    evaluate_next(commands);
}

// Returns at once while busy or with nothing queued; both the input watch and the completion
// callback call it, and the flag keeps it to one evaluation at a time.
void evaluate_next(Commands* commands) {
    if (commands->evaluating || commands->waiting.empty())
        return;
    commands->evaluating = true;
    // The script is moved out before pop_front, and the local string stays valid for the call,
    // which receives its length explicitly.
    std::string script = std::move(commands->waiting.front());
    commands->waiting.pop_front();
    webkit_web_view_evaluate_javascript(commands->view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, on_command_done, commands);
}

// Drains every complete line that is available now, queueing each non-empty one, then starts
// evaluation. G_IO_STATUS_AGAIN on the non-blocking channel means no more data yet, so the watch
// is kept.
gboolean on_command_input(GIOChannel* channel, GIOCondition, gpointer data) {
    auto* commands = static_cast<Commands*>(data);
    for (;;) {
        char* line = nullptr;
        gsize length = 0;
        gsize terminator = 0;
        GIOStatus status = g_io_channel_read_line(channel, &line, &length, &terminator, nullptr);
        if (status == G_IO_STATUS_NORMAL && line) {
            // terminator is the offset of the line ending, so taking that many bytes drops "\n" or
            // "\r\n" from the script.
            std::string script(line, terminator);
            g_free(line);
            if (!script.empty())
                commands->waiting.push_back(std::move(script));
            continue;
        }
        g_free(line);
        evaluate_next(commands);
        // End of input or a read error closes the channel; the window stays.
        return status == G_IO_STATUS_AGAIN ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }
}

// Only the exact value "stdin" enables the channel; any other value, or none, leaves standard
// input unread.
void start_commands(WebKitWebView* view) {
    const char* channel = std::getenv("SELMORA_TEST_COMMANDS");
    if (!channel || std::strcmp(channel, "stdin") != 0)
        return;
    // Deliberately never freed: the channel lives as long as the process.
    auto* commands = new Commands{view, g_io_channel_unix_new(0), {}, false};
    g_object_ref(view);
    // A null encoding makes the channel binary, so lines are passed through as raw bytes instead
    // of being checked as UTF-8.
    g_io_channel_set_encoding(commands->input, nullptr, nullptr);
    // Non-blocking, so read_line returns G_IO_STATUS_AGAIN instead of stalling the main loop when
    // a line is not yet complete.
    g_io_channel_set_flags(commands->input, G_IO_FLAG_NONBLOCK, nullptr);
    g_io_add_watch(commands->input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                   on_command_input, commands);
}

// Acts only on the first WEBKIT_LOAD_FINISHED in the process; the static flag makes later loads,
// including reloads, do nothing here.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    static bool finished = false;
    if (event != WEBKIT_LOAD_FINISHED || finished)
        return;
    finished = true;
    report("load-finished");
    // Evaluated after load-finished is printed, so its result line always follows that line.
    if (const char* script = std::getenv("SELMORA_TEST_SCRIPT")) {
        webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, on_script_done,
                                            nullptr);
    }
    // Commands start only after the first load, so early scripts run against a loaded page.
    start_commands(view);
}

} // namespace

// Must be called before the page loads so that the document-start scripts and the load-changed
// handler see the first document.
void install_test_hooks(WebKitWebView* view) {
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    // A null world name registers the handler in the default script world, the one the injected
    // probe runs in.
    webkit_user_content_manager_register_script_message_handler(manager, "selmoraTest", nullptr);
    g_signal_connect(manager, "script-message-received::selmoraTest", G_CALLBACK(on_message), nullptr);
    WebKitUserScript* probe =
        webkit_user_script_new(page_ran_probe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, probe);
    // The content manager keeps its own reference to the user script, so this one can be dropped
    // right away.
    webkit_user_script_unref(probe);
    WebKitUserScript* watch =
        webkit_user_script_new(watch_probe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, watch);
    webkit_user_script_unref(watch);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

// An empty variable counts as absent, so the real browser is used.
bool test_hand_off_to_browser(const std::string& uri) {
    const char* path = std::getenv("SELMORA_TEST_BROWSER_LOG");
    if (!path || !*path)
        return false;
    // The file is opened in append mode for each hand-off, so a test can collect several addresses
    // in order.
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", uri.c_str());
        std::fclose(file);
    } else {
        // Even when the file cannot be opened, the hand-off is still reported on stdout and
        // claimed with true, so the system browser is not started.
        g_warning("cannot record the browser hand-off in %s", path);
    }
    report("browser", uri.c_str());
    return true;
}

} // namespace selmora::platform
