#include "workflows/Workflows.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QTimer>

#include "app/MainWindow.h"
#include "app/Program.h"
#include "workflows/BatchRestore.h"
#include "workflows/ComparisonPage.h"
#include "workflows/RecognitionPages.h"
#include "workflows/ResultFileCommands.h"
#include "workflows/WorkflowContext.h"

namespace velmora {

namespace {

// Keeps the context the handlers were connected with for as long as the main
// window lives: handlers may hold it by reference.
class WorkflowHost : public QObject {
 public:
  WorkflowHost(const WorkflowContext& context, QObject* window) : QObject(window), context(context) {}
  WorkflowContext context;
};

// Once the program is ready (a batch continued before then would only send
// requests without a token), and no dialog (the API key window) is open: a
// batch cut short last time is offered back.
void offerRestoreWhenIdle(WorkflowContext& context, ComparisonPage* page, int delayMs = 0) {
  QTimer::singleShot(delayMs, page, [&context, page] {
    if (QApplication::activeModalWidget()) return offerRestoreWhenIdle(context, page, 250);
    offerBatchRestore(context, page->batch());
  });
}

// Closing the window while a batch runs asks first; quitting ends the batch
// as the program's end does, so that its journal can be restored next time.
class CloseDuringBatch : public QObject {
 public:
  CloseDuringBatch(WorkflowContext& context, BatchComparison& batch)
      : QObject(&batch), context_(context), batch_(batch) {
    context.window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Close || watched != &context_.window || !batch_.isRunning()) return false;
    const int choice = context_.prompts.choose(kCloseDuringBatchQuestion,
                                               {QStringLiteral("停止对比并退出"), QStringLiteral("继续对比")});
    if (choice != 0) {
      event->ignore();
      return true;
    }
    batch_.endWithProgram();
    return false;
  }

 private:
  WorkflowContext& context_;
  BatchComparison& batch_;
};

void installResultFiles(WorkflowContext& context) {
  MainWindow& window = context.window;
  QObject::connect(window.导出当前列表, &QAction::triggered, &window, [&window, &prompts = context.prompts] {
    exportFolderList(*window.超级列表框_目录, window.通用对话框1, prompts, &window);
  });
  QObject::connect(window.导入保存结果, &QAction::triggered, &window, [&window, &prompts = context.prompts] {
    importSavedResults(*window.超级列表框_目录, window.通用对话框1, prompts);
  });
}

}  // namespace

void installWorkflows(Program& program) {
  auto* host = new WorkflowHost(WorkflowContext{program.window(), program.state(), program.prompts(),
                                                &program.config(), &program.readiness()},
                                &program.window());
  installResultFiles(host->context);
  ComparisonPage* page = installComparisonPage(host->context);
  QObject::connect(&program, &Program::ending, page, [page] { page->batch().endWithProgram(); });
  new CloseDuringBatch(host->context, page->batch());
  if (program.readiness().isReady())
    offerRestoreWhenIdle(host->context, page);
  else
    QObject::connect(&program.readiness(), &Readiness::ready, page,
                     [context = &host->context, page] { offerRestoreWhenIdle(*context, page); });
  installRecognitionPages(host->context);
}

}  // namespace velmora
