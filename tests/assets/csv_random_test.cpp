// Seeded random tables through the CSV reader and the table loader: well-formed tables read back
// exactly, and a million mutated ones never crash, never loop and keep line numbers in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "assets/CsvReader.h"
#include "assets/DataTables.h"
#include "support/TestSupport.h"

namespace fuzz {

enum class Kind { Low, High };
HALVORN_TABLE_ENUM(Kind, "Halvorn.Kind", Low, High)

struct Row {
  // The members match the seven columns of the test's header by name. A cell that fails to convert
  // leaves its default, so several rows can end up sharing id 0.
  int32_t id = 0;
  std::string text;
  float value = 0;
  std::vector<int32_t> list;
  bool flag = false;
  Kind kind = Kind::Low;
  uint64_t big = 0;
};
ENGINE_JSON_FIELDS(Row, id, text, value, list, flag, kind, big)

}  // namespace fuzz

namespace {

using Records = std::vector<std::vector<std::string>>;

// Separator and quote are listed twice, so each is drawn 2 times in 20. The bytes EF, BB and BF
// are separate entries, so a byte order mark can appear whole or in part. The array has no
// terminator, which lets sizeof serve as the count.
constexpr char kAlphabet[] = {'a', 'b',  '1', '-', ',',  ',',    '"',    '"',    '\n', '\r',
                              '|', '\\', 'n', ' ', '\0', '\xEF', '\xBB', '\xBF', '.',  'e'};

std::string randomField(std::mt19937& rng) {
  std::string f;
  size_t n = rng() % 6;
  for (size_t i = 0; i < n; ++i) f.push_back(kAlphabet[rng() % sizeof kAlphabet]);
  return f;
}

// A writer that the reader must invert: fields with a separator, quote or line break (or that
// would be dropped as an empty last field) are quoted with their quotes doubled.
std::string writeTable(const Records& records, std::mt19937& rng) {
  std::string out;
  for (const auto& record : records) {
    for (size_t i = 0; i < record.size(); ++i) {
      const std::string& f = record[i];
      // An empty last field needs quotes: {"a", ""} written as a, would read back as {"a"}.
      // Quoting also keeps {""} apart from a record with no fields, which is written as a bare
      // line break.
      bool quote = f.find_first_of(",\"\n\r") != std::string::npos || (f.empty() && i + 1 == record.size());
      if (i > 0) out.push_back(',');
      if (!quote) {
        out += f;
        continue;
      }
      out.push_back('"');
      for (char c : f) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
      }
      out.push_back('"');
    }
    out += (rng() % 2) ? "\r\n" : "\n";
  }
  return out;
}

size_t countLines(std::string_view text) {
  // Counting starts at 1, and a CR followed by LF counts once, at the LF. So "a\r\nb" has 2 lines,
  // and a closing line break adds one empty line.
  size_t lines = 1;
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++lines;
  return lines;
}

TEST(CsvRandom, WellFormedTablesReadBackExactly) {
  // The fixed seed makes a failing round come back on every run.
  std::mt19937 rng(20240601);
  std::vector<std::string> fields;
  for (int round = 0; round < 20000; ++round) {
    Records records(rng() % 5);
    for (auto& r : records) {
      r.resize(rng() % 5);
      for (auto& f : r) f = randomField(rng);
    }
    std::string text = writeTable(records, rng);
    if (text.starts_with("\xEF\xBB\xBF")) continue;  // the reader drops a leading mark by design
    halvorn::CsvReader reader(text);
    Records back;
    for (;;) {
      auto r = reader.next(fields);
      ASSERT_TRUE(r.ok()) << r.message();
      if (!*r) break;
      back.push_back(fields);
    }
    ASSERT_EQ(back, records) << "round " << round << ": " << testing::PrintToString(text);
  }
}

std::string mutate(std::string text, std::mt19937& rng) {
  size_t edits = 1 + rng() % 4;
  for (size_t e = 0; e < edits; ++e) {
    // The position may equal the size, which lets an insertion append; the other three edits skip
    // that case.
    size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
    switch (rng() % 4) {
      case 0: text.insert(text.begin() + at, kAlphabet[rng() % sizeof kAlphabet]); break;
      case 1:
        if (at < text.size()) text.erase(at, 1 + rng() % 3);
        break;
      case 2:
        if (at < text.size()) text[at] = kAlphabet[rng() % sizeof kAlphabet];
        break;
      case 3:
        // Repeats up to 8 characters in place, which can double quotes, separators or whole short
        // lines.
        if (at < text.size()) text.insert(at, text.substr(at, 1 + rng() % 8));
        break;
    }
  }
  return text;
}

TEST(CsvRandom, AMillionMutatedTablesNeverBreakTheReaderOrTheLoader) {
  engine::Log::setMainThread();
  testsupport::LogCapture log;  // keeps the loaders' messages off the console
  std::mt19937 rng(77);
  const std::string header = "id,text,value,list,flag,kind,big\nint,string,float,int[],bool,Kind,ulong\n";
  // Edge values for the conversions: one above the int32 maximum, a float out of range, a list
  // with an empty part, a name that Kind lacks, the uint64 maximum, an unclosed quote and a quoted
  // line break.
  const char* cells[] = {
      "1",    "-7",   "2147483648", "a\\nb", "\"q,\"\"x\"\"\"",      "0.5", "1e40",   "1|2",
      "1||2", "TRUE", "High",       "Mid",   "18446744073709551615", "",    "\"open", "\"multi\nline\""};
  std::vector<std::string> fields;
  for (int round = 0; round < 1000000; ++round) {
    std::string text = header;
    size_t rows = rng() % 4;
    for (size_t r = 0; r < rows; ++r) {
      // Up to 8 cells for 7 columns, so rows may be short, exact or one field too long.
      size_t n = rng() % 9;
      for (size_t i = 0; i < n; ++i) {
        if (i) text.push_back(',');
        text += cells[rng() % std::size(cells)];
      }
      text.push_back('\n');
    }
    text = mutate(std::move(text), rng);

    halvorn::CsvReader reader(text);
    const size_t lines = countLines(text);
    size_t lastLine = 0;
    size_t steps = 0;
    for (;;) {
      auto r = reader.next(fields);
      ++steps;
      // Each record or error must use up at least one line, and one more call reports the end,
      // hence at most lines + 1 calls.
      ASSERT_LE(steps, lines + 1) << testing::PrintToString(text);
      if (r.ok() && !*r) break;
      // Holds for failed records too: after an error the reader must have moved on to a later
      // line.
      ASSERT_GT(reader.line(), lastLine) << testing::PrintToString(text);
      ASSERT_LE(reader.line(), lines) << testing::PrintToString(text);
      if (!r.ok()) {
        // A failed call must not leave the fields of the previous record behind.
        ASSERT_TRUE(fields.empty());
      }
      lastLine = reader.line();
    }

    // The loader sees one table in 16, or 62,500 in all. Its result is ignored because a mutation
    // may have ruined the header; what counts is that the index matches the records that were
    // kept.
    if (round % 16 == 0) {
      halvorn::DataCollection<int32_t, fuzz::Row> table;
      (void)table.Load(text, "fuzz");
      for (const fuzz::Row& row : table) {
        // Whatever the text, every record is indexed unless its key was taken before.
        auto it = table.table.find(row.id);
        ASSERT_TRUE(it != table.table.end());
      }
      // Without this the captured messages would pile up over the whole run.
      log.messages.clear();
    }
  }
}

}  // namespace
