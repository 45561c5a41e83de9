/*
 * Turns window arrangement into INI values and back. Columns are identified by header text rather
 * than by index, so saved values still fit after columns are reordered or added. Loading checks
 * each value and passes over those it can't use, which leaves the current state in place.
 */
#include "ui/WindowLayout.h"

#include "platform/IniFile.h"
#include "ui/ShareSplitter.h"
#include "ui/Strings.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QStringList>

#include <algorithm>

namespace {

const char* const Section = "Window";

QString ColumnName(const QHeaderView& header, int column) {
  return header.model() ? header.model()->headerData(column, Qt::Horizontal).toString() : QString();
}

} // namespace

QRect TWindowLayout::FirstRunBounds(const QRect& available, const QSize& least) {
  QSize size(available.width() * 2 / 3, available.height() * 2 / 3);
  // The order matters: the least size is applied first and the screen last, so the screen wins. On
  // 1920 by 1080 free pixels the start is 1280 by 720; a least size of 1400 by 600 makes it 1400
  // by 720.
  size = size.expandedTo(least).boundedTo(available.size());
  QRect bounds(QPoint(0, 0), size);
  bounds.moveCenter(available.center());
  return bounds;
}

void TWindowLayout::SaveSplitter(const TShareSplitter& splitter, const char* firstKey,
                                 const char* secondKey, const char* thirdKey) {
  const QList<int> sizes = splitter.sizes();
  // A pane of no size has no usable proportion, so the values saved earlier are kept.
  if (sizes.size() < 2 || sizes[0] <= 0 || sizes[1] <= 0)
    return;
  FSettings.WriteInteger(Section, firstKey, sizes[0]);
  FSettings.WriteInteger(Section, secondKey, sizes[1]);
  if (thirdKey && splitter.PaneSize(2) > 0)
    FSettings.WriteInteger(Section, thirdKey, splitter.PaneSize(2));
}

void TWindowLayout::LoadSplitter(TShareSplitter& splitter, const char* firstKey,
                                 const char* secondKey, const char* thirdKey) const {
  const int first = FSettings.ReadInteger(Section, firstKey, 0);
  const int second = FSettings.ReadInteger(Section, secondKey, 0);
  // Only the ratio counts, so it suits a window of another size: 300 and 100 give 0.75. Adding as
  // doubles keeps large stored numbers from overflowing an int.
  if (first > 0 && second > 0)
    splitter.SetShare(static_cast<double>(first) / (static_cast<double>(first) + second));
  if (thirdKey)
    splitter.SetPaneSize(2, FSettings.ReadInteger(Section, thirdKey, 0));
}

QString TWindowLayout::ColumnWidthsText(const QHeaderView& header) {
  QStringList parts;
  for (int column = 0; column < header.count(); ++column)
    parts << QString("%1:%2").arg(ColumnName(header, column)).arg(header.sectionSize(column));
  return parts.join(',');
}

void TWindowLayout::ApplyColumnWidths(QHeaderView& header, const QString& text) {
  for (const QString& part : text.split(',', Qt::SkipEmptyParts)) {
    // The last colon separates the width, so a name may hold colons itself: "A:B:80" is column
    // "A:B" with width 80. Position 0 would mean an empty name and -1 no colon; both are skipped.
    const qsizetype colon = part.lastIndexOf(':');
    if (colon <= 0)
      continue;
    bool number = false;
    const int width = part.mid(colon + 1).toInt(&number);
    const int column = ColumnNamed(header, part.left(colon));
    // A filling column takes what the others leave.
    if (!number || width < 0 || column < 0 ||
        header.sectionResizeMode(column) != QHeaderView::Interactive ||
        (header.stretchLastSection() && column == header.count() - 1))
      continue;
    // A stored width below the minimum, 0 included, is raised to it, so the column can still be
    // seen and dragged.
    header.resizeSection(column, std::max(width, header.minimumSectionSize()));
  }
}

void TWindowLayout::SaveColumns(const char* key, const QHeaderView& header) {
  FSettings.WriteString(Section, key, ToBytes(ColumnWidthsText(header)));
}

void TWindowLayout::LoadColumns(const char* key, QHeaderView& header) const {
  ApplyColumnWidths(header, FromBytes(FSettings.ReadString(Section, key, "")));
}

void TWindowLayout::SaveSort(const QString& prefix, const QHeaderView& header, int column,
                             bool ascending) {
  FSettings.WriteString(Section, ToBytes(prefix + "SortColumn"),
                        ToBytes(ColumnName(header, column)));
  FSettings.WriteInteger(Section, ToBytes(prefix + "SortAscending"), ascending ? 1 : 0);
}

void TWindowLayout::LoadSort(const QString& prefix, const QHeaderView& header, int& column,
                             bool& ascending) const {
  const int named = ColumnNamed(
      header, FromBytes(FSettings.ReadString(Section, ToBytes(prefix + "SortColumn"), "")));
  // Both outputs keep the caller's values when the column is unknown; the direction is not read
  // without its column.
  if (named < 0)
    return;
  column = named;
  // A missing direction counts as ascending.
  ascending = FSettings.ReadInteger(Section, ToBytes(prefix + "SortAscending"), 1) != 0;
}

bool TWindowLayout::ReadFlag(const char* key, bool defaultValue) const {
  return FSettings.ReadInteger(Section, key, defaultValue ? 1 : 0) != 0;
}

void TWindowLayout::WriteFlag(const char* key, bool value) {
  FSettings.WriteInteger(Section, key, value ? 1 : 0);
}

int TWindowLayout::ColumnNamed(const QHeaderView& header, const QString& name) {
  // Headers without text, or without a model, also read as empty, so an empty name would otherwise
  // match the first of them.
  if (name.isEmpty())
    return -1;
  for (int column = 0; column < header.count(); ++column)
    if (ColumnName(header, column) == name)
      return column;
  return -1;
}
