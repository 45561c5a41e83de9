/*
 * Keeps modal widgets from hanging a Qt test by polling for the active one with timers, which
 * still fire inside the nested event loop of an open dialog. ModalAnswers passes new widgets to
 * its steps in order and then treats extras as FExtras says, while ModalWatchdog closes whatever
 * stays on top too long. Both describe a widget before closing it, and CloseModal does the
 * closing. Watchers holds plain pointers without a lock, so all of this belongs on the GUI thread.
 */
#include "QtHelpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {
// The live ones, latest last: only the latest answers, so one made by a step
// takes the boxes that open after it.
std::vector<ModalAnswers*> Watchers;
} // namespace

ModalAnswers::ModalAnswers(std::vector<Step> steps, Extras extras)
    : FSteps(std::move(steps)), FExtras(extras), FTimer(new QTimer) {
  if (QWidget* open = QApplication::activeModalWidget())
    FSeen.emplace_back(open);
  Watchers.push_back(this);
  QObject::connect(FTimer, &QTimer::timeout, [this] { Poll(); });
  if (!FSteps.empty() || FExtras != Extras::Leave)
    FTimer->start(10);
}

ModalAnswers::~ModalAnswers() {
  std::erase(Watchers, this);
  delete FTimer;
}

// With one step and Extras::Fail, the first box runs step 0 and moves FNext to 1; a second box
// finds no step left and is recorded, reported and closed.
void ModalAnswers::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (Watchers.back() != this || !modal ||
      std::find(FSeen.begin(), FSeen.end(), modal) != FSeen.end())
    return;
  // A QPointer turns null when its widget dies, so a later widget at the same address still counts
  // as new.
  FSeen.emplace_back(modal);
  if (FNext < FSteps.size()) {
    Step& step = FSteps[FNext++];
    // Nothing more to answer: a box the step opens is its own business.
    if (FNext == FSteps.size() && FExtras == Extras::Leave)
      FTimer->stop();
    // The step may delete the widget, so it is looked at again only through this guard.
    QPointer<QWidget> answered(modal);
    step(modal);
    if (answered && answered->isVisible()) {
      ADD_FAILURE() << "the answer left this open: " << Describe(answered).toStdString();
      CloseModal(answered);
    }
    return;
  }
  FExtraTexts << Describe(modal);
  if (FExtras == Extras::Fail)
    ADD_FAILURE() << "unexpected modal widget: " << FExtraTexts.last().toStdString();
  CloseModal(modal);
}

ModalWatchdog::ModalWatchdog(int limitMs) : FLimitMs(limitMs), FTimer(new QTimer) {
  QObject::connect(FTimer, &QTimer::timeout, [this] { Poll(); });
  FTimer->start(100);
}

ModalWatchdog::~ModalWatchdog() {
  delete FTimer;
}

void ModalWatchdog::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  // A change of top widget restarts the clock, so the limit applies to one widget and not to a
  // series of them.
  if (modal != FTop) {
    FTop = modal;
    FSince.start();
    return;
  }
  if (!modal || FSince.elapsed() < FLimitMs)
    return;
  ADD_FAILURE() << "nobody answered this within " << FLimitMs / 1000
                << " s: " << Describe(modal).toStdString();
  CloseModal(modal);
  FSince.start();
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!condition()) {
    if (deadline.hasExpired())
      return false;
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

QString MessageBoxText(QWidget* box) {
  auto* messageBox = qobject_cast<QMessageBox*>(box);
  return messageBox ? messageBox->text() : QString();
}

void PressButton(QWidget* box, const QString& button) {
  for (QAbstractButton* candidate : box->findChildren<QAbstractButton*>()) {
    if (candidate->text().remove('&') == button) {
      // Returns right after the click, which may destroy the box and the remaining candidates.
      candidate->click();
      return;
    }
  }
}

QString Describe(QWidget* modal) {
  QString text = QString("%1 \"%2\"").arg(modal->metaObject()->className(), modal->windowTitle());
  if (const QString shown = MessageBoxText(modal); !shown.isEmpty())
    text += ": " + shown;
  return text;
}

// Goes from mild to forceful: a dialog can override reject and a widget can ignore its close
// event, but hide asks neither. The guard covers widgets deleted on the way.
void CloseModal(QWidget* modal) {
  QPointer<QWidget> widget(modal);
  if (auto* dialog = qobject_cast<QDialog*>(modal))
    dialog->reject();
  if (widget && widget->isVisible())
    widget->close();
  if (widget && widget->isVisible())
    widget->hide();
}
