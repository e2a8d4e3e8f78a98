/*
 * Checks an INI document from text to objects and back. Loading turns lines into named sections of
 * key and text pairs, and saving writes them out again; a document hands out its sections as
 * shared pointers, so a change made through one shows in the document's next output. A string
 * comparer decides when two names are the same, by default without regard to case. Sections may
 * also keep an explicit order, which opens a second group of calls by position. Failures come back
 * as results with a kind and a message, and the section tests compare many of these texts exactly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "util/IniFile.h"
#include "util_support.h"

namespace halvorn {
namespace {

IniFile Parse(const std::string& text, bool ordered = false) {
  IniFile ini;
  ini.LoadText(text, ordered);
  return ini;
}

TEST(IniFile, ValueKeepsItsSpacesAndConversionsTrim) {
  IniFile ini = Parse("[Main]\n Volume = 0.5 \n");
  auto main = ini["Main"];
  ASSERT_TRUE(main->ContainsKey("Volume"));
  EXPECT_EQ(*(*main)["Volume"].Value(), " 0.5 ");
  EXPECT_DOUBLE_EQ((*main)["Volume"].ToDouble(), 0.5);
  EXPECT_EQ((*main)["Volume"].GetString(), "0.5");
}

// The quotes are part of the stored text. GetString() drops them and trims the inside; with true
// it drops them but keeps the inner spaces; the two calls that pass false and a second argument
// return the quotes as well.
TEST(IniFile, QuotedValues) {
  IniFile ini = Parse("[s]\nname=\"  padded  \"\n");
  IniValue v = (*ini["s"])["name"];
  EXPECT_EQ(v.GetString(), "padded");
  EXPECT_EQ(v.GetString(true), "  padded  ");
  EXPECT_EQ(v.GetString(false, false), "\"  padded  \"");
  EXPECT_EQ(v.GetString(false, true), "\"  padded  \"");
  EXPECT_EQ(v.ToString(), "\"  padded  \"");
}

// Sections of equal name are not merged: the later one starts empty, so a and b are gone and only
// c is left.
TEST(IniFile, SameNameInAnotherCaseReplacesTheWholeSection) {
  IniFile ini = Parse("[main]\na=1\nb=2\n[MAIN]\nc=3\n");
  EXPECT_EQ(ini.Count(), 1u);
  auto s = ini["Main"];
  EXPECT_FALSE(s->ContainsKey("a"));
  EXPECT_FALSE(s->ContainsKey("b"));
  EXPECT_EQ((*s)["C"].ToInt(), 3);
  // The name keeps its first spelling.
  EXPECT_EQ(ini.Keys(), std::vector<std::string>{"main"});
}

// A skipped line does not end the current section. "[unclosed" has neither a closing bracket nor
// '=', so kept still goes into s. In the spaced header the name is trimmed and the text after the
// bracket dropped.
TEST(IniFile, LinesThatAreIgnored) {
  IniFile ini = Parse(
      "orphan=before any section\n"
      "[s]\n"
      "no equals sign here\n"
      "=starts with equals\n"
      "; comment=1\n"
      "   ;indented comment=2\n"
      "\n"
      "   \t\n"
      "[unclosed\n"
      "kept=yes\n"
      "  [ spaced ] trailing text\n"
      "x=1\n");
  EXPECT_EQ(ini.Keys(), (std::vector<std::string>{"s", "spaced"}));
  auto s = ini["s"];
  EXPECT_EQ(s->Keys(), std::vector<std::string>{"kept"});
  EXPECT_EQ((*ini["spaced"])["x"].ToInt(), 1);
}

// Later '=' signs stay in the value. The second line differs from the ignored "=starts with
// equals" above by its leading space, and it is stored, under the empty key.
TEST(IniFile, KeyIsTrimmedAndSplitAtTheFirstEquals) {
  IniFile ini = Parse("[s]\n  url = http://x/?a=1&b=2\n =empty key\n");
  auto s = ini["s"];
  EXPECT_EQ(*(*s)["url"].Value(), " http://x/?a=1&b=2");
  // '=' not at the very start of the line: the key is empty after trimming.
  EXPECT_TRUE(s->ContainsKey(""));
}

// Compares the raw Value(), because the trimming conversions would hide a carriage return left at
// the end. The last line has no break and must still be read.
TEST(IniFile, LineBreaksOfEveryKind) {
  IniFile ini = Parse("[a]\r\nx=1\r\ny=2\rz=3\n[b]\rw=4");
  EXPECT_EQ(*(*ini["a"])["x"].Value(), "1");
  EXPECT_EQ(*(*ini["a"])["y"].Value(), "2");
  EXPECT_EQ(*(*ini["a"])["z"].Value(), "3");
  EXPECT_EQ(*(*ini["b"])["w"].Value(), "4");
}

// A and a are one key: the third line changes its value to 3, while the key stays first and keeps
// the spelling A. Both modes must agree.
TEST(IniFile, DuplicateKeysKeepTheLastValueAndTheFirstPosition) {
  for (bool ordered : {false, true}) {
    SCOPED_TRACE(ordered);
    IniFile ini = Parse("[s]\nA=1\nb=2\na=3\n", ordered);
    auto s = ini["s"];
    EXPECT_EQ(s->Ordered(), ordered);
    EXPECT_EQ(s->Count(), 2u);
    EXPECT_EQ((*s)["a"].ToInt(), 3);
    EXPECT_EQ(s->Keys(), (std::vector<std::string>{"A", "b"}));
  }
}

// Names and keys are written trimmed, values as they were read, and a blank line closes each
// section. A section without pairs is left out unless SaveEmptySections is set.
TEST(IniFile, SavesSectionsPairsAndABlankLine) {
  IniFile ini = Parse("[ First ]\nk = v \n[Empty]\n[Second]\nx=1\n", true);
  EXPECT_EQ(ini.GetContents(), "[First]\nk= v \n\n[Second]\nx=1\n\n");
  ini.SaveEmptySections = true;
  EXPECT_EQ(ini.GetContents(), "[First]\nk= v \n\n[Empty]\n\n[Second]\nx=1\n\n");
  std::ostringstream out;
  EXPECT_TRUE(ini.Save(out).ok());
  EXPECT_EQ(out.str(), ini.GetContents());
  // A value without text is written as nothing after '='.
  IniFile doc;
  doc["s"]->Set("none", IniValue::Default());
  EXPECT_EQ(doc.GetContents(), "[s]\nnone=\n\n");
}

TEST(IniFile, FileRoundTripAndModes) {
  testsupport::TempDir dir;
  const std::string path = (dir / "settings.ini").string();
  IniFile ini;
  ini["Audio"]->Set("Volume", 0.75);
  ini["Audio"]->Set("Muted", false);
  ini["Net"]->Set("Port", 8080);
  EXPECT_TRUE(ini.Save(path, IniFileMode::Create).ok());
  EXPECT_EQ(test::ReadBytes(path), test::Bytes("[Audio]\nVolume=0.75\nMuted=False\n\n[Net]\nPort=8080\n\n"));

  IniFile back;
  ASSERT_TRUE(back.Load(path).ok());
  EXPECT_EQ(back.GetContents(), ini.GetContents());
  EXPECT_DOUBLE_EQ((*back["audio"])["volume"].ToDouble(), 0.75);
  // The fallback is the opposite of the stored value, so a failed conversion cannot pass for a
  // correct read.
  EXPECT_FALSE((*back["audio"])["muted"].ToBool(true));

  // CreateNew refuses an existing file; Open and Truncate need one.
  auto e = ini.Save(path, IniFileMode::CreateNew);
  EXPECT_EQ(e.error().kind, engine::ErrorKind::Io);
  EXPECT_FALSE(ini.Save((dir / "missing.ini").string(), IniFileMode::Open).ok());
  // Uses the same missing name as the Open call before it, which therefore must not have created
  // the file.
  EXPECT_FALSE(ini.Save((dir / "missing.ini").string(), IniFileMode::Truncate).ok());
  // Open over a longer file leaves exactly the document, not the old file's tail.
  test::WriteText(path, std::string(500, '#'));
  EXPECT_TRUE(ini.Save(path, IniFileMode::Open).ok());
  EXPECT_EQ(test::ReadBytes(path), test::Bytes(ini.GetContents()));
  test::WriteText(path, std::string(500, '#'));
  EXPECT_TRUE(ini.Save(path, IniFileMode::OpenOrCreate).ok());
  EXPECT_EQ(test::ReadBytes(path), test::Bytes(ini.GetContents()));
  EXPECT_TRUE(ini.Save(path, IniFileMode::Append).ok());
  EXPECT_EQ(test::ReadBytes(path), test::Bytes(ini.GetContents() + ini.GetContents()));

  IniFile missing;
  auto err = missing.Load((dir / "nope.ini").string());
  EXPECT_EQ(err.error().kind, engine::ErrorKind::Io);
  EXPECT_NE(err.message().find("nope.ini"), std::string::npos);
}

TEST(IniFile, ByteOrderMarksAreHonoured) {
  const std::string text = "[S]\nk=\xe4\xb8\xad\n";  // U+4E2D
  auto utf16 = [](bool le) {
    std::string out = le ? "\xff\xfe" : "\xfe\xff";
    const char16_t units[] = u"[S]\nk=\u4e2d\n";
    // The string view built from the array stops at the terminating zero, so no terminator is
    // encoded. Each unit is split in two: 0x4e2d is written 2d 4e in little-endian order and 4e 2d
    // in big-endian.
    for (char16_t u : std::u16string_view(units)) {
      char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xff);
      out += le ? std::string{lo, hi} : std::string{hi, lo};
    }
    return out;
  };
  auto utf32le = [] {
    // The length is given because the mark contains zero bytes, at which a plain C string would
    // end. Its first two bytes are also the whole UTF-16LE mark, so a loader has to rule out the
    // four-byte mark before settling on the shorter one.
    std::string out("\xff\xfe\0\0", 4);
    for (char32_t c : std::u32string_view(U"[S]\nk=\u4e2d\n")) {
      for (int i = 0; i < 4; ++i) out += static_cast<char>(c >> (8 * i) & 0xff);
    }
    return out;
  };
  const std::pair<const char*, std::string> encodings[] = {
      {"utf-8 without bom", text}, {"utf-8 bom", "\xef\xbb\xbf" + text},
      {"utf-16le", utf16(true)},   {"utf-16be", utf16(false)},
      {"utf-32le", utf32le()},
  };
  for (const auto& [name, bytes] : encodings) {
    SCOPED_TRACE(name);
    std::istringstream in(bytes);
    IniFile ini;
    ASSERT_TRUE(ini.Load(in).ok());
    ASSERT_TRUE(ini.ContainsSection("s"));
    EXPECT_EQ(*(*ini["s"])["k"].Value(), "\xe4\xb8\xad");
  }
  // Saving writes no byte-order mark.
  IniFile ini = Parse(text);
  EXPECT_EQ(ini.GetContents().substr(0, 3), "[S]");
}

TEST(IniFile, DictionaryOperations) {
  IniFile ini;
  auto added = ini.Add("Sec", true);
  ASSERT_TRUE(added.ok());
  EXPECT_TRUE((*added)->Ordered());
  auto again = ini.Add("SEC");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind, engine::ErrorKind::InvalidArgument);
  EXPECT_TRUE(ini.ContainsSection("sec"));

  auto withValues = ini.Add("Values", IniPairs{{"a", "1"}, {"b", "2"}});
  ASSERT_TRUE(withValues.ok());
  EXPECT_EQ((*withValues)->Count(), 2u);
  EXPECT_FALSE((*withValues)->Ordered());

  // A section comparing keys differently is stored as an unordered copy with the document's
  // comparer; one comparing the same way is stored itself.
  auto exact = std::make_shared<IniSection>(OrdinalStringComparer::Instance());
  exact->SetOrdered(true);
  exact->Set("Key", "v");
  auto stored = ini.Add("Exact", exact);
  ASSERT_TRUE(stored.ok());
  EXPECT_NE(stored->get(), exact.get());
  EXPECT_FALSE((*stored)->Ordered());
  EXPECT_TRUE((*stored)->ContainsKey("KEY"));
  auto same = std::make_shared<IniSection>();
  EXPECT_EQ(ini.Add("Same", same)->get(), same.get());
  EXPECT_EQ(ini.Add("Null", nullptr).error().kind, engine::ErrorKind::InvalidArgument);

  // Reading a missing name creates and stores an empty section.
  EXPECT_FALSE(ini.ContainsSection("new"));
  auto created = ini["New"];
  EXPECT_TRUE(ini.ContainsSection("new"));
  // The created section is stored, not a temporary: a second read in another case gives the same
  // object.
  EXPECT_EQ(ini["NEW"].get(), created.get());
  // Writing replaces.
  EXPECT_TRUE(ini.Set("new", exact).ok());
  // The section passed in compares keys exactly and holds Key; finding it as key shows that Set
  // also converts to the document's comparer.
  EXPECT_TRUE((*ini["new"])["key"].Value().has_value());
  EXPECT_FALSE(ini.Set("new", nullptr).ok());

  IniFile::SectionPtr out;
  EXPECT_TRUE(ini.TryGetSection("values", out));
  EXPECT_EQ(out.get(), withValues->get());
  EXPECT_FALSE(ini.TryGetSection("absent", out));
  // A failed lookup clears the output, so the pointer from the earlier success does not remain.
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(ini.Remove("VALUES"));
  EXPECT_FALSE(ini.Remove("values"));
  // The names come in order of creation, with the first spelling: New was created by reading, and
  // the later Set with new did not rename or move it. The refused Add calls left nothing.
  EXPECT_EQ(ini.Keys(), (std::vector<std::string>{"Sec", "Exact", "Same", "New"}));
  EXPECT_EQ(ini.Values().size(), 4u);
  ini.Clear();
  EXPECT_EQ(ini.Count(), 0u);
}

TEST(IniFile, OrdinalDocumentsAreCaseSensitive) {
  // With this comparer [a] and [A] are two sections and k and K two keys, where the default
  // document would have one of each.
  IniFile ini(OrdinalStringComparer::Instance());
  ini.LoadText("[a]\nk=1\nK=2\n[A]\nk=3\n");
  EXPECT_EQ(ini.Count(), 2u);
  EXPECT_EQ((*ini["a"]).Count(), 2u);
  EXPECT_EQ((*ini["a"])["K"].ToInt(), 2);
}

TEST(IniSection, DictionaryPart) {
  IniSection s;
  EXPECT_TRUE(s.Add("Alpha", 1).ok());
  EXPECT_EQ(s.Add("ALPHA", 2).error().kind, engine::ErrorKind::InvalidArgument);
  s.Set("beta", "x");
  s.Set("Beta", "y");  // replaces, keeps the first spelling
  EXPECT_EQ(s.Keys(), (std::vector<std::string>{"Alpha", "beta"}));
  EXPECT_EQ(s["BETA"].ToString(), "y");
  // Unlike a missing section in a document, a missing key read here is not stored; the count of 1
  // after the removal below depends on that.
  EXPECT_TRUE(s["missing"].IsNull());
  IniValue v;
  EXPECT_TRUE(s.TryGetValue("alpha", v));
  EXPECT_EQ(v.ToInt(), 1);
  EXPECT_FALSE(s.TryGetValue("gamma", v));
  EXPECT_TRUE(v.IsNull());
  EXPECT_EQ(s.Values(), (std::vector<IniValue>{"1", "y"}));
  EXPECT_TRUE(s.Remove("ALPHA"));
  EXPECT_FALSE(s.Remove("alpha"));
  EXPECT_EQ(s.Count(), 1u);
  s.Clear();
  EXPECT_EQ(s.Count(), 0u);

  // Pairs given to the constructor may repeat a key; the last one wins, so the value is 2.
  IniSection copy(IniPairs{{"k", "1"}, {"K", "2"}});
  EXPECT_EQ(copy.Count(), 1u);
  EXPECT_EQ(copy["k"].ToInt(), 2);
  copy.SetOrdered(true);
  IniSection unorderedCopy(copy, OrdinalStringComparer::Instance());
  EXPECT_FALSE(unorderedCopy.Ordered());
  EXPECT_EQ(unorderedCopy.Comparer(), OrdinalStringComparer::Instance());
}

TEST(IniSection, OrderedPart) {
  IniSection s;
  s.Set("c", "3");
  s.Set("a", "1");
  s.SetOrdered(true);  // takes the dictionary's order
  EXPECT_EQ(s.Keys(), (std::vector<std::string>{"c", "a"}));
  s.SetOrdered(true);  // no change
  EXPECT_TRUE(s.Insert(0, "b", "2").ok());
  // An insertion index equal to the count is allowed and appends.
  EXPECT_TRUE(s.Insert(3, "d", "4").ok());
  EXPECT_EQ(s.Keys(), (std::vector<std::string>{"b", "c", "a", "d"}));
  s.Set("e", "5");
  EXPECT_TRUE(s.Add("f", "6").ok());
  EXPECT_EQ(s.Keys(), (std::vector<std::string>{"b", "c", "a", "d", "e", "f"}));
  EXPECT_EQ(*s.IndexOf("A"), 2);
  EXPECT_EQ(*s.IndexOf("zz"), -1);
  // Here a is at position 2. A start of 3 misses it, start 1 with count 2 covers positions 1 and 2
  // and finds it, start 0 with count 2 covers 0 and 1 and does not. Start 6 with count 0 is an
  // empty range at the end, which is allowed.
  EXPECT_EQ(*s.IndexOf("a", 3), -1);
  EXPECT_EQ(*s.IndexOf("a", 1, 2), 2);
  EXPECT_EQ(*s.IndexOf("a", 0, 2), -1);
  EXPECT_EQ(*s.IndexOf("a", 6, 0), -1);
  EXPECT_EQ(*s.LastIndexOf("a"), 2);
  // LastIndexOf with a start also searches from there to the end, not backwards, or it would find
  // position 2.
  EXPECT_EQ(*s.LastIndexOf("a", 3), -1);
  EXPECT_EQ(*s.LastIndexOf("b", 0, 1), 0);
  EXPECT_EQ(s.At(1)->ToString(), "3");
  EXPECT_TRUE(s.SetAt(1, "30").ok());
  EXPECT_EQ(s["c"].ToString(), "30");
  EXPECT_TRUE(s.RemoveAt(0).ok());
  EXPECT_FALSE(s.ContainsKey("b"));
  EXPECT_TRUE(s.RemoveRange(1, 2).ok());  // a, d
  EXPECT_EQ(s.Keys(), (std::vector<std::string>{"c", "e", "f"}));
  EXPECT_TRUE(s.Reverse().ok());
  EXPECT_EQ(s.Keys(), (std::vector<std::string>{"f", "e", "c"}));
  EXPECT_TRUE(s.Reverse(1, 2).ok());
  EXPECT_EQ(s.Keys(), (std::vector<std::string>{"f", "c", "e"}));
  auto values = s.GetOrderedValues();
  ASSERT_TRUE(values.ok());
  EXPECT_EQ(*values, (std::vector<IniValue>{"6", "30", "5"}));
  IniPairs more{{"x", "7"}, {"y", "8"}};
  EXPECT_TRUE(s.InsertRange(1, &more).ok());
  EXPECT_EQ(s.Keys(), (std::vector<std::string>{"f", "x", "y", "c", "e"}));
  // Pairs follow the order.
  EXPECT_EQ(s.Pairs().front().first, "f");
  EXPECT_EQ(s.Pairs().back().first, "e");
  // Remove takes the key out of the order too.
  EXPECT_TRUE(s.Remove("X"));
  EXPECT_EQ(s.Keys(), (std::vector<std::string>{"f", "y", "c", "e"}));
  // A range with a key already present inserts nothing.
  IniPairs clash{{"new", "1"}, {"Y", "2"}};
  // The clash is in the second pair, so the first one has to stay out too: the range goes in whole
  // or not at all.
  EXPECT_EQ(s.InsertRange(0, &clash).error().kind, engine::ErrorKind::InvalidArgument);
  EXPECT_FALSE(s.ContainsKey("new"));
  EXPECT_EQ(s.Insert(0, "c", "dup").error().kind, engine::ErrorKind::InvalidArgument);
  s.SetOrdered(false);
  EXPECT_FALSE(s.Ordered());
  EXPECT_EQ(s.Count(), 4u);
}

// The calls run while the table is being built, each on the same unordered section, so the count
// at the end covers them together. Apart from At and SetAt, which share a text, each message names
// the signature called, which tells overloads apart.
TEST(IniSection, UnorderedSectionRefusesTheOrderedPartWithExactTexts) {
  IniSection s;
  s.Set("k", "v");
  IniPairs pairs;
  const std::pair<engine::Error, const char*> cases[] = {
      {s.IndexOf("k").error(), "Cannot call IndexOf(string) on IniSection: section was not ordered."},
      {s.IndexOf("k", 0).error(), "Cannot call IndexOf(string, int) on IniSection: section was not ordered."},
      {s.IndexOf("k", 0, 1).error(), "Cannot call IndexOf(string, int, int) on IniSection: section was not ordered."},
      {s.LastIndexOf("k").error(), "Cannot call LastIndexOf(string) on IniSection: section was not ordered."},
      {s.LastIndexOf("k", 0).error(), "Cannot call LastIndexOf(string, int) on IniSection: section was not ordered."},
      {s.LastIndexOf("k", 0, 1).error(),
       "Cannot call LastIndexOf(string, int, int) on IniSection: section was not ordered."},
      {s.Insert(0, "x", "y").error(),
       "Cannot call Insert(int, string, IniValue) on IniSection: section was not ordered."},
      {s.InsertRange(0, &pairs).error(),
       "Cannot call InsertRange(int, IEnumerable<KeyValuePair<string, IniValue>>) on IniSection: section was not "
       "ordered."},
      {s.RemoveAt(0).error(), "Cannot call RemoveAt(int) on IniSection: section was not ordered."},
      {s.RemoveRange(0, 1).error(), "Cannot call RemoveRange(int, int) on IniSection: section was not ordered."},
      {s.Reverse().error(), "Cannot call Reverse() on IniSection: section was not ordered."},
      {s.Reverse(0, 1).error(), "Cannot call Reverse(int, int) on IniSection: section was not ordered."},
      {s.GetOrderedValues().error(), "Cannot call GetOrderedValues() on IniSection: section was not ordered."},
      {s.At(0).error(), "Cannot index IniSection using integer key: section was not ordered."},
      {s.SetAt(0, "v").error(), "Cannot index IniSection using integer key: section was not ordered."},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.kind, engine::ErrorKind::InvalidOperation) << text;
    EXPECT_EQ(error.message, text);
  }
  EXPECT_EQ(s.Count(), 1u);  // nothing changed
}

// With three keys, positions 0 to 2 name an element, while an insertion or the start of a range
// may also be 3. A range such as start 2, count 2 needs position 3 and is refused. For start 4,
// count 0 the index is reported, although the range is empty.
TEST(IniSection, BoundErrorsWithExactTexts) {
  IniSection s;
  s.SetOrdered(true);
  for (const char* k : {"a", "b", "c"}) s.Set(k, k);
  const std::string index = "Index must be within the bounds.\nParameter name: index";
  const std::string count = "Count cannot be less than zero.\nParameter name: count";
  const std::string range =
      "Index and count were out of bounds for the array or count is greater than the number of elements from "
      "index to the end of the source collection.";
  const std::string null = "Value cannot be null.\nParameter name: collection";
  IniPairs one{{"z", "1"}};
  struct Case {
    const char* name;
    engine::Error error;
    engine::ErrorKind kind;
    std::string text;
  };
  const Case cases[] = {
      {"RemoveAt(count)", s.RemoveAt(3).error(), engine::ErrorKind::InvalidArgument, index},
      {"RemoveAt(-1)", s.RemoveAt(-1).error(), engine::ErrorKind::InvalidArgument, index},
      {"At(3)", s.At(3).error(), engine::ErrorKind::InvalidArgument, index},
      {"SetAt(-1)", s.SetAt(-1, "x").error(), engine::ErrorKind::InvalidArgument, index},
      {"Insert(4)", s.Insert(4, "z", "1").error(), engine::ErrorKind::InvalidArgument, index},
      {"IndexOf(k, 4)", s.IndexOf("a", 4).error(), engine::ErrorKind::InvalidArgument, index},
      {"IndexOf(k, -1, 1)", s.IndexOf("a", -1, 1).error(), engine::ErrorKind::InvalidArgument, index},
      {"IndexOf(k, 0, -1)", s.IndexOf("a", 0, -1).error(), engine::ErrorKind::InvalidArgument, count},
      {"IndexOf(k, 2, 2)", s.IndexOf("a", 2, 2).error(), engine::ErrorKind::InvalidArgument, range},
      {"LastIndexOf(k, 1, 3)", s.LastIndexOf("a", 1, 3).error(), engine::ErrorKind::InvalidArgument, range},
      {"RemoveRange(0, -1)", s.RemoveRange(0, -1).error(), engine::ErrorKind::InvalidArgument, count},
      {"RemoveRange(1, 3)", s.RemoveRange(1, 3).error(), engine::ErrorKind::InvalidArgument, range},
      {"RemoveRange(4, 0)", s.RemoveRange(4, 0).error(), engine::ErrorKind::InvalidArgument, index},
      {"Reverse(0, 4)", s.Reverse(0, 4).error(), engine::ErrorKind::InvalidArgument, range},
      {"InsertRange(null)", s.InsertRange(0, nullptr).error(), engine::ErrorKind::InvalidArgument, null},
      {"InsertRange(5)", s.InsertRange(5, &one).error(), engine::ErrorKind::InvalidArgument, index},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.error.kind, c.kind);
    EXPECT_EQ(c.error.message, c.text);
  }
  EXPECT_EQ(s.Keys(), (std::vector<std::string>{"a", "b", "c"}));  // nothing changed
  EXPECT_TRUE(s.RemoveRange(3, 0).ok());                           // empty range at the end is fine
}

TEST(IniValue, Conversions) {
  // One text with the expected outcome of three conversions. For int and double the value column
  // also holds what a failed conversion writes to its output: 0 and NaN.
  struct Case {
    IniValue value;
    bool boolOk;
    bool boolValue;
    bool intOk;
    int32_t intValue;
    bool doubleOk;
    double doubleValue;
  };
  const double nan = std::nan("");
  // Booleans are True and False in either case, with outer spaces allowed. Integers take a sign
  // but must fit in 32 bits: 2147483648 is one too many for int yet converts as double. Thousands
  // separators and hexadecimal are refused, and 1e400 becomes infinity instead of failing.
  const Case cases[] = {
      {" True ", true, true, false, 0, false, nan},
      {"FALSE", true, false, false, 0, false, nan},
      {"yes", false, false, false, 0, false, nan},
      {" 42 ", false, false, true, 42, true, 42},
      {"+7", false, false, true, 7, true, 7},
      {"-2147483648", false, false, true, INT32_MIN, true, -2147483648.0},
      {"2147483648", false, false, false, 0, true, 2147483648.0},
      {"1,000", false, false, false, 0, false, nan},
      {"0x10", false, false, false, 0, false, nan},
      {"3.25", false, false, false, 0, true, 3.25},
      {"-.5", false, false, false, 0, true, -0.5},
      {"1.", false, false, false, 0, true, 1.0},
      {"1e3", false, false, false, 0, true, 1000.0},
      {"2.5E-2", false, false, false, 0, true, 0.025},
      {"1e", false, false, false, 0, false, nan},
      {".", false, false, false, 0, false, nan},
      {"1e400", false, false, false, 0, true, INFINITY},
      {"-Infinity", false, false, false, 0, true, -INFINITY},
      {"", false, false, false, 0, false, nan},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("value '" + c.value.ToString() + "'");
    bool b = true;
    EXPECT_EQ(c.value.TryConvertBool(b), c.boolOk);
    if (c.boolOk) {
      EXPECT_EQ(b, c.boolValue);
    }
    // Starts at -1 so that the 0 expected after a failure must have been written by the call.
    int32_t i = -1;
    EXPECT_EQ(c.value.TryConvertInt(i), c.intOk);
    EXPECT_EQ(i, c.intValue);  // 0 on failure
    EXPECT_EQ(c.value.ToInt(-9), c.intOk ? c.intValue : -9);
    double d = 0;
    EXPECT_EQ(c.value.TryConvertDouble(d), c.doubleOk);
    if (std::isnan(c.doubleValue)) {
      EXPECT_TRUE(std::isnan(d));
    } else {
      EXPECT_DOUBLE_EQ(d, c.doubleValue);
    }
    EXPECT_EQ(c.value.ToBool(true), c.boolOk ? c.boolValue : true);
  }
  double d = 5;
  // "NaN" converts successfully, so the fallback 1 is not used.
  EXPECT_TRUE(std::isnan(IniValue("NaN").ToDouble(1)));
  EXPECT_FALSE(IniValue::Default().TryConvertDouble(d));
  EXPECT_EQ(d, 0);  // 0, not NaN, for a value without text
  EXPECT_EQ(IniValue::Default().ToDouble(2.5), 2.5);
  EXPECT_EQ(IniValue::Default().GetString(), "");
}

TEST(IniValue, MadeFromValues) {
  struct Case {
    IniValue value;
    const char* text;
  };
  // The braces give each integer its exact type; an 8-bit value must come out as a number, 200,
  // and not as a character. Doubles change to an exponent between 1e14 and 1e15 and below 0.0001;
  // floats do so earlier, 1234567 being plain and 16777216 not. 0.1f gives 0.1, not the longer
  // digits it would have once widened to double.
  const Case cases[] = {
      {true, "True"},
      {false, "False"},
      {int8_t{-8}, "-8"},
      {uint8_t{200}, "200"},
      {int16_t{-300}, "-300"},
      {uint16_t{60000}, "60000"},
      {int32_t{-7}, "-7"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {-2.0, "-2"},
      {1e14, "100000000000000"},
      {1e15, "1E+15"},
      {1.5e300, "1.5E+300"},
      {0.0001, "0.0001"},
      {0.00001, "1E-05"},
      {0.1f, "0.1"},
      {1234567.0f, "1234567"},
      {16777216.0f, "1.6777216E+07"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {std::nan(""), "NaN"},
      {"text as is ", "text as is "},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value.ToString(), c.text);
  // Numbers read back to the same value.
  for (double x : {0.1, 1.0 / 3, 1e-300, 123456.789, -1e21}) {
    double back = 0;
    ASSERT_TRUE(IniValue(x).TryConvertDouble(back)) << IniValue(x).ToString();
    EXPECT_EQ(back, x);
  }
}

}  // namespace
}  // namespace halvorn
