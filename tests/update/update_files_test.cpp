/*
 * Checks the updater's text formats and list logic as plain values, with no engine or server
 * started. Version codes, update lists, key/value records and host configurations are parsed and,
 * where a writer exists, written and read back, so a format change on one side alone shows up. The
 * parsers for lists, records and configurations return a result that tests as false on bad text,
 * so the tests check it before they use the value. The list tests also cover which names may be
 * placed under a folder and how two lists become one list of work.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "engine/core/Json.h"
#include "update/UpdateFiles.h"

using namespace halvorn;

namespace {

TEST(VerCode, MakeAndParse) {
  EXPECT_EQ(MakeVerCode(1, 0, 3, 12, 2), "1.0.3.12.2");
  // The fifth part of the text lands in code6, not in a code5. A failed parse can leave the parts
  // read so far in place, so callers must look at ok before using the numbers.
  struct Case {
    const char* text;
    bool ok;
    int c1, c2, c3, c4, c6;
  } cases[] = {
      {"1.0.3.12.2", true, 1, 0, 3, 12, 2},
      {"1.0.3.12", true, 1, 0, 3, 12, 0},      // four parts: the fifth reads 0
      {"1.0.3.12.2.9", false, 0, 0, 0, 0, 0},  // six parts
      {"1.0.3", false, 0, 0, 0, 0, 0},
      {"1.x.3.12.2", false, 1, 0, 0, 0, 0},  // stops at the bad part
      {"1.2.3.4.y", false, 1, 2, 3, 4, 0},
      {"1.2.3.99999999999.5", false, 1, 2, 3, 0, 0},  // out of 32-bit range
      {"", false, 0, 0, 0, 0, 0},
      {"-1.2.3.4.5", true, -1, 2, 3, 4, 5},
  };
  for (auto& c : cases) {
    VerCode v = ParseVerCode(c.text);
    // Streaming the text names the failing row, since EXPECT lets the loop go on to the rows after
    // it.
    EXPECT_EQ(v.ok, c.ok) << c.text;
    EXPECT_EQ(v.code1, c.c1) << c.text;
    EXPECT_EQ(v.code2, c.c2) << c.text;
    EXPECT_EQ(v.code3, c.c3) << c.text;
    EXPECT_EQ(v.code4, c.c4) << c.text;
    EXPECT_EQ(v.code6, c.c6) << c.text;
  }
}

TEST(UpdateFileList, StoredFormatIsIndentedJsonInFieldOrder) {
  UpdateFileList list;
  list.DateTime = "2026-12-22 10-11-12 0042";
  // 5000000000 lies above 2^32, so a size squeezed through 32 bits would come back as 705032704.
  list.Add("a/b.lua", "0123456789abcdef0123456789abcdef", 5000000000LL, false);
  // Add takes no version, so it is set on the stored entry afterwards.
  list.UpdateList[0].version = "v7";
  EXPECT_EQ(list.ToString(),
            "{\n"
            "    \"DateTime\": \"2026-12-22 10-11-12 0042\",\n"
            "    \"UpdateList\": [\n"
            "        {\n"
            "            \"version\": \"v7\",\n"
            "            \"name\": \"a/b.lua\",\n"
            "            \"hash\": \"0123456789abcdef0123456789abcdef\",\n"
            "            \"size\": 5000000000,\n"
            "            \"delete\": false\n"
            "        }\n"
            "    ]\n"
            "}");
  auto back = UpdateFileList::Create(list.ToString());
  ASSERT_TRUE(back);
  ASSERT_EQ(back->UpdateList.size(), 1u);
  EXPECT_EQ(back->UpdateList[0].size, 5000000000LL);  // sizes are 64-bit
  EXPECT_EQ(back->UpdateList[0].version, "v7");
}

TEST(UpdateFileList, RefusesBadTextAndUnsafeNames) {
  EXPECT_FALSE(UpdateFileList::Create(""));
  EXPECT_FALSE(UpdateFileList::Create("not json"));
  EXPECT_FALSE(UpdateFileList::Create("[1,2]"));
  // A size given as text is refused, not converted or read as 0.
  EXPECT_FALSE(UpdateFileList::Create(R"({"UpdateList": [{"name": "a", "size": "big"}]})"));
  // An absolute path, climbs out of the folder, a backslash, a drive letter and the empty name.
  const char* unsafe[] = {"/etc/passwd", "../x", "a/../../x", "a\\b", "C:/x", ""};
  for (const char* name : unsafe) {
    nlohmann::json j = {{"DateTime", ""}, {"UpdateList", {{{"name", name}, {"hash", ""}, {"size", 1}}}}};
    auto list = UpdateFileList::Create(j.dump());
    ASSERT_FALSE(list.ok()) << name;
    // Checking the reason proves that the name caused the refusal and not some other fault in the
    // JSON.
    EXPECT_NE(list.message().find("unsafe name"), std::string::npos) << list.message();
  }
  std::string withNul = R"({"UpdateList":[{"name":"a\u0000b"}]})";
  EXPECT_FALSE(UpdateFileList::Create(withNul));
  // Two dots count as a climb only when they are a whole path part, so "b..c" is accepted. The
  // entry also shows that hash, size, version and DateTime may be absent.
  EXPECT_TRUE(UpdateFileList::Create(R"({"UpdateList":[{"name":"a/b..c/d"}]})"));
}

TEST(UpdateFileList, PlaceUnderStaysInside) {
  EXPECT_EQ(PlaceUnder("/data/D/Script", "x/y.lua")->string(), "/data/D/Script/x/y.lua");
  EXPECT_EQ(PlaceUnder("/data/D/Script", "./x/./y.lua")->string(), "/data/D/Script/x/y.lua");
  // One folder down and two up ends above the root, although the first ".." alone would still be
  // inside.
  EXPECT_FALSE(PlaceUnder("/data/D/Script", "x/../../y"));
  EXPECT_FALSE(PlaceUnder("/data/D/Script", "/y"));
  // "." resolves to the root folder itself, which is not a place for a file.
  EXPECT_FALSE(PlaceUnder("/data/D/Script", "."));
}

TEST(UpdateFileList, DiffRemovesThenFetches) {
  UpdateFileList src, next;
  src.Add("a", "h1", 1, false);
  src.Add("b", "h2", 2, false);
  next.Add("b", "h2-changed", 2, false);
  next.Add("c", "h3", 3, false);
  // Removals come first: "a" is missing from next, "b" has a new hash and "c" is new, which gives
  // the order a, b, c.
  UpdateFileList diff = GetShouldUpdateFileList(src, next);
  ASSERT_EQ(diff.UpdateList.size(), 3u);
  EXPECT_EQ(diff.UpdateList[0].name, "a");
  EXPECT_TRUE(diff.UpdateList[0].delete_);
  EXPECT_TRUE(src.UpdateList[0].delete_);  // marked in the source list too
  EXPECT_EQ(diff.UpdateList[1].name, "b");
  EXPECT_EQ(diff.UpdateList[1].hash, "h2-changed");
  EXPECT_FALSE(diff.UpdateList[1].delete_);
  EXPECT_EQ(diff.UpdateList[2].name, "c");

  // Same size and hash: nothing to do; a size change alone counts.
  UpdateFileList same = next, bigger = next;
  bigger.UpdateList[1].size = 4;
  // The current list goes first and the wanted one second; copies are passed because the call may
  // mark entries of its first argument.
  EXPECT_TRUE(GetShouldUpdateFileList(same, next).UpdateList.empty());
  EXPECT_EQ(GetShouldUpdateFileList(bigger, next).UpdateList.size(), 1u);
}

TEST(KeyValues, PairsByPositionAndRefusesRepeats) {
  // Three keys but two values: pairing stops at the shorter array, so "c" is dropped without an
  // error.
  auto kv = ParseKeyValues(R"({"keys":["a","b","c"],"values":["1","2"]})");
  ASSERT_TRUE(kv);
  ASSERT_EQ(kv->size(), 2u);
  EXPECT_EQ(*FindKey(*kv, "b"), "2");
  EXPECT_FALSE(FindKey(*kv, "c"));
  auto repeated = ParseKeyValues(R"({"keys":["a","a"],"values":["1","2"]})");
  ASSERT_FALSE(repeated.ok());
  EXPECT_NE(repeated.message().find("repeated"), std::string::npos);
  KeyValues m{{"x", "1"}, {"y", "two"}};
  EXPECT_EQ(WriteKeyValues(m), R"({"keys":["x","y"],"values":["1","two"]})");
  EXPECT_EQ(*ParseKeyValues(WriteKeyValues(m)), m);
  auto list = ParseTargetList(WriteTargetList({"p", "q"}));
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<std::string>{"p", "q"}));
}

TEST(ConfigSrc, ReadsAndWritesHostConfiguration) {
  ConfigSrcData common{"res.example", "id1", "key1"};
  // Special entries are keyed by the first three version parts and kept as a list of pairs.
  std::vector<std::pair<std::string, ConfigSrcData>> special{{"1.0.3", {"other.example", "id2", "key2"}}};
  std::string text = ConfigSrcUtil::ToString(common, &special);
  auto src = ConfigSrcUtil::Create(text);
  ASSERT_TRUE(src);
  ASSERT_TRUE(src->commonCfg);
  EXPECT_EQ(src->commonCfg->resHost, "res.example");
  ASSERT_TRUE(src->specialCfg);
  ASSERT_EQ(src->specialCfg->size(), 1u);
  EXPECT_EQ((*src->specialCfg)[0].first, "1.0.3");
  EXPECT_EQ((*src->specialCfg)[0].second->secretKey, "key2");

  // Only "specialCfg": commonCfg is null.
  std::string onlySpecial = ConfigSrcUtil::ToString(std::nullopt, &special);
  auto s2 = ConfigSrcUtil::Create(onlySpecial);
  ASSERT_TRUE(s2);
  EXPECT_FALSE(s2->commonCfg);
  EXPECT_TRUE(s2->specialCfg);
  // Nothing at all: an empty map; no specialCfg key means null.
  auto s3 = ConfigSrcUtil::Create(ConfigSrcUtil::ToString(std::nullopt, nullptr));
  // A configuration with neither part still parses; callers have to test both pointers instead of
  // relying on the result alone.
  ASSERT_TRUE(s3);
  EXPECT_FALSE(s3->commonCfg);
  EXPECT_FALSE(s3->specialCfg);
}

TEST(UpdateVersion, Accessors) {
  UpdateVersion v;
  // The first five numbers form the version text; the sixth is kept apart as the second half of
  // the resource version, hence the pair "40" and "9".
  v.SetVerion(1, 2, 3, 40, 7, 9);
  EXPECT_EQ(v.version, "1.2.3.40.7");
  EXPECT_EQ(v.getMainVersion(), "1.2.3");
  EXPECT_EQ(v.getResVersion(), std::make_pair(std::string("40"), std::string("9")));
  EXPECT_EQ(v.getChannelVersion(), "7");
  auto back = UpdateVersion::Create(v.ToString());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->version, v.version);
  EXPECT_FALSE(UpdateVersion::Create("{bad"));
}

}  // namespace

// The stored form is written directly, without building a JSON value: it must be byte for byte
// what the engine's indented writer makes of the same fields, for any text in them.
TEST(UpdateFileList, DirectWriterMatchesTheJsonWriter) {
  auto generic = [](const UpdateFileList& list) {
    // The ordered type keeps the insertion order; the plain JSON type would sort the keys and put
    // "delete" before "version".
    nlohmann::ordered_json j;
    j["DateTime"] = list.DateTime;
    // Created as an array explicitly, so an empty list is written as an empty array and not as
    // null.
    nlohmann::ordered_json arr = nlohmann::ordered_json::array();
    for (const auto& u : list.UpdateList)
      arr.push_back(
          {{"version", u.version}, {"name", u.name}, {"hash", u.hash}, {"size", u.size}, {"delete", u.delete_}});
    j["UpdateList"] = std::move(arr);
    return engine::dumpJson(j, true);
  };
  UpdateFileList empty;
  EXPECT_EQ(empty.ToString(), generic(empty));
  UpdateFileList list;
  list.DateTime = "2026-12-26 04-05-06 0007";
  // Covers quotes and backslashes, control characters, multi-byte UTF-8, bytes that are not valid
  // UTF-8 and the empty string.
  const char* names[] = {"a.lua",
                         "quote\"back\\slash",
                         "tab\tnew\nline\x01",
                         "\xE4\xB8\xAD\xE6\x96\x87/\xF0\x9F\x98\x80",
                         "bad\xFF\xFEutf8",
                         ""};
  // One size for each name, with both the largest 64-bit value and a negative one; a name added
  // above needs a size here too.
  const int64_t sizes[] = {0, 1, 5000000000LL, INT64_MAX, 12345, -1};
  for (size_t i = 0; i < std::size(names); ++i) {
    list.Add(names[i], "0123456789abcdef0123456789abcdef", sizes[i], i % 2 == 1);
    // The same text goes into the version, so escaping is compared in two fields.
    list.UpdateList.back().version = std::string("v") + names[i];
  }
  EXPECT_EQ(list.ToString(), generic(list));
}
