#pragma once
// The similarity threshold: the box 组合框_阈值 and the value kept in
// config.ini under "yuzhi".
//
// What counts is the committed threshold: the box's value once it holds a
// whole number from 1 to 100 and the user has finished editing it (Return,
// leaving the box, no keystroke for a second, or a list item picked). Typing
// "85" passes through "8", which therefore never counts. A value outside that
// range is refused with a message and the box goes back to the last good
// value; an empty box is still being edited until the user leaves it or
// presses Return. Text the program itself puts into the box counts at once.
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

class QComboBox;

namespace velmora {

class ConfigFile;
class Prompts;

// The threshold of a fresh window.
constexpr int kDefaultThreshold = 90;
inline const QString kThresholdNotNumber = QStringLiteral("相似度阈值必须是数字，请重新输入！");
inline const QString kThresholdOutOfRange = QStringLiteral("相似度阈值必须是 1 到 100 之间的整数，请重新输入！");

// The threshold a text gives: a whole number 1-100, blanks around it allowed.
// Otherwise no value and the message that refuses the text.
struct ThresholdReading {
  std::optional<int> value;
  QString refusal;
};
ThresholdReading readThresholdText(const QString& text);

class ThresholdSetting : public QObject {
  Q_OBJECT
 public:
  // How long the box waits for the next keystroke before the typed value counts.
  static constexpr int kIdleMs = 1000;

  // Watches box, as its child. The committed value starts as the box's text
  // when that is a good threshold, otherwise kDefaultThreshold, which the box
  // then shows.
  explicit ThresholdSetting(QComboBox* box);

  // The setting that watches box; null when none does.
  static ThresholdSetting* of(const QComboBox* box);

  int value() const { return value_; }

 signals:
  // A new value counts from now on.
  void committed(int value);
  // The user's text was refused (and the box shows the last good value).
  void refused(const QString& message);

 private:
  // How an edit ended: a second without a keystroke, the user leaving the
  // box (Return, focus out, a list item picked), or the program's own text.
  enum class Finish { Typing, Leaving, Program };
  void textChanged();
  void commit(Finish finish);
  void show(const QString& text);

  QComboBox* box_;
  QTimer idle_;
  int value_ = kDefaultThreshold;
};

// Puts the stored threshold into the box when it is a good one; anything else
// (none stored, an empty, non-numeric or out-of-range value left by an earlier
// version) leaves the box as it is. Writes nothing.
void restoreThreshold(QComboBox* box, const ConfigFile& config);

// From now on every committed threshold of the box is written to "yuzhi" (so
// the file only ever receives good values), and every refusal is shown to the
// user. The config is copied; prompts must outlive the box.
void keepThreshold(QComboBox* box, const ConfigFile& config, Prompts& prompts);

}  // namespace velmora
