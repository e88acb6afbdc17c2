/*
 * Tests the embedding tool on the in-memory page fixture. plan() sorts and deduplicates the files
 * and hashes the scripts the page runs, then as_content() or generate_source() turn that plan into
 * a lookup table or into C++ source. Each test builds its own plan, so no state passes between
 * tests. The module-script finder and the folder reader are checked on their own, refusals
 * included. The last test compares the table compiled into the program with the built page folder
 * on disk.
 */
#include "embed.hpp"

#include "content/brotli.hpp"
#include "content/hash_source.hpp"
#include "fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace selmora::embed {
namespace {

// Finds a planned document by its path and throws instead of returning an end iterator, so a
// missing path fails the test with its name rather than reading past the end.
const PlannedDocument& planned(const EmbedPlan& plan, std::string_view path) {
    auto it = std::find_if(plan.documents.begin(), plan.documents.end(),
                           [&](const auto& d) { return d.path == path; });
    if (it == plan.documents.end())
        throw std::runtime_error("not planned: " + std::string(path));
    return *it;
}

TEST(Embed, RoundTripsEveryDocumentAndStoresIdenticalContentsOnce) {
    auto files = testing::page_fixture();
    auto plan = embed::plan(files);
    // as_content() points each document's compressed view into plan.blobs, so plan must stay alive
    // while holder and table are used.
    auto holder = as_content(plan);
    content::EmbeddedContent table{holder.documents, holder.global}; // checks the order
    ASSERT_EQ(table.documents().size(), files.size());
    for (const auto& file : files) {
        const auto* document = table.find(file.path);
        ASSERT_NE(document, nullptr) << file.path;
        EXPECT_EQ(content::brotli_decompress(document->compressed, document->size), file.bytes) << file.path;
    }
    // The fixture has 13 files, and /favicon.svg and /legal/favicon.svg hold the same bytes, so 12
    // blobs are expected.
    EXPECT_EQ(plan.blobs.size(), files.size() - 1);
    EXPECT_EQ(planned(plan, "/favicon.svg").blob, planned(plan, "/legal/favicon.svg").blob);
}

TEST(Embed, OutputIsDeterministicWhateverTheInputOrder) {
    auto files = testing::page_fixture();
    auto first = generate_source(plan(files));
    // plan() sorts by path itself, so reversing the input must give byte-identical source.
    std::reverse(files.begin(), files.end());
    EXPECT_EQ(generate_source(plan(files)), first);
    // The duplicated icon keeps its own row in the generated documents array, naming a blob by
    // index.
    EXPECT_NE(first.find("{\"/legal/favicon.svg\", {blob_"), std::string::npos);
}

TEST(Embed, HashesEveryScriptChunkEntryFirstAndEachInlineScriptExactly) {
    auto files = testing::page_fixture();
    auto before = plan(files);
    // The entry script comes first, then every other .js under /assets/ in path order, each hashed
    // over the whole file.
    EXPECT_EQ(before.global_script_hashes,
              (std::vector<std::string>{
                  content::sha256_source("document.getElementById('root').textContent = 'hi';\n"),
                  content::sha256_source("export const view = 'market';\n")}));
    const auto& billing = planned(before, "/billing-done.html");
    // Only inline scripts in .html files are hashed per document, over the text between the start
    // tag and its closing tag.
    ASSERT_EQ(billing.script_hashes.size(), 1u);
    EXPECT_EQ(billing.script_hashes[0],
              content::sha256_source(
                  "if(location.search.includes('cancelled'))h.textContent='Checkout cancelled';"));
    EXPECT_TRUE(planned(before, "/index.html").script_hashes.empty()); // its script is external

    // Replacing the 8 letters of "Checkout" and appending one byte to each chunk must change every
    // matching hash, which shows the hashes follow content, not paths; the paths are unchanged, so
    // the global order stays the same.
    for (auto& file : files) {
        if (file.path == "/billing-done.html")
            file.bytes.replace(file.bytes.find("Checkout"), 8, "Payment");
        if (file.path == "/assets/index-abc.js" || file.path == "/assets/market-abc.js")
            file.bytes += ";";
    }
    auto after = plan(files);
    EXPECT_NE(planned(after, "/billing-done.html").script_hashes, billing.script_hashes);
    ASSERT_EQ(after.global_script_hashes.size(), 2u);
    EXPECT_NE(after.global_script_hashes[0], before.global_script_hashes[0]);
    EXPECT_NE(after.global_script_hashes[1], before.global_script_hashes[1]);
}

TEST(Embed, FindsTheModuleScriptOrSaysWhyNot) {
    struct Case {
        const char* html;
        const char* expected; // nullptr: must fail
    } cases[] = {
        {"<script type=\"module\" crossorigin src=\"/assets/index-X.js\"></script>", "/assets/index-X.js"},
        {"<SCRIPT TYPE='Module' SRC='./assets/a.js?v=1'></SCRIPT>", "/assets/a.js"},
        {"<script src=/b.js></script><script type=module src=c.js></script>", "/c.js"},
        {"<script>inline()</script><script type=\"module\">inline()</script>", nullptr},
        {"<scripted type=module src=/d.js>", nullptr},
        {"<p>no scripts</p>", nullptr},
    };
    // An expected path comes back with any query dropped, a leading '.' removed and a leading '/'
    // added, so "./assets/a.js?v=1" gives "/assets/a.js" and "c.js" gives "/c.js"; every other
    // case must throw the one fixed message, and a normal return counts as a failure.
    for (const auto& c : cases) {
        if (c.expected) {
            EXPECT_EQ(module_script_path(c.html), c.expected) << c.html;
        } else {
            try {
                module_script_path(c.html);
                ADD_FAILURE() << "accepted: " << c.html;
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "error: dist/index.html: no <script type=\"module\"> found");
            }
        }
    }
}

TEST(Embed, RefusesAFolderWithoutItsPageOrScript) {
    // plan() needs /index.html, and the module script that page names must be among the files.
    EXPECT_THROW(plan({{"/a.js", "1"}}), std::runtime_error);
    EXPECT_THROW(plan({{"/index.html", "<script type=module src=/gone.js></script>"}}), std::runtime_error);
}

TEST(Embed, ReadsAFolderRecursivelySortedByPath) {
    namespace fs = std::filesystem;
    // The process id keeps test runs from different processes off each other's folder.
    fs::path dir = fs::temp_directory_path() / ("selmora-embed-" + std::to_string(::getpid()));
    fs::create_directories(dir / "legal");
    // Each temporary ofstream is closed at the end of its statement, so the byte is on disk before
    // read_folder runs.
    std::ofstream(dir / "legal" / "terms.html") << "T";
    std::ofstream(dir / "index.html") << "I";
    auto files = read_folder(dir);
    fs::remove_all(dir);
    ASSERT_EQ(files.size(), 2u);
    // Paths come back relative to the folder, with forward slashes and a leading '/', sorted by
    // path.
    EXPECT_EQ(files[0].path, "/index.html");
    EXPECT_EQ(files[1].path, "/legal/terms.html");
    EXPECT_EQ(files[1].bytes, "T");
    // The folder has been removed by now, so reading it again must throw.
    EXPECT_THROW(read_folder(dir), std::runtime_error);
}

// The program's own table holds exactly the built page folder.
TEST(Embed, BuiltinContentMatchesTheBuiltPage) {
    // SELMORA_WEB_OUT_DIR is a macro supplied by the build; if the compiled table no longer
    // matches that folder, the count or a byte comparison fails.
    auto files = read_folder(SELMORA_WEB_OUT_DIR);
    const auto& table = content::builtin_content();
    ASSERT_EQ(table.documents().size(), files.size());
    for (const auto& file : files) {
        const auto* document = table.find(file.path);
        ASSERT_NE(document, nullptr) << file.path;
        EXPECT_EQ(content::brotli_decompress(document->compressed, document->size), file.bytes) << file.path;
    }
}

} // namespace
} // namespace selmora::embed
