/*
 * A modal dialog that shows the stored API and secret keys in two line edits and writes them back
 * through its own ConfigFile copy. The notice text is chosen once, in the constructor, from the
 * main window's caption. When the confirm button is clicked, save writes nothing while a field is
 * empty, closes the dialog without writing when both keys are unchanged, and otherwise writes both
 * keys, shows kSaved through prompts_, closes and emits saved.
 */
#include "app/ApiKeyWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/toolkit/Prompts.h"
#include "app/toolkit/TextBridge.h"

namespace velmora {
namespace {

// Builds any control that has a (text, parent) constructor, then names it and puts it at fixed
// coordinates; the parent owns it.
template <typename Control>
Control* makeControl(QWidget* parent, const char* name, const QRect& place, const QString& text) {
  auto* control = new Control(text, parent);
  control->setObjectName(QString::fromUtf8(name));
  control->setGeometry(place);
  return control;
}

QLineEdit* createEdit(QWidget* parent, const char* name, const QRect& place, const Text& stored) {
  return makeControl<QLineEdit>(parent, name, place, toQString(stored));
}

}  // namespace

ApiKeyWindow::ApiKeyWindow(ConfigFile config, Prompts& prompts, const QString& mainCaption, QWidget* parent)
    : QDialog(parent), config_(std::move(config)), prompts_(prompts) {
  setWindowTitle(QStringLiteral("API KEY"));
  setModal(true);
  move(50, 50);
  setFixedSize(758, 219);

  // A caption that ends in 成功 picks kKeysWorking; any other caption, an empty one included, picks
  // kKeysExpired.
  const bool tokenWorks = mainCaption.endsWith(QStringLiteral("成功"));
  notice = makeControl<QLabel>(this, "标签3", QRect(8, 0, 744, 48), tokenWorks ? kKeysWorking : kKeysExpired);
  notice->setWordWrap(true);
  apiKeyCaption = makeControl<QLabel>(this, "标签1", QRect(8, 48, 75, 32), QStringLiteral("   API Key："));
  apiKeyEdit = createEdit(this, "编辑框1", QRect(88, 48, 656, 36), config_.value(ConfigFile::kApiKey));
  secretKeyCaption = makeControl<QLabel>(this, "标签2", QRect(8, 96, 75, 32), QStringLiteral("Secret Key："));
  secretKeyEdit = createEdit(this, "编辑框2", QRect(88, 96, 656, 36), config_.value(ConfigFile::kSecretKey));
  confirmButton = makeControl<QPushButton>(this, "按钮1", QRect(320, 144, 128, 40), QStringLiteral("确定"));
  confirmButton->setAutoDefault(false);
  connect(confirmButton, &QPushButton::clicked, this, &ApiKeyWindow::save);
}

void ApiKeyWindow::save() {
  // An empty field leaves the dialog open and writes nothing.
  if (apiKeyEdit->text().isEmpty() || secretKeyEdit->text().isEmpty()) return;
  // Unchanged keys need no restart: the window just closes.
  if (toText(apiKeyEdit->text()) == config_.value(ConfigFile::kApiKey) &&
      toText(secretKeyEdit->text()) == config_.value(ConfigFile::kSecretKey)) {
    accept();
    return;
  }
  config_.setValue(ConfigFile::kApiKey, toText(apiKeyEdit->text()));
  config_.setValue(ConfigFile::kSecretKey, toText(secretKeyEdit->text()));
  prompts_.message(kSaved);
  // The message is shown first, then the dialog closes, and saved is emitted last.
  accept();
  emit saved();
}

}  // namespace velmora
