/*
 * Checks the path from CSV text to typed records: the reader splits text into fields, the
 * collections convert each cell by the type line and index the records by key, and a settings
 * object takes its values from name, type and value lines. Bad cells and malformed lines are
 * logged while loading goes on, so many tests compare captured log messages as well as values. The
 * remaining tests cover a dictionary stored as two lists, a comparer built from two functions,
 * JSON files saved and loaded back, and a settings resource that is read once and then shared.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "assets/CsvReader.h"
#include "assets/DataTables.h"
#include "assets/ObjectSaver.h"
#include "engine/core/App.h"
#include "engine/core/Resources.h"
#include "engine/core/Runtime.h"
#include "engine/core/Text.h"
#include "support/TestSupport.h"

namespace game {

enum class Quality { Common, Rare, Epic };
// Registered with the prefix although the type line in kHeroHeader says just Quality, so the
// lookup has to try the prefixed name too.
HALVORN_TABLE_ENUM(Quality, "Halvorn.Quality", Common, Rare, Epic)
enum class Element { Fire = 3, Water = 7 };
// The values 3 and 7 differ from the positions 0 and 1, so a conversion that stored the position
// would be noticed.
HALVORN_TABLE_ENUM(Element, "Element", Fire, Water)

struct Hero {
  int32_t id = 0;
  // This default and the 7 in skills are not empty, so the tests can tell a member that was left
  // alone from one that was cleared.
  std::string name = "unset";
  float speed = 0;
  bool boss = false;
  std::vector<int32_t> skills = {7};
  std::vector<std::string> tags;
  std::vector<float> weights;
  uint64_t exp = 0;
  std::vector<uint64_t> big;
  Quality quality = Quality::Common;
  Element element = Element::Fire;
  std::vector<halvorn::LocalStrEnum> texts;
};
ENGINE_JSON_FIELDS(Hero, id, name, speed, boss, skills, tags, weights, exp, big, quality, element, texts)

struct Twin {
  // Two possible key members that differ in case alone. DataCollection indexes by id, while
  // TableAsset enters each record under both.
  int32_t id = 0;
  int32_t Id = 0;
  std::string label;
};
ENGINE_JSON_FIELDS(Twin, id, Id, label)

struct Named {
  std::string KEY;
  int32_t value = 0;
};
ENGINE_JSON_FIELDS(Named, KEY, value)

struct Settings : halvorn::DataConfig<Settings> {
  int32_t maxLevel = 1;
  float ratio = 0;
  std::string title = "none";
  std::vector<std::string> names;
  std::vector<int32_t> levels;
  std::vector<float> rates;
  bool hard = false;
  Quality quality = Quality::Common;
  // A default other than zero shows that a ulong line leaves the member untouched.
  uint64_t big = 5;
};
ENGINE_JSON_FIELDS(Settings, maxLevel, ratio, title, names, levels, rates, hard, quality, big)

struct GameSettings {
  int32_t maxLevel = 1;
  std::string title = "default";
};
ENGINE_JSON_FIELDS(GameSettings, maxLevel, title)

struct Profile {
  std::string user;
  int32_t level = 0;
  std::vector<std::string> friends;
};
ENGINE_JSON_FIELDS(Profile, user, level, friends)

}  // namespace game

namespace {

using engine::LogType;
using halvorn::CsvReader;
using halvorn::DataCollection;
using Records = std::vector<std::vector<std::string>>;

struct Read {
  Records records;
  // The line on which each record starts, parallel to records. Failed records appear in errors and
  // have no entry here.
  std::vector<size_t> lines;
  std::vector<std::string> errors;
};

// Reads to the end and carries on after an error, as the reader resumes on the line after the one
// that failed. The guard ends the loop if a reader never reports the end.
Read readAll(std::string_view text) {
  Read out;
  CsvReader reader(text);
  std::vector<std::string> fields;
  for (int guard = 0; guard < 1000; ++guard) {
    auto r = reader.next(fields);
    if (!r) {
      out.errors.push_back(r.message());
      continue;
    }
    if (!*r) break;
    out.records.push_back(fields);
    out.lines.push_back(reader.line());
  }
  return out;
}

TEST(CsvReader, SplitsRecordsAndFields) {
  struct Case {
    const char* name;
    std::string text;
    Records records;
    std::vector<size_t> lines;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases = {
      {"plain", "a,b,c", {{"a", "b", "c"}}, {1}, {}},
      {"leading comma gives an empty field", ",a", {{"", "a"}}, {1}, {}},
      {"trailing comma gives no empty last field", "a,\nb,,", {{"a"}, {"b", ""}}, {1, 2}, {}},
      {"empty line gives no fields", "a\n\nb\n", {{"a"}, {}, {"b"}}, {1, 2, 3}, {}},
      {"empty text", "", {}, {}, {}},
      {"every line break kind", "a\r\nb\rc\nd", {{"a"}, {"b"}, {"c"}, {"d"}}, {1, 2, 3, 4}, {}},
      {"byte order mark skipped", "\xEF\xBB\xBFid,x", {{"id", "x"}}, {1}, {}},
      {"fields not trimmed", " a , b ", {{" a ", " b "}}, {1}, {}},
      {"quoted separator", "\"x,y\",z", {{"x,y", "z"}}, {1}, {}},
      {"doubled quotes", "\"a \"\"b\"\"\",c", {{"a \"b\"", "c"}}, {1}, {}},
      {"lone quote inside a quoted field kept", "\"a\"b\",c", {{"a\"b", "c"}}, {1}, {}},
      {"quotes inside an unquoted field kept", "a\"b\",c", {{"a\"b\"", "c"}}, {1}, {}},
      {"empty quoted field", "\"\",\"\"", {{"", ""}}, {1}, {}},
      {"quoted field at the end of the text", "a,\"b\"", {{"a", "b"}}, {1}, {}},
      {"line breaks inside quotes",
       "\"one\ntwo\r\nthree\",2\nnext",
       {{"one\ntwo\r\nthree", "2"}, {"next"}},
       {1, 4},
       {}},
      {"unclosed quote skips one record",
       "\"open,b\nc,d\ne",
       {{"c", "d"}, {"e"}},
       {2, 3},
       {"line 1: a quoted field is not closed"}},
      {"unclosed quote after good records",
       "a\n\"x\"\"\ny\"\n\"z",
       {{"a"}, {"x\"\ny"}},
       {1, 2},
       {"line 4: a quoted field is not closed"}},
      {"a later quoted field may still close",
       "\"a\n\"\",x",
       {{"", "x"}},
       {2},
       {"line 1: a quoted field is not closed"}},
      {"stray quotes on every line",
       "\"a\n\"b\n\"c",
       {},
       {},
       {"line 1: a quoted field is not closed", "line 2: a quoted field is not closed",
        "line 3: a quoted field is not closed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read r = readAll(c.text);
    EXPECT_EQ(r.records, c.records);
    EXPECT_EQ(r.lines, c.lines);
    EXPECT_EQ(r.errors, c.errors);
  }
}

TEST(CsvReader, ReusesFieldStorageAcrossRecords) {
  CsvReader reader("a,b,c\nd\ne,f");
  std::vector<std::string> fields;
  ASSERT_TRUE(*reader.next(fields));
  // One field after a record of three: the two left over must be gone from the vector.
  ASSERT_TRUE(*reader.next(fields));
  EXPECT_EQ(fields, (std::vector<std::string>{"d"}));
  ASSERT_TRUE(*reader.next(fields));
  EXPECT_EQ(fields, (std::vector<std::string>{"e", "f"}));
  EXPECT_FALSE(*reader.next(fields));
  // The call that reports the end also clears the fields.
  EXPECT_TRUE(fields.empty());
}

// Each test gets its own fixture and so its own capture, which lets the tests expect exact message
// counts.
class DataTables : public ::testing::Test {
 protected:
  void SetUp() override { engine::Log::setMainThread(); }
  testsupport::LogCapture log;
};

// Twelve columns; the rows below reach one by counting commas. In "1,,,,1|2|3" four commas lead to
// the fifth column, skills.
const std::string kHeroHeader =
    "id,name,speed,boss,skills,tags,weights,exp,big,quality,element,texts\n"
    "int,string,float,bool,int[],string[],float[],ulong,ulong[],Quality,Element,LocalStrEnum[]\n";

TEST_F(DataTables, ConvertsCellsByColumnType) {
  struct Case {
    const char* name;
    std::string row;  // one record under kHeroHeader
    std::function<void(const game::Hero&)> check;
    // An empty string demands that neither errors nor warnings were logged; otherwise the message
    // must appear exactly once.
    std::string logged;  // a message expected at error level, or empty for none at all
  };
  // Out-of-range numbers must fail instead of wrapping: 2147483648 is one above the int32 maximum,
  // and -1 must not turn into a huge ulong. One bad part fails a whole list, so 1||3 leaves skills
  // at {7} and does not store 1 and 3.
  const std::vector<Case> cases = {
      {"backslash-n in a string is a line break", "1,a\\nb", [](auto& h) { EXPECT_EQ(h.name, "a\nb"); }, ""},
      {"TRUE is true", "1,,,TRUE", [](auto& h) { EXPECT_TRUE(h.boss); }, ""},
      {"True is true", "1,,,True", [](auto& h) { EXPECT_TRUE(h.boss); }, ""},
      {"other text is false", "1,,,yes", [](auto& h) { EXPECT_FALSE(h.boss); }, ""},
      {"int list", "1,,,,1|2|3",
       [](auto& h) {
         EXPECT_EQ(h.skills, (std::vector<int32_t>{1, 2, 3}));
       },
       ""},
      {"empty part in an int list fails and keeps the earlier value", "1,,,,1||3",
       [](auto& h) { EXPECT_EQ(h.skills, std::vector<int32_t>{7}); },
       "set property failed, TypeName: Hero  FieldName : skills  Value : 1||3"},
      {"string list keeps empty parts", "1,,,,,a||b",
       [](auto& h) {
         // An empty part is a valid string, so unlike in an int list it is kept.
         EXPECT_EQ(h.tags, (std::vector<std::string>{"a", "", "b"}));
       },
       ""},
      {"float and float list", "1,,-2.5,,,,0.5|1e2",
       [](auto& h) {
         EXPECT_FLOAT_EQ(h.speed, -2.5f);
         // 0.5 and 100 are exact in binary, which allows comparing the whole vector with ==.
         EXPECT_EQ(h.weights, (std::vector<float>{0.5f, 100.f}));
       },
       ""},
      {"ulong and ulong list", "1,,,,,,,18446744073709551615,1|2",
       [](auto& h) {
         // The largest 64-bit value; a detour through a signed or floating type would lose it.
         EXPECT_EQ(h.exp, 18446744073709551615ull);
         EXPECT_EQ(h.big, (std::vector<uint64_t>{1, 2}));
       },
       ""},
      {"negative ulong fails", "1,,,,,,,-1", [](auto& h) { EXPECT_EQ(h.exp, 0u); },
       "set property failed, TypeName: Hero  FieldName : exp  Value : -1"},
      {"int out of range fails", "2147483648", [](auto& h) { EXPECT_EQ(h.id, 0); },
       "set property failed, TypeName: Hero  FieldName : id  Value : 2147483648"},
      {"int with blanks and plus sign", " +12 ", [](auto& h) { EXPECT_EQ(h.id, 12); }, ""},
      {"enum found under the Halvorn prefix", "1,,,,,,,,,Epic",
       [](auto& h) { EXPECT_EQ(h.quality, game::Quality::Epic); }, ""},
      {"enum found as given", "1,,,,,,,,,,Water", [](auto& h) { EXPECT_EQ(h.element, game::Element::Water); }, ""},
      {"unknown enum member fails", "1,,,,,,,,,Legend", [](auto& h) { EXPECT_EQ(h.quality, game::Quality::Common); },
       "set property failed, TypeName: Hero  FieldName : quality  Value : Legend"},
      {"local string keys", "1,,,,,,,,,,,Chapter1|LocalStrEnumCount",
       [](auto& h) {
         EXPECT_EQ(h.texts, (std::vector<halvorn::LocalStrEnum>{halvorn::LocalStrEnum::Chapter1,
                                                                halvorn::LocalStrEnum::LocalStrEnumCount}));
       },
       ""},
      {"empty values keep the defaults", "1,,,,,,",
       [](auto& h) {
         // The row also ends before the last columns, so missing cells are accepted just like
         // empty ones.
         EXPECT_EQ(h.name, "unset");
         EXPECT_EQ(h.skills, std::vector<int32_t>{7});
       },
       ""},
      {"quoted value holds the separator and quotes", "1,\"a,b \"\"c\"\"\"",
       [](auto& h) { EXPECT_EQ(h.name, "a,b \"c\""); }, ""},
      {"quoted value holds a line break", "1,\"two\nlines\",3",
       [](auto& h) {
         EXPECT_EQ(h.name, "two\nlines");
         // The cell after the quoted line break still belongs to the same record and lands in
         // speed.
         EXPECT_FLOAT_EQ(h.speed, 3.f);
       },
       ""},
      {"malformed number leaves the member", "x1", [](auto& h) { EXPECT_EQ(h.id, 0); },
       "set property failed, TypeName: Hero  FieldName : id  Value : x1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture is shared by all cases, so messages of the previous one must go first.
    log.messages.clear();
    DataCollection<int32_t, game::Hero> heroes;
    // A cell that cannot be converted does not fail the load: it is logged, and the record is
    // added with that member unchanged.
    ASSERT_TRUE(heroes.Load(kHeroHeader + c.row + "\n").ok());
    ASSERT_EQ(heroes.size(), 1u);
    c.check(heroes[0]);
    if (c.logged.empty()) {
      EXPECT_EQ(log.count(LogType::Error) + log.count(LogType::Warning), 0) << testing::PrintToString(log.lines());
    } else {
      EXPECT_EQ(log.count(LogType::Error, c.logged), 1) << testing::PrintToString(log.lines());
    }
  }
}

TEST_F(DataTables, ColumnTypeMismatchAndUnknownNamesAreLoggedAndSkipped) {
  DataCollection<int32_t, game::Hero> heroes;
  ASSERT_TRUE(heroes.Load(" id , nope ,name,speed\n int , int ,int,vec3\n4,5,text,1\n").ok());
  ASSERT_EQ(heroes.size(), 1u);
  EXPECT_EQ(heroes[0].id, 4);  // names and types are trimmed
  EXPECT_EQ(heroes[0].name, "unset");
  EXPECT_EQ(log.count(LogType::Warning, "unknown field name : nope of Hero"), 1);
  // The member is a string and would accept "text", but the column says int: the type line decides
  // how a cell is read.
  EXPECT_EQ(log.count(LogType::Error, "set property failed, TypeName: Hero  FieldName : name  Value : text"), 1);
  EXPECT_EQ(log.count(LogType::Error, "unknown field type : vec3"), 1);
}

TEST_F(DataTables, TypeLineOfAnotherLengthIsLoggedAndLoaded) {
  DataCollection<int32_t, game::Hero> heroes;
  ASSERT_TRUE(heroes.Load("id,name,speed\nint,string\n3,x,9\n").ok());
  // The number in the message is the count of types, 2, not the 3 names.
  EXPECT_EQ(log.count(LogType::Error, "error type column num : 2"), 1);
  ASSERT_EQ(heroes.size(), 1u);
  EXPECT_EQ(heroes[0].id, 3);
  EXPECT_EQ(heroes[0].name, "x");
}

TEST_F(DataTables, SurplusFieldsAreIgnoredWithTheTableAndLine) {
  DataCollection<int32_t, game::Hero> heroes;
  ASSERT_TRUE(heroes.Load("id,name\nint,string\n1,\"a\nb\"\n2,b,extra,more\n3,c,\n", "heroes.csv").ok());
  ASSERT_EQ(heroes.size(), 3u);
  EXPECT_EQ(heroes[1].name, "b");
  EXPECT_EQ(log.count(LogType::Warning, "heroes.csv: line 5: 2 fields beyond the named columns ignored"), 1)
      << testing::PrintToString(log.lines());
  EXPECT_EQ(log.count(LogType::Warning), 1);  // the empty surplus field of line 6 says nothing
  ASSERT_NE(heroes.GetByKey(3), nullptr);     // and the index was built after them
}

TEST_F(DataTables, MalformedLineIsReportedAndTheRestLoads) {
  DataCollection<int32_t, game::Hero> heroes;
  ASSERT_TRUE(heroes.Load(kHeroHeader + "1,ok\n2,\"broken\n3,fine\n", "heroes.csv").ok());
  EXPECT_EQ(log.count(LogType::Error, "heroes.csv: line 4: a quoted field is not closed"), 1)
      << testing::PrintToString(log.lines());
  ASSERT_EQ(heroes.size(), 2u);
  ASSERT_NE(heroes.GetByKey(3), nullptr);
  EXPECT_EQ(heroes.GetByKey(3)->name, "fine");
}

TEST_F(DataTables, MissingHeaderIsAnErrorNotACrash) {
  // No text at all, a name line without a type line, and a byte order mark with nothing after it:
  // each lacks the two header lines.
  for (const char* text : {"", "id,name", "\xEF\xBB\xBF"}) {
    DataCollection<int32_t, game::Hero> heroes;
    auto loaded = heroes.Load(text);
    ASSERT_FALSE(loaded.ok()) << text;
    EXPECT_TRUE(loaded.error().is(engine::ErrorKind::InvalidData));
    EXPECT_EQ(heroes.size(), 0u);
  }
}

TEST_F(DataTables, RepeatedKeyKeepsTheFirstInTheIndex) {
  DataCollection<int32_t, game::Hero> heroes;
  ASSERT_TRUE(heroes.Load("id,name\nint,string\n5,first\n5,second\n6,other\n").ok());
  // The list keeps all three records; the index alone is limited to one record per key.
  ASSERT_EQ(heroes.size(), 3u);
  EXPECT_EQ(heroes[1].name, "second");
  ASSERT_NE(heroes.GetByKey(5), nullptr);
  EXPECT_EQ(heroes.GetByKey(5)->name, "first");
  EXPECT_EQ(log.count(LogType::Error, "Key conflict : 5"), 1);

  // A second load appends and re-indexes without reporting the old records again.
  log.messages.clear();
  ASSERT_TRUE(heroes.Load("id,name\nint,string\n7,late\n").ok());
  EXPECT_EQ(heroes.size(), 4u);
  EXPECT_EQ(heroes.GetByKey(7)->name, "late");
  // The log was cleared before the second load, so this message comes from that load: rebuilding
  // the index meets both records with key 5 again.
  EXPECT_EQ(log.count(LogType::Error, "Key conflict : 5"), 1);
}

TEST_F(DataTables, GetByKeyForAMissingKeyWarnsOnce) {
  DataCollection<int32_t, game::Hero> heroes;
  ASSERT_TRUE(heroes.Load("id\nint\n1\n").ok());
  EXPECT_EQ(heroes.GetByKey(42), nullptr);
  EXPECT_EQ(log.count(LogType::Warning), 1);
  // This message carries the qualified type name, while conversion messages say just Hero.
  EXPECT_EQ(log.count(LogType::Warning, "game::Hero item not find, id:42"), 1) << testing::PrintToString(log.lines());
}

TEST_F(DataTables, KeyFieldChoiceAndTableAssets) {
  DataCollection<int32_t, game::Twin> twins;
  ASSERT_TRUE(twins.Load("id,Id,label\nint,int,string\n1,100,a\n2,200,b\n").ok());
  EXPECT_EQ(twins.table.size(), 2u);
  EXPECT_EQ(twins.GetByKey(2)->label, "b");
  // 200 is a value of Id, which this index does not cover.
  EXPECT_EQ(twins.GetByKey(200), nullptr);

  halvorn::TableAsset<int32_t, game::Twin> asset;
  // One call enters the record under 1 and under 100. The second call passes its record inside
  // std::any, which must hold the table's record type.
  ASSERT_TRUE(asset.Add(game::Twin{1, 100, "a"}).ok());
  ASSERT_TRUE(asset.Add(std::any(game::Twin{2, 200, "b"})).ok());
  EXPECT_EQ(asset.GetByKey(1)->label, "a");
  EXPECT_EQ(asset.GetByKey(200)->label, "b");
  auto repeated = asset.Add(game::Twin{1, 300, "c"});
  EXPECT_FALSE(repeated.ok());
  EXPECT_EQ(asset.size(), 3u);               // the record stays in the list
  EXPECT_EQ(asset.GetByKey(1)->label, "a");  // but not in the index
  // The std::any holds an int, not a Twin, so it is refused.
  EXPECT_FALSE(asset.Add(std::any(42)).ok());
  // This kind of table takes records from Add or its stored elements, not from CSV text.
  EXPECT_FALSE(asset.Load("id\nint\n1\n").ok());

  halvorn::TableAsset<int32_t, game::Twin> stored;
  // Filling elements directly leaves the index empty until OnLoaded builds it. Two records with
  // two keys each give four entries: 1, 10, 2 and 20.
  stored.elements = {game::Twin{1, 10, "x"}, game::Twin{2, 20, "y"}};
  ASSERT_TRUE(stored.OnLoaded().ok());
  EXPECT_EQ(stored.table.size(), 4u);
  EXPECT_EQ(stored.GetByKey(20)->label, "y");
  EXPECT_FALSE(stored.OnLoaded().ok());  // entering the same keys again is a duplicate

  DataCollection<std::string, game::Named> named;
  ASSERT_TRUE(named.Load("KEY,value\nstring,int\nalpha,1\nbeta,2\n").ok());
  EXPECT_EQ(named.GetByKey("beta")->value, 2);
}

TEST_F(DataTables, SettingsFromNameTypeValueLines) {
  game::Settings settings;
  // Constructing the object is enough to register it as the instance.
  EXPECT_EQ(game::Settings::Instance(), &settings);
  const std::string text =
      "name,type,value\n"
      "skipped,too,\n"
      "maxLevel,int,60\n"
      "ratio,float,0.25\n"
      "title,string,a\\nb\n"
      "names,string[],x|y\n"
      "levels,int[],1|2\n"
      "rates,float[],0.5\n"
      "hard,bool,TRUE\n"
      "quality,Quality,Rare\n"
      "big,ulong,9\n"
      "missing,int,3\n"
      "maxLevel,int,\n"
      "ratio,float\n"
      "title\n"
      "\n"
      "levels,int[],4,extra\n";
  ASSERT_TRUE(settings.Load(text, "game.cfg").ok());
  EXPECT_EQ(settings.maxLevel, 60);  // the empty value on a later line changed nothing
  EXPECT_FLOAT_EQ(settings.ratio, 0.25f);
  // In a table cell the same text would become a line break.
  EXPECT_EQ(settings.title, "a\\nb");  // settings keep the text unchanged
  EXPECT_EQ(settings.names, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(settings.levels, (std::vector<int32_t>{4}));
  EXPECT_EQ(settings.rates, (std::vector<float>{0.5f}));
  EXPECT_TRUE(settings.hard);
  EXPECT_EQ(settings.quality, game::Quality::Rare);
  EXPECT_EQ(settings.big, 5u);  // "ulong" is not a settings type
  EXPECT_EQ(log.count(LogType::Error, "unknown field type : ulong"), 1);
  EXPECT_EQ(log.count(LogType::Warning, "unknown field name : missing of Settings"), 1);
  EXPECT_EQ(log.count(LogType::Warning, "game.cfg: line 17: 1 field beyond the named columns ignored"), 1)
      << testing::PrintToString(log.lines());

  {
    game::Settings later;
    EXPECT_EQ(game::Settings::Instance(), &later);
  }
  // Destroying the latest object clears the pointer. It does not fall back to the earlier one,
  // though settings is still alive.
  EXPECT_EQ(game::Settings::Instance(), nullptr);
}

TEST(SerializableDictionary, StoresAsTwoListsAndRejectsRepeatedKeys) {
  halvorn::IntStringDictionary d;
  d[2] = "two";
  d[1] = "one";
  // Copies the map into the two lists that are written out. They follow key order, so 1 precedes 2
  // although 2 was inserted first.
  d.OnBeforeSerialize();
  EXPECT_EQ(d.m_Keys, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(d.m_Values, (std::vector<std::string>{"one", "two"}));
  std::string json = engine::toJson(d);
  EXPECT_EQ(json, R"({"m_Keys":[1,2],"m_Values":["one","two"]})");

  halvorn::IntStringDictionary back;
  // Three keys but two values: pairing stops at the shorter list, so 7 is dropped without an
  // error. Parsing fills just the lists; OnAfterDeserialize then has to be called to fill the map.
  ASSERT_TRUE(engine::fromJson(R"({"m_Keys":[5,6,7],"m_Values":["a","b"]})", back).ok());
  ASSERT_TRUE(back.OnAfterDeserialize().ok());
  EXPECT_EQ(back.size(), 2u);
  EXPECT_EQ(back.at(6), "b");

  back.m_Keys = {1, 1};
  back.m_Values = {"x", "y"};
  EXPECT_FALSE(back.OnAfterDeserialize().ok());
  // The first value of a repeated key stays, even though the call reports failure.
  EXPECT_EQ(back.at(1), "x");
}

TEST(CustomEqualityComparer, CallsItsTwoFunctions) {
  // Strings that are equal apart from case have the same length, so this pair keeps the rule that
  // equal values have equal hashes.
  halvorn::CustomEqualityComparer<std::string> cmp(
      [](const std::string& a, const std::string& b) { return engine::text::equalsIgnoreCase(a, b); },
      [](const std::string& s) { return static_cast<int32_t>(s.size()); });
  EXPECT_TRUE(cmp.Equals("Abc", "aBC"));
  EXPECT_FALSE(cmp.Equals("Abc", "abd"));
  EXPECT_EQ(cmp.GetHashCode("four"), 4);
}

TEST(ObjectSaver, SavesThroughATemporaryNameAndLoadsBack) {
  testsupport::TempDir dir;
  const std::string path = (dir.path / "sub" / "profile.json").string();
  game::Profile p{"ann", 7, {"bo", "cy"}};

  // The last argument allows creating the missing parent folder. Once the folder exists, later
  // saves pass false.
  EXPECT_FALSE(halvorn::ObjectSaver::SaveToJsonFile(p, path, false).ok());  // no folder, none made
  ASSERT_TRUE(halvorn::ObjectSaver::SaveToJsonFile(p, path, true).ok());
  auto back = halvorn::ObjectSaver::LoadFromJsonFile<game::Profile>(path);
  ASSERT_TRUE(back.ok()) << back.message();
  EXPECT_EQ(back->user, "ann");
  EXPECT_EQ(back->friends, (std::vector<std::string>{"bo", "cy"}));

  // Replacing leaves exactly the new file, no temporary beside it.
  p.level = 8;
  ASSERT_TRUE(halvorn::ObjectSaver::SaveToJsonFile(p, path, false).ok());
  EXPECT_EQ(halvorn::ObjectSaver::LoadFromJsonFile<game::Profile>(path)->level, 8);
  // The distance between the two iterators is the number of entries in the folder, so a leftover
  // temporary file would make it 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path / "sub"), std::filesystem::directory_iterator()),
            1);

  // A save that cannot complete leaves the earlier file: the target is a folder here.
  const std::string folderTarget = (dir.path / "sub" / "taken").string();
  // The inner folder keeps the target from being empty, so a file cannot take its place.
  std::filesystem::create_directories(folderTarget + "/inner");
  EXPECT_FALSE(halvorn::ObjectSaver::SaveToJsonFile(p, folderTarget, false).ok());
  EXPECT_TRUE(std::filesystem::is_directory(folderTarget + "/inner"));
  // The two entries are profile.json and taken; the temporary file of the failed save has been
  // removed.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path / "sub"), std::filesystem::directory_iterator()),
            2);

  game::Profile out{"old", 1, {}};
  EXPECT_TRUE(halvorn::ObjectSaver::TryLoadFromJsonFile(path, out));
  EXPECT_EQ(out.level, 8);
  testsupport::writeFile(dir.path / "bad.json", "{\"level\": \"x\"}");
  EXPECT_FALSE(halvorn::ObjectSaver::TryLoadFromJsonFile((dir.path / "bad.json").string(), out));
  // The load before had set user to "ann". A failed load resets the record instead of leaving the
  // caller's values, so it cannot serve to keep defaults.
  EXPECT_EQ(out.user, "");
  EXPECT_FALSE(halvorn::ObjectSaver::TryLoadFromJsonFile((dir.path / "absent.json").string(), out));
}

// The settings asset is the built-in resource named after its type, read once and shared.
TEST_F(DataTables, CustomSettingsLoadTheResourceNamedAfterTheTypeOnce) {
  testsupport::TempDir dir;
  engine::Runtime runtime;
  std::filesystem::create_directories(dir.path / "packaged" / "Resources");
  engine::AppConfig config;
  config.packagedPath = (dir.path / "packaged").string();
  config.dataPath = (dir.path / "data").string();
  engine::App::configure(config);
  using Settings = halvorn::CustomSettings<game::GameSettings>;
  // The file name is the type's name without its namespace.
  const auto resource = dir.path / "packaged" / "Resources" / "GameSettings.txt";

  struct Case {
    const char* file;  // null: no resource
    int32_t maxLevel;
    std::string title;
  } cases[] = {
      {R"({"maxLevel": 60, "title": "Heroes"})", 60, "Heroes"},
      {R"({"maxLevel": 9})", 9, "default"},  // absent fields keep their defaults
      {"not json", 1, "default"},            // unreadable: a new empty record
      {nullptr, 1, "default"},
  };
  for (const auto& c : cases) {
    // Both steps are needed before each case: Reset drops the shared instance, and clearing the
    // cache drops the resource text. Otherwise the previous case's data could be returned.
    Settings::Reset();
    engine::Resources::clearCache();
    std::filesystem::remove(resource);
    if (c.file) testsupport::writeFile(resource, c.file);
    game::GameSettings* s = Settings::Load();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->maxLevel, c.maxLevel) << (c.file ? c.file : "none");
    EXPECT_EQ(s->title, c.title) << (c.file ? c.file : "none");
    EXPECT_EQ(Settings::Instance(), s);
    // Loaded once: a changed file is not read again until the instance is dropped.
    testsupport::writeFile(resource, R"({"maxLevel": 99})");
    // With the cache emptied, a second read would find 99, so the unchanged value shows that the
    // instance itself was kept.
    engine::Resources::clearCache();
    EXPECT_EQ(Settings::Load(), s);
    EXPECT_EQ(s->maxLevel, c.maxLevel);
  }
  Settings::Reset();
  // Instance does not load anything: the resource file still exists, yet the result is null until
  // Load is called.
  EXPECT_EQ(Settings::Instance(), nullptr);
}

}  // namespace
