#pragma once

#include "platform/FileAssociation.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class QWidget;

enum TDocSaveAction : uint8_t { saPromptToSave = 0, saAlwaysSave = 1, saNeverSave = 2 };

class TDocument;
using TNotifyDocEvent = std::function<void(TDocument& sender, const QString& fileName)>;
using TNotifyModifiedEvent = std::function<void(TDocument& sender, bool& isModified)>;
using TNotifyEvent = std::function<void(TDocument& sender)>;

// Manages the owner window's current document: open and save through the file
// dialogs, by name, from the recent-files block at the end of a menu or from
// the command line; composes the title and writes the file association. The
// content itself is read and written by OnRead and OnWrite.
class TDocument : public QObject {
  Q_OBJECT

public:
  explicit TDocument(QObject* owner = nullptr);
  ~TDocument() override;

  // Properties without side effects, in the order the owner applies them.
  bool AutoRegister = false;
  QString RegKeyName;
  QString RegDescription;
  // The application-menu lines of the desktop entry RegisterFileType writes.
  TMenuEntry MenuEntry;
  bool AutoShowModified = false;
  bool KeepOpen = true;
  QMenu* MRUMenu = nullptr;
  int16_t MRUMax = 5;
  // ProgramName: see below.
  QString Description;
  QString Extension;
  QString FilterOpen;
  QString FilterSave;
  // UntitledFileName: see below.
  bool AddToTitle = true;
  TDocSaveAction SaveAction = saPromptToSave;
  TNotifyModifiedEvent OnGetModified;
  TNotifyEvent OnClear;
  // Runs the handlers of the document's own menu entries (the recent files)
  // under the owner's error convention; without it they run as they are.
  std::function<void(const std::function<void()>&)> HandlerRunner;
  TNotifyDocEvent OnRead;
  TNotifyDocEvent OnWrite;
  TNotifyEvent OnChangeModified;

  // The settings file holding "MRU Files"; empty means SettingsFileName().
  QString SettingsPath;
  // A file larger than this many bytes is not read but refused as a failed
  // read; 0 reads any size.
  qint64 MaxFileSize = 0;

  const QString& ProgramName() const { return FProgramName; }
  void SetProgramName(const QString& value);
  const QString& UntitledFileName() const { return FUntitledFileName; }
  void SetUntitledFileName(const QString& value);

  const QString& FileName() const { return FFileName; }
  bool Modified() const { return FModified; }
  void SetModified(bool value);

  void Loaded();
  // `arguments` without the program's own path.
  bool OpenParamFile(const QStringList& arguments);
  bool OpenDocument();
  bool OpenFile(const QString& name);
  bool NewDocument();
  bool SaveDocument();
  bool SaveDocumentAs();
  bool SaveToFile(const QString& name);
  bool CloseQuery();
  void Clear();

  void LoadRecentFiles();
  void SaveRecentFiles();
  void ClearRecentMenu();
  void AddRecentFile(const QString& path, bool atEnd);
  void RecentFileClick(QObject* sender);
  // The menu entries of the recent-files block, separator first when there is one.
  const std::vector<QAction*>& RecentItems() const { return FRecentItems; }

  void RegisterFileType();

  QString BuiltOpenFilter() const;
  QString BuiltSaveFilter() const;
  // The executable's path with the extension ".ini".
  static QString SettingsFileName();

private:
  bool ReadDocument(const QString& name);
  bool WriteDocument(const QString& name);
  bool RunDocEvent(const TNotifyDocEvent& event, const QString& name, const QString& failure);
  // The warning of a failed read or write, after which the document is cleared.
  void ReportFailure(const QString& name, const QString& failure);
  void UpdateTitle();
  QWidget* OwnerWindow() const;
  QString SettingsFilePath() const;
  void DestroyRecentItem(QAction* item);
  bool HasSeparator() const;

  QString FProgramName;
  QString FUntitledFileName;
  QString FFileName;
  bool FModified = false;

protected:
  std::vector<QAction*> FRecentItems;
};
