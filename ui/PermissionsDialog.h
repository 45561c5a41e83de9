#pragma once

#include <QDialog>

#include <array>

class QCheckBox;
class QLineEdit;

// The nine permission boxes of a file or folder and the octal number they
// make; each follows the other.
class TPermissionsForm : public QDialog {
  Q_OBJECT

public:
  TPermissionsForm(const QString& name, unsigned bits, QWidget* parent = nullptr);

  unsigned Bits() const;
  // Owner, group, others; read, write, execute: box 0 is the owner's read (0400).
  std::array<QCheckBox*, 9> Boxes{};
  QLineEdit* OctalEdit = nullptr;

private:
  void ShowBits(unsigned bits);
  bool FSyncing = false;
};

// False on Cancel; `bits` is the chosen mode otherwise.
bool AskPermissions(const QString& name, unsigned& bits, QWidget* parent = nullptr);
