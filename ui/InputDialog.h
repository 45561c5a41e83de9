#pragma once

#include <QDialog>
#include <QFont>

#include <initializer_list>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

// The frame the login, connect and options dialogs share: a fixed client
// size, a raised panel across the top holding the fields, and Cancel (Esc)
// beside OK (the default button, Enter) at the bottom right.
class TInputDialog : public QDialog {
  Q_OBJECT

public:
  QFrame* Panel1 = nullptr;
  QPushButton* Button1 = nullptr; // OK
  QPushButton* Button2 = nullptr; // Cancel

protected:
  TInputDialog(const QString& caption, int clientWidth, int clientHeight, QWidget* parent);

  // Fields are placed in panel coordinates.
  QLabel* AddLabel(const QString& text, int left, int top);
  QLineEdit* AddEdit(int left, int top);
  // A hint line whose right edge lines up with the edits'.
  QLabel* AddHint(const QString& text, int top);
  // Substitute faces are often wider than the designed one: a text that would
  // run past the panel's edge is narrowed instead of cut off.
  void FitInPanel(QWidget* widget);
  // Widens or lengthens the dialog (panel and buttons with it) until the
  // widget lies inside the panel's padding.
  void GrowToFit(QWidget* widget);
  // Tab order: the panel's fields as given, then OK, then Cancel.
  void SetTabOrder(std::initializer_list<QWidget*> fields);
};

// The dialogs' 8-point system font; where the named face is missing the font
// system substitutes its nearest match.
QFont DialogFont();

// Centres a dialog of its final size over the window it belongs to (on the
// screen when it has none shown), inside that screen's free area.
void CentreOverOwner(QWidget* window);

// A dialog's frame: a title and a close box, no minimise or maximise button.
Qt::WindowFlags DialogWindowFlags();
