#pragma once

#include "platform/FileAssociation.h"

#include <string>

// The product's own addresses and names.
inline constexpr const char* HomePageAddress = "https://www.quillfen.net/";
inline constexpr const char* DefaultTracker = "tracker.quillfen.net:6000";
inline constexpr const char* CompanyName = "Quillfen Software";
inline constexpr const char* DefaultMailServer = "mail.quillfen.net";
inline constexpr int DefaultMailPort = 25;

inline constexpr const char* ProductName = "Quillfen Client";
// The executable's name; also the window class, the icon's name and the
// folder of the per-user settings.
inline constexpr const char* ProgramId = "quillfen-client";

// The shortcut document type.
inline constexpr const char* ShortcutExtension = "qvl";
inline constexpr const char* ShortcutTypeKey = "Quillfen.Shortcut.2";
inline constexpr const char* ShortcutDescription = "Quillfen Shortcut";

// The application menu's entry.
inline constexpr const char* MenuComment = "Browse Quillfen FTP servers and transfer files";
inline constexpr const char* MenuCategories = "Network;FileTransfer;";
inline constexpr const char* MenuKeywords = "FTP;download;upload;server;tracker;";

inline TMenuEntry ProgramMenuEntry() {
  return {"FTP Client", MenuComment, ProgramId, MenuCategories, MenuKeywords, ProgramId};
}

// The desktop entry and MIME package that open shortcuts with `executable`,
// the same for the installed files and for the per-user ones written at start.
inline TFileAssociation ShortcutAssociation(const std::string& executable) {
  TFileAssociation association;
  association.Extension = ShortcutExtension;
  association.TypeKey = ShortcutTypeKey;
  association.Description = ShortcutDescription;
  association.ProgramName = ProductName;
  association.Executable = executable;
  association.Menu = ProgramMenuEntry();
  return association;
}
