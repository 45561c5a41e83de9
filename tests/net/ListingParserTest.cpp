/*
 * Feeds single lines of FTP listings, in the Unix long form and the DOS form, to ParseListingLine
 * and checks the item that comes out. Tables of kinds, names and sizes go through ExpectParsed.
 * The date rules are tested directly through UnixListingTime and DosListingTime, and a few whole
 * lines then show that the time reaches the item. UnixListingTime takes the current time as an
 * argument, which keeps the expected values independent of the clock.
 */
#include "net/ListingParser.h"
#include "platform/FormatSize.h"

#include <gtest/gtest.h>

namespace {

// When added is false, the fields after it are not compared, so those rows carry 0 and empty texts
// as fillers.
struct ListingCase {
  const char* line;
  bool added;
  char kind; // the letter of the TFileKind
  std::string name;
  uint64_t size;
  std::string sizeText;
};

void ExpectParsed(const ListingCase& c) {
  TFileItem item;
  // A marker: a refused line must leave the caller's item with the name it had.
  item.Name = "untouched";
  bool added = ParseListingLine(c.line, item);
  // ASSERT_EQ leaves only this helper, so the caller's loop still goes on to the next line of its
  // table.
  ASSERT_EQ(added, c.added) << "line '" << c.line << "'";
  if (!added) {
    EXPECT_EQ(item.Name, "untouched") << "line '" << c.line << "'";
    return;
  }
  // The enumerators of TFileKind have letters as their values, 'D' for a directory and 'F' for a
  // file, so the cast gives the letter in the table.
  EXPECT_EQ(static_cast<char>(item.Kind), c.kind) << "line '" << c.line << "'";
  EXPECT_EQ(item.Name, c.name) << "line '" << c.line << "'";
  EXPECT_EQ(item.Size, c.size) << "line '" << c.line << "'";
  EXPECT_EQ(FormatSize(item.Size), c.sizeText) << "line '" << c.line << "'";
}

} // namespace

TEST(ListingParserTest, OnlyAnLAtTheStartMarksALink) {
  const std::pair<const char*, bool> cases[] = {
      {"lrwxrwxrwx 1 ftp ftp 6 Jan 5 12:00 link -> target", true},
      {"-rwxrwxrwl 1 ftp ftp 6 Jan 5 12:00 plain", false},
      {"drwxr-xr-x 2 ftp ftp 512 Jan 5 12:00 pub", false},
      {"12-31-20  10:00PM  <DIR>  pub", false},
  };
  for (const auto& [line, link] : cases) {
    TFileItem item;
    ASSERT_TRUE(ParseListingLine(line, item)) << line;
    EXPECT_EQ(item.Link, link) << line;
  }
}

TEST(ListingParserTest, TheDateOfAUnixLineGivesItsTime) {
  const int64_t now = 1700000000; // 2023-11-14 22:13:20 UTC
  // Clock holds either a four-digit year or a time of day, and a time of day takes its year from
  // now. 15 November 20:00 is 78400 seconds ahead, less than the 86400 of a day, and stays in
  // 2023; 25 December is further ahead and becomes 2022. "anf" spans the end of Jan and the start
  // of Feb, so a plain search in joined month names would wrongly accept it.
  const struct {
    const char *Month, *Day, *Clock;
    std::optional<int64_t> Seconds;
  } cases[] = {
      {"Mar", "3", "1999", 920419200},
      {"feb", "29", "2000", 951782400},
      {"Nov", "14", "22:13", 1699999980},
      // A time of day ahead of now (beyond a day) is of last year.
      {"Dec", "25", "10:00", 1671962400},
      {"Nov", "15", "20:00", 1700078400},
      {"Jan", "5", "12:00", 1672920000},
      {"Foo", "5", "12:00", std::nullopt},
      {"Janu", "5", "12:00", std::nullopt},
      {"Jan", "0", "12:00", std::nullopt},
      {"Jan", "32", "12:00", std::nullopt},
      {"Jan", "5", "24:00", std::nullopt},
      {"Jan", "5", "12:60", std::nullopt},
      {"Jan", "5", "12h00", std::nullopt},
      {"Jan", "5", "99", std::nullopt},
      {"anf", "5", "1999", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UnixListingTime(c.Month, c.Day, c.Clock, now), c.Seconds)
        << c.Month << " " << c.Day << " " << c.Clock;
  // Around New Year: on 1 January a December time is of the year before.
  const int64_t newYear = 1704067200; // 2024-01-01 00:00 UTC
  // 23:00 on 31 December is one hour, 3600 seconds, before the midnight in newYear.
  EXPECT_EQ(UnixListingTime("Dec", "31", "23:00", newYear), newYear - 3600);
  // Now is the last second of 2023 and the listed time one second ahead. That is within the day
  // allowed, so it gets the coming year, not the January already past.
  EXPECT_EQ(UnixListingTime("Jan", "1", "00:00", newYear - 1), newYear);
  // Now is noon on 29 February, and the result lies exactly 86400 seconds before it.
  EXPECT_EQ(UnixListingTime("Feb", "28", "12:00", 1709208000), 1709121600); // 2024-02-29
  TFileItem item;
  // A quoted owner with a blank, and below it doubled blanks, must not shift the tokens from which
  // the date is read.
  ASSERT_TRUE(ParseListingLine("-rw-r--r-- 1 \"ftp user\" ftp 10 Mar 3 1999 name", item));
  EXPECT_EQ(item.Modified, std::optional<int64_t>(920419200));
  ASSERT_TRUE(ParseListingLine("-rw-r--r-- 1 ftp ftp 10 Mar  3  1999 name", item));
  EXPECT_EQ(item.Modified, std::optional<int64_t>(920419200));
}

TEST(ListingParserTest, UnixLongFormat) {
  // The fifth token is the size and the name starts after the eighth. 3000000000 does not fit a
  // signed 32-bit number and shows as 3000000000 / 1048576 = 2861.0 mb. Twenty nines are beyond 64
  // bits, and "12k" is not a number: both give size 0, but the line is still added.
  const ListingCase cases[] = {
      {"drwxr-xr-x   2 ftp  ftp      512 Jan  5 12:00 pub", true, 'D', "pub", 512, "512   "},
      {"-rw-r--r--   1 ftp ftp  2048 Mar 3  1999 read me.txt", true, 'F', "read me.txt", 2048,
       "2 kb"},
      // Blanks after the eighth token belong to the name, except the one that ended it.
      {"-rw-r--r-- 1 ftp ftp 10 Mar 3 1999   spaced ", true, 'F', "  spaced ", 10, "10   "},
      {"total 8", false, 0, "", 0, ""},
      {"drwxr-xr-x 2 ftp ftp 512 Jan 5 12:00 .", false, 0, "", 0, ""},
      {"drwxr-xr-x 2 ftp ftp 512 Jan 5 12:00 ..", true, 'D', "..", 512, "512   "},
      {"lrwxrwxrwx 1 ftp ftp 6 Jan 5 12:00 link -> target", true, 'F', "link -> target", 6, "6   "},
      // Only a lower-case d anywhere in the first field makes a directory.
      {"Drwxr-xr-x 2 ftp ftp 512 Jan 5 12:00 upper", true, 'F', "upper", 512, "512   "},
      {"-rwxr-xr-d 2 ftp ftp 512 Jan 5 12:00 odd", true, 'D', "odd", 512, "512   "},
      // 64-bit sizes.
      {"-rw-r--r-- 1 ftp ftp 3000000000 Jan 5 12:00 big.iso", true, 'F', "big.iso", 3000000000ULL,
       "2861.0 mb"},
      {"-rw-r--r-- 1 ftp ftp 99999999999999999999 Jan 5 12:00 huge", true, 'F', "huge", 0, "0   "},
      {"-rw-r--r-- 1 ftp ftp 12k Jan 5 12:00 notnum", true, 'F', "notnum", 0, "0   "},
      // Nothing after the eighth token, or a line cut short.
      {"-rw-r--r-- 1 ftp ftp 10 Mar 3 1999", false, 0, "", 0, ""},
      {"-rw-r--r-- 1 ftp ftp 10 Mar 3 1999 ", false, 0, "", 0, ""},
      {"-rw-r--r-- 1 ftp ftp", false, 0, "", 0, ""},
      {"", false, 0, "", 0, ""},
      // Other blanks are skipped before a token but do not end one.
      {"\t-rw-r--r-- 1 ftp ftp 7 Mar 3 1999 tabbed", true, 'F', "tabbed", 7, "7   "},
      {"-rw-r--r--\t1 ftp ftp 7 Mar 3 1999 x", false, 0, "", 0, ""},
      {"-rw-r--r-- 1 ftp ftp 7 Mar 3 1999 \tname", true, 'F', "\tname", 7, "7   "},
      // Double quotes group a token's blanks; in the name they are text.
      {"-rw-r--r-- 1 \"ftp user\" ftp 10 Mar 3 1999 name", true, 'F', "name", 10, "10   "},
      {"-rw-r--r-- 1 ftp ftp 10 Mar 3 1999 say \"hi\".txt", true, 'F', "say \"hi\".txt", 10,
       "10   "},
      {"d\"rw x\" 1 ftp ftp 10 Mar 3 1999 grouped", true, 'D', "grouped", 10, "10   "},
  };
  for (const ListingCase& c : cases)
    ExpectParsed(c);
}

TEST(ListingParserTest, DosFormat) {
  // Date, time, then <DIR> or a size, and the rest is the name with its blanks. A folder gets size
  // 0. As in the Unix form, "." is refused and ".." is kept.
  const ListingCase cases[] = {
      {"12-31-20  10:00PM       <DIR>          pub", true, 'D', "pub", 0, "0   "},
      {"12-31-20  10:00PM  1234 name", true, 'F', "name", 1234, "1 kb"},
      {"01-02-2021  09:15AM            5000000 with blanks.txt", true, 'F', "with blanks.txt",
       5000000, "4.8 mb"},
      {"12-31-20  10:00PM  3000000000 big.iso", true, 'F', "big.iso", 3000000000ULL, "2861.0 mb"},
      {"12-31-20  22:00  <DIR>  late", true, 'D', "late", 0, "0   "},
      {"12-31-20  10:00PM  <DIR>  .", false, 0, "", 0, ""},
      {"12-31-20  10:00PM  <DIR>  ..", true, 'D', "..", 0, "0   "},
      {"12-31-20  10:00PM  <DIR>", false, 0, "", 0, ""},
  };
  for (const ListingCase& c : cases)
    ExpectParsed(c);
}

TEST(ListingParserTest, TheDateOfADosLineGivesItsTime) {
  // With AM or PM the hour must be 1 to 12, and 12 counts as 0 before PM adds 12: 12:30AM is 00:30
  // and 12:30PM is 12:30, 43200 seconds later. Without the suffix the clock runs to 23:59. Days
  // are checked against their month, so 29 February passes in 2024 but not in 2023.
  const struct {
    const char *Date, *Clock;
    std::optional<int64_t> Seconds;
  } cases[] = {
      {"01-15-24", "03:04PM", 1705331040}, // 2024-01-15 15:04 UTC
      {"01-15-2024", "15:04", 1705331040},   {"1-5-2024", "3:04pm", 1704467040},
      {"01-15-24", "12:30AM", 1705278600}, // half past midnight
      {"01-15-24", "12:30PM", 1705321800}, // half past noon
      {"12-31-69", "11:59PM", -60},        // 69 is of the 1900s
      {"01-01-68", "00:00", 3092601600},   // 68 of the 2000s
      {"02-29-2024", "10:00", 1709200800},   {"02-29-2023", "10:00", std::nullopt},
      {"04-31-24", "10:00", std::nullopt},   {"13-01-24", "10:00", std::nullopt},
      {"00-01-24", "10:00", std::nullopt},   {"01-00-24", "10:00", std::nullopt},
      {"01-15-124", "10:00", std::nullopt},  {"01-15-24", "24:00", std::nullopt},
      {"01-15-24", "13:00PM", std::nullopt}, {"01-15-24", "00:10AM", std::nullopt},
      {"01-15-24", "10:60", std::nullopt},   {"01-15-24", "10:00XM", std::nullopt},
      {"01-15-24", "1000", std::nullopt},    {"0115-24", "10:00", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DosListingTime(c.Date, c.Clock), c.Seconds) << c.Date << " " << c.Clock;
  TFileItem item;
  ASSERT_TRUE(ParseListingLine("01-15-24  03:04PM       <DIR>          name", item));
  EXPECT_EQ(item.Modified, std::optional<int64_t>(1705331040));
  // The same minute with a four-digit year and a 24-hour clock must give the same time.
  ASSERT_TRUE(ParseListingLine("01-15-2024 15:04 1234 name", item));
  EXPECT_EQ(item.Modified, std::optional<int64_t>(1705331040));
  EXPECT_EQ(item.Size, 1234u);
}

// In the first row "77" is the fifth token and "name" follows the eighth, so the Unix rule finds a
// size and a name. The second row has only four tokens, too few for that rule.
TEST(ListingParserTest, DateLikeLinesThatAreNotDosFallBackToTheUnixRule) {
  // The third field is neither <DIR> nor a size: the Unix token rule reads the line.
  const ListingCase cases[] = {
      {"12-31-20 10:00PM ab c 77 e f g name", true, 'F', "name", 77, "77   "},
      {"1-2-3 10:00PM 5 name", false, 0, "", 0, ""},
  };
  for (const ListingCase& c : cases)
    ExpectParsed(c);
}

TEST(ListingParserTest, SafeLocalNameStaysInsideItsFolder) {
  // Each slash becomes an underscore, so "../../etc/passwd" turns into a single name instead of a
  // path. Dots are replaced only where they are the whole name "." or "..", which would mean a
  // folder; "..." and ".hidden" are ordinary names. An empty name becomes "_", as joining it to a
  // folder would give the folder itself.
  const std::pair<std::string, std::string> cases[] = {
      {"read me.txt", "read me.txt"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"a/b", "a_b"},
      {".", "_"},
      {"..", "__"},
      {"", "_"},
      {"...", "..."},
      {".hidden", ".hidden"},
  };
  for (const auto& [listed, local] : cases)
    EXPECT_EQ(SafeLocalName(listed), local) << "name '" << listed << "'";
}
