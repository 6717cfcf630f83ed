#include "workflows/BatchRun.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
#include <tuple>

#include "app/MainWindow.h"
#include "app/ProgramState.h"
#include "app/toolkit/PictureBox.h"
#include "app/toolkit/Prompts.h"
#include "app/toolkit/ReportList.h"
#include "app/toolkit/TextBridge.h"
#include "workflows/PictureRules.h"
#include "workflows/BatchComparison.h"
#include "workflows/BatchProgress.h"
#include "workflows/FaceMatch.h"
#include "workflows/FolderEnumeration.h"
#include "workflows/FolderListColumns.h"
#include "workflows/JournalWriter.h"
#include "workflows/PictureChoice.h"
#include "workflows/PictureFiles.h"
#include "workflows/ServiceCalls.h"
#include "workflows/Verdicts.h"
#include "workflows/WorkflowContext.h"

namespace velmora {

namespace {

// Without pauses, answers come faster than anyone can look at pictures:
// decoding each for display would only slow the batch, so the picture boxes
// show at most one pair in this interval. Texts are shown for every pair.
constexpr qint64 kPictureIntervalMs = 100;

// The row that holds folder now: row itself while it still does, otherwise
// the first row that does (the list was sorted meanwhile), -1 when no row
// does (the list was cleared). row follows the folder when it has moved.
bool locateFolderRow(const QTreeWidget* list, int& row, const QString& folder) {
  const int found = findRow(list, kFolderColumn, folder, row);
  if (found < 0) return false;
  row = found;
  return true;
}

QString nameOf(const QString& path) { return path.mid(path.lastIndexOf(u'/') + 1); }

}  // namespace

BatchRun::BatchRun(WorkflowContext& context, BatchPacing pacing, int threshold, std::vector<BatchFolder> folders,
                   JournalWriter& journal, BatchProgress& progress)
    : context_(context),
      pacing_(pacing),
      threshold_(threshold),
      explanation_(ServiceSide::of(context)),
      journal_(journal),
      progress_(progress),
      hold_(pacing.pairsInFlight) {
  folders_.reserve(folders.size());
  for (BatchFolder& folder : folders) {
    Folder entry;
    entry.path = std::move(folder.folder);
    entry.row = folder.row;
    entry.journalIndex = folder.row;
    folders_.push_back(std::move(entry));
  }
}

void BatchRun::start() {
  windowWasVisible_ = context_.window.isVisible();
  progress_.start(int(folders_.size()));
  advance();
}

void BatchRun::stop() {
  if (ending_ != Ending::Running) return;
  stopping_ = true;
  advance();
}

void BatchRun::endWithProgram() { finish(Ending::ProgramEnded); }

void BatchRun::stopOnJournalFailure(const QString& message) {
  if (ending_ != Ending::Running) return;
  journalFailure_ = message;
  finish(Ending::JournalFailed);
}

void BatchRun::advance() {
  if (advancing_) {
    advanceAgain_ = true;
    return;
  }
  advancing_ = true;
  // Taking an answer may free a slot for sending, and sending may make an
  // answer ready (a folder without files, a row that has gone): go round
  // until neither moves.
  const auto where = [this] { return std::tuple(takeFolder_, takePosition_, sendFolder_, sendPosition_); };
  do {
    advanceAgain_ = false;
    const auto before = where();
    takeAnswers();
    sendPairs();
    if (where() != before) advanceAgain_ = true;
  } while (advanceAgain_ && ending_ == Ending::Running);
  advancing_ = false;
  endIfDone();
}

// Keeps as many pairs in flight as the pacing and the bytes held allow
// (PairHold), folder after folder. Answers that arrived before an earlier
// pair's wait for it with both pictures' bytes; at most as many as may be in
// flight wait, so at most twice that many pairs are held at once, and a slow
// pair does not leave the engine's cores idle while the answers after it
// wait.
void BatchRun::sendPairs() {
  while (ending_ == Ending::Running && !stopping_ && !paused() && sendFolder_ < int(folders_.size())) {
    Folder& folder = folders_[std::size_t(sendFolder_)];
    // Sending goes on once the folder's files are listed; the next folder is
    // listed meanwhile, so that the workers do not wait for the disk.
    listFiles(sendFolder_);
    if (!folder.listed) return;
    listFiles(sendFolder_ + 1);
    if (windowClosed()) return finish(Ending::WindowClosed);
    if (folder.decided || folder.files.size() < 2 || sendPosition_ > folder.files.size()) {
      ++sendFolder_;
      sendPosition_ = 1;
      continue;
    }
    // A folder whose row has gone gets no more requests; its turn ends
    // without a verdict when it comes.
    if (sendPosition_ > 1 && !locateFolderRow(context_.window.超级列表框_目录, folder.row, folder.path)) {
      if (hold_.waiting() >= pacing_.pairsInFlight) return;
      answers_.emplace(std::make_pair(sendFolder_, sendPosition_), Answer{});
      hold_.placed();
      sendPosition_ = int(folder.files.size()) + 1;
      continue;
    }
    if (!hold_.maySend(pairBytes(folder, sendPosition_))) return;
    send(sendFolder_, sendPosition_++);
  }
}

// The bytes of the pictures a pair reads, as the listing found them; a
// picture too large to be sent is not read and counts nothing.
qint64 BatchRun::pairBytes(const Folder& folder, int position) const {
  const auto sizeOf = [&](int index) {
    const qint64 size = index < int(folder.sizes.size()) ? folder.sizes[std::size_t(index)] : 0;
    return size > kBatchPictureSizeLimit ? 0 : size;
  };
  return sizeOf(0) + (position > 1 ? sizeOf(position - 1) : 0);
}

// Lists the folder's pictures on a worker, once (clutter files are left
// out); the run goes on when they are in.
void BatchRun::listFiles(int index) {
  if (index >= int(folders_.size())) return;
  Folder& folder = folders_[std::size_t(index)];
  if (folder.listing || folder.listed) return;
  folder.listing = true;
  struct Listing {
    PictureChoice choice;
    std::vector<qint64> sizes;
  };
  runInBackground(
      this,
      [path = folder.path] {
        Listing listing{findPictures(path), {}};
        for (const QString& picture : listing.choice.pictures) listing.sizes.push_back(QFileInfo(picture).size());
        return listing;
      },
      [this, index](Listing listing) {
        Folder& listed = folders_[std::size_t(index)];
        listed.files = std::move(listing.choice.pictures);
        listed.sizes = std::move(listing.sizes);
        listed.skipped = std::move(listing.choice.skipped);
        listed.unreadable = listing.choice.folderUnreadable;
        listed.listed = true;
        advance();
      });
}

void BatchRun::send(int folder, int position) {
  const QStringList& files = folders_[std::size_t(folder)].files;
  const QString first = files[0];
  const QString second = files[position - 1];
  const bool compare = position > 1;
  const qint64 bytes = pairBytes(folders_[std::size_t(folder)], position);
  hold_.sent(bytes);
  postRequest<Answer>(
      *context_.state.requests,
      [first, second, compare](VisionClient& client, JsonDocument& document) {
        // Each picture is read once per pair; the same bytes are checked,
        // sent and shown. A picture too large for a request is refused
        // before it is read.
        using Outcome = PictureRead::Outcome;
        Answer answer;
        answer.first = readPicture(first, kBatchPictureSizeLimit);
        if (answer.first.outcome != Outcome::Read || !compare) return answer;
        answer.second = readPicture(second, kBatchPictureSizeLimit);
        if (answer.second.outcome == Outcome::Read)
          answer.outcome = requestMatch(client, document, answer.first.bytes, answer.second.bytes);
        return answer;
      },
      this, [this, folder, position, bytes](Answer answer) { receive(folder, position, bytes, std::move(answer)); });
}

void BatchRun::receive(int folder, int position, qint64 sentBytes, Answer answer) {
  if (ending_ != Ending::Running || folders_[std::size_t(folder)].decided) {
    hold_.dropped(sentBytes);
    endIfDone();
    return;
  }
  hold_.answered(sentBytes, answer.heldBytes());
  answers_.emplace(std::make_pair(folder, position), std::move(answer));
  advance();
}

void BatchRun::dropAnswer(std::map<std::pair<int, int>, Answer>::iterator answer) {
  hold_.taken(answer->second.heldBytes());
  answers_.erase(answer);
}

// Takes the answers that are next in order, as long as they are there.
void BatchRun::takeAnswers() {
  while (ending_ == Ending::Running && !paused() && takeFolder_ < int(folders_.size())) {
    Folder& folder = folders_[std::size_t(takeFolder_)];
    if (!folder.listed) return;
    if (!folder.shown) {
      // The folder's turn begins: its files are shown.
      folder.shown = true;
      QTreeWidget* fileList = context_.window.超级列表框_文件;
      deleteAllRows(fileList);
      appendRows(fileList, folder.files);
      showFolderContents(folder);
      if (folder.unreadable) {
        settle(folder, pictureUnreadable(folder, 1, QStringLiteral("-"), QString()));
        continue;
      }
      if (folder.files.size() < 2) {
        const QString verdict = verdicts::kTooFewPictures;
        writeVerdict(folder, verdict, QStringLiteral("-"), QStringLiteral("-"),
                     VerdictExplanation::tooFewPictures(verdict, int(folder.files.size()), int(folder.skipped.size())));
        folderDone(folder);
        continue;
      }
    }
    const auto found = answers_.find({takeFolder_, takePosition_});
    if (found == answers_.end()) return;
    hold_.taken(found->second.heldBytes());
    const Answer answer = std::move(found->second);
    answers_.erase(found);
    if (!settle(folder, takeAnswer(folder, takePosition_, answer))) return;
  }
}

// Moves on as the step of the answer just taken says; false when no more
// answers are to be taken now (the run ended, or a pause runs).
bool BatchRun::settle(Folder& folder, Step step) {
  switch (step) {
    case Step::NextPicture:
      if (++takePosition_ > folder.files.size()) folderDone(folder);
      return true;
    case Step::FolderDone:
      folderDone(folder);
      return true;
    case Step::Paused:
      return false;
  }
  return false;
}

BatchRun::Step BatchRun::takeAnswer(Folder& folder, int position, const Answer& answer) {
  MainWindow& window = context_.window;
  using Outcome = PictureRead::Outcome;
  if (answer.first.outcome == Outcome::TooLarge) return pictureTooLarge(folder, 1, 1, answer.first.size);
  if (answer.first.outcome == Outcome::Unreadable)
    return pictureUnreadable(folder, 1, QStringLiteral("1"), nameOf(folder.files[0]));
  if (position == 1) return Step::NextPicture;
  if (answer.second.outcome == Outcome::TooLarge) return pictureTooLarge(folder, 2, position, answer.second.size);
  if (answer.second.outcome == Outcome::Unreadable)
    return pictureUnreadable(folder, 2, QString::number(position), nameOf(folder.files[position - 1]));
  window.comparisonErrorGroup->setVisible(false);
  // The folder's row may have gone while events ran: then it gets nothing.
  if (!locateFolderRow(window.超级列表框_目录, folder.row, folder.path)) return Step::FolderDone;
  showPair(folder, position, answer);
  if (!showMatchStatus(context_, answer.outcome)) {
    const QString verdict = verdicts::kFailurePrefix + toQString(answer.outcome.status.errorCode);
    writeVerdict(folder, verdict, QStringLiteral("-"), QString::number(position),
                 explanation_.failedRequest(verdict, folder.passed, pairOf(folder, position), answer.outcome.status));
    return Step::FolderDone;
  }
  return judgeScore(folder, position, answer.outcome);
}

BatchRun::Step BatchRun::judgeScore(Folder& folder, int position, const FaceMatchOutcome& outcome) {
  MainWindow& window = context_.window;
  const int score = outcome.score;
  window.scoreLabel->setText(QString::number(score) + u'%');
  folder.passed.push_back(pairOf(folder, position, outcome.scoreText));
  if (score < threshold_) return otherPerson(folder, position, score);
  window.verdictLabel->setText(kSamePersonVerdict);
  const QString verdict = verdicts::kSame;
  if (!writeVerdict(folder, verdict, QString::number(score), QString::number(position),
                    VerdictExplanation::judged(verdict, folder.passed, threshold_)))
    return Step::FolderDone;
  return pauseThen(pacing_.pauseAfterMatchMs, [this, outcome] {
    showFaceTokens(context_, outcome);
    return pauseThen(pacing_.pauseBeforeNextPairMs, [] { return Step::NextPicture; });
  });
}

// A score below the batch's threshold: the folder is not one person.
BatchRun::Step BatchRun::otherPerson(Folder& folder, int position, int score) {
  context_.window.verdictLabel->setText(kOtherPersonVerdict);
  const QString verdict = verdicts::kOther;
  writeVerdict(folder, verdict, QString::number(score), QString::number(position),
               VerdictExplanation::judged(verdict, folder.passed, threshold_));
  return Step::FolderDone;
}

void BatchRun::showPair(const Folder& folder, int position, const Answer& answer) {
  MainWindow& window = context_.window;
  const bool paced = pacing_.pairsInFlight <= 1;
  if (paced || !pictureShown_.isValid() || pictureShown_.elapsed() >= kPictureIntervalMs) {
    // The reference picture is decoded for display only when it changes.
    if (window.referencePicture->picture() != answer.first.bytes) window.referencePicture->setPicture(answer.first.bytes);
    window.comparedPicture->setPicture(answer.second.bytes);
    pictureShown_.start();
  }
  window.标签_状态->setText(QStringLiteral("正在对比：") + fileTitle(folder.files[0]) + QStringLiteral(" 和 ") +
                            fileTitle(folder.files[position - 1]) + QStringLiteral(" 请稍后..."));
}

// A picture of the folder (1: its first, 2: the one compared with it) could
// not be read: the folder fails with that reason and is named at the end;
// the run goes on with the next folder.
BatchRun::Step BatchRun::pictureUnreadable(Folder& folder, int picture, const QString& position, const QString& file) {
  const QString reason = verdicts::unreadable(picture);
  if (writeVerdict(folder, reason, QStringLiteral("-"), position, VerdictExplanation::unreadable(reason, file)))
    unreadablePictures_[std::size_t(picture - 1)].append(folder.path);
  return Step::FolderDone;
}

// A picture of the folder is larger than a request may carry: the folder
// fails with a verdict that says so, and the run goes on.
BatchRun::Step BatchRun::pictureTooLarge(Folder& folder, int picture, int position, qint64 bytes) {
  const QString verdict = verdicts::tooLarge(picture);
  writeVerdict(folder, verdict, QStringLiteral("-"), QString::number(position),
               VerdictExplanation::tooLarge(verdict, nameOf(folder.files[position - 1]), bytes, kBatchPictureSizeLimit));
  return Step::FolderDone;
}

QString BatchRun::unreadablePicturesMessage() const {
  QStringList parts;
  for (std::size_t picture = 0; picture < unreadablePictures_.size(); ++picture) {
    if (unreadablePictures_[picture].isEmpty()) continue;
    parts << QStringLiteral("图片%1无图片！\n").arg(picture + 1) + unreadablePictures_[picture].join(u'\n');
  }
  return parts.join(QStringLiteral("\n\n"));
}

bool BatchRun::writeVerdict(Folder& folder, const QString& verdict, const QString& score, const QString& position,
                            const QString& note) {
  QTreeWidget* list = context_.window.超级列表框_目录;
  if (!locateFolderRow(list, folder.row, folder.path)) return false;
  if (!folder.touched) {
    folder.touched = true;
    for (int cell = 0; cell < 3; ++cell)
      folder.cellsBefore[std::size_t(cell)] = cellText(list, folder.row, kVerdictColumn + cell);
    folder.noteBefore = cellToolTip(list, folder.row, kVerdictColumn);
  }
  setCellText(list, folder.row, kVerdictColumn, verdict);
  setCellText(list, folder.row, kScoreColumn, score);
  setCellText(list, folder.row, kPositionColumn, position);
  // After the texts: the hover text that reacts to them is replaced.
  setCellToolTip(list, folder.row, kVerdictColumn, note);
  return true;
}

// The folder cell's hover text says which pictures were taken and which
// files were skipped.
void BatchRun::showFolderContents(Folder& folder) {
  QTreeWidget* list = context_.window.超级列表框_目录;
  if (!locateFolderRow(list, folder.row, folder.path)) return;
  setCellToolTip(list, folder.row, kFolderColumn,
                 folder.unreadable
                     ? folder.path
                     : VerdictExplanation::folderContents(folder.path, int(folder.files.size()), folder.skipped));
}

PairScore BatchRun::pairOf(const Folder& folder, int position, const Text& score) {
  return {nameOf(folder.files[0]), nameOf(folder.files[position - 1]), toQString(score)};
}

// The folder's verdict is complete: it is stored, and the run moves on.
void BatchRun::folderDone(Folder& folder) {
  folder.decided = true;
  folder.files.clear();
  folder.skipped.clear();
  folder.passed.clear();
  ++takeFolder_;
  takePosition_ = 1;
  for (auto answer = answers_.begin(); answer != answers_.end();) {
    const auto next = std::next(answer);
    if (answer->first.first < takeFolder_) dropAnswer(answer);
    answer = next;
  }
  ++judged_;
  progress_.show(judged_);
  QTreeWidget* list = context_.window.超级列表框_目录;
  if (!folder.touched || !locateFolderRow(list, folder.row, folder.path)) return;
  // Handed to the journal's writer: the GUI thread does not wait for the
  // disk. A failure to store it comes back later (stopOnJournalFailure).
  journal_.record(folder.journalIndex,
                  {folder.path, cellText(list, folder.row, kVerdictColumn), cellText(list, folder.row, kScoreColumn),
                   cellText(list, folder.row, kPositionColumn), cellToolTip(list, folder.row, kVerdictColumn),
                   cellToolTip(list, folder.row, kFolderColumn)});
}

void BatchRun::endIfDone() {
  if (ending_ != Ending::Running || advancing_ || paused()) return;
  if (takeFolder_ >= int(folders_.size())) return finish(Ending::Finished);
  if (stopping_ && hold_.inFlight() == 0) finish(Ending::Stopped);
}

void BatchRun::finish(Ending ending) {
  if (ending_ != Ending::Running) return;
  ending_ = ending;
  while (!answers_.empty()) dropAnswer(answers_.begin());
  // A folder whose verdict is not complete gets its cells back: a row has its
  // full verdict or none.
  if (takeFolder_ < int(folders_.size())) {
    Folder& folder = folders_[std::size_t(takeFolder_)];
    QTreeWidget* list = context_.window.超级列表框_目录;
    if (folder.touched && !folder.decided && locateFolderRow(list, folder.row, folder.path)) {
      for (int cell = 0; cell < 3; ++cell)
        setCellText(list, folder.row, kVerdictColumn + cell, folder.cellsBefore[std::size_t(cell)]);
      setCellToolTip(list, folder.row, kVerdictColumn, folder.noteBefore);
    }
  }
  emit ended();
}

bool BatchRun::windowClosed() const { return windowWasVisible_ && !context_.window.isVisible(); }

// No pause at all costs nothing: then goes on at once. Otherwise nothing is
// taken or sent until a single-shot timer ends the pause and runs then.
BatchRun::Step BatchRun::pauseThen(int ms, std::function<Step()> then) {
  if (ms <= 0) return then();
  afterPause_ = std::move(then);
  QTimer::singleShot(ms, Qt::PreciseTimer, this, &BatchRun::endPause);
  return Step::Paused;
}

void BatchRun::endPause() {
  const std::function<Step()> then = std::exchange(afterPause_, nullptr);
  if (!then || ending_ != Ending::Running) return;
  if (windowClosed()) return finish(Ending::WindowClosed);
  settle(folders_[std::size_t(takeFolder_)], then());
  advance();
}

}  // namespace velmora
