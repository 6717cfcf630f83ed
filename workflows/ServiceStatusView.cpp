/*
 * Puts a face reply's status onto a page: success hides the error box and turns the lamp green;
 * failure writes the three status texts into the box, shows it and turns the lamp red. Returns
 * whether it succeeded.
 */
#include "workflows/ServiceStatusView.h"

#include <QGroupBox>
#include <QLineEdit>

#include "app/toolkit/Colors.h"
#include "app/toolkit/ShapeBox.h"
#include "app/toolkit/TextBridge.h"
#include "vision/ServiceStatus.h"

namespace velmora {

bool showServiceStatus(const ErrorBox& errorBox, ShapeBox* lamp, const ServiceStatus& status) {
  if (status.success) {
    errorBox.box->setVisible(false);
    lamp->setFillColor(kGreen);
    return true;
  }
  errorBox.code->setText(toQString(status.errorCode));
  errorBox.description->setText(toQString(status.description));
  errorBox.message->setText(toQString(status.message));
  errorBox.box->setVisible(true);
  lamp->setFillColor(kRed);
  return false;
}

}  // namespace velmora
