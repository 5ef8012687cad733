/*
 * Runs ZipUtility's static Zip and UnzipFile calls against real files in a temporary folder and
 * checks their results from the outside. The fixture lays down a small tree of files before each
 * test and captures the log, so a test can look at the return value, the callback's record, the
 * log and the disk together. Archives made by Zip are read back through libzip directly, so a
 * matching mistake in Zip and UnzipFile could not hide itself. Archives that Zip would not produce
 * are written through libzip or by altering the bytes of a good one.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "src/diagnostics/zip_utility.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using engine::LogLevel;
using testing::LogCapture;

// Matches on a substring within one log level, so a test can name just the stable part of a
// message, such as its tag or a file name.
bool hasMessage(const LogCapture& log, LogLevel level, const std::string& fragment) {
  for (const auto& m : log.messages(level))
    if (m.find(fragment) != std::string::npos) return true;
  return false;
}
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Discarding closes the handle without writing anything back, which suits a reader. unique_ptr
// does not call the deleter for a null pointer, so a failed open needs no special case.
struct ArchiveClose {
  void operator()(zip_t* z) const { zip_discard(z); }
};

// The outcome of reading one entry: error holds a libzip code when the entry could not be opened,
// while ok tells whether the data was read to its end.
struct EntryRead {
  bool ok = false;
  int error = 0;
  std::string bytes;
};

// Reads an archive back with libzip itself, independent of the code under test.
class ArchiveReader {
 public:
  // A failed open leaves archive_ null and does not throw. The other methods pass the handle
  // straight to libzip, so a test should check open() first unless it has just seen Zip succeed.
  explicit ArchiveReader(const fs::path& file) {
    int code = 0;
    archive_.reset(zip_open(file.c_str(), ZIP_RDONLY, &code));
  }
  bool open() const { return archive_ != nullptr; }
  // Lists the entries by index, which is their order in the archive; tests compare the whole list,
  // so order counts as well as content.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive_.get(), 0); ++i)
      out.push_back(zip_get_name(archive_.get(), static_cast<zip_uint64_t>(i), 0));
    return out;
  }
  zip_stat_t stat(const std::string& name) const {
    zip_stat_t st;
    // Gives the fields defined values first, because the result of the lookup below is not checked
    // and a name that is not found would otherwise leave them uninitialised.
    zip_stat_init(&st);
    zip_stat(archive_.get(), name.c_str(), 0, &st);
    return st;
  }
  // Without a password the plain open is used, and libzip then refuses an encrypted entry with
  // ZIP_ER_NOPASSWD; a wrong password gives ZIP_ER_WRONGPASSWD. The password test relies on
  // telling these two apart.
  EntryRead read(const std::string& name, const char* password = nullptr) const {
    EntryRead result;
    zip_file_t* file = password ? zip_fopen_encrypted(archive_.get(), name.c_str(), 0, password)
                                : zip_fopen(archive_.get(), name.c_str(), 0);
    if (!file) {
      // A failed open returns no file handle, so the reason has to be taken from the archive's own
      // error state.
      result.error = zip_error_code_zip(zip_get_error(archive_.get()));
      return result;
    }
    char block[4096];
    zip_int64_t n;
    while ((n = zip_fread(file, block, sizeof block)) > 0)
      result.bytes.append(block, static_cast<std::size_t>(n));
    // zip_fread gives 0 at the end of the data and a negative number on failure, so the value that
    // ended the loop separates a complete read from a broken one.
    result.ok = n == 0;
    zip_fclose(file);
    return result;
  }

 private:
  std::unique_ptr<zip_t, ArchiveClose> archive_;
};

// Builds an archive with arbitrary entry names, as a hostile archive would have.
void writeRawArchive(const fs::path& file, const std::map<std::string, std::string>& entries) {
  int code = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, bytes] : entries) {
    // The final 0 keeps ownership of the bytes with the caller. libzip reads them only in
    // zip_close, so the entries map must stay alive and unchanged until then.
    zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), src, 0), 0) << name;
  }
  ASSERT_EQ(zip_close(z), 0);
}

// Records each hook call in order. The entry named by skip is refused from OnPreZip, but is still
// listed in pre because the name is stored first.
struct RecordingZipCallback : ZipUtility::ZipCallback {
  std::string skip;
  std::vector<std::string> pre, post;
  std::vector<bool> finished;
  bool OnPreZip(const ZipEntryInfo& e) override {
    pre.push_back(e.name);
    return e.name != skip;
  }
  void OnPostZip(const ZipEntryInfo& e) override { post.push_back(e.name); }
  void OnFinished(bool result) override { finished.push_back(result); }
};

// Leaves OnPreUnzip as the base class has it, so a test that wants to interfere before an entry is
// extracted derives from this and overrides it.
struct RecordingUnzipCallback : ZipUtility::UnzipCallback {
  std::vector<std::string> post;
  std::vector<bool> finished;
  void OnPostUnzip(const ZipEntryInfo& e) override { post.push_back(e.name); }
  void OnFinished(bool result) override { finished.push_back(result); }
};

class ZipUtilityTest : public ::testing::Test {
 protected:
  // Covers the cases the tests need: a short file, a highly compressible one, nested folders and
  // an empty folder. b.txt is written before a.txt so that sorted output cannot come from creation
  // order.
  void SetUp() override {
    writeFile(dir / "logfile0.txt", "line one\n");
    writeFile(dir / "logfile1.txt", std::string(20000, 'a'));
    writeFile(dir / "docs/readme.txt", "read me");
    writeFile(dir / "docs/guide/b.txt", "bee");
    writeFile(dir / "docs/guide/a.txt", "ay");
    fs::create_directories(dir / "docs/empty");
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  TempDir dir;
  LogCapture log;
};

TEST_F(ZipUtilityTest, ZipNamesEntriesAndKeepsContents) {
  RecordingZipCallback callback;
  const std::vector<std::string> paths = {path("logfile0.txt"), path("logfile1.txt"),
                                          path("docs/")};
  ASSERT_TRUE(ZipUtility::Zip(paths, path("out.zip"), "", &callback));
  EXPECT_EQ(callback.finished, std::vector<bool>{true});

  ArchiveReader archive(dir / "out.zip");
  ASSERT_TRUE(archive.open());
  // A file passed directly is stored as a slash and its file name, while a folder keeps its own
  // name as the prefix of its content. Within a folder the files come before the subfolders, each
  // group by name: docs/readme.txt precedes docs/empty/, and a.txt precedes b.txt.
  EXPECT_EQ(archive.names(),
            (std::vector<std::string>{"/logfile0.txt", "/logfile1.txt", "docs/", "docs/readme.txt",
                                      "docs/empty/", "docs/guide/", "docs/guide/a.txt",
                                      "docs/guide/b.txt"}));
  EXPECT_EQ(archive.read("/logfile0.txt").bytes, "line one\n");
  EXPECT_EQ(archive.read("/logfile1.txt").bytes, std::string(20000, 'a'));
  EXPECT_EQ(archive.read("docs/guide/b.txt").bytes, "bee");
  const zip_stat_t big = archive.stat("/logfile1.txt");
  EXPECT_EQ(big.comp_method, ZIP_CM_DEFLATE);
  // 20000 equal bytes deflate to far less than 1000, so this fails if the data is merely stored or
  // barely compressed.
  EXPECT_LT(big.comp_size, 1000u);
  EXPECT_EQ(big.encryption_method, ZIP_EM_NONE);
  // The source files were written moments ago. The tolerance allows for the run itself and for the
  // two-second steps of the classic zip time format.
  EXPECT_LE(std::abs(std::difftime(big.mtime, std::time(nullptr))), 5.0);
  // Folders report after their content.
  EXPECT_EQ(callback.post.back(), "docs/");
}

TEST_F(ZipUtilityTest, PasswordProtectsEveryFile) {
  ASSERT_TRUE(ZipUtility::Zip({path("logfile0.txt"), path("docs")}, path("secret.zip"), "s3cret"));
  ArchiveReader archive(dir / "secret.zip");
  ASSERT_TRUE(archive.open());
  EXPECT_NE(archive.stat("/logfile0.txt").encryption_method, ZIP_EM_NONE);
  EXPECT_EQ(archive.read("/logfile0.txt").error, ZIP_ER_NOPASSWD);
  EXPECT_EQ(archive.read("/logfile0.txt", "wrong").error, ZIP_ER_WRONGPASSWD);
  EXPECT_EQ(archive.read("/logfile0.txt", "s3cret").bytes, "line one\n");
  EXPECT_EQ(archive.read("docs/guide/a.txt", "s3cret").bytes, "ay");

  // The same archive through UnzipFile: the right password extracts, a wrong one fails cleanly.
  RecordingUnzipCallback wrong;
  EXPECT_FALSE(ZipUtility::UnzipFile(path("secret.zip"), path("bad"), "nope", &wrong));
  EXPECT_EQ(wrong.finished, std::vector<bool>{false});
  EXPECT_TRUE(hasMessage(log, LogLevel::Error, "[ZipUtility.UnzipFile]: "));
  // The iterator throws if the folder does not exist, so this also expects the failed run to have
  // created it. Empty folders may remain, but no file may.
  for (const auto& item : fs::recursive_directory_iterator(dir / "bad"))
    EXPECT_FALSE(item.is_regular_file()) << "left behind: " << item.path();
  ASSERT_TRUE(ZipUtility::UnzipFile(path("secret.zip"), path("good"), "s3cret"));
  EXPECT_EQ(readFile(dir / "good/docs/guide/a.txt"), "ay");
}

TEST_F(ZipUtilityTest, HooksSkipEntriesAndFailuresStopTheRun) {
  RecordingZipCallback callback;
  callback.skip = "docs/guide/";
  ASSERT_TRUE(ZipUtility::Zip({path("docs")}, path("skip.zip"), "", &callback));
  // Refusing a folder drops everything beneath it: a.txt and b.txt are missing too, though the
  // hook refused only "docs/guide/".
  EXPECT_EQ(ArchiveReader(dir / "skip.zip").names(),
            (std::vector<std::string>{"docs/", "docs/readme.txt", "docs/empty/"}));

  // A folder given as "docs/guide/.." is named for what it stands for.
  ASSERT_TRUE(ZipUtility::Zip({path("docs/guide/..")}, path("dots.zip")));
  EXPECT_EQ(ArchiveReader(dir / "dots.zip").names().front(), "docs/");

  RecordingZipCallback missing;
  EXPECT_FALSE(
      ZipUtility::Zip({path("logfile0.txt"), path("nothing-here")}, path("m.zip"), "", &missing));
  EXPECT_EQ(missing.finished, std::vector<bool>{false});
  // The first path is valid and comes before the missing one, so this shows that a run failing
  // part of the way leaves no archive behind.
  EXPECT_FALSE(fs::exists(dir / "m.zip"));
  EXPECT_TRUE(hasMessage(log, LogLevel::Error, "nothing-here"));

  RecordingZipCallback none;
  EXPECT_FALSE(ZipUtility::Zip(nullptr, path("n.zip"), "", &none));
  EXPECT_FALSE(ZipUtility::Zip({path("logfile0.txt")}, "", "", &none));
  // Both rejected calls above share this callback, hence two entries: bad arguments are still
  // reported through OnFinished, once per call.
  EXPECT_EQ(none.finished, (std::vector<bool>{false, false}));
  EXPECT_FALSE(ZipUtility::Zip({path("logfile0.txt")}, path("no/such/folder/x.zip")));

  // A hook that fails (a script hook's error arrives as an exception) fails the run it is in.
  struct ThrowingZip : RecordingZipCallback {
    // The exception must not reach the caller. It becomes a false result, one OnFinished(false)
    // and a log line carrying the exception's text.
    void OnPostZip(const ZipEntryInfo&) override { throw std::runtime_error("zip hook broke"); }
  } throwingZip;
  EXPECT_FALSE(ZipUtility::Zip({path("docs")}, path("t.zip"), "", &throwingZip));
  EXPECT_EQ(throwingZip.finished, std::vector<bool>{false});
  EXPECT_TRUE(hasMessage(log, LogLevel::Error, "zip hook broke"));
  ASSERT_TRUE(ZipUtility::Zip({path("logfile0.txt")}, path("u.zip")));
  struct ThrowingUnzip : RecordingUnzipCallback {
    bool OnPreUnzip(const ZipEntryInfo&) override { throw std::runtime_error("unzip hook broke"); }
  } throwingUnzip;
  EXPECT_FALSE(ZipUtility::UnzipFile(path("u.zip"), path("out-t"), "", &throwingUnzip));
  EXPECT_EQ(throwingUnzip.finished, std::vector<bool>{false});
  EXPECT_TRUE(hasMessage(log, LogLevel::Error, "[ZipUtility.UnzipFile]: unzip hook broke"));
}

TEST_F(ZipUtilityTest, UnzipRoundTripsInAllThreeForms) {
  ASSERT_TRUE(ZipUtility::Zip({path("docs")}, path("docs.zip")));
  const std::string bytes = readFile(dir / "docs.zip");

  RecordingUnzipCallback callback;
  ASSERT_TRUE(ZipUtility::UnzipFile(path("docs.zip"), path("x/from-file"), "", &callback));
  EXPECT_EQ(callback.finished, std::vector<bool>{true});
  // One call for each entry, folders included: docs/, docs/readme.txt, docs/empty/, docs/guide/
  // and the two files in it.
  EXPECT_EQ(callback.post.size(), 6u);
  std::istringstream stream(bytes);
  ASSERT_TRUE(ZipUtility::UnzipFile(&stream, path("x/from-stream")));
  ASSERT_TRUE(ZipUtility::UnzipFile(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
      path("x/from-bytes")));
  for (const char* out : {"x/from-file", "x/from-stream", "x/from-bytes"}) {
    EXPECT_EQ(readFile(dir / out / "docs/readme.txt"), "read me") << out;
    EXPECT_EQ(readFile(dir / out / "docs/guide/b.txt"), "bee") << out;
    EXPECT_TRUE(fs::is_directory(dir / out / "docs/empty")) << out;
  }

  RecordingUnzipCallback missing;
  EXPECT_FALSE(ZipUtility::UnzipFile(std::string(), path("y"), "", &missing));
  // The cast selects the stream overload, just as the explicit std::string above selects the one
  // taking a path.
  EXPECT_FALSE(ZipUtility::UnzipFile(static_cast<std::istream*>(nullptr), path("y"), "", &missing));
  EXPECT_FALSE(ZipUtility::UnzipFile(path("docs.zip"), "", "", &missing));
  EXPECT_EQ(missing.finished, (std::vector<bool>{false, false, false}));
}

TEST_F(ZipUtilityTest, EntriesLeavingTheOutputFolderAreSkipped) {
  const fs::path outside = dir / "outside.txt";
  fs::create_directories(dir / "target");
  // A link already inside the target that leads out of it: link/planted.txt looks harmless by
  // name, but would be written into docs.
  fs::create_symlink(dir / "docs", dir / "target/link");
  writeRawArchive(dir / "evil.zip", {
                                        {"ok/fine.txt", "fine"},
                                        {"../outside.txt", "slip"},
                                        {"ok/../../outside.txt", "slip"},
                                        {outside.string(), "absolute"},
                                        {"link/planted.txt", "through a link"},
                                    });
  RecordingUnzipCallback callback;
  // Refused entries do not fail the run; the remaining ones are extracted and the result is true.
  ASSERT_TRUE(ZipUtility::UnzipFile(path("evil.zip"), path("target"), "", &callback));
  EXPECT_EQ(readFile(dir / "target/ok/fine.txt"), "fine");
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(dir / "docs/planted.txt"));
  EXPECT_EQ(callback.post, std::vector<std::string>{"ok/fine.txt"});
  // One warning for each refused entry: the two paths with "..", the absolute path and the one
  // through the link.
  EXPECT_EQ(log.messages(LogLevel::Warning).size(), 4u);
}

TEST_F(ZipUtilityTest, DamagedArchivesFailWithAClearError) {
  // In a folder: a top-level "/name" entry would be skipped as absolute anyway.
  fs::create_directories(dir / "big");
  fs::copy_file(dir / "logfile1.txt", dir / "big/logfile1.txt");
  ASSERT_TRUE(ZipUtility::Zip({path("big")}, path("good.zip")));
  const std::string good = readFile(dir / "good.zip");
  writeFile(dir / "garbage.zip", "this is not an archive at all");
  // A zip's central directory sits at the end of the file, so half of the archive has lost it and
  // cannot be opened normally.
  writeFile(dir / "truncated.zip", good.substr(0, good.size() / 2));
  std::string flipped = good;
  // A byte inside the first entry's compressed data, past its local header.
  auto u16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(good[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(good[at + 1])) << 8;
  };
  // A local header is 30 fixed bytes followed by the name and the extra field, whose lengths are
  // at offsets 26 and 28. With the 4-byte name "big/" and no extra field, the next header would
  // start at 34.
  const std::size_t folderEntry = 30 + u16(26) + u16(28);  // "big/", no data
  const std::size_t data = folderEntry + 30 + u16(folderEntry + 26) + u16(folderEntry + 28);
  // Any non-zero XOR is certain to change the byte. The headers and the directory stay intact, so
  // the damage is only met while the entry's data is being read.
  flipped[data + 4] = static_cast<char>(flipped[data + 4] ^ 0x5A);
  writeFile(dir / "flipped.zip", flipped);

  for (const char* name : {"garbage.zip", "truncated.zip", "flipped.zip", "absent.zip"}) {
    // Without this, an error logged for an earlier archive would satisfy the message check for the
    // next one. absent.zip is never created, so it covers a missing file.
    log.clear();
    RecordingUnzipCallback callback;
    EXPECT_FALSE(ZipUtility::UnzipFile(path(name), path(std::string("out-") + name), "", &callback))
        << name;
    EXPECT_EQ(callback.finished, std::vector<bool>{false}) << name;
    EXPECT_TRUE(hasMessage(log, LogLevel::Error, "[ZipUtility.UnzipFile]: ")) << name;
    // Matters most for flipped.zip, where extraction can begin before the damage shows: no partly
    // written file may stay behind.
    EXPECT_FALSE(fs::exists(dir / (std::string("out-") + name) / "big/logfile1.txt")) << name;
  }
}

}  // namespace
}  // namespace morvane
