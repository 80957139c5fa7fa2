/*
 * Runs the archive unpacker against archives that the 7z, zip and python3 tools build at test time
 * from a source tree in a fresh temporary folder. The Unpack fixture keeps src, out/components and
 * the archives under one TempDir; make archives src into a named file, unpack hands it to
 * unpack_archive with a recorder that appends every reported share to shares_, and snapshot turns
 * a folder into a path-to-content map so that whole trees compare in one expectation. The cases
 * cover entry-name rules, restored trees, hostile names and links, replaced files, broken archives
 * and the progress shares.
 */
#include "unpack/unpack.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/file_contents.hpp"
#include "support/run_tool.hpp"
#include "support/temp_dir.hpp"
#include "unpack/unpack_7z.hpp"
#include "unpack/unpack_target.hpp"
#include "unpack/unpack_zip.hpp"

namespace ks::unpack {
namespace {

namespace fs = std::filesystem;

using ks::testing::run_tool;

using ks::testing::write_file;

using ks::testing::read_file;

// Deterministic filler of the letters a to g for a given seed, so sizes and contents repeat from
// run to run while the compressors still have real work.
std::string pseudo_random_text(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string text(size, ' ');
  for (auto& c : text) c = static_cast<char>('a' + gen() % 7);
  return text;
}

// Every regular file and folder under `root`, by relative path; files map to their
// content, folders to "<dir>", anything else to "<other>".
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    std::string key = fs::relative(item.path(), root).string();
    // symlink_status is read first, so a link is recorded as <other> and never read through, even
    // when it points at a file or folder.
    auto status = item.symlink_status();
    if (fs::is_symlink(status)) {
      tree[key] = "<other>";
    } else if (fs::is_directory(status)) {
      tree[key] = "<dir>";
    } else if (fs::is_regular_file(status)) {
      tree[key] = read_file(item.path());
    } else {
      tree[key] = "<other>";
    }
  }
  return tree;
}

class Unpack : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(src_());
    fs::create_directories(target());
  }

  fs::path src_() const { return root_ / "src"; }
  fs::path target() const { return root_ / "out" / "components"; }
  // Each case of a table starts from an empty target folder.
  void empty_target() const {
    fs::remove_all(target());
    fs::create_directories(target());
  }
  fs::path archive(const std::string& name) const { return root_ / name; }

  // Archives the whole source tree with the given tool arguments (archive path last).
  fs::path make(std::vector<std::string> args, const std::string& name) {
    fs::path file = archive(name);
    args.push_back(file.string());
    // zip needs -r with "." to take the folder's contents; 7z gets "*", which no shell expands
    // because run_tool spawns the tool directly, so 7z matches it against src itself. Either way
    // the entry names are relative to src.
    if (args.front() == "zip") {
      args.push_back(".");
    } else {
      args.push_back("*");
    }
    // EXPECT rather than ASSERT: a failed tool run is reported, the path is still returned, and
    // the unpack that follows fails in its turn.
    EXPECT_EQ(run_tool(src_(), args), 0) << name;
    return file;
  }

  Status unpack(const fs::path& file) { return unpack_archive(file, target(), recorder()); }

  // Records every share of the archive written that the unpacker reports.
  ArchiveProgress recorder() {
    // The lambda captures this, so the progress it makes must not outlive the fixture.
    return [this](double written_share) { shares_.push_back(written_share); };
  }

  ks::testing::TempDir temp_;
  // Set from temp_, which is declared first and therefore already built here.
  fs::path root_ = temp_.path();
  std::vector<double> shares_;
};

TEST(UnpackEntryName, RuleAndResolvedPath) {
  struct Case {
    std::string name;
    std::optional<std::string> relative;  // nothing: the name is skipped
  };
  // Backslashes count as separators and "." and ".." are resolved inside the name; a name that
  // would climb above the target, starts at a root, names a drive or a UNC share, holds a NUL or
  // is empty is skipped. "a/.." is kept and resolves to the empty path, and dots that merely begin
  // or end a component are ordinary characters.
  const Case cases[] = {
      {"a.dll", "a.dll"},
      {"app/a.dll", "app/a.dll"},
      {"app\\sub\\a.dll", "app/sub/a.dll"},
      {"app/", "app"},
      {"./a", "a"},
      {"a/../b", "b"},
      {"a/b/../../c", "c"},
      {"a/..", ""},
      {"..a/b..", "..a/b.."},
      {"../evil.dll", std::nullopt},
      {"..\\evil.dll", std::nullopt},
      {"a/../../b", std::nullopt},
      {"a\\..\\..\\b", std::nullopt},
      {"./../x", std::nullopt},
      {"/abs", std::nullopt},
      {"\\abs", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
      {"//server/share/x", std::nullopt},
      {"C:\\x", std::nullopt},
      {"c:x", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = entry_relative_path(c.name);
    // is_acceptable_entry_name must agree with entry_relative_path: a name is acceptable exactly
    // when it resolves.
    EXPECT_EQ(is_acceptable_entry_name(c.name), c.relative.has_value()) << c.name;
    if (c.relative) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(got->generic_string(), *c.relative) << c.name;
    } else {
      EXPECT_FALSE(got) << c.name;
    }
  }
}

// Every reader path the components use, checked against the tree they were made from.
TEST_F(Unpack, FormatsRestoreTheSourceTree) {
  write_file(src_() / "app" / "core.dll", pseudo_random_text(300'000, 1));
  write_file(src_() / "app" / "nested" / "deep" / "data.bin", pseudo_random_text(70'000, 2));
  write_file(src_() / "readme.txt", "hello");
  write_file(src_() / "empty.txt", "");
  // A non-ASCII UTF-8 name checks that names come out byte for byte.
  write_file(src_() / "na\xC3\xAFve \xE2\x82\xAC.txt", "utf-8 name");
  fs::create_directories(src_() / "app" / "nested" / "filled");
  write_file(src_() / "app" / "nested" / "filled" / "x", "x");
  auto expected = snapshot(src_());

  struct Case {
    std::vector<std::string> tool;
    std::string name;
  };
  // The last two cases give a zip a .7z name and a 7z archive a .zip name, so the format has to
  // come from the content, not the extension.
  const std::vector<Case> cases = {
      {{"7z", "a", "-bd", "-ms=on", "-m0=LZMA2"}, "solid-lzma2.7z"},
      {{"7z", "a", "-bd", "-m0=LZMA"}, "lzma.7z"},
      {{"7z", "a", "-bd", "-mf=BCJ2"}, "bcj2.7z"},
      {{"7z", "a", "-bd", "-mf=BCJ"}, "bcj.7z"},
      {{"7z", "a", "-bd", "-mf=Delta:4"}, "delta.7z"},
      {{"7z", "a", "-bd", "-m0=Copy"}, "copy.7z"},
      {{"zip", "-q", "-r", "-0"}, "stored.zip"},
      {{"zip", "-q", "-r", "-9"}, "deflate.zip"},
      {{"zip", "-q", "-r", "-Z", "bzip2"}, "bzip2.zip"},
      {{"zip", "-q", "-r"}, "zip-named.7z"},
      {{"7z", "a", "-bd", "-t7z"}, "seven-named.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    empty_target();
    fs::path file = make(c.tool, c.name);
    // unpack runs a second time only to build the message after the first call failed.
    ASSERT_TRUE(unpack(file)) << unpack(file).error().message();
    auto got = snapshot(target());
    // 7z keeps an empty folder out of the tree unless a file is written into it; every
    // folder here holds a file, so both formats give the same tree.
    EXPECT_EQ(got, expected);
  }
}

TEST_F(Unpack, HostileNamesAreSkippedAndNothingLandsOutside) {
  write_file(src_() / "a.txt", "evil");
  write_file(src_() / "b.txt", "abs");
  write_file(src_() / "c.txt", "drive");
  write_file(src_() / "d.txt", "climb");
  write_file(src_() / "e.txt", "stays inside");
  write_file(src_() / "f.txt", "unc");
  for (std::string kind : {"7z", "zip"}) {
    SCOPED_TRACE(kind);
    empty_target();
    fs::path file = kind == "7z" ? make({"7z", "a", "-bd"}, "hostile.7z")
                                 : make({"zip", "-q", "-r"}, "hostile.zip");
    // 7z rn renames entries inside the archive in old, new pairs, for zip as well as 7z, producing
    // names neither tool would write itself; of the six, only x/../inside.txt resolves inside the
    // target.
    ASSERT_EQ(run_tool(root_, {"7z", "rn", "-bd", file.string(), "a.txt", "../evil.dll", "b.txt",
                               "/abs", "c.txt", "C:\\x", "d.txt", "a\\..\\..\\b", "e.txt",
                               "x/../inside.txt", "f.txt", "\\\\server\\share\\y"}),
              0);
    auto before = snapshot(root_ / "out");
    ASSERT_TRUE(unpack(file)) << unpack(file).error().message();
    EXPECT_FALSE(fs::exists(root_ / "out" / "evil.dll"));
    // a\..\..\b would climb from out/components to out/b.
    EXPECT_FALSE(fs::exists(root_ / "out" / "b"));
    EXPECT_FALSE(fs::exists("/abs"));
    auto after = snapshot(target());
    // Only the entry that resolves remains, with the dots gone from its name.
    EXPECT_EQ(after, (std::map<std::string, std::string>{{"inside.txt", "stays inside"}}));
    fs::remove(file);
  }
}

TEST_F(Unpack, LinkEntriesBecomeRegularFiles) {
  write_file(root_ / "outside.txt", "outside");
  write_file(src_() / "real.txt", "real");
  fs::create_symlink(root_ / "outside.txt", src_() / "link");
  fs::create_symlink("real.txt", src_() / "relative-link");
  struct Case {
    std::vector<std::string> tool;
    std::string name;
  };
  // -snl makes 7z, and -y makes zip, store the links as links instead of the files they point to.
  const Case cases[] = {{{"7z", "a", "-bd", "-snl"}, "links.7z"},
                        {{"zip", "-q", "-r", "-y"}, "links.zip"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    empty_target();
    fs::path file = make(c.tool, c.name);
    ASSERT_TRUE(unpack(file)) << unpack(file).error().message();
    // Each link entry becomes a regular file holding the link's target text, so the absolute link
    // yields a file that names outside.txt.
    EXPECT_EQ(snapshot(target()), (std::map<std::string, std::string>{
                                      {"link", (root_ / "outside.txt").string()},
                                      {"real.txt", "real"},
                                      {"relative-link", "real.txt"},
                                  }));
    // The file the absolute link named is left untouched.
    EXPECT_EQ(read_file(root_ / "outside.txt"), "outside");
  }
}

TEST_F(Unpack, ExistingFilesAreReplacedNeverWrittenThrough) {
  write_file(src_() / "app" / "a.dll", "new a");
  write_file(src_() / "app" / "b.dll", "new b");
  fs::path file = make({"zip", "-q", "-r"}, "update.zip");
  write_file(target() / "app" / "a.dll", "old a, longer than the new content");
  write_file(target() / "app" / "kept.dll", "kept");
  write_file(root_ / "victim.txt", "victim");
  // b.dll in the target is a link to victim.txt, outside it.
  fs::create_symlink(root_ / "victim.txt", target() / "app" / "b.dll");
  ASSERT_TRUE(unpack(file));
  // a.dll holds exactly the new content with no tail of the longer old one, the link b.dll has
  // become a regular file, and kept.dll, which the archive does not name, stays.
  EXPECT_EQ(snapshot(target()), (std::map<std::string, std::string>{
                                    {"app", "<dir>"},
                                    {"app/a.dll", "new a"},
                                    {"app/b.dll", "new b"},
                                    {"app/kept.dll", "kept"},
                                }));
  EXPECT_EQ(read_file(root_ / "victim.txt"), "victim");
}

// A link that someone left anywhere inside the target is never entered: the archive
// fails where it would have to pass through it, and nothing reaches the link's folder.
TEST_F(Unpack, LinksInsideTheTargetAreNeverFollowed) {
  write_file(src_() / "app" / "x.dll", "x");
  write_file(src_() / "deep" / "sub" / "y.dll", "y");
  struct Case {
    std::vector<std::string> tool;
    std::string name;
    std::string link;  // relative to the target
  };
  // -D makes zip leave out folder entries, so the first case meets the link only through a file
  // path and the second through a folder entry too; the deep cases put the link one folder further
  // down.
  const Case cases[] = {
      {{"zip", "-q", "-r", "-D"}, "files-only.zip", "app"},
      {{"zip", "-q", "-r"}, "with-folders.zip", "app"},
      {{"7z", "a", "-bd"}, "links.7z", "app"},
      {{"zip", "-q", "-r", "-D"}, "deep.zip", "deep/sub"},
      {{"7z", "a", "-bd"}, "deep.7z", "deep/sub"},
  };
  fs::path outside = root_ / "elsewhere";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " with a link at " + c.link);
    empty_target();
    fs::remove_all(outside);
    fs::create_directories(outside);
    fs::path file = make(c.tool, c.name);
    // The link's parent must exist first; for deep/sub this makes target/deep a real folder.
    fs::create_directories((target() / c.link).parent_path());
    fs::create_directory_symlink(outside, target() / c.link);
    auto result = unpack(file);
    ASSERT_FALSE(result);
    // The message has to name the full path of the link that stopped the unpack.
    EXPECT_NE(result.error().message().find("symbolic link: " + (target() / c.link).string()),
              std::string::npos)
        << result.error().message();
    EXPECT_TRUE(fs::is_empty(outside));
    fs::remove(file);
  }
}

// Names that are not UTF-8, in an archive that says they are and in one that says
// nothing, are repaired like any outside text instead of failing the archive. The
// archives come from python's zipfile, whose UTF-8 names are then overwritten in place.
TEST_F(Unpack, ZipNamesThatAreNotUtf8AreRepaired) {
  // The script writes three entries with UTF-8 names, then replaces name bytes in the file with
  // invalid sequences of the same length, so every offset in the headers still holds. For the
  // unflagged archive it masks 0x08 in the second byte of the general-purpose flags, clearing bit
  // 11, the UTF-8 name flag, in each local header (flags at offset 6) and central header (offset
  // 8).
  const std::string script = R"(
import sys, zipfile
path, flagged = sys.argv[1], sys.argv[2] == "flagged"
with zipfile.ZipFile(path, "w") as z:
    for number, name in enumerate(["ok-\u00e9.txt", "bad-\u00ff\u00fe.txt", "d\u00ff/x.txt"]):
        z.writestr(name, str(number))
data = bytearray(open(path, "rb").read())
data = data.replace("bad-\u00ff\u00fe".encode(), b"bad-\xff\xfe\xe2\x82")
data = data.replace("d\u00ff/".encode(), b"d\xc3\xc3/")
if not flagged:
    for signature, at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        start = data.find(signature)
        while start >= 0:
            data[start + at + 1] &= ~0x08
            start = data.find(signature, start + 4)
open(path, "wb").write(data)
)";
  const std::string bad = "\xEF\xBF\xBD";  // U+FFFD
  for (std::string flag : {"flagged", "unflagged"}) {
    SCOPED_TRACE(flag);
    empty_target();
    fs::path file = archive(flag + ".zip");
    ASSERT_EQ(run_tool(root_, {"python3", "-c", script, file.string(), flag}), 0);
    auto result = unpack(file);
    ASSERT_TRUE(result) << result.error().message();
    // One U+FFFD per maximal bad sequence: ff, fe and the cut-off e2 82 give three; each c3 not
    // followed by a continuation byte gives one, hence two. The folder appears because x.txt lies
    // in it.
    EXPECT_EQ(snapshot(target()), (std::map<std::string, std::string>{
                                      {"ok-\xC3\xA9.txt", "0"},
                                      {"bad-" + bad + bad + bad + ".txt", "1"},
                                      {"d" + bad + bad, "<dir>"},
                                      {"d" + bad + bad + "/x.txt", "2"},
                                  }));
  }
}

TEST_F(Unpack, FolderEntries) {
  fs::create_directories(src_() / "empty");
  write_file(src_() / "full" / "f", "f");
  // A zip folder entry makes the folder; a 7z one only its parent, so the empty folder
  // appears only from the zip.
  fs::path zip = make({"zip", "-q", "-r"}, "dirs.zip");
  ASSERT_TRUE(unpack(zip));
  EXPECT_TRUE(fs::is_directory(target() / "empty"));
  // The target is removed, not emptied, so the 7z unpack must also create the target folder
  // itself.
  fs::remove_all(target());
  fs::path seven = make({"7z", "a", "-bd"}, "dirs.7z");
  ASSERT_TRUE(unpack(seven));
  EXPECT_FALSE(fs::exists(target() / "empty"));
  EXPECT_EQ(read_file(target() / "full" / "f"), "f");
}

TEST_F(Unpack, Failures) {
  write_file(src_() / "data.bin", pseudo_random_text(50'000, 3));
  fs::path stored_zip = make({"zip", "-q", "-r", "-0"}, "stored.zip");
  fs::path copy_7z = make({"7z", "a", "-bd", "-m0=Copy"}, "copy.7z");
  fs::path secret_zip = make({"zip", "-q", "-r", "-P", "secret"}, "secret.zip");
  fs::path secret_7z = make({"7z", "a", "-bd", "-psecret"}, "secret.7z");
  fs::path hidden_7z = make({"7z", "a", "-bd", "-psecret", "-mhe=on"}, "hidden.7z");

  // Flips one byte in the middle of the stored data, so only the CRC can tell.
  auto damage = [&](const fs::path& from, const std::string& name) {
    std::string bytes = read_file(from);
    // "abcd"[0] is 'a': the first a at or after the middle of the file becomes z, leaving size and
    // layout as they were.
    auto at = bytes.find("abcd"[0], bytes.size() / 2);
    bytes[at] = bytes[at] == 'z' ? 'y' : 'z';
    write_file(archive(name), bytes);
    return archive(name);
  };
  fs::path bad_crc_zip = damage(stored_zip, "bad-crc.zip");
  fs::path bad_crc_7z = damage(copy_7z, "bad-crc.7z");
  std::string whole = read_file(stored_zip);
  // Half of a stored zip, cut off before the central directory at its end.
  write_file(archive("truncated.zip"), whole.substr(0, whole.size() / 2));
  // Three bytes of a local-header signature, shorter than any header.
  write_file(archive("three.zip"), "PK\x03");
  write_file(archive("text.zip"), "not an archive at all");
  // A bare 22-byte end-of-central-directory record listing no entries; the unpacker answers it as
  // an unknown format, like text.
  write_file(archive("empty.zip"), std::string("PK\x05\x06", 4) + std::string(18, '\0'));

  struct Case {
    fs::path file;
    std::string message_part;  // empty: any message
  };
  // root_ is a folder, not a file; the encrypted 7z archives, the last with its names hidden as
  // well by -mhe=on, must fail without any fixed wording.
  const Case cases[] = {
      {archive("missing.zip"), "No such file"},
      {archive("three.zip"), "end of file"},
      {archive("text.zip"), "Unknown file format."},
      {archive("empty.zip"), "Unknown file format."},
      {bad_crc_zip, "CRC"},
      {bad_crc_7z, "CRC"},
      {archive("truncated.zip"), ""},
      {secret_zip, "encrypted"},
      {secret_7z, ""},
      {hidden_7z, ""},
      {root_, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.string());
    auto result = unpack(c.file);
    ASSERT_FALSE(result);
    // find of an empty part answers 0, so an empty message_part accepts any message; the line
    // before still demands a non-empty one.
    EXPECT_FALSE(result.error().message().empty());
    EXPECT_NE(result.error().message().find(c.message_part), std::string::npos)
        << result.error().message();
  }
  // The text case must give exactly this message, not merely contain it.
  EXPECT_EQ(unpack(archive("text.zip")).error().message(), "Unknown file format.");
}

TEST_F(Unpack, SmallSevenZipGivesOneEventAtTheFullRatio) {
  write_file(src_() / "one.bin", pseudo_random_text(100, 4));
  fs::path file = make({"7z", "a", "-bd"}, "one.7z");
  ASSERT_TRUE(unpack(file));
  EXPECT_EQ(shares_, std::vector<double>{1.0});
}

// The events fall on whole chunks of the entry whatever blocks the reader hands out:
// deflate gives blocks that divide the chunk, stored data blocks that do not.
TEST_F(Unpack, LargeZipEntryGivesNineChunkEventsAndTheFinalOne) {
  // Ten million copies of one letter: deflate packs them into blocks while -0 stores them as they
  // are.
  write_file(src_() / "big.bin", std::string(10'000'000, 'z'));
  for (std::string level : {"-6", "-0"}) {
    SCOPED_TRACE(level);
    fs::path file = make({"zip", "-q", "-r", level}, "big" + level + ".zip");
    shares_.clear();
    empty_target();
    ASSERT_TRUE(unpack(file));
    // Ten events: nine at whole chunk boundaries, the first at kZipChunk / 10,000,000, then the
    // final 1.0. The shares are compared as exact doubles, so they must be computed as that same
    // quotient.
    ASSERT_EQ(shares_.size(), 10u);
    for (std::size_t i = 0; i < 9; ++i) {
      double ratio = static_cast<double>((i + 1) * kZipChunk) / 10'000'000.0;
      EXPECT_EQ(shares_[i], ratio) << i;
    }
    EXPECT_EQ(shares_[9], 1.0);
  }
}

// A skipped entry is no part of what the archive has to write, so the last share reported
// is the whole archive.
TEST_F(Unpack, SkippedEntryLeavesTheShareComplete) {
  write_file(src_() / "app" / "a.dll", pseudo_random_text(1000, 5));
  write_file(src_() / "evil.dll", pseudo_random_text(3000, 6));
  for (std::string kind : {"zip", "7z"}) {
    SCOPED_TRACE(kind);
    empty_target();
    shares_.clear();
    fs::path file =
        kind == "7z" ? make({"7z", "a", "-bd"}, "skip.7z") : make({"zip", "-q", "-r"}, "skip.zip");
    // Renaming evil.dll to ../evil.dll turns its 3000 bytes into a skipped entry beside the
    // 1000-byte a.dll.
    ASSERT_EQ(run_tool(root_, {"7z", "rn", "-bd", file.string(), "evil.dll", "../evil.dll"}), 0);
    ASSERT_TRUE(unpack(file));
    EXPECT_EQ(snapshot(target()),
              (std::map<std::string, std::string>{
                  {"app", "<dir>"}, {"app/a.dll", read_file(src_() / "app" / "a.dll")}}));
    ASSERT_FALSE(shares_.empty());
    EXPECT_EQ(shares_.back(), 1.0);
    EXPECT_FALSE(fs::exists(root_ / "out" / "evil.dll"));
  }
}

TEST_F(Unpack, ZipWithoutBytesClosesAtTheFullShare) {
  write_file(src_() / "empty.txt", "");
  fs::path file = make({"zip", "-q", "-r"}, "nothing.zip");
  ASSERT_TRUE(unpack(file));
  // An archive whose only file is empty writes no bytes yet still reports one share, exactly 1.0.
  EXPECT_EQ(shares_, std::vector<double>{1.0});
}

TEST_F(Unpack, UnpacksWithoutAListener) {
  write_file(src_() / "a.bin", pseudo_random_text(20'000, 7));
  fs::path file = make({"7z", "a", "-bd"}, "a.7z");
  // A default-constructed ArchiveProgress has no listener; unpacking must still succeed and
  // restore the file.
  ASSERT_TRUE(unpack_archive(file, target(), ArchiveProgress{}));
  EXPECT_EQ(read_file(target() / "a.bin"), read_file(src_() / "a.bin"));
}

TEST_F(Unpack, SevenZipEventsDoNotDependOnTheReadBlock) {
  for (int i = 0; i < 6; ++i) {
    // Six files of 7,777 up to 46,662 bytes, each from its own seed.
    write_file(src_() / std::string("f").append(std::to_string(i)),
               pseudo_random_text(7'777 * (i + 1), 10 + i));
  }
  fs::path file = make({"7z", "a", "-bd"}, "blocks.7z");
  std::vector<double> payloads[2];
  // unpack_7z is called directly with a read block of kSevenZipChunk, then 1 MiB; each run writes
  // into its own subfolder of the target.
  const std::size_t blocks[2] = {kSevenZipChunk, 1 << 20};
  for (int i = 0; i < 2; ++i) {
    shares_.clear();
    ASSERT_TRUE(unpack_7z(file, target() / std::to_string(i), recorder(), blocks[i]));
    payloads[i] = shares_;
  }
  EXPECT_GE(payloads[0].size(), 5u);
  // At least five events, and the same shares in the same order with either block.
  EXPECT_EQ(payloads[0], payloads[1]);
}

}  // namespace
}  // namespace ks::unpack
