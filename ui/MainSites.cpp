// The main window's sites, recent servers and remembered passwords.
#include "ui/Main.h"

#include "net/FTPSocket.h"
#include "net/Keyring.h"
#include "net/TextTokens.h"
#include "platform/IniFile.h"
#include "ui/BusyScope.h"
#include "ui/Login.h"
#include "ui/MessageBoxes.h"
#include "ui/SiteManager.h"
#include "ui/Strings.h"

#include <QFileInfo>
#include <QMenu>
#include <QTreeWidget>

// Keeps the site list, the recent servers and the passwords, and turns a chosen site into a login.
// Sites live in their own ini file beside the settings file, recent servers in the settings
// themselves. ConnectToSite looks for a saved password and hands over to LoginWithRetry, which
// asks and connects until a login succeeds or the user gives up, then updates the stored password
// and the recent list. Passwords go to the desktop's keyring; once that fails, FNoKeyring is set
// and new ones are held in FRunPasswords instead.
QString TMainForm::SitesFile() const {
  return QFileInfo(FPaths.SettingsFile).absolutePath() + "/quillfen-client-sites.ini";
}

void TMainForm::LoadSites() {
  FRecentServers = TRecentServers::Read(FSettings);
  try {
    FSites = TSiteList::Read(ToBytes(SitesFile()));
  } catch (const Exception& error) {
    // A site file that cannot be read leaves an empty list and a warning, not an error for the
    // caller.
    FSites.clear();
    ShowWarning(this, FromBytes(error.what()));
  }
}

void TMainForm::SaveSites() {
  TSiteList::Write(ToBytes(SitesFile()), FSites);
}

// The browsing connection's server, else the selected tracker row, as a new site.
TSite TMainForm::CurrentServerSite() const {
  TSite site;
  site.Login.Encryption = FOptions.Encryption;
  site.Login.Passive = FOptions.Passive;
  if (FFTPClient->Connected()) {
    site.Login.Host = FFTPClient->Login.Host;
    site.Login.Port = FFTPClient->Login.Port;
    site.Login.Kind = FFTPClient->Login.Kind;
    if (site.Login.Kind == TLoginKind::Named)
      site.Login.User = FFTPClient->Login.User;
    site.Name = ServerName();
  } else if (!TrackerView->selectedItems().isEmpty()) {
    const QTreeWidgetItem* row = TrackerView->selectedItems().first();
    QString host;
    int port = 21;
    SplitServerAddress(row->text(1), host, port);
    site.Login.Host = ToBytes(host);
    site.Login.Port = static_cast<uint32_t>(port);
    site.Name = ToBytes(row->text(0).trimmed());
  }
  // An empty or unacceptable name gives way to the host and port.
  if (site.Name.empty() || !SiteNameProblem({}, site.Name).empty())
    site.Name = FormatHostPort(site.Login.Host, static_cast<int>(site.Login.Port));
  return site;
}

void TMainForm::SiteManager1Click() {
  TSiteManagerForm form(FSites, CurrentServerSite(), this);
  form.exec();
  if (form.Sites() != FSites) {
    // Taken over before connecting, because ConnectIndex counts in the form's list but is used on
    // FSites below.
    FSites = form.Sites();
    SaveSites();
  }
  if (form.ConnectIndex() >= 0)
    ConnectToSite(FSites[static_cast<std::size_t>(form.ConnectIndex())]);
}

// An anonymous site connects without a prompt, and so does a named one whose password is found;
// otherwise the dialog comes first. SiteManager1Click passes an element of FSites, so that list
// must not be resized or replaced before the login returns.
void TMainForm::ConnectToSite(const TSite& site) {
  TLoginAnswer answer;
  answer.EMail = FOptions.EMail;
  answer.Anonymous = site.Login.Kind == TLoginKind::Anonymous;
  answer.UserName = FromBytes(site.Login.User);
  answer.Remember = site.RememberPassword;
  bool ask = !answer.Anonymous;
  if (!answer.Anonymous && site.RememberPassword && !site.Login.User.empty()) {
    if (std::optional<std::string> saved = SavedPassword(KeyringKey(site.Login))) {
      answer.Password = FromBytes(*saved);
      ask = false;
    }
  }
  LoginWithRetry(FromBytes(site.Login.Host), static_cast<int>(site.Login.Port), answer, &site, ask);
}

// Fills login without connecting. The caller must have set Host and Port, since the prompt shows
// them. Returns false only when AskLogin does; an anonymous site leaves the kind and the
// credentials as they came.
bool TMainForm::SiteLogin(const TSite& site, TFtpLogin& login) {
  login.Passive = site.Login.Passive;
  login.Encryption = site.Login.Encryption;
  if (site.Login.Kind == TLoginKind::Anonymous)
    return true;
  login.Kind = TLoginKind::Named;
  login.User = site.Login.User;
  const std::string key = KeyringKey(login);
  if (site.RememberPassword) {
    if (std::optional<std::string> saved = SavedPassword(key)) {
      login.Password = *saved;
      return true;
    }
  }
  TLoginAnswer answer;
  answer.EMail = FOptions.EMail;
  answer.Anonymous = false;
  answer.UserName = FromBytes(site.Login.User);
  answer.Remember = site.RememberPassword;
  if (!AskLogin(answer, FromBytes(FormatHostPort(login.Host, static_cast<int>(login.Port))),
                QString(), this))
    return false;
  login.User = ToBytes(answer.UserName);
  login.Password = ToBytes(answer.Password);
  return true;
}

void TMainForm::LoginWithRetry(const QString& host, int port, TLoginAnswer answer,
                               const TSite* site, bool ask) {
  const QString server = FromBytes(FormatHostPort(ToBytes(host), port));
  QString refusal;
  for (;;) {
    if (ask) {
      if (!AskLogin(answer, server, refusal, this))
        return;
      FOptions.EMail = answer.EMail;
    }
    // Only the first pass can skip the prompt. After a refusal the user is asked again, and the
    // dialog is given the refusal's text.
    ask = true;
    refusal.clear();
    const QString user = answer.Anonymous ? QString("anonymous") : answer.UserName;
    const QString password = answer.Anonymous ? answer.EMail : answer.Password;
    if (ConnectToServer(host, port, user, password, site, &refusal))
      break;
  }
  // The key comes from the login that succeeded, as the user may have changed the name in the
  // dialog. An anonymous login touches no stored password.
  if (answer.Remember && !answer.Anonymous)
    SavePassword(KeyringKey(FFTPClient->Login), FFTPClient->Login.Password);
  else if (!answer.Anonymous && site && site->RememberPassword)
    ForgetSitePassword(site->Name, KeyringKey(FFTPClient->Login));
  TRecentServers::Add(FRecentServers, {ToBytes(server), FFTPClient->Login.Kind});
  TRecentServers::Write(FSettings, FRecentServers);
}

std::optional<std::string> TMainForm::SavedPassword(const std::string& key) {
  // This run's passwords come first: SavePassword puts them here when there is no keyring, and the
  // next test would return before reaching them.
  if (auto known = FRunPasswords.find(key); known != FRunPasswords.end())
    return known->second;
  if (FNoKeyring)
    return std::nullopt;
  try {
    TBusyScope busy(*this, "Asking the desktop's keyring", BackgroundCursor);
    return TKeyring::Lookup(key);
  } catch (const TKeyringUnavailable& error) {
    KeyringFailed(error);
  }
  return std::nullopt;
}

void TMainForm::SavePassword(const std::string& key, const std::string& password) {
  if (!FNoKeyring) {
    try {
      TBusyScope busy(*this, "Storing the password in the desktop's keyring", BackgroundCursor);
      TKeyring::Store(key, password);
      return;
    } catch (const TKeyringUnavailable& error) {
      // Falls through, so the password is still kept for this run.
      KeyringFailed(error);
    }
  }
  // Without a keyring: asked once per run, never written anywhere.
  FRunPasswords[key] = password;
}

// "Remember password" unticked for a site that had it: the keyring's entry
// goes and the site stops asking it.
void TMainForm::ForgetSitePassword(const std::string& siteName, const std::string& key) {
  FRunPasswords.erase(key);
  for (TSite& kept : FSites)
    if (kept.Name == siteName && kept.RememberPassword) {
      // Cleared before the keyring is tried, so the site stops using it even if the removal fails.
      kept.RememberPassword = false;
      SaveSites();
    }
  if (FNoKeyring)
    return;
  try {
    TBusyScope busy(*this, "Removing the password from the desktop's keyring", BackgroundCursor);
    TKeyring::Remove(key);
  } catch (const TKeyringUnavailable& error) {
    KeyringFailed(error);
  }
}

void TMainForm::KeyringFailed(const TKeyringUnavailable& error) {
  // Tested before each keyring call, so after the first failure the keyring is left alone and the
  // warning is not repeated.
  FNoKeyring = true;
  ShowWarning(this, FromBytes(error.what()) + " " +
                        tr("A remembered password is asked for once each time the program runs."));
}

void TMainForm::FillRecentServers() {
  RecentServers1->clear();
  for (const TRecentServer& recent : FRecentServers) {
    const QString address = FromBytes(recent.Address);
    QAction* action = RecentServers1->addAction(
        recent.Kind == TLoginKind::Named ? address + " " + tr("(user)") : address);
    // The address is captured by value, since a later login changes FRecentServers, which recent
    // refers into.
    connect(action, &QAction::triggered, this, [this, address] {
      RunHandler([&] {
        QString host;
        int port = 21;
        SplitServerAddress(address, host, port);
        LoginAndConnect(host, port);
      });
    });
  }
  RecentServers1->setEnabled(!FRecentServers.empty());
}

// Gives the bare addresses in list order, without the "(user)" mark that the menu adds.
QStringList TMainForm::RecentServerAddresses() const {
  QStringList addresses;
  for (const TRecentServer& recent : FRecentServers)
    addresses << FromBytes(recent.Address);
  return addresses;
}
