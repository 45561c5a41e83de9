#pragma once

#include "net/SiteList.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

// The site manager: the list of sites on the left, the selected site's fields
// on the right. It edits its own copy of the list; the caller saves it.
class TSiteManagerForm : public QDialog {
  Q_OBJECT

public:
  // `current` is what "Add Current Server" adds (no host: the button is off).
  TSiteManagerForm(std::vector<TSite> sites, TSite current, QWidget* parent = nullptr);

  const std::vector<TSite>& Sites() const { return FSites; }
  // The site to connect to after Connect; -1 after Close.
  int ConnectIndex() const { return FConnectIndex; }

  QListWidget* SiteList = nullptr;
  QLineEdit* AddressEdit = nullptr;
  QRadioButton* AnonymousRadio = nullptr;
  QRadioButton* UserRadio = nullptr;
  QLineEdit* UserEdit = nullptr;
  QComboBox* EncryptionCombo = nullptr;
  QCheckBox* PassiveCheck = nullptr;
  QLineEdit* RemoteFolderEdit = nullptr;
  QLineEdit* LocalFolderEdit = nullptr;
  QSpinBox* TransfersSpin = nullptr;
  QCheckBox* RememberCheck = nullptr;
  QLabel* ProblemLabel = nullptr;
  QPushButton* NewButton = nullptr;
  QPushButton* DuplicateButton = nullptr;
  QPushButton* RenameButton = nullptr;
  QPushButton* DeleteButton = nullptr;
  QPushButton* AddCurrentButton = nullptr;
  QPushButton* ConnectButton = nullptr;
  QPushButton* CloseButton = nullptr;

  // Adds a site under a free name; `name` must pass SiteNameProblem, else the
  // problem is shown and nothing is added. True when added.
  bool AddSite(TSite site, const QString& name);
  // Renames the selected site; false (and the problem shown) when refused.
  bool RenameSelected(const QString& name);
  void DeleteSelected();
  void ConnectSelected();

private:
  void ShowSite(int index);
  // The fields into the selected site.
  void StoreFields();
  void Refill(int select);
  void NewClick();
  void DuplicateClick();
  void RenameClick();
  void ShowProblem(const std::string& problem);

  std::vector<TSite> FSites;
  TSite FCurrent;
  int FShown = -1;
  int FConnectIndex = -1;
};

// The first of "base", "base 2", "base 3", ... that no site is named.
std::string FreeSiteName(const std::vector<TSite>& sites, const std::string& base);
