#pragma once
// Files on disk for the tests that keep a store: a folder removed with its contents, and a
// file's bytes (to search them for what must never be written in clear).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <stdlib.h>

namespace selmora::demo::testing {

struct TempFolder {
    std::filesystem::path path;
    explicit TempFolder(const char* prefix = "selmora-test") {
        std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
        path = ::mkdtemp(pattern.data());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() { std::filesystem::remove_all(path); }
};

inline std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace selmora::demo::testing
