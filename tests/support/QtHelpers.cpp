#include "QtHelpers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QTimer>

ModalAnswers::ModalAnswers(std::vector<Step> steps, Extras extras)
    : FSteps(std::move(steps)), FExtras(extras), FTimer(new QTimer) {
  QObject::connect(FTimer, &QTimer::timeout, [this] { Poll(); });
  if (!FSteps.empty() || FExtras == Extras::Close)
    FTimer->start(10);
}

ModalAnswers::~ModalAnswers() {
  delete FTimer;
}

void ModalAnswers::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal || modal == FLast)
    return;
  FLast = modal;
  if (FNext < FSteps.size()) {
    Step& step = FSteps[FNext++];
    // Nothing more to answer: a box the step opens is its own business.
    if (FNext == FSteps.size() && FExtras == Extras::Leave)
      FTimer->stop();
    step(modal);
  } else {
    ++FExtra;
    modal->close();
  }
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
      candidate->click();
      return;
    }
  }
}
