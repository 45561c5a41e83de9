#pragma once

#include <QIcon>
#include <QToolBar>

#include <functional>
#include <vector>

class QAction;

// The row of buttons under the menu bar. Each button runs a command and is
// enabled as that command is; its tooltip names the command and its key.
class TToolBar : public QToolBar {
  Q_OBJECT

public:
  explicit TToolBar(QWidget* parent = nullptr);

  // A button for a menu item: its caption without "&" and "...", the key its
  // menu text shows, the item's enabled and checked state; `run` carries it out.
  // `enabled`, when given, stands in for the item's state.
  QAction* AddMenuCommand(QAction* menuItem, const QIcon& icon, std::function<void()> run,
                          std::function<bool()> enabled = {});
  QAction* AddCommand(const QString& caption, const QString& key, const QIcon& icon,
                      std::function<bool()> enabled, std::function<void()> run);
  // Enables every button as its command is now.
  void Sync();

  // "Connect to Unlisted Server (Ctrl+U)".
  static QString ToolTip(const QString& caption, const QString& key);
  // "Connect to &Unlisted Server...\tCtrl+U" gives "Connect to Unlisted Server".
  static QString PlainCaption(const QString& menuText);

private:
  struct TButton {
    QAction* Button;
    std::function<bool()> Enabled;
  };
  std::vector<TButton> FButtons;
};
