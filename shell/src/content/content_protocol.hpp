#pragma once
// Answers the window's requests for the local origin from the embedded documents.

#include "content/content_security_policy.hpp"
#include "content/embedded_content.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace selmora::content {

enum class LogLevel { debug, warning, error };
using LogSink = std::function<void(LogLevel, std::string_view)>;

struct ContentResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    std::string content_security_policy; // empty unless the body is an HTML document
};

class ContentProtocol {
  public:
    ContentProtocol(const EmbeddedContent& content, ContentSecurityPolicy policy, LogSink log = {});

    // The table entry that answers `request_path` (a query or fragment is ignored),
    // after the fallbacks; nullptr only when even the application page is missing.
    const EmbeddedDocument* resolve(std::string_view request_path) const;

    ContentResponse answer(std::string_view request_path) const;

    const ContentSecurityPolicy& policy() const { return m_policy; }

  private:
    void log(LogLevel level, const std::string& message) const;

    const EmbeddedContent& m_content;
    ContentSecurityPolicy m_policy;
    LogSink m_log;
};

// "%41" → "A"; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// By extension for the page's own kinds, by signature otherwise.
std::string_view content_type_for(std::string_view path, std::string_view body);

// For log lines: control bytes (a decoded NUL or newline) become \xNN.
std::string printable(std::string_view text);

} // namespace selmora::content
