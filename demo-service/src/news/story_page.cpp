/*
 * Renders one story as a standalone HTML page, passing every piece of story text through
 * html_escape before it goes into markup or an attribute value.
 */
#include "news/story_page.hpp"

namespace selmora::demo::news {

std::string html_escape(std::string_view text) {
    std::string out;
    // The extra eighth of capacity leaves room for some characters to grow into entities without
    // reallocating; longer output still grows normally.
    out.reserve(text.size() + text.size() / 8);
    for (char ch : text) {
        switch (ch) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += ch;
        }
    }
    return out;
}

std::string render_story_page(const Story& story) {
    std::string html = "<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"referrer\" content=\"no-referrer\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    html += html_escape(story.title) + " · " + html_escape(story.source) +
            "</title>\n</head>\n<body>\n<article>\n";
    html += "<p>" + html_escape(story.source) + " · <time datetime=\"" + html_escape(story.published) +
            "\">" + html_escape(story.published) + "</time></p>\n";
    html += "<h1>" + html_escape(story.title) + "</h1>\n";
    // A story with no body shows its summary instead, split into paragraphs the same way.
    const std::string_view body =
        story.body.empty() ? std::string_view(story.summary) : std::string_view(story.body);
    std::size_t start = 0;
    // Paragraphs are separated by a blank line, so "a\n\nb" gives "a" and "b". An empty piece,
    // such as the one before a leading "\n\n", is skipped rather than written as an empty
    // paragraph.
    while (start <= body.size()) {
        const std::size_t end = body.find("\n\n", start);
        const std::string_view paragraph =
            body.substr(start, end == std::string_view::npos ? end : end - start);
        if (!paragraph.empty())
            html += "<p>" + html_escape(paragraph) + "</p>\n";
        if (end == std::string_view::npos)
            break;
        start = end + 2;
    }
    html += "</article>\n</body>\n</html>\n";
    return html;
}

} // namespace selmora::demo::news
