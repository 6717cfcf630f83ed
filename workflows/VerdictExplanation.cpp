/*
 * Builds the hover texts and status lines that explain a folder's verdict. Each hover text starts
 * with the verdict or folder line, may list the pair scores from pairLines, and ends with a cause
 * sentence. Failure sentences come from a table keyed by error code, with one fallback entry.
 * failureSentence fills their placeholders from the pair, the suspect file and the ServiceSide
 * chosen by ServiceSide::of, which switches the service name and the advice between cloud and
 * offline. fromCells gives a shorter explanation when only a row's cells are known.
 */
#include "workflows/VerdictExplanation.h"

#include <array>
#include <string_view>

#include "app/EngineAddress.h"
#include "app/EngineSetup.h"
#include "app/ProgramState.h"
#include "app/config/ConfigLocation.h"
#include "app/toolkit/TextBridge.h"
#include "vision/ServiceStatus.h"
#include "vision/VisionClient.h"
#include "workflows/Verdicts.h"
#include "workflows/WorkflowContext.h"

namespace velmora {
namespace {

using verdicts::kFailurePrefix;
using verdicts::kOther;
using verdicts::kSame;
// These verdict texts are built once, so fromCells can compare a cell's text against each kind of
// verdict.
const QString kUnreadableFirst = verdicts::unreadable(1);
const QString kUnreadableSecond = verdicts::unreadable(2);
const QString kTooFew = verdicts::kTooFewPictures;
const QString kTooLargeFirst = verdicts::tooLarge(1);
const QString kTooLargeSecond = verdicts::tooLarge(2);
// A folder of a thousand stray files names only the first of them.
constexpr int kNamedSkippedFiles = 20;
// With 15 pairs kept at each end, a folder of up to 30 pairs is listed in full.
constexpr std::size_t kShownPairsEachEnd = 15;

// What an error code means and what to do about it. In the texts, {file} is
// the picture that caused it (or the two that may have), {pair} the two
// pictures compared, {service} who answered, {log} the offline engine's log.
struct CodeSentence {
  std::string_view code;
  const char* what;
  const char* advice;
  const char* offlineAdvice;  // null: the same advice
};

constexpr std::string_view kNoReply = "";

constexpr std::array<CodeSentence, 8> kCodeSentences{{
    {"222202", "在 {file} 中没有找到人脸。", "请换一张能看清正脸的照片，或把它移出该目录，然后重新对比。", nullptr},
    {"222203", "{file} 不是可以识别的图片（文件为空、已损坏，或不是图片）。",
     "请用看图程序打开它检查，或把它移出该目录，然后重新对比。", nullptr},
    {"216202", "{file} 的尺寸不符合要求（太大或太小）。", "请把图片缩放到合适的大小，然后重新对比。", nullptr},
    {"110", "{service}拒绝了访问密钥（对比 {pair} 时）。",
     "请在“设置API”窗口检查 API Key 和 Secret Key，然后重新启动程序。", nullptr},
    {"111", "访问令牌已过期（对比 {pair} 时）。",
     "请重新启动程序以取得新的令牌；仍然失败时，请在“设置API”窗口检查 API Key 和 Secret Key。", nullptr},
    {"282000", "{service}内部出错（对比 {pair} 时）。", "请稍后重新对比。", "请查看引擎的日志 {log}，然后重新对比。"},
    {"18", "{service}繁忙，请求太多（对比 {pair} 时）。", "请稍后重新对比尚未完成的目录。", nullptr},
    {kNoReply, "{service}没有回复（对比 {pair} 时）。", "请检查网络连接，然后重新对比。",
     "离线识别引擎可能没有运行：请查看引擎的日志 {log}，然后重新启动程序。"},
}};

// The fallback has no code of its own. It is the only entry whose text uses {code} and {message},
// so an unknown code is shown together with the service's own message.
constexpr CodeSentence kOtherCode{{},
                                  "{service}返回了错误 {code}{message}（对比 {pair} 时）。",
                                  "请稍后重新对比；问题仍在时，请记下错误代码。",
                                  "请查看引擎的日志 {log}。"};

// The table is searched in order and the first equal code wins; a code that matches no entry gets
// kOtherCode.
const CodeSentence& sentenceFor(const Text& errorCode) {
  for (const CodeSentence& sentence : kCodeSentences)
    if (sentence.code == errorCode) return sentence;
  return kOtherCode;
}

// A score as the service wrote it, without the trailing zeros some writers
// add (95.200000 reads 95.2).
QString scoreText(const QString& score) {
  // QString::number keeps at most six significant digits, so "95.200000" becomes "95.2". Text that
  // is not a number is kept as it stands.
  bool number = false;
  const double value = score.toDouble(&number);
  return number ? QString::number(value) : score;
}

// "1.jpg – 2.jpg: 93.2", one line per pair. A folder of hundreds of
// pictures shows its first and last pairs only, so that the hover text
// still fits on the screen (and costs the same for every pair of the batch).
QStringList pairLines(const std::vector<PairScore>& pairs) {
  const auto line = [](const PairScore& pair) {
    return QStringLiteral("%1 – %2: %3").arg(pair.first, pair.second, scoreText(pair.score));
  };
  QStringList lines;
  const std::size_t count = pairs.size();
  // For example, 40 pairs give pairs 0 to 14, then "……（另有 10 对）", then pairs 25 to 39.
  if (count <= 2 * kShownPairsEachEnd) {
    for (const PairScore& pair : pairs) lines << line(pair);
    return lines;
  }
  for (std::size_t i = 0; i < kShownPairsEachEnd; ++i) lines << line(pairs[i]);
  lines << QStringLiteral("……（另有 %1 对）").arg(count - 2 * kShownPairsEachEnd);
  for (std::size_t i = count - kShownPairsEachEnd; i < count; ++i) lines << line(pairs[i]);
  return lines;
}

QString hoverText(const QString& verdict, const QStringList& lines) {
  return (QStringList{verdict} + lines).join(u'\n');
}

// An empty name means the folder itself could not be read, so the sentence speaks of the folder.
QString unreadableSentence(const QString& file) {
  if (file.isEmpty())
    return QStringLiteral("无法读取该目录（目录不存在、已被移走，或没有访问权限）。请检查该目录，然后重新对比。");
  return QStringLiteral("%1 是空文件，或已无法读取（可能已被删除，或正被别的程序占用）。请检查该文件，然后重新对比。")
      .arg(file);
}

}  // namespace

// With no client, or a host that is not loopback, the side is cloud with an empty log path.
// Otherwise the log path comes from the engine setup of the program's own folder.
ServiceSide ServiceSide::of(const WorkflowContext& context) {
  const VisionClient* client = context.state.visionClient.get();
  if (!client || !isLoopbackHost(client->endpoints().host())) return {};
  return {true, QString::fromStdString(EngineSetup::forProgramIn(runningExecutableFolder()).logFile().string())};
}

// On the cloud side the code is followed by a fixed sentence; on the offline side it is followed
// by the engine's log path instead.
QString VerdictExplanation::failedRequestStatus(const Text& errorCode) const {
  const QString code = QStringLiteral("错误代码：") + toQString(errorCode);
  if (!side_.offline) return code + QStringLiteral(" 对比停止，请联系百度接口官方解决问题！");
  return code + QStringLiteral(" 对比停止，请查看离线识别引擎的日志：") + side_.engineLog;
}

// what and advice are joined first and every placeholder is replaced afterwards, so either part
// may use any placeholder. Offline advice is used only on the offline side and only when the entry
// has one. A non-empty message is wrapped in full-width parentheses for {message}.
QString VerdictExplanation::failureSentence(const Text& errorCode, const Text& message, const QString& suspect,
                                            const QString& pair) const {
  const CodeSentence& sentence = sentenceFor(errorCode);
  const char* advice = side_.offline && sentence.offlineAdvice ? sentence.offlineAdvice : sentence.advice;
  const QString detail = message.empty() ? QString() : QStringLiteral("（%1）").arg(toQString(message));
  return QString::fromUtf8(sentence.what)
      .append(QString::fromUtf8(advice))
      .replace(QStringLiteral("{file}"), suspect)
      .replace(QStringLiteral("{pair}"), pair)
      .replace(QStringLiteral("{service}"), side_.offline ? QStringLiteral("离线识别引擎") : QStringLiteral("识别服务"))
      .replace(QStringLiteral("{log}"), side_.engineLog)
      .replace(QStringLiteral("{code}"), toQString(errorCode))
      .replace(QStringLiteral("{message}"), detail);
}

QString VerdictExplanation::failedRequest(const QString& verdict, const std::vector<PairScore>& earlier,
                                          const PairScore& pair, const ServiceStatus& status) const {
  // A first picture that already passed a comparison is not the cause.
  const QString suspect = earlier.empty() ? QStringLiteral("%1 或 %2").arg(pair.first, pair.second) : pair.second;
  // For example, pair a.jpg and b.jpg with no earlier pairs gives the suspect "a.jpg 或 b.jpg";
  // with earlier pairs the suspect is b.jpg alone. both fills {pair}.
  const QString both = QStringLiteral("%1 和 %2").arg(pair.first, pair.second);
  return hoverText(verdict, pairLines(earlier) << failureSentence(status.errorCode, status.message, suspect, both));
}

// The different-person sentence names the last pair as the one below the threshold, so pairs
// should end with the failing pair. The same-person sentence uses the first pair's first picture
// as the reference. An empty list gives only the verdict line.
QString VerdictExplanation::judged(const QString& verdict, const std::vector<PairScore>& pairs, int threshold) {
  QStringList lines = pairLines(pairs);
  if (verdict == kOther && !pairs.empty()) {
    const PairScore& last = pairs.back();
    lines << QStringLiteral("%1 与 %2 的相似度 %3 低于阈值 %4，不是同一个人。")
                 .arg(last.second, last.first, scoreText(last.score))
                 .arg(threshold);
  } else if (verdict == kSame && !pairs.empty()) {
    lines << QStringLiteral("每张图片与 %1 的相似度都达到了阈值 %2。").arg(pairs.front().first).arg(threshold);
  }
  return hoverText(verdict, lines);
}

QString VerdictExplanation::unreadable(const QString& verdict, const QString& fileName) {
  return hoverText(verdict, {unreadableSentence(fileName)});
}

QString VerdictExplanation::tooLarge(const QString& verdict, const QString& fileName, qint64 bytes, qint64 limit) {
  // Bytes are divided by 1 << 20 and shown with one decimal, so 5242880 bytes reads "5.0".
  const auto megabytes = [](qint64 count) { return QString::number(double(count) / (1 << 20), 'f', 1); };
  return hoverText(verdict, {QStringLiteral("%1 有 %2 MB，超过了一次对比能发送的 %3 MB，没有读取它。请把图片缩小后重新对比。")
                                 .arg(fileName, megabytes(bytes), megabytes(limit))});
}

QString VerdictExplanation::tooFewPictures(const QString& verdict, int pictures, int skipped) {
  QString sentence = QStringLiteral("该目录只有 %1 张图片，至少要有两张才能对比。").arg(pictures);
  if (skipped > 0) sentence += QStringLiteral("另有 %1 个文件不是图片，已跳过（见“目录”一栏的提示）。").arg(skipped);
  return hoverText(verdict, {sentence});
}

// Only the first kNamedSkippedFiles names are listed, followed by "……". For example, 25 skipped
// files name 20, while the count line still says 25.
QString VerdictExplanation::folderContents(const QString& folder, int pictures, const QStringList& skipped) {
  if (skipped.isEmpty()) return hoverText(folder, {QStringLiteral("共 %1 张图片，没有跳过文件。").arg(pictures)});
  QStringList named = skipped.mid(0, kNamedSkippedFiles);
  if (skipped.size() > kNamedSkippedFiles) named << QStringLiteral("……");
  return hoverText(folder,
                   {QStringLiteral("共 %1 张图片；跳过了 %2 个不是图片的文件：").arg(pictures).arg(skipped.size()),
                    named.join(QStringLiteral("、"))});
}

// Only cell texts are known here, so the sentences name pictures by position instead of file name,
// and no threshold or service message is available.
QString VerdictExplanation::fromCells(const QString& verdict, const QString& score, const QString& position) const {
  if (verdict.isEmpty()) return {};
  const QString picture = QStringLiteral("第 %1 张图片").arg(position);
  if (verdict.startsWith(kFailurePrefix)) {
    const Text code = toText(verdict.mid(kFailurePrefix.size()));
    const QString pair = QStringLiteral("第 1 张和第 %1 张图片").arg(position);
    // Position 2 means the first comparison failed, so either of the first two pictures may be the
    // cause. A later position names only the compared picture.
    const QString suspect = position == QStringLiteral("2") ? QStringLiteral("第 1 张或第 2 张图片") : picture;
    return hoverText(verdict, {failureSentence(code, {}, suspect, pair)});
  }
  // A position cell of "-" passes an empty file name, which gives the folder-unreadable sentence.
  if (verdict == kUnreadableFirst)
    return unreadable(verdict, position == QStringLiteral("-") ? QString() : QStringLiteral("第 1 张图片"));
  if (verdict == kUnreadableSecond) return unreadable(verdict, picture);
  if (verdict == kTooLargeFirst || verdict == kTooLargeSecond)
    return hoverText(verdict, {QStringLiteral("%1超过了一次对比能发送的大小。请把图片缩小后重新对比。")
                                   .arg(verdict == kTooLargeFirst ? QStringLiteral("第 1 张图片") : picture)});
  if (verdict == kTooFew) return hoverText(verdict, {QStringLiteral("该目录的图片少于两张，无法对比。")});
  if (verdict == kSame)
    return hoverText(verdict,
                     {QStringLiteral("每张图片与第 1 张图片的相似度都达到了阈值；最后一对的相似度为 %1。").arg(score)});
  if (verdict == kOther)
    return hoverText(verdict,
                     {QStringLiteral("%1与第 1 张图片的相似度为 %2，低于阈值，不是同一个人。").arg(picture, score)});
  // A verdict not matched above is returned unchanged as its own hover text.
  return verdict;
}

}  // namespace velmora
