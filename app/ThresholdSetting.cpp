/*
 * Parses threshold text and keeps a combo box's committed threshold. A keystroke restarts a
 * one-second single-shot timer; the program's own text, leaving the box or picking an item commit
 * at once. Each commit rereads the box, adopts a good value, shows the committed value and emits
 * refused, or committed on a real change; keepThreshold wires these to config.ini and the prompts.
 */
#include "app/ThresholdSetting.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>

#include "app/config/ConfigFile.h"
#include "app/toolkit/Prompts.h"
#include "app/toolkit/TextBridge.h"

namespace velmora {

ThresholdReading readThresholdText(const QString& text) {
  static const QRegularExpression number(QStringLiteral(R"(^\s*([+-]?)(\d+)(\.\d*)?\s*$)"));
  const QRegularExpressionMatch match = number.match(text);
  if (!match.hasMatch()) return {std::nullopt, kThresholdNotNumber};
  // Whole means no fraction part and no minus sign: "+85" gives 85, while "85." and "-5" are not
  // whole.
  const bool whole = match.captured(3).isEmpty() && match.captured(1) != u'-';
  bool fits = false;  // false for more digits than a number holds
  const qlonglong value = match.captured(2).toLongLong(&fits);
  // Fractions and negatives get the out-of-range message, not the not-a-number one, as do "0" and
  // "101".
  if (!whole || !fits || value < 1 || value > 100) return {std::nullopt, kThresholdOutOfRange};
  return {int(value), {}};
}

ThresholdSetting::ThresholdSetting(QComboBox* box) : QObject(box), box_(box) {
  idle_.setSingleShot(true);
  idle_.setInterval(kIdleMs);
  // A bad initial text is replaced by the default, so the box shows 90.
  if (const std::optional<int> shown = readThresholdText(box->currentText()).value) value_ = *shown;
  else box_->setEditText(QString::number(value_));
  connect(&idle_, &QTimer::timeout, this, [this] { commit(Finish::Typing); });
  connect(box_, &QComboBox::editTextChanged, this, &ThresholdSetting::textChanged);
  connect(box_, &QComboBox::activated, this, [this] { commit(Finish::Leaving); });
  if (QLineEdit* edit = box_->lineEdit())
    connect(edit, &QLineEdit::editingFinished, this, [this] { commit(Finish::Leaving); });
}

ThresholdSetting* ThresholdSetting::of(const QComboBox* box) {
  return box->findChild<ThresholdSetting*>(QString(), Qt::FindDirectChildrenOnly);
}

void ThresholdSetting::textChanged() {
  // A keystroke marks the line edit as modified; the program's own setText
  // clears the mark.
  const QLineEdit* edit = box_->lineEdit();
  // Typing "85" restarts the timer at the 5, so the commit comes a second later, with 85, never
  // with 8.
  if (edit && edit->isModified()) idle_.start();
  else commit(Finish::Program);
}

void ThresholdSetting::commit(Finish finish) {
  idle_.stop();
  const QString text = box_->currentText();
  // An emptied box is still being edited until the user leaves it.
  if (text.trimmed().isEmpty() && finish != Finish::Leaving) return;
  const ThresholdReading reading = readThresholdText(text);
  // Committing the same value emits nothing, though the box is still rewritten: " 090 " reads as
  // 90 and shows as "90".
  const bool changed = reading.value && *reading.value != value_;
  if (reading.value) value_ = *reading.value;
  show(QString::number(value_));
  // A refusal comes after the box is back on the last good value, which value_ still holds.
  if (!reading.value) emit refused(reading.refusal);
  else if (changed) emit committed(value_);
}

// The box shows the value that counts. The line edit's modified mark goes,
// so that the next keystroke starts a new edit.
void ThresholdSetting::show(const QString& text) {
  if (box_->currentText() != text) box_->setEditText(text);
  if (QLineEdit* edit = box_->lineEdit()) edit->setModified(false);
}

void restoreThreshold(QComboBox* box, const ConfigFile& config) {
  const QString stored = toQString(config.value(ConfigFile::kThreshold));
  // The trimmed text is shown: a stored " 75 " puts "75" in the box.
  if (readThresholdText(stored).value) box->setEditText(stored.trimmed());
}

void keepThreshold(QComboBox* box, const ConfigFile& config, Prompts& prompts) {
  ThresholdSetting* setting = ThresholdSetting::of(box);
  // An existing direct child setting is reused rather than a second one created.
  if (!setting) setting = new ThresholdSetting(box);
  QObject::connect(setting, &ThresholdSetting::committed, box,
                   [config](int value) { config.setValue(ConfigFile::kThreshold, toText(QString::number(value))); });
  QObject::connect(setting, &ThresholdSetting::refused, box,
                   [&prompts](const QString& message) { prompts.message(message); });
}

}  // namespace velmora
