#pragma once
// The error box of a face page: a group box captioned "错误信息" holding three
// captioned edit boxes, for the code, the description and the message of a
// failed reply. The main window builds them; the handlers fill them.
class QGroupBox;
class QLineEdit;
class QRect;
class QWidget;

namespace velmora {

struct ErrorBox {
  QGroupBox* box;
  QLineEdit* code;
  QLineEdit* description;
  QLineEdit* message;
};

// Creates an error box at place in parent, hidden until a reply reports an
// error. Its controls are named 错误框<number>, 错误代码框<number>,
// 错误描述框<number> and 错误信息框<number>.
ErrorBox makeErrorBox(QWidget* parent, int number, const QRect& place);

}  // namespace velmora
