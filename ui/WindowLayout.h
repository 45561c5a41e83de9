#pragma once

#include <QRect>
#include <QString>

class QHeaderView;
class TIniFile;
class TShareSplitter;

// What the main window keeps of its arrangement in section "Window", beside
// its placement: splitter positions, column widths by column name, sort
// columns by name and the toolbar's state. Missing or unusable values leave
// the window's own.
class TWindowLayout {
public:
  explicit TWindowLayout(TIniFile& settings) : FSettings(settings) {}

  // About two thirds of the screen's free area, centred; never smaller than
  // `least` unless the screen is.
  static QRect FirstRunBounds(const QRect& available, const QSize& least);

  // The first two panes' sizes under `firstKey` and `secondKey`, the third
  // pane's (the message log) under `thirdKey` when given.
  void SaveSplitter(const TShareSplitter& splitter, const char* firstKey, const char* secondKey,
                    const char* thirdKey = nullptr);
  void LoadSplitter(TShareSplitter& splitter, const char* firstKey, const char* secondKey,
                    const char* thirdKey = nullptr) const;

  // "Name:200,Size:80": a column named there gets its width, any other
  // keeps its default.
  static QString ColumnWidthsText(const QHeaderView& header);
  static void ApplyColumnWidths(QHeaderView& header, const QString& text);
  void SaveColumns(const char* key, const QHeaderView& header);
  void LoadColumns(const char* key, QHeaderView& header) const;

  // "<prefix>SortColumn" holds the column's name, "<prefix>SortAscending" 1 or 0.
  void SaveSort(const QString& prefix, const QHeaderView& header, int column, bool ascending);
  void LoadSort(const QString& prefix, const QHeaderView& header, int& column,
                bool& ascending) const;

  bool ReadFlag(const char* key, bool defaultValue) const;
  void WriteFlag(const char* key, bool value);

  // The index of the column whose header reads `name`; -1 when none does.
  static int ColumnNamed(const QHeaderView& header, const QString& name);

private:
  TIniFile& FSettings;
};
