#include "platform/IniFile.h"

#include "platform/Exception.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Read-modify-write of one file must not interleave between two objects.
std::mutex FileMutex;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string Trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin]))
    ++begin;
  while (end > begin && IsBlank(text[end - 1]))
    --end;
  return text.substr(begin, end - begin);
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i]))
      return false;
  return true;
}

// One line of the file as it stood, with what it means. Junk lines (neither
// a section nor a key) are written back as they came.
struct Line {
  enum Kind { Other, Section, Key } kind = Other;
  std::string text;  // the line without its line end
  std::string name;  // section or key name, trimmed
  std::string value; // key value, trimmed
};

Line ParseLine(const std::string& text) {
  Line line;
  line.text = text;
  std::string trimmed = Trim(text);
  if (trimmed.empty() || trimmed[0] == ';')
    return line;
  if (trimmed[0] == '[') {
    std::size_t close = trimmed.find(']');
    if (close != std::string::npos) {
      line.kind = Line::Section;
      line.name = Trim(trimmed.substr(1, close - 1));
    }
    return line;
  }
  std::size_t equals = trimmed.find('=');
  if (equals == std::string::npos)
    return line;
  std::string key = Trim(trimmed.substr(0, equals));
  if (key.empty())
    return line;
  line.kind = Line::Key;
  line.name = key;
  line.value = Trim(trimmed.substr(equals + 1));
  // Quotes keep blanks at the ends of a value; they are not part of it.
  if (line.value.size() >= 2 && line.value.front() == '"' && line.value.back() == '"')
    line.value = line.value.substr(1, line.value.size() - 2);
  return line;
}

// The value as a key line holds it: quoted when reading it bare would lose
// blanks at its ends or a pair of quotes around it.
std::string StoredValue(const std::string& value) {
  const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
  return quoted || Trim(value) != value ? '"' + value + '"' : value;
}

// The whole file; false with errno set when it exists but cannot be read.
bool ReadFileText(const std::string& fileName, std::string& text) {
  text.clear();
  int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT;
  char buffer[16384];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      int error = errno;
      close(fd);
      errno = error;
      return n == 0;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

[[noreturn]] void FailWrite(const std::string& fileName, const std::string& why) {
  throw Exception("Cannot write the file '" + fileName + "': " + why);
}

// The file parsed into lines; a missing file is empty.
class IniContent {
public:
  // For reading: a file that cannot be read gives the defaults, as if missing.
  explicit IniContent(const std::string& fileName) {
    std::string text;
    ReadFileText(fileName, text);
    Parse(text);
  }

  // For a write: one that cannot be read is refused, since rewriting it would
  // keep only the keys being written.
  static IniContent FromText(const std::string& text) {
    IniContent content;
    content.Parse(text);
    return content;
  }

  static IniContent ForWrite(const std::string& fileName) {
    std::string text;
    if (!ReadFileText(fileName, text))
      FailWrite(fileName, std::string("the file cannot be read (") + std::strerror(errno) + ")");
    IniContent content;
    content.Parse(text);
    return content;
  }

  // Index of the section line, or npos. The first of duplicate sections
  // counts. Names are found as they are written: without blanks at the ends.
  std::size_t FindSection(const std::string& section) const {
    const std::string name = Trim(section);
    for (std::size_t i = 0; i < FLines.size(); ++i)
      if (FLines[i].kind == Line::Section && SameName(FLines[i].name, name))
        return i;
    return npos;
  }

  // One past the last line belonging to the section that starts at `start`.
  std::size_t SectionEnd(std::size_t start) const {
    std::size_t i = start + 1;
    while (i < FLines.size() && FLines[i].kind != Line::Section)
      ++i;
    return i;
  }

  std::size_t FindKey(const std::string& section, const std::string& key) const {
    std::size_t start = FindSection(section);
    if (start == npos)
      return npos;
    const std::string name = Trim(key);
    for (std::size_t i = start + 1, end = SectionEnd(start); i < end; ++i)
      if (FLines[i].kind == Line::Key && SameName(FLines[i].name, name))
        return i;
    return npos;
  }

  const Line& At(std::size_t index) const { return FLines[index]; }

  std::vector<std::string> Sections() const {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < FLines.size(); ++i)
      if (FLines[i].kind == Line::Section && FindSection(FLines[i].name) == i)
        names.push_back(FLines[i].name);
    return names;
  }

  // No line is junk: each is blank, a comment, a section or a key.
  bool AllLinesMeaningful() const {
    for (const Line& line : FLines) {
      const std::string trimmed = Trim(line.text);
      if (line.kind == Line::Other && !trimmed.empty() && trimmed[0] != ';')
        return false;
    }
    return true;
  }

  static IniContent Empty() { return {}; }

  std::vector<std::string> Keys(const std::string& section) const {
    std::vector<std::string> keys;
    std::size_t start = FindSection(section);
    if (start == npos)
      return keys;
    for (std::size_t i = start + 1, end = SectionEnd(start); i < end; ++i)
      if (FLines[i].kind == Line::Key)
        keys.push_back(FLines[i].name);
    return keys;
  }

  void SetValue(const std::string& section, const std::string& key, const std::string& value) {
    std::size_t index = FindKey(section, key);
    if (index != npos) {
      // The existing spelling of the key stays.
      FLines[index] = ParseLine(FLines[index].name + "=" + StoredValue(value));
      return;
    }
    Line line = ParseLine(key + "=" + StoredValue(value));
    std::size_t start = FindSection(section);
    if (start == npos) {
      if (!FLines.empty() && !Trim(FLines.back().text).empty())
        FLines.push_back(ParseLine(""));
      FLines.push_back(ParseLine("[" + section + "]"));
      FLines.push_back(line);
      return;
    }
    // After the last non-empty line of the section, so blank separators stay
    // in front of the next section.
    std::size_t insert = SectionEnd(start);
    while (insert > start + 1 && Trim(FLines[insert - 1].text).empty())
      --insert;
    FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(insert), line);
  }

  bool RemoveKey(const std::string& section, const std::string& key) {
    std::size_t index = FindKey(section, key);
    if (index == npos)
      return false;
    FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
  }

  bool RemoveSection(const std::string& section) {
    std::size_t start = FindSection(section);
    if (start == npos)
      return false;
    FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(start),
                 FLines.begin() + static_cast<std::ptrdiff_t>(SectionEnd(start)));
    return true;
  }

  std::string Text() const {
    std::string text;
    for (const Line& line : FLines) {
      text += line.text;
      text += "\r\n";
    }
    return text;
  }

  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
  IniContent() = default;

  void Parse(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      std::size_t next = end == std::string::npos ? text.size() : end + 1;
      std::size_t stop = end == std::string::npos ? text.size() : end;
      if (stop > start && text[stop - 1] == '\r')
        --stop;
      FLines.push_back(ParseLine(text.substr(start, stop - start)));
      start = next;
    }
  }

  std::vector<Line> FLines;
};

// A symbolic link is followed, so the link itself survives the rename.
std::string TargetPath(const std::string& fileName) {
  struct stat info {};
  if (lstat(fileName.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    if (char* resolved = realpath(fileName.c_str(), nullptr)) {
      std::string target = resolved;
      free(resolved);
      return target;
    }
  }
  return fileName;
}

// Writes all of `text` to `fd`; errno on failure.
bool WriteAll(int fd, const std::string& text) {
  std::size_t written = 0;
  while (written < text.size()) {
    ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      if (n == 0)
        errno = EIO;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// The file's own write permission, also for root, who could otherwise write
// any file: a file without a single write bit is read-only.
bool IsReadOnly(const std::string& path, const struct stat& info) {
  return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
         faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

// The last resort when no file can be made beside it (a folder the user may
// not write): an existing writable file is rewritten where it stands.
void WriteInPlace(const std::string& fileName, const std::string& target, const std::string& text) {
  int fd = open(target.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    FailWrite(fileName, std::strerror(errno));
  if (!WriteAll(fd, text) || ftruncate(fd, static_cast<off_t>(text.size())) != 0 ||
      fsync(fd) != 0) {
    int error = errno;
    close(fd);
    FailWrite(fileName, std::strerror(error));
  }
  if (close(fd) != 0)
    FailWrite(fileName, std::strerror(errno));
}

// Writes the whole file beside itself, flushes it to the disk and renames it
// into place, so a crash or a power loss leaves either the old or the new
// file, never half of one.
void ReplaceFile(const std::string& fileName, const std::string& text) {
  static std::atomic<unsigned> counter{0};
  std::string target = TargetPath(fileName);
  struct stat old {};
  const bool exists = stat(target.c_str(), &old) == 0;
  if (exists && IsReadOnly(target, old))
    FailWrite(fileName, "the file is read-only");
  std::string temp = target + ".~" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && exists && S_ISREG(old.st_mode) && (errno == EACCES || errno == EPERM)) {
    WriteInPlace(fileName, target, text);
    return;
  }
  if (fd < 0)
    FailWrite(fileName, std::strerror(errno));
  if (exists)
    fchmod(fd, old.st_mode & 07777);
  if (!WriteAll(fd, text) || fsync(fd) != 0) {
    int error = errno;
    close(fd);
    unlink(temp.c_str());
    FailWrite(fileName, std::strerror(error));
  }
  if (close(fd) != 0 || rename(temp.c_str(), target.c_str()) != 0) {
    int error = errno;
    unlink(temp.c_str());
    FailWrite(fileName, std::strerror(error));
  }
}

// A line break in a name or value would add lines of its own to the file.
void CheckWritable(const std::string& fileName, const std::string& section, const std::string& key,
                   const std::string& value) {
  auto hasBreak = [](const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
  };
  if (hasBreak(section) || hasBreak(key) || hasBreak(value))
    FailWrite(fileName, "a section, key or value holds a line break");
  if (section.find(']') != std::string::npos || key.find('=') != std::string::npos ||
      Trim(key).empty() || Trim(key)[0] == '[' || Trim(key)[0] == ';')
    FailWrite(fileName, "invalid section or key name");
}

// An optional sign and decimal digits, nothing else, within the range of int.
bool ParseDecimal(const std::string& text, int& value) {
  std::size_t digits = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  if (digits == text.size() || text.find_first_not_of("0123456789", digits) != std::string::npos)
    return false;
  errno = 0;
  long long parsed = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX)
    return false;
  value = static_cast<int>(parsed);
  return true;
}

} // namespace

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  std::lock_guard<std::mutex> guard(FileMutex);
  IniContent content(FFileName);
  std::size_t index = content.FindKey(section, key);
  return index == IniContent::npos ? defaultValue : content.At(index).value;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key,
                          int defaultValue) const {
  int value = 0;
  return ParseDecimal(ReadString(section, key, ""), value) ? value : defaultValue;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  std::lock_guard<std::mutex> guard(FileMutex);
  return IniContent(FFileName).FindKey(section, key) != IniContent::npos;
}

bool TIniFile::SectionExists(const std::string& section) const {
  std::lock_guard<std::mutex> guard(FileMutex);
  return IniContent(FFileName).FindSection(section) != IniContent::npos;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section) const {
  std::lock_guard<std::mutex> guard(FileMutex);
  return IniContent(FFileName).Keys(section);
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::lock_guard<std::mutex> guard(FileMutex);
  return IniContent(FFileName).Sections();
}

bool TIniFile::Intact() const {
  std::lock_guard<std::mutex> guard(FileMutex);
  std::string text;
  if (!ReadFileText(FFileName, text))
    return false;
  return text.find('\0') == std::string::npos && IniContent::FromText(text).AllLinesMeaningful();
}

void TIniFile::WriteSections(const std::vector<TIniSection>& sections) {
  for (const TIniSection& section : sections)
    for (const auto& [key, value] : section.Values)
      CheckWritable(FFileName, section.Name, key, value);
  IniContent content = IniContent::Empty();
  for (const TIniSection& section : sections)
    for (const auto& [key, value] : section.Values)
      content.SetValue(Trim(section.Name), Trim(key), value);
  std::lock_guard<std::mutex> guard(FileMutex);
  ReplaceFile(FFileName, content.Text());
}

void TIniFile::WriteString(const std::string& section, const std::string& key,
                           const std::string& value) {
  CheckWritable(FFileName, section, key, value);
  std::lock_guard<std::mutex> guard(FileMutex);
  IniContent content = IniContent::ForWrite(FFileName);
  content.SetValue(Trim(section), Trim(key), value);
  ReplaceFile(FFileName, content.Text());
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key) {
  std::lock_guard<std::mutex> guard(FileMutex);
  IniContent content = IniContent::ForWrite(FFileName);
  if (content.RemoveKey(section, key))
    ReplaceFile(FFileName, content.Text());
}

void TIniFile::EraseSection(const std::string& section) {
  std::lock_guard<std::mutex> guard(FileMutex);
  IniContent content = IniContent::ForWrite(FFileName);
  if (content.RemoveSection(section))
    ReplaceFile(FFileName, content.Text());
}
