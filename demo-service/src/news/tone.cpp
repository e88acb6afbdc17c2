/*
 * Scores headline text by splitting it into lower-cased letter runs and looking each one up in a
 * fixed weighted lexicon. A word with a negator shortly before it is flipped and halved, and the
 * summed weights are squashed into a score between −1 and 1. tone_label then sorts that score into
 * three buckets. The lexicon is built on first use and shared by every later call.
 */
#include "news/tone.hpp"

#include <array>
#include <cmath>
#include <unordered_map>

namespace selmora::demo::news {
namespace {

// Weights on a −3 … +3 scale: 3 for words that by themselves make the news good or bad, 1 for
// leanings. Inflections are listed rather than stemmed, so "rallies" and "rallied" score alike
// and a word such as "high" is scored only where it is meant.
const std::unordered_map<std::string_view, double>& lexicon() {
    // A function-local static is built on the first call, and C++11 makes that initialisation
    // thread-safe; the string_view keys point at literals, which live for the whole program.
    static const std::unordered_map<std::string_view, double> words = {
        // good
        {"beat", 2.5},
        {"beats", 2.5},
        {"tops", 2},
        {"surge", 3},
        {"surges", 3},
        {"surged", 3},
        {"soar", 3},
        {"soars", 3},
        {"soared", 3},
        {"jump", 2.5},
        {"jumps", 2.5},
        {"jumped", 2.5},
        {"rally", 2.5},
        {"rallies", 2.5},
        {"rallied", 2.5},
        {"gain", 1.5},
        {"gains", 1.5},
        {"gained", 1.5},
        {"climb", 1.5},
        {"climbs", 1.5},
        {"climbed", 1.5},
        {"rise", 1},
        {"rises", 1},
        {"rose", 1},
        {"advance", 1.5},
        {"advances", 1.5},
        {"rebound", 1.5},
        {"rebounds", 1.5},
        {"recovers", 1.5},
        {"higher", 1},
        {"record", 1.5},
        {"upgrade", 2.5},
        {"upgrades", 2.5},
        {"upgraded", 2.5},
        {"outperform", 2},
        {"outperforms", 2},
        {"strong", 1.5},
        {"stronger", 1.5},
        {"strength", 1},
        {"growth", 1},
        {"profit", 1},
        {"profits", 1},
        {"raises", 1.5},
        {"raised", 1.5},
        {"boost", 1.5},
        {"boosts", 1.5},
        {"wins", 2},
        {"win", 2},
        {"optimism", 2},
        {"bullish", 2},
        {"buyers", 1},
        {"best", 1.5},
        {"high", 1},
        {"highs", 1},
        {"breakout", 1.5},
        {"ripping", 2},
        {"glad", 1},
        {"exceeds", 2},
        {"approval", 1.5},
        {"approved", 1.5},
        // bad
        {"miss", -2.5},
        {"misses", -2.5},
        {"missed", -2.5},
        {"plunge", -3},
        {"plunges", -3},
        {"plunged", -3},
        {"tumble", -3},
        {"tumbles", -3},
        {"tumbled", -3},
        {"sink", -2.5},
        {"sinks", -2.5},
        {"sank", -2.5},
        {"slide", -2},
        {"slides", -2},
        {"slid", -2},
        {"drop", -1.5},
        {"drops", -1.5},
        {"dropped", -1.5},
        {"fall", -1.5},
        {"falls", -1.5},
        {"fell", -1.5},
        {"slump", -2.5},
        {"slumps", -2.5},
        {"decline", -1.5},
        {"declines", -1.5},
        {"lower", -1},
        {"loss", -2},
        {"losses", -2},
        {"downgrade", -2.5},
        {"downgrades", -2.5},
        {"downgraded", -2.5},
        {"weak", -1.5},
        {"weaker", -1.5},
        {"weakness", -1.5},
        {"cut", -1.5},
        {"cuts", -1.5},
        {"warns", -2},
        {"warning", -2},
        {"probe", -2.5},
        {"investigation", -2.5},
        {"lawsuit", -2.5},
        {"recall", -2.5},
        {"fraud", -3},
        {"selloff", -2.5},
        {"sell", -1},
        {"selling", -1},
        {"fears", -2},
        {"fear", -2},
        {"concerns", -1.5},
        {"worries", -1.5},
        {"bearish", -2},
        {"disappoint", -2.5},
        {"disappoints", -2.5},
        {"disappointing", -2.5},
        {"bankruptcy", -3},
        {"halt", -2},
        {"halted", -2},
        {"worst", -1.5},
        {"pressure", -1},
        {"low", -1},
        {"lows", -1},
        {"slips", -1},
        {"slip", -1},
        {"retreat", -1.5},
        {"retreats", -1.5},
        {"volatile", -0.5},
        {"hammered", -2.5},
        {"crushed", -2.5},
        {"trimming", -0.5},
    };
    return words;
}

constexpr std::array<std::string_view, 4> negators = {"not", "no", "never", "without"};

// Only whole words match, so "nothing" or "know" is never taken for a negator.
bool is_negator(std::string_view word) {
    for (std::string_view n : negators)
        if (word == n)
            return true;
    return false;
}

std::vector<std::string> words_of(std::string_view text) {
    std::vector<std::string> out;
    std::string word;
    for (char ch : text) {
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) {
            // Setting bit 0x20 lower-cases an ASCII capital, so "Beats" and "BEATS" both look up
            // "beats". Digits, spaces and any other byte end the current word.
            word += static_cast<char>(ch | 0x20);
        } else if (ch == '\'' && !word.empty()) {
            continue; // "doesn't" reads as "doesnt"
        } else if (!word.empty()) {
            out.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty())
        out.push_back(std::move(word));
    return out;
}

} // namespace

Tone tone_of(std::string_view text) {
    const auto words = words_of(text);
    const auto& table = lexicon();
    Tone tone;
    double sum = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Only lexicon words add to the sum or appear in matched; a negator itself carries no
        // weight.
        const auto hit = table.find(words[i]);
        if (hit == table.end())
            continue;
        bool negated = false;
        // Looks back at most three words and never past the start. In "not a big gain", "gain" is
        // at index 3 and checks "big", "a" and "not".
        for (std::size_t back = 1; back <= 3 && back <= i; ++back)
            negated = negated || is_negator(words[i - back]);
        // A negated word counts −0.5 times its weight, so "not higher" adds −0.5 where "higher"
        // alone adds 1.
        sum += negated ? -0.5 * hit->second : hit->second;
        tone.matched.push_back(negated ? "not " + words[i] : words[i]);
    }
    // For example, "Acme jumps 5.2% as quarterly results beat forecasts" sums 2.5 + 2.5 = 5, and 5
    // ÷ √29 ≈ 0.928. Adding 0.0 turns a rounded negative zero into plain zero.
    tone.score = std::round(sum / std::sqrt(sum * sum + 4) * 1000) / 1000 + 0.0;
    return tone;
}

// The bounds are strict, so exactly ±0.15 is neutral. The −0.243 of "shares not higher" (−0.5 ÷
// √4.25) is negative.
std::string_view tone_label(double score) {
    if (score > 0.15)
        return "positive";
    if (score < -0.15)
        return "negative";
    return "neutral";
}

} // namespace selmora::demo::news
