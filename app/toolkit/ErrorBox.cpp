/*
 * Builds one face page's error box: three caption-and-edit rows at fixed offsets inside a group
 * box. It returns pointers to them in an ErrorBox and leaves the box hidden for the caller to
 * show.
 */
#include "app/toolkit/ErrorBox.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace velmora {

ErrorBox makeErrorBox(QWidget* parent, int number, const QRect& place) {
  const QString suffix = QString::number(number);
  auto* box = new QGroupBox(QStringLiteral("错误信息"), parent);
  box->setObjectName(QStringLiteral("错误框") + suffix);
  box->setGeometry(place);
  // Edits start at x=80 and leave 8 pixels on the right: a place 400 wide gives edits 312 wide,
  // ending at 392.
  const int editWidth = place.width() - 88;
  auto row = [&](const QString& name, const QString& title, int y) {
    auto* caption = new QLabel(title, box);
    caption->setGeometry(8, y, 72, 24);
    auto* edit = new QLineEdit(box);
    edit->setObjectName(name + suffix);
    edit->setGeometry(80, y, editWidth, 24);
    return edit;
  };
  ErrorBox controls{box, row(QStringLiteral("错误代码框"), QStringLiteral("错误代码："), 22),
                    row(QStringLiteral("错误描述框"), QStringLiteral("错误描述："), 56),
                    row(QStringLiteral("错误信息框"), QStringLiteral("错误信息："), 90)};
  box->hide();
  return controls;
}

}  // namespace velmora
