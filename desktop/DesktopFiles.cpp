// Writes the desktop entry and the MIME package that `cmake --install` puts
// under the prefix, from the same description the program writes at start.
// Usage: quillfen-desktop-files EXECUTABLE FOLDER

#include "platform/FileAssociation.h"
#include "ui/Product.h"

#include <filesystem>
#include <fstream>
#include <iostream>

namespace fs = std::filesystem;

namespace {

bool WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out)
    std::cerr << "cannot write " << path << "\n";
  return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " EXECUTABLE FOLDER\n";
    return 2;
  }
  const TFileAssociation association = ShortcutAssociation(argv[1]);
  const fs::path folder(argv[2]);
  std::error_code error;
  fs::create_directories(folder, error);
  const std::string base = AssociationFileBase(association.TypeKey);
  const bool written = WriteText(folder / (base + ".desktop"), DesktopEntryText(association)) &&
                       WriteText(folder / (base + ".xml"), MimePackageText(association));
  return written ? 0 : 1;
}
