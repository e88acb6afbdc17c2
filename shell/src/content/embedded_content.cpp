/*
 * Holds the compiled-in document table as a span, without copying it, and finds entries by binary
 * search on path. The constructor checks the sort order and the absence of duplicates that the
 * search relies on, and throws if either fails.
 */
#include "content/embedded_content.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace selmora::content {

EmbeddedContent::EmbeddedContent(std::span<const EmbeddedDocument> documents,
                                 std::span<const HashSource> global_hashes)
    : m_documents(documents), m_global_hashes(global_hashes) {
    auto by_path = [](const EmbeddedDocument& a, const EmbeddedDocument& b) { return a.path < b.path; };
    // string_view's < compares bytes, which must match the order lower_bound uses in find.
    if (!std::is_sorted(m_documents.begin(), m_documents.end(), by_path)) {
        throw std::invalid_argument("embedded content: the document table is not sorted by path");
    }
    auto same_path = [](const EmbeddedDocument& a, const EmbeddedDocument& b) { return a.path == b.path; };
    // Once the table is known to be sorted, equal paths sit next to each other, so adjacent_find
    // catches every duplicate.
    if (auto it = std::adjacent_find(m_documents.begin(), m_documents.end(), same_path);
        it != m_documents.end()) {
        throw std::invalid_argument("embedded content: duplicate path " + std::string(it->path));
    }
}

const EmbeddedDocument* EmbeddedContent::find(std::string_view path) const {
    auto it = std::lower_bound(m_documents.begin(), m_documents.end(), path,
                               [](const EmbeddedDocument& d, std::string_view p) { return d.path < p; });
    // lower_bound returns the first entry not less than path, which may be a later path; the
    // equality check rejects that case.
    if (it == m_documents.end() || it->path != path)
        return nullptr;
    return &*it;
}

} // namespace selmora::content
