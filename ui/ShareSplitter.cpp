/*
 * Divides a splitter so that the first two panes share their room by a fixed ratio while later
 * panes keep sizes in pixels. FShare and FPaneSizes hold what is wanted; Apply fits that to the
 * present room through ShareRoom, after each resize, layout request or new setting. A drag by the
 * user goes the other way: Moved reads the sizes back into the wanted values.
 */
#include "ui/ShareSplitter.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace {
// The least a later pane is shrunk to when the window is too small for all.
constexpr int LaterMinimum = 40;
// The second pane's least size when the room is shared.
constexpr int SecondMinimum = 40;
} // namespace

TShareSplitter::TShareSplitter(Qt::Orientation orientation, int firstMinimum, QWidget* parent)
    : QSplitter(orientation, parent), FFirstMinimum(firstMinimum) {
  connect(this, &QSplitter::splitterMoved, this, [this] { Moved(); });
}

void TShareSplitter::SetShare(double share) {
  // NaN would pass through clamp unchanged and spoil each later layout.
  if (!std::isfinite(share))
    return;
  FShare = std::clamp(share, 0.0, 1.0);
  Apply();
}

// 0 for a pane that was never given a size; a negative index turns into a huge one and gives 0
// too.
int TShareSplitter::PaneSize(int index) const {
  const auto at = static_cast<std::size_t>(index);
  return at < FPaneSizes.size() ? FPaneSizes[at] : 0;
}

void TShareSplitter::SetPaneSize(int index, int size) {
  if (index < 2 || size <= 0)
    return;
  const auto at = static_cast<std::size_t>(index);
  if (FPaneSizes.size() <= at)
    FPaneSizes.resize(at + 1, 0);
  FPaneSizes[at] = size;
  Apply();
}

// Room 250, share 0.5, minimums 100 and 40, one later pane of 150: 40 are missing, so the later
// pane drops to 110. Of the 140 left, half would be 70, the first minimum lifts that to 100, and
// the result is 100, 40, 110.
std::vector<int> TShareSplitter::ShareRoom(int room, double share, int firstMinimum,
                                           int secondMinimum, std::vector<int> later) {
  int laterTotal = 0;
  for (int size : later)
    laterTotal += size;
  // Later panes give way, the last one first, before the first two go below
  // their minimums.
  for (auto pane = later.rbegin(); pane != later.rend(); ++pane) {
    const int missing = firstMinimum + secondMinimum - (room - laterTotal);
    if (missing <= 0)
      break;
    // A pane already below LaterMinimum gives nothing, rather than growing.
    const int given = std::min(missing, std::max(0, *pane - LaterMinimum));
    *pane -= given;
    laterTotal -= given;
  }
  const int shared = std::max(0, room - laterTotal);
  int first = static_cast<int>(std::lround(shared * share));
  first = std::max(first, std::min(firstMinimum, shared));
  // Keeps the second pane's minimum, but the first one's goes before it: 120 shared with a first
  // minimum of 100 leaves the second 20.
  first = std::min(first, std::max(std::min(firstMinimum, shared), shared - secondMinimum));
  std::vector<int> sizes{first, shared - first};
  sizes.insert(sizes.end(), later.begin(), later.end());
  return sizes;
}

int TShareSplitter::Room() const {
  int room = orientation() == Qt::Vertical ? height() : width();
  bool first = true;
  for (int i = 0; i < count(); ++i) {
    if (widget(i)->isHidden())
      continue;
    // Handles stand only between visible panes, so three of them cost two handle widths.
    if (!first)
      room -= handleWidth();
    first = false;
  }
  return room;
}

void TShareSplitter::Apply() {
  // Setting the sizes can bring events that lead back here; FApplying stops that round.
  if (count() < 2 || FApplying)
    return;
  std::vector<int> later;
  for (int i = 2; i < count(); ++i)
    if (!widget(i)->isHidden())
      later.push_back(PaneSize(i));
  const std::vector<int> shown =
      ShareRoom(Room(), FShare, FFirstMinimum, SecondMinimum, std::move(later));
  QList<int> sizes{shown[0], shown[1]};
  std::size_t next = 2;
  // setSizes wants an entry for each pane, hidden ones included. These pass their remembered size
  // and do not use up an entry of shown.
  for (int i = 2; i < count(); ++i)
    sizes << (widget(i)->isHidden() ? PaneSize(i) : shown[next++]);
  FApplying = true;
  setSizes(sizes);
  FApplying = false;
}

void TShareSplitter::Moved() {
  const QList<int> now = sizes();
  if (now.size() < 2 || now[0] + now[1] <= 0)
    return;
  FShare = static_cast<double>(now[0]) / (now[0] + now[1]);
  // Each SetPaneSize lays the panes out again, so the loop reads the sizes copied before the first
  // call. Hidden panes keep their remembered size.
  for (int i = 2; i < count(); ++i)
    if (!widget(i)->isHidden() && now[i] > 0)
      SetPaneSize(i, now[i]);
}

void TShareSplitter::resizeEvent(QResizeEvent* event) {
  // The base class spreads the change over the panes in its own way first; Apply then restores the
  // shares.
  QSplitter::resizeEvent(event);
  Apply();
}

bool TShareSplitter::event(QEvent* event) {
  const bool result = QSplitter::event(event);
  // A pane shown or hidden asks for a new layout: the shares stay.
  if (event->type() == QEvent::LayoutRequest)
    Apply();
  return result;
}
