/*
 * Checks how one line of an MLSD listing becomes a file item, how such lines are told from LIST
 * lines, and how a server's feature list is searched. The parser tests read each line into a new
 * item. The feature tests build a TServerFeatures from reply lines and query it, down to the text
 * of facts to request from the server.
 */
#include "net/MlsdParser.h"
#include "net/ServerFeatures.h"

#include <gtest/gtest.h>

namespace {

// The fields after added matter only when it is true. An empty modified means that the time is
// unknown, which does not stop the line from being added.
struct MlsdCase {
  const char* line;
  bool added;
  char kind;
  bool link;
  std::string name;
  uint64_t size;
  std::optional<int64_t> modified;
};

TEST(MlsdParserTest, FactsAndNames) {
  // modify is a UTC time written as year to second, so 20200105120000 is 1578225600, and a
  // fraction after it is dropped. The first blank ends the facts; later semicolons and equals
  // signs are part of the name. 20201305120000 has month 13 and leaves the time unknown.
  const MlsdCase cases[] = {
      {"type=file;size=1024;modify=20200105120000; read me.txt", true, 'F', false, "read me.txt",
       1024, 1578225600},
      {"Type=DIR;Modify=20200105120000.123;UNIX.mode=0755; pub", true, 'D', false, "pub", 0,
       1578225600},
      // The blank after the facts is the only one that is not the name's.
      {"type=file;size=3;  two blanks ", true, 'F', false, " two blanks ", 3, std::nullopt},
      {"type=file;size=1; a; b=c; d", true, 'F', false, "a; b=c; d", 1, std::nullopt},
      {"type=OS.unix=symlink;size=7; up", true, 'F', true, "up", 7, std::nullopt},
      {"type=OS.unix=slink:/etc;size=7; etc", true, 'F', true, "etc", 7, std::nullopt},
      {"type=cdir;modify=20200105120000; /pub", false, 0, false, "", 0, std::nullopt},
      {"type=pdir; ..", false, 0, false, "", 0, std::nullopt},
      {"type=file; .", false, 0, false, "", 0, std::nullopt},
      // Sizes and times that are not numbers, or not times, are left unknown.
      {"type=file;size=12k;modify=2020; x", true, 'F', false, "x", 0, std::nullopt},
      {"type=file;size=99999999999999999999;modify=20201305120000; y", true, 'F', false, "y", 0,
       std::nullopt},
      // Not lines of facts: a LIST line, no name, no "=".
      {"-rw-r--r-- 1 ftp ftp 10 Mar 3 1999 name", false, 0, false, "", 0, std::nullopt},
      {"type=file;size=1;", false, 0, false, "", 0, std::nullopt},
      {"type=file;size=1; ", false, 0, false, "", 0, std::nullopt},
      {"typefile; name", false, 0, false, "", 0, std::nullopt},
      {"=file; name", false, 0, false, "", 0, std::nullopt},
      {"", false, 0, false, "", 0, std::nullopt},
  };
  for (const MlsdCase& c : cases) {
    TFileItem item;
    item.Name = "untouched";
    // A wrong answer here ends the test, as the fields below would then have no meaning.
    ASSERT_EQ(ParseMlsdLine(c.line, item), c.added) << c.line;
    if (!c.added) {
      EXPECT_EQ(item.Name, "untouched") << c.line;
      continue;
    }
    EXPECT_EQ(static_cast<char>(item.Kind), c.kind) << c.line;
    EXPECT_EQ(item.Link, c.link) << c.line;
    EXPECT_EQ(item.Name, c.name) << c.line;
    EXPECT_EQ(item.Size, c.size) << c.line;
    EXPECT_EQ(item.Modified, c.modified) << c.line;
  }
}

TEST(MlsdParserTest, TheUnixModeFactReadsAsAUnixListingsMode) {
  // The leading letter comes from the type fact and the rest from the octal digits: in 640, 6 is
  // rw-, 4 is r-- and 0 is ---. The leading 4 of 4755 is left out of the text. A prefix "0o" is
  // accepted, while "0x" or a digit 8 leaves the mode empty, though the line itself is still
  // added.
  const std::pair<const char*, const char*> cases[] = {
      {"type=dir;UNIX.mode=0755; pub", "drwxr-xr-x"},
      {"type=file;unix.mode=640; a", "-rw-r-----"},
      {"type=OS.unix=symlink;unix.mode=0777; l", "lrwxrwxrwx"},
      {"type=file;unix.mode=4755; setuid", "-rwxr-xr-x"},
      {"type=file;unix.mode=0o644; pyftpdlib", "-rw-r--r--"},
      {"type=file;unix.mode=0o; only the prefix", ""},
      {"type=file;unix.mode=0x644; bad", ""},
      {"type=file;unix.mode=0789; bad", ""},
      {"type=file;unix.mode=; empty", ""},
      {"type=file; none", ""},
  };
  for (const auto& [line, mode] : cases) {
    TFileItem item;
    ASSERT_TRUE(ParseMlsdLine(line, item)) << line;
    EXPECT_EQ(item.Mode, mode) << line;
  }
}

TEST(MlsdParserTest, TheFormOfFactsIsToldApartFromOtherListings) {
  // Only the form is judged: ParseMlsdLine refuses this cdir entry, yet it still marks the listing
  // as MLSD.
  EXPECT_TRUE(IsMlsdLine("type=cdir; /pub"));
  EXPECT_TRUE(IsMlsdLine("x=; name"));
  EXPECT_FALSE(IsMlsdLine("drwxr-xr-x 2 ftp ftp 512 Jan 5 12:00 pub"));
  EXPECT_FALSE(IsMlsdLine("12-31-20  10:00PM  <DIR>  pub"));
  EXPECT_FALSE(IsMlsdLine("garbage"));
}

TEST(ServerFeaturesTest, WordsAreMatchedWithoutCaseAndKeepTheirParameters) {
  // The blank in front of each reply line is not part of the word, and a query may use either
  // case.
  TServerFeatures features = TServerFeatures::FromReply(
      {" MLST type*;size*;modify*;", " utf8", " REST STREAM", " HASH SHA-256*;SHA-1;MD5", " SIZE"});
  EXPECT_TRUE(features.Mlsd());
  EXPECT_TRUE(features.Utf8());
  EXPECT_TRUE(features.RestStream());
  EXPECT_TRUE(features.Has("size"));
  EXPECT_FALSE(features.Has("MFMT"));
  EXPECT_EQ(features.Parameters("hash"), "SHA-256*;SHA-1;MD5");
  // REST alone is not enough; the word STREAM has to follow it.
  EXPECT_FALSE(TServerFeatures::FromReply({" REST"}).RestStream());
  // A word on several lines keeps them all.
  TServerFeatures auth = TServerFeatures::FromReply({" AUTH SSL", " AUTH TLS", " PBSZ"});
  EXPECT_EQ(auth.Parameters("AUTH"), "SSL;TLS");
  EXPECT_TRUE(auth.AuthTls());
  // Parameters are compared as whole words, so "TLS-C" does not count as TLS.
  EXPECT_FALSE(TServerFeatures::FromReply({" AUTH SSL TLS-C"}).AuthTls());
  EXPECT_FALSE(TServerFeatures::FromReply({" PBSZ"}).AuthTls());
  EXPECT_TRUE(TServerFeatures::FromReply({}).Empty());
}

// "OPTS MLST" names the facts the client reads that the server lists, and
// goes only when one of them is off by default.
TEST(ServerFeaturesTest, MlstFactsAreAskedWhenOneTheClientReadsIsOff) {
  // A star marks a fact that is on by default. OPTS MLST replaces the whole set, so when one
  // wanted fact lacks its star, the starred ones must be named again: "Type;Size*;Modify*" asks
  // for all three. The order asked is fixed, whatever the server's order: "size;type*;" gives
  // "type;size;".
  const struct {
    std::string Listed; // after "MLST"
    std::string Asked;
  } cases[] = {
      // pyftpdlib
      {"type*;perm*;size*;modify*;unique*;unix.mode;unix.uid;unix.gid;",
       "type;size;modify;UNIX.mode;"},
      {"type*;size*;modify*;UNIX.mode*;", ""},
      {"type*;size*;modify*;perm;unique;", ""}, // only facts the client does not read are off
      {"Type;Size*;Modify*", "type;size;modify;"},
      {"size;type*;", "type;size;"}, // only the listed ones
      {"perm;unique;", ""},
      {"", ""},
      {";;*;", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Listed);
    EXPECT_EQ(TServerFeatures::FromReply({" MLST " + c.Listed}).MlstFactsToAsk(), c.Asked);
  }
  // A server that does not list MLST at all gets no request either.
  EXPECT_EQ(TServerFeatures::FromReply({" UTF8"}).MlstFactsToAsk(), "");
}

} // namespace
