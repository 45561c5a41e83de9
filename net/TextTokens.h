#pragma once

#include <string>

// Splits `source` at the first occurrence of `delimiter` (case-sensitive; an
// empty delimiter is never found). Found: `head` is the text before it and the
// source loses head and delimiter. Not found: head is all, the source empties.
void SplitOff(std::string& source, const std::string& delimiter, std::string& head);

// Takes the next token from `source`: leading blanks (space, tab, backspace,
// CR, LF) and delimiters are skipped, double quotes group text and a doubled
// quote inside quotes stands for one. The delimiter that ends the token stays
// at the front of the source.
void NextToken(std::string& source, const std::string& delimiters, std::string& token);
// The blanks NextToken skips before a token.
inline bool IsTokenBlank(char c) {
  return c == ' ' || c == '\t' || c == '\b' || c == '\r' || c == '\n';
}

// True when the text holds a CR or LF: sent on a command line, it would end
// the line early and let the rest pass as another command.
bool HasLineBreak(const std::string& text);

// True when the text holds a control character: a byte below 32 (CR, LF and
// NUL among them) or 127. Bytes of 128 and above are text (UTF-8).
bool HasControlCharacter(const std::string& text);

// The text without the blanks and control characters (bytes up to 32) at
// either end.
std::string TrimControls(const std::string& text);

// A port number is a whole number from 0 to 65535; a larger one would be
// truncated to 16 bits by the socket.
bool IsPortNumber(long long value);

// Blanks, an optional sign and decimal digits naming a port number; anything
// else gives `fallback`.
int ParsePort(const std::string& text, int fallback);

struct THostPort {
  std::string Host;
  int Port = 0;
};

// How much of the text after the host's ":" names the port: up to any
// further ":", or all the rest (shortcut files).
enum class TPortText { UpToColon, Rest };

// "host:port": the host before the first ":", the port after it
// (`defaultPort` when missing, 0 or not a port number). An IPv6 address takes
// brackets, "[2001:db8::1]:21"; an IPv6 address alone, without brackets, is
// a host ("::1", "fe80::1%eth0"). Brackets that do not enclose the host
// raise an error naming the text.
THostPort ParseHostPort(const std::string& text, int defaultPort,
                        TPortText portText = TPortText::UpToColon);

// The text ParseHostPort reads back: "host:port", "[2001:db8::1]:21".
std::string FormatHostPort(const std::string& host, int port);
