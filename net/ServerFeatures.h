#pragma once

#include <map>
#include <string>
#include <vector>

// What a server lists in its reply to FEAT: one feature per line, a word
// and what follows it ("MLST type*;size*;modify*;", "REST STREAM",
// "HASH SHA-256*;SHA-1;MD5").
class TServerFeatures {
public:
  // The lines between the reply's first and last line; the words are
  // matched without letter case. A word on several lines keeps all their
  // parameters, joined by ";".
  static TServerFeatures FromReply(const std::vector<std::string>& lines);

  bool Has(const std::string& word) const;
  // What follows the word, as the server wrote it; empty when not listed.
  std::string Parameters(const std::string& word) const;
  // Machine-readable listings (MLSD comes with MLST).
  bool Mlsd() const { return Has("MLST"); }
  bool Utf8() const { return Has("UTF8"); }
  // "AUTH TLS", "AUTH TLS;SSL", "AUTH SSL TLS", or "AUTH SSL" and "AUTH TLS"
  // on lines of their own.
  bool AuthTls() const;
  // REST with STOR and RETR ("REST STREAM").
  bool RestStream() const;
  // The argument of "OPTS MLST" that turns on the facts of MLSD this client
  // reads (type, size, modify, UNIX.mode; those the server lists), when one
  // of them is listed as off by default (without its "*"); empty when the
  // server's choice already holds them all, or it lists none of them.
  std::string MlstFactsToAsk() const;
  bool Empty() const { return FFeatures.empty(); }

private:
  std::map<std::string, std::string> FFeatures;
};
