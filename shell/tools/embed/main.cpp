// selmora-embed <built page folder> <output .cpp>
#include "embed.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>

// Exit codes are 2 for a wrong argument count, 1 for any thrown error (its message goes to stderr)
// and 0 on success.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: selmora-embed <built page folder> <output .cpp>\n";
        return 2;
    }
    try {
        auto plan = selmora::embed::plan(selmora::embed::read_folder(argv[1]));
        std::string source = selmora::embed::generate_source(plan);
        // Write beside the target and rename, so an interrupted build never leaves half a file.
        std::filesystem::path out = argv[2];
        std::filesystem::path temporary = out;
        temporary += ".tmp";
        {
            std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
            file << source;
            // flush returns the stream, whose state reports a failed open or write; the inner
            // scope closes the file before the rename.
            if (!file.flush())
                throw std::runtime_error("error: " + temporary.string() + ": cannot be written");
        }
        std::filesystem::rename(temporary, out);
        // Sums the compressed blob sizes; each distinct content is stored once, so the document
        // count can exceed the stored count.
        std::size_t stored = 0;
        for (const auto& blob : plan.blobs)
            stored += blob.size();
        std::cout << "selmora-embed: " << plan.documents.size() << " documents, " << plan.blobs.size()
                  << " stored, " << stored << " bytes compressed\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
}
