/*
 * Drives the program's life: run calls start, which creates the state, builds and shows the
 * window, connects its handlers and set-up, and begins the start-up checks. Then the event loop
 * runs, and shutdown closes the picture receiver and releases the state. shutdown may run several
 * times (aboutToQuit, run, destructor), but the state's release acts only once.
 */
#include "app/Program.h"

#include <QAction>
#include <QApplication>
#include <QStandardPaths>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>

#include "app/ApiKeyWindow.h"
#include "app/MainWindow.h"
#include "app/PictureListening.h"
#include "app/ThresholdSetting.h"

#include "app/toolkit/DesktopIntegration.h"
#include "app/toolkit/EventLoop.h"
#include "app/toolkit/DropTarget.h"
#include "app/toolkit/PictureBox.h"
#include "app/toolkit/QtPrompts.h"
#include "app/toolkit/ServerControl.h"

namespace velmora {

// prompts_ is the caller's prompts when given, otherwise the QtPrompts in ownPrompts_, which is
// declared before prompts_ and so already exists here.
Program::Program(ProgramOptions options)
    : options_(std::move(options)),
      config_(options_.configPath),
      ownPrompts_(options_.prompts ? nullptr : std::make_unique<QtPrompts>()),
      prompts_(options_.prompts ? options_.prompts : ownPrompts_.get()) {}

// shutdown runs while the window still exists, because it closes the window's pictureReceiver.
Program::~Program() {
  shutdown();
  window_.reset();
}

int Program::run() {
  start();
  // QCoreApplication::exit has no loop to end before exec runs, so a program already ended during
  // start() must skip the loop or it would stay in it.
  if (!endRequested_) QApplication::exec();
  shutdown();
  return 0;
}

// The state exists before the window, and the start-up checks begin only after the window is shown
// and set up, since they write to its status label and title.
void Program::start() {
  state_.create(config_);
  prepareDesktopApplication();
  window_ = std::make_unique<MainWindow>();
  window_->setConfigFile(QString::fromStdString(config_.path().string()));
  if (!options_.windowLayoutFile.isEmpty()) window_->keepLayout(options_.windowLayoutFile);
  // The shutdown routine runs however the event loop ends.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, window_.get(), [this] { shutdown(); });
  QObject::connect(window_->设置API, &QAction::triggered, window_.get(), [this] { openApiKeyWindow(); });
  if (options_.connectHandlers) options_.connectHandlers(*this);
  if (options_.listenForPictures) listenForPictures(*window_->pictureReceiver, config_);
  window_->show();
  setUpWindow();
  if (options_.startUp) options_.startUp(*this);
  else readiness_.markReady();
}

void Program::setUpWindow() {
  pointDialogAtDesktop();
  bindDropTargets();
  restoreAndKeepThreshold();
}

void Program::pointDialogAtDesktop() {
  QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  // The folder always ends with a slash: "/home/user/Desktop" becomes "/home/user/Desktop/".
  if (!desktop.endsWith(QLatin1Char('/'))) desktop += QLatin1Char('/');
  window_->fileDialog.folder = desktop;
}

void Program::bindDropTargets() {
  window_->folderListDrop->bind(window_->超级列表框_目录);
  window_->referencePictureDrop->bind(window_->referencePicture);
  window_->comparedPictureDrop->bind(window_->comparedPicture);
}

void Program::restoreAndKeepThreshold() {
  restoreThreshold(window_->组合框_阈值, config_);
  keepThreshold(window_->组合框_阈值, config_, *prompts_);
}

void Program::openApiKeyWindow() {
  ApiKeyWindow keys(config_, *prompts_, window_->windowTitle(), window_.get());
  QObject::connect(&keys, &ApiKeyWindow::saved, window_.get(), [this] { endProgram(); });
  keys.exec();
}

void Program::endProgram() {
  endRequested_ = true;
  // Before the loops are told to quit: code that runs on in a loop that
  // returns must find its work already ended, not go on sending requests.
  emit ending();
  QCoreApplication::exit(0);
}

void Program::shutdown() {
  // The window may be gone or never made; the receiver is closed only while it exists.
  if (window_) window_->pictureReceiver->close();
  state_.release();
}

int finishProcess(int status, std::chrono::steady_clock::time_point deadline) {
  // If background work ends by the deadline, status returns normally; otherwise stdio is flushed
  // first, because _Exit ends the process without destructors or atexit handlers.
  if (endBackgroundWork(deadline)) return status;
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace velmora
