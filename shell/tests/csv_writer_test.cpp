// The writer's output read back by an independent parser (libcsv, strict mode).
#include "bridge/csv_writer.hpp"

#include <csv.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace selmora::bridge {
namespace {

using Table = std::vector<std::vector<std::string>>;

// CSV_STRICT rejects malformed quoting, and CSV_STRICT_FINI rejects a quoted field left open at
// the end, so any mistake in the writer's quoting fails the test.
Table parse_strictly(const std::string& text) {
    struct Reader {
        Table rows;
        std::vector<std::string> row;
    } reader;
    csv_parser parser{};
    EXPECT_EQ(csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI), 0);
    // Blanks around a field belong to it (libcsv trims them unless told otherwise).
    csv_set_space_func(&parser, [](unsigned char) { return 0; });
    auto field = [](void* data, size_t size, void* state) {
        static_cast<Reader*>(state)->row.emplace_back(static_cast<const char*>(data), size);
    };
    // The moved-from row is cleared so the next row starts empty.
    auto row_end = [](int, void* state) {
        auto* r = static_cast<Reader*>(state);
        r->rows.push_back(std::move(r->row));
        r->row.clear();
    };
    // csv_parse returns the bytes it consumed, so anything short of the full length means it
    // stopped on an error.
    EXPECT_EQ(csv_parse(&parser, text.data(), text.size(), field, row_end, &reader), text.size())
        << csv_strerror(csv_error(&parser)) << "\n"
        << text;
    EXPECT_EQ(csv_fini(&parser, field, row_end, &reader), 0) << csv_strerror(csv_error(&parser));
    csv_free(&parser);
    return reader.rows;
}

// Each awkward cell (doubled quotes, CRLF and bare LF inside fields, padding, non-ASCII text, an
// empty monostate) reads back unchanged. Numbers are printed in their shortest form: 12.5, -1900,
// 1e+21.
TEST(CsvWriter, AwkwardCellsReadBackAsWritten) {
    const std::vector<std::string> header{"Time", "Note, with comma", "Amount"};
    const std::vector<CsvRow> rows{
        {std::string("2026-03-02T15:30:00Z"), std::string("said \"hold\""), 12.5},
        {std::string("line one\r\nline two"), std::string("bare\nnewline"), -1900.0},
        {std::string(" padded "), std::string("Zürich · 株式 · 📈"), 0.1},
        {std::monostate{}, std::string(""), 1e21},
        {std::string("\"\""), std::string(",,,"), 3.0},
    };
    const Table expected{
        {"Time", "Note, with comma", "Amount"},
        {"2026-03-02T15:30:00Z", "said \"hold\"", "12.5"},
        {"line one\r\nline two", "bare\nnewline", "-1900"},
        {" padded ", "Zürich · 株式 · 📈", "0.1"},
        {"", "", "1e+21"},
        {"\"\"", ",,,", "3"},
    };
    EXPECT_EQ(parse_strictly(write_csv(header, rows)), expected);
}

// Each line, including the last, ends in CRLF. A two-column row of empty cells is just ",".
TEST(CsvWriter, EveryLineEndsWithCrLfAndNoRowIsAnEmptyLine) {
    EXPECT_EQ(write_csv({"A", "B"}, {{std::string("x"), 1.0}, {CsvCell{}, CsvCell{}}}),
              "A,B\r\nx,1\r\n,\r\n");
    // One empty cell alone would be a blank line, which readers skip.
    EXPECT_EQ(write_csv({"A"}, {{CsvCell{}}, {std::string("")}}), "A\r\n\"\"\r\n\"\"\r\n");
    // The header plus one row; an unquoted empty line would have been skipped, leaving only the
    // header.
    EXPECT_EQ(parse_strictly(write_csv({"A"}, {{CsvCell{}}})).size(), 2u);
}

// Text starting with '=', '+', '-', '@', a tab or a CR gets a leading apostrophe so spreadsheets
// read it as text; "a=1" and the empty string are unchanged.
TEST(CsvWriter, TextsThatLookLikeFormulasAreWrittenAsText) {
    struct Case {
        std::string cell;
        std::string read_back;
    } cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "'=HYPERLINK(\"http://x\",\"y\")"},
        {"+1+2", "'+1+2"},
        {"-5", "'-5"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tindented", "'\tindented"},
        {"\r=1", "'\r=1"},
        {"a=1", "a=1"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const auto table = parse_strictly(write_csv({"Cell"}, {{c.cell}}));
        ASSERT_EQ(table.size(), 2u) << c.cell;
        EXPECT_EQ(table[1], std::vector<std::string>{c.read_back}) << c.cell;
    }
}

// The prefix depends on the cell type: the double -12.25 stays "-12.25", -0.0 is written as "0",
// and only the string "-12.25" gets the apostrophe.
TEST(CsvWriter, NumbersStayNumbersEvenWhenNegative) {
    EXPECT_EQ(csv_field(-12.25), "-12.25");
    EXPECT_EQ(csv_field(-0.0), "0");
    EXPECT_EQ(csv_field(std::string("-12.25")), "'-12.25");
}

} // namespace
} // namespace selmora::bridge
