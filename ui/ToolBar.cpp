/*
 * Builds buttons that each pair a command with a test for whether it is available. AddMenuCommand
 * derives both caption and key from a menu item and hands over to AddCommand, which records the
 * pair. Enabled states change only when Sync runs the tests, while checked states follow the menu
 * item's signal at once.
 */
#include "ui/ToolBar.h"

#include <QAction>

TToolBar::TToolBar(QWidget* parent) : QToolBar(QStringLiteral("Toolbar"), parent) {
  setObjectName(QStringLiteral("ToolBar"));
  setMovable(false);
  setFloatable(false);
  setIconSize({22, 22});
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  // Hidden and shown from the Tools menu only, so the state kept is ours.
  toggleViewAction()->setVisible(false);
  setContextMenuPolicy(Qt::PreventContextMenu);
}

QString TToolBar::PlainCaption(const QString& menuText) {
  // The key is cut off first, so that the dots stand at the end when tested.
  QString caption = menuText.section('\t', 0, 0);
  caption.remove('&');
  if (caption.endsWith(QStringLiteral("...")))
    caption.chop(3);
  return caption;
}

QString TToolBar::ToolTip(const QString& caption, const QString& key) {
  return key.isEmpty() ? caption : QStringLiteral("%1 (%2)").arg(caption, key);
}

QAction* TToolBar::AddMenuCommand(QAction* menuItem, const QIcon& icon, std::function<void()> run,
                                  std::function<bool()> enabled) {
  // Holds the pointer, so the menu item must outlive the calls to Sync.
  if (!enabled)
    enabled = [menuItem] { return menuItem->isEnabled(); };
  QAction* button = AddCommand(PlainCaption(menuItem->text()), menuItem->text().section('\t', 1),
                               icon, std::move(enabled), std::move(run));
  if (menuItem->isCheckable()) {
    button->setCheckable(true);
    button->setChecked(menuItem->isChecked());
    // One way only: the button follows the item, and a click reaches the item only through `run`.
    connect(menuItem, &QAction::toggled, button, &QAction::setChecked);
  }
  return button;
}

QAction* TToolBar::AddCommand(const QString& caption, const QString& key, const QIcon& icon,
                              std::function<bool()> enabled, std::function<void()> run) {
  QAction* button = addAction(icon, caption);
  button->setToolTip(ToolTip(caption, key));
  // A checkable button would flip itself before the command decides.
  connect(button, &QAction::triggered, this, [button, run = std::move(run)] {
    // Undoes Qt's own flip, so a command that refuses leaves the button as it was.
    if (button->isCheckable())
      button->setChecked(!button->isChecked());
    run();
  });
  FButtons.push_back({button, std::move(enabled)});
  return button;
}

void TToolBar::Sync() {
  for (const TButton& button : FButtons)
    button.Button->setEnabled(button.Enabled());
}
