#include "embed.hpp"

#include "content/brotli.hpp"
#include "content/hash_source.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace selmora::embed {
namespace fs = std::filesystem;
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("error: " + file.string() + ": cannot be read");
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad())
        throw std::runtime_error("error: " + file.string() + ": read failed");
    return std::move(out).str();
}

// Attributes of one start tag, names lower-cased; `at` points just past "<script".
std::map<std::string, std::string> parse_attributes(std::string_view html, std::size_t& at) {
    std::map<std::string, std::string> attributes;
    auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (at < html.size() && html[at] != '>') {
        if (space(html[at]) || html[at] == '/') {
            ++at;
            continue;
        }
        std::size_t name_start = at;
        while (at < html.size() && !space(html[at]) && html[at] != '=' && html[at] != '>' && html[at] != '/')
            ++at;
        std::string name = lower(html.substr(name_start, at - name_start));
        while (at < html.size() && space(html[at]))
            ++at;
        std::string value;
        if (at < html.size() && html[at] == '=') {
            ++at;
            while (at < html.size() && space(html[at]))
                ++at;
            if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
                char quote = html[at++];
                auto close = html.find(quote, at);
                if (close == std::string_view::npos)
                    close = html.size();
                value = std::string(html.substr(at, close - at));
                at = std::min(close + 1, html.size());
            } else {
                std::size_t value_start = at;
                while (at < html.size() && !space(html[at]) && html[at] != '>')
                    ++at;
                value = std::string(html.substr(value_start, at - value_start));
            }
        }
        attributes.emplace(std::move(name), std::move(value));
    }
    if (at < html.size())
        ++at; // past '>'
    return attributes;
}

// C++ string literal; octal escapes of fixed width so no following digit joins them.
std::string literal(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7f || c == '?') {
            char buffer[5];
            std::snprintf(buffer, sizeof buffer, "\\%03o", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

bool is_text(std::string_view path) {
    for (auto extension : {".html", ".js", ".css", ".svg", ".json", ".txt"}) {
        if (ends_with(path, extension))
            return true;
    }
    return false;
}

} // namespace

std::vector<SourceFile> read_folder(const fs::path& dir) {
    std::error_code error;
    if (!fs::is_directory(dir, error))
        throw std::runtime_error("error: " + dir.string() + ": not a folder");
    std::vector<SourceFile> files;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file())
            continue;
        std::string relative = fs::relative(it->path(), dir).generic_string();
        files.push_back({"/" + relative, read_file(it->path())});
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return files;
}

std::vector<ScriptElement> script_elements(std::string_view html) {
    std::vector<ScriptElement> scripts;
    std::string lowered = lower(html);
    std::size_t at = 0;
    while ((at = lowered.find("<script", at)) != std::string::npos) {
        at += 7;
        if (at < html.size() && !std::isspace(static_cast<unsigned char>(html[at])) && html[at] != '>' &&
            html[at] != '/') {
            continue; // "<scripted>" and the like
        }
        auto attributes = parse_attributes(html, at);
        auto close = lowered.find("</script", at);
        if (close == std::string::npos)
            close = html.size();
        ScriptElement script;
        script.external = attributes.count("src") != 0;
        script.src = script.external ? attributes["src"] : "";
        script.type = attributes.count("type") ? lower(attributes["type"]) : "";
        script.text = std::string(html.substr(at, close - at));
        scripts.push_back(std::move(script));
        at = close;
    }
    return scripts;
}

std::string module_script_path(std::string_view index_html) {
    for (const auto& script : script_elements(index_html)) {
        if (script.type != "module" || !script.external || script.src.empty())
            continue;
        std::string src = script.src.substr(0, script.src.find_first_of("?#"));
        if (src.rfind("./", 0) == 0)
            src.erase(0, 1);
        if (src.empty() || src.front() != '/')
            src.insert(0, "/");
        return src;
    }
    throw std::runtime_error("error: dist/index.html: no <script type=\"module\"> found");
}

EmbedPlan plan(std::vector<SourceFile> files) {
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    auto index =
        std::find_if(files.begin(), files.end(), [](const auto& f) { return f.path == "/index.html"; });
    if (index == files.end())
        throw std::runtime_error("error: dist/index.html: missing");
    std::string script_path = module_script_path(index->bytes);
    auto script =
        std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.path == script_path; });
    if (script == files.end()) {
        throw std::runtime_error("error: dist/index.html: its module script " + script_path +
                                 " is not in the folder");
    }

    // The page's script comes in chunks that it imports as it needs them; every one of them is
    // admitted the way the entry script is, the entry first.
    EmbedPlan result;
    result.global_script_hashes.push_back(content::sha256_source(script->bytes));
    for (const auto& file : files) {
        if (file.path != script_path && file.path.rfind("/assets/", 0) == 0 && ends_with(file.path, ".js"))
            result.global_script_hashes.push_back(content::sha256_source(file.bytes));
    }
    std::map<std::string_view, std::size_t> blob_of_content;
    for (const auto& file : files) {
        PlannedDocument document{file.path, 0, file.bytes.size(), {}};
        auto [it, fresh] = blob_of_content.emplace(file.bytes, result.blobs.size());
        if (fresh)
            result.blobs.push_back(content::brotli_compress(file.bytes, brotli_quality, is_text(file.path)));
        document.blob = it->second;
        if (ends_with(file.path, ".html")) {
            for (const auto& element : script_elements(file.bytes)) {
                if (!element.external)
                    document.script_hashes.push_back(content::sha256_source(element.text));
            }
        }
        result.documents.push_back(std::move(document));
    }
    return result;
}

std::string generate_source(const EmbedPlan& plan) {
    std::string out;
    out += "// Generated by selmora-embed from the built page. Do not edit.\n";
    out += "#include \"content/embedded_content.hpp\"\n\n";
    out += "namespace selmora::content {\nnamespace {\n\n";
    for (std::size_t i = 0; i < plan.blobs.size(); ++i) {
        const auto& blob = plan.blobs[i];
        out += "const unsigned char blob_" + std::to_string(i) + "[" + std::to_string(blob.size()) + "] = {";
        for (std::size_t j = 0; j < blob.size(); ++j) {
            out += (j % 24 == 0) ? "\n  " : "";
            out += std::to_string(static_cast<unsigned char>(blob[j]));
            out += ',';
        }
        out += "\n};\n";
    }
    out += "\nconst HashSource global_hashes[] = {\n";
    for (const auto& hash : plan.global_script_hashes)
        out += "  {HashKind::script, " + literal(hash) + "},\n";
    out += "};\n";
    for (std::size_t i = 0; i < plan.documents.size(); ++i) {
        const auto& hashes = plan.documents[i].script_hashes;
        if (hashes.empty())
            continue;
        out += "const HashSource hashes_" + std::to_string(i) + "[] = {\n";
        for (const auto& hash : hashes)
            out += "  {HashKind::script, " + literal(hash) + "},\n";
        out += "};\n";
    }
    out += "\nconst EmbeddedDocument documents[] = {\n";
    for (std::size_t i = 0; i < plan.documents.size(); ++i) {
        const auto& document = plan.documents[i];
        std::string blob = "blob_" + std::to_string(document.blob);
        out += "  {" + literal(document.path) + ", {" + blob + ", sizeof " + blob + "}, " +
               std::to_string(document.size) + "u, " +
               (document.script_hashes.empty() ? std::string("{}") : "hashes_" + std::to_string(i)) + "},\n";
    }
    out += "};\n\n} // namespace\n\n";
    out += "const EmbeddedContent& builtin_content() {\n";
    out += "    static const EmbeddedContent content{documents, global_hashes};\n";
    out += "    return content;\n}\n\n} // namespace selmora::content\n";
    return out;
}

PlanContent as_content(const EmbedPlan& plan) {
    PlanContent holder;
    for (const auto& hash : plan.global_script_hashes)
        holder.global.push_back({content::HashKind::script, hash});
    holder.hash_lists.reserve(plan.documents.size());
    for (const auto& document : plan.documents) {
        auto& list = holder.hash_lists.emplace_back();
        for (const auto& hash : document.script_hashes)
            list.push_back({content::HashKind::script, hash});
    }
    for (std::size_t i = 0; i < plan.documents.size(); ++i) {
        const auto& document = plan.documents[i];
        const auto& blob = plan.blobs[document.blob];
        holder.documents.push_back({document.path,
                                    {reinterpret_cast<const unsigned char*>(blob.data()), blob.size()},
                                    document.size,
                                    holder.hash_lists[i]});
    }
    return holder;
}

} // namespace selmora::embed
