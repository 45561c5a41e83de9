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
