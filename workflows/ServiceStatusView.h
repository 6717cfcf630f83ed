#pragma once
// Shows the outcome of a checked face reply on a page: its error box (with
// the code, description and message boxes) and its status lamp. One helper
// serves every face workflow.
#include "app/toolkit/ErrorBox.h"

namespace velmora {

class ShapeBox;
struct ServiceStatus;

// A good reply: the box hidden, the lamp green, true. A failed one (the
// service's error or no reply at all): the three texts of the status into
// the box, the box shown, the lamp red, false.
bool showServiceStatus(const ErrorBox& errorBox, ShapeBox* lamp, const ServiceStatus& status);

}  // namespace velmora
