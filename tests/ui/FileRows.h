#pragma once

// Reading and selecting the rows of the main window's file view.

#include "ui/FileListModel.h"
#include "ui/Main.h"
#include "ui/Strings.h"

#include <QItemSelectionModel>
#include <QStringList>
#include <QTreeView>

inline int FileRowCount(const TMainForm& form) {
  return form.FilesModel->rowCount();
}

inline int FileRow(const TMainForm& form, const QString& name) {
  return form.FilesModel->FindRow(ToBytes(name));
}

inline QString FileCell(const TMainForm& form, int row, int column) {
  return form.FilesModel->index(row, column).data().toString();
}

inline QStringList FileNames(const TMainForm& form) {
  QStringList names;
  for (int row = 0; row < FileRowCount(form); ++row)
    names << FileCell(form, row, 0);
  return names;
}

// Makes the named row the current and only selected one; false when it is not listed.
inline bool SelectFile(TMainForm& form, const QString& name) {
  int row = FileRow(form, name);
  if (row < 0)
    return false;
  // Whatever modifier an earlier key press of the process left in the
  // application's state, so not through setCurrentIndex.
  form.FilesList->selectionModel()->setCurrentIndex(form.FilesModel->index(row, 0),
                                                    QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);
  return true;
}
