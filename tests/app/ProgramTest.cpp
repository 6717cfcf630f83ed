/*
 * Drives the whole Program against a scratch config.ini, with scripted prompts that record
 * messages instead of showing them. options() builds ProgramOptions that point at both; a test may
 * add a startUp callback, which start() calls once the window is shown and set up, while the
 * program is not yet ready. The tests cover the order of set-up, restoring and committing the
 * threshold held in the combo box, a read-only config, readiness without checks, the end of the
 * program when its window closes, and the API key window. answerKeyWindow drives that window from
 * a zero-delay timer that finds the active modal widget.
 */
#include "app/Program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstring>
#include <optional>

#include "app/ApiKeyWindow.h"
#include "app/MainWindow.h"
#include "app/ThresholdSetting.h"
#include "app/config/ProfileFile.h"
#include "app/toolkit/DropTarget.h"
#include "app/toolkit/PictureBox.h"
#include "tests/app/AppFixtures.h"
#include "tests/support/ScriptedPrompts.h"

namespace velmora {
namespace {

using testing::ScratchFolder;

class ProgramTest : public ::testing::Test {
 protected:
  // Each call returns fresh options; the prompts pointer is shared, so a test reads the recorded
  // messages from the fixture.
  ProgramOptions options() {
    ProgramOptions options;
    options.configPath = config;
    options.prompts = &prompts;
    return options;
  }
  // Reads a key back from the config section of this test's file, giving "" when the file or the
  // key is absent.
  std::string stored(const char* key) const { return readProfileString(config, "config", key); }

  ScratchFolder folder;
  // Members are initialised in declaration order, so folder exists before config asks it for a
  // path.
  std::filesystem::path config = folder.file("config.ini");
  velmora::testing::ScriptedPrompts prompts;
};

TEST_F(ProgramTest, WindowSetUpRunsInItsOrder) {
  ScratchFolder::write(config, "[config]\r\nyuzhi=73\r\n");
  ProgramOptions startUp = options();
  bool checksBegun = false;
  // The callback records that it ran and checks the state the program had reached at that point.
  startUp.startUp = [&](Program& program) {
    checksBegun = true;
    MainWindow& window = program.window();
    EXPECT_NE(program.state().visionClient, nullptr) << "state exists before the window";
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Velmora V1.2"));
    EXPECT_TRUE(window.folderListDrop->isBound()) << "the window is set up before the start-up checks";
    EXPECT_EQ(window.组合框_阈值->currentText(), QStringLiteral("73"));
    EXPECT_FALSE(program.readiness().isReady());
  };
  Program program(startUp);
  program.start();
  ASSERT_TRUE(checksBegun);
  // This callback never reports readiness, so the program stays not ready after start returns.
  EXPECT_FALSE(program.readiness().isReady()) << "only the checks make the program ready";

  MainWindow& window = program.window();
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  // The file dialog starts at the desktop folder with a trailing slash, in open mode and with no
  // filter.
  EXPECT_EQ(window.fileDialog.folder, desktop + QLatin1Char('/'));
  EXPECT_FALSE(window.fileDialog.saveMode);
  EXPECT_TRUE(window.fileDialog.filter.isEmpty());
  EXPECT_EQ(window.组合框_阈值->currentText(), QStringLiteral("73"));

  // Each drop object is paired with the widget that receives the drag events; for the list this is
  // its viewport, which is where an item view gets them.
  const std::pair<DropTarget*, QWidget*> targets[] = {{window.folderListDrop, window.超级列表框_目录->viewport()},
                                                      {window.referencePictureDrop, window.referencePicture},
                                                      {window.comparedPictureDrop, window.comparedPicture}};
  for (const auto& [drop, receiver] : targets) {
    QString delivered;
    QObject::connect(drop, &DropTarget::filesDropped, [&](const QString& paths) { delivered = paths; });
    EXPECT_TRUE(velmora::testing::dropFiles(receiver, {QStringLiteral("/p/甲"), QStringLiteral("/p/乙")}));
    // Several dropped paths arrive as one string, joined with CRLF in the order they were dropped.
    EXPECT_EQ(delivered, QStringLiteral("/p/甲\r\n/p/乙")) << drop->objectName().toStdString();
  }
}

TEST_F(ProgramTest, ThresholdIsRestoredWhenItIsAGoodOne) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    QString shown;
  };
  // A value from 1 to 100 is shown as it is, even when it is not a list item; a missing, empty,
  // non-numeric, out-of-range or undecodable value falls back to 90.
  const Case cases[] = {
      {"NoFile", std::nullopt, QStringLiteral("90")},
      {"NoKey", "[config]\nAPIKey=x\n", QStringLiteral("90")},
      {"EmptyValue", "[config]\nyuzhi=\n", QStringLiteral("90")},
      {"NotAListItem", "[config]\nyuzhi=73\n", QStringLiteral("73")},
      {"Highest", "[config]\nyuzhi=100\n", QStringLiteral("100")},
      // Left by earlier versions, which stored whatever was typed.
      {"NotANumber", "[config]\nyuzhi=abc\n", QStringLiteral("90")},
      {"OutOfRange", "[config]\nyuzhi=150\n", QStringLiteral("90")},
      {"Zero", "[config]\nyuzhi=0\n", QStringLiteral("90")},
      {"GbkText", "[config]\nyuzhi=\xB0\xA1\n", QStringLiteral("90")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a file unless the case writes one.
    std::filesystem::remove(config);
    if (c.file) ScratchFolder::write(config, *c.file);
    Program program(options());
    program.start();
    EXPECT_EQ(program.window().组合框_阈值->currentText(), c.shown);
    EXPECT_EQ(ThresholdSetting::of(program.window().组合框_阈值)->value(), c.shown.toInt());
    EXPECT_TRUE(prompts.messages.empty());
    // Start-up writes nothing: a missing file stays missing, and a rejected value is not
    // rewritten.
    EXPECT_EQ(std::filesystem::exists(config), c.file.has_value()) << "start-up writes nothing";
    if (c.file) EXPECT_EQ(ScratchFolder::read(config), *c.file);
  }
}

// How the user ends typing into the threshold box.
enum class Finish { Return, FocusOut, Idle, StillTyping };

// Idle waits 300 ms past kIdleMs so the idle commit has fired; StillTyping waits only a third of
// it, so nothing has been committed yet.
void finishTyping(QLineEdit* edit, Finish finish) {
  switch (finish) {
    case Finish::Return:
      QTest::keyClick(edit, Qt::Key_Return);
      break;
    case Finish::FocusOut: {
      // Sending the focus-out event straight to the editor ends the typing without needing a real
      // change of focus.
      QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
      QApplication::sendEvent(edit, &out);
      break;
    }
    case Finish::Idle:
      QTest::qWait(ThresholdSetting::kIdleMs + 300);
      break;
    case Finish::StillTyping:
      QTest::qWait(ThresholdSetting::kIdleMs / 3);
      break;
  }
}

TEST_F(ProgramTest, OnlyAFinishedGoodThresholdCountsAndOnlyThatIsStored) {
  struct Case {
    const char* typed;
    Finish finish;
    int value;           // the committed threshold afterwards
    const char* shown;   // the box's text afterwards
    const char* stored;  // "yuzhi" afterwards
    QString message;
  };
  const QString none;
  // Reading the rows: "8" while still typing shows 8 but keeps 90 committed and stored; a rejected
  // value puts 90 back in the box, leaves the file alone and gives one message; "89.5" counts as
  // out of range, not as not-a-number; an emptied box only gives a message when focus leaves it.
  const Case cases[] = {
      {"8", Finish::StillTyping, 90, "8", "90", none},  // on the way to "85"
      {"85", Finish::Return, 85, "85", "85", none},
      {"7", Finish::Idle, 7, "7", "7", none},
      {"100", Finish::FocusOut, 100, "100", "100", none},
      {"1", Finish::Return, 1, "1", "1", none},
      {"abc", Finish::Return, 90, "90", "90", kThresholdNotNumber},
      {"150", Finish::FocusOut, 90, "90", "90", kThresholdOutOfRange},
      {"150", Finish::Idle, 90, "90", "90", kThresholdOutOfRange},
      {"0", Finish::Return, 90, "90", "90", kThresholdOutOfRange},
      {"89.5", Finish::Return, 90, "90", "90", kThresholdOutOfRange},
      {"-5", Finish::Return, 90, "90", "90", kThresholdOutOfRange},
      {"", Finish::Idle, 90, "", "90", none},  // an emptied box is still being edited
      {"", Finish::FocusOut, 90, "90", "90", kThresholdNotNumber},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " finished " + std::to_string(int(c.finish)));
    // Each case starts from a stored 90, no recorded messages and a fresh Program.
    ScratchFolder::write(config, "[config]\nyuzhi=90\n");
    prompts.messages.clear();
    Program program(options());
    program.start();
    QComboBox* box = program.window().组合框_阈值;
    QLineEdit* edit = box->lineEdit();
    // Select-all then Delete empties the editor, so the typed text is the whole value.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromUtf8(c.typed));
    finishTyping(edit, c.finish);
    EXPECT_EQ(ThresholdSetting::of(box)->value(), c.value);
    EXPECT_EQ(box->currentText(), QString::fromUtf8(c.shown));
    EXPECT_EQ(stored("yuzhi"), c.stored);
    if (c.message.isEmpty()) EXPECT_TRUE(prompts.messages.empty());
    else {
      ASSERT_EQ(prompts.messages.size(), 1u);
      EXPECT_EQ(prompts.messages[0].text, c.message);
    }
  }
}

TEST_F(ProgramTest, APickedListItemCountsAtOnce) {
  Program program(options());
  program.start();
  QComboBox* box = program.window().组合框_阈值;
  // Picking an item commits it straight away, with no typing to finish.
  QTest::keyClick(box, Qt::Key_Down);  // picks a list item from the keyboard
  ASSERT_GE(box->currentIndex(), 0);
  const QString picked = box->itemText(box->currentIndex());
  EXPECT_EQ(ThresholdSetting::of(box)->value(), picked.toInt());
  EXPECT_EQ(stored("yuzhi"), picked.toStdString());
}

TEST_F(ProgramTest, ReadOnlyConfigKeepsTheProgramRunning) {
  ScratchFolder::write(config, "[config]\nyuzhi=73\n");
  ::chmod(config.c_str(), 0444);
  Program program(options());
  program.start();
  QLineEdit* edit = program.window().组合框_阈值->lineEdit();
  QTest::keyClicks(edit, "5");
  EXPECT_EQ(program.window().组合框_阈值->currentText(), QStringLiteral("735"));
  EXPECT_EQ(ScratchFolder::read(config), "[config]\nyuzhi=73\n");
}

TEST_F(ProgramTest, WithoutStartUpChecksTheProgramIsReadyAtOnce) {
  Program program(options());
  // The spy has to exist before start, because the ready signal has already been emitted by the
  // time start returns.
  QSignalSpy ready(&program.readiness(), &Readiness::ready);
  program.start();
  EXPECT_TRUE(program.readiness().isReady());
  EXPECT_EQ(ready.count(), 1);
}

// The checks still wait on a worker: the window closes and the program ends
// at once, without waiting for them.
TEST_F(ProgramTest, ClosingTheWindowBeforeReadyEndsTheProgram) {
  ProgramOptions startUp = options();
  // A zero-delay timer closes the window only once run() has entered the main loop.
  startUp.startUp = [](Program& program) { QTimer::singleShot(0, &program.window(), &QWidget::close); };
  Program program(startUp);
  // run returns 0 and the state is released even though the program never became ready.
  EXPECT_EQ(program.run(), 0);
  EXPECT_FALSE(program.readiness().isReady());
  EXPECT_TRUE(program.state().isReleased());
}

TEST_F(ProgramTest, ClosingTheMainWindowRunsTheShutdownRoutine) {
  Program program(options());
  // The lambda captures program by reference and fires inside run's main loop.
  QTimer::singleShot(0, [&] { program.window().close(); });
  EXPECT_EQ(program.run(), 0);
  EXPECT_TRUE(program.state().isReleased());
  // The file never existed, and closing the window does not create it.
  EXPECT_FALSE(std::filesystem::exists(config)) << "nothing is written at exit";
  // Calling shutdown a second time leaves the released state as it is.
  program.shutdown();  // a second run of the routine changes nothing
  EXPECT_TRUE(program.state().isReleased());
}

// Answers the API key window that is about to open modally.
void answerKeyWindow(std::function<void(ApiKeyWindow&)> answer) {
  // The timer fires inside the modal window's own event loop, so activeModalWidget is the key
  // window by then; a failed ASSERT only returns from this lambda.
  QTimer::singleShot(0, [answer] {
    auto* keys = qobject_cast<ApiKeyWindow*>(QApplication::activeModalWidget());
    ASSERT_NE(keys, nullptr);
    answer(*keys);
  });
}

// A program that was ended without its main loop leaves the application
// asked to quit; a short main loop clears that for the tests that follow.
void settleApplication() {
  // quit is queued before exec, so the loop handles the pending events, then quits and returns.
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  QApplication::exec();
}

TEST_F(ProgramTest, SavingKeysFromAFailedTokenCheckEndsTheProgram) {
  ScratchFolder::write(config, "[config]\nyuzhi=73\nAPIKey=OLD\n");
  ProgramOptions startUp = options();
  startUp.startUp = [](Program& program) {
    // With the failure suffix in the caption, the key window opens with the expired-keys notice.
    program.window().setWindowTitle(program.window().windowTitle() + QStringLiteral("---服务器验证失败"));
    answerKeyWindow([](ApiKeyWindow& keys) {
      EXPECT_EQ(keys.notice->text(), ApiKeyWindow::kKeysExpired);
      EXPECT_EQ(keys.apiKeyEdit->text(), QStringLiteral("OLD"));
      keys.apiKeyEdit->setText(QStringLiteral("D4D7D68CF7E8962"));
      keys.secretKeyEdit->setText(QStringLiteral("typed in plain"));
      keys.confirmButton->click();
    });
    program.openApiKeyWindow();
  };
  Program program(startUp);
  // Confirming the keys ends the program, so run returns 0 without any close from the test.
  EXPECT_EQ(program.run(), 0);
  settleApplication();

  EXPECT_TRUE(program.endRequested());
  EXPECT_TRUE(program.state().isReleased());
  EXPECT_EQ(stored("APIKey"), "D4D7D68CF7E8962");
  EXPECT_EQ(stored("SecretKey"), "typed in plain");
  // Saving the keys leaves the other entry, yuzhi, untouched.
  EXPECT_EQ(stored("yuzhi"), "73");
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, QStringLiteral("保存成功，请重启程序验证APIKey!"));
  EXPECT_EQ(prompts.messages[0].title, QStringLiteral("信息："));
}

TEST_F(ProgramTest, MenuItemOpensTheKeyWindowAndClosingItSavesNothing) {
  ScratchFolder::write(config, "[config]\nAPIKey=A\nSecretKey=S\n");
  Program program(options());
  program.start();
  // With the success suffix in the caption, the key window shows the working-keys notice.
  program.window().setWindowTitle(program.window().windowTitle() + QStringLiteral("---服务器验证成功"));
  bool opened = false;
  answerKeyWindow([&](ApiKeyWindow& keys) {
    opened = true;
    EXPECT_EQ(keys.windowTitle(), QStringLiteral("API KEY"));
    EXPECT_EQ(keys.notice->text(), ApiKeyWindow::kKeysWorking);
    EXPECT_EQ(keys.parentWidget(), &program.window());
    keys.apiKeyEdit->setText(QStringLiteral("changed"));
    // reject discards the typed change: nothing is stored, nothing is said, and the program does
    // not end.
    keys.reject();  // closed by its frame
  });
  // trigger returns only after the modal window's loop ends, so opened is already set when the
  // next line checks it.
  program.window().设置API->trigger();
  EXPECT_TRUE(opened);
  EXPECT_FALSE(program.endRequested());
  EXPECT_EQ(stored("APIKey"), "A");
  EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace velmora
