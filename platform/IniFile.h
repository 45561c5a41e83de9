#pragma once

#include <string>
#include <utility>
#include <vector>

// A section with its keys and values in order, for writing a file whole.
struct TIniSection {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Values;
};

// An INI file with the semantics of the classic private-profile functions:
// section and key names match without letter case, every read sees the file as
// it is on disk, every write rewrites the file at once (other sections and keys
// and their order kept, a new key appended at the end of its section, a new
// section at the end of the file), lines end in CR LF, and a key that is present
// with an empty value reads as empty rather than as the default. Blanks at the
// ends of names and values are not part of them; a value in double quotes
// reads without them, which is how a value with such blanks is written.
class TIniFile {
public:
  explicit TIniFile(std::string fileName);

  const std::string& FileName() const { return FFileName; }

  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& defaultValue) const;
  // A value that is not a decimal integer (after optional blanks and sign)
  // gives the default.
  int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
  bool ValueExists(const std::string& section, const std::string& key) const;
  bool SectionExists(const std::string& section) const;
  // The key names of a section in file order.
  std::vector<std::string> ReadSection(const std::string& section) const;
  // The section names in file order (the first of duplicates only).
  std::vector<std::string> ReadSections() const;
  // False when the file exists but cannot be read, or is not an INI file:
  // a NUL byte, or a line that is neither blank, a comment, a section nor a key.
  bool Intact() const;

  // Writes raise Exception when the file cannot be written.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void DeleteKey(const std::string& section, const std::string& key);
  void EraseSection(const std::string& section);
  // Replaces the whole file by these sections in one write. The names and
  // values are checked as WriteString checks them, before anything is written.
  void WriteSections(const std::vector<TIniSection>& sections);

private:
  std::string FFileName;
};
