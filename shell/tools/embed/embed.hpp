#pragma once
// Turns the built page folder into the generated C++ document table.

#include "content/embedded_content.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace selmora::embed {

// Quality 11: decoding costs the same at every quality, and compressing happens once per
// build, so the smallest output wins.
inline constexpr int brotli_quality = 11;

struct SourceFile {
    std::string path; // absolute on the local origin: "/assets/index-….js"
    std::string bytes;
};

struct PlannedDocument {
    std::string path;
    std::size_t blob; // index into EmbedPlan::blobs
    std::size_t size;
    std::vector<std::string> script_hashes;
};

struct EmbedPlan {
    std::vector<std::string> blobs;         // compressed, each distinct content once
    std::vector<PlannedDocument> documents; // sorted by path
    std::vector<std::string> global_script_hashes; // the entry script, then every other script chunk
};

// Every regular file under `dir`, sorted by path. Throws when the folder cannot be read.
std::vector<SourceFile> read_folder(const std::filesystem::path& dir);

struct ScriptElement {
    bool external = false; // has a src attribute
    std::string src;
    std::string type;
    std::string text; // exact text between the tags
};
std::vector<ScriptElement> script_elements(std::string_view html);

// The address of the application script that index.html loads as a module.
// Throws "error: dist/index.html: no <script type="module"> found" when there is none.
std::string module_script_path(std::string_view index_html);

// Compresses, deduplicates and hashes. Throws with a clear message on a broken folder.
EmbedPlan plan(std::vector<SourceFile> files);

// The generated source defining builtin_content(); byte-for-byte deterministic.
std::string generate_source(const EmbedPlan& plan);

// A view of the plan as the program sees it, for tests. The holder keeps the spans alive.
struct PlanContent {
    std::vector<std::vector<content::HashSource>> hash_lists;
    std::vector<content::HashSource> global;
    std::vector<content::EmbeddedDocument> documents;
};
PlanContent as_content(const EmbedPlan& plan);

} // namespace selmora::embed
