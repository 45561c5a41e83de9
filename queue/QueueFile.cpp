/*
 * Turns queued transfers into lines of text and back, and stores a list of them as one file.
 * QueueLine and ParseQueueLine depend on the same order of fields, since a field is known by its
 * position alone, so a change to one needs its counterpart in the other. Saving goes through a
 * side file that is renamed over the target. Loading checks the header, then parses line by line
 * and gives up the whole file at the first line that does not parse. The line parser answers
 * false; the file functions throw.
 */
#include "queue/QueueFile.h"

#include "platform/BackslashEscape.h"
#include "platform/Exception.h"
#include "platform/FileUtils.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Compared with the whole first line on reading, so a file that begins in another way counts as
// unreadable.
const char* const Header = "Quillfen transfer queue 1";

// Undoes the escaping of one field: the four characters a, backslash, t, b become a, tab, b. On
// false, `out` holds what was decoded so far.
bool Unescaped(const std::string& text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // Steps onto the escaped character, so a doubled backslash followed by n gives a backslash and
    // an n, not a line end. A backslash at the very end has nothing to escape and is refused.
    if (++i == text.size())
      return false;
    switch (text[i]) {
    case '\\':
      out += '\\';
      break;
    case 't':
      out += '\t';
      break;
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    default:
      return false;
    }
  }
  return true;
}

// Splits the raw line before any unescaping, while a tab can still only be a separator. Empty
// fields are kept: an empty line gives one field, and two tabs in a row give an empty one between
// them.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    // Without a further tab the length is npos less start, which is at least the rest of the line,
    // so substr takes it to the end.
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos)
      return fields;
    start = tab + 1;
  }
}

// True only when the whole text is one number in the range of T: "12x", an empty text and a
// leading blank all fail.
template <class T> bool Number(const std::string& text, T& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Only the setting's own words; anything else is not a queue file's.
bool ParseEncryptionWord(const std::string& word, TEncryption& encryption) {
  // The word is turned into a setting and back; one that does not return unchanged is refused.
  encryption = ParseEncryption(word);
  return EncryptionName(encryption) == word;
}

// lstat looks at a link itself, so a dangling link counts as present: reading then reports it
// instead of taking it for an empty queue.
bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// A file job's answer ("" or the setting's word) and "replaces" (or "", and
// only for a download).
bool ParseExistsFields(const std::vector<std::string>& f, TQueueItem& item) {
  if (!f[12].empty()) {
    const TExistsAnswer answer = ExistsAnswerFromName(f[12], TExistsAnswer::Ask);
    if (ExistsAnswerName(answer) != f[12])
      return false;
    item.WhenExists = answer;
  }
  if (f.size() == 14 && !f[13].empty()) {
    if (f[13] != "replaces" || !item.IsDownload())
      return false;
    item.Replaces = true;
  }
  return true;
}

} // namespace

std::string QueueLine(const TQueueItem& item) {
  const TFtpLogin& login = item.Login;
  std::string line;
  auto add = [&](const std::string& field) {
    // The first field is the kind's letter, so the line is empty only before that field and no tab
    // leads it.
    if (!line.empty())
      line += '\t';
    line += BackslashEscaped(field);
  };
  add(std::string(1, static_cast<char>(item.Kind)));
  add(login.Host);
  add(std::to_string(login.Port));
  add(login.Kind == TLoginKind::Anonymous ? "anonymous" : "named");
  add(login.User);
  add(login.Passive ? "passive" : "active");
  add(EncryptionName(login.Encryption));
  add(item.RemoteDir);
  add(item.RemoteName);
  add(item.LocalName);
  add(std::to_string(item.Size));
  add(item.PartName);
  if (item.IsFolder()) {
    std::string folders;
    // Joined by line ends before the field is escaped: /a and /b stay on one line of the file, and
    // parsing splits them again after unescaping.
    for (const std::string& folder : item.FoldersQueued)
      folders += (folders.empty() ? "" : "\n") + folder;
    add(folders);
  } else if (item.WhenExists || item.Replaces || item.RemoteTime) {
    // The answer's place is filled even when empty, so that the time, when there is one, is the
    // fifteenth field.
    add(item.WhenExists ? ExistsAnswerName(*item.WhenExists) : "");
    add(item.Replaces ? "replaces" : "");
    // The listed time, for the choice over an existing file; not whether it
    // was exact: a restored download asks the server (the file may have
    // changed since).
    if (item.RemoteTime)
      add(std::to_string(*item.RemoteTime));
  }
  return line;
}

// On false, `item` may be partly filled and must not be used.
bool ParseQueueLine(const std::string& line, TQueueItem& item) {
  std::vector<std::string> raw = Fields(line);
  // Files written before downloads went to ".part" files have no twelfth field.
  // A folder job has a thirteenth: the folders it has queued, one a line. A
  // file job may have a thirteenth and a fourteenth: its own answer for a
  // target that is there, and whether it replaces the local file; and a
  // fifteenth, its listed time.
  if (raw.size() < 11 || raw.size() > 15)
    return false;
  std::vector<std::string> f(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i)
    if (!Unescaped(raw[i], f[i]))
      return false;
  item = {};
  if (f[0].size() != 1)
    return false;
  // The enum has char beneath it, so the cast takes any letter; the test that follows lets just
  // the four kinds through.
  item.Kind = static_cast<TTransferKind>(f[0][0]);
  if (item.Kind != TTransferKind::Download && item.Kind != TTransferKind::Upload &&
      item.Kind != TTransferKind::FolderDownload && item.Kind != TTransferKind::FolderUpload)
    return false;
  TFtpLogin& login = item.Login;
  login.Host = f[1];
  if (!Number(f[2], login.Port) || login.Port == 0 || login.Port > 65535 || login.Host.empty())
    return false;
  if (f[3] != "anonymous" && f[3] != "named")
    return false;
  login.Kind = f[3] == "anonymous" ? TLoginKind::Anonymous : TLoginKind::Named;
  login.User = f[4];
  if (f[5] != "passive" && f[5] != "active")
    return false;
  login.Passive = f[5] == "passive";
  if (!ParseEncryptionWord(f[6], login.Encryption))
    return false;
  item.RemoteDir = f[7];
  item.RemoteName = f[8];
  item.LocalName = f[9];
  if (f.size() >= 12)
    item.PartName = f[11];
  if (!item.IsFolder() && f.size() >= 13 && !ParseExistsFields(f, item))
    return false;
  // The emplace makes the value that Number then writes into.
  if (!item.IsFolder() && f.size() == 15 && !Number(f[14], item.RemoteTime.emplace()))
    return false;
  if (item.IsFolder() && f.size() >= 14)
    return false;
  if (item.IsFolder() && f.size() == 13) {
    // For two one-letter folders the text has size 3: the first ends at 1, the second starts at 2
    // and ends at 3, and start becomes 4, which ends the loop. An empty field gives no folders.
    for (std::size_t start = 0; start < f[12].size();) {
      const std::size_t end = std::min(f[12].find('\n', start), f[12].size());
      item.FoldersQueued.insert(f[12].substr(start, end - start));
      start = end + 1;
    }
  }
  // The ".part" goes with its local name and nowhere else.
  if (!item.PartName.empty() && (item.IsFolder() || item.PartName != PartNameOf(item.LocalName)))
    return false;
  return Number(f[10], item.Size) && !item.RemoteName.empty() && !item.LocalName.empty();
}

void WriteQueueFile(const std::string& path, const std::vector<TQueueItem>& items) {
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << Header << '\n';
    for (const TQueueItem& item : items)
      out << QueueLine(item) << '\n';
    // Closing writes out what is still buffered, so a full disk shows in the stream's state before
    // the old file is replaced.
    out.close();
    if (!out)
      throw Exception("The transfer queue could not be saved to " + path);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    // Read before the remove, which may change errno.
    const std::string reason = std::strerror(errno);
    std::remove(temporary.c_str());
    throw Exception("The transfer queue could not be saved to " + path + ": " + reason);
  }
}

std::vector<TQueueItem> ReadQueueFile(const std::string& path) {
  if (!Exists(path))
    return {};
  std::ifstream in(path, std::ios::binary);
  std::vector<TQueueItem> items;
  bool readable = static_cast<bool>(in);
  std::string line;
  if (readable)
    readable = std::getline(in, line) && line == Header;
  while (readable && std::getline(in, line)) {
    TQueueItem item;
    // A line that fails ends the loop; its half-filled item is added too, but the list is then not
    // returned.
    readable = ParseQueueLine(line, item);
    items.push_back(std::move(item));
  }
  // getline stops in the same way at the end of the file and at a read error; bad() tells them
  // apart, so a list cut short is not taken for the whole.
  if (readable && in.bad())
    readable = false;
  if (readable)
    return items;
  in.close();
  const std::string aside = SetAside(path);
  if (aside.empty())
    throw Exception("The saved transfer queue " + path +
                    " could not be read, nor set aside: " + std::strerror(errno));
  throw Exception("The saved transfer queue could not be read; it was kept as " + aside);
}
