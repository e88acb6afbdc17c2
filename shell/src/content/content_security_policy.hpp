#pragma once
#include "content/embedded_content.hpp"

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace selmora::content {

struct PolicyDirective {
    std::string name;
    std::vector<std::string> sources;
};

inline constexpr std::string_view script_nonce_placeholder = "__CONTENT_SCRIPT_NONCE__";
inline constexpr std::string_view style_nonce_placeholder = "__CONTENT_STYLE_NONCE__";

class ContentSecurityPolicy {
  public:
    explicit ContentSecurityPolicy(std::vector<PolicyDirective> directives);

    struct Applied {
        std::string document; // placeholders replaced by their nonces
        std::string header;   // the Content-Security-Policy value for this one answer
    };

    // Gives every placeholder occurrence its own fresh nonce and admits the hashes of
    // both lists (global first), then serialises the directives.
    Applied apply(std::string document, std::span<const HashSource> global_hashes,
                  std::span<const HashSource> document_hashes) const;

    // The configured policy as it stands, without nonces or hashes.
    std::string serialise() const;

    const std::vector<PolicyDirective>& directives() const { return m_directives; }

  private:
    std::vector<PolicyDirective> m_directives;
};

} // namespace selmora::content
