// libFuzzer target: any request path resolves to an entry of the table (or to nothing
// when the table lacks the application page), the same way every time.
#include "content/brotli.hpp"
#include "content/content_protocol.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace selmora::content;

// Compresses each file once and builds documents whose compressed views point into blobs. The
// three vectors share indexes, and blobs must not change after construction because the documents
// keep pointers into its strings.
struct Table {
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> blobs;
    std::vector<EmbeddedDocument> documents;
    explicit Table(std::vector<std::pair<std::string, std::string>> contents) : files(std::move(contents)) {
        blobs.reserve(files.size());
        for (const auto& [path, bytes] : files)
            blobs.push_back(brotli_compress(bytes, 5, true));
        for (std::size_t i = 0; i < files.size(); ++i) {
            documents.push_back({files[i].first,
                                 {reinterpret_cast<const unsigned char*>(blobs[i].data()), blobs[i].size()},
                                 files[i].second.size(),
                                 {}});
        }
    }
};

// Includes /index.html, which the full table needs so that every path has somewhere to resolve.
const std::vector<std::pair<std::string, std::string>> table_files = {
    {"/assets/index-a.js", "1"},  {"/favicon.svg", "<svg/>"},   {"/index.html", "<p>"},
    {"/legal/index.html", "<p>"}, {"/legal/terms.html", "<p>"}, {"/setup.html", "<p>"},
};

// Compares by address, so only a pointer to one of this table's own documents counts, not an equal
// copy.
bool in_table(const std::vector<EmbeddedDocument>& documents, const EmbeddedDocument* found) {
    for (const auto& d : documents) {
        if (&d == found)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The statics build the tables and protocols once per process, and every input reuses them.
    static Table full(table_files);
    static Table without_index({{"/favicon.svg", "<svg/>"}, {"/legal/terms.html", "<p>"}});
    static EmbeddedContent full_content{full.documents, {}};
    static EmbeddedContent partial_content{without_index.documents, {}};
    static ContentProtocol full_protocol{full_content, ContentSecurityPolicy(std::vector<PolicyDirective>{})};
    static ContentProtocol partial_protocol{partial_content,
                                            ContentSecurityPolicy(std::vector<PolicyDirective>{})};

    std::string path(reinterpret_cast<const char*>(data), size);
    // With the index page present, every input, even an empty or binary one, must land on a
    // document of the full table.
    const auto* first = full_protocol.resolve(path);
    if (!first || !in_table(full.documents, first)) {
        std::fprintf(stderr, "resolved outside the table\n");
        std::abort();
    }
    if (full_protocol.resolve(path) != first) {
        std::fprintf(stderr, "resolving twice disagrees\n");
        std::abort();
    }
    // Without /index.html, resolve() may return null, but anything it returns must come from that
    // table, and a second call must give the same pointer.
    const auto* partial = partial_protocol.resolve(path);
    if (partial && !in_table(without_index.documents, partial)) {
        std::fprintf(stderr, "resolved outside the table without an index\n");
        std::abort();
    }
    if (partial_protocol.resolve(path) != partial)
        std::abort();
    return 0;
}
