#pragma once

#include <QLabel>

// A caption whose text after its first ": " (a path) is shortened in the
// middle to the width the label has; the whole text is its tooltip. Its size
// hint does not follow the text, so no caption ever widens the window.
class TElidedLabel : public QLabel {
  Q_OBJECT

public:
  explicit TElidedLabel(const QString& text, QWidget* parent = nullptr);

  void SetCaption(const QString& text);
  // The text as painted at the label's present width.
  QString ShownText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
};
