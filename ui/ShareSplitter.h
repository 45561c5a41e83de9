#pragma once

#include <QSplitter>

#include <vector>

// A splitter whose first two panes share the room in the proportion the user
// last left them, while every later pane (the message log) keeps its own size.
// The first pane is never made smaller than its minimum while the room allows.
class TShareSplitter : public QSplitter {
  Q_OBJECT

public:
  TShareSplitter(Qt::Orientation orientation, int firstMinimum, QWidget* parent = nullptr);

  // The first pane's part of the first two panes' room, 0 to 1.
  double Share() const { return FShare; }
  void SetShare(double share);
  // What a later pane (index 2 on) gets while it is shown.
  int PaneSize(int index) const;
  void SetPaneSize(int index, int size);

  // The panes' sizes for `room` pixels: `later` keeps the later panes' sizes
  // (shrunk from the last one when the first two would not fit their minimums).
  static std::vector<int> ShareRoom(int room, double share, int firstMinimum, int secondMinimum,
                                    std::vector<int> later);

protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

private:
  void Apply();
  void Moved();
  int Room() const;

  double FShare = 0.5;
  int FFirstMinimum;
  std::vector<int> FPaneSizes;
  bool FApplying = false;
};
