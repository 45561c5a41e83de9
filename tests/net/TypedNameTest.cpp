/*
 * Checks names typed by a user before they are sent to a server: TypedNameProblem returns the
 * complaint as text, empty for a good name, and CheckTypedName raises the same text as an error.
 */
#include "net/TypedName.h"
#include "ErrorOf.h"

#include <gtest/gtest.h>

#include <string>

TEST(TypedNameTest, RefusesWhatIsNoPlainNameAndTakesTheRest) {
  const struct {
    // A std::string, so that a NUL inside the name survives; that case must give its length, 5, or
    // the name would end at "nul".
    std::string Name;
    const char* Problem; // empty: the name may be sent
  } cases[] = {
      {"", "Please type a name"},
      {".", "The name '.' stands for a folder that is already there"},
      {"..", "The name '..' stands for a folder that is already there"},
      {"a/b", "A name cannot hold \"/\": it would name a file in another folder"},
      {"/", "A name cannot hold \"/\": it would name a file in another folder"},
      {"../up", "A name cannot hold \"/\": it would name a file in another folder"},
      {"new\r\nDELE x", "A name cannot hold a control character (a tab, a line break or the like)"},
      {"tab\there", "A name cannot hold a control character (a tab, a line break or the like)"},
      {std::string("nul\0x", 5),
       "A name cannot hold a control character (a tab, a line break or the like)"},
      {"del\x7f", "A name cannot hold a control character (a tab, a line break or the like)"},
      {"new folder", ""},
      {"...", ""},
      {".hidden", ""},
      {" lead and trail ", ""},
      {"Grüße-日本", ""},
      {"back\\slash", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TypedNameProblem(c.Name), c.Problem) << c.Name;
    // A good name has an empty problem, which has to match ErrorOf's "(no error)" here.
    EXPECT_EQ(ErrorOf([&] { CheckTypedName(c.Name); }), *c.Problem ? c.Problem : "(no error)")
        << c.Name;
  }
}
