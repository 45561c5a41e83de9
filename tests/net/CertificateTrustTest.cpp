// The trust decision about a server's certificate, without a server.
#include "net/CertificateTrust.h"
#include "net/TrustStore.h"

#include <gtest/gtest.h>

namespace {

// One row of the verdict table: the facts handed to DecideTrust and the verdict expected. Name
// becomes the end of the generated test's name, so it must be unique and hold only letters, digits
// and underscores, as googletest demands.
struct DecideCase {
  const char* Name;
  bool Verified;
  const char* Fingerprint;
  const char* Stored;
  bool TrustedForRun;
  bool CanAsk;
  TTrustVerdict Verdict;
};

class DecideTrustTest : public testing::TestWithParam<DecideCase> {};

TEST_P(DecideTrustTest, GivesTheVerdict) {
  const DecideCase& c = GetParam();
  // The braces fill the facts by position. Fingerprint and Stored have the same type, as do the
  // flags, so a swapped pair would still compile and test the wrong case.
  TTrustFacts facts{c.Verified, c.Fingerprint, c.Stored, c.TrustedForRun, c.CanAsk};
  EXPECT_EQ(DecideTrust(facts), c.Verdict);
}

using V = TTrustVerdict;
// Rows differ in few facts to show which one decides. With "AA" presented, an empty Stored means
// unknown and "BB" means changed; either is asked about when CanAsk is set and refused otherwise.
// A verified certificate is accepted even over a stored "BB", while an empty fingerprint is
// refused even with TrustedForRun set.
INSTANTIATE_TEST_SUITE_P(
    Facts, DecideTrustTest,
    testing::Values(
        DecideCase{"Verified", true, "AA", "", false, false, V::Accept},
        DecideCase{"VerifiedThoughAnotherWasStored", true, "AA", "BB", false, true, V::Accept},
        DecideCase{"StoredMatches", false, "AA", "AA", false, false, V::Accept},
        DecideCase{"TrustedForThisRun", false, "AA", "", true, false, V::Accept},
        DecideCase{"UnknownAsked", false, "AA", "", false, true, V::AskUntrusted},
        DecideCase{"UnknownNobodyToAsk", false, "AA", "", false, false, V::Refuse},
        DecideCase{"ChangedAsked", false, "AA", "BB", false, true, V::AskChanged},
        DecideCase{"ChangedNobodyToAsk", false, "AA", "BB", false, false, V::Refuse},
        DecideCase{"NoCertificateAtAll", false, "", "", false, true, V::Refuse},
        DecideCase{"NoCertificateIsNeverTrusted", false, "", "", true, false, V::Refuse}),
    [](const auto& info) { return std::string(info.param.Name); });

// The steps share one store and build on each other, so their order matters.
TEST(TrustAnswerTest, RecordsTheAnswerInTheStore) {
  TTrustStore store;
  std::vector<std::string> written;
  store.OnStore = [&](const std::string& key, const std::string& fingerprint) {
    written.push_back(key + "=" + fingerprint);
  };
  EXPECT_FALSE(ApplyTrustAnswer(TTrustAnswer::Cancel, store, "h:21", "AA"));
  EXPECT_TRUE(ApplyTrustAnswer(TTrustAnswer::ConnectOnce, store, "h:21", "AA"));
  EXPECT_TRUE(store.TrustedForRun("h:21", "AA"));
  // Trust for the run belongs to the whole key: the same host and fingerprint on another port is
  // not covered.
  EXPECT_FALSE(store.TrustedForRun("h:990", "AA"));
  EXPECT_EQ(store.Stored("h:21"), "");
  EXPECT_TRUE(ApplyTrustAnswer(TTrustAnswer::TrustAlways, store, "h:21", "BB"));
  EXPECT_EQ(store.Stored("h:21"), "BB");
  // A single entry shows that neither Cancel nor ConnectOnce reached OnStore.
  EXPECT_EQ(written, std::vector<std::string>{"h:21=BB"});
}

TEST(CertificateReportTest, NamesTheProblemAndEveryDetail) {
  // The values go in by position, with the verification error last, yet the report prints that
  // error first, as the reason.
  TTlsCertificate certificate{"CN=a",
                              "CN=b",
                              "Jan  1 00:00:00 2026 GMT",
                              "Jan  2 00:00:00 2026 GMT",
                              "AB:CD",
                              "certificate has expired"};
  std::string untrusted = CertificateReport(certificate, TTrustVerdict::AskUntrusted, "h:21");
  EXPECT_EQ(untrusted, "The certificate of h:21 could not be verified.\r\r"
                       "Reason: certificate has expired\rSubject: CN=a\rIssuer: CN=b\r"
                       "Valid from: Jan  1 00:00:00 2026 GMT\rValid until: Jan  2 00:00:00 2026 "
                       "GMT\rSHA-256 fingerprint: AB:CD");
  std::string changed = CertificateReport(certificate, TTrustVerdict::AskChanged, "h:21");
  EXPECT_EQ(changed.find("The certificate of h:21 has changed since you trusted it. This may "
                         "mean that someone is intercepting the connection."),
            0u);
}

// The server chose the fields: a line break in one must not show a line of
// its own that looks like another field.
TEST(CertificateReportTest, LineBreaksInAFieldShowAsEscapes) {
  // E2 80 A8, E2 80 A9 and C2 85 are the UTF-8 forms of U+2028, U+2029 and U+0085. The literals
  // are split before "1" and "2" because a hex escape would otherwise take the digit in as well.
  TTlsCertificate certificate{"CN=a\rSHA-256 fingerprint: 00:11",
                              "CN=b\nx\v\f",
                              "Jan\xE2\x80\xA8"
                              "1",
                              "Jan\xE2\x80\xA9"
                              "2\xC2\x85",
                              "AB:CD",
                              "bad\r"};
  // The server's name is escaped too. The bare \r left in the expected text are the report's own
  // line ends.
  EXPECT_EQ(CertificateReport(certificate, TTrustVerdict::AskUntrusted, "h\r:21"),
            "The certificate of h\\r:21 could not be verified.\r\r"
            "Reason: bad\\r\rSubject: CN=a\\rSHA-256 fingerprint: 00:11\rIssuer: CN=b\\nx\\v\\f\r"
            "Valid from: Jan\\u20281\rValid until: Jan\\u20292\\u0085\rSHA-256 fingerprint: AB:CD");
}

} // namespace

// Key joins host and port without brackets, and ServerName splits at the last colon: "::1:2:121"
// gives host "::1:2" and port 121. Brackets appear only around a host that itself holds a colon.
TEST(TrustStoreTest, EachKeyNamesOneServerInTheFormTheUserReads) {
  const struct {
    const char* Host;
    unsigned Port;
    const char* Key;
    const char* Shown;
  } cases[] = {
      {"127.0.0.1", 2121, "127.0.0.1:2121", "127.0.0.1:2121"},
      {"ftp.example.org", 21, "ftp.example.org:21", "ftp.example.org:21"},
      {"::1", 2121, "::1:2121", "[::1]:2121"},
      // Another server whose key text would read alike without the last-colon rule.
      {"::1:2", 121, "::1:2:121", "[::1:2]:121"},
      {"fe80::1%eth0", 990, "fe80::1%eth0:990", "[fe80::1%eth0]:990"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TTrustStore::Key(c.Host, c.Port), c.Key);
    EXPECT_EQ(TTrustStore::ServerName(c.Key), c.Shown);
  }
  TTlsCertificate certificate;
  // The report takes the key but shows the bracketed form; 35 is the length of the expected
  // beginning.
  EXPECT_EQ(CertificateReport(certificate, TTrustVerdict::AskUntrusted, "::1:2121").substr(0, 35),
            "The certificate of [::1]:2121 could");
  // A key not written by Key is shown as it stands.
  EXPECT_EQ(TTrustStore::ServerName("no port"), "no port");
}
