/*
 * Takes assets from BundleWriter through an archive on disk and back out of Bundle, which opens it
 * from a file, from memory or on a worker and then loads by name and kind. The archive is a ZIP
 * whose first entry, bundle.json, is the index that lists the assets. Opening and loading report
 * trouble as failed results, while a name that isn't there is a successful result holding a null
 * handle. The tests for broken input use archives from writeRawZip, cut-off files and changed
 * bytes, and require errors that say which archive, and often which entry, was at fault.
 */
#include "engine/bundle/bundle.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <chrono>
#include <ctime>
#include <filesystem>

#include "engine/bundle/bundle_open_operation.h"
#include "engine/bundle/bundle_writer.h"
#include "engine/bundle/entry_name.h"
#include "engine/io/background_worker.h"
#include "tests/engine/bundle/raw_zip.h"
#include "tests/support/temp_dir.h"

namespace morvane {
namespace {

using engine::AssetKind;
using engine::Bundle;
using engine::BundleManifest;
using engine::BundleWriter;
using testing::TempDir;
using testing::writeRawZip;

// A bundle of about 200 KB (stored, incompressible): bigger than the bundles read whole.
std::string bigBundleBytes() {
  // The top byte of a 32-bit generator, whose multiplication wraps by design, fills the text. The
  // fixed start value gives the same bytes on every run, and Store keeps them at full length in
  // the archive. A failed write gives an empty string.
  std::string noise(200000, '\0');
  std::uint32_t state = 1;
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  BundleWriter writer;
  writer.add("Noise", AssetKind::Text, noise, BundleWriter::Compression::Store);
  TempDir dir;
  if (!writer.write(dir.path() / "big.brik").ok()) return {};
  return testing::readFile(dir.path() / "big.brik");
}

std::string binary() {
  // The length is passed explicitly because the fifth byte is zero; without it the string would
  // end after four bytes. The whole value is 5008 bytes long.
  return std::string("\x89PNG\0\x01\x02\xff", 8) + std::string(5000, 'x');
}

// GoogleTest builds a new fixture for each test, so the files one test writes into dir_ are not
// shared with another.
class BundleTest : public ::testing::Test {
 protected:
  // Writes four assets: "Card" under two kinds, so that the kind has to tell them apart, a text
  // whose name has an extension, and one with no bytes. It returns a value, which rules out the
  // ASSERT macros, so a failed write is recorded and the test goes on.
  std::filesystem::path writeUiBundle() {
    BundleWriter writer;
    writer.add("Card", AssetKind::Template, R"({"name":"Card"})");
    writer.add("Card", AssetKind::Sprite, binary(), BundleWriter::Compression::Store);
    writer.add("Main.lua", AssetKind::Text, "print('hi')");
    writer.add("Empty", AssetKind::Text, "");
    auto file = dir_ / "ui.brik";
    EXPECT_TRUE(writer.write(file).ok());
    return file;
  }

  TempDir dir_;
};

TEST_F(BundleTest, WrittenAssetsLoadByNameIgnoringCaseAndKind) {
  auto opened = Bundle::open(writeUiBundle());
  ASSERT_TRUE(opened.ok()) << opened.error();
  // The result still owns the bundle, so this reference is good only while opened lives.
  Bundle& bundle = *opened.value();
  EXPECT_EQ(bundle.name(), "ui.brik");
  EXPECT_EQ(bundle.assets().size(), 4u);

  auto sprite = bundle.load("CARD", AssetKind::Sprite);
  ASSERT_TRUE(sprite.ok()) << sprite.error();
  // Two separate checks: ok() says that nothing went wrong, and the handle inside says whether the
  // asset was found.
  ASSERT_TRUE(sprite.value());
  EXPECT_EQ(sprite.value()->bytes(), binary());
  EXPECT_EQ(sprite.value()->name(), "Card");
  auto prefab = bundle.load("card", AssetKind::Template);
  ASSERT_TRUE(prefab.value());
  EXPECT_EQ(prefab.value()->text(), R"({"name":"Card"})");
  // Without a kind, the name alone picks the asset.
  EXPECT_EQ(bundle.load("main.LUA").value()->text(), "print('hi')");
  EXPECT_EQ(bundle.load("Empty").value()->bytes(), "");

  // The same asset twice is one object; missing names and other kinds give a null handle.
  EXPECT_TRUE(bundle.load("Card", AssetKind::Sprite).value().sameAs(sprite.value()));
  EXPECT_FALSE(bundle.load("Nothing").value());
  EXPECT_FALSE(bundle.load("Main.lua", AssetKind::Audio).value());
  EXPECT_TRUE(bundle.contains("MAIN.lua"));
  // The extension is part of the name, so "Main" does not match "Main.lua".
  EXPECT_FALSE(bundle.contains("Main"));
}

TEST_F(BundleTest, IndexKeysNotOursAreSkippedAndLargeBundlesOpenFromTheFile) {
  // Foreign keys with nested values, fields in any order, and a repeated key counting last.
  writeRawZip(dir_ / "extra.brik",
              {{"bundle.json", R"({"format": {"v": [1, {"x": null}]}, "assets": [],
                                   "assets": [{"extra": [[]], "entry": "e/one", "kind": "text",
                                               "name": "Wrong", "name": "One", "note": "é"}],
                                   "tail": true})"},
               {"e/one", "1"}});
  auto extra = Bundle::open(dir_ / "extra.brik");
  ASSERT_TRUE(extra.ok()) << extra.error();
  // The first "assets" array is empty, so finding one asset shows that the second array replaced
  // it.
  ASSERT_EQ(extra.value()->assets().size(), 1u);
  EXPECT_EQ(extra.value()->assets()[0].name, "One");
  EXPECT_EQ(extra.value()->assets()[0].entry, "e/one");
  EXPECT_EQ(extra.value()->load("one").value()->text(), "1");

  testing::writeFile(dir_ / "big.brik", bigBundleBytes());
  auto big = Bundle::open(dir_ / "big.brik");
  ASSERT_TRUE(big.ok()) << big.error();
  EXPECT_EQ(big.value()->load("Noise").value()->bytes().size(), 200000u);
}

TEST_F(BundleTest, UnloadDestroysLoadedAssetsOrHandsThemOver) {
  auto file = writeUiBundle();
  auto first = Bundle::open(file).value();
  auto destroyed = first->load("Main.lua").value();
  // unload(true) has nothing to hand over: the asset dies even though a handle to it is still
  // held. The Bundle object remains, and later loads fail with an error instead of giving a null
  // handle.
  EXPECT_TRUE(first->unload(true).empty());
  EXPECT_FALSE(destroyed.alive());
  EXPECT_TRUE(first->isUnloaded());
  auto late = first->load("Main.lua");
  EXPECT_FALSE(late.ok());
  EXPECT_NE(late.error().find("unloaded"), std::string::npos);

  auto second = Bundle::open(file).value();
  auto kept = second->load("Main.lua").value();
  // unload(false) returns the loaded assets, here just the one that was asked for out of four.
  // Keep the returned list: the bundle is destroyed on the next line, and the asset must outlive
  // it.
  auto handedOver = second->unload(false);
  second.reset();
  ASSERT_EQ(handedOver.size(), 1u);
  ASSERT_TRUE(kept.alive());
  EXPECT_EQ(kept->text(), "print('hi')");
}

TEST_F(BundleTest, OutputDependsOnlyOnTheAssets) {
  BundleWriter forward, backward;
  std::vector<std::tuple<std::string, AssetKind, std::string>> assets{
      {"a", AssetKind::Text, "alpha"},
      {"b", AssetKind::Sprite, binary()},
      {"c", AssetKind::Audio, std::string(20000, 'w')}};
  for (const auto& [name, kind, bytes] : assets) forward.add(name, kind, bytes);
  // The same assets in reverse order must give the same file byte for byte, so the order of the
  // add() calls must not show in the output.
  for (auto it = assets.rbegin(); it != assets.rend(); ++it) {
    backward.add(std::get<0>(*it), std::get<1>(*it), std::get<2>(*it));
  }
  ASSERT_TRUE(forward.write(dir_ / "one.brik").ok());
  ASSERT_TRUE(backward.write(dir_ / "two.brik").ok());
  EXPECT_EQ(testing::readFile(dir_ / "one.brik"), testing::readFile(dir_ / "two.brik"));

  int code = 0;
  zip_t* zip = zip_open((dir_ / "one.brik").c_str(), ZIP_RDONLY, &code);
  ASSERT_NE(zip, nullptr);
  EXPECT_STREQ(zip_get_name(zip, 0, 0), "bundle.json");
  zip_stat_t stat;
  // Entry 0 is the index, so entry 1 is the first asset. Its time must be in 1980, the first year
  // a ZIP date can hold, because the current time would make two writes differ. ZIP dates are
  // local times, hence localtime_r.
  ASSERT_EQ(zip_stat_index(zip, 1, 0, &stat), 0);
  std::tm local{};
  localtime_r(&stat.mtime, &local);
  EXPECT_EQ(local.tm_year + 1900, 1980);
  // Closes the archive without writing anything back.
  zip_discard(zip);

  BundleWriter twice;
  // Names that differ only in case clash within one kind, while the two "Card" assets of the
  // fixture's bundle are allowed because their kinds differ. The clash shows up in write(), which
  // must leave no file behind.
  twice.add("Same", AssetKind::Text, "1");
  twice.add("SAME", AssetKind::Text, "2");
  auto refused = twice.write(dir_ / "twice.brik");
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("SAME"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "twice.brik"));
}

TEST_F(BundleTest, TheManifestListsDirectAndTransitiveDependencies) {
  // a.brik reaches c.brik both directly and through b.brik, and d.brik only through c.brik. Its
  // full list is therefore b, c, d, with c listed once.
  auto manifest = BundleManifest::fromDirect({{"a.brik", {"b.brik", "c.brik"}},
                                              {"b.brik", {"c.brik"}},
                                              {"c.brik", {"d.brik"}},
                                              {"d.brik", {}},
                                              {"lua.brik", {}}});
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  BundleWriter writer;
  // The manifest travels as an asset inside a bundle, so reading it back also tests how it is
  // stored.
  writer.addManifest(manifest.value());
  ASSERT_TRUE(writer.write(dir_ / "PackageAssets").ok());

  auto bundle = Bundle::open(dir_ / "PackageAssets");
  ASSERT_TRUE(bundle.ok()) << bundle.error();
  auto read = bundle.value()->readManifest();
  ASSERT_TRUE(read.ok()) << read.error();
  using List = std::vector<std::string>;
  EXPECT_EQ(read->allBundles(), (List{"a.brik", "b.brik", "c.brik", "d.brik", "lua.brik"}));
  EXPECT_EQ(read->directDependencies("A.BRIK"), (List{"b.brik", "c.brik"}));
  EXPECT_EQ(read->allDependencies("a.brik"), (List{"b.brik", "c.brik", "d.brik"}));
  EXPECT_EQ(read->allDependencies("c.brik"), (List{"d.brik"}));
  EXPECT_EQ(read->allDependencies("lua.brik"), List{});
  // An unknown bundle gives an empty list, just like a bundle without dependencies; it is not an
  // error.
  EXPECT_EQ(read->allDependencies("unknown.brik"), List{});

  // A dependency must itself be listed as a bundle, or the manifest is refused.
  auto dangling = BundleManifest::fromDirect({{"a.brik", {"ghost.brik"}}});
  EXPECT_FALSE(dangling.ok());
  EXPECT_NE(dangling.error().find("ghost.brik"), std::string::npos);

  // A bundle without the manifest asset says so.
  auto plain = Bundle::open(writeUiBundle()).value()->readManifest();
  EXPECT_FALSE(plain.ok());
  EXPECT_NE(plain.error().find("AssetBundleManifest"), std::string::npos);
}

TEST_F(BundleTest, OpeningAsynchronouslyCompletesOnTheMainThreadOnly) {
  auto file = writeUiBundle();
  engine::BackgroundWorker worker;
  auto good = Bundle::openAsync(file, worker);
  auto bad = Bundle::openAsync(dir_ / "absent.brik", worker);
  auto abandoned = Bundle::openAsync(file, worker);
  // Dropped while its work may still be queued or running, so delivering the result has to cope
  // with an operation that no longer exists.
  abandoned.reset();
  // Finished on the worker, but the operation only changes when the main thread delivers.
  ASSERT_TRUE(worker.waitForCompletion(std::chrono::seconds(5)));
  EXPECT_FALSE(good->isDone());
  // One wait may cover just some of the jobs, so the loop keeps delivering until both operations
  // are done. The deadline turns a lost result into a failed check instead of a hang.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!(good->isDone() && bad->isDone()) && std::chrono::steady_clock::now() < until) {
    worker.waitForCompletion(std::chrono::milliseconds(100));
    worker.deliverCompleted();
  }
  ASSERT_TRUE(good->isDone());
  ASSERT_TRUE(bad->isDone());
  EXPECT_TRUE(good->succeeded());
  // The caller takes ownership of the bundle here; a failed operation has none to give and returns
  // null.
  auto bundle = good->takeBundle();
  ASSERT_NE(bundle, nullptr);
  EXPECT_TRUE(bundle->contains("Card"));
  EXPECT_FALSE(bad->succeeded());
  EXPECT_NE(bad->error().find("absent.brik"), std::string::npos);
  EXPECT_EQ(bad->takeBundle(), nullptr);
}

TEST_F(BundleTest, BadArchivesAreRefusedNamingFileAndEntry) {
  auto good = writeUiBundle();
  std::string bytes = testing::readFile(good);
  // A ZIP keeps its directory at the end, so cutting the file in half loses it and the archive
  // can't be opened at all.
  testing::writeFile(dir_ / "truncated.brik", bytes.substr(0, bytes.size() / 2));
  testing::writeFile(dir_ / "garbage.brik", "this is not a zip archive at all");
  writeRawZip(dir_ / "noindex.brik", {{"assets/x", "1"}});
  writeRawZip(dir_ / "badjson.brik", {{"bundle.json", "{\"assets\": [ oops"}});
  writeRawZip(dir_ / "noassets.brik", {{"bundle.json", "{\"things\": []}"}});
  writeRawZip(dir_ / "absent.brik",
              {{"bundle.json",
                R"({"assets":[{"name":"Gone","kind":"text","entry":"assets/text/Gone"}]})"}});
  // The index is empty, yet the archive must still be refused: entry names are checked even when
  // no asset refers to them.
  writeRawZip(dir_ / "slip.brik", {{"bundle.json", R"({"assets":[]})"}, {"../../evil.sh", "x"}});
  // The entry named by the index is also absent from this archive, but the error must speak of
  // escaping, unlike absent.brik, where the entry is reported as missing.
  writeRawZip(dir_ / "slipindex.brik",
              {{"bundle.json", R"({"assets":[{"name":"E","kind":"text","entry":"../outside"}]})"}});
  writeRawZip(
      dir_ / "kind.brik",
      {{"bundle.json", R"({"assets":[{"name":"K","kind":"hologram","entry":"k"}]})"}, {"k", "1"}});
  // Sound archives with a bad index: an item that isn't an object, a number for a text field, an
  // array at the top, an object in place of the asset array, a second value after the first, and a
  // byte that isn't valid UTF-8.
  const std::vector<std::pair<std::string, std::string>> indexes = {
      {"item.brik", R"({"assets":[5]})"},
      {"field.brik", R"({"assets":[{"name":"N","kind":"text","entry":7}]})"},
      {"root.brik", R"([{"assets":[]}])"},
      {"shape.brik", R"({"assets":{"name":"N"}})"},
      {"trailing.brik", R"({"assets":[]} {})"},
      {"utf8.brik", "{\"assets\":[], \"note\": \"\xff\"}"},
  };
  for (const auto& [file, index] : indexes) writeRawZip(dir_ / file, {{"bundle.json", index}});
  // Past the size read whole: libzip reads the file itself.
  testing::writeFile(dir_ / "bigtruncated.brik", bigBundleBytes().substr(0, 70000));

  // Each text in mentions must occur somewhere in the error; their order is not checked.
  struct Case {
    std::string file;
    std::vector<std::string> mentions;
  };
  // missing.brik is the one file here that is never written, which covers a path that doesn't
  // exist.
  std::vector<Case> cases{
      {"truncated.brik", {"truncated.brik", "cannot open the archive"}},
      {"garbage.brik", {"garbage.brik", "cannot open the archive"}},
      {"missing.brik", {"missing.brik"}},
      {"noindex.brik", {"noindex.brik", "bundle.json", "missing"}},
      {"badjson.brik", {"badjson.brik", "bundle.json", "not valid JSON"}},
      {"noassets.brik", {"noassets.brik", "\"assets\""}},
      {"absent.brik", {"absent.brik", "assets/text/Gone", "missing from the archive"}},
      {"slip.brik", {"slip.brik", "../../evil.sh", "escapes"}},
      {"slipindex.brik", {"slipindex.brik", "../outside", "escapes"}},
      {"kind.brik", {"kind.brik", "hologram"}},
      {"item.brik", {"item.brik", "asset 0", "needs text fields"}},
      {"field.brik", {"field.brik", "asset 0", "needs text fields"}},
      {"root.brik", {"root.brik", "no \"assets\" array"}},
      {"shape.brik", {"shape.brik", "no \"assets\" array"}},
      {"trailing.brik", {"trailing.brik", "not valid JSON"}},
      {"utf8.brik", {"utf8.brik", "not valid JSON"}},
      {"bigtruncated.brik", {"bigtruncated.brik", "cannot open the archive"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto opened = Bundle::open(dir_ / c.file);
    ASSERT_FALSE(opened.ok());
    for (const auto& text : c.mentions) {
      EXPECT_NE(opened.error().find(text), std::string::npos) << opened.error();
    }
  }
}

TEST_F(BundleTest, CorruptEntryDataFailsTheLoadNamingTheEntry) {
  BundleWriter writer;
  std::string payload(4000, 'p');
  // Stored without compression so that the payload appears literally in the file and can be found
  // below.
  writer.add("Blob", AssetKind::Text, payload, BundleWriter::Compression::Store);
  writer.add("Fine", AssetKind::Text, "ok");
  ASSERT_TRUE(writer.write(dir_ / "corrupt.brik").ok());
  std::string bytes = testing::readFile(dir_ / "corrupt.brik");
  auto at = bytes.find(payload);
  ASSERT_NE(at, std::string::npos);
  // Changes one byte and no length, so the archive's structure stays valid and only the entry's
  // checksum disagrees.
  bytes[at + 100] = 'Q';
  testing::writeFile(dir_ / "corrupt.brik", bytes);

  auto opened = Bundle::open(dir_ / "corrupt.brik");
  // Opening still succeeds because the damage is found when the entry is loaded. The other entry
  // must stay loadable after that failure.
  ASSERT_TRUE(opened.ok()) << opened.error();
  auto blob = opened.value()->load("Blob");
  ASSERT_FALSE(blob.ok());
  EXPECT_NE(blob.error().find("corrupt.brik"), std::string::npos) << blob.error();
  EXPECT_NE(blob.error().find("assets/text/Blob"), std::string::npos) << blob.error();
  EXPECT_EQ(opened.value()->load("Fine").value()->text(), "ok");
}

TEST_F(BundleTest, BundlesOpenFromMemoryToo) {
  auto bytes = testing::readFile(writeUiBundle());
  // The second argument stands in for the file name in error messages.
  auto opened = Bundle::openFromMemory(bytes, "downloaded ui.brik");
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened.value()->load("main.lua").value()->text(), "print('hi')");
  auto broken = Bundle::openFromMemory(bytes.substr(0, 100), "downloaded ui.brik");
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().find("downloaded ui.brik"), std::string::npos);
}

// A fuzz finding: 139 bytes whose index entry claims almost 4 GB made the reader allocate that
// much before reading a byte. Entries longer than one read step still read whole.
TEST_F(BundleTest, EntrySizesAreClaimsNotAllocations) {
  const std::string claimed =
      testing::readFile(MORVANE_SOURCE_DIR "/tests/fuzz/corpus/bundle/finding-claimed-size");
  // Makes sure the corpus file is still the exact input this test is about.
  ASSERT_EQ(claimed.size(), 139u);
  auto refused = Bundle::openFromMemory(claimed, "claimed.brik");
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("claimed.brik, entry \"bundle.json\""), std::string::npos)
      << refused.error();

  BundleWriter writer;
  // 3 << 20 is 3145728 bytes. The last byte differs from the rest, so a read that stops early or
  // repeats an earlier block can't pass for the whole text.
  std::string big(3 << 20, 'b');
  big[(3 << 20) - 1] = 'e';
  writer.add("Big", AssetKind::Text, big, BundleWriter::Compression::Store);
  // The same text with the writer's default compression, so that both ways of storing an entry are
  // read at this size.
  writer.add("Packed", AssetKind::Text, big);
  ASSERT_TRUE(writer.write(dir_ / "big.brik").ok());
  auto opened = Bundle::open(dir_ / "big.brik");
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened.value()->load("Big").value()->text(), big);
  EXPECT_EQ(opened.value()->load("Packed").value()->text(), big);
}

TEST(EntryNames, OnlyNamesThatStayInsideTheFolderAreSafe) {
  // "..hidden" is fine because only a whole path part of two dots means the parent folder.
  for (const char* ok : {"bundle.json", "assets/text/Main.lua", "dir/", "a/b/c.png", "..hidden"}) {
    EXPECT_TRUE(engine::isSafeEntryName(ok)) << ok;
  }
  // Some of these, such as "a/./b" and "a//b", would stay inside the folder but are refused all
  // the same, as are backslashes, drive letters and control characters.
  for (const char* bad : {"", "/etc/passwd", "../x", "a/../../x", "a/./b", "a//b", "C:/x",
                          "a\\..\\b", "a\nb", ".."}) {
    EXPECT_FALSE(engine::isSafeEntryName(bad)) << bad;
  }
}

}  // namespace
}  // namespace morvane
