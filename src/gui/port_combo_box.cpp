/*
 * Emits aboutToShowPopup before opening the list, so connected slots can refill it first.
 */
#include "gui/port_combo_box.h"

namespace orlo {

PortComboBox::PortComboBox(QWidget* parent) : QComboBox(parent) { setEditable(false); }

void PortComboBox::showPopup() {
  emit aboutToShowPopup();
  QComboBox::showPopup();
}

}  // namespace orlo
