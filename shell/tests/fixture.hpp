/*
 * Supplies an in-memory built page folder for the embedding tests. It holds an index page whose
 * module script is an /assets/ chunk, a second chunk, a page with one inline script, two files
 * with identical bytes, and a few non-text files.
 */
#pragma once
// A small built-page folder in memory, shaped like the real one.

#include "embed.hpp"

#include <string>
#include <vector>

namespace selmora::testing {

// Used with an explicit length of 16, so the copy keeps the bytes that follow a zero byte.
inline constexpr const char* png_bytes = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR";

// Returned in a fixed, unsorted order. plan() sorts by path, so tests may reorder the list freely.
inline std::vector<embed::SourceFile> page_fixture() {
    return {
        {"/index.html", "<!doctype html><title>t</title><div id=\"root\"></div>"
                        "<script type=\"module\" crossorigin src=\"/assets/index-abc.js\"></script>"},
        {"/assets/index-abc.js", "document.getElementById('root').textContent = 'hi';\n"},
        {"/assets/market-abc.js", "export const view = 'market';\n"},
        {"/assets/index-abc.css", "body{margin:0}"},
        {"/setup.html", "<style nonce=\"__CONTENT_STYLE_NONCE__\">h1{color:red}</style><h1>Setup</h1>"},
        {"/billing-done.html", "<h1 id=h>Thank you</h1><script>if(location.search.includes('cancelled'))"
                               "h.textContent='Checkout cancelled';</script>"},
        {"/legal/terms.html", "<h1>Terms of Use</h1>"},
        {"/legal/site.css", "body{color:#e6ebf5}"},
        {"/favicon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
        {"/legal/favicon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
        {"/favicon.png", std::string(png_bytes, 16)},
        {"/notes.dat", "plain bytes"},
        {"/assets/inter-abc.woff2", "wOF2"},
    };
}

} // namespace selmora::testing
