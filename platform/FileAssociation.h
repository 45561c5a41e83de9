#pragma once

#include <string>

// How the program shows in the application menu. Without Categories the
// entry is hidden there and serves the document type only.
struct TMenuEntry {
  std::string GenericName; // e.g. "FTP Client"
  std::string Comment;     // the entry's Comment; the type's description when empty
  std::string IconName;    // an icon theme name
  std::string Categories;  // e.g. "Network;FileTransfer;"
  std::string Keywords;    // e.g. "FTP;download;"
  std::string WindowClass; // the class of the program's windows
};

// What the desktop needs to open one document type with this program.
struct TFileAssociation {
  std::string Extension;   // without the dot, e.g. "qvl"
  std::string TypeKey;     // e.g. "Quillfen.Shortcut.2"; names the files written
  std::string Description; // the type's comment, e.g. "Quillfen Shortcut"
  std::string ProgramName; // the desktop entry's Name; Description when empty
  std::string Executable;  // full path of the program that opens the files
  TMenuEntry Menu;
};

// $XDG_DATA_HOME, or ~/.local/share when it is unset, empty or relative; empty
// when there is no home folder either.
std::string XdgDataHome();

// "application/x-" and the type key in lower case, characters a MIME type
// cannot hold replaced by "-".
std::string MimeTypeName(const std::string& typeKey);
// The base name of the desktop entry and of the MIME package.
std::string AssociationFileBase(const std::string& typeKey);

// One argument of an Exec line: double-quoted with the reserved characters
// escaped, then escaped once more as a string value.
std::string QuoteExecArgument(const std::string& argument);

std::string DesktopEntryText(const TFileAssociation& association);
std::string MimePackageText(const TFileAssociation& association);

// Writes applications/<base>.desktop and mime/packages/<base>.xml under
// dataHome, then runs update-mime-database and update-desktop-database when
// they are installed. Failures are ignored: a missing association must not
// keep the program from starting.
void WriteFileAssociation(const TFileAssociation& association, const std::string& dataHome);
