#pragma once
// One run of the batch comparison over a fixed set of folders. For every
// folder its first picture is compared with each further picture; the
// folder's row receives "同一人" when all matched, "非同一人" at the first
// picture that did not, or the failure at the picture whose request failed,
// with the score and the picture's position. A folder whose picture cannot be
// read (empty, gone, or the folder itself gone) gets "识别失败：图片1无图片" or
// "识别失败：图片2无图片" and is named in the message shown when the batch has
// ended; a folder with fewer than two pictures gets "图片不足". Either counts
// as judged, and the run goes on with the next folder.
//
// Pairs go out on the request workers, as many at once as the pacing allows,
// and may run ahead into the next folders; their answers are taken strictly in
// order (folder by folder, picture by picture), so the verdict is the one a
// run of one pair at a time would give: the first pair in order that fails or
// falls below the threshold decides, and later answers of that folder are
// dropped. The window shows each answer as it is taken, in that same order.
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "text/Text.h"
#include "vision/ReplyOutcomes.h"
#include "workflows/BatchPacing.h"
#include "workflows/PairHold.h"
#include "workflows/PictureFiles.h"
#include "workflows/VerdictExplanation.h"

namespace velmora {

class JournalWriter;
class BatchProgress;
struct WorkflowContext;

// A folder of the run: the folder-list row it was found in (its index in the
// list when the run began, also its index in the journal).
struct BatchFolder {
  QString folder;
  int row = 0;
};

class BatchRun : public QObject {
  Q_OBJECT
 public:
  enum class Ending {
    Running,
    Finished,       // every folder judged
    Stopped,        // stop() asked for it; the pairs in flight were answered
    JournalFailed,  // a verdict could not be stored: the run stopped with a message
    WindowClosed,   // the window was closed under it
    ProgramEnded,   // the program ended under it
  };

  // threshold: the committed threshold the run judges every score against.
  BatchRun(WorkflowContext& context, BatchPacing pacing, int threshold, std::vector<BatchFolder> folders,
           JournalWriter& journal, BatchProgress& progress);

  // Sends the first pairs; the run goes on as answers come in.
  void start();
  // No pair is sent any more; the run ends once the pairs in flight are
  // answered. A folder whose verdict is not complete gets its cells back.
  void stop();
  // The program ends: no pair is sent any more, at once, and the answers of
  // the pairs in flight are dropped. A folder whose verdict is not complete
  // gets its cells back.
  void endWithProgram();
  // The journal could not store what it was given: the run ends at once;
  // journalFailure() then gives the message for the user.
  void stopOnJournalFailure(const QString& message);
  const QString& journalFailure() const { return journalFailure_; }

  Ending ending() const { return ending_; }
  // Folders whose verdict is complete.
  int judged() const { return judged_; }
  // The message naming the folders whose first or second picture could not
  // be read, one per line under "图片1无图片！" and "图片2无图片！"; empty when
  // there were none.
  QString unreadablePicturesMessage() const;

 signals:
  void ended();

 private:
  struct Folder {
    QString path;
    int row = 0;  // follows the folder's row when the list is sorted
    int journalIndex = 0;
    bool listing = false;  // its files are being listed on a worker
    bool listed = false;
    bool shown = false;  // its files are in the file list
    QStringList files;
    std::vector<qint64> sizes;  // of files, as the listing found them
    QStringList skipped;        // the files that are not pictures, by name
    bool unreadable = false;  // the folder itself could not be listed
    bool decided = false;
    // The pairs that passed so far, with their scores, for the verdict's
    // hover text.
    std::vector<PairScore> passed;
    // The result cells (and the verdict's hover text) as they were before
    // this run wrote any, and whether it has: a folder left undecided gets
    // them back.
    bool touched = false;
    std::array<QString, 3> cellsBefore;
    QString noteBefore;
  };
  // What a worker hands back for one pair: the bytes it read (the same bytes
  // are checked, sent and shown) and the service's answer.
  struct Answer {
    PictureRead first;
    PictureRead second;
    FaceMatchOutcome outcome;
    qint64 heldBytes() const { return qint64(first.bytes.size() + second.bytes.size()); }
  };
  // What follows an answer; Paused: a pause runs, and what follows it is
  // decided when it ends.
  enum class Step { NextPicture, FolderDone, Paused };

  void advance();
  void sendPairs();
  void takeAnswers();
  void endIfDone();
  qint64 pairBytes(const Folder& folder, int position) const;
  void send(int folder, int position);
  void receive(int folder, int position, qint64 sentBytes, Answer answer);
  void dropAnswer(std::map<std::pair<int, int>, Answer>::iterator answer);
  void listFiles(int index);
  Step takeAnswer(Folder& folder, int position, const Answer& answer);
  bool settle(Folder& folder, Step step);
  Step judgeScore(Folder& folder, int position, const FaceMatchOutcome& outcome);
  Step otherPerson(Folder& folder, int position, int score);
  void showPair(const Folder& folder, int position, const Answer& answer);
  bool writeVerdict(Folder& folder, const QString& verdict, const QString& score, const QString& position,
                    const QString& note);
  Step pictureUnreadable(Folder& folder, int picture, const QString& position, const QString& file);
  Step pictureTooLarge(Folder& folder, int picture, int position, qint64 bytes);
  void showFolderContents(Folder& folder);
  static PairScore pairOf(const Folder& folder, int position, const Text& score = {});
  void folderDone(Folder& folder);
  void finish(Ending ending);
  bool windowClosed() const;
  Step pauseThen(int ms, std::function<Step()> then);
  void endPause();
  bool paused() const { return bool(afterPause_); }

  WorkflowContext& context_;
  const BatchPacing pacing_;
  const int threshold_;
  const VerdictExplanation explanation_;
  JournalWriter& journal_;
  BatchProgress& progress_;
  std::vector<Folder> folders_;
  Ending ending_ = Ending::Running;
  bool stopping_ = false;
  bool windowWasVisible_ = false;
  QString journalFailure_;
  // Where sending and taking stand: folder index and picture position.
  int sendFolder_ = 0;
  int sendPosition_ = 1;
  int takeFolder_ = 0;
  int takePosition_ = 1;
  PairHold hold_;
  int judged_ = 0;
  std::map<std::pair<int, int>, Answer> answers_;
  // The folders whose first / second picture could not be read.
  std::array<QStringList, 2> unreadablePictures_;
  // advance() may be re-entered from the events that run inside a message
  // box; the inner call only asks the outer one to go round once more.
  bool advancing_ = false;
  bool advanceAgain_ = false;
  QElapsedTimer pictureShown_;
  // What follows the pause that runs, if one does.
  std::function<Step()> afterPause_;
};

}  // namespace velmora
