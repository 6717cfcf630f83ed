#pragma once
// The batch comparison behind "列表批量对比": judges the folders of the folder
// list (see BatchRun), shows its progress, can be stopped, and keeps a durable
// copy of the list and its verdicts while it runs, so that a batch cut short
// by a crash can be restored at the next start.
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "workflows/BatchPacing.h"
#include "workflows/BatchProgress.h"
#include "workflows/JournalWriter.h"

namespace velmora {

class BatchRun;
class HandlerLane;
struct WorkflowContext;

inline const QString kStartBatchText = QStringLiteral("列表批量对比");
inline const QString kStopBatchText = QStringLiteral("停止对比");

// The file's name without its extension: the part after the last "/", up to
// its last dot ("/p/a.b.png" gives "a.b", "/p/face" gives "face"); empty
// when the path ends with "/".
QString fileTitle(const QString& path);

class BatchComparison : public QObject {
  Q_OBJECT
 public:
  // Each batch keeps its durable copy in a journal of its own in
  // journalFolder.
  BatchComparison(WorkflowContext& context, QString journalFolder, QObject* parent = nullptr);
  ~BatchComparison() override;

  enum class Rows { Ask, Unjudged, All };

  // The batch button: starts a batch, or stops the one that runs.
  void toggle();
  // Starts judging the folder list and returns; ended() follows when the
  // batch has ended. Rows::Ask asks, when some rows have a verdict and some
  // have none, whether to go on with the rows without one or to judge every
  // row again. The batch judges with the threshold committed when it starts.
  // Before the program is ready, or while the comparison of two single
  // pictures runs, the status line says why nothing starts.
  void run(Rows rows = Rows::Ask);
  // Stops the running batch once the pairs in flight are answered.
  void stop();
  // The program ends: the running batch ends at once (nothing more is sent,
  // answers still to come are dropped) and stays in the journal, to be
  // restored at the next start; no batch starts any more.
  void endWithProgram();
  // The user closed the window during the batch: it ends as with
  // endWithProgram, and its journal says that the user stopped it.
  void endWithWindow();
  bool isRunning() const { return run_ != nullptr; }

  // A batch restored from the journal at path into the list (locked by
  // lock): the journal is kept until the journal of the next batch holds
  // the whole list, so that the restored verdicts are never in the window
  // alone.
  void keepRestoredJournal(const QString& path, JournalLock lock);

  // The pacing; by default the one config.ini's Host and BatchPause give.
  void setPacing(std::optional<BatchPacing> pacing) { pacing_ = pacing; }
  const QString& journalFolder() const { return journalFolder_; }

  // The lane of the page's results (verdict, score, face tokens, lamp): the
  // batch and the comparison of two single pictures take turns in it.
  HandlerLane& lane() { return *lane_; }

 signals:
  void ended();

 private:
  BatchPacing currentPacing() const;
  void journalFailed(int batch, const QString& message);
  void runEnded();
  void showEnding(const BatchRun& run);

  WorkflowContext& context_;
  QString journalFolder_;
  std::optional<BatchPacing> pacing_;
  BatchProgress progress_;
  HandlerLane* lane_;
  // The writer of the batches' journals; the GUI thread never waits for it.
  std::unique_ptr<JournalWriter> journal_;
  JournalWriter::Replaced restored_;
  int batchNumber_ = 0;  // tells a late failure of an earlier batch's journal apart
  BatchRun* run_ = nullptr;
  bool programEnded_ = false;
};

}  // namespace velmora
