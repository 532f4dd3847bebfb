// The port list: a drop-down list that tells the window when it is about to
// open, so the window can rebuild it from the ports present now.
#pragma once

#include <QComboBox>

namespace orlo {

class PortComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit PortComboBox(QWidget* parent = nullptr);
  void showPopup() override;

 signals:
  void aboutToShowPopup();
};

}  // namespace orlo
