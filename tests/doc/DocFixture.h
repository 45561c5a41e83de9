#pragma once

#include "doc/Doc.h"

#include "TempDir.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// A document on an owner window with a File menu that has one entry of its
// own, its settings file in a fresh folder, and handlers that record calls.
class DocFixture : public ::testing::Test {
protected:
  void SetUp() override {
    Menu.addAction("E&xit");
    Doc = std::make_unique<TDocument>(&Owner);
    Doc->SettingsPath = Path("settings.ini");
    Doc->MRUMenu = &Menu;
    Doc->OnRead = [this](TDocument&, const QString& name) { Reads << name; };
    Doc->OnWrite = [this](TDocument&, const QString& name) { Writes << name; };
  }

  QString Path(const std::string& name) const { return QString::fromStdString(Dir.File(name)); }
  // Creates the file and gives its path.
  QString Touch(const std::string& name) const {
    WriteWholeFile(Dir.File(name), "[Shortcut]\r\n");
    return Path(name);
  }
  std::string SettingsText() const { return ReadWholeFile(Dir.File("settings.ini")); }

  // The menu's entries after its own one.
  QStringList RecentCaptions() const {
    QStringList captions;
    const auto actions = Menu.actions();
    for (qsizetype i = 1; i < actions.size(); ++i)
      captions << (actions[i]->isSeparator() ? "-" : actions[i]->text());
    return captions;
  }

  TempDir Dir;
  QWidget Owner;
  QMenu Menu;
  std::unique_ptr<TDocument> Doc;
  QStringList Reads;
  QStringList Writes;
};
