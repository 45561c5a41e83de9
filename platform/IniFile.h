#pragma once

#include <string>
#include <vector>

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

  // Writes raise Exception when the file cannot be written.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);
  void WriteInteger(const std::string& section, const std::string& key, int value);
  void DeleteKey(const std::string& section, const std::string& key);
  void EraseSection(const std::string& section);

private:
  std::string FFileName;
};
