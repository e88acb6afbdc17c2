#pragma once
// The page the service serves for one wire story: plain HTML, every text escaped, no script, no
// style, no picture and no outside address, so it needs no policy allowance of any kind.
#include "news/wire.hpp"

#include <string>
#include <string_view>

namespace selmora::demo::news {

// & < > " ' as character references; everything else unchanged.
std::string html_escape(std::string_view text);

std::string render_story_page(const Story& story);

// What a story page's answer should carry besides the body.
inline constexpr std::string_view story_page_content_type = "text/html; charset=utf-8";
inline constexpr std::string_view story_page_policy =
    "default-src 'none'; base-uri 'none'; form-action 'none'";

} // namespace selmora::demo::news
