#include "gui/web_window.h"

#include "gui/message_presenter.h"

namespace orlo {

TfrmWeb::TfrmWeb(MessagePresenter* presenter, QWidget* mainWindow)
    : QWidget(nullptr), presenter_(presenter), mainWindow_(mainWindow), settings_(LoadWebSettings()) {
  setWindowTitle(QStringLiteral("Send Feedback to NOVRA"));
}

TfrmWeb::~TfrmWeb() = default;

void TfrmWeb::OpenFeedback(const FeedbackLaunch& launch) {
  launch_ = launch;
  presenter_->ShowMessage(mainWindow_, "The feedback form is not in this version of the updater.", "Send Feedback",
                          DialogKind::kInformation);
}

}  // namespace orlo
