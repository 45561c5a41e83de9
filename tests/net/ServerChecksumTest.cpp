/*
 * Tests the choice of a checksum command from a server's FEAT lines, the reading of its reply, and
 * the client's own hashing. ChooseFrom turns feature lines into a method, and that method's Digest
 * then accepts or refuses a reply for a file of known size. The six bytes "hello\n" link the two
 * sides: the reply tests expect their SHA-256, and the digest test computes it. The hasher tests
 * run the same digests over files on disk, one of them still growing.
 */
#include "net/ServerChecksum.h"
#include "net/FileDigest.h"
#include "net/FileHasher.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

namespace {

using TAlgorithm = TServerChecksum::TAlgorithm;

// Goes through the real FEAT parser, so the cases are written as a server sends them, with the
// leading blank. The result is empty when the server offers nothing usable.
std::optional<TServerChecksum> ChooseFrom(const std::vector<std::string>& feat) {
  return TServerChecksum::Choose(TServerFeatures::FromReply(feat));
}

// The SHA-256 of "hello\n" in lower case, the form in which Digest returns it whatever the
// server's case.
const std::string Sha256Of6 = "5891b5b522d5df086d0ff0b110fbd9d21bb4fc7163af34d08286a2e846f6be03";

} // namespace

// The star marks the algorithm that HASH uses at present. If the strongest known one has no star,
// it must be selected first: "SHA-1*;SHA-256" needs "OPTS HASH SHA-256", while "SHA-256*" needs
// nothing. An X command is taken only when HASH offers no known algorithm, as with SHA-512 alone
// next to XMD5.
TEST(ServerChecksumTest, ChoosesTheStrongestOfferedHashBeforeTheXCommands) {
  struct TCase {
    std::vector<std::string> Feat;
    std::optional<std::string> Command; // none: no checksum
    std::string Name;
    bool Select;
  };
  const std::vector<TCase> cases = {
      {{" HASH CRC32;MD5;SHA-1*;SHA-256;SHA-512;", " XSHA256"}, "HASH ", "SHA-256", true},
      {{" HASH SHA-256*;SHA-1;MD5"}, "HASH ", "SHA-256", false},
      {{" hash md5;crc32*"}, "HASH ", "MD5", true},
      {{" HASH CRC32*"}, "HASH ", "CRC32", false},
      // Only algorithms it knows: SHA-512 alone is no checksum for the client.
      {{" HASH SHA-512*"}, std::nullopt, "", false},
      {{" HASH SHA-512*", " XMD5"}, "XMD5 ", "MD5", false},
      {{" XCRC", " XSHA1", " XMD5"}, "XSHA1 ", "SHA-1", false},
      {{" XCRC"}, "XCRC ", "CRC32", false},
      // "XSHA" names no algorithm of its own; a near name is not taken for HASH's.
      {{" XSHA", " HASH SHA256;SHA-2"}, std::nullopt, "", false},
      {{" MLST size*;", " UTF8"}, std::nullopt, "", false},
      {{}, std::nullopt, "", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Feat.empty() ? "no features" : c.Feat[0]);
    const auto chosen = ChooseFrom(c.Feat);
    // Asserted first, because the lines below dereference both optionals.
    ASSERT_EQ(chosen.has_value(), c.Command.has_value());
    if (!chosen)
      continue;
    EXPECT_EQ(chosen->Command(), *c.Command);
    EXPECT_EQ(chosen->Name(), c.Name);
    EXPECT_EQ(chosen->NeedsSelect(), c.Select);
    if (c.Select) {
      EXPECT_EQ(chosen->SelectCommand(), "OPTS HASH " + c.Name);
    }
  }
}

// A reply is believed only when it is exactly what was asked: the algorithm, the whole
// file, a digest of the algorithm's length in hex.
TEST(ServerChecksumTest, BelievesOnlyAReplyForTheWholeFileInTheAskedAlgorithm) {
  // Each list offers a known algorithm, so the optional is never empty here.
  const auto hash = *ChooseFrom({" HASH SHA-256*"});
  const auto xsha = *ChooseFrom({" XSHA256"});
  const auto xcrc = *ChooseFrom({" XCRC"});
  struct TCase {
    const TServerChecksum* Method;
    int Code;
    std::string Text;
    std::optional<std::string> Digest;
  };
  const std::string upper = "5891B5B522D5DF086D0FF0B110FBD9D21BB4FC7163AF34D08286A2E846F6BE03";
  // A HASH reply must name the range as exactly "0-6" for a file of 6 bytes; "0-06" is refused
  // although the number is the same. An XCRC reply may lack leading zeros and is filled up to
  // eight digits, so "63A3020" becomes "063a3020", but nine digits are refused.
  const std::vector<TCase> cases = {
      {&hash, 213, "SHA-256 0-6 " + Sha256Of6 + " a.txt", Sha256Of6},
      {&hash, 213, "sha-256 0-6 " + upper + " a b.txt", Sha256Of6},
      {&hash, 213, "SHA-256 0-6 " + Sha256Of6, Sha256Of6},
      {&hash, 213, "SHA-1 0-6 " + Sha256Of6 + " a.txt", std::nullopt},
      {&hash, 213, "SHA-256 0-5 " + Sha256Of6 + " a.txt", std::nullopt},
      {&hash, 213, "SHA-256 1-6 " + Sha256Of6 + " a.txt", std::nullopt},
      {&hash, 213, "SHA-256 0-6-7 " + Sha256Of6 + " a.txt", std::nullopt},
      {&hash, 213, "SHA-256 0-06 " + Sha256Of6 + " a.txt", std::nullopt},
      {&hash, 213, "SHA-256 -6 " + Sha256Of6 + " a.txt", std::nullopt},
      {&hash, 213, "SHA-256 0-99999999999999999999 " + Sha256Of6, std::nullopt},
      {&hash, 213, "SHA-256 0-6 " + Sha256Of6.substr(1) + " a.txt", std::nullopt},
      {&hash, 213, "SHA-256 0-6 " + Sha256Of6 + "0 a.txt", std::nullopt},
      {&hash, 213, "SHA-256 0-6 " + Sha256Of6.substr(0, 63) + "g a.txt", std::nullopt},
      {&hash, 213, "", std::nullopt},
      {&hash, 213, "SHA-256", std::nullopt},
      {&hash, 550, "SHA-256 0-6 " + Sha256Of6 + " a.txt", std::nullopt},
      {&hash, 250, Sha256Of6, std::nullopt},
      {&xsha, 250, upper, Sha256Of6},
      {&xsha, 250, Sha256Of6.substr(2), std::nullopt},
      {&xsha, 250, upper + " extra", std::nullopt},
      {&xsha, 550, "a.txt: No such file or directory", std::nullopt},
      {&xcrc, 250, "363A3020", "363a3020"},
      {&xcrc, 250, "63A3020", "063a3020"},
      {&xcrc, 250, "1363A3020", std::nullopt},
      {&xcrc, 250, "-1", std::nullopt},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Code) + " " + c.Text);
    // The 6 is the size of the file, against which the end of the range in a HASH reply is
    // checked.
    EXPECT_EQ(c.Method->Digest(c.Code, c.Text, 6), c.Digest);
  }
}

TEST(ServerChecksumTest, TheClientsDigestsMatchTheKnownValues) {
  const std::string text = "hello\n";
  const std::vector<std::pair<TAlgorithm, std::string>> cases = {
      {TAlgorithm::Sha256, Sha256Of6},
      {TAlgorithm::Sha1, "f572d396fae9206628714fb2ce00f72e94f2258f"},
      {TAlgorithm::Md5, "b1946ac92492d2347c6235b4d2611184"},
      {TAlgorithm::Crc32, "363a3020"},
  };
  for (const auto& [algorithm, hex] : cases) {
    SCOPED_TRACE(TServerChecksum::NameOf(algorithm));
    // In pieces: the digest goes on across them.
    TFileDigest digest(algorithm);
    digest.Add(text.data(), 2);
    digest.Add(text.data() + 2, text.size() - 2);
    EXPECT_EQ(digest.Hex(), hex);
    // Ties the length that replies are checked against to what the digest really yields: 64, 40,
    // 32 and 8 digits.
    EXPECT_EQ(hex.size(), TServerChecksum::HexLength(algorithm));
  }
}

// The hasher reads the file only as far as it is told the bytes are final, from its
// first byte: a file growing while it hashes (as a download does) is hashed whole.
TEST(ServerChecksumTest, TheHasherFollowsAGrowingFileAndHashesItWhole) {
  TempDir dir;
  const std::string path = dir.File("growing");
  std::string contents;
  // The i / 13 part keeps the bytes from repeating every 256, so a piece read twice or at the
  // wrong place would change the digest.
  for (int i = 0; i < 300000; ++i)
    contents += static_cast<char>(i * 7 + i / 13);
  WriteWholeFile(path, contents.substr(0, 1000));
  TFileHasher hasher(path, TAlgorithm::Sha256);
  hasher.Reach(1000);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  // The remaining 299000 bytes go out as four pieces of 70000 and a last one of 19000.
  for (std::size_t at = 1000; at < contents.size(); at += 70000) {
    const std::size_t piece = std::min<std::size_t>(70000, contents.size() - at);
    ASSERT_EQ(::write(fd, contents.data() + at, piece), static_cast<ssize_t>(piece));
    // Told only after the write has succeeded: Reach promises that the bytes up to there are
    // final, and the hasher may read them at once.
    hasher.Reach(at + piece);
  }
  ::close(fd);
  TFileDigest whole(TAlgorithm::Sha256);
  whole.Add(contents.data(), contents.size());
  EXPECT_EQ(hasher.Finish(contents.size()), whole.Hex());
}

TEST(ServerChecksumTest, TheHasherRefusesAFileShorterThanItsSize) {
  TempDir dir;
  WriteWholeFile(dir.File("short"), "hello\n");
  TFileHasher hasher(dir.File("short"), TAlgorithm::Md5);
  // The file has 6 bytes, so the seventh never comes. That must be an error and not the digest of
  // a shorter file.
  EXPECT_THROW(hasher.Finish(7), std::exception);
  EXPECT_THROW(TFileHasher(dir.File("missing"), TAlgorithm::Md5), std::exception);
}

TEST(ServerChecksumTest, AnEmptyFileHasTheEmptyDigest) {
  TempDir dir;
  WriteWholeFile(dir.File("empty"), "");
  TFileHasher hasher(dir.File("empty"), TAlgorithm::Sha256);
  // Finish comes without any Reach before it, and the result is the SHA-256 of no bytes.
  EXPECT_EQ(hasher.Finish(0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}
