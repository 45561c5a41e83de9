/*
 * Edits a mode as nine check boxes and as an octal number that are kept in step. Toggling a box
 * rewrites the number through Bits and ShowBits; typing a full number sets the boxes. FSyncing is
 * set while code changes the boxes, so that their signals do not write back. The boxes hold the
 * result: AskPermissions takes it from Bits, not from the text.
 */
#include "ui/PermissionsDialog.h"

#include "net/UnixMode.h"
#include "ui/InputDialog.h"
#include "ui/Strings.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

TPermissionsForm::TPermissionsForm(const QString& name, unsigned bits, QWidget* parent)
    : QDialog(parent, DialogWindowFlags()) {
  setWindowTitle(tr("Permissions"));
  setFont(DialogFont());
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("Permissions of '%1':").arg(name)));
  auto* grid = new QGridLayout;
  const char* rows[] = {"Owner", "Group", "Others"};
  const char* columns[] = {"Read", "Write", "Execute"};
  for (int column = 0; column < 3; ++column)
    grid->addWidget(new QLabel(tr(columns[column])), 0, column + 1);
  for (int row = 0; row < 3; ++row) {
    grid->addWidget(new QLabel(tr(rows[row])), row + 1, 0);
    for (int column = 0; column < 3; ++column) {
      auto* box = new QCheckBox;
      // Counted row by row: group (row 1) and execute (column 2) give box 5, which stands for bit
      // 8 - 5 = 3, octal 010.
      Boxes[static_cast<std::size_t>(row) * 3 + static_cast<std::size_t>(column)] = box;
      grid->addWidget(box, row + 1, column + 1);
      // toggled also fires when code calls setChecked. Without the check, setting the boxes one by
      // one would overwrite the octal field with half-finished modes.
      connect(box, &QCheckBox::toggled, this, [this] {
        if (!FSyncing)
          ShowBits(Bits());
      });
    }
  }
  // The grid and its parentless widgets now become the dialog's, which deletes them with itself.
  layout->addLayout(grid);
  auto* octalRow = new QHBoxLayout;
  octalRow->addWidget(new QLabel(tr("Octal:")));
  OctalEdit = new QLineEdit;
  OctalEdit->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-7]{0,3}"), OctalEdit));
  octalRow->addWidget(OctalEdit);
  layout->addLayout(octalRow);
  // textEdited fires for the user's typing but not for setText, so ShowBits does not come back
  // here. Fewer than three digits leave the boxes alone; "644" checks boxes 0, 1, 3 and 6.
  connect(OctalEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (std::optional<unsigned> parsed = ParseOctal(ToBytes(text)); parsed && text.size() == 3) {
      FSyncing = true;
      for (std::size_t i = 0; i < 9; ++i)
        Boxes[i]->setChecked((*parsed >> (8 - i)) & 1u);
      FSyncing = false;
    }
  });
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Guarded for the same reason as above; the number is then shown once, with all boxes set.
  FSyncing = true;
  for (std::size_t i = 0; i < 9; ++i)
    Boxes[i]->setChecked((bits >> (8 - i)) & 1u);
  FSyncing = false;
  ShowBits(bits);
}

// Box 0 gives the highest bit, 0400, and box 8 the lowest, so the result lies between 0 and 0777.
unsigned TPermissionsForm::Bits() const {
  unsigned bits = 0;
  for (std::size_t i = 0; i < 9; ++i)
    if (Boxes[i]->isChecked())
      bits |= 1u << (8 - i);
  return bits;
}

void TPermissionsForm::ShowBits(unsigned bits) {
  OctalEdit->setText(FromBytes(OctalText(bits)));
}

bool AskPermissions(const QString& name, unsigned& bits, QWidget* parent) {
  TPermissionsForm form(name, bits, parent);
  CentreOverOwner(&form);
  if (form.exec() != QDialog::Accepted)
    return false;
  bits = form.Bits();
  return true;
}
