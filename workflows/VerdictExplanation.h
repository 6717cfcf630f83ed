#pragma once
// The plain words behind the folder list's verdicts: what happened, to which
// file, and what the user can do about it. Each hover text of a verdict cell
// starts with the cell's own text (the column may be too narrow for it) and
// goes on with the explanation. One table maps the error codes the service
// and the offline engine answer with to their sentences.
#include <QString>
#include <QStringList>
#include <vector>

#include "text/Text.h"

namespace velmora {

struct ServiceStatus;
struct WorkflowContext;

// Who answers the face requests: the cloud service, or the offline engine on
// this machine, whose log tells why it failed.
struct ServiceSide {
  bool offline = false;
  QString engineLog;  // the engine's log file; only for offline

  // The side config.ini's Host names (a loopback Host is the offline engine).
  static ServiceSide of(const WorkflowContext& context);
};

// One compared pair of a folder: the file names (without their folder) and
// the score as the service wrote it.
struct PairScore {
  QString first;
  QString second;
  QString score;
};

class VerdictExplanation {
 public:
  explicit VerdictExplanation(ServiceSide side) : side_(std::move(side)) {}

  // The status line after a failed request. The cloud service's text is
  // "错误代码：<code> 对比停止，请联系百度接口官方解决问题！"; with the offline
  // engine it points to the engine's log instead.
  QString failedRequestStatus(const Text& errorCode) const;

  // The hover text of a folder whose request for the pair (first, second)
  // failed with status; `earlier` are the pairs of the folder that passed
  // before it. When the first picture has already passed a comparison, the
  // second one is named as the cause; otherwise either may be.
  QString failedRequest(const QString& verdict, const std::vector<PairScore>& earlier, const PairScore& pair,
                        const ServiceStatus& status) const;

  // The hover text of a folder judged "同一人" or "非同一人": each pair's
  // score, and for "非同一人" which picture fell below the threshold.
  static QString judged(const QString& verdict, const std::vector<PairScore>& pairs, int threshold);

  // A picture that is empty or could not be read (fileName); an empty
  // fileName: the folder itself could not be read.
  static QString unreadable(const QString& verdict, const QString& fileName);

  // A picture (fileName) of bytes bytes, larger than the limit of a request
  // of limit bytes.
  static QString tooLarge(const QString& verdict, const QString& fileName, qint64 bytes, qint64 limit);

  // A folder with fewer than two pictures; skipped: how many other files it
  // holds.
  static QString tooFewPictures(const QString& verdict, int pictures, int skipped);

  // The hover text of a folder cell: the folder, how many pictures were
  // taken, and how many files were skipped and which.
  static QString folderContents(const QString& folder, int pictures, const QStringList& skipped);

  // The hover text for a verdict known only by its cells (a list imported
  // from a workbook, an older journal): the position names the picture
  // ("第 3 张图片"). Empty for an empty verdict.
  QString fromCells(const QString& verdict, const QString& score, const QString& position) const;

 private:
  QString failureSentence(const Text& errorCode, const Text& message, const QString& suspect,
                          const QString& pair) const;

  ServiceSide side_;
};

}  // namespace velmora
