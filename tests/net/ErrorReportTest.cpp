/*
 * Checks the text an error box shows for a failure on a named object. Each test throws inside
 * RunNaming, which turns the error into a TNamedError that carries a message and a detail, and
 * ErrorBoxText joins the two with a carriage return. The detail is the object, followed by the
 * server's code and words when the error was a refusal. Cancels, and messages that already name
 * their object, have to come through RunNaming as they were.
 */
#include "net/ErrorReport.h"
#include "net/ServerRefusal.h"
#include "net/SocketIdle.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The text a box shows for the error `raise` throws inside RunNaming.
std::string BoxText(const std::string& object, const std::function<void()>& raise) {
  // The handler for TNamedError stands first so that the general one sees only what RunNaming let
  // through. The prefix "(not named) " then lets a test tell the two ways apart, as the
  // certificate row of the table does.
  try {
    RunNaming(object, raise);
  } catch (const TNamedError& error) {
    return ErrorBoxText(error.Message(), error.Detail());
  } catch (const std::exception& error) {
    return std::string("(not named) ") + error.what();
  }
  return "(no error)";
}

struct ErrorCase {
  const char* Message;
  const char* Object;
  int Code; // 0: not a refusal
  // Used only when Code is not 0. With a code but no words the detail ends at the code, as in
  // "'new': 550", with no space after it.
  const char* Reply;
  const char* Expected;
};

TEST(ErrorReportTest, EachMessageGetsItsObjectAndTheServersReply) {
  const ErrorCase cases[] = {
      {"Could not connect to FTP server", "127.0.0.1:2121", 0, "",
       "Could not connect to FTP server.\r127.0.0.1:2121"},
      {"Could not connect to FTP server", "[::1]:2121", 0, "",
       "Could not connect to FTP server.\r[::1]:2121"},
      {"FTP server not responding", "ftp.example.org:21", 0, "",
       "FTP server not responding.\rftp.example.org:21"},
      {"Could not login to FTP server", "127.0.0.1:21", 530, "Authentication failed.",
       "Could not login to FTP server.\r127.0.0.1:21: 530 Authentication failed."},
      {"Could not change directory", "'private'", 550, "Not enough privileges.",
       "Could not change directory.\r'private': 550 Not enough privileges."},
      {"Could not retrieve current directory name", "[::1]:21", 421, "Timeout",
       "Could not retrieve current directory name.\r[::1]:21: 421 Timeout"},
      {"Server failed to finish DTP socket request", "'/pub'", 451, "Local error",
       "Server failed to finish DTP socket request.\r'/pub': 451 Local error"},
      {"Could not create folder", "'new'", 550, "", "Could not create folder.\r'new': 550"},
      // A message that already ends in a stop (or a bracket) gets none more.
      {"Server not responding.", "'x'", 0, "", "Server not responding.\r'x'"},
      {"Cut off (no more data)", "'x'", 0, "", "Cut off (no more data)\r'x'"},
      // A message that names its server already is not followed by it again.
      {"Connection closed: the certificate of [::1]:21 was not trusted", "[::1]:21", 0, "",
       "(not named) Connection closed: the certificate of [::1]:21 was not trusted"},
  };
  for (const ErrorCase& c : cases) {
    std::string message = c.Message;
    std::string reply = c.Reply;
    int code = c.Code;
    EXPECT_EQ(BoxText(c.Object,
                      [&] {
                        if (code)
                          throw TServerRefusal(message, code, reply);
                        throw Exception(message);
                      }),
              c.Expected)
        << c.Message;
  }
}

TEST(ErrorReportTest, ACancelAndAnErrorNamedAlreadyPassUnchanged) {
  // The type itself is checked here, because BoxText would reduce the error to text and callers
  // need to catch a cancel as a cancel.
  EXPECT_THROW(RunNaming("'a'", [] { throw TCancelled(); }), TCancelled);
  // The innermost object is the one named: a listing inside a connect names the folder.
  EXPECT_EQ(BoxText("127.0.0.1:21",
                    [] { RunNaming("'/'", [] { throw TServerRefusal("Failed", 451, "Busy"); }); }),
            "Failed.\r'/': 451 Busy");
  EXPECT_EQ(BoxText("'a'", [] {}), "(no error)");
}

TEST(ErrorReportTest, ClosingWordsKeepTheServersReply) {
  // The error is built from the server's whole last line. Code() comes from its leading number,
  // and the detail must show that 500 once, not again before the words.
  const TClosedWithWords closed("500 OOPS: vsf_sysutil_bind");
  EXPECT_EQ(closed.Code(), 500);
  EXPECT_EQ(ErrorDetail("127.0.0.1:21", closed),
            "127.0.0.1:21: 500 OOPS: vsf_sysutil_bind (the server closed the connection)");
}

} // namespace
