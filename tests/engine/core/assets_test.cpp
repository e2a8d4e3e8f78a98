/*
 * Checks how file bytes become typed assets, from the header readers and the choice of a type by
 * extension up to loading through Resources. The first tests work on byte strings in memory. The
 * later ones use a fixture that writes a small tree of files and points App at it before anything
 * is loaded. Resources returns plain pointers to objects it keeps in its cache, so the cache test
 * holds Refs to see which objects survive an unload. The cache and App are shared by the process,
 * so the fixture clears both after each test.
 */
#include "engine/core/Assets.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "engine/core/App.h"
#include "engine/core/Log.h"
#include "engine/core/Resources.h"
#include "engine/core/Template.h"
#include "support/MediaFiles.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace engine;

namespace {

using testsupport::put32le;

std::string png(uint32_t w, uint32_t h) { return testsupport::pngHeader(w, h); }
std::string wav(uint16_t channels, uint32_t rate, uint16_t bits, uint32_t frames, bool listChunk = false) {
  return testsupport::wavFile(channels, rate, bits, frames, listChunk);
}

TEST(AssetsTest, PngHeaderGivesThePixelSize) {
  auto info = readPngHeader(png(64, 32));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->width, 64);
  EXPECT_EQ(info->height, 32);
  EXPECT_EQ(info->bitDepth, 8);
  EXPECT_EQ(info->colorType, 6);

  // Index 1 lies inside the eight signature bytes. Index 12 is the first letter of the first
  // chunk's type, after the signature and a four-byte length. The cut at 20 bytes ends right after
  // the width, before the height.
  std::string badSig = png(1, 1);
  badSig[1] = 'X';
  std::string noIhdr = png(1, 1);
  noIhdr[12] = 'X';
  const std::pair<std::string, std::string> bad[] = {
      {"", "not a PNG file (too short)"},           {png(1, 1).substr(0, 20), "not a PNG file (too short)"},
      {badSig, "not a PNG file (bad signature)"},   {noIhdr, "PNG file without an IHDR chunk first"},
      {png(0, 5), "PNG file with an invalid size"},
  };
  for (const auto& [bytes, message] : bad) {
    auto info = readPngHeader(bytes);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.message(), message);
  }
}

TEST(AssetsTest, WavHeaderGivesSamplesAndLength) {
  struct Case {
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    uint32_t frames;
    bool list;
  };
  // The expected data size is frames * channels * bytes per sample: 22050 * 2 * 2 = 88200 for the
  // second row and 12 * 2 * 3 = 72 for the 24-bit one.
  const Case cases[] = {{1, 8000, 8, 8000, false}, {2, 44100, 16, 22050, true}, {2, 48000, 24, 12, false}};
  for (const auto& c : cases) {
    auto info = readWavHeader(wav(c.channels, c.rate, c.bits, c.frames, c.list));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->channels, c.channels);
    EXPECT_EQ(info->frequency, int32_t(c.rate));
    EXPECT_EQ(info->samples, int64_t(c.frames));
    EXPECT_EQ(info->dataSize, size_t(c.frames) * c.channels * (c.bits / 8));
  }
  std::string good = wav(1, 8000, 16, 100);
  // 36 bytes are the 12-byte RIFF header and the 24-byte format chunk, so the cut falls right
  // before the data chunk.
  std::string noData = good.substr(0, 36);
  // An empty data chunk directly after the RIFF header, with no format chunk before it to tell the
  // sample layout.
  std::string dataFirst = "RIFF____WAVEdata";
  put32le(dataFirst, 0);
  // The last row passes its length of 12 because the zero bytes would otherwise end the string
  // after "RIFF".
  const std::pair<std::string, std::string> bad[] = {
      {"RIFF", "not a WAV file"},
      {good.substr(0, good.size() - 1), "WAV data chunk runs past the end"},
      {noData, "WAV file without a data chunk"},
      {dataFirst, "WAV data chunk before the format chunk"},
      {std::string("RIFF\0\0\0\0WAVE", 12), "WAV file without a format chunk"},
  };
  for (const auto& [bytes, message] : bad) {
    auto info = readWavHeader(bytes);
    ASSERT_FALSE(info);
    EXPECT_EQ(info.message(), message);
  }
}

TEST(AssetsTest, ExtensionsAndTypes) {
  // Case does not matter, and .json is plain text unless a template is asked for.
  const std::pair<const char*, const TypeInfo*> table[] = {
      {".png", &Sprite::staticType()},
      {".PNG", &Sprite::staticType()},
      {".wav", &AudioClip::staticType()},
      {".ttf", &Font::staticType()},
      {".otf", &Font::staticType()},
      {".TTC", &Font::staticType()},
      {".prefab", &TemplateAsset::staticType()},
      {".json", &TextAsset::staticType()},
      {".txt", &TextAsset::staticType()},
      {"", &TextAsset::staticType()},
  };
  // Types are compared by address, as each one is identified by its static TypeInfo.
  for (const auto& [ext, type] : table) EXPECT_EQ(&assetTypeForExtension(ext), type) << ext;
  // Fitting is wider than the default above: a .json file may be loaded as a template, and even a
  // .png as text.
  EXPECT_TRUE(extensionFitsAssetType(".json", TemplateAsset::staticType()));
  EXPECT_TRUE(extensionFitsAssetType(".png", TextAsset::staticType()));
  EXPECT_FALSE(extensionFitsAssetType(".txt", Sprite::staticType()));
  EXPECT_FALSE(assetTypeLoadable(Object::staticType()));

  auto notLoadable = makeAsset(Object::staticType(), "x", "");
  ASSERT_FALSE(notLoadable);
  EXPECT_EQ(notLoadable.message(), "no file loads as Object");
  // "[1]" is valid JSON, so it is the array at the top that is refused, not the syntax.
  auto badTemplate = makeAsset(TemplateAsset::staticType(), "x", "[1]");
  ASSERT_FALSE(badTemplate);
  EXPECT_EQ(badTemplate.message(), "invalid template: not a JSON object");
}

class TypedResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // App is given "packaged", while assets are looked up in "Resources" below it: "UI/icon"
    // stands for packaged/Resources/UI/icon.*.
    root_ = tmp_ / "packaged" / "Resources";
    fs::create_directories(root_);
    AppConfig config;
    config.packagedPath = (tmp_ / "packaged").string();
    config.dataPath = (tmp_ / "data").string();
    App::configure(config);

    // Two files share the path "UI/icon", so the requested type has to choose between them.
    write("UI/icon.png", png(48, 24));
    write("UI/icon.txt", "icon notes");
    // 11025 frames at 22050 Hz last 0.5 s, and two 16-bit channels take 4 bytes a frame.
    write("UI/click.wav", wav(2, 22050, 16, 11025));
    write("UI/Main.ttf", "TTF-BYTES");
    write("Origin/DownLoad.prefab", R"({"name":"DownLoad","children":[{"name":"Bar"}]})");
    write("Origin/window.json", R"({"name":"Window"})");
    write("Origin/config.txt", "config");
    // Long enough to pass the length check, so that the signature is what gets it refused.
    write("Broken/bad.png", "not a png at all, long enough to have a header");
  }
  void TearDown() override {
    // The next test writes the same relative paths in another folder, so nothing cached from this
    // one may remain.
    Resources::clearCache();
    App::reset();
  }
  void write(const std::string& rel, const std::string& bytes) {
    fs::create_directories((root_ / rel).parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // anything loads it. Binary mode keeps them unchanged.
    std::ofstream(root_ / rel, std::ios::binary) << bytes;
  }

  testsupport::TempDir dir_{"halvorn-assets"};
  fs::path tmp_ = dir_.path, root_;
  testsupport::LogCapture log_;
};

TEST_F(TypedResourcesTest, LoadWithAndWithoutType) {
  struct Case {
    const char* path;
    const TypeInfo* type;
    const char* expected;  // type name, or null for no asset
  };
  // Without a type the first file by name decides; asking for Object accepts whatever that gives.
  // The last row names a file that exists, but a path that climbs out of the Resources folder
  // finds nothing.
  const Case cases[] = {
      {"UI/click", nullptr, "AudioClip"},
      {"UI/click", &AudioClip::staticType(), "AudioClip"},
      {"UI/click", &Object::staticType(), "AudioClip"},
      {"UI/click", &Sprite::staticType(), nullptr},
      {"UI/click", &TextAsset::staticType(), "TextAsset"},
      {"UI/icon", &Sprite::staticType(), "Sprite"},
      {"UI/icon", &TextAsset::staticType(), "TextAsset"},  // .txt preferred for text
      {"UI/icon", nullptr, "Sprite"},                      // first file by name: icon.png
      {"UI/Main", nullptr, "Font"},
      {"UI/Main", &Font::staticType(), "Font"},
      {"Origin/DownLoad", nullptr, "TemplateAsset"},
      {"Origin/DownLoad", &TemplateAsset::staticType(), "TemplateAsset"},
      {"Origin/window", &TemplateAsset::staticType(), "TemplateAsset"},
      {"Origin/window", nullptr, "TextAsset"},
      {"Origin/config", &TemplateAsset::staticType(), nullptr},
      {"Origin/config", &GameObject::staticType(), nullptr},
      {"Origin/missing", nullptr, nullptr},
      {"../packaged/Resources/UI/icon", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    Object* o = Resources::load(c.path, c.type);
    if (!c.expected) {
      EXPECT_EQ(o, nullptr) << c.path;
      continue;
    }
    ASSERT_NE(o, nullptr) << c.path;
    EXPECT_STREQ(o->type().name, c.expected) << c.path;
    // With no type, or with the base type Object, there is nothing narrower to check.
    if (c.type && c.type != &Object::staticType()) {
      EXPECT_TRUE(o->type().isA(*c.type)) << c.path;
    }
  }

  Sprite* icon = Resources::load<Sprite>("UI/icon");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->name(), "icon");
  EXPECT_EQ(icon->width(), 48);
  EXPECT_EQ(icon->height(), 24);
  EXPECT_EQ(icon->rect().width, 48.f);
  AudioClip* click = Resources::load<AudioClip>("UI/click");
  ASSERT_NE(click, nullptr);
  EXPECT_EQ(click->samples(), 11025);
  EXPECT_EQ(click->channels(), 2);
  EXPECT_FLOAT_EQ(click->length(), 0.5f);
  EXPECT_EQ(click->data().size(), 11025u * 4);
  EXPECT_EQ(Resources::load<Font>("UI/Main")->bytes(), "TTF-BYTES");
  auto* window = Resources::load<TemplateAsset>("Origin/DownLoad");
  EXPECT_EQ(window->root()["children"][0]["name"], "Bar");
}

TEST_F(TypedResourcesTest, CachedPerFileAndType) {
  Object* asSprite = Resources::load("UI/icon", &Sprite::staticType());
  EXPECT_EQ(Resources::load("UI/icon", &Sprite::staticType()), asSprite);
  // The doubled slash is normalised and icon.png is the default for this path, so this reaches the
  // same cache entry.
  EXPECT_EQ(Resources::load("UI//icon"), asSprite);
  // One file read as two types gives two objects, each cached by itself.
  Object* asText = Resources::load("UI/click", &TextAsset::staticType());
  EXPECT_NE(asText, Resources::load("UI/click"));
  EXPECT_EQ(asText, Resources::loadText("UI/click"));

  // Unused ones go, except those held through a Ref or marked to stay.
  Ref<Object> held = Resources::load("UI/click");
  Ref<Object> sprite = asSprite;
  // Nobody holds the font through a Ref yet, so this flag alone keeps it through the next
  // unloadUnused().
  Resources::load("UI/Main")->setHideFlags(HideFlags::DontUnloadUnusedAsset);
  Ref<Object> spriteWatch = sprite;
  EXPECT_EQ(Resources::unloadUnused(), 1u);  // the click's text, which nobody holds
  EXPECT_TRUE(spriteWatch);
  EXPECT_TRUE(held);
  // Both Refs have to go: spriteWatch holds the sprite as much as sprite does.
  sprite.reset();
  spriteWatch.reset();
  Ref<Object> font = Resources::load("UI/Main");
  EXPECT_EQ(Resources::unloadUnused(), 1u);  // the sprite; the font is marked
  EXPECT_TRUE(font);
  EXPECT_TRUE(held);
  // Unlike unloadUnused(), an explicit unload ignores holders; the Ref then tests false instead of
  // pointing at a destroyed object.
  EXPECT_TRUE(Resources::unloadAsset(held.get()));
  EXPECT_FALSE(held);
  Ref<Object> kept = Resources::load("UI/Main");
  // Clearing the cache goes further still: the font goes although it is both held and marked to
  // stay.
  Resources::clearCache();
  EXPECT_FALSE(kept);
}

TEST_F(TypedResourcesTest, BrokenFilesAreRefusedAndLogged) {
  EXPECT_EQ(Resources::load("Broken/bad"), nullptr);
  ASSERT_FALSE(log_.messages.empty());
  // The log entry has to name the type that was tried and pass on the reason from the PNG reader.
  EXPECT_NE(log_.messages.back().message.find("as Sprite: not a PNG file (bad signature)"), std::string::npos)
      << log_.messages.back().message;
  // As text it loads.
  EXPECT_NE(Resources::load<TextAsset>("Broken/bad"), nullptr);
}

TEST_F(TypedResourcesTest, LoadAll) {
  // Turns the results into "Type:name" strings, so that one comparison covers types, names and
  // order.
  auto names = [](const std::vector<Object*>& objects) {
    std::vector<std::string> out;
    for (Object* o : objects) out.push_back(std::string(o->type().name) + ":" + o->name());
    return out;
  };
  using V = std::vector<std::string>;
  // Sorted by file name with capitals first, hence Main before click; icon.png comes before
  // icon.txt.
  EXPECT_EQ(names(Resources::loadAll("UI")), (V{"Font:Main", "AudioClip:click", "Sprite:icon", "TextAsset:icon"}));
  EXPECT_EQ(names(Resources::loadAll("UI", &Sprite::staticType())), (V{"Sprite:icon"}));
  // Every file can be read as text, so "icon" appears twice, once from the .png and once from the
  // .txt.
  EXPECT_EQ(names(Resources::loadAll("UI", &TextAsset::staticType())),
            (V{"TextAsset:Main", "TextAsset:click", "TextAsset:icon", "TextAsset:icon"}));
  // window.json counts as a template here, while config.txt is left out.
  EXPECT_EQ(names(Resources::loadAll("Origin", &TemplateAsset::staticType())),
            (V{"TemplateAsset:DownLoad", "TemplateAsset:window"}));
  EXPECT_EQ(names(Resources::loadAll("UI/click")), (V{"AudioClip:click"}));  // a file: that one asset
  EXPECT_TRUE(Resources::loadAll("Nowhere").empty());
  EXPECT_TRUE(Resources::loadAll("UI", &GameObject::staticType()).empty());
  // An empty path covers the whole tree, including Broken/bad.png, which fails to load without
  // spoiling the rest.
  auto sprites = Resources::loadAll<Sprite>("");
  ASSERT_EQ(sprites.size(), 1u);  // the broken one is left out
  EXPECT_EQ(sprites[0]->width(), 48);
}

}  // namespace
