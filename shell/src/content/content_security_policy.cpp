/*
 * Builds the Content-Security-Policy for one answer. apply replaces each script and style
 * placeholder in the document with a fresh random nonce and copies the configured directives. It
 * then appends the nonce and hash sources to script-src and style-src and joins everything into
 * the header text. m_directives itself is never changed, so each answer starts from the same base.
 */
#include "content/content_security_policy.hpp"

#include "content/random.hpp"

#include <algorithm>

namespace selmora::content {
namespace {

// Replaces each occurrence with a new random number; returns the nonce sources.
std::vector<std::string> substitute_nonces(std::string& document, std::string_view placeholder) {
    std::vector<std::string> sources;
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = document.find(placeholder); at != std::string::npos;
         at = document.find(placeholder, from)) {
        // out is reserved only on the first match; a document without placeholders is left
        // untouched and never copied.
        if (out.empty())
            out.reserve(document.size());
        // random_u64 can throw; the exception leaves apply, and answer turns it into a 500.
        std::string nonce = std::to_string(random_u64());
        out.append(document, from, at - from);
        out += nonce;
        sources.push_back("'nonce-" + nonce + "'");
        from = at + placeholder.size();
    }
    if (!sources.empty()) {
        // Copies the tail after the last placeholder.
        out.append(document, from, std::string::npos);
        document = std::move(out);
    }
    return sources;
}

// Sources are appended in order: nonces, then global hashes, then this document's hashes, keeping
// only those of the given kind. When there are none, the directive is left as it is and not even
// created.
void add_sources(std::vector<PolicyDirective>& directives, std::string_view name,
                 std::vector<std::string> nonces, std::span<const HashSource> global_hashes,
                 std::span<const HashSource> document_hashes, HashKind kind) {
    for (const auto* list : {&global_hashes, &document_hashes}) {
        for (const auto& hash : *list) {
            if (hash.kind == kind)
                nonces.emplace_back(hash.expression);
        }
    }
    if (nonces.empty())
        return;
    auto it =
        std::find_if(directives.begin(), directives.end(), [&](const auto& d) { return d.name == name; });
    if (it == directives.end()) {
        // Without its own directive the kind falls under default-src; a new directive must
        // keep what default-src allowed so that adding a nonce narrows nothing else.
        auto fallback = std::find_if(directives.begin(), directives.end(),
                                     [](const auto& d) { return d.name == "default-src"; });
        // With only "default-src 'self'" configured, a script nonce adds "script-src 'self'
        // 'nonce-…'" as the last directive.
        directives.push_back({std::string(name),
                              fallback != directives.end() ? fallback->sources : std::vector<std::string>{}});
        // it is taken anew from the end because push_back may have reallocated the vector.
        it = std::prev(directives.end());
    }
    for (auto& source : nonces)
        it->sources.push_back(std::move(source));
}

// Produces "name source source; name source" with no trailing separator.
std::string serialise_directives(const std::vector<PolicyDirective>& directives) {
    std::string out;
    for (const auto& directive : directives) {
        if (!out.empty())
            out += "; ";
        out += directive.name;
        for (const auto& source : directive.sources) {
            out += ' ';
            out += source;
        }
    }
    return out;
}

} // namespace

ContentSecurityPolicy::ContentSecurityPolicy(std::vector<PolicyDirective> directives)
    : m_directives(std::move(directives)) {}

ContentSecurityPolicy::Applied
ContentSecurityPolicy::apply(std::string document, std::span<const HashSource> global_hashes,
                             std::span<const HashSource> document_hashes) const {
    auto script_nonces = substitute_nonces(document, script_nonce_placeholder);
    auto style_nonces = substitute_nonces(document, style_nonce_placeholder);
    auto directives = m_directives;
    add_sources(directives, "script-src", std::move(script_nonces), global_hashes, document_hashes,
                HashKind::script);
    add_sources(directives, "style-src", std::move(style_nonces), global_hashes, document_hashes,
                HashKind::style);
    return {std::move(document), serialise_directives(directives)};
}

std::string ContentSecurityPolicy::serialise() const {
    return serialise_directives(m_directives);
}

} // namespace selmora::content
