/*
 * Holds the fixed list of instruments the simulated market knows, built once from a literal table,
 * and answers lookups by symbol. universe() exposes the list as a read-only span in table order.
 * find_instrument scans that span for an exact symbol match. The order of rows in the table is
 * therefore the order every caller sees, and the first matching row wins a lookup. Both functions
 * hand out views and pointers into one function-local static vector, which stays alive until the
 * program exits.
 */
#include "market/universe.hpp"

#include <algorithm>
#include <vector>

namespace selmora::demo::market {
namespace {

// Each row is aggregate-initialized by position into Instrument's fields in declaration order:
// symbol, name, exchange, sector, kind, anchor_price, growth, beta, idio_vol, avg_volume.
// Reordering or inserting a field in Instrument would silently shift these numbers into the wrong
// members, so the struct and this table must change together. For example, the SPY row sets beta
// 1.00, idio_vol 0.015 and avg_volume 7.0e7, which is 70,000,000 shares a day. The four index
// funds must stay first, because universe() promises that order. Symbols are written in upper
// case, with punctuation such as the dot in BRK.B, because find_instrument compares them byte for
// byte.
std::vector<Instrument> build_universe() {
    // symbol, name, exchange, sector, kind, level on 2026-01-02, growth, beta, own volatility, volume
    return {
        {"SPY", "SPDR S&P 500 ETF Trust", "NYSE Arca", "Index fund", "etf", 680, 0.085, 1.00, 0.015, 7.0e7},
        {"QQQ", "Invesco QQQ Trust", "NASDAQ", "Index fund", "etf", 615, 0.13, 1.15, 0.07, 4.5e7},
        {"DIA", "SPDR Dow Jones Industrial Average ETF Trust", "NYSE Arca", "Index fund", "etf", 480, 0.075,
         0.90, 0.05, 3.5e6},
        {"IWM", "iShares Russell 2000 ETF", "NYSE Arca", "Index fund", "etf", 245, 0.06, 1.15, 0.10, 3.0e7},

        {"AAPL", "Apple Inc.", "NASDAQ", "Information Technology", "stock", 270, 0.16, 1.15, 0.24, 5.5e7},
        {"MSFT", "Microsoft Corporation", "NASDAQ", "Information Technology", "stock", 480, 0.14, 1.05, 0.20,
         2.2e7},
        {"NVDA", "NVIDIA Corporation", "NASDAQ", "Information Technology", "stock", 185, 0.18, 1.60, 0.42,
         2.0e8},
        {"JPM", "JPMorgan Chase & Co.", "NYSE", "Financials", "stock", 320, 0.10, 1.10, 0.22, 9.0e6},
        {"COST", "Costco Wholesale Corporation", "NASDAQ", "Consumer Staples", "stock", 870, 0.13, 0.75, 0.20,
         2.0e6},

        {"AMZN", "Amazon.com, Inc.", "NASDAQ", "Consumer Discretionary", "stock", 230, 0.17, 1.25, 0.30,
         4.5e7},
        {"GOOGL", "Alphabet Inc. Class A", "NASDAQ", "Communication Services", "stock", 310, 0.15, 1.10, 0.26,
         3.0e7},
        {"META", "Meta Platforms, Inc.", "NASDAQ", "Communication Services", "stock", 660, 0.16, 1.30, 0.34,
         1.4e7},
        {"TSLA", "Tesla, Inc.", "NASDAQ", "Consumer Discretionary", "stock", 450, 0.18, 1.80, 0.50, 9.0e7},
        {"AVGO", "Broadcom Inc.", "NASDAQ", "Information Technology", "stock", 350, 0.18, 1.35, 0.34, 2.2e7},
        {"BRK.B", "Berkshire Hathaway Inc. Class B", "NYSE", "Financials", "stock", 500, 0.10, 0.85, 0.14,
         4.0e6},
        {"LLY", "Eli Lilly and Company", "NYSE", "Health Care", "stock", 1070, 0.16, 0.55, 0.28, 3.5e6},
        {"V", "Visa Inc.", "NYSE", "Financials", "stock", 350, 0.13, 0.95, 0.20, 6.5e6},
        {"MA", "Mastercard Incorporated", "NYSE", "Financials", "stock", 570, 0.14, 1.00, 0.21, 3.0e6},
        {"UNH", "UnitedHealth Group Incorporated", "NYSE", "Health Care", "stock", 330, 0.11, 0.65, 0.26,
         8.0e6},
        {"XOM", "Exxon Mobil Corporation", "NYSE", "Energy", "stock", 120, 0.05, 0.85, 0.26, 1.6e7},
        {"JNJ", "Johnson & Johnson", "NYSE", "Health Care", "stock", 205, 0.06, 0.55, 0.16, 7.5e6},
        {"WMT", "Walmart Inc.", "NASDAQ", "Consumer Staples", "stock", 112, 0.10, 0.60, 0.18, 1.8e7},
        {"PG", "The Procter & Gamble Company", "NYSE", "Consumer Staples", "stock", 145, 0.06, 0.50, 0.16,
         7.0e6},
        {"HD", "The Home Depot, Inc.", "NYSE", "Consumer Discretionary", "stock", 345, 0.11, 1.00, 0.22,
         3.8e6},
        {"ORCL", "Oracle Corporation", "NYSE", "Information Technology", "stock", 195, 0.13, 1.15, 0.32,
         1.5e7},
        {"ABBV", "AbbVie Inc.", "NYSE", "Health Care", "stock", 228, 0.10, 0.55, 0.24, 6.0e6},
        {"CVX", "Chevron Corporation", "NYSE", "Energy", "stock", 152, 0.05, 0.90, 0.26, 7.5e6},
        {"MRK", "Merck & Co., Inc.", "NYSE", "Health Care", "stock", 105, 0.05, 0.50, 0.22, 1.1e7},
        {"KO", "The Coca-Cola Company", "NYSE", "Consumer Staples", "stock", 70, 0.05, 0.55, 0.15, 1.4e7},
        {"PEP", "PepsiCo, Inc.", "NASDAQ", "Consumer Staples", "stock", 145, 0.05, 0.55, 0.16, 6.5e6},
        {"BAC", "Bank of America Corporation", "NYSE", "Financials", "stock", 55, 0.07, 1.30, 0.28, 3.8e7},
        {"NFLX", "Netflix, Inc.", "NASDAQ", "Communication Services", "stock", 94, 0.18, 1.20, 0.40, 3.5e7},
        {"AMD", "Advanced Micro Devices, Inc.", "NASDAQ", "Information Technology", "stock", 215, 0.17, 1.65,
         0.46, 5.0e7},
        {"ADBE", "Adobe Inc.", "NASDAQ", "Information Technology", "stock", 350, 0.12, 1.15, 0.30, 3.5e6},
        {"CRM", "Salesforce, Inc.", "NYSE", "Information Technology", "stock", 265, 0.13, 1.20, 0.30, 7.0e6},
        {"TMO", "Thermo Fisher Scientific Inc.", "NYSE", "Health Care", "stock", 580, 0.12, 0.85, 0.20,
         1.8e6},
        {"ABT", "Abbott Laboratories", "NYSE", "Health Care", "stock", 125, 0.08, 0.70, 0.18, 5.5e6},
        {"CSCO", "Cisco Systems, Inc.", "NASDAQ", "Information Technology", "stock", 77, 0.06, 0.95, 0.22,
         2.0e7},
        {"MCD", "McDonald's Corporation", "NYSE", "Consumer Discretionary", "stock", 305, 0.09, 0.60, 0.16,
         3.2e6},
        {"ACN", "Accenture plc", "NYSE", "Information Technology", "stock", 270, 0.11, 1.05, 0.22, 3.0e6},
        {"LIN", "Linde plc", "NASDAQ", "Materials", "stock", 430, 0.10, 0.85, 0.17, 2.0e6},
        {"DHR", "Danaher Corporation", "NYSE", "Health Care", "stock", 230, 0.12, 0.85, 0.22, 3.5e6},
        {"WFC", "Wells Fargo & Company", "NYSE", "Financials", "stock", 93, 0.05, 1.20, 0.28, 1.8e7},
        {"INTU", "Intuit Inc.", "NASDAQ", "Information Technology", "stock", 660, 0.15, 1.20, 0.28, 1.7e6},
        {"TXN", "Texas Instruments Incorporated", "NASDAQ", "Information Technology", "stock", 175, 0.09,
         1.05, 0.24, 6.0e6},
        {"QCOM", "QUALCOMM Incorporated", "NASDAQ", "Information Technology", "stock", 172, 0.08, 1.30, 0.30,
         8.0e6},
        {"DIS", "The Walt Disney Company", "NYSE", "Communication Services", "stock", 113, 0.05, 1.10, 0.26,
         9.0e6},
        {"VZ", "Verizon Communications Inc.", "NYSE", "Communication Services", "stock", 41, 0.02, 0.45, 0.18,
         1.8e7},
        {"AMGN", "Amgen Inc.", "NASDAQ", "Health Care", "stock", 330, 0.08, 0.60, 0.22, 2.6e6},
        {"PFE", "Pfizer Inc.", "NYSE", "Health Care", "stock", 25, 0.01, 0.60, 0.22, 3.5e7},
        {"IBM", "International Business Machines Corporation", "NYSE", "Information Technology", "stock", 300,
         0.05, 0.85, 0.22, 4.5e6},
        {"CAT", "Caterpillar Inc.", "NYSE", "Industrials", "stock", 580, 0.13, 1.15, 0.26, 2.8e6},
        {"GS", "The Goldman Sachs Group, Inc.", "NYSE", "Financials", "stock", 890, 0.10, 1.35, 0.26, 2.2e6},
        {"MS", "Morgan Stanley", "NYSE", "Financials", "stock", 180, 0.09, 1.35, 0.28, 6.5e6},
        {"NEE", "NextEra Energy, Inc.", "NYSE", "Utilities", "stock", 80, 0.10, 0.55, 0.22, 1.0e7},
        {"PM", "Philip Morris International Inc.", "NYSE", "Consumer Staples", "stock", 160, 0.07, 0.55, 0.20,
         5.5e6},
        {"UNP", "Union Pacific Corporation", "NYSE", "Industrials", "stock", 230, 0.10, 0.95, 0.20, 3.0e6},
        {"HON", "Honeywell International Inc.", "NASDAQ", "Industrials", "stock", 195, 0.07, 0.95, 0.18,
         3.5e6},
        {"LOW", "Lowe's Companies, Inc.", "NYSE", "Consumer Discretionary", "stock", 245, 0.12, 1.05, 0.24,
         3.0e6},
        {"SPGI", "S&P Global Inc.", "NYSE", "Financials", "stock", 525, 0.13, 1.00, 0.20, 1.3e6},
        {"RTX", "RTX Corporation", "NYSE", "Industrials", "stock", 185, 0.07, 0.80, 0.22, 5.0e6},
        {"BA", "The Boeing Company", "NYSE", "Industrials", "stock", 215, 0.06, 1.30, 0.34, 8.0e6},
        {"GE", "GE Aerospace", "NYSE", "Industrials", "stock", 310, 0.08, 1.20, 0.30, 5.5e6},
        {"INTC", "Intel Corporation", "NASDAQ", "Information Technology", "stock", 38, 0.02, 1.10, 0.34,
         6.0e7},
        {"BKNG", "Booking Holdings Inc.", "NASDAQ", "Consumer Discretionary", "stock", 5400, 0.16, 1.15, 0.28,
         2.5e5},
        {"ISRG", "Intuitive Surgical, Inc.", "NASDAQ", "Health Care", "stock", 570, 0.17, 1.10, 0.28, 1.8e6},
        {"AMAT", "Applied Materials, Inc.", "NASDAQ", "Information Technology", "stock", 260, 0.15, 1.45,
         0.36, 7.0e6},
        {"NKE", "NIKE, Inc.", "NYSE", "Consumer Discretionary", "stock", 64, 0.07, 1.00, 0.28, 1.2e7},
        {"SBUX", "Starbucks Corporation", "NASDAQ", "Consumer Discretionary", "stock", 85, 0.08, 0.95, 0.26,
         9.0e6},
        {"T", "AT&T Inc.", "NYSE", "Communication Services", "stock", 25, 0.01, 0.50, 0.20, 3.5e7},
        {"BLK", "BlackRock, Inc.", "NYSE", "Financials", "stock", 1080, 0.12, 1.20, 0.22, 7.0e5},
        {"DE", "Deere & Company", "NYSE", "Industrials", "stock", 470, 0.12, 1.00, 0.24, 1.5e6},
    };
}

} // namespace

// Returns the whole universe in table order, as a view rather than a copy; each call returns the
// same elements at the same addresses.
std::span<const Instrument> universe() {
    // The table is built only on the first call. The language guarantees that this initialization
    // runs exactly once, even when several threads make that first call together, which matters
    // because Market's const methods may run on many threads at once. Later calls return the
    // already built vector.
    static const std::vector<Instrument> instruments = build_universe();
    // Converts the vector to a span of const elements without copying; the span aims at the static
    // storage, so callers cannot modify the table through it.
    return instruments;
}

// Linear search by exact, case-sensitive equality: "AAPL" is found, but "aapl" and " AAPL" are
// not, so callers must trim and upper-case the symbol first. An empty symbol finds nothing,
// because no row has an empty symbol.
const Instrument* find_instrument(std::string_view symbol) {
    const auto all = universe();
    const auto it =
        std::find_if(all.begin(), all.end(), [&](const Instrument& i) { return i.symbol == symbol; });
    // The result is either nullptr or a pointer to an element of the static vector, so it stays
    // valid for the life of the program and is never freed by the caller.
    return it == all.end() ? nullptr : &*it;
}

} // namespace selmora::demo::market
