#pragma once
// The tone of a headline, read from its words by a financial-word lexicon. The wire's own
// generator never hands its intent to this: a headline is scored as any outside headline would be.
#include <string>
#include <string_view>
#include <vector>

namespace selmora::demo::news {

struct Tone {
    double score = 0;                 // in (−1, 1); above 0 good news, rounded to thousandths
    std::vector<std::string> matched; // lexicon words found, in text order (a negated one as "not x")
};

// Words are runs of ASCII letters (lower-cased), so "52-week" reads as "52", "week". A word is
// negated when "not", "no", "never" or "without" stands within the three words before it; a
// negated word counts half, with its sign flipped. The raw sum s is squashed as s ÷ √(s² + 4) so
// one strong word scores about ±0.5 and a pile of them approaches ±1.
Tone tone_of(std::string_view text);

// "positive" above 0.15, "negative" below −0.15, "neutral" otherwise (the client's bounds).
std::string_view tone_label(double score);

} // namespace selmora::demo::news
