/*
 * Registers a document type with the desktop by writing a MIME package and a desktop entry, then
 * refreshing the databases built from them. WriteFileAssociation drives it: the text functions
 * build both files in memory, WriteFileQuietly puts them in place and RunQuietly starts the update
 * tools. AssociationFileBase ties the files together, giving their common base name and the MIME
 * type that both contain. Errors on the way are dropped, not reported, and the caller waits while
 * the tools run.
 */
#include "platform/FileAssociation.h"

#include "platform/BackslashEscape.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A relative HOME counts as unset; the user database is asked next, and an empty result means
// neither gave an absolute path.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/')
    return home;
  const passwd* entry = getpwuid(getuid());
  if (entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/')
    return entry->pw_dir;
  return {};
}

std::string EscapeXml(const std::string& text) {
  std::string result;
  for (char c : text) {
    switch (c) {
    case '&':
      result += "&amp;";
      break;
    case '<':
      result += "&lt;";
      break;
    case '>':
      result += "&gt;";
      break;
    case '"':
      result += "&quot;";
      break;
    case '\'':
      result += "&apos;";
      break;
    default:
      result += c;
    }
  }
  return result;
}

// Written beside the target and renamed over it, so a reader never sees half a file.
void WriteFileQuietly(const fs::path& path, const std::string& contents) {
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  fs::path temporary = path;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << contents;
    // Closing flushes the buffer, so a full disk shows up in the test below and not after the
    // rename.
    out.close();
    if (!out) {
      fs::remove(temporary, error);
      return;
    }
  }
  fs::rename(temporary, path, error);
  if (error)
    fs::remove(temporary, error);
}

// Only absolute PATH entries: a relative one would run whatever lies in the
// current folder.
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // For the last folder end is the text's length, so start moves one past it and the loop stops;
  // an empty PATH gives one empty entry, which is passed over.
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos)
      end = folders.size();
    std::string candidate = folders.substr(start, end - start);
    if (!candidate.empty() && candidate[0] == '/') {
      candidate.append("/").append(name);
      if (access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return {};
}

// Runs the program without a shell and waits a bounded time for it; its output
// is discarded and its result does not matter.
void RunQuietly(const std::string& program, const std::string& argument) {
  std::string executable = FindProgram(program);
  if (executable.empty())
    return;
  // The dup2 copies in the child do not inherit O_CLOEXEC, so they stay open across execv while
  // this descriptor closes.
  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0)
    return;
  // Built before the fork, because allocating memory in the child could deadlock if another thread
  // held the allocator's lock.
  std::vector<char*> argv = {const_cast<char*>(executable.c_str()),
                             const_cast<char*>(argument.c_str()), nullptr};
  pid_t child = fork();
  if (child == 0) {
    // Only async-signal-safe calls between fork and exec.
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    dup2(devNull, STDERR_FILENO);
    execv(argv[0], argv.data());
    // Reached only when execv fails; _exit leaves without running the parent's exit handlers or
    // flushing its copied buffers.
    _exit(127);
  }
  close(devNull);
  if (child < 0)
    return;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (true) {
    int status = 0;
    pid_t done = waitpid(child, &status, WNOHANG);
    // Zero means the child still runs. An error other than EINTR, such as no child to wait for,
    // also ends the wait.
    if (done == child || (done < 0 && errno != EINTR))
      return;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      // Collects the killed child, which would otherwise stay behind as a zombie.
      waitpid(child, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

} // namespace

std::string XdgDataHome() {
  const char* value = std::getenv("XDG_DATA_HOME");
  if (value != nullptr && value[0] == '/')
    return value;
  std::string home = HomeFolder();
  if (home.empty())
    return {};
  return home + "/.local/share";
}

std::string AssociationFileBase(const std::string& typeKey) {
  std::string result;
  for (char c : typeKey) {
    // Works byte by byte: "My Type/2" gives "my-type-2", and a two-byte UTF-8 character gives two
    // dashes. Keys that differ only in case end up with the same files.
    if (c >= 'A' && c <= 'Z')
      result += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')
      result += c;
    else
      result += '-';
  }
  return result;
}

std::string MimeTypeName(const std::string& typeKey) {
  return "application/x-" + AssociationFileBase(typeKey);
}

std::string QuoteExecArgument(const std::string& argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    // The backslashes added here are doubled at the end by the string escaping: a$b becomes "a\$b"
    // and then "a\\$b". A percent sign is doubled because a single one starts a field code such as
    // %f.
    if (c == '"' || c == '`' || c == '$' || c == '\\')
      quoted += '\\';
    if (c == '%')
      quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return BackslashEscaped(quoted);
}

std::string DesktopEntryText(const TFileAssociation& association) {
  const TMenuEntry& menu = association.Menu;
  const std::string& name =
      association.ProgramName.empty() ? association.Description : association.ProgramName;
  const std::string& comment = menu.Comment.empty() ? association.Description : menu.Comment;
  std::string text = "[Desktop Entry]\n"
                     "Type=Application\n"
                     "Version=1.0\n"
                     "Name=" +
                     BackslashEscaped(name) + "\n";
  if (!menu.GenericName.empty())
    text += "GenericName=" + BackslashEscaped(menu.GenericName) + "\n";
  text += "Comment=" + BackslashEscaped(comment) + "\n";
  if (!menu.IconName.empty())
    text += "Icon=" + BackslashEscaped(menu.IconName) + "\n";
  // Once the program is removed, an entry left in a home folder goes quiet.
  text += "TryExec=" + BackslashEscaped(association.Executable) + "\n";
  // The field code %f stays outside the quoted argument, where the desktop replaces it with the
  // file to open.
  text += "Exec=" + QuoteExecArgument(association.Executable) + " %f\n";
  text += "MimeType=" + MimeTypeName(association.TypeKey) + ";\n";
  text += "Terminal=false\n";
  if (menu.Categories.empty())
    text += "NoDisplay=true\n";
  else
    text += "Categories=" + BackslashEscaped(menu.Categories) + "\n";
  if (!menu.Keywords.empty())
    text += "Keywords=" + BackslashEscaped(menu.Keywords) + "\n";
  if (!menu.WindowClass.empty())
    text += "StartupWMClass=" + BackslashEscaped(menu.WindowClass) + "\n";
  return text;
}

std::string MimePackageText(const TFileAssociation& association) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                     "  <mime-type type=\"" +
                     MimeTypeName(association.TypeKey) + "\">\n";
  text += "    <comment>" + EscapeXml(association.Description) + "</comment>\n";
  // File managers then show the documents with the program's icon.
  if (!association.Menu.IconName.empty())
    text += "    <icon name=\"" + EscapeXml(association.Menu.IconName) + "\"/>\n";
  text += "    <glob pattern=\"*." + EscapeXml(association.Extension) + "\"/>\n";
  text += "  </mime-type>\n"
          "</mime-info>\n";
  return text;
}

void WriteFileAssociation(const TFileAssociation& association, const std::string& dataHome) {
  if (dataHome.empty())
    return;
  fs::path root(dataHome);
  std::string base = AssociationFileBase(association.TypeKey);
  // Both files must be in place before the tools run, since those build their databases from these
  // folders.
  WriteFileQuietly(root / "mime" / "packages" / (base + ".xml"), MimePackageText(association));
  WriteFileQuietly(root / "applications" / (base + ".desktop"), DesktopEntryText(association));
  RunQuietly("update-mime-database", (root / "mime").string());
  RunQuietly("update-desktop-database", (root / "applications").string());
}
