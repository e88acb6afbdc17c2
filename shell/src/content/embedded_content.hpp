#pragma once
// The documents compiled into the program: a table keyed by absolute path, each
// entry Brotli-compressed, plus the script hashes the security policy admits.

#include <cstddef>
#include <span>
#include <string_view>

namespace selmora::content {

enum class HashKind { script, style };

// One source expression for the policy: 'sha256-<base64>' (53 characters).
struct HashSource {
    HashKind kind;
    std::string_view expression;
};

struct EmbeddedDocument {
    std::string_view path; // absolute, begins with "/"
    std::span<const unsigned char> compressed;
    std::size_t size;                   // bytes once decompressed
    std::span<const HashSource> hashes; // this document's own list (HTML only)
};

class EmbeddedContent {
  public:
    // `documents` must be sorted by path and stay alive as long as this object.
    EmbeddedContent(std::span<const EmbeddedDocument> documents, std::span<const HashSource> global_hashes);

    const EmbeddedDocument* find(std::string_view path) const;
    std::span<const EmbeddedDocument> documents() const { return m_documents; }
    std::span<const HashSource> global_hashes() const { return m_global_hashes; }

  private:
    std::span<const EmbeddedDocument> m_documents;
    std::span<const HashSource> m_global_hashes;
};

// The content of the built page; defined by the generated source.
const EmbeddedContent& builtin_content();

} // namespace selmora::content
